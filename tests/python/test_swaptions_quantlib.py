"""Swaptions built from the EURIBOR 6M swaption template against QuantLib 1.42.1 on the underlying's own
dates and the same log-linear curves: the European under Black and Bachelier, the Bermudan, booked in a
book, against QuantLib's finite-difference Hull-White engine on both curves, and the Hull-White calibration
to the template's products against vols implied from QuantLib's own swaptions."""

import datetime as dt
import math

import pytest

import zadezozad as zz

ql = pytest.importorskip("QuantLib")
if ql.__version__ != "1.42.1":
    pytest.skip("the reference figures need QuantLib 1.42.1", allow_module_level=True)

REF = dt.date(2025, 3, 12)
NOTIONAL = 1_000_000.0


def qd(d):
    return ql.Date(d.day, d.month, d.year)


def nodes(level, slope):
    out = []
    for years in (0.5, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 15):
        d = REF + dt.timedelta(days=round(365.25 * years))
        t = (d - REF).days / 365.0
        out.append((d, math.exp(-(level + slope * (1 - math.exp(-t / 4))) * t)))
    return out


def ql_curve(pillars):
    return ql.YieldTermStructureHandle(ql.DiscountCurve([qd(REF)] + [qd(d) for d, _ in pillars],
                                                        [1.0] + [df for _, df in pillars], ql.Actual365Fixed()))


@pytest.fixture
def market():
    ql.Settings.instance().evaluationDate = qd(REF)
    ql.IborCoupon.createIndexedCoupons()
    disc_nodes, proj_nodes = nodes(0.024, 0.008), nodes(0.027, 0.008)
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("EUR", zz.DiscountCurve.from_discount_factors(REF, disc_nodes))
    ctx.pin_projection("EUR-EURIBOR-6M", zz.DiscountCurve.from_discount_factors(REF, proj_nodes))
    return ctx, zz.DiscountCurve.from_discount_factors(REF, disc_nodes), ql_curve(disc_nodes), ql_curve(proj_nodes)


def quantlib_swap(ours, disc, ql_disc, ql_proj, strike, payer):
    """QuantLib's swap on the fixed and floating schedules of our template-built swap."""
    records = ours.cashflow_records(disc)
    rows = {leg: [i for i, name in enumerate(records["leg"]) if name == leg] for leg in ("Fixed", "Float")}
    schedule = {leg: ql.Schedule([qd(records["accrual_start"][r[0]])] + [qd(records["accrual_end"][i]) for i in r])
                for leg, r in rows.items()}
    swap = ql.VanillaSwap(ql.Swap.Payer if payer else ql.Swap.Receiver, NOTIONAL, schedule["Fixed"], strike,
                          ql.Thirty360(ql.Thirty360.BondBasis), schedule["Float"], ql.Euribor6M(ql_proj), 0.0,
                          ql.Actual360())
    swap.setPricingEngine(ql.DiscountingSwapEngine(ql_disc))
    return swap, [records["accrual_start"][i] for i in rows["Fixed"]]


@pytest.mark.parametrize("convention, vol", [("lognormal", 0.3), ("normal", 0.0085)])
@pytest.mark.parametrize("strike, payer", [(0.025, True), (0.025, False), (0.04, True)])
def test_european_from_the_template_matches_quantlib(market, convention, vol, strike, payer):
    ctx, disc, ql_disc, ql_proj = market
    ctx.pin_swaption_vols("EUR", zz.SwaptionVolSurface([1.0], [1.0], [[vol]], convention))
    product = zz.Product("EUR-EURIBOR-6M-SWAPTION", "1y5y").with_notional(NOTIONAL).with_fixed_rate(strike)
    ours = (product if payer else product.receiver()).build_in(ctx)
    underlying = zz.Product("EUR-EURIBOR-6M-IRS", "1y5y").with_notional(NOTIONAL).build_in(ctx)
    swap, _ = quantlib_swap(underlying, disc, ql_disc, ql_proj, strike, payer)
    option = ql.Swaption(swap, ql.EuropeanExercise(qd(ours.expiry)))
    quote = ql.QuoteHandle(ql.SimpleQuote(vol))
    option.setPricingEngine(ql.BlackSwaptionEngine(ql_disc, quote, ql.Actual365Fixed()) if convention == "lognormal"
                            else ql.BachelierSwaptionEngine(ql_disc, quote, ql.Actual365Fixed()))
    assert ours.npv(ctx) == pytest.approx(option.NPV(), abs=1e-10 * NOTIONAL)


def test_booked_bermudan_matches_quantlib_finite_differences_on_two_curves(market):
    ctx, disc, ql_disc, ql_proj = market
    ctx.pin_hull_white("EUR", 0.03, 0.01)
    underlying = zz.Product("EUR-EURIBOR-6M-IRS", "1y5y").with_notional(NOTIONAL).build_in(ctx)
    strike = underlying.par_rate(ctx)
    swap, fixed_starts = quantlib_swap(underlying, disc, ql_disc, ql_proj, strike, True)
    product = zz.Product("EUR-EURIBOR-6M-SWAPTION", "1y5y").with_notional(NOTIONAL).with_fixed_rate(strike) \
        .with_exercise_dates(fixed_starts)
    book = zz.Book("options", "EUR")
    book.book(product, id="B1", counterparty="BANK-A", trade_date=REF)
    option = ql.Swaption(swap, ql.BermudanExercise([qd(d) for d in fixed_starts]))
    # The engine values the floating leg with a second model on the index's forwarding curve.
    option.setPricingEngine(ql.FdHullWhiteSwaptionEngine(ql.HullWhite(ql_disc, 0.03, 0.01), 400, 400))
    assert book.value(ctx).npv == pytest.approx(option.NPV(), rel=3e-3)
    assert book.value(ctx).npv == product.build_in(ctx).npv(ctx)


STRIP = [(e, l) for e in (1, 2, 3, 5) for l in (4, 8)]


def quantlib_implied_vols(ql_disc, ql_proj, sigma):
    """Normal vols QuantLib implies from Jamshidian prices of its own EyLy swaptions at a known sigma."""
    model = ql.HullWhite(ql_disc, 0.03, sigma)
    vols = {}
    for e, l in STRIP:
        index = ql.EuriborSwapIsdaFixA(ql.Period(l, ql.Years), ql_proj, ql_disc)
        option = ql.MakeSwaption(index, ql.Period(e, ql.Years), ql.nullDouble(), pricingEngine=ql.JamshidianSwaptionEngine(model))
        vols[e, l] = option.impliedVolatility(option.NPV(), ql_disc, 0.01, 1e-12, 1000, 1e-7, 4.0, ql.Normal)
    return vols


def test_calibration_to_the_template_products_gives_quantlibs_sigma_back(market):
    ctx, disc, ql_disc, _ = market
    ctx.pin_projection("EUR-EURIBOR-6M", disc)  # Jamshidian values the floating leg at par on one curve
    vols = quantlib_implied_vols(ql_disc, ql_disc, 0.0085)
    expiries, tenors = sorted({e for e, _ in STRIP}), sorted({l for _, l in STRIP})
    ctx.pin_swaption_vols("EUR", zz.SwaptionVolSurface(expiries, tenors, [[vols[e, l] for l in tenors]
                                                                           for e in expiries], "normal"))
    fit = ctx.calibrate_hull_white("EUR", strip=STRIP, mean_reversion=0.03)
    # Our products expire on their start, QuantLib's two business days before it.
    assert fit.sigma == pytest.approx(0.0085, rel=2e-3)
    assert max(abs(row[4]) for row in fit.fits) < 5e-6


def test_calibration_report_prices_are_the_products_npvs_on_two_curves(market):
    ctx, _, _, _ = market
    ctx.pin_swaption_vols("EUR", zz.SwaptionVolSurface([1, 5], [1, 10], [[0.009, 0.0085], [0.0082, 0.0078]],
                                                       "normal"))
    strip = [(1, 9), (0.5, 2), (2, 1.5)]
    fit = ctx.calibrate_hull_white("EUR", strip=strip)
    for (e, l), row in zip(strip, fit.fits):
        text = lambda years: f"{round(years * 12)}m" if years % 1 else f"{int(years)}y"
        product = zz.Product("EUR-EURIBOR-6M-SWAPTION", text(e) + text(l)).build_in(ctx)
        assert row[:2] == (e, l)
        assert row[2] == pytest.approx(product.npv(ctx), rel=1e-10)
    with pytest.raises(zz.KorvaneError, match="not a positive whole number of months"):
        ctx.calibrate_hull_white("EUR", strip=[(1.01, 5)])
