"""Treasuries, gilts and a Bund materialised from their statics, checked
against QuantLib's FixedRateBond built the way the statics describe them: a
schedule generated backwards on nominal dates, ACT/ACT (ISMA) on that
schedule, the settlement-centre calendar for payments, and for gilts seven
business days ex-dividend on the London calendar. Settlements step through a
year that includes each bond's short first period.

Accrual, ex dates and street yields run on the nominal coupon dates, so they
are checked against the bond with unadjusted payments; curve prices and
z-spreads discount each flow on the day it is paid, the next business day of
the bond's calendar, so they are checked against the bond paying Following.

A settlement on the ex-dividend date itself is ex, as the DMO defines the
seven business days and QuantLib computes them; the ex dates are pinned in a
table of their own."""

import datetime as dt
import math

import pytest

import zadezozad as zz

ql = pytest.importorskip("QuantLib")
if ql.__version__ != "1.42.1":
    pytest.skip("the reference figures need QuantLib 1.42.1", allow_module_level=True)


def qd(d):
    return ql.Date(d.day, d.month, d.year)


BONDS = {
    # name: static arguments, calc type, settlement days, QuantLib calendar, frequency, ex days
    "ust": (("US91282CJJ18", "USD", 0.045, "Fixed", "ACT/360", "6M", 100.0, dt.date(2023, 11, 15),
             dt.date(2033, 11, 15)), 1, 1, ql.UnitedStates(ql.UnitedStates.Settlement), ql.Semiannual, None),
    "gilt": (("GB00BMF9LG83", "GBP", 0.0425, "Fixed", "ACT/360", "6M", 100.0, dt.date(2023, 8, 1),
              dt.date(2033, 12, 7)), 26, 1, ql.UnitedKingdom(), ql.Semiannual, 7),
    "bund": (("DE000BU2Z015", "EUR", 0.026, "Fixed", "ACT/360", "12M", 100.0, dt.date(2023, 6, 20),
              dt.date(2033, 8, 15)), 60, 2, ql.TARGET(), ql.Annual, None),
    # Coupons 31 January and 31 July: the 2025-01-31 coupon goes ex on
    # 2025-01-22, seven London business days before.
    "gilt54": (("GB00BLPK7227", "GBP", 0.04375, "Fixed", "ACT/360", "6M", 100.0, dt.date(2024, 1, 31),
                dt.date(2054, 7, 31)), 26, 1, ql.UnitedKingdom(), ql.Semiannual, 7),
    # Weekend flows: coupons on Saturday 22 January and 22 July 2028, the
    # redemption on Sunday 22 July 2029, each paid the next London business day.
    "gilt29": (("GB0000000029", "GBP", 0.04125, "Fixed", "ACT/360", "6M", 100.0, dt.date(2025, 7, 22),
                dt.date(2029, 7, 22)), 26, 1, ql.UnitedKingdom(), ql.Semiannual, 7),
    # Coupons on Sunday 15 November 2026 and Saturday 15 May 2027 (the redemption).
    "ust27": (("US0000000027", "USD", 0.0425, "Fixed", "ACT/360", "6M", 100.0, dt.date(2025, 5, 15),
               dt.date(2027, 5, 15)), 1, 1, ql.UnitedStates(ql.UnitedStates.Settlement), ql.Semiannual, None),
}


def ours(name):
    args, calc, days, *_ = BONDS[name]
    # The calc type's ACT/ACT.ICMA replaces the static's ACT/360.
    return zz.FixedRateBond.from_static(zz.BondStatic(*args, calc_type=calc, settlement_days=days))


def theirs(name, payment=ql.Unadjusted):
    args, _, days, calendar, frequency, ex_days = BONDS[name]
    issue, maturity, coupon = args[7], args[8], args[2]
    schedule = ql.Schedule(qd(issue), qd(maturity), ql.Period(frequency), ql.NullCalendar(), ql.Unadjusted,
                           ql.Unadjusted, ql.DateGeneration.Backward, False)
    dc = ql.ActualActual(ql.ActualActual.ISMA, schedule)
    if ex_days:
        bond = ql.FixedRateBond(days, 100.0, schedule, [coupon], dc, payment, 100.0, qd(issue), calendar,
                                ql.Period(ex_days, ql.Days), calendar, ql.Unadjusted, False)
    else:
        bond = ql.FixedRateBond(days, 100.0, schedule, [coupon], dc, payment, 100.0, qd(issue), calendar)
    return bond, dc, frequency


def settlements(name):
    issue = BONDS[name][0][7]
    return [issue + dt.timedelta(days=k) for k in range(1, 400, 5)]


def curve(reference):
    pillars = [(reference + dt.timedelta(days=int(365.25 * t)), math.exp(-(0.03 + 0.004 * t - 0.0001 * t * t) * t))
               for t in (0.25, 0.5, 1, 2, 3, 5, 7, 10, 12, 15)]
    return zz.DiscountCurve.from_discount_factors(reference, pillars, interp="loglinear", extrapolation="continue")


def ql_curve(ours_curve):
    nodes = ours_curve.pillars()
    c = ql.DiscountCurve([qd(d) for d, _ in nodes], [df for _, df in nodes], ql.Actual365Fixed())
    c.enableExtrapolation()
    return c


@pytest.mark.parametrize("name", list(BONDS))
def test_schedule_accrued_and_yield_agree_with_quantlib(name):
    b = ours(name)
    qb, dc, freq = theirs(name)
    coupons = [cf.date() for cf in qb.cashflows()][:-1]
    assert [qd(d) for d in b.schedule()[1:]] == coupons
    for s in settlements(name):
        assert b.accrued_amount(s) == pytest.approx(ql.BondFunctions.accruedAmount(qb, qd(s)), abs=1e-12), s
        for clean in (91.0, 98.5, 104.25):
            y = b.yield_from_price(clean, s)
            qy = ql.BondFunctions.bondYield(qb, ql.BondPrice(clean, ql.BondPrice.Clean), dc, ql.Compounded, freq,
                                            qd(s), 1e-14, 100)
            assert y == pytest.approx(qy, abs=1e-10), (s, clean)
        rate = ql.InterestRate(0.041, dc, ql.Compounded, freq)
        assert b.price_from_yield(0.041, s) == pytest.approx(ql.BondFunctions.cleanPrice(qb, rate, qd(s)), abs=1e-10)


@pytest.mark.parametrize("name", list(BONDS))
def test_durations_convexity_and_bps_agree_with_quantlib(name):
    b = ours(name)
    qb, dc, freq = theirs(name)
    for s in settlements(name)[::4]:
        rate = ql.InterestRate(0.043, dc, ql.Compounded, freq)
        modified = b.duration(0.043, s)
        assert modified == pytest.approx(ql.BondFunctions.duration(qb, rate, ql.Duration.Modified, qd(s)), rel=1e-10)
        assert b.duration(0.043, s, kind="macaulay") == pytest.approx(
            ql.BondFunctions.duration(qb, rate, ql.Duration.Macaulay, qd(s)), rel=1e-10)
        assert b.convexity(0.043, s) == pytest.approx(ql.BondFunctions.convexity(qb, rate, qd(s)), rel=1e-10)
        dirty = b.price_from_yield(0.043, s, price_type="dirty")
        assert b.bps(0.043, s) == pytest.approx(modified * dirty * 1e-4, rel=1e-12)


@pytest.mark.parametrize("name", list(BONDS))
def test_curve_price_and_z_spread_agree_with_quantlib(name):
    b = ours(name)
    qb, _, _ = theirs(name, ql.Following)
    reference = BONDS[name][0][7] + dt.timedelta(days=40)
    disc = curve(reference)
    ql.Settings.instance().evaluationDate = qd(reference)
    qc = ql_curve(disc)
    handle = ql.YieldTermStructureHandle(qc)
    qb.setPricingEngine(ql.DiscountingBondEngine(handle))
    assert b.npv_with(disc) == pytest.approx(qb.NPV(), abs=1e-10)
    for s in (reference, reference + dt.timedelta(days=3), reference + dt.timedelta(days=150)):
        clean = b.clean_price(disc, s)
        assert clean == pytest.approx(ql.BondFunctions.cleanPrice(qb, qc, qd(s)), abs=1e-10), s
        for quoted in (clean, clean - 2.5, clean + 1.75):
            z = b.z_spread(quoted, disc, s)
            qz = ql.BondFunctions.zSpread(qb, ql.BondPrice(quoted, ql.BondPrice.Clean), qc, ql.Actual365Fixed(),
                                          ql.Continuous, ql.Annual, qd(s), 1e-14, 100)
            assert z == pytest.approx(qz, abs=1e-12), (s, quoted)
        assert b.z_spread(clean, disc, s) == pytest.approx(0.0, abs=1e-10)
    del handle


# On the ex date the bond is ex: the accrued is the negative rebate of the
# days to the coupon, and prices and yields leave the coupon out, as QuantLib's.
@pytest.mark.parametrize("name, settlement, ex_div, accrued", [
    ("gilt", dt.date(2024, 5, 28), False, None),
    ("gilt", dt.date(2024, 5, 29), True, None),  # seven London business days before 7 June, over 27 May
    ("gilt54", dt.date(2025, 1, 21), False, 2.0686),
    ("gilt54", dt.date(2025, 1, 22), True, -0.1070),  # the DMO's figure for the 31 January coupon
    ("gilt54", dt.date(2025, 1, 23), True, -0.0951),
])
def test_gilt_settling_on_its_ex_date_is_ex(name, settlement, ex_div, accrued):
    b = ours(name)
    qb, dc, freq = theirs(name)
    qs = qd(settlement)
    assert b.is_ex_div(settlement) is ex_div
    assert (b.accrued_amount(settlement) < 0.0) is ex_div
    assert b.accrued_amount(settlement) == pytest.approx(ql.BondFunctions.accruedAmount(qb, qs), abs=1e-12)
    if accrued is not None:
        assert round(b.accrued_amount(settlement), 4) == accrued
    for clean in (91.0, 98.5, 104.25):
        qy = ql.BondFunctions.bondYield(qb, ql.BondPrice(clean, ql.BondPrice.Clean), dc, ql.Compounded, freq, qs,
                                        1e-15, 200)
        assert b.yield_from_price(clean, settlement) == pytest.approx(qy, abs=1e-12), clean
    rate = ql.InterestRate(0.041, dc, ql.Compounded, freq)
    assert b.price_from_yield(0.041, settlement) == pytest.approx(ql.BondFunctions.cleanPrice(qb, rate, qs),
                                                                  abs=1e-12)
    assert b.price_from_yield(0.041, settlement, price_type="dirty") == pytest.approx(
        ql.BondFunctions.cleanPrice(qb, rate, qs) + ql.BondFunctions.accruedAmount(qb, qs), abs=1e-12)
    reference = settlement - dt.timedelta(days=3)
    disc = curve(reference)
    ql.Settings.instance().evaluationDate = qd(reference)
    qc = ql_curve(disc)
    qb, _, _ = theirs(name, ql.Following)
    assert b.clean_price(disc, settlement) == pytest.approx(ql.BondFunctions.cleanPrice(qb, qc, qs), abs=1e-12)
    assert b.dirty_price(disc, settlement) == pytest.approx(ql.BondFunctions.dirtyPrice(qb, qc, qs), abs=1e-12)
