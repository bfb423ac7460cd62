"""Rates, spreads and margins are decimals at every door that takes one: a percentage typed as a number is
refused naming the input and the decimal it meant, while prices, FX rates and index levels keep their own checks."""

import datetime as dt
import math

import pytest

import zadezozad as zz
from zadezozad import KorvaneError

D = dt.date
V = D(2026, 3, 16)
P = zz.Product
TREASURY = zz.BondStatic("US91282CJJ18", "USD", 0.045, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2023, 11, 15),
                         D(2033, 11, 15), calc_type=1, settlement_days=1)


def flat(rate):
    return zz.DiscountCurve.from_discount_factors(
        V, [(V + dt.timedelta(days=int(365 * y)), math.exp(-rate * y)) for y in (0.25, 1, 2, 5, 10, 30)])


@pytest.fixture
def ctx():
    c = zz.MarketContext(V)
    c.pin_discount("USD", flat(0.037))
    c.pin_projection("USD-SOFR", flat(0.037))
    c.pin_repo("US91282CJJ18", flat(0.036))
    c.insert_security("US91282CJJ18", TREASURY)
    c.add_rate(zz.ExchangeRate("EUR", "USD", 1.085))
    return c


RULE = "rates are decimals"


@pytest.mark.parametrize("product, refusal", [
    (zz.template_by_code("USD-SOFR-OIS").swap("5Y", notional=1e7, fixed_rate=3.65),
     "invalid build: fixed rate 3.65: rates are decimals (0.0365 is 3.65%)"),
    (P("EUR-EURIBOR-6M-IRS", "7Y").with_fixed_rate(2.6), "invalid build: fixed rate 2.6: rates are decimals (0.026 is 2.6%)"),
    (P("EUR-EURIBOR-3M-ZCS", "5Y").with_fixed_rate(-1.0), "invalid build: fixed rate -1: rates are decimals (-0.01 is -1%)"),
    (P("EUR-EURIBOR-3M-FRA", "3M").with_fixed_rate(2.4), "invalid build: fixed rate 2.4: rates are decimals (0.024 is 2.4%)"),
    (P("USD-SOFR-SWAPTION", "1y5y").with_fixed_rate(3.7), "invalid build: strike 3.7: rates are decimals (0.037 is 3.7%)"),
    (P("USD-SOFR-SWAPTION", "1y5y").with_fixed_rate(-1e300).with_exercise_dates([D(2027, 3, 18), D(2028, 3, 20)]),
     "invalid build: strike -1e+300: rates are decimals (-1e+298 is -1e+300%)"),
    (P("EUR-USD-ESTR-SOFR-BASIS", "5Y").with_notional(1e8).with_fixed_rate(-12.0),
     "invalid build: spread -12: rates are decimals (-0.12 is -12%)"),
    (P("TRS-FLOAT-FUNDING", "1Y").with_underlying("US91282CJJ18").with_funding_spread(25.0),
     "invalid build: funding spread 25: rates are decimals (0.25 is 25%)"),
])
def test_a_deal_rate_in_percent_is_refused_at_build_and_at_booking(ctx, product, refusal):
    with pytest.raises(KorvaneError) as failure:
        product.build_in(ctx)
    assert str(failure.value) == refusal
    book = zz.Book("B")
    with pytest.raises(KorvaneError) as failure:
        book.book(product, id="BAD", counterparty="X", trade_date=V)
    assert str(failure.value) == f'trade build failed for trade "BAD": {refusal}'
    assert book.trades == []


def test_prices_and_coupons_through_with_fixed_rate_still_build_and_value(ctx):
    """The step carries a future's traded price, a bond forward's strike per 100 and a CDS coupon."""
    future = P("USD-SOFR-3M-FUT", "3M").with_fixed_rate(96.0).with_contracts(2).build_in(ctx)
    forward = P(zz.BondRef("US91282CJJ18")).with_forward_start("3M").with_fixed_rate(99.5).with_notional(1e6)
    assert math.isfinite(future.npv(ctx)) and math.isfinite(forward.build_in(ctx).npv(ctx))
    # A decimal just under 1 is a rate the rule admits.
    assert math.isfinite(P("USD-SOFR-OIS", "2Y").with_fixed_rate(0.99).with_notional(1e6).build_in(ctx).npv(ctx))


@pytest.mark.parametrize("make, refusal", [
    (lambda: zz.IborLeg([D(2026, 1, 2), D(2026, 4, 2)], 1e6, "EUR-EURIBOR-3M", spread=4.5),
     "spread 4.5: rates are decimals (0.045 is 4.5%)"),
    (lambda: zz.OvernightLeg([D(2026, 1, 2), D(2026, 4, 2), D(2026, 7, 2)], 1e6, "USD-SOFR", spread=[0.001, 1.25]),
     "spread 1.25: rates are decimals (0.0125 is 1.25%)"),
    (lambda: zz.IborCoupon(D(2026, 4, 2), D(2026, 1, 2), D(2026, 4, 2), 1e6, "EUR-EURIBOR-3M", "ACT/360", spread=2.0),
     "spread 2: rates are decimals (0.02 is 2%)"),
    (lambda: zz.FloatingBondStatic("XS-FRN", "EUR-EURIBOR-3M", 4.5, 100.0, D(2025, 1, 15), D(2030, 1, 15)),
     "quoted margin 4.5: rates are decimals (0.045 is 4.5%)"),
])
def test_leg_and_note_spreads_are_decimals(make, refusal):
    with pytest.raises(KorvaneError) as failure:
        make()
    assert str(failure.value) == refusal


def test_interest_rate_fixings_are_decimals_and_other_series_keep_their_checks(ctx):
    day = D(2026, 3, 13)
    before = ctx.fixing("USD-SOFR", day)
    for index in ("USD-SOFR", "SOFR", "usd-sofr"):
        with pytest.raises(KorvaneError) as failure:
            ctx.set_fixing(index, day, 4.31)
        assert str(failure.value) == f'fixing 4.31 of "{index}" on 2026-03-13: rates are decimals (0.0431 is 4.31%)'
    assert ctx.fixing("USD-SOFR", day) == before
    store = zz.Fixings()
    with pytest.raises(KorvaneError, match='^fixing 2.5 of "EUR-EURIBOR-3M" on 2026-03-13: ' + RULE):
        store.set("EUR-EURIBOR-3M", day, 2.5)
    with pytest.raises(KorvaneError, match='^fixing -1 of "USD-SOFR" on 2026-03-13: ' + RULE):
        store.set_many("USD-SOFR", [(D(2026, 3, 12), 0.043), (day, -1.0)])
    assert store.get("USD-SOFR", D(2026, 3, 12)) is None  # one bad row stores nothing
    # An FX rate, a bond's reset price, a price-index print and a key no index reads are no decimals.
    for index, value in (("FX-USDJPY", 150.0), ("US91282CJJ18", 101.0), ("CPURNSA", 320.5), ("USD-SOFR", 0.0431)):
        ctx.set_fixing(index, day, value)
        assert ctx.fixing(index, day) == value
    store.set("not-an-index", day, 4.31)
    assert store.get("not-an-index", day) == 4.31


def test_calibration_quotes_of_rate_pillars_are_decimals_and_every_row_is_read():
    rows = [("OIS", "USD-SOFR-OIS", "2Y", 3.85), ("OIS", "USD-SOFR-OIS", "5Y", 3.65)]
    with pytest.raises(KorvaneError) as failure:
        zz.calibrate_curves("USD", V, rows)
    assert str(failure.value) == "quote row 0 (OIS, USD-SOFR-OIS, 2Y) 3.85: rates are decimals (0.0385 is 3.85%)"
    recipe = zz.CurveRecipe("USD").discount("USD-SOFR-OIS", ["2Y", "5Y"]).self_discounting("SOFR")
    misspelt = [("OIS", "USD-SOFR-OIS", "2Y", 0.0385), ("0IS", "USD-SOFR-OIS", "2Y", 0.0390),
                ("OIS", "USD-SOFR-OIS", "5Y", 0.0365)]
    with pytest.raises(KorvaneError) as failure:
        recipe.calibrate(V, misspelt)
    assert str(failure.value) == ('quote row 1 (0IS, USD-SOFR-OIS, 2Y) is read by no pillar: the pillars of '
                                  '"USD-SOFR-OIS" take the kinds ["OIS"]')
    curve = recipe.calibrate(V, [misspelt[0], misspelt[2]])
    assert curve is not None


@pytest.mark.parametrize("make", [
    lambda q: zz.DepositRateHelper(V, "6M", q, "ACT/360"),
    lambda q: zz.OisRateHelper(zz.template_by_code("USD-SOFR-OIS"), V, "2Y", q),
    lambda q: zz.RateForwardHelper("SOFR", V, D(2026, 6, 16), q, "ACT/360"),
])
def test_rate_helpers_take_decimal_quotes(make):
    with pytest.raises(KorvaneError, match=r"^quote 3.85: rates are decimals \(0.0385 is 3.85%\)$"):
        make(3.85)
    assert make(0.0385) is not None
