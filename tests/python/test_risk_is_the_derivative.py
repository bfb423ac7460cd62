"""Every risk row is the derivative of the value the library reports, terms solved from the market at pricing
included: an instrument built without its strike or rate (the at-the-money marker, for quotes and curve work) is
struck at par on each market it is valued on, and its recorded risk moves the strike with the curves as a
revaluation on a shifted market does."""

import datetime as dt
import math

import pytest

import zadezozad as zz
from test_one_price import CASES, V, YEAR_AGO, bermudan, contexts

P = zz.Product

# A swap on a bond booked without its start price starts at the bond's forward clean price of each market.
UNPRICED_TRS = ("bond total-return swap without its price", "funded", P("TRS-FLOAT-FUNDING", "1Y")
                .with_underlying("US91282CJJ18").with_funding_spread(0.001).with_notional(1e7), V, "USD")
BOND_FORWARD = ("bond forward", "funded", P(zz.BondRef("US91282CJJ18")).with_forward_start("3M").with_fixed_rate(99.5)
                .with_notional(1e6), V, "USD")
KINDS = CASES + [UNPRICED_TRS, BOND_FORWARD]

# Instruments on the marker, built at their trade date: strike-less swaptions on both indices and both sides.
AT_THE_MONEY = [
    ("european sofr payer swaption", "plain", P("USD-SOFR-SWAPTION", "2y8y").with_notional(1e7), V),
    ("european sofr receiver swaption", "plain", P("USD-SOFR-SWAPTION", "2y8y").with_notional(1e7).receiver(), V),
    ("european sofr payer swaption seasoned", "plain", P("USD-SOFR-SWAPTION", "2y8y").with_notional(1e7), YEAR_AGO),
    ("european euribor payer swaption", "plain", P("EUR-EURIBOR-6M-SWAPTION", "1y9y").with_notional(1e7), V),
    ("european euribor receiver swaption", "plain",
     P("EUR-EURIBOR-6M-SWAPTION", "1y9y").with_notional(1e7).receiver(), V),
    ("european euribor payer swaption seasoned", "plain", P("EUR-EURIBOR-6M-SWAPTION", "2y8y").with_notional(1e7),
     YEAR_AGO),
]
# Swaps without a rate, struck at par on every market: worth nothing, with no risk.
AT_PAR = [P("USD-SOFR-OIS", "5Y").with_notional(1e7), P("EUR-EURIBOR-3M-ZCS", "5Y").with_notional(1e7).receiver()]

# The calibrated USD curve discounts and projects SOFR: one curve, shifted once through its discount key.
SAME_CURVE = {"projection:SOFR": "USD"}


@pytest.fixture(scope="module")
def markets():
    return contexts()


def shifted(ctx, rows, bp):
    """`ctx` with every discount and projection curve of the ZERO_DV01 rows shifted by `bp`."""
    scenario = zz.Scenario("shift")
    targets = {SAME_CURVE.get(label, label.removeprefix("discount:")) for label, _ in rows}
    for target in sorted(targets):
        scenario = scenario.parallel(target, bp)
    return scenario.apply(ctx)


@pytest.mark.parametrize("name, where, product, trade_date, ccy", KINDS, ids=[c[0] for c in KINDS])
def test_zero_dv01_is_the_revaluation_delta_and_gamma_the_sum_of_its_buckets(markets, name, where, product,
                                                                             trade_date, ccy):
    ctx = markets[where]
    if isinstance(product, str):
        product = bermudan(product, trade_date)
    book = zz.Book("one", ccy)
    book.book(product, id="T", counterparty="BANK", trade_date=trade_date)
    report = dict(book.value(ctx).measures([zz.Measure.zero_dv01(), zz.Measure.zero_dv01_by_curve()]))
    # A lattice's price has kinks where a shift moves a later exercise boundary across a node, which a 1 bp bump of
    # the new SOFR Bermudan crosses; and averaged over its cells at the first exercise, its gamma moves by about a
    # tenth per basis point, so the two central differences agree to 1e-5 only over a tenth of one.
    bp = 0.1 if name.startswith("bermudan") else 1.0
    up, down = (book.npv(shifted(ctx, report["ZERO_DV01_BY_CURVE"], s)) for s in (bp, -bp))
    assert report["ZERO_DV01"] == pytest.approx((up - down) / (2 * bp), rel=1e-5, abs=1e-6)
    gamma = book.gamma(ctx, bump=bp * 1e-4)
    total = sum(value for _, value in gamma["GAMMA_BUCKETED"])
    assert gamma["PARALLEL_GAMMA"] == pytest.approx(total, rel=1e-5, abs=1e-6)


@pytest.mark.parametrize("name, where, product, trade_date", AT_THE_MONEY, ids=[c[0] for c in AT_THE_MONEY])
def test_an_instruments_recorded_risk_moves_its_at_the_money_strike(markets, name, where, product, trade_date):
    ctx = markets[where]
    instrument = product.build_in(zz.MarketContext(trade_date))
    report = dict(instrument.risk_in(ctx).measures([zz.Measure.zero_dv01(), zz.Measure.zero_dv01_by_curve()]))
    up, down = (instrument.npv(shifted(ctx, report["ZERO_DV01_BY_CURVE"], s)) for s in (1.0, -1.0))
    assert report["ZERO_DV01"] == pytest.approx((up - down) / 2, rel=1e-5, abs=1e-6)


@pytest.mark.parametrize("product", AT_PAR, ids=["sofr ois", "zero coupon swap"])
def test_a_swap_struck_at_par_on_every_market_is_worth_nothing_with_no_risk(markets, product):
    ctx = markets["plain"]
    swap = product.build_in(ctx)
    report = dict(swap.risk_in(ctx).measures([zz.Measure.zero_dv01(), zz.Measure.zero_dv01_by_curve()]))
    assert abs(report["ZERO_DV01"] or 0.0) < 1e-9
    assert all(abs(value) < 1e-9 for _, value in report["ZERO_DV01_BY_CURVE"])
    moved = zz.Scenario("s").parallel("USD", 25.0).parallel("EUR", -25.0).apply(ctx)
    assert swap.npv(ctx) == pytest.approx(0.0, abs=1e-6) and swap.npv(moved) == pytest.approx(0.0, abs=1e-6)


def flat(rate):
    return zz.DiscountCurve.from_discount_factors(
        V, [(V + dt.timedelta(days=int(365 * y)), math.exp(-rate * y)) for y in (0.25, 1, 2, 5, 10, 30)])


def test_an_at_the_money_option_has_no_projection_delta_and_moves_as_its_risk():
    """Struck at par, a normal-model swaption is worth its annuity times its vol: a projection curve moves the strike
    with the forward and prices nothing, and a 1 bp shift of both curves moves it by its discount ZERO_DV01."""
    ctx = zz.MarketContext(V)
    ctx.pin_discount("USD", flat(0.037))
    ctx.pin_projection("USD-SOFR", flat(0.037))
    ctx.pin_swaption_vols("USD", zz.SwaptionVolSurface([1.0, 2.0, 5.0], [5.0, 10.0],
                                                       [[0.009, 0.0095], [0.0092, 0.0097], [0.0094, 0.0099]], "normal"))
    option = P("USD-SOFR-SWAPTION", "2y8y").with_notional(1e7).build_in(ctx)
    by_curve = dict(dict(option.risk_in(ctx).measures([zz.Measure.zero_dv01_by_curve()]))["ZERO_DV01_BY_CURVE"])
    assert by_curve.get("projection:SOFR", 0.0) == 0.0 and by_curve["discount:USD"] < 0.0
    projected = zz.Scenario("p").parallel("projection:USD-SOFR", 5.0).apply(ctx)
    assert option.npv(projected) == pytest.approx(option.npv(ctx), rel=1e-13)
    shifted_both = zz.Scenario("t").parallel("USD", 1.0).parallel("projection:USD-SOFR", 1.0).apply(ctx)
    assert option.npv(shifted_both) - option.npv(ctx) == pytest.approx(by_curve["discount:USD"], rel=1e-2)
