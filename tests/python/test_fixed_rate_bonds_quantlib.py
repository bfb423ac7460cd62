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


# Explicit schedules under ACT/ACT.ICMA, set up in QuantLib as the market
# states such bonds: generated forward for a short last period, with a
# next-to-last date for a long last one, backward with a first date for a long
# first one. Middle periods are regular whatever their length: the adjusted
# schedule rolls weekend coupons to the next London business day, the first
# and the last coupon dates among them.
def _fifteenths(first, last):
    return [dt.date(y, m, 15) for y in range(first.year, last.year + 1) for m in (1, 7)
            if first <= dt.date(y, m, 15) <= last]


def _london_following(d):
    return dt.date.fromisoformat(ql.UnitedKingdom().adjust(qd(d), ql.Following).ISO())


EXPLICIT = {
    # name: issue, maturity, our boundaries, QuantLib schedule (generation, first date, next-to-last date, calendar)
    "short_first": (dt.date(2020, 3, 10), dt.date(2030, 7, 15),
                    [dt.date(2020, 3, 10)] + _fifteenths(dt.date(2020, 7, 15), dt.date(2030, 7, 15)),
                    (ql.DateGeneration.Backward, None, None, ql.NullCalendar())),
    "long_first": (dt.date(2020, 3, 10), dt.date(2030, 7, 15),
                   [dt.date(2020, 3, 10)] + _fifteenths(dt.date(2021, 1, 15), dt.date(2030, 7, 15)),
                   (ql.DateGeneration.Backward, dt.date(2021, 1, 15), None, ql.NullCalendar())),
    "short_last": (dt.date(2020, 1, 15), dt.date(2030, 10, 15),
                   _fifteenths(dt.date(2020, 1, 15), dt.date(2030, 7, 15)) + [dt.date(2030, 10, 15)],
                   (ql.DateGeneration.Forward, None, None, ql.NullCalendar())),
    "long_last": (dt.date(2020, 1, 15), dt.date(2031, 4, 15),
                  _fifteenths(dt.date(2020, 1, 15), dt.date(2030, 7, 15)) + [dt.date(2031, 4, 15)],
                  (ql.DateGeneration.Backward, None, dt.date(2030, 7, 15), ql.NullCalendar())),
    "short_first_short_last": (dt.date(2020, 3, 10), dt.date(2030, 10, 15),
                               [dt.date(2020, 3, 10)] + _fifteenths(dt.date(2020, 7, 15), dt.date(2030, 7, 15))
                               + [dt.date(2030, 10, 15)],
                               (ql.DateGeneration.Forward, dt.date(2020, 7, 15), None, ql.NullCalendar())),
    "adjusted": (dt.date(2021, 7, 15), dt.date(2030, 1, 15),
                 [dt.date(2021, 7, 15)] + [_london_following(d) for d in
                                           _fifteenths(dt.date(2022, 1, 15), dt.date(2029, 7, 15))]
                 + [dt.date(2030, 1, 15)],
                 (ql.DateGeneration.Backward, None, None, ql.UnitedKingdom())),
}


def explicit_pair(name):
    issue, maturity, boundaries, (rule, first, next_to_last, calendar) = EXPLICIT[name]
    static = zz.BondStatic("B", "GBP", 0.04, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, issue, maturity)
    b = zz.FixedRateBond.from_static(zz.BondStatic.from_dict(static.with_schedule(boundaries).to_dict()))
    # Stated dates rolled off holidays accrue on the dates they were rolled from: QuantLib's unadjusted schedule
    # (its flows left on their coupon dates, from which street yields time them).
    schedule = ql.Schedule(qd(issue), qd(maturity), ql.Period(6, ql.Months), calendar, ql.Unadjusted, ql.Unadjusted,
                           rule, False, qd(first) if first else ql.Date(),
                           qd(next_to_last) if next_to_last else ql.Date())
    assert [d.ISO() for d in schedule] == [d.isoformat() for d in b.schedule()]
    assert [calendar.adjust(d, ql.Following).ISO() for d in list(schedule)[1:]] == [d.isoformat() for d in boundaries[1:]]
    qb = ql.FixedRateBond(0, 100.0, schedule, [0.04], ql.ActualActual(ql.ActualActual.ISMA, schedule), ql.Unadjusted)
    return b, qb, ql.ActualActual(ql.ActualActual.ISMA, schedule)


@pytest.mark.parametrize("name", list(EXPLICIT))
def test_explicit_schedule_stubs_agree_with_quantlib(name):
    b, qb, dc = explicit_pair(name)
    boundaries = EXPLICIT[name][2]
    r = b.cashflow_records()
    theirs_ = [c.amount() for c in qb.cashflows()[:-1]]
    assert r["amount"][:-1] == pytest.approx(theirs_, abs=1e-12)
    if name == "adjusted":
        assert r["amount"][:-1] == [2.0] * (len(boundaries) - 1)
    # Settlements every nine days through the first and the last two periods.
    days = [boundaries[0] + dt.timedelta(days=k) for k in range(0, 400, 9)]
    days += [boundaries[-3] + dt.timedelta(days=k) for k in range(1, (boundaries[-1] - boundaries[-3]).days, 9)]
    for s in days:
        assert b.accrued_amount(s) == pytest.approx(ql.BondFunctions.accruedAmount(qb, qd(s)), abs=1e-12), s
        rate = ql.InterestRate(0.047, dc, ql.Compounded, ql.Semiannual)
        assert b.price_from_yield(0.047, s) == pytest.approx(ql.BondFunctions.cleanPrice(qb, rate, qd(s)),
                                                             abs=1e-10), s
        clean = ql.BondFunctions.cleanPrice(qb, ql.InterestRate(0.052, dc, ql.Compounded, ql.Semiannual), qd(s))
        qy = ql.BondFunctions.bondYield(qb, ql.BondPrice(clean, ql.BondPrice.Clean), dc, ql.Compounded,
                                        ql.Semiannual, qd(s), 1e-14, 100)
        assert b.yield_from_price(clean, s) == pytest.approx(qy, abs=1e-10), s


# QuantLib measures a long first period together with an irregular last one
# on shifted notional dates, so that schedule is checked stub by stub: each
# stub pays what it pays alone.
def test_a_long_first_and_a_short_last_stub_each_pay_as_alone():
    issue, maturity = dt.date(2020, 3, 10), dt.date(2030, 10, 15)
    boundaries = [issue] + _fifteenths(dt.date(2021, 1, 15), dt.date(2030, 7, 15)) + [maturity]
    static = zz.BondStatic("B", "GBP", 0.04, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, issue, maturity)
    amounts = zz.FixedRateBond.from_static(static.with_schedule(boundaries)).cashflow_records()["amount"][:-1]
    first = explicit_pair("long_first")[1].cashflows()[0].amount()
    last = explicit_pair("short_last")[1].cashflows()[-2].amount()
    assert amounts == pytest.approx([first] + [2.0] * (len(boundaries) - 3) + [last], abs=1e-12)
