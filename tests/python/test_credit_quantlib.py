"""Single-name CDS pricing and survival bootstraps against QuantLib (test-only oracle)."""

import datetime as dt
import math

import pytest

ql = pytest.importorskip("QuantLib")
import zadezozad as zz  # noqa: E402


def qd(d):
    return ql.Date(d.day, d.month, d.year)


def pd(d):
    return dt.date(d.year(), d.month(), d.dayOfMonth())


def isda_discount(trade):
    """The deposit and swap curve of QuantLib-SWIG's ISDA engine example, and ours read at its pillars."""
    ql.Settings.instance().evaluationDate = trade
    cal = ql.WeekendsOnly()
    deposits = [(1, 0.003081), (2, 0.005525), (3, 0.007163), (6, 0.012413), (9, 0.014), (12, 0.015488)]
    swaps = [(2, 0.011907), (3, 0.01699), (4, 0.021198), (5, 0.02444), (6, 0.026937), (7, 0.028967), (8, 0.030504),
             (9, 0.031719), (10, 0.03279), (11, 0.034535), (12, 0.036217), (15, 0.036981), (20, 0.037246),
             (25, 0.037605), (30, 0.037605)]
    index = ql.IborIndex("ISDA3M", ql.Period(3, ql.Months), 2, ql.USDCurrency(), cal, ql.ModifiedFollowing, False,
                         ql.Actual360())
    helpers = [ql.DepositRateHelper(q, ql.Period(m, ql.Months), 2, cal, ql.ModifiedFollowing, False, ql.Actual360())
               for m, q in deposits]
    helpers += [ql.SwapRateHelper(q, ql.Period(y, ql.Years), cal, ql.Semiannual, ql.ModifiedFollowing,
                                  ql.Thirty360(ql.Thirty360.BondBasis), index) for y, q in swaps]
    curve = ql.PiecewiseLogLinearDiscount(0, cal, helpers, ql.Actual365Fixed())
    curve.enableExtrapolation()
    nodes = [(pd(d), v) for d, v in curve.nodes()][1:]
    return zz.DiscountCurve.from_discount_factors(pd(trade), nodes), ql.YieldTermStructureHandle(curve)


def ql_cds(side, notional, spread, schedule, protection_start, trade, last_dc, upfront=0.0, day_count=None):
    # Upfront and rebate are paid on the cash settlement date, three business days after the trade.
    return ql.CreditDefaultSwap(side, notional, upfront, spread, schedule, ql.Following, day_count or ql.Actual360(),
                                True, True, protection_start, ql.Date(), ql.FaceValueClaim(), last_dc, True, trade, 3)


@pytest.mark.parametrize("term", [(2010, 6, 20), (2011, 6, 20), (2012, 6, 20), (2016, 6, 20), (2019, 6, 20)])
@pytest.mark.parametrize("spread", [0.001, 0.1])
@pytest.mark.parametrize("recovery", [0.4, 0.2])
def test_isda_standard_model_grid(term, spread, recovery):
    # One quote calibrates a flat curve; the standard 100 bp contract's clean upfront matches the standard
    # model's (QuantLib's IsdaCdsEngine on the hazard implied from the same quote), on a discount curve with
    # nodes and the pre-2015 schedules.
    trade = ql.Date(21, 5, 2009)
    disc, handle = isda_discount(trade)
    maturity = ql.Date(term[2], term[1], term[0])
    schedule = ql.Schedule(trade + 1, maturity, ql.Period(ql.Quarterly), ql.WeekendsOnly(), ql.Following,
                           ql.Unadjusted, ql.DateGeneration.CDS, False)
    # Upfront and rebate change hands on the cash settlement date, three business days after the trade.
    quoted = ql.CreditDefaultSwap(ql.Protection.Buyer, 1e7, 0.0, spread, schedule, ql.Following, ql.Actual360(), True,
                                  True, trade + 1, ql.Date(), ql.FaceValueClaim(), ql.Actual360(True), True, trade, 3)
    hazard = quoted.impliedHazardRate(0.0, handle, ql.Actual365Fixed(), recovery, 1e-10, ql.CreditDefaultSwap.ISDA)
    probability = ql.DefaultProbabilityTermStructureHandle(
        ql.FlatHazardRate(0, ql.WeekendsOnly(), ql.QuoteHandle(ql.SimpleQuote(hazard)), ql.Actual365Fixed()))
    standard = ql.CreditDefaultSwap(ql.Protection.Buyer, 1e7, 0.0, 0.01, schedule, ql.Following, ql.Actual360(), True,
                                    True, trade + 1, ql.Date(), ql.FaceValueClaim(), ql.Actual360(True), True, trade, 3)
    standard.setPricingEngine(ql.IsdaCdsEngine(probability, recovery, handle, False))
    theirs = standard.notional() * standard.fairUpfront()

    ref = pd(trade)
    curve = zz.calibrate_survival_curve(ref, [zz.CdsRateHelper.spread(ref, pd(maturity), spread)], disc, recovery)
    cds = zz.Cds.standard_isda(ref, "X", "USD", zz.SwapSide.PAYER, pd(maturity), 1e7, 0.01)
    assert cds.premium_schedule == [pd(d) for d in schedule]
    assert abs(cds.fair_upfront_with(disc, curve, recovery) - theirs) < 1e-9 * 1e7


TRADE = ql.Date(12, 3, 2026)


def flat_setup(hazard, rate=0.03):
    ql.Settings.instance().evaluationDate = TRADE
    ref = pd(TRADE)
    # Log-linear discount factors of a flat continuous rate are that rate exactly between pillars.
    pillars = [ref + dt.timedelta(days=30 * k) for k in range(1, 200)]
    disc = zz.DiscountCurve.from_discount_factors(ref, [(d, math.exp(-rate * (d - ref).days / 365.0)) for d in pillars])
    theirs_disc = ql.YieldTermStructureHandle(ql.FlatForward(TRADE, rate, ql.Actual365Fixed(), ql.Continuous))
    survival = zz.FlatHazardCurve(ref, hazard)
    theirs_surv = ql.DefaultProbabilityTermStructureHandle(ql.FlatHazardRate(TRADE, ql.QuoteHandle(ql.SimpleQuote(hazard)),
                                                                             ql.Actual365Fixed()))
    return ref, disc, theirs_disc, survival, theirs_surv


def ql_standard(trade, years, spread, side=ql.Protection.Buyer, notional=1e7):
    maturity = ql.cdsMaturity(trade, ql.Period(years, ql.Years), ql.DateGeneration.CDS2015)
    schedule = ql.Schedule(trade + 1, maturity, ql.Period(ql.Quarterly), ql.WeekendsOnly(), ql.Following,
                           ql.Unadjusted, ql.DateGeneration.CDS2015, False)
    return ql_cds(side, notional, spread, schedule, trade + 1, trade, ql.Actual360(False)), maturity


def test_flat_hazard_protection_integral():
    # (1 - R) N integral of h exp(-(h + r) t) over the protection period, exactly.
    ref, disc, _, survival, _ = flat_setup(0.02, 0.03)
    cds = zz.Cds.standard_isda(ref, "X", "USD", zz.SwapSide.PAYER, 5, 1e7, 0.0)
    # From the start of the step-in date (the effective date), i.e. the end of the trade date.
    t0 = (cds.effective_date - ref).days / 365.0 - 1.0 / 365.0
    t1 = (cds.maturity_date - ref).days / 365.0
    h, r = 0.02, 0.03
    protection = 0.6 * 1e7 * h / (h + r) * (math.exp(-(h + r) * t0) - math.exp(-(h + r) * t1))
    # Paid on the cash settlement date: three weekdays after Thursday's trade is Tuesday.
    settled = ref + dt.timedelta(days=5)
    protection /= math.exp(-r * (settled - ref).days / 365.0)
    # A zero coupon leaves the protection leg alone in the fair upfront.
    assert cds.fair_upfront_with(disc, survival, 0.4) == pytest.approx(protection, rel=1e-12, abs=1e-12 * 1e7)


def quotes(kind):
    spreads = {"6M": 0.0040, "1Y": 0.0045, "2Y": 0.0060, "3Y": 0.0080, "5Y": 0.0110, "7Y": 0.0130, "10Y": 0.0150}
    if kind == "wide":
        spreads = {k: v * 6.5 for k, v in spreads.items()}
    return spreads


def tenor_period(tenor):
    return ql.Period(int(tenor[:-1]), ql.Months if tenor.endswith("M") else ql.Years)


@pytest.mark.parametrize("kind,pillar_tol,upfront_tol", [("tight", 5e-5, 1e-4), ("wide", 5e-4, 1e-3)])
@pytest.mark.parametrize("quoting", ["spread", "upfront"])
def test_bootstrap_against_piecewise_flat_hazard(kind, pillar_tol, upfront_tol, quoting):
    ql.Settings.instance().evaluationDate = TRADE
    ref = pd(TRADE)
    disc, theirs_disc = isda_discount(TRADE)
    ql.Settings.instance().evaluationDate = TRADE
    recovery = 0.4
    ours_helpers, theirs_helpers = [], []
    for tenor, s in quotes(kind).items():
        if quoting == "spread":
            ours_helpers.append(zz.CdsRateHelper.spread(ref, tenor, s))
            theirs_helpers.append(ql.SpreadCdsHelper(s, tenor_period(tenor), 1, ql.WeekendsOnly(), ql.Quarterly,
                                                     ql.Following, ql.DateGeneration.CDS2015, ql.Actual360(), recovery,
                                                     theirs_disc, True, True, ql.Date(), ql.Actual360(False), True,
                                                     ql.CreditDefaultSwap.ISDA))
        else:
            years = (zz.CdsRateHelper.spread(ref, tenor, s).pillar_date - ref).days / 365.0
            k = s / (1.0 - recovery) + 0.03
            points = (s - 0.01) * (1.0 - math.exp(-k * years)) / k  # about the risky duration
            ours_helpers.append(zz.CdsRateHelper.upfront(ref, tenor, points, 0.01))
            theirs_helpers.append(ql.UpfrontCdsHelper(points, 0.01, tenor_period(tenor), 1, ql.WeekendsOnly(),
                                                      ql.Quarterly, ql.Following, ql.DateGeneration.CDS2015,
                                                      ql.Actual360(), recovery, theirs_disc, 3, True, True, ql.Date(),
                                                      ql.Actual360(False), True, ql.CreditDefaultSwap.ISDA))
    theirs = ql.PiecewiseFlatHazardRate(TRADE, theirs_helpers, ql.Actual365Fixed())
    theirs.enableExtrapolation()
    ours = zz.calibrate_survival_curve(ref, ours_helpers, disc, recovery)
    for d, _ in ours.nodes():
        assert abs(ours.survival_probability(d) - theirs.survivalProbability(qd(d))) < pillar_tol
    probability = ql.DefaultProbabilityTermStructureHandle(theirs)
    for years in (4, 6, 8):
        contract, _ = ql_standard(TRADE, years, 0.01)
        contract.setPricingEngine(ql.IsdaCdsEngine(probability, recovery, theirs_disc, False))
        cds = zz.Cds.standard_isda(ref, "X", "USD", zz.SwapSide.PAYER, years, 1.0, 0.01)
        assert abs(cds.fair_upfront_with(disc, ours, recovery) - contract.fairUpfront()) < upfront_tol


# The standard model on flat curves: QuantLib's IsdaCdsEngine under its defaults (Taylor, HalfDayBias,
# Piecewise). Upfront and accrual rebate change hands on the cash settlement date, three weekdays after the trade.
ISDA_CASES = [  # (trade date, tenor, hazard, rate, coupon)
    ((2026, 3, 12), 1, 0.0010, 0.030, 0.0100), ((2026, 3, 13), 2, 0.0050, 0.030, 0.0100),
    ((2026, 3, 14), 3, 0.0200, 0.030, 0.0100), ((2026, 6, 19), 4, 0.0500, 0.020, 0.0500),
    ((2026, 6, 20), 5, 0.1000, 0.020, 0.0500), ((2026, 9, 18), 6, 0.0100, 0.045, 0.0100),
    ((2026, 9, 21), 7, 0.0300, 0.045, 0.0100), ((2026, 12, 18), 8, 0.0700, 0.010, 0.0500),
    ((2026, 12, 21), 9, 0.0015, 0.010, 0.0100), ((2027, 2, 26), 10, 0.0400, 0.035, 0.0100),
    ((2026, 5, 29), 1, 0.1000, 0.050, 0.0500), ((2026, 7, 3), 2, 0.0008 + 0.0002, 0.000, 0.0100),
    ((2026, 8, 14), 3, 0.0600, -0.005, 0.0500), ((2026, 10, 30), 4, 0.0025, 0.025, 0.0100),
    ((2026, 11, 20), 5, 0.0150, 0.025, 0.0100), ((2027, 1, 15), 6, 0.0800, 0.030, 0.0500),
    ((2027, 3, 19), 7, 0.0045, 0.030, 0.0100), ((2027, 3, 20), 8, 0.0350, 0.040, 0.0100),
    ((2027, 6, 18), 9, 0.0900, 0.040, 0.0500), ((2027, 6, 21), 10, 0.0060, 0.015, 0.0100),
    ((2026, 3, 20), "6M", 0.0010, 0.030, 0.0100),   # on an IMM date, a Friday
    ((2026, 3, 19), "6M", 0.1000, 0.000, 0.0500),   # the day before it: a single coupon
    ((2026, 9, 19), "6M", 0.1000, 0.000, 0.0500),   # the day before an IMM date, a Saturday
    ((2026, 3, 15), 2, 0.0300, -0.010, 0.0100),     # a Sunday, negative rates
    ((2027, 9, 20), 5, 0.0200, 0.000, 0.0500),      # an IMM Monday, zero rates
    ((2027, 9, 17), "6M", 0.0050, -0.005, 0.0100),  # a Friday before a Monday IMM date
    ((2027, 12, 18), 10, 0.1000, 0.030, 0.0100),    # a Saturday
]


def ql_maturity(trade, tenor):
    period = tenor_period(tenor) if isinstance(tenor, str) else ql.Period(tenor, ql.Years)
    return ql.cdsMaturity(trade, period, ql.DateGeneration.CDS2015)


def ql_traded(trade, maturity, coupon, upfront=0.0, side=ql.Protection.Buyer):
    schedule = ql.Schedule(trade + 1, maturity, ql.Period(ql.Quarterly), ql.WeekendsOnly(), ql.Following,
                           ql.Unadjusted, ql.DateGeneration.CDS2015, False)
    # QuantLib's leg gives the last period's day count (its end day counted) only from a second coupon on; the
    # model counts it in a lone coupon too, whose rebate on these dates is nil.
    lone = len(schedule) == 2
    return ql_cds(side, 1e7, coupon, schedule, trade + 1, trade, ql.Actual360(True), upfront,
                  ql.Actual360(True) if lone else None)


def isda_pair(trade, tenor, hazard, rate, coupon, valuation=None, upfront=0.0, side=ql.Protection.Buyer):
    valuation = valuation or trade
    ql.Settings.instance().evaluationDate = valuation
    ref = pd(valuation)
    disc = zz.FlatForwardCurve(ref, rate, ("ACT/365.FIXED", "continuous"))
    survival = zz.FlatHazardCurve(ref, hazard)
    theirs_disc = ql.YieldTermStructureHandle(ql.FlatForward(valuation, rate, ql.Actual365Fixed(), ql.Continuous))
    theirs_surv = ql.DefaultProbabilityTermStructureHandle(
        ql.FlatHazardRate(valuation, ql.QuoteHandle(ql.SimpleQuote(hazard)), ql.Actual365Fixed()))
    maturity = ql_maturity(trade, tenor)
    theirs = ql_traded(trade, maturity, coupon, upfront, side)
    engine = ql.IsdaCdsEngine(theirs_surv, 0.4, theirs_disc)
    theirs.setPricingEngine(engine)
    ours_side = zz.SwapSide.PAYER if side == ql.Protection.Buyer else zz.SwapSide.RECEIVER
    ours = zz.Cds.standard_isda(pd(trade), "X", "USD", ours_side, tenor if isinstance(tenor, int) else pd(maturity),
                                1e7, coupon, upfront=upfront)
    assert ours.maturity_date == pd(maturity)
    # The contract a quote at the valuation date is clean of: this one until its cash settles, then the same
    # contract traded on the valuation date.
    quoted = theirs
    if not valuation < theirs.upfrontPayment().date():
        quoted = ql_traded(valuation, maturity, coupon)
        quoted.setPricingEngine(engine)
    ctx = zz.MarketContext(ref)
    ctx.pin_discount("USD", disc)
    ctx.pin_credit("X", survival)
    ctx.pin_recovery("X", 0.4)
    return ours, theirs, quoted, disc, survival, ctx


def our_legs(cds, disc, survival, trade, coupon, quoted):
    # Protection and the dirty risky annuity from the clean upfronts (amounts on the quote's cash settlement
    # date) at a zero coupon and at the contract's.
    zero = zz.Cds.standard_isda(trade, "X", "USD", zz.SwapSide.PAYER, cds.maturity_date, 1e7, 0.0)
    settled = disc.discount(pd(quoted.upfrontPayment().date()))
    protection = zero.fair_upfront_with(disc, survival, 0.4)
    rebate = quoted.accrualRebate().amount()
    annuity = (protection - cds.fair_upfront_with(disc, survival, 0.4) + rebate) / coupon
    return protection * settled, annuity * settled


def assert_matches_the_standard_model(ours, theirs, quoted, disc, survival, ctx, trade, coupon):
    assert abs(ours.npv(ctx) - theirs.NPV()) < 1e-9 * 1e7
    assert abs(ours.fair_upfront_with(disc, survival, 0.4) - quoted.fairUpfront() * 1e7) < 1e-9 * 1e7
    assert abs(ours.fair_spread_with(disc, survival, 0.4) - quoted.fairSpread()) < 1e-9
    # The risky annuity: QuantLib's coupon leg per unit coupon, accrual at default included.
    protection, annuity = our_legs(ours, disc, survival, trade, coupon, quoted)
    assert protection == pytest.approx(theirs.defaultLegNPV(), rel=1e-12, abs=1e-9 * 1e7)
    assert annuity == pytest.approx(-theirs.couponLegNPV() / coupon, rel=1e-9)


@pytest.mark.parametrize("trade, tenor, hazard, rate, coupon", ISDA_CASES)
def test_new_contracts_match_the_standard_model(trade, tenor, hazard, rate, coupon):
    trade = ql.Date(trade[2], trade[1], trade[0])
    ours, theirs, quoted, disc, survival, ctx = isda_pair(trade, tenor, hazard, rate, coupon, upfront=0.02)
    assert_matches_the_standard_model(ours, theirs, quoted, disc, survival, ctx, pd(trade), coupon)


@pytest.mark.parametrize("trade, tenor, hazard, rate, coupon", [
    ((2028, 2, 9), 5, 0.0200, 0.030, 0.0100),     # a Wednesday: settles the Monday after
    ((2028, 6, 19), 5, 0.0200, 0.030, 0.0100),    # the day before an IMM date: no rebate
    ((2026, 6, 19), 4, 0.0500, 0.020, 0.0500),    # a Friday before a Saturday IMM date
    ((2026, 6, 13), "6M", 0.1000, -0.005, 0.0100),  # a Saturday
])
@pytest.mark.parametrize("days", range(8))
def test_contracts_valued_each_day_after_their_trade_match_the_standard_model(trade, tenor, hazard, rate, coupon,
                                                                               days):
    # The upfront and the contract's rebate count until their cash settlement date and not on it; quotes are
    # the contract's own until then, and a new contract's after.
    trade = ql.Date(trade[2], trade[1], trade[0])
    ours, theirs, quoted, disc, survival, ctx = isda_pair(trade, tenor, hazard, rate, coupon, trade + days,
                                                          upfront=0.03)
    assert_matches_the_standard_model(ours, theirs, quoted, disc, survival, ctx, pd(trade), coupon)


@pytest.mark.parametrize("trade, valuation, years, hazard, coupon", [
    ((2025, 3, 12), (2026, 3, 12), 5, 0.02, 0.01),   # a year in, mid-period
    ((2022, 11, 4), (2026, 2, 6), 7, 0.08, 0.05),    # valued on a Friday
    ((2021, 6, 1), (2026, 8, 22), 10, 0.004, 0.01),  # valued on a Saturday
])
def test_seasoned_contracts_match_the_standard_model(trade, valuation, years, hazard, coupon):
    # The quotes of a seasoned contract are those of the same contract traded on the valuation date.
    trade = ql.Date(trade[2], trade[1], trade[0])
    valuation = ql.Date(valuation[2], valuation[1], valuation[0])
    ours, theirs, quoted, disc, survival, ctx = isda_pair(trade, years, hazard, 0.03, coupon, valuation,
                                                          upfront=0.03)
    assert quoted is not theirs
    assert_matches_the_standard_model(ours, theirs, quoted, disc, survival, ctx, pd(trade), coupon)


def test_bootstrap_reprices_its_quotes():
    ref = pd(TRADE)
    disc = zz.FlatForwardCurve(ref, 0.03, ("ACT/365.FIXED", "continuous"))
    spreads = {"6M": 0.004, "1Y": 0.0045, "3Y": 0.008, "5Y": 0.011, "7Y": 0.013, "10Y": 0.016}
    helpers = [zz.CdsRateHelper.spread(ref, tenor, s) for tenor, s in spreads.items()]
    helpers.append(zz.CdsRateHelper.upfront(ref, "4Y", -0.004, 0.01))
    curve = zz.calibrate_survival_curve(ref, helpers, disc, 0.4)
    for helper, quote in zip(helpers, list(spreads.values()) + [-0.004]):
        upfront = quote < 0
        cds = zz.Cds.standard_isda(ref, "X", "USD", zz.SwapSide.PAYER, helper.pillar_date, 1.0,
                                   0.01 if upfront else quote)
        model = cds.fair_upfront_with(disc, curve, 0.4) if upfront else cds.fair_spread_with(disc, curve, 0.4)
        assert abs(model - quote) < 1e-12
