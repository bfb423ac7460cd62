"""Swaptions built from the EURIBOR 6M swaption template against QuantLib 1.42.1 on the underlying's own
dates and the same log-linear curves: the European under Black and Bachelier, the Bermudan, booked in a
book, against QuantLib's finite-difference Hull-White engine on both curves, and the Hull-White calibration
to the template's products against vols implied from QuantLib's own swaptions."""

import datetime as dt
import math

import pytest

import test_bermudan_between_exercises as between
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


@pytest.mark.parametrize("holiday", [dt.date(2025, 4, 18), dt.date(2025, 4, 21), dt.date(2025, 5, 1),
                                     dt.date(2025, 12, 25), dt.date(2025, 12, 26), dt.date(2026, 1, 1)])
def test_a_european_booked_on_a_holiday_is_quantlibs_exercised_on_its_swaps_adjusted_start(market, holiday):
    ctx, disc, ql_disc, ql_proj = market
    ctx.pin_swaption_vols("EUR", zz.SwaptionVolSurface([1.0], [1.0], [[0.0085]], "normal"))
    ours = zz.Product("EUR-EURIBOR-6M-SWAPTION", "5Y").with_notional(NOTIONAL).with_fixed_rate(0.025) \
        .with_effective_date(holiday).build_in(ctx)
    underlying = zz.Product("EUR-EURIBOR-6M-IRS", "5Y").with_notional(NOTIONAL).with_effective_date(holiday) \
        .build_in(ctx)
    swap, fixed_starts = quantlib_swap(underlying, disc, ql_disc, ql_proj, 0.025, True)
    assert qd(ours.expiry) == qd(fixed_starts[0]) == ql.TARGET().adjust(qd(holiday)) != qd(holiday)
    option = ql.Swaption(swap, ql.EuropeanExercise(qd(ours.expiry)))
    option.setPricingEngine(ql.BachelierSwaptionEngine(ql_disc, ql.QuoteHandle(ql.SimpleQuote(0.0085)),
                                                       ql.Actual365Fixed()))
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


# A European expiring on 2 June 2027, one day after the close, into a 5Y swap whose first EURIBOR 6M coupon fixed
# on 31 May: its exercise value holds that coupon at its print, as QuantLib's swap with the fixing added does.
FIXED_V, FIXING_DAY, EXPIRY = dt.date(2027, 6, 1), dt.date(2027, 5, 31), dt.date(2027, 6, 2)
SWAP_TENORS = ["1Y", "2Y", "3Y", "5Y", "7Y", "10Y", "15Y"]


def ramp(code, short, long):
    return [("OIS" if "OIS" in code else "IRS", code, t, short + (long - short) * k / (len(SWAP_TENORS) - 1))
            for k, t in enumerate(SWAP_TENORS)]


def fixed_coupon_market(valuation, kind):
    """ESTR discount and EURIBOR 6M curves, flat or calibrated to swaps, and 1% normal vols."""
    if kind == "flat":
        flat = lambda r: zz.DiscountCurve.from_zero_rates(valuation, [(dt.date(2028, 6, 1), r),
                                                                      (dt.date(2040, 6, 1), r)])
        disc, proj = flat(0.02), flat(0.022)
    else:
        recipes = zz.CurveRecipes.with_defaults()
        recipes.insert("EUR", zz.CurveRecipe("EUR").discount("EUR-ESTR-OIS", SWAP_TENORS).self_discounting("EUR-ESTR")
                       .projection("EUR-EURIBOR-6M", "EUR-EURIBOR-6M-IRS", SWAP_TENORS))
        quotes = ramp("EUR-ESTR-OIS", 0.0191, 0.0258) + ramp("EUR-EURIBOR-6M-IRS", 0.0230, 0.0283)
        curves = zz.calibrate_curves("EUR", valuation, quotes, recipes=recipes)
        disc, proj = curves.discount(), curves.forward("EUR-EURIBOR-6M")
    ctx = zz.MarketContext(valuation)
    ctx.pin_discount("EUR", disc)
    ctx.pin_projection("EUR-EURIBOR-6M", proj)
    ctx.pin_swaption_vols("EUR", zz.SwaptionVolSurface([1, 2, 5, 10], [1, 5, 10], [[0.01] * 3] * 4, "normal"))
    return ctx, disc, proj


def daily_ql_curve(curve, valuation, last):
    """QuantLib's curve holding ours's discount factor on every day to `last`."""
    days = [valuation + dt.timedelta(days=k) for k in range((last - valuation).days + 1)]
    return ql.YieldTermStructureHandle(ql.DiscountCurve([qd(d) for d in days], [curve.discount(d) for d in days],
                                                        ql.Actual365Fixed()))


def quantlib_european(valuation, disc, proj, fixing, payer=True):
    """QuantLib's Swaption on the 5Y swap from 2 June 2027 on TARGET schedules, EURIBOR 6M fixed at `fixing` on
    31 May 2027 (none: forecast), Bachelier at 1%."""
    ql.Settings.instance().evaluationDate = qd(valuation)
    ql.IborCoupon.createIndexedCoupons()
    end = dt.date(2032, 6, 2)
    ql_disc, ql_proj = daily_ql_curve(disc, valuation, dt.date(2033, 1, 1)), daily_ql_curve(proj, valuation,
                                                                                            dt.date(2033, 1, 1))
    index = ql.Euribor6M(ql_proj)
    index.clearFixings()
    if fixing is not None:
        index.addFixing(qd(FIXING_DAY), fixing)
    schedule = lambda tenor: ql.Schedule(qd(EXPIRY), qd(end), ql.Period(tenor), ql.TARGET(), ql.ModifiedFollowing,
                                         ql.ModifiedFollowing, ql.DateGeneration.Forward, False)
    swap = ql.VanillaSwap(ql.Swap.Payer if payer else ql.Swap.Receiver, 1e8, schedule(ql.Annual), 0.02,
                          ql.Thirty360(ql.Thirty360.BondBasis), schedule(ql.Semiannual), index, 0.0, ql.Actual360())
    swap.setPricingEngine(ql.DiscountingSwapEngine(ql_disc))
    option = ql.Swaption(swap, ql.EuropeanExercise(qd(EXPIRY)))
    option.setPricingEngine(ql.BachelierSwaptionEngine(ql_disc, ql.QuoteHandle(ql.SimpleQuote(0.01)),
                                                       ql.Actual365Fixed()))
    return option.NPV()


def fixed_coupon_european(payer=True):
    """The trade of the reproducer: a swaption's trade side is its type."""
    product = zz.Product("EUR-EURIBOR-6M-SWAPTION", "5Y").with_notional(1e8).with_fixed_rate(0.02) \
        .with_effective_date(EXPIRY)
    return zz.Trade("S", "C", dt.date(2026, 5, 28), zz.SwapSide.PAYER if payer else zz.SwapSide.RECEIVER, 1e8,
                    product)


@pytest.mark.parametrize("kind", ["flat", "calibrated"])
def test_a_european_holds_its_fixed_first_coupon_at_its_print_as_quantlib(kind):
    ctx, disc, proj = fixed_coupon_market(FIXED_V, kind)
    values = []
    for fixing in (0.02, 0.025, 0.03):
        ctx.set_fixing("EUR-EURIBOR-6M", FIXING_DAY, fixing)
        for payer in (True, False):
            expected = quantlib_european(FIXED_V, disc, proj, fixing, payer)
            assert fixed_coupon_european(payer=payer).npv(ctx) == pytest.approx(expected, rel=1e-9, abs=1e-10 * 1e8)
        values.append(fixed_coupon_european().npv(ctx))
    # In the money, a fixing 50bp higher on half a year of 1e8 is worth about 250,000 to the payer.
    for low, high in zip(values, values[1:]):
        assert high - low == pytest.approx(0.005 * 0.5 * 1e8, rel=0.02)


@pytest.mark.parametrize("stored", [0.03, None])
def test_on_its_fixing_day_a_european_reads_the_stored_print_else_projects_it_as_quantlib(stored):
    ctx, disc, proj = fixed_coupon_market(FIXING_DAY, "calibrated")
    if stored is not None:
        ctx.set_fixing("EUR-EURIBOR-6M", FIXING_DAY, stored)
    expected = quantlib_european(FIXING_DAY, disc, proj, stored)
    assert fixed_coupon_european().npv(ctx) == pytest.approx(expected, rel=1e-9, abs=1e-10 * 1e8)


@pytest.mark.parametrize("valuation", between.DAYS)
@pytest.mark.parametrize("payer", [True, False], ids=["payer", "receiver"])
@pytest.mark.parametrize("tenor", ["6M", "3M"])
def test_between_exercises_a_bermudan_without_the_coupons_print_matches_quantlib(tenor, payer, valuation):
    """QuantLib's finite-difference Hull-White engine, exercisable on the live dates, never reads the print of a
    coupon starting before the next one: its index holds no fixing at all. QuantLib sets the swap up as the market
    does: spot two TARGET days after the trade, its own TARGET schedules, its index's own fixing days."""
    disc, proj = between.curves(valuation)
    ql.Settings.instance().evaluationDate = qd(valuation)
    ql.IborCoupon.createIndexedCoupons()
    ql_disc = daily_ql_curve(disc, valuation, dt.date(2032, 1, 1))
    index = (ql.Euribor6M if tenor == "6M" else ql.Euribor3M)(daily_ql_curve(proj, valuation, dt.date(2032, 1, 1)))
    index.clearFixings()
    calendar = ql.TARGET()
    start = calendar.advance(qd(between.TRADE), ql.Period(2, ql.Days))
    end = start + ql.Period(5, ql.Years)
    schedule = lambda period: ql.Schedule(start, end, period, calendar, ql.ModifiedFollowing, ql.ModifiedFollowing,
                                          ql.DateGeneration.Forward, False)
    swap = ql.VanillaSwap(ql.Swap.Payer if payer else ql.Swap.Receiver, 1e8, schedule(ql.Period(1, ql.Years)),
                          between.STRIKE, ql.Thirty360(ql.Thirty360.BondBasis), schedule(index.tenor()), index, 0.0,
                          ql.Actual360())
    option = ql.Swaption(swap, ql.BermudanExercise([qd(d) for d in between.EXERCISES if d > valuation]))
    option.setPricingEngine(ql.FdHullWhiteSwaptionEngine(ql.HullWhite(ql_disc, 0.03, 0.009), 400, 400))
    # A finer lattice than the booked 50 steps a year: the out-of-the-money receiver converges within the
    # tolerance only there.
    ours = between.bermudan(tenor, "payer" if payer else "receiver").npv(between.market(valuation, tenor), 200)
    assert ours == pytest.approx(option.NPV(), rel=3e-3)
