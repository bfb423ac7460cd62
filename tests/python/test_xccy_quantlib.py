"""Cross-currency basis swaps against QuantLib's cross-currency basis rate helpers.

QuantLib bootstraps the EUR-in-USD discount curve from EUR/USD basis quotes
(USD collateral, basis on the EUR leg, 3M indices); every curve is anchored at
the pair's spot date, where the spot-date anchoring of our forwards and
today's rate coincide with QuantLib's. Our swap on each helper's schedule,
with both indices named, notionals at spot and resets implied from the
contract spot, has a fair basis spread equal to the quote.
"""

import math
from datetime import date, timedelta

import pytest
import QuantLib as ql

import zadezozad as zz

TODAY = date(2026, 1, 9)
SPOT_DATE = date(2026, 1, 13)
SPOT = 1.0875
TENORS = [1, 2, 3, 5, 7, 10]
QUOTES = [-0.0012, -0.0014, -0.0016, -0.0018, -0.0019, -0.0020]
CALENDAR = ql.JointCalendar(ql.TARGET(), ql.UnitedStates(ql.UnitedStates.Settlement))


def _qd(d):
    return ql.Date(d.day, d.month, d.year)


def _pd(d):
    return date(d.year(), d.month(), d.dayOfMonth())


def _pillars(level, slope):
    return [(_pd(_qd(SPOT_DATE) + ql.Period(m, ql.Months)), (1 + level + slope * m / 120) ** (-m / 12))
            for m in (3, 6, 12, 24, 36, 60, 84, 120, 144)]


USD_OIS = _pillars(0.036, -0.004)
USD_3M = _pillars(0.038, -0.003)
EUR_3M = _pillars(0.022, 0.004)


def _ql_curve(pillars):
    curve = ql.DiscountCurve([_qd(SPOT_DATE)] + [_qd(d) for d, _ in pillars], [1.0] + [df for _, df in pillars],
                             ql.Actual365Fixed())
    return ql.YieldTermStructureHandle(curve)


def _ours(pillars):
    # Dated at the valuation date, as pinned curves are, and flat to the spot
    # date: discount factors from the spot date on are QuantLib's, the
    # anchoring its helpers use.
    return zz.DiscountCurve.from_discount_factors(TODAY, [(SPOT_DATE, 1.0)] + pillars)


# Function scope: QuantLib's helpers re-date themselves whenever another test
# moves the global evaluation date.
@pytest.fixture
def quantlib():
    ql.Settings.instance().evaluationDate = _qd(TODAY)
    # Par coupons (QuantLib's default) project over the accrual period, as ours
    # do; other tests switch the process-wide setting to indexed coupons.
    ql.IborCoupon.createAtParCoupons()
    usd_index = ql.IborIndex("USD3M", ql.Period(3, ql.Months), 2, ql.USDCurrency(), ql.TARGET(),
                             ql.ModifiedFollowing, False, ql.Actual360(), _ql_curve(USD_3M))
    eur_index = ql.IborIndex("EUR3M", ql.Period(3, ql.Months), 2, ql.EURCurrency(), ql.TARGET(),
                             ql.ModifiedFollowing, False, ql.Actual360(), _ql_curve(EUR_3M))
    collateral = _ql_curve(USD_OIS)
    built = {}
    for mtm in (True, False):
        helpers = []
        for years, quote in zip(TENORS, QUOTES):
            args = (ql.QuoteHandle(ql.SimpleQuote(quote)), ql.Period(years, ql.Years), 2, CALENDAR,
                    ql.ModifiedFollowing, False, eur_index, usd_index, collateral, False, True)
            helpers.append(ql.MtMCrossCurrencyBasisSwapRateHelper(*args, False) if mtm
                           else ql.ConstNotionalCrossCurrencyBasisSwapRateHelper(*args))
        curve = ql.PiecewiseLogLinearDiscount(_qd(SPOT_DATE), helpers, ql.Actual365Fixed())
        curve.discount(1.0)
        built[mtm] = (curve, helpers)
    return built


def _context(eur_curve):
    ctx = zz.MarketContext(TODAY)
    nodes = [(_pd(d), df) for d, df in eur_curve.nodes()][1:]
    ctx.pin_discount(("EUR", "USD"), _ours(nodes))
    ctx.pin_discount("USD", _ours(USD_OIS))
    ctx.pin_projection("EUR-EURIBOR-3M", _ours(EUR_3M))
    ctx.pin_projection("USD-TEST-3M", _ours(USD_3M))
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", SPOT))
    return ctx


def _schedule(years):
    schedule = ql.Schedule(_qd(SPOT_DATE), _qd(SPOT_DATE) + ql.Period(years, ql.Years), ql.Period(3, ql.Months),
                           CALENDAR, ql.ModifiedFollowing, ql.ModifiedFollowing, ql.DateGeneration.Backward, False)
    return [_pd(d) for d in schedule]


def _swap(years, mtm, recv_spread=0.0):
    dates = _schedule(years)
    return zz.CrossCurrencySwap(dates, dates, 1e8 * SPOT, 1e8, "USD", "EUR", 1 / SPOT, "ACT/360", "ACT/360",
                                spread_leg="receive", collateral="USD", recv_spread=recv_spread,
                                pay_index="USD-TEST-3M", recv_index="EUR-EURIBOR-3M", mtm_resetting=mtm,
                                variable_leg="pay")


@pytest.mark.parametrize("mtm", [True, False], ids=["mtm", "constant-notional"])
def test_fair_basis_spread_equals_every_quote(quantlib, mtm):
    curve, helpers = quantlib[mtm]
    ctx = _context(curve)
    for years, quote, helper in zip(TENORS, QUOTES, helpers):
        assert _pd(helper.maturityDate()) == _schedule(years)[-1]
        swap = _swap(years, mtm)
        assert swap.fair_basis_spread(ctx) == pytest.approx(quote, abs=1e-12), years
        # At the quote the swap is worth nothing.
        assert _swap(years, mtm, quote).npv(ctx) == pytest.approx(0.0, abs=1e-12 * 1e8), years


def test_risk_rows_and_cashflows(quantlib):
    curve, _ = quantlib[True]
    ctx = _context(curve)
    swap = _swap(2, True, -0.0014)
    frame = swap.risk_in(ctx)
    assert frame.npv == pytest.approx(swap.npv(ctx), rel=1e-14)
    rows = swap.cashflows(ctx)
    kinds = {row["kind"] for row in rows}
    assert kinds == {"coupon", "principal", "fx_reset"}
    resets = [row for row in rows if row["kind"] == "fx_reset"]
    assert all(row["fixing_date"] is None and not row["published"] for row in resets)
    assert sum(row["amount"] for row in resets) == pytest.approx(0.0, abs=1e-6)
    assert resets[0]["rate"] == pytest.approx(SPOT, rel=1e-14)


# --- one EUR-in-USD calibration to FX swaps and basis swaps -------------------
#
# Seven FX-swap outrights and ten mark-to-market ESTR/SOFR basis quotes solve
# one EUR-in-USD curve. Each quote's own product, built from the same template
# and tenor, prices back to it, and the curve's discount factors at the
# pillars are QuantLib's from FxSwapRateHelper and the mark-to-market basis
# helper on the same quotes. Both sides stand on flat continuous EUR and USD
# curves, whose log-linear product with the solved basis is log-linear on the
# same nodes, so the two curves agree between pillars as well as on them.

R_EUR, R_USD = 0.022, 0.036
FX_TENORS = ["1W", "1M", "2M", "3M", "6M", "9M", "1Y"]
BASIS_TENORS = ["2Y", "3Y", "4Y", "5Y", "7Y", "10Y", "12Y", "15Y", "20Y", "30Y"]
BASIS_QUOTES = [-0.0010 - 0.00006 * k for k in range(len(BASIS_TENORS))]


def _years(tenor):
    n, unit = int(tenor[:-1]), tenor[-1]
    return n * {"W": 7 / 365, "M": 1 / 12, "Y": 1.0}[unit]


OUTRIGHTS = [SPOT * math.exp((R_USD - R_EUR - 0.0015) * _years(t)) for t in FX_TENORS]


def _flat(rate):
    return zz.DiscountCurve.from_discount_factors(
        TODAY, [(TODAY + timedelta(days=k), math.exp(-rate * k / 365)) for k in (1, 365, 3650, 15000)])


def _basis_helper(tenor, quote, mtm):
    if mtm:
        return zz.XccyBasisHelper("EUR-USD-ESTR-SOFR-BASIS", "EUR", TODAY, tenor, quote)
    # No EUR/USD template keeps its notionals: the same legs, spelled out.
    dates = [_pd(d) for d in ql.Schedule(_qd(SPOT_DATE), _qd(SPOT_DATE) + ql.Period(tenor), ql.Period(3, ql.Months),
                                         CALENDAR, ql.ModifiedFollowing, ql.ModifiedFollowing,
                                         ql.DateGeneration.Backward, False)]
    return zz.XccyBasisHelper.from_legs("EUR", "USD", zz.XccyLegSpec("EUR", dates, "ACT/360", quoted=True),
                                        zz.XccyLegSpec("USD", dates, "ACT/360"), quote)


def calibrate_eur_in_usd(today, helpers, eur, usd, spot):
    """The EUR-in-USD basis solved from `helpers` over the EUR and USD curves, and a context that prices EUR/USD
    swaps on it."""
    calibrator = zz.CurveCalibrator(today)
    for helper in helpers:
        calibrator.add_helper(helper)
    calibrator.with_peers(zz.PeerCurves().with_discount(zz.Currency("USD"), usd)
                          .with_discount(zz.Currency("EUR"), eur))
    rates = zz.ExchangeRateManager()
    rates.add(zz.ExchangeRate("EUR", "USD", spot))
    calibrator.with_fx(rates)
    basis = calibrator.calibrate().discount()
    ctx = zz.MarketContext(today)
    ctx.pin_discount(("EUR", "USD"), zz.ComposedDiscountCurve(eur, basis))
    ctx.pin_discount("USD", usd)
    ctx.pin_projection("EUR-ESTR", eur)
    ctx.pin_projection("USD-SOFR", usd)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", spot))
    # The first notional reset fixes today, at today's rate.
    ctx.set_fixing("FX-EURUSD", today, spot)
    return basis, ctx


def _calibrate(mtm):
    eur, usd = _flat(R_EUR), _flat(R_USD)
    helpers = [zz.FxSwapHelper("EUR-USD-FXSWAP", TODAY, tenor, outright)
               for tenor, outright in zip(FX_TENORS, OUTRIGHTS)]
    helpers += [_basis_helper(tenor, quote, mtm) for tenor, quote in zip(BASIS_TENORS, BASIS_QUOTES)]
    basis, ctx = calibrate_eur_in_usd(TODAY, helpers, eur, usd, SPOT)
    return basis, eur, ctx


@pytest.fixture(scope="module")
def fx_and_basis():
    return _calibrate(mtm=True)


def test_every_fx_swap_and_basis_quote_reprices_through_its_product(fx_and_basis):
    _, _, ctx = fx_and_basis
    for tenor, outright in zip(FX_TENORS, OUTRIGHTS):
        swap = zz.FxSwap("EUR", "USD", 1e7, SPOT, outright, TODAY, tenor)
        assert swap.near_value_date == SPOT_DATE
        assert swap.fair_points(ctx) == pytest.approx((outright - SPOT) * 1e4, abs=1e-6), tenor
    notional = 1e7
    for tenor, quote in zip(BASIS_TENORS, BASIS_QUOTES):
        product = zz.Product("EUR-USD-ESTR-SOFR-BASIS", tenor).with_notional(notional)
        assert product.build_in(ctx).fair_basis_spread(ctx) == pytest.approx(quote, abs=1e-9), tenor
        at_quote = product.with_fixed_rate(quote).build_in(ctx)
        assert at_quote.npv(ctx) == pytest.approx(0.0, abs=1e-8 * notional), tenor


@pytest.mark.parametrize("mtm", [True, False], ids=["mtm", "constant-notional"])
def test_fx_swap_and_basis_bootstrap_matches_quantlib(mtm):
    basis, eur, _ = _calibrate(mtm)
    ql.Settings.instance().evaluationDate = _qd(TODAY)
    eur_ql = ql.YieldTermStructureHandle(ql.FlatForward(_qd(TODAY), R_EUR, ql.Actual365Fixed(), ql.Continuous))
    usd_ql = ql.YieldTermStructureHandle(ql.FlatForward(_qd(TODAY), R_USD, ql.Actual365Fixed(), ql.Continuous))
    new_york = ql.UnitedStates(ql.UnitedStates.Settlement)
    helpers = [ql.FxSwapRateHelper(ql.QuoteHandle(ql.SimpleQuote(outright - SPOT)), ql.QuoteHandle(ql.SimpleQuote(SPOT)),
                                   ql.Period(tenor), 2, ql.TARGET(), ql.ModifiedFollowing, False, False, usd_ql,
                                   new_york)
               for tenor, outright in zip(FX_TENORS, OUTRIGHTS)]
    for tenor, quote in zip(BASIS_TENORS, BASIS_QUOTES):
        common = (ql.QuoteHandle(ql.SimpleQuote(quote)), ql.Period(tenor), 2, CALENDAR, ql.ModifiedFollowing, False,
                  ql.Estr(eur_ql), ql.Sofr(usd_ql), usd_ql, False, True)
        helpers.append(ql.MtMCrossCurrencyBasisSwapRateHelper(*common, False, ql.Quarterly) if mtm
                       else ql.ConstNotionalCrossCurrencyBasisSwapRateHelper(*common, ql.Quarterly))
    curve = ql.PiecewiseLogLinearDiscount(_qd(TODAY), helpers, ql.Actual365Fixed())
    ours = [d for d, _ in basis.pillars()][1:]
    assert ours == [_pd(h.pillarDate()) for h in helpers]
    for pillar in ours:
        assert eur.discount(pillar) * basis.discount(pillar) == pytest.approx(curve.discount(_qd(pillar)), abs=1e-10)
