"""The FixedRateBond class: materialisation, copies, schedule queries, curve
prices, the context seam and its refusals. Agreement with QuantLib is in
test_fixed_rate_bonds_quantlib.py."""

import datetime as dt
import math
import re

import pytest

import zadezozad as zz

D = dt.date
REF = D(2024, 3, 1)


def ust(**changes):
    s = zz.BondStatic("US91282CJJ18", "USD", 0.045, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2023, 11, 15),
                      D(2033, 11, 15), calc_type=1, settlement_days=1)
    for name, value in changes.items():
        s = getattr(s, "with_" + name)(*value)
    return zz.FixedRateBond.from_static(s)


def curve(reference=REF, rate=0.04):
    pillars = [(reference + dt.timedelta(days=365 * k), math.exp(-rate * k)) for k in (1, 2, 5, 10, 15)]
    return zz.DiscountCurve.from_discount_factors(reference, pillars, extrapolation="continue")


def test_materialised_fields_and_copies():
    b = ust()
    assert (b.instrument_id, b.currency, b.coupon_rate, b.maturity) == ("US91282CJJ18", "USD", 0.045, D(2033, 11, 15))
    assert b.accrued_day_count is None
    assert len(b.schedule()) == 21
    eom = b.with_schedule([D(2023, 11, 15), D(2028, 1, 31), D(2033, 11, 15)])
    assert eom.with_end_of_month(False).schedule() == eom.schedule() == [D(2023, 11, 15), D(2028, 1, 31),
                                                                           D(2033, 11, 15)]
    assert len(b.schedule()) == 21
    assert b.settlement_date(D(2024, 3, 1)) == D(2024, 3, 4)  # Friday, T+1
    assert b.with_calc_mode("thai_bma").price_from_yield(0.04, REF) != b.price_from_yield(0.04, REF)


# An explicit ex date names its coupon by the coupon date or by the day the
# coupon is paid; either way it detaches that coupon, not the rule's date.
@pytest.mark.parametrize("key", [D(2023, 1, 15), D(2023, 1, 16)])
def test_an_explicit_ex_date_detaches_its_coupon_keyed_either_way(key):
    # 15 January 2023 is a Sunday: the coupon is paid on Monday the 16th.
    static = zz.BondStatic("B", "GBP", 0.04, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2020, 1, 15), D(2030, 1, 15))
    b = zz.FixedRateBond.from_static(
        zz.BondStatic.from_dict(static.with_ex_div(7, "Business").with_ex_div_dates([(key, D(2022, 12, 30))]).to_dict()))
    assert [b.is_ex_div(s) for s in (D(2022, 12, 29), D(2022, 12, 30), D(2023, 1, 14))] == [False, True, True]
    assert b.accrued_amount(D(2022, 12, 30)) == pytest.approx(-2.0 * 16 / 184, abs=1e-12)


@pytest.mark.parametrize("call, error, text", [
    (lambda b: b.with_calc_mode("nope"), zz.KorvaneError, "unknown bond calc mode: nope"),
    (lambda b: b.with_calendar("USNY"), TypeError, "calendar"),
    (lambda b: b.with_schedule([D(2024, 1, 1)]), zz.KorvaneError, "at least two dates"),
    (lambda b: b.with_schedule([D(2025, 1, 1), D(2024, 1, 1)]), zz.KorvaneError, "strictly ascending"),
    (lambda b: b.with_spread(math.nan), zz.KorvaneError, "spread NaN is not finite"),
    (lambda b: b.yield_from_price(1e15, REF), zz.KorvaneError, "outside the reachable range"),
    (lambda b: b.street_yield(-5.0, REF), zz.KorvaneError, "outside the reachable range"),
    (lambda b: b.duration(0.04, D(2034, 1, 1)), zz.KorvaneError, "nothing is paid after"),
    (lambda b: b.bps(0.04, D(2034, 1, 1)), zz.KorvaneError, "nothing is paid after"),
    (lambda b: b.duration(0.04, REF, kind="mod"), zz.KorvaneError, "duration kind"),
    (lambda b: b.price_from_yield(0.04, REF, compounding="Simple"), TypeError, "compounding"),
    (lambda b: b.dirty_price(curve(), D(2024, 2, 1)), zz.KorvaneError, "before the curve's reference date"),
    (lambda b: b.z_spread(99.0, curve(), D(2024, 2, 1)), zz.KorvaneError, "before the curve's reference date"),
    (lambda b: b.npv(zz.MarketContext(REF)), zz.KorvaneError, "cash(USD)"),
    # Yields at which the bond's compounding cannot discount, or whose discounting overflows.
    (lambda b: b.price_from_yield(-1e308, price_type="Dirty"), zz.KorvaneError,
     "bond US91282CJJ18: yield -1e+308 (compounded 2 times a year) cannot discount: 1 + y/2 = -5e+307 is not positive"),
    (lambda b: b.street_dirty_price(-1e308, REF), zz.KorvaneError, "yield -1e+308 (compounded 2 times a year)"),
    (lambda b: b.bps(-1e308, REF), zz.KorvaneError, "yield -1e+308 (compounded 2 times a year)"),
    (lambda b: b.duration(-1.0, REF, compounding=zz.Compounding.SIMPLE), zz.KorvaneError,
     "yield -1 (simple) cannot discount the flow at t = "),
    (lambda b: b.convexity(-0.99, D(1, 1, 2), compounding=zz.Compounding.COMPOUNDED), zz.KorvaneError,
     "yield -0.99 (compounded 2 times a year) gives a price of inf, which is not a finite number"),
    (lambda b: b.duration(-1e308, REF, compounding=zz.Compounding.CONTINUOUS), zz.KorvaneError,
     "yield -1e+308 (continuous) gives a price of inf"),
    # The 15 May coupon is paid after the discount curve's date, before settlement, and before the carry curve's date.
    (lambda b: b.dirty_price_with_carry(curve(), curve(D(2024, 6, 1)), D(2024, 6, 3)), zz.KorvaneError,
     "bond US91282CJJ18: the carry curve cannot be read at 2024-05-15: discount curve query: date 2024-05-15 is "
     "before reference date 2024-06-01"),
    (lambda b: b.clean_price_with_carry(curve(), curve(D(2024, 6, 1)), D(2024, 6, 3)), zz.KorvaneError,
     "the carry curve cannot be read at 2024-05-15"),
])
def test_refusals(call, error, text):
    with pytest.raises(error, match=re.escape(text)):
        call(ust())


def test_refuses_other_statics_and_pik():
    with pytest.raises(zz.KorvaneError, match="payment-in-kind on the fixed-coupon door"):
        zz.FixedRateBond.from_static(zz.BondStatic("X1", "USD", 0.05, "Fixed", "30/360", "6M", 100.0, REF, D(2030, 1, 1)).paying_in_kind())
    with pytest.raises(TypeError):
        zz.FixedRateBond.from_static("US91282CJJ18")


def test_curve_prices_and_round_trips():
    b = ust()
    disc = curve()
    s = b.settlement_date(REF)
    clean = b.clean_price(disc, s)
    assert clean == pytest.approx(b.dirty_price(disc, s) - b.accrued_amount(s), abs=1e-12)
    assert b.dirty_price_with_carry(disc, disc, s) == pytest.approx(b.dirty_price(disc, s), abs=1e-12)
    assert b.z_spread(clean, disc, s) == pytest.approx(0.0, abs=1e-10)
    assert b.with_spread(0.0125).z_spread(b.with_spread(0.0125).clean_price(disc, s), disc, s) == pytest.approx(
        0.0125, abs=1e-10)
    # On the curve's date and cum-dividend, the z-spread value matches the price it solved.
    z = b.z_spread(97.0, disc, REF)
    assert b.npv_with_z_spread(disc, z) == pytest.approx(97.0 + b.accrued_amount(REF), abs=1e-9)
    for compounding in (None, zz.Compounding.CONTINUOUS, zz.Compounding.SIMPLE):
        for price_type in (None, "dirty"):
            p = b.price_from_yield(0.043, s, compounding, price_type)
            assert b.yield_from_price(p, s, compounding, price_type) == pytest.approx(0.043, abs=1e-10)
    assert b.duration(0.043, s, kind="macaulay") > b.duration(0.043, s)
    assert b.bps(0.043, s) == pytest.approx(b.duration(0.043, s) * b.price_from_yield(0.043, s, None, "dirty") * 1e-4)
    assert b.simple_yield(100.0, s) == pytest.approx(0.045, abs=1e-15)


def test_cashflow_records_sum_to_npv():
    b = ust()
    disc = curve(D(2024, 6, 1))
    rows = b.cashflow_records(disc)
    assert list(rows) == ["leg", "accrual_start", "accrual_end", "pay_date", "fixing_date", "notional",
                          "year_fraction", "rate", "amount", "discount_factor", "pv"]
    assert rows["leg"][-1] == "Redemption" and rows["leg"][0] == "Fixed"
    assert rows["pv"][0] is None  # paid before the curve's date
    assert sum(p for p in rows["pv"] if p is not None) == pytest.approx(b.npv_with(disc), abs=1e-9)
    late = b.cashflow_records(curve(D(2033, 11, 15)))
    assert late["discount_factor"][-1] is None and late["pv"][-1] is None
    assert b.cashflow_records()["pv"] == [None] * len(rows["pv"])
    # Any pinnable curve discounts the rows, an analytic one included.
    flat = zz.FlatForwardCurve(D(2024, 6, 1), 0.04, ("ACT/365.FIXED", "CONTINUOUS"))
    flat_rows = b.cashflow_records(flat)
    assert flat_rows["discount_factor"][-1] == pytest.approx(flat.discount(b.maturity), abs=1e-15)


def test_context_pricing_and_repo_tiers():
    b = ust()
    disc = curve()
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", disc)
    assert b.npv(ctx) == pytest.approx(b.npv_with(disc), abs=1e-10)
    s = b.settlement_date(REF)
    price, tier = b.settlement_price_in(ctx, s)
    assert tier == "discount" and price == pytest.approx(b.dirty_price(disc, s), abs=1e-12)
    clean, _ = b.settlement_price_in(ctx, s, clean=True)
    assert clean == pytest.approx(price - b.accrued_amount(s), abs=1e-12)
    with pytest.raises(TypeError):
        b.settlement_price_in(ctx, s, clean=1)
    gc = curve(rate=0.05)
    ctx.pin_repo("GC:USD", gc)
    assert b.settlement_price_in(ctx, s) == (pytest.approx(b.dirty_price_with_carry(disc, gc, s), abs=1e-12),
                                            "currency-gc")
    ctx.pin_repo("US91282CJJ18", disc)
    assert b.settlement_price_in(ctx, s)[1] == "isin"


def test_market_data_request():
    b = ust()
    request = b.market_data_request(REF)
    assert ("USD", "USD", "SecuritySpread", "US91282CJJ18", "2033-11-15", False) in request.quotes
    assert request.fx == [] and request.fixings == []
    assert b.market_data_request(REF, reporting_ccy="USD").fx == []
    assert b.market_data_request(REF, reporting_ccy="EUR").fx == [("USD", "EUR")]
    assert b.market_data_request(REF, default_collateral="USD").quotes == request.quotes
    assert b.market_data_request(D(2030, 1, 1)).quotes == request.quotes
    with pytest.raises(TypeError, match="valuation_date"):
        b.market_data_request("2024-03-01")
