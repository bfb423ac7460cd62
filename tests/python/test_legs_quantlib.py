"""Leg amounts and values against QuantLib on the same schedules and curves.

QuantLib prices the legs this library builds: our schedule's dates, log-linear
discount curves on ACT/365.FIXED time with the same pillars (distinct discount
and projection curves), and realised fixings stored both in a ``Fixings`` and in
QuantLib's index (none on the reference date, which QuantLib would read).
"""

import datetime as dt
import math

import pytest

import zadezozad as zz

ql = pytest.importorskip("QuantLib")
if ql.__version__ != "1.42.1":
    pytest.skip("the reference figures need QuantLib 1.42.1", allow_module_level=True)

REL = 1e-12
TARGET = ql.TARGET()
USNY = ql.UnitedStates(ql.UnitedStates.Settlement)


def qd(d):
    return ql.Date(d.day, d.month, d.year)


def pd(d):
    return dt.date(d.year(), d.month(), d.dayOfMonth())


def pillars(reference, level, slope):
    """Discount factors of a smooth zero curve, 40 pillars out to 32 years."""
    months = [1, 2, 3, 6, 9, 12, 18, 24, 30, 36, 42, 48, 54, 60, 66, 72, 78, 84, 90, 96, 102, 108, 114, 120,
              132, 144, 156, 168, 180, 204, 228, 240, 264, 288, 300, 324, 348, 360, 372, 384]
    out = []
    for m in months:
        d = pd(qd(reference) + ql.Period(m, ql.Months))
        t = (d - reference).days / 365.0
        out.append((d, math.exp(-(level + slope * (1.0 - math.exp(-t / 4.0)) + 0.002 * math.sin(t)) * t)))
    return out


def curves(reference, nodes):
    ours = zz.DiscountCurve.from_discount_factors(reference, nodes)
    theirs = ql.DiscountCurve([qd(reference)] + [qd(d) for d, _ in nodes], [1.0] + [df for _, df in nodes],
                              ql.Actual365Fixed())
    return ours, ql.YieldTermStructureHandle(theirs)


def fixing_value(d):
    return 0.03 + 0.0005 * math.sin(d.toordinal() / 7.0)


def sched(start, end, tenor, centre):
    return zz.schedule(start, end, tenor, zz.Calendar.center(centre))


def assert_leg(ours_flows, ours_npv, ql_leg, disc, reference):
    theirs = [(pd(cf.date()), cf.amount()) for cf in ql_leg]
    assert [d for d, _ in ours_flows] == [d for d, _ in theirs]
    for (_, mine), (_, other) in zip(ours_flows, theirs):
        assert mine == pytest.approx(other, rel=REL, abs=1e-9)
    expected = ql.CashFlows.npv(ql_leg, disc, False, qd(reference), qd(reference))
    assert ours_npv == pytest.approx(expected, rel=REL)


@pytest.mark.parametrize("day_count, ql_day_count, lag", [
    ("ACT/360", ql.Actual360(), None),
    ("ACT/365.FIXED", ql.Actual365Fixed(), 2),
])
def test_fixed_rate_leg_matches_quantlib(day_count, ql_day_count, lag):
    reference = dt.date(2025, 3, 14)
    dates = sched(reference, dt.date(2035, 3, 14), "1Y", "EUTA")
    disc, ql_disc = curves(reference, pillars(reference, 0.025, 0.01))
    ql.Settings.instance().evaluationDate = qd(reference)
    leg = zz.FixedRateLeg(dates, 1_000_000, 0.0325, day_count, payment_lag=lag, payment_calendar="EUTA")
    ql_leg = ql.FixedRateLeg(schedule=ql.Schedule([qd(d) for d in dates]), dayCount=ql_day_count,
                             nominals=[1_000_000.0], couponRates=[0.0325], paymentAdjustment=ql.Following,
                             paymentCalendar=TARGET, paymentLag=lag or 0)
    assert_leg(leg.cashflows(), leg.npv(disc), ql_leg, ql_disc, reference)


@pytest.mark.parametrize("code, months, years, reference, gearing, spread, lag, amortising", [
    ("EUR-EURIBOR-3M", 3, 5, dt.date(2025, 3, 12), None, None, None, False),
    ("EUR-EURIBOR-6M", 6, 10, dt.date(2025, 3, 12), 1.5, 0.0015, 2, False),
    ("EUR-EURIBOR-3M", 3, 5, dt.date(2026, 1, 21), None, 0.001, None, False),  # seasoned
    ("EUR-EURIBOR-6M", 6, 10, dt.date(2027, 5, 5), None, None, None, True),  # seasoned, amortising
])
def test_ibor_leg_matches_quantlib(code, months, years, reference, gearing, spread, lag, amortising):
    start = dt.date(2025, 3, 14)
    dates = sched(start, dt.date(2025 + years, 3, 14), f"{months}M", "EUTA")
    disc, ql_disc = curves(reference, pillars(reference, 0.022, 0.008))
    proj, ql_proj = curves(reference, pillars(reference, 0.026, 0.009))
    ql.Settings.instance().evaluationDate = qd(reference)
    index = ql.Euribor(ql.Period(months, ql.Months), ql_proj)
    index.clearFixings()
    ql.IborCoupon.createIndexedCoupons()
    fixings = zz.Fixings()
    for d in dates[:-1]:
        fixing = pd(TARGET.advance(qd(d), -2, ql.Days))
        if fixing < reference:
            fixings.set(code, fixing, fixing_value(fixing))
            index.addFixing(qd(fixing), fixing_value(fixing))
    nominals = [1_000_000.0 * (1.0 - 0.05 * i) for i in range(len(dates) - 1)] if amortising else [1_000_000.0]
    try:
        leg = zz.IborLeg(dates, nominals if amortising else 1_000_000, code, gearing=gearing, spread=spread,
                         payment_lag=lag)
        ql_leg = ql.IborLeg(nominals=nominals, schedule=ql.Schedule([qd(d) for d in dates]), index=index,
                            paymentDayCounter=ql.Actual360(), paymentConvention=ql.Following, fixingDays=[2],
                            gearings=[gearing or 1.0], spreads=[spread or 0.0], paymentCalendar=TARGET,
                            paymentLag=lag or 0)
        assert_leg(leg.cashflows(disc, proj, fixings), leg.npv(disc, proj, fixings), ql_leg, ql_disc, reference)
    finally:
        index.clearFixings()


SOFR_CASES = [
    # reference, fixing method, QuantLib (averaging, lookback, lockout, shift), gearing, spread, payment lag
    (dt.date(2025, 3, 14), None, ("compound", 0, 0, False), None, None, None),
    (dt.date(2025, 3, 14), "compound", ("compound", 0, 0, False), None, 0.0025, 2),
    (dt.date(2025, 3, 14), zz.FixingMethod.rfr_lookback(2), ("compound", 2, 0, False), None, None, None),
    (dt.date(2025, 3, 14), zz.FixingMethod.rfr_lockout(2), ("compound", 0, 2, False), None, None, None),
    (dt.date(2025, 3, 14), zz.FixingMethod.rfr_observation_shift(2), ("compound", 2, 0, True), None, None, None),
    (dt.date(2025, 3, 14), "average", ("simple", 0, 0, False), None, 0.001, None),
    (dt.date(2025, 8, 6), None, ("compound", 0, 0, False), 1.25, 0.0015, None),
    (dt.date(2025, 8, 6), zz.FixingMethod.rfr_lookback(2), ("compound", 2, 0, False), None, None, None),
    (dt.date(2025, 8, 6), zz.FixingMethod.rfr_observation_shift(2), ("compound", 2, 0, True), None, None, 2),
]


def observation_period_amounts(leg):
    """QuantLib's shifted coupons with the compounded rate over the shifted period.

    Under an observation shift QuantLib accrues the compound growth over the
    accrual period; this library divides it by the shifted observation period
    (the sum of the daily weights) and accrues that rate over the accrual
    period. Both rest on the same compound factor, which this rescaling keeps.
    """
    flows = []
    for cf in leg:
        c = ql.as_overnight_indexed_coupon(cf)
        flows.append(ql.SimpleCashFlow(c.amount() * c.accrualPeriod() / sum(c.dt()), c.date()))
    return flows


@pytest.mark.parametrize("reference, method, ql_method, gearing, spread, lag", SOFR_CASES)
def test_overnight_leg_matches_quantlib(reference, method, ql_method, gearing, spread, lag):
    dates = sched(dt.date(2025, 3, 14), dt.date(2027, 3, 15), "3M", "USNY")
    disc, ql_disc = curves(reference, pillars(reference, 0.041, -0.006))
    proj, ql_proj = curves(reference, pillars(reference, 0.043, -0.007))
    ql.Settings.instance().evaluationDate = qd(reference)
    # SOFR fixes on the days it is published, QuantLib's UnitedStates(SOFR).
    index = ql.Sofr(ql_proj)
    index.clearFixings()
    fixings = zz.Fixings()
    d = qd(dt.date(2025, 3, 1))
    while d < qd(reference):
        if index.fixingCalendar().isBusinessDay(d):
            fixings.set("USD-SOFR", pd(d), fixing_value(pd(d)))
            index.addFixing(d, fixing_value(pd(d)))
        d = d + 1
    averaging, lookback, lockout, shift = ql_method
    try:
        leg = zz.OvernightLeg(dates, 1_000_000, "USD-SOFR", fixing_method=method, gearing=gearing, spread=spread,
                              payment_lag=lag)
        ql_leg = ql.OvernightLeg(
            nominals=[1_000_000.0], schedule=ql.Schedule([qd(x) for x in dates]), index=index,
            paymentDayCounter=ql.Actual360(), paymentConvention=ql.Following, gearings=[gearing or 1.0],
            spreads=[spread or 0.0],
            averagingMethod=ql.RateAveraging.Simple if averaging == "simple" else ql.RateAveraging.Compound,
            paymentCalendar=USNY, paymentLag=lag or 0, lookbackDays=lookback, lockoutDays=lockout,
            applyObservationShift=shift)
        if shift:
            ql_leg = observation_period_amounts(ql_leg)
        assert_leg(leg.cashflows(disc, proj, fixings), leg.npv(disc, proj, fixings), ql_leg, ql_disc, reference)
    finally:
        index.clearFixings()


def test_zero_coupon_legs_match_quantlib_zero_coupon_swap():
    start, maturity = dt.date(2025, 3, 14), dt.date(2032, 3, 15)
    reference = dt.date(2025, 3, 12)
    dates = zz.schedule(start, maturity, "3M", zz.Calendar.center("EUTA"), None, None, "ShortInitial", False)
    disc, ql_disc = curves(reference, pillars(reference, 0.022, 0.008))
    proj, ql_proj = curves(reference, pillars(reference, 0.026, 0.009))
    ql.Settings.instance().evaluationDate = qd(reference)
    ql.IborCoupon.createIndexedCoupons()
    swap = ql.ZeroCouponSwap(ql.Swap.Payer, 1_000_000.0, qd(dates[0]), qd(dates[-1]), 0.028, ql.Actual365Fixed(),
                             ql.Euribor3M(ql_proj), TARGET, ql.Following, 0)
    fixed = zz.ZeroFixedLeg([dates[0], dates[-1]], 1_000_000, 0.028, "ACT/365.FIXED")
    assert_leg(fixed.cashflows(), fixed.npv(disc), swap.fixedLeg(), ql_disc, reference)
    # The floating leg's growth telescopes over the projection curve's discount factors.
    floating = zz.ZeroIborLeg(dates, 1_000_000, "ACT/360", side="pay")
    expected = 1_000_000 * (ql_proj.discount(qd(dates[0])) / ql_proj.discount(qd(dates[-1])) - 1.0)
    assert floating.cashflows(proj) == [(dates[-1], pytest.approx(expected, rel=REL))]
    assert floating.npv(disc, proj) == pytest.approx(-expected * ql_disc.discount(qd(dates[-1])), rel=REL)


@pytest.mark.parametrize("lag", [2, 3])
@pytest.mark.parametrize("interpolation, ql_interpolation", [("Month", ql.CPI.Flat), ("Interpolated", ql.CPI.Linear)])
def test_index_observation_matches_quantlib_lagged_fixing(lag, interpolation, ql_interpolation):
    ql.Settings.instance().evaluationDate = ql.Date(1, 12, 2025)  # every observed print is in the past
    index = ql.USCPI()
    index.clearFixings()
    fixings = zz.Fixings()
    d = dt.date(2022, 1, 1)
    while d < dt.date(2025, 12, 1):
        value = 280.0 + 0.35 * ((d.year - 2022) * 12 + d.month) + 0.2 * math.sin(d.month)
        index.addFixing(qd(d), value)
        fixings.set("CPI", d, value)
        d = dt.date(d.year + (d.month == 12), d.month % 12 + 1, 1)
    ours = zz.PriceIndex("CPI", lag, interpolation)
    curve = zz.InflationCurve(dt.date(2022, 1, 1), [(dt.date(2022, 1, 1), 1.0)])  # never read: prints cover it
    try:
        for obs in [dt.date(2024, 5, 17), dt.date(2024, 2, 29), dt.date(2024, 3, 1), dt.date(2025, 1, 31)]:
            observed = zz.CustomLeg([zz.IndexedCashFlow(obs, 1.0, ours, 1.0, obs, curve)], "USD").cashflows(
                None, fixings)[0][1]
            expected = ql.CPI.laggedFixing(index, qd(obs), ql.Period(lag, ql.Months), ql_interpolation)
            assert observed == pytest.approx(expected, rel=REL)
    finally:
        index.clearFixings()
