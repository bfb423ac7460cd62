"""Every risk row is the derivative of the value the library reports, terms solved from the market at pricing
included: a swaption booked without a strike is struck at par on each market it is valued on, and its risk moves
the strike with the curves as a revaluation on a shifted market does."""

import datetime as dt
import math

import pytest

import zadezozad as zz
from test_one_price import CASES, V, YEAR_AGO, bermudan, contexts

P = zz.Product

# Strike-less swaptions on both indices and both sides; the table's own are a SOFR payer and a EURIBOR receiver.
STRIKELESS = [
    ("european sofr receiver swaption", "plain", P("USD-SOFR-SWAPTION", "2y8y").with_notional(1e7).receiver(), V,
     "USD"),
    ("european euribor payer swaption", "plain", P("EUR-EURIBOR-6M-SWAPTION", "1y9y").with_notional(1e7), V, "EUR"),
    ("european euribor payer swaption seasoned", "plain", P("EUR-EURIBOR-6M-SWAPTION", "2y8y").with_notional(1e7),
     YEAR_AGO, "EUR"),
]
# A swap on a bond booked without its start price starts at the bond's forward clean price of each market.
UNPRICED_TRS = ("bond total-return swap without its price", "funded", P("TRS-FLOAT-FUNDING", "1Y")
                .with_underlying("US91282CJJ18").with_funding_spread(0.001).with_notional(1e7), V, "USD")
BOND_FORWARD = ("bond forward", "funded", P(zz.BondRef("US91282CJJ18")).with_forward_start("3M").with_fixed_rate(99.5)
                .with_notional(1e6), V, "USD")
# Swaps booked without a rate are struck at par on every market: worth nothing, with no risk.
AT_PAR = [("sofr ois at par", "plain", P("USD-SOFR-OIS", "5Y").with_notional(1e7), V, "USD"),
          ("zero coupon swap at par", "plain", P("EUR-EURIBOR-3M-ZCS", "5Y").with_notional(1e7), V, "EUR")]
KINDS = CASES + STRIKELESS + AT_PAR + [UNPRICED_TRS, BOND_FORWARD]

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
    # A lattice's price has kinks where a shift moves the exercise boundary across a node, which a 1 bp bump of
    # the new SOFR Bermudan crosses; half a basis point does not.
    bp = 0.5 if name.startswith("bermudan") else 1.0
    up, down = (book.npv(shifted(ctx, report["ZERO_DV01_BY_CURVE"], s)) for s in (bp, -bp))
    assert report["ZERO_DV01"] == pytest.approx((up - down) / (2 * bp), rel=1e-5, abs=1e-6)
    gamma = book.gamma(ctx, bump=bp * 1e-4)
    total = sum(value for _, value in gamma["GAMMA_BUCKETED"])
    assert gamma["PARALLEL_GAMMA"] == pytest.approx(total, rel=1e-5, abs=1e-6)


def flat(rate):
    return zz.DiscountCurve.from_discount_factors(
        V, [(V + dt.timedelta(days=int(365 * y)), math.exp(-rate * y)) for y in (0.25, 1, 2, 5, 10, 30)])


def test_an_at_the_money_option_has_no_projection_delta_and_the_explain_moves_as_its_risk():
    """Struck at par, a normal-model swaption is worth its annuity times its vol: a projection curve moves the strike
    with the forward and prices nothing, and the explain's rates leg over a 1 bp shift is its discount ZERO_DV01."""
    ctx = zz.MarketContext(V)
    ctx.pin_discount("USD", flat(0.037))
    ctx.pin_projection("USD-SOFR", flat(0.037))
    ctx.pin_swaption_vols("USD", zz.SwaptionVolSurface([1.0, 2.0, 5.0], [5.0, 10.0],
                                                       [[0.009, 0.0095], [0.0092, 0.0097], [0.0094, 0.0099]], "normal"))
    book = zz.Book("b", "USD")
    book.book(P("USD-SOFR-SWAPTION", "2y8y").with_notional(1e7), id="S", counterparty="C", trade_date=V)
    by_curve = dict(dict(book.value(ctx).measures([zz.Measure.zero_dv01_by_curve()]))["ZERO_DV01_BY_CURVE"])
    assert by_curve["projection:SOFR"] == 0.0 and by_curve["discount:USD"] < 0.0
    projected = zz.Scenario("p").parallel("projection:USD-SOFR", 5.0).apply(ctx)
    assert book.npv(projected) == pytest.approx(book.npv(ctx), rel=1e-13)
    target = zz.Scenario("t").parallel("USD", 1.0).parallel("projection:USD-SOFR", 1.0).apply(ctx).roll_to(
        V + dt.timedelta(days=1), "rigid")
    legs = {leg: value for leg, _, value in book.explain(ctx, target).legs()}
    assert legs["BASIS:SOFR"] == 0.0
    assert legs["RATES:cash(USD)"] == pytest.approx(by_curve["discount:USD"], rel=1e-2)
