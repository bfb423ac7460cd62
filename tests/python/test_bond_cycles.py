"""A bond's coupons on its own cycle. Under ACT/ACT.ICMA a regular period pays coupon/frequency whatever its days,
so a note dated at a month end (31 August to 29 February to 31 August) pays a full coupon every period, generated
or stated; a stub of a bond rolling on month ends is measured against month-end notional periods; a stated
schedule is the only schedule. Checked against QuantLib's FixedRateBond on ActualActual(ISMA, schedule): coupons,
accrued inside the first and last periods and the clean price from a yield.

A static that contradicts itself is refused at every door that takes it, naming what is wrong."""

import datetime as dt
import math
import random
from calendar import monthrange

import pytest

import zadezozad as zz

D = dt.date
ql = pytest.importorskip("QuantLib")
if ql.__version__ != "1.42.1":
    pytest.skip("the reference figures need QuantLib 1.42.1", allow_module_level=True)

FREQUENCIES = {"1M": ql.Monthly, "3M": ql.Quarterly, "6M": ql.Semiannual, "12M": ql.Annual}


def qd(d):
    return ql.Date(d.day, d.month, d.year)


def pd(d):
    return D(d.year(), d.month(), d.dayOfMonth())


# Each market's own calendar and settlement lag, as QuantLib has them: its government bonds accrue between unadjusted
# coupon dates, so the calendar must leave an issue on the business day after a weekend cycle date where it is.
MARKETS = {"USD": (ql.UnitedStates(ql.UnitedStates.GovernmentBond), 1), "GBP": (ql.UnitedKingdom(), 1),
           "EUR": (ql.TARGET(), 2), "JPY": (ql.Japan(), 1), "SAR": (ql.SaudiArabia(), 2)}


def stated_schedule(dates, tenor, end_of_month, calendar=ql.NullCalendar()):
    """QuantLib's schedule of stated dates: it judges the first and the last period regular or not itself."""
    return ql.Schedule(ql.DateVector([qd(d) for d in dates]), calendar, ql.Unadjusted, ql.Unadjusted,
                       ql.Period(FREQUENCIES[tenor]), ql.DateGeneration.Backward, end_of_month)


def generated_schedule(issue, maturity, tenor, end_of_month, calendar=ql.NullCalendar()):
    """QuantLib's schedule generated back from maturity: it knows which periods are regular."""
    return ql.Schedule(qd(issue), qd(maturity), ql.Period(FREQUENCIES[tenor]), calendar, ql.Unadjusted,
                       ql.Unadjusted, ql.DateGeneration.Backward, end_of_month)


def assert_agrees_with_quantlib(ours, schedule, tenor, coupon, settlement_days=0):
    dates = [pd(d) for d in schedule.dates()]
    dc = ql.ActualActual(ql.ActualActual.ISMA, schedule)
    # Yields on the street convention: flows discounted from their coupon dates, not from the business day paid.
    theirs = ql.FixedRateBond(settlement_days, 100.0, schedule, [coupon], dc, ql.Unadjusted, 100.0,
                              schedule.startDate(), schedule.calendar())
    assert ours.schedule() == dates
    amounts = list(ours.cashflow_records()["amount"])
    assert amounts == pytest.approx([cf.amount() for cf in theirs.cashflows()], abs=1e-12)
    # Inside the first and the last period, and a day before each coupon of them.
    probes = [dates[0] + dt.timedelta(days=1), dates[1] - dt.timedelta(days=1),
              dates[0] + (dates[1] - dates[0]) / 2, dates[-2] + dt.timedelta(days=3), dates[-1] - dt.timedelta(days=1)]
    rate = ql.InterestRate(0.037, dc, ql.Compounded, FREQUENCIES[tenor])
    for s in probes:
        assert ours.accrued_amount(s) == pytest.approx(ql.BondFunctions.accruedAmount(theirs, qd(s)), abs=1e-12), s
        assert ours.price_from_yield(0.037, s) == pytest.approx(
            ql.BondFunctions.cleanPrice(theirs, rate, qd(s)), abs=1e-10), s


def note(tenor, issue, maturity, end_of_month=False):
    static = zz.BondStatic("T", "USD", 0.04, "Fixed", "ACT/ACT.ICMA", tenor, 100.0, issue, maturity)
    return static.with_end_of_month(True) if end_of_month else static


CYCLES = [
    # tenor, issue, maturity, full: each dated at a month end, its first period regular on the month-end cycle, so
    # every coupon a full one (full); or a short first period of a bond rolling on month ends, measured against them.
    ("1M", D(2024, 1, 31), D(2025, 3, 31), True),
    ("3M", D(2020, 3, 31), D(2025, 3, 31), True),
    ("3M", D(2023, 11, 30), D(2026, 8, 31), True),
    ("6M", D(2023, 8, 31), D(2025, 8, 31), True),
    ("6M", D(2019, 8, 31), D(2029, 8, 31), True),
    ("6M", D(2024, 4, 30), D(2031, 10, 31), True),
    ("12M", D(2020, 2, 29), D(2028, 2, 29), True),
    ("12M", D(2021, 2, 28), D(2028, 2, 29), True),
    ("1M", D(2024, 2, 10), D(2025, 4, 30), False),
    ("3M", D(2020, 1, 10), D(2025, 6, 30), False),
    ("6M", D(2020, 2, 10), D(2030, 8, 31), False),
    ("6M", D(2023, 9, 5), D(2028, 2, 29), False),
    ("12M", D(2019, 5, 10), D(2028, 2, 29), False),
]


@pytest.mark.parametrize("tenor, issue, maturity, full", CYCLES)
@pytest.mark.parametrize("end_of_month", [False, True])
def test_a_bond_on_month_ends_is_measured_on_its_own_cycle_generated_or_stated(tenor, issue, maturity, full,
                                                                              end_of_month):
    static = note(tenor, issue, maturity, end_of_month)
    generated = zz.FixedRateBond.from_static(static)
    schedule = generated_schedule(issue, maturity, tenor, end_of_month)
    dates = [pd(d) for d in schedule.dates()]
    assert_agrees_with_quantlib(generated, schedule, tenor, 0.04)
    # The same dates stated: every middle period one tenor on the month-end cycle, so regular, as QuantLib's
    # generated schedule knows (its schedule of bare dates would measure 31 August to 29 February back from the 29th).
    stated = zz.FixedRateBond.from_static(static.with_schedule(dates))
    assert_agrees_with_quantlib(stated, schedule, tenor, 0.04)
    if full:
        # Every period is regular: coupon/frequency each, to the last digit QuantLib gives.
        per_period = 0.04 * 100 / (12 // int(tenor[:-1]))
        assert list(generated.cashflow_records()["amount"])[:-1] == pytest.approx([per_period] * (len(dates) - 1),
                                                                                   abs=1e-12)


def test_the_treasury_note_of_the_report():
    st = zz.BondStatic("T", "USD", 0.04, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2023, 8, 31), D(2025, 8, 31))
    gen = zz.FixedRateBond.from_static(st)
    assert list(gen.cashflow_records()["amount"]) == pytest.approx([2.0, 2.0, 2.0, 2.0, 100.0], abs=1e-12)
    assert gen.accrued_amount(D(2023, 12, 29)) == pytest.approx(1.318681318681, abs=1e-12)
    q = zz.BondStatic("Q", "USD", 0.04, "Fixed", "ACT/ACT.ICMA", "3M", 100.0, D(2020, 3, 31), D(2025, 3, 31))
    assert zz.FixedRateBond.from_static(q).cashflow_records()["amount"][0] == pytest.approx(1.0, abs=1e-12)


def test_a_linker_dated_at_a_month_end_accrues_its_period_as_itself():
    st = zz.InflationBondStatic("L", "USD", "US-CPI", 300.0, 0.02, 3, "ACT/ACT.ICMA", "6M", 100.0, D(2023, 8, 31),
                                D(2033, 8, 31))
    linker = zz.InflationLinkedBond.from_static(st)
    assert linker.real_accrued(D(2024, 2, 28)) == pytest.approx(2.0 * 181 / 182 / 2, abs=1e-12)


@pytest.mark.parametrize("tenor, issue, maturity", [
    ("1M", D(2024, 1, 31), D(2025, 4, 30)),   # one month on is 29 February, but the note steps back from the 30th
    ("12M", D(2020, 2, 29), D(2026, 2, 28)),  # a year on is 28 February, but the 28th's cycle starts on 28 February
])
def test_a_generated_first_period_is_regular_only_on_the_cycle_it_was_generated_on(tenor, issue, maturity):
    assert_agrees_with_quantlib(zz.FixedRateBond.from_static(note(tenor, issue, maturity)), generated_schedule(issue, maturity, tenor, False),
                                tenor, 0.04)


def test_the_end_of_month_stub_of_the_report():
    st = zz.BondStatic("B", "USD", 0.04, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2020, 2, 10),
                       D(2030, 8, 31))
    # Measured against 2019-08-31 to 2020-02-29 on the month-end cycle; against the clipped 2019-08-29 without it.
    eom = zz.FixedRateBond.from_static(st.with_end_of_month(True))
    assert eom.cashflow_records()["amount"][0] == pytest.approx(4.0 * 19 / 182 / 2, abs=1e-12)
    assert zz.FixedRateBond.from_static(st).cashflow_records()["amount"][0] == pytest.approx(4.0 * 19 / 184 / 2,
                                                                                                abs=1e-12)


# An explicit short last stub on the month-end cycle, and a stated schedule that supersedes a day-step chain.
def test_a_stated_schedule_supersedes_the_coupon_step():
    cpn = [D(y, m, 15) for y in range(2020, 2031) for m in (1, 7) if D(y, m, 15) <= D(2030, 7, 15)]
    dates = cpn + [D(2030, 10, 15)]
    st = zz.BondStatic("B", "GBP", 0.04, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2020, 1, 15), D(2030, 10, 15),
                       coupon_step_days=182).with_schedule(dates)
    through_dict = zz.FixedRateBond.from_static(zz.BondStatic.from_dict(st.to_dict()))
    stepless = zz.FixedRateBond.from_static(
        zz.BondStatic("B", "GBP", 0.04, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2020, 1, 15),
                      D(2030, 10, 15)).with_schedule(dates))
    for bond in (through_dict, zz.FixedRateBond.from_static(st)):
        amounts = list(bond.cashflow_records()["amount"])
        assert amounts[:-2] == pytest.approx([2.0] * (len(dates) - 2), abs=1e-12)
        assert amounts[-2] == pytest.approx(1.0, abs=1e-12)
        assert_agrees_with_quantlib(bond, stated_schedule(dates, "6M", False), "6M", 0.04)
        for s in (D(2024, 3, 1), D(2030, 9, 1)):
            assert bond.accrued_amount(s) == stepless.accrued_amount(s)


def test_a_payment_in_kind_static_states_no_schedule_of_its_own():
    cp = [D(2020, 1, 15), D(2021, 1, 15)] + [D(y, m, 15) for y in range(2021, 2031) for m in (1, 7)
                                             if D(2021, 1, 15) < D(y, m, 15) <= D(2030, 1, 15)]
    st = zz.BondStatic("P", "GBP", 0.08, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2020, 1, 15), D(2030, 1, 15))
    with pytest.raises(zz.KorvaneError, match=r'^bond P: the static declares payment-in-kind with an explicit '
                                              r'schedule \(schedule_override\), which the pricing layer'):
        zz.PaymentInKindBond.from_static(st.with_schedule(cp).paying_in_kind())
    with pytest.raises(zz.KorvaneError, match=r"declares payment-in-kind with a day-step coupon chain"):
        zz.PaymentInKindBond.from_static(st.with_coupon_step_days(182).paying_in_kind())
    # The declaration itself is valid data: it round-trips.
    stated = st.with_schedule(cp).paying_in_kind()
    assert zz.BondStatic.from_dict(stated.to_dict()) == stated
    assert zz.PaymentInKindBond.from_static(st.paying_in_kind()).schedule[:2] == [D(2020, 1, 15), D(2020, 7, 15)]


@pytest.mark.parametrize("end_of_month", [False, True])
def test_a_payment_in_kind_note_capitalises_on_its_own_cycle(end_of_month):
    # Maturing on 28 February: on the month-end cycle its coupons fall on 31 August and the last day of February,
    # without it on the 28th; the short first period is measured against the cycle's notional periods either way.
    tenor, issue, maturity = "6M", D(2020, 2, 10), D(2025, 2, 28)
    pik = zz.PaymentInKindBond.from_static(note(tenor, issue, maturity, end_of_month).paying_in_kind())
    schedule = generated_schedule(issue, maturity, tenor, end_of_month)
    theirs = ql.FixedRateBond(0, 100.0, schedule, [0.04], ql.ActualActual(ql.ActualActual.ISMA, schedule))
    assert pik.schedule == [pd(d) for d in schedule.dates()]
    # Each step capitalises the coupon QuantLib's cash bond pays for the period.
    steps = [(after / before - 1.0) * 100.0 for _, before, after in pik.capitalisations()]
    assert steps == pytest.approx([cf.amount() for cf in theirs.cashflows()][:-1], abs=1e-12)
    # And accrues on the accreted face as QuantLib's bond accrues, in the stub and in a period of a later year.
    for s in (D(2020, 2, 20), D(2023, 12, 29)):
        assert pik.accrued_on_accreted_face(s) == pytest.approx(ql.BondFunctions.accruedAmount(theirs, qd(s)),
                                                                abs=1e-12), s


ISSUE, MATURITY = D(2020, 1, 15), D(2022, 1, 15)
QUARTERLY = [D(2020, m, 15) for m in (1, 4, 7, 10)] + [D(2021, m, 15) for m in (1, 4, 7, 10)] + [D(2022, 1, 15)]
HALF_YEARLY = [D(y, m, 15) for y in (2020, 2021) for m in (1, 7)] + [D(2022, 1, 15)]


def static(day_count="ACT/ACT.ICMA", tenor="6M", **kw):
    return zz.BondStatic("B", "GBP", 0.04, "Fixed", day_count, tenor, 100.0, ISSUE, MATURITY, **kw)


QUARTER_REFUSAL = (r"schedule_override of \"B\" has a period from 2020-04-15 to 2020-07-15 that is not one 6M period "
                   r"of its coupons, which ACT/ACT.ICMA would pay as a full coupon whatever its days")
EARLY_EX = (r"ex-dividend date 2021-01-10 of \"B\" for its coupon 2021-07-15 is on or before 2021-01-15, where that "
            r"coupon's period starts: a buyer settling between them would receive neither coupon")
# A note on the 31st generated back from its maturity: its 28 February coupon follows 31 January, past which a
# 30-day rule reaches (stepping back from the 28th itself would stop at 28 January).
MONTH_END_RULE = (r"ex-dividend rule of 30 calendar days of \"B\" reaches back past the previous coupon date of its 1M "
                  r"coupons: the coupon of 2025-02-28 would go ex on 2025-01-29, on or before 2025-01-31")
MONTH_ENDS = [D(2024, 12, 31), D(2025, 1, 31), D(2025, 2, 28), D(2025, 3, 31), D(2025, 4, 30), D(2025, 5, 31)]
LONG_RULE = (r"ex-dividend rule of 40 calendar days of \"B\" reaches back past the previous coupon date of its 1M "
             r"coupons: the coupon of 2020-02-15 would go ex on 2020-01-06, on or before 2020-01-15")


@pytest.mark.parametrize("case, message", [
    ("quarterly", QUARTER_REFUSAL),
    ("once", r'schedule_override of "B" states 4 coupon periods from 2020-01-15 to 2022-01-15 on a bond paying once '
             r"\(ONCE\), which ACT/ACT.ICMA cannot measure"),
    ("stepped", QUARTER_REFUSAL),
    ("early ex", EARLY_EX),
    ("long rule", LONG_RULE),
    ("ex on the issue", r"ex-dividend date 2020-01-15 of \"B\" for its coupon 2020-07-15 is on or before 2020-01-15"),
    ("long rule on month ends", MONTH_END_RULE),
    ("long rule on stated month ends", MONTH_END_RULE),
])
@pytest.mark.parametrize("door", ["static", "from_dict", "master"])
def test_a_static_that_contradicts_itself_is_refused_at_every_door(case, message, door):
    # Each case as a dictionary a reader is given, so every door sees the same record.
    base = static("30/360").to_dict()
    record = {
        "quarterly": base | {"day_count": "ACT/ACT.ICMA", "schedule_override": [d.isoformat() for d in QUARTERLY]},
        "once": base | {"day_count": "ACT/ACT.ICMA", "payment_frequency": "ONCE",
                        "schedule_override": [d.isoformat() for d in HALF_YEARLY]},
        "stepped": base | {"day_count": "ACT/ACT.ICMA", "coupon_step_days": 91,
                           "schedule_override": [d.isoformat() for d in QUARTERLY]},
        "early ex": base | {"day_count": "ACT/ACT.ICMA",
                            "ex_div_dates": [{"coupon": "2021-07-15", "ex_date": "2021-01-10"}]},
        "long rule": base | {"payment_frequency": "1M", "ex_div": {"days": 40, "day_type": "Calendar"}},
        "ex on the issue": base | {"ex_div_dates": [{"coupon": "2020-07-15", "ex_date": "2020-01-15"}]},
        "long rule on month ends": base | {"payment_frequency": "1M", "issue": "2024-12-31", "maturity": "2025-05-31",
                                           "ex_div": {"days": 30, "day_type": "Calendar"}},
        # The same dates stated without the end-of-month flag: their cycle is read from them.
        "long rule on stated month ends": base | {"payment_frequency": "1M", "issue": "2024-12-31",
                                                  "maturity": "2025-05-31", "ex_div": {"days": 30, "day_type": "Calendar"},
                                                  "schedule_override": [d.isoformat() for d in MONTH_ENDS]},
    }[case]
    with pytest.raises(zz.KorvaneError, match=message):
        if door == "from_dict":
            zz.BondStatic.from_dict(record)
        elif door == "master":
            zz.Securities.from_dict({"securities": [{"isin": "B", "security": record}]})
        else:
            made = {
                "quarterly": lambda: static().with_schedule(QUARTERLY),
                "once": lambda: static(tenor="ONCE").with_schedule(HALF_YEARLY),
                "stepped": lambda: static(coupon_step_days=91).with_schedule(QUARTERLY),
                "early ex": lambda: static().with_ex_div_dates([(D(2021, 7, 15), D(2021, 1, 10))]),
                "long rule": lambda: static("30/360", "1M").with_ex_div(40, "Calendar"),
                "ex on the issue": lambda: static("30/360").with_ex_div_dates([(D(2020, 7, 15), D(2020, 1, 15))]),
                "long rule on month ends": lambda: zz.BondStatic(
                    "B", "GBP", 0.04, "Fixed", "30/360", "1M", 100.0, D(2024, 12, 31), D(2025, 5, 31)
                ).with_ex_div(30, "Calendar"),
                "long rule on stated month ends": lambda: zz.BondStatic(
                    "B", "GBP", 0.04, "Fixed", "ACT/ACT.ICMA", "1M", 100.0, D(2024, 12, 31), D(2025, 5, 31)
                ).with_schedule(MONTH_ENDS).with_ex_div(30, "Calendar"),
            }[case]
            made()


def test_a_linkers_ex_rule_is_shorter_than_its_period():
    linker = zz.InflationBondStatic("L", "GBP", "UK-RPI", 300.0, 0.02, 3, "ACT/ACT.ICMA", "3M", 100.0, ISSUE, MATURITY)
    with pytest.raises(zz.KorvaneError, match=r'^ex-dividend rule of 90 calendar days of "L" reaches back past the '
                                              r"previous coupon date of its 3M coupons"):
        linker.with_ex_div(90)
    with pytest.raises(zz.KorvaneError, match=r"ex-dividend rule of 90 calendar days"):
        zz.InflationBondStatic.from_dict(linker.to_dict() | {"ex_div": {"days": 90, "day_type": "Calendar"}})
    assert linker.with_ex_div(88).ex_div is not None


def test_the_bond_door_refuses_what_the_static_refuses():
    bond = zz.FixedRateBond.from_static(static())
    with pytest.raises(zz.KorvaneError, match=r"^bond B: explicit schedule date 2019-07-15 is before its issue date "
                                              r"2020-01-15$"):
        bond.with_schedule([D(2019, 7, 15)] + HALF_YEARLY)
    with pytest.raises(zz.KorvaneError, match=r"^bond B: the explicit schedule has a period from 2020-04-15 to "
                                              r"2020-07-15 that is not one 6M period"):
        bond.with_schedule(QUARTERLY)
    # A bond whose explicit ex date would fall before the start of its period once the schedule moves.
    ex = zz.FixedRateBond.from_static(static("30/360").with_ex_div_dates([(D(2021, 7, 15), D(2021, 7, 1))]))
    with pytest.raises(zz.KorvaneError, match=r"ex-dividend date 2021-07-01 of bond B for its coupon 2021-07-15 is "
                                              r"on or before 2021-07-05"):
        ex.with_schedule([D(2020, 1, 15), D(2020, 7, 15), D(2021, 1, 15), D(2021, 7, 5), D(2021, 7, 15),
                          D(2022, 1, 15)])
    # The refused calls left the bonds as they were.
    assert bond.schedule() == HALF_YEARLY and ex.schedule() == HALF_YEARLY


REACH = ("ex-dividend rule of {rule} of {name} reaches back past the previous coupon date of its {tenor} coupons: "
         "the coupon of {coupon} would go ex on {ex}, on or before {previous}")
# A note on the 30th whose 28-day ex rule fits its own cycle; on month ends 28 February's coupon would go ex on the
# 31 January coupon date.
THIRTIETH = zz.BondStatic("M", "GBP", 0.04, "Fixed", "ACT/ACT.ICMA", "1M", 100.0, D(2024, 12, 31),
                          D(2025, 6, 30)).with_ex_div(28, "Calendar")
ON_MONTH_ENDS = dict(rule="28 calendar days", tenor="1M", coupon="2025-02-28", ex="2025-01-31", previous="2025-01-31")
# A fortnightly note, issued on its cycle. Six business days fit its periods in London but reach back past the issue
# over the Japanese new year; a vendor calc type's rule of 14 calendar days (Australian) reaches back to the issue.
FORTNIGHTLY = zz.BondStatic("F", "GBP", 0.04, "Fixed", "ACT/ACT.ICMA", "2W", 100.0, D(2024, 12, 30), D(2025, 12, 29))
OVER_NEW_YEAR = dict(rule="6 business days", tenor="2W", coupon="2025-01-13", ex="2024-12-30", previous="2024-12-30")
CALC_TYPE_RULE = dict(rule="14 calendar days", tenor="2W", coupon="2025-01-13", ex="2024-12-30",
                      previous="2024-12-30")


def fixed(static):
    return zz.FixedRateBond.from_static(static)


def booked_value(static):
    ctx = zz.MarketContext(D(2025, 2, 3))
    ctx.insert_security(static.instrument_id, static)
    ctx.pin_discount("GBP", zz.DiscountCurve.from_zero_rates(D(2025, 2, 3), [(D(2030, 2, 3), 0.04)]))
    book = zz.Book("B", "GBP")
    book.book(zz.Product(zz.BondRef(static.instrument_id)).with_notional(1e6), id="T", counterparty="C",
              trade_date=D(2025, 2, 3))
    return book.npv(ctx)


def built_in(static):
    ctx = zz.MarketContext(D(2025, 2, 3))
    ctx.insert_security(static.instrument_id, static)
    return zz.Product(zz.BondRef(static.instrument_id)).with_notional(100.0).build_in(ctx)


LINKER = zz.InflationBondStatic("L", "GBP", "CPURNSA", 300.0, 0.02, 3, "ACT/ACT.ICMA", "2W", 100.0, D(2024, 12, 30),
                                D(2025, 12, 29))
CALLABLE = FORTNIGHTLY.with_call_schedule([zz.Callability.call(D(2025, 6, 30), clean=100.0)])

# Every door that moves a bond's dates, the calendar its business days count on or brings the rule: what it is
# handed, the door, the name it refuses in and the reach. A bond door names the bond as its other refusals do.
REACH_DOORS = {
    "static end of month": (THIRTIETH, lambda s: s.with_end_of_month(True), '"M"', ON_MONTH_ENDS),
    "bond end of month": (fixed(THIRTIETH), lambda b: b.with_end_of_month(True), "bond M", ON_MONTH_ENDS),
    "bond schedule": (fixed(THIRTIETH), lambda b: b.with_schedule(MONTH_ENDS + [D(2025, 6, 30)]), "bond M",
                      ON_MONTH_ENDS),
    "bond calendar": (fixed(FORTNIGHTLY.with_ex_div(6, "Business")),
                      lambda b: b.with_calendar(zz.Calendar.center("JPTO")), "bond F", OVER_NEW_YEAR),
    "calc type": (FORTNIGHTLY.with_calc_type(311), fixed, "bond F", CALC_TYPE_RULE),
    "calc type, stated": (FORTNIGHTLY.with_calc_type(311).with_schedule(fixed(FORTNIGHTLY).schedule()), fixed,
                          "bond F", CALC_TYPE_RULE),
    "calc type, callable": (CALLABLE.with_calc_type(311), zz.CallableBond.from_static, "bond F", CALC_TYPE_RULE),
    "calc type, linker": (LINKER.with_calc_type(314), zz.InflationLinkedBond.from_static, "bond L", CALC_TYPE_RULE),
    "calc type, built from the master": (FORTNIGHTLY.with_calc_type(311), built_in, "bond F", CALC_TYPE_RULE),
    "calc type, booked": (FORTNIGHTLY.with_calc_type(311), booked_value, "bond F", CALC_TYPE_RULE),
}


def state(given):
    """A static as it reads back; a bond by its dates and what it accrues over its first coupons' ex dates."""
    if isinstance(given, zz.FixedRateBond):
        return given.schedule(), [given.accrued_amount(d) for d in (D(2025, 1, 2), D(2025, 1, 31), D(2025, 2, 3))]
    return given.to_dict()


@pytest.mark.parametrize("door", list(REACH_DOORS))
def test_every_door_refuses_an_ex_rule_that_reaches_back_past_a_coupon(door):
    given, through, name, reach = REACH_DOORS[door]
    before = state(given)
    with pytest.raises(zz.KorvaneError) as refused:
        through(given)
    # Built or booked, the refusal is the bond's own, behind what the build adds.
    assert str(refused.value).endswith(REACH.format(name=name, **reach))
    assert state(given) == before


def test_every_door_takes_an_ex_rule_that_fits_its_coupons():
    # Off month ends the 30th's rule fits; six business days fit a fortnight on the New York calendar.
    assert fixed(THIRTIETH).with_end_of_month(False).is_ex_div(D(2025, 1, 3))
    calendar = fixed(FORTNIGHTLY.with_ex_div(6, "Business")).with_calendar(zz.Calendar.center("USNY"))
    assert calendar.is_ex_div(D(2025, 1, 6)) and not calendar.is_ex_div(D(2025, 1, 2))
    # The Australian calc type's rule on a monthly note, and its 7-day linker rule on a fortnightly linker.
    monthly = fixed(zz.BondStatic("F", "GBP", 0.04, "Fixed", "ACT/ACT.ICMA", "1M", 100.0, D(2024, 12, 30),
                                  D(2025, 12, 30)).with_calc_type(311))
    assert monthly.is_ex_div(D(2025, 1, 16)) and not monthly.is_ex_div(D(2025, 1, 15))
    assert monthly.accrued_amount(D(2025, 1, 16)) < 0.0 < monthly.accrued_amount(D(2025, 1, 15))
    linker = zz.InflationLinkedBond.from_static(LINKER.with_calc_type(175))
    assert linker.is_ex_div(D(2025, 1, 6)) and not linker.is_ex_div(D(2025, 1, 5))


def test_what_is_not_a_contradiction_is_taken():
    # Other day counts pay by days: quarterly dates on a 30/360 "6M" static pay a quarter's coupon.
    thirty = zz.FixedRateBond.from_static(static("30/360").with_schedule(QUARTERLY))
    assert list(thirty.cashflow_records()["amount"])[:-1] == pytest.approx([1.0] * 8, abs=1e-12)
    # Dates rolled a few business days, as a master may state them, stay regular: no refusal, and the coupon of a
    # middle period is the full one.
    rolled = [D(2020, 1, 15), D(2020, 7, 15), D(2021, 1, 18), D(2021, 7, 15), D(2022, 1, 15)]
    assert zz.FixedRateBond.from_static(static().with_schedule(rolled)).cashflow_records()["amount"][2] == 2.0
    assert zz.FixedRateBond.from_static(static()).with_schedule(rolled).schedule() == rolled
    # An ex rule shorter than the shortest period, and a short first period whose ex date falls before the issue.
    zz.BondStatic("M", "GBP", 0.04, "Fixed", "ACT/ACT.ICMA", "1M", 100.0, ISSUE, MATURITY).with_ex_div(27, "Calendar")
    short_first = zz.BondStatic("S", "GBP", 0.04, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2020, 6, 1),
                                D(2025, 7, 15)).with_ex_div(40, "Calendar")
    bond = zz.FixedRateBond.from_static(short_first)
    assert not bond.is_ex_div(D(2020, 6, 4)) and bond.is_ex_div(D(2020, 6, 5))
    # Stated, the first coupon steps back to its notional start, not to the issue.
    stated = zz.FixedRateBond.from_static(short_first.with_schedule(bond.schedule()))
    assert stated.is_ex_div(D(2020, 6, 5)) and stated.accrued_amount(D(2020, 6, 20)) == bond.accrued_amount(
        D(2020, 6, 20))


# A bond's cycle, not a roll, decides its regular periods. Its first date is where accrual starts: issued on the
# business day after a cycle date that fell on a weekend or holiday, its first period is a stub, as QuantLib pays it.
# A stated schedule's cycle is read from its coupon dates, so the same dates pay the same stated or generated.
ISSUED_AFTER_THE_CYCLE = [
    # currency, tenor, issue, maturity, end of month
    ("USD", "6M", D(2026, 2, 17), D(2036, 2, 15), False),   # Sunday 15 February, then Presidents' Day
    ("USD", "6M", D(2023, 7, 17), D(2033, 1, 15), False),   # Saturday 15 July
    ("EUR", "12M", D(2024, 2, 19), D(2034, 2, 17), False),  # Saturday 17 February
    ("GBP", "6M", D(2023, 1, 9), D(2033, 1, 7), False),     # Saturday 7 January
    ("GBP", "3M", D(2023, 1, 9), D(2028, 4, 7), False),
    ("USD", "1M", D(2025, 3, 17), D(2027, 3, 15), False),   # Saturday 15 March
    ("USD", "3M", D(2024, 7, 5), D(2029, 7, 4), False),     # Independence Day, a Thursday
    ("JPY", "6M", D(2019, 5, 7), D(2029, 4, 28), False),    # 28 April 2019, in the ten days of Golden Week
    ("USD", "6M", D(2024, 9, 3), D(2031, 8, 31), True),     # Saturday 31 August, then Labor Day
]
# A first period one tenor long by clamped months or a roll, but off the cycle its coupons fall on.
OFF_THE_CYCLE = [
    ("USD", "6M", D(2022, 4, 1), D(2031, 3, 31), True),     # 30 September is a Friday, 1 October a Saturday
    ("USD", "1M", D(2024, 1, 31), D(2025, 4, 30), False),   # the 30th's cycle: the first coupon is 29 February
    ("USD", "3M", D(2028, 10, 1), D(2033, 12, 29), False),  # 1 January 2029 rolls back to Friday 29 December
    ("USD", "1M", D(2025, 1, 31), D(2027, 4, 30), False),
    ("USD", "3M", D(2024, 11, 30), D(2029, 11, 28), False),
    ("USD", "6M", D(2027, 3, 31), D(2032, 9, 30), False),
]


def static_of(currency, tenor, issue, maturity, end_of_month):
    static = zz.BondStatic("B", currency, 0.04, "Fixed", "ACT/ACT.ICMA", tenor, 100.0, issue, maturity)
    return static.with_end_of_month(True) if end_of_month else static


@pytest.mark.parametrize("currency, tenor, issue, maturity, end_of_month", ISSUED_AFTER_THE_CYCLE + OFF_THE_CYCLE)
def test_a_first_period_off_the_cycle_is_a_stub_generated_or_stated(currency, tenor, issue, maturity, end_of_month):
    static = static_of(currency, tenor, issue, maturity, end_of_month)
    generated = zz.FixedRateBond.from_static(static)
    calendar, settlement_days = MARKETS[currency]
    schedule = generated_schedule(issue, maturity, tenor, end_of_month, calendar)
    assert_agrees_with_quantlib(generated, schedule, tenor, 0.04, settlement_days)
    # The same dates stated, beside QuantLib given those dates (not told which periods are regular).
    dates = generated.schedule()
    stated = zz.FixedRateBond.from_static(static.with_schedule(dates))
    assert_agrees_with_quantlib(stated, stated_schedule(dates, tenor, end_of_month, calendar), tenor, 0.04,
                                settlement_days)
    assert list(stated.cashflow_records()["amount"]) == list(generated.cashflow_records()["amount"])
    full = 4.0 / (12 // int(tenor[:-1]))
    assert generated.cashflow_records()["amount"][0] < full - 1e-3
    # A note paying in kind capitalises each coupon the cash note pays.
    pik = zz.PaymentInKindBond.from_static(static.paying_in_kind())
    steps = [(after / before - 1.0) * 100.0 for _, before, after in pik.capitalisations()]
    assert steps == pytest.approx(list(generated.cashflow_records()["amount"])[:-1], abs=1e-12)


def test_the_notes_of_the_report_pay_as_quantlib_pays():
    note = zz.FixedRateBond.from_static(static_of("USD", "6M", D(2026, 2, 17), D(2036, 2, 15), False))
    assert note.cashflow_records()["amount"][0] == pytest.approx(2.0 * 179 / 181, abs=1e-12)   # 1.977901
    assert note.accrued_amount(D(2026, 3, 11)) == pytest.approx(2.0 * 22 / 181, abs=1e-12)     # 0.243094
    b = zz.FixedRateBond.from_static(static_of("USD", "6M", D(2023, 7, 17), D(2033, 1, 15), False))
    assert b.cashflow_records()["amount"][0] == pytest.approx(2.0 * 182 / 184, abs=1e-12)      # 1.978261
    assert b.accrued_amount(D(2023, 10, 16)) == pytest.approx(2.0 * 91 / 184, abs=1e-12)       # 0.989130
    eom = static_of("USD", "6M", D(2022, 4, 1), D(2031, 3, 31), True)
    stated = zz.FixedRateBond.from_static(eom.with_schedule(zz.FixedRateBond.from_static(eom).schedule()))
    assert stated.cashflow_records()["amount"][0] == pytest.approx(2.0 * 182 / 183, abs=1e-12)  # 1.989071
    monthly = static_of("USD", "1M", D(2024, 1, 31), D(2025, 4, 30), False)
    stated = zz.FixedRateBond.from_static(monthly.with_schedule(zz.FixedRateBond.from_static(monthly).schedule()))
    assert stated.cashflow_records()["amount"][0] == pytest.approx(4.0 / 12 * 29 / 31, abs=1e-12)  # 0.311828
    assert stated.accrued_amount(D(2024, 2, 15)) == pytest.approx(4.0 / 12 * 15 / 31, abs=1e-12)  # 0.161290


def ql_real_twin(currency, issue, maturity, tenor, coupon):
    """QuantLib's CPIBond on an index flat at its base, so that what it accrues is the real accrued."""
    ql.Settings.instance().evaluationDate = qd(issue)
    index = ql.ZeroInflationIndex("T", ql.CustomRegion("Test", "TT"), False, ql.Monthly, ql.Period(-600, ql.Months),
                                  ql.USDCurrency())
    month = D(issue.year - 2, 1, 1)
    while month <= maturity:
        index.addFixing(qd(month), 280.0, True)
        month = D(month.year + (month.month == 12), month.month % 12 + 1, 1)
    calendar, settlement_days = MARKETS[currency]
    schedule = generated_schedule(issue, maturity, tenor, False, calendar)
    return ql.CPIBond(settlement_days, 100.0, False, 280.0, ql.Period(3, ql.Months), index, ql.CPI.Flat, schedule,
                      [coupon], ql.ActualActual(ql.ActualActual.ISMA, schedule))


@pytest.mark.parametrize("currency, index, calc, issue, maturity, probes, figures", [
    ("USD", "CPURNSA", 65001, D(2023, 7, 17), D(2033, 1, 15), [D(2023, 10, 16), D(2024, 1, 14)], [0.494565, 0.983696]),
    ("GBP", "UK-RPI", 44, D(2023, 1, 9), D(2033, 1, 7), [D(2023, 4, 8), D(2023, 6, 20)], [0.491713, None]),
])
def test_a_linker_issued_after_its_cycle_date_accrues_its_stub(currency, index, calc, issue, maturity, probes,
                                                               figures):
    st = zz.InflationBondStatic("L", currency, index, 280.0, 0.02, 3, "ACT/ACT.ICMA", "6M", 100.0, issue, maturity)
    linker = zz.InflationLinkedBond.from_static(st.with_calc_type(calc))
    theirs = ql_real_twin(currency, issue, maturity, "6M", 0.02)
    for s, figure in zip(probes, figures):
        ours = linker.real_accrued(s)
        if not linker.is_ex_div(s):
            assert ours == pytest.approx(ql.BondFunctions.accruedAmount(theirs, qd(s)), abs=1e-12), s
        if figure is not None:
            assert ours == pytest.approx(figure, abs=5e-7), s


def rolled_on(centre, days):
    calendar = zz.Calendar.center(centre)
    return [calendar.adjust(d, "Following") for d in days]


@pytest.mark.parametrize("currency, centre, days", [
    # Golden Week: 28 April 2019 rolls to 7 May, nine days on.
    ("JPY", "JPTO", [D(y, m, 28) for y in range(2017, 2022) for m in (4, 10)]),
    # London's August bank holidays roll the 25th a day or two further than New York does.
    ("USD", "GBLO", [D(y, m, 25) for y in range(2021, 2029) for m in (2, 8) if D(y, m, 25) <= D(2028, 2, 25)]),
])
def test_a_stated_schedule_rolled_over_a_holiday_run_is_taken(currency, centre, days):
    dates = rolled_on(centre, days)
    static = zz.BondStatic("B", currency, 0.01, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, dates[0], dates[-1])
    bond = zz.FixedRateBond.from_static(static.with_schedule(dates))
    # Every period stands for one on the cycle: a full coupon each.
    assert list(bond.cashflow_records()["amount"])[:-1] == pytest.approx([0.5] * (len(dates) - 1), abs=1e-12)
    # A date rolled on the settlement centre accrues to the cycle date it stands for; one rolled further on another
    # centre's calendar is none of the bond's rolls and accrues as stated.
    own = rolled_on(CENTRES[currency], days)
    accrual = [dates[0]] + [d if r == p else p for d, r, p in zip(days[1:], own[1:], dates[1:])]
    assert zz.FixedRateBond.from_static(static).with_schedule(dates).schedule() == accrual
    stated = zz.BondStatic.from_dict(static.with_schedule(dates).to_dict())
    assert stated.schedule_override == dates


def test_a_stated_maturity_rolled_off_a_month_end_reads_as_that_month_end():
    # 31 December 2050 is a Saturday and 2 January a holiday: the stated maturity is 3 January, which stands for the
    # month end, so the last period is one month on the month-end cycle, as its flagged twin pays.
    stated = zz.BondStatic("M", "USD", 0.04, "Fixed", "ACT/ACT.ICMA", "1M", 100.0, D(2050, 10, 31), D(2051, 1, 3))
    bond = zz.FixedRateBond.from_static(stated.with_schedule([D(2050, 10, 31), D(2050, 11, 30), D(2051, 1, 3)]))
    twin = zz.FixedRateBond.from_static(
        zz.BondStatic("M", "USD", 0.04, "Fixed", "ACT/ACT.ICMA", "1M", 100.0, D(2050, 10, 31),
                      D(2050, 12, 31)).with_end_of_month(True))
    assert list(bond.cashflow_records()["amount"])[:-1] == pytest.approx([4.0 / 12] * 2, abs=1e-12)
    assert list(bond.cashflow_records()["amount"]) == list(twin.cashflow_records()["amount"])


# A security master stores the dates a bond pays on, its maturity included: each nominal coupon date rolled on the
# market's calendar. Several days of the month often fit such dates (a Saturday and a Sunday both roll to the
# Monday, the day before a holiday is its preceding roll, the 30th and the 31st are one date in short months); the
# bond's cycle is one of them, so every regular period pays a full coupon, as the schedule generated from the nominal
# dates pays. QuantLib's reference generates that schedule, rolls its coupon dates on its own calendar for the market
# and keeps which periods it generated regular.
CENTRES = {"USD": "USNY", "GBP": "GBLO", "EUR": "EUTA", "JPY": "JPTO", "SAR": "SARI", "AUD": "AUSY", "CAD": "CATO",
           "CHF": "CHZU"}
PAID_DATES = [
    # currency, tenor, coupon, end of month, nominal dates (the first, where accrual starts, stated as it is)
    ("USD", "6M", 0.04625, True, [D(2024, 2, 29), D(2024, 8, 31), D(2025, 2, 28), D(2025, 8, 31), D(2026, 2, 28)]),
    ("EUR", "12M", 0.04, False, [D(2024, 2, 15), D(2025, 2, 15), D(2026, 2, 15)]),   # a Saturday, then a Sunday
    ("EUR", "12M", 0.04, False, [D(2024, 2, 15), D(2025, 2, 15)]),                   # one period
    ("JPY", "6M", 0.04, False, [D(2026, 3, 20), D(2026, 9, 20), D(2027, 3, 20), D(2027, 9, 20), D(2028, 3, 20)]),
    ("GBP", "12M", 0.05, False, [D(y, 1, 1) for y in range(2026, 2030)]),
    ("GBP", "1M", 0.06, False, [D(2025, 12, 1), D(2026, 1, 1), D(2026, 2, 1)]),      # both coupons on the 2nd
    ("JPY", "1M", 0.06, False, [D(2026, 1, 7), D(2026, 2, 7), D(2026, 3, 7)]),       # both on the 9th
    ("USD", "1M", 0.06, False, [D(2025, 11, 25), D(2025, 12, 25), D(2026, 1, 25)]),  # both on the 26th
    ("USD", "3M", 0.04, False, [D(2028, 9, 30), D(2028, 12, 31), D(2029, 3, 31)]),   # 30 September is on the 31st
    ("SAR", "12M", 0.05, False, [D(y, 4, 30) for y in range(2021, 2028)]),
    # New York closes 10 November 2023 and 2028, which QuantLib's government bond calendar keeps open.
    ("USD", "12M", 0.05, False, [D(y, 11, 10) for y in range(2022, 2029)]),
]


def paid_static(currency, tenor, coupon, end_of_month, dates):
    static = zz.BondStatic("P", currency, coupon, "Fixed", "ACT/ACT.ICMA", tenor, 100.0, dates[0], dates[-1])
    return static.with_end_of_month(True) if end_of_month else static


def paid_on(currency, nominal, convention="Following"):
    calendar = zz.Calendar.center(CENTRES[currency])
    return [nominal[0]] + [calendar.adjust(d, convention) for d in nominal[1:]]


def quantlib_paid_schedule(currency, tenor, end_of_month, nominal):
    """The schedule the paid dates stand for: generated from the nominal dates, accruing unadjusted."""
    return ql.Schedule(qd(nominal[0]), qd(nominal[-1]), ql.Period(FREQUENCIES[tenor]), MARKETS[currency][0],
                       ql.Unadjusted, ql.Unadjusted, ql.DateGeneration.Backward, end_of_month)


@pytest.mark.parametrize("currency, tenor, coupon, end_of_month, nominal", PAID_DATES)
def test_a_schedule_of_paid_dates_keeps_its_bonds_cycle(currency, tenor, coupon, end_of_month, nominal):
    paid = paid_on(currency, nominal)
    static = paid_static(currency, tenor, coupon, end_of_month, paid).with_schedule(paid)
    bond = zz.FixedRateBond.from_static(static)
    full = coupon * 100.0 * int(tenor[:-1]) / 12
    twin = zz.FixedRateBond.from_static(paid_static(currency, tenor, coupon, end_of_month, nominal))
    assert list(bond.cashflow_records()["amount"]) == pytest.approx([full] * (len(paid) - 1) + [100.0], abs=1e-12)
    # Accrual runs between the nominal dates, payment falls on the dates as stated: every record is the twin's.
    assert bond.cashflow_records() == twin.cashflow_records()
    assert bond.schedule() == nominal and static.schedule_override == paid
    if currency != "USD" or tenor != "12M":
        schedule = quantlib_paid_schedule(currency, tenor, end_of_month, nominal)
        assert_agrees_with_quantlib(bond, schedule, tenor, coupon, MARKETS[currency][1])
    # Every door reads the same cycle: the bond's own schedule, a record read back, the security master, and a
    # callable with no calls, whose host is the same bond.
    master = zz.Securities.from_dict({"securities": [{"isin": "P", "security": static.to_dict()}]})
    ctx = zz.MarketContext(paid[0])
    ctx.set_securities(master)
    ctx.pin_discount(currency, zz.DiscountCurve.from_zero_rates(paid[0], [(D(2040, 1, 1), 0.03)]))
    doors = [zz.FixedRateBond.from_static(paid_static(currency, tenor, coupon, end_of_month, paid)).with_schedule(paid),
             zz.FixedRateBond.from_static(zz.BondStatic.from_dict(static.to_dict())),
             zz.Product(zz.BondRef("P")).with_notional(100.0).build_in(ctx)]
    for door in doors:
        assert door.cashflow_records() == bond.cashflow_records()
    assert zz.CallableBond.from_static(static).npv(ctx) == pytest.approx(bond.npv(ctx), abs=1e-12)


@pytest.mark.parametrize("right", [zz.Callability.put, zz.Callability.call])
def test_a_right_on_the_nominal_maturity_of_paid_dates_is_none_as_on_the_twin(right):
    # 15 November 2031 is a Saturday: the redemption is due then and paid on Monday the 17th. A right dated on the
    # Saturday is on the redemption's date, so neither the stated bond nor its twin holds it, and one on the Monday is
    # the stated bond's maturity (the twin refuses it as after its own): a put there would otherwise floor the empty
    # continuation and be paid beside the redemption.
    issue, maturity, ref = D(2026, 1, 15), D(2031, 11, 15), D(2026, 2, 2)

    def static(last):
        return zz.BondStatic("B", "USD", 0.05, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, issue, last, settlement_days=1)

    twin = zz.FixedRateBond.from_static(static(maturity))
    paid = [issue] + twin.cashflow_records()["pay_date"][:-1]
    assert paid[-1] == D(2031, 11, 17)
    ctx = zz.MarketContext(ref)
    ctx.pin_discount("USD", zz.DiscountCurve.from_zero_rates(ref, [(D(2040, 1, 1), 0.04)]))
    ctx.pin_hull_white("USD", 0.03, 0.01)
    held = [right(D(2029, 5, 15), clean=100.0)]
    plain = zz.CallableBond.from_static(static(maturity).with_call_schedule(held)).npv(ctx)
    for last in (maturity, paid[-1]):
        rights = held + [right(last, clean=price) for price in (99.0, 101.0)]
        if last == maturity:
            assert zz.CallableBond.from_static(static(maturity).with_call_schedule(rights)).npv(ctx) == plain
        stated = static(paid[-1]).with_schedule(paid).with_call_schedule(rights)
        assert zz.CallableBond.from_static(stated).npv(ctx) == pytest.approx(plain, abs=1e-10), last


def twin_and_stated(name, coupon, issue, maturity, rights=()):
    """A bond generated from its nominal maturity and the same bond stated as the dates it pays on."""
    def static(last):
        return zz.BondStatic(name, "USD", coupon, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, issue, last,
                             settlement_days=1).with_call_schedule(list(rights))

    paid = [issue] + zz.FixedRateBond.from_static(static(maturity)).cashflow_records()["pay_date"][:-1]
    return static(maturity), static(paid[-1]).with_schedule(paid)


def outcome(value):
    try:
        return value()
    except zz.KorvaneError as refused:
        return str(refused)


def test_a_stated_bond_has_matured_on_the_day_its_redemption_is_due_as_its_twin():
    # Due on Saturday 15 November 2031, paid on Monday the 17th: delivered on the Saturday or the Sunday, the stated
    # bond is refused as its twin is, not priced at nothing.
    twin, stated = twin_and_stated("A", 0.05, D(2026, 1, 15), D(2031, 11, 15))
    assert zz.FixedRateBond.from_static(stated).maturity == D(2031, 11, 17)
    ref = D(2026, 3, 2)
    curve = zz.DiscountCurve.from_zero_rates(ref, [(D(2045, 1, 1), 0.04)])
    other = zz.BondStatic("B", "USD", 0.045, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2026, 2, 15), D(2036, 2, 15),
                          settlement_days=1)

    def forward(static, day):
        return outcome(lambda: zz.BondForward(zz.FixedRateBond.from_static(static), 1e6, 99.0, day)
                       .forward_price_with(curve, curve))

    def future(static, delivery):
        ctx = zz.MarketContext(ref)
        ctx.pin_discount("USD", curve)
        master = zz.Securities()
        master.insert("A", static)
        master.insert("B", other)
        ctx.set_securities(master)
        return outcome(lambda: zz.BondFuture(delivery, [("A", 0.9), ("B", 0.8)]).analyze(ctx, 110.0).theoretical_price)

    for day in (D(2031, 11, 14), D(2031, 11, 15), D(2031, 11, 16)):
        assert forward(stated, day) == forward(twin, day), day
        assert future(stated, day) == future(twin, day), day
    assert ("the forward date 2031-11-16 is on or after the bond's redemption due 2031-11-15 (paid 2031-11-17)"
            in forward(stated, D(2031, 11, 16)))
    assert ('"A" has its redemption due on 2031-11-15 (paid 2031-11-17), on or before delivery on 2031-11-15'
            in future(stated, D(2031, 11, 15)))
    assert isinstance(future(stated, D(2031, 11, 14)), float)


def test_a_forward_or_future_refused_on_a_redemption_paid_after_its_due_date_names_both_days():
    # Due on Sunday 15 May 2033, paid on Monday the 16th, the stated bond's maturity.
    _, stated = twin_and_stated("A", 0.04, D(2023, 5, 15), D(2033, 5, 15))
    bond = zz.FixedRateBond.from_static(stated)
    assert bond.maturity == D(2033, 5, 16)
    with pytest.raises(zz.KorvaneError, match=r"^bond A: the forward date 2033-05-15 is on or after the bond's "
                                              r"redemption due 2033-05-15 \(paid 2033-05-16\): nothing is left to "
                                              r"deliver$"):
        zz.BondForward(bond, 1e6, 99.0, D(2033, 5, 15))
    assert zz.BondForward(bond, 1e6, 99.0, D(2033, 5, 14)).fwd_date == D(2033, 5, 14)
    ctx = zz.MarketContext(D(2033, 3, 1))
    ctx.pin_discount("USD", zz.DiscountCurve.from_zero_rates(D(2033, 3, 1), [(D(2040, 1, 1), 0.04)]))
    master = zz.Securities()
    master.insert("A", stated)
    ctx.set_securities(master)
    with pytest.raises(zz.KorvaneError, match=r'^bond future: "A" has its redemption due on 2033-05-15 '
                                              r'\(paid 2033-05-16\), on or before delivery on 2033-05-15$'):
        zz.BondFuture(D(2033, 5, 15), [("A", 0.9)]).analyze(ctx, 110.0)
    # A yield settling that Sunday has nothing left to receive either, though the redemption is paid the day after.
    for measure, name in ((lambda day: bond.yield_from_price(99.9, day), "yield"),
                          (lambda day: bond.simple_yield(99.9, day), "simple yield")):
        with pytest.raises(zz.KorvaneError, match=rf"^bond A: no {name}: its redemption is due on 2033-05-15 "
                                                  r"\(paid 2033-05-16\), on or before the settlement date "
                                                  r"2033-05-15$"):
            measure(D(2033, 5, 15))
        with pytest.raises(zz.KorvaneError, match=rf"^bond A: no {name}: nothing is paid after the settlement date "
                                                  r"2033-05-16$"):
            measure(D(2033, 5, 16))


@pytest.mark.parametrize("put_on_the_maturity", [False, True])
def test_a_stated_callables_co_terminal_strip_ends_on_the_day_its_redemption_is_due(put_on_the_maturity):
    # Calls on the nominal 15 May / 15 November dates; a put on Saturday 15 November 2031, the day the redemption is
    # due, is no right on either bond and no swaption of the strip.
    valuation = D(2026, 3, 16)
    nominal = [D(y, m, 15) for y in range(2022, 2032) for m in (5, 11) if D(y, m, 15) <= D(2031, 11, 15)]
    rights = [zz.Callability.call(d, clean=100.0) for d in nominal if D(2027, 1, 1) < d < D(2031, 11, 15)]
    if put_on_the_maturity:
        rights.append(zz.Callability.put(D(2031, 11, 15), clean=100.0))
    twin, stated = twin_and_stated("C", 0.05, D(2021, 11, 15), D(2031, 11, 15), rights)

    def fitted(static):
        bond = zz.CallableBond.from_static(static)
        ctx = zz.MarketContext(valuation)
        ctx.pin_hull_white("USD", 0.03, 0.01)
        ctx.pin_discount("USD", zz.DiscountCurve.from_zero_rates(valuation, [(D(2027, 3, 16), 0.04),
                                                                             (D(2036, 3, 16), 0.042)]))
        ctx.pin_swaption_vols("USD", zz.SwaptionVolSurface([1.0, 10.0], [1.0, 10.0],
                                                           [[0.0085, 0.008], [0.0078, 0.0075]], "normal"))
        fit = ctx.calibrate_hull_white("USD", bond=bond)
        return fit.sigma, [f[:2] for f in fit.fits], bond.npv(ctx), bond.vega(ctx)

    ours, theirs = fitted(stated), fitted(twin)
    assert ours[1] == theirs[1] and len(ours[1]) == 9
    assert ours[0] == pytest.approx(theirs[0], abs=1e-10)
    assert ours[2] == pytest.approx(theirs[2], abs=1e-10)
    assert ours[3] == pytest.approx(theirs[3], abs=1e-10)


def test_paid_dates_rolled_on_eight_calendars_pay_as_their_generated_twins():
    rng = random.Random(20260715)
    for _ in range(600):
        currency = rng.choice(list(CENTRES))
        tenor = rng.choice(["1M", "3M", "6M", "12M"])
        months = int(tenor[:-1])
        end_of_month = rng.random() < 0.3
        day = rng.choice([28, 29, 30, 31] if rng.random() < 0.4 else range(1, 32))
        maturity = on_day(rng.randint(2000, 2045), rng.randint(1, 12), 31 if end_of_month else day)
        cycle_day = 31 if end_of_month and (maturity + dt.timedelta(days=1)).day == 1 else maturity.day
        periods = rng.randint(1, 12)
        issue = on_day(maturity.year, maturity.month - periods * months, cycle_day)
        stub = rng.random() < 0.25
        if stub:
            issue += dt.timedelta(days=rng.choice([-1, 1]) * rng.randint(10, 20 * months))
        twin = zz.FixedRateBond.from_static(paid_static(currency, tenor, 0.05, end_of_month, [issue, maturity]))
        nominal = twin.schedule()
        convention = rng.choice(["Following", "MODFOLLOWING", "Preceding"])
        paid = paid_on(currency, nominal, convention)
        if any(not a < b for a, b in zip(paid, paid[1:])):
            continue
        stated = zz.FixedRateBond.from_static(
            paid_static(currency, tenor, 0.05, end_of_month, paid).with_schedule(paid))
        assert_pays_as_its_twin(stated, twin, currency, tenor, paid, convention)


def test_paid_dates_on_a_cycle_of_days_pay_as_their_generated_twins():
    # A cycle of weeks or days is read the same way: the day of the tenor each paid date is or rolled from.
    rng = random.Random(20260716)
    for _ in range(300):
        currency = rng.choice(list(CENTRES))
        tenor = rng.choice(["1W", "2W", "4W", "28D", "91D", "182D"])
        days = int(tenor[:-1]) * (7 if tenor.endswith("W") else 1)
        maturity = D(2030, 1, 1) + dt.timedelta(days=rng.randint(0, 5000))
        if tenor.endswith("W") and maturity.weekday() >= 5 - (currency == "SAR"):
            continue    # a weekly cycle is never read on a weekend day
        issue = maturity - dt.timedelta(days=rng.randint(1, 20) * days)
        twin = zz.FixedRateBond.from_static(paid_static(currency, tenor, 0.05, False, [issue, maturity]))
        convention = rng.choice(["Following", "MODFOLLOWING", "Preceding"])
        paid = paid_on(currency, twin.schedule(), convention)
        if any(not a < b for a, b in zip(paid, paid[1:])):
            continue
        stated = zz.FixedRateBond.from_static(paid_static(currency, tenor, 0.05, False, paid).with_schedule(paid))
        assert_pays_as_its_twin(stated, twin, currency, tenor, paid, convention)


def other_cycle_pays(currency, tenor, nominal, paid, conventions):
    """Whether a cycle other than the one of `nominal` has dates that, each rolled by one of `conventions` on the
    market's calendar, are the coupon dates `paid` too (a Saturday and a Sunday both roll to the Monday, the 30th and
    the 31st are one date in short months, a Friday is a weekend's preceding roll)."""
    calendar = zz.Calendar.center(CENTRES[currency])

    def rolls_to(date, target):
        return any(calendar.adjust(date, c) == target for c in conventions)

    if tenor.endswith("M"):
        for day in range(1, 32):
            dates = [next((c for c in (on_day(n.year, n.month + k, day) for k in (0, -1, 1)) if rolls_to(c, p)), None)
                     for n, p in zip(nominal[1:], paid[1:])]
            if None not in dates and dates != nominal[1:]:
                return True
        return False
    days = int(tenor[:-1]) * (7 if tenor.endswith("W") else 1)
    return any(all(rolls_to(n + dt.timedelta(days=k), p) for n, p in zip(nominal[1:], paid[1:]))
               for k in range(1 - days, days) if k != 0)


def assert_pays_as_its_twin(stated, twin, currency, tenor, paid, convention):
    """Dates no other cycle pays on stand for the twin's cycle: its figures in every period, each coupon paid on its
    date as stated. Dates several cycles pay on (through the bond's own roll, or either way for dates rolled back)
    stand for the one the reading chooses, which no single twin decides: its regular coupons are the twin's."""
    ours, theirs = stated.cashflow_records(), twin.cashflow_records()
    case = (currency, tenor, paid, convention)
    assert ours["pay_date"][:-1] == paid[1:], case
    rolls = ["Following"] if convention == "Following" else ["Following", "Preceding"]
    if other_cycle_pays(currency, tenor, twin.schedule(), paid, rolls):
        assert ours["amount"][1:] == pytest.approx(theirs["amount"][1:], abs=1e-12), case
        return
    assert ours["amount"] == pytest.approx(theirs["amount"], abs=1e-12), case
    assert (ours["accrual_start"], ours["accrual_end"]) == (theirs["accrual_start"], theirs["accrual_end"]), case
    for k in range(0, (paid[-1] - paid[0]).days, 17):
        day = paid[0] + dt.timedelta(days=k)
        assert stated.accrued_amount(day) == pytest.approx(twin.accrued_amount(day), abs=1e-12), (case, day)


def on_day(year, month, day):
    """Day `day` of a month counted from January of `year`, clamped to its end."""
    year, month = year + (month - 1) // 12, (month - 1) % 12 + 1
    return D(year, month, min(day, monthrange(year, month)[1]))


SHORT_LAST = [D(2024, 1, 15), D(2024, 7, 15), D(2025, 1, 15), D(2025, 7, 15), D(2026, 1, 15), D(2026, 7, 15),
              D(2026, 7, 20)]
SHORT_LAST_REACH = ("ex-dividend rule of {rule} of {name} reaches back past the previous coupon date of its 6M "
                    "coupons: the coupon of 2026-07-20 would go ex on 2026-07-06, on or before 2026-07-15")


def short_last():
    return zz.BondStatic("X", "USD", 0.04, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2024, 1, 15), D(2026, 7, 20))


# A rule of 10 business days on the static's doors; the Australian calc type's 14 calendar days, which the bond
# resolves, on the doors that build one.
STATED = short_last().with_schedule(SHORT_LAST)
RECORD = STATED.to_dict() | {"ex_div": {"days": 10, "day_type": "Business"}}
SHORT_LAST_DOORS = {
    "static": (lambda: short_last().with_ex_div(10, "Business").with_schedule(SHORT_LAST), '"X"'),
    "rule on the stated": (lambda: STATED.with_ex_div(10, "Business"), '"X"'),
    "from_dict": (lambda: zz.BondStatic.from_dict(RECORD), '"X"'),
    "master": (lambda: zz.Securities.from_dict({"securities": [{"isin": "X", "security": RECORD}]}), '"X"'),
    "bond schedule": (lambda: zz.FixedRateBond.from_static(short_last().with_ex_div(10, "Business")).with_schedule(
        SHORT_LAST), "bond X"),
    "calc type": (lambda: zz.FixedRateBond.from_static(STATED.with_calc_type(311)), "bond X"),
    "calc type, callable": (lambda: zz.CallableBond.from_static(STATED.with_calc_type(311)), "bond X"),
    "calc type, built from the master": (lambda: built_in(STATED.with_calc_type(311)), "bond X"),
}


@pytest.mark.parametrize("door", list(SHORT_LAST_DOORS))
def test_a_last_stub_shorter_than_its_ex_period_is_refused_at_every_door(door):
    # Each coupon after the first is measured to the coupon stated before it: 20 July goes ex before 15 July is paid.
    through, name = SHORT_LAST_DOORS[door]
    rule = "14 calendar days" if door.startswith("calc type") else "10 business days"
    with pytest.raises(zz.KorvaneError) as refused:
        through()
    assert SHORT_LAST_REACH.format(rule=rule, name=name) in str(refused.value)
    # A rule that lets 15 July be paid first is taken, and the first coupon still steps back to its nominal start.
    assert zz.FixedRateBond.from_static(STATED.with_ex_div(2, "Business")).is_ex_div(D(2026, 7, 16))


# A security master stores the dates a bond pays on; the bond accrues on the cycle dates they stand for, so a stated
# schedule of paid dates is its generated twin in every figure, and QuantLib's bond on the schedule generated from the
# nominal dates (unadjusted accrual, Following payment, the ex period on the market's calendar) in coupons and accrued.
QL_CALENDARS = {"USD": ql.UnitedStates(ql.UnitedStates.FederalReserve), "GBP": ql.UnitedKingdom(),
                "HKD": ql.HongKong()}
ISSUE_CASES = {
    # name: currency, tenor, coupon, end of month, issue, nominal maturity, calc type, first coupon
    "UST on month ends": ("USD", "6M", 0.04625, True, D(2024, 2, 29), D(2026, 2, 28), None, 2.3125),
    "gilt issued off its cycle": ("GBP", "6M", 0.045, False, D(2025, 10, 14), D(2032, 9, 7), None, 1.790055),
    "gilt with its ex rule": ("GBP", "6M", 0.045, False, D(2025, 10, 14), D(2032, 9, 7), 26, 1.790055),
    "first stub to a Sunday": ("USD", "6M", 0.05, False, D(2026, 1, 10), D(2027, 9, 15), None, 0.883978),
    "weekly on Fridays from a Sunday": ("USD", "1W", 0.05, False, D(2026, 1, 4), D(2026, 3, 27), None, 0.068681),
}
QL_PERIODS = {"6M": ql.Period(6, ql.Months), "1W": ql.Period(1, ql.Weeks)}


@pytest.mark.parametrize("name", list(ISSUE_CASES))
def test_paid_dates_accrue_on_the_cycle_dates_they_stand_for(name):
    currency, tenor, coupon, end_of_month, issue, maturity, calc_type, first = ISSUE_CASES[name]
    def static(last):
        return zz.BondStatic("B", currency, coupon, "Fixed", "ACT/ACT.ICMA", tenor, 100.0, issue, last,
                             calc_type=calc_type, settlement_days=1).with_end_of_month(end_of_month)
    twin = zz.FixedRateBond.from_static(static(maturity))
    paid = [issue] + twin.cashflow_records()["pay_date"][:-1]
    stated = static(paid[-1]).with_schedule(paid)
    assert stated.schedule_override == paid and zz.BondStatic.from_dict(stated.to_dict()).schedule_override == paid
    bond = zz.FixedRateBond.from_static(stated)
    assert bond.cashflow_records()["amount"][0] == pytest.approx(first, abs=5e-7)
    assert bond.cashflow_records() == twin.cashflow_records()
    if tenor == "1W":
        # QuantLib's ACT/ACT (ISMA) reads no regular period of a week: the twin is the reference.
        assert bond.accrued_amount(D(2026, 1, 7)) == twin.accrued_amount(D(2026, 1, 7)) > 0.0
        return
    calendar = QL_CALENDARS[currency]
    schedule = ql.Schedule(qd(issue), qd(maturity), QL_PERIODS[tenor], calendar, ql.Unadjusted, ql.Unadjusted,
                           ql.DateGeneration.Backward, end_of_month)
    # QuantLib measures a lone stub against both of its notional periods given the schedule (2.432796); without
    # it, against the regular period ending on its coupon.
    dc = ql.ActualActual(ql.ActualActual.ISMA) if len(paid) == 2 else ql.ActualActual(ql.ActualActual.ISMA, schedule)
    ex = (ql.Period(7, ql.Days), calendar, ql.Unadjusted, False) if calc_type == 26 else ()
    theirs = ql.FixedRateBond(0, 100.0, schedule, [coupon], dc, ql.Following, 100.0, qd(issue), calendar, *ex)
    assert bond.cashflow_records()["amount"][:-1] == pytest.approx([c.amount() for c in theirs.cashflows()[:-1]],
                                                                    abs=1e-12)
    assert bond.cashflow_records()["pay_date"] == [pd(c.date()) for c in theirs.cashflows()]
    ours = zz.Calendar.center(CENTRES.get(currency, "HKHK"))
    day = issue
    while day < paid[-1]:
        if ours.is_business_day(day):
            assert bond.accrued_amount(day) == pytest.approx(twin.accrued_amount(day), abs=1e-13), day
            assert bond.accrued_amount(day) == pytest.approx(ql.BondFunctions.accruedAmount(theirs, qd(day)),
                                                             abs=1e-12), day
        day += dt.timedelta(days=1)


# Paid dates another reading explains better than the twin's cycle: a start counts against a cycle it lies within a
# week of, so a start a day after its cycle date (or one Preceding roll of another day's date) moves the reading where
# the other dates leave it no fewer unexplained. The dates are read as stated: full coupons on the other cycle.
@pytest.mark.parametrize("currency, issue, maturity, paid, read, first", [
    # the 12th leaves the Saturday start unexplained, the 13th the Friday 12 June 2037; more dates are on the 13th
    ("USD", D(2036, 12, 13), D(2038, 12, 12), [D(2036, 12, 13), D(2037, 6, 12), D(2037, 12, 14), D(2038, 6, 14),
                                               D(2038, 12, 13)], [D(2037, 6, 13), D(2037, 12, 13), D(2038, 6, 13)], 2.5),
    # the 14th through Preceding explains every date, the Friday start 13 June 2025 too; the 12th leaves the start.
    # A start is where accrual starts, never a roll: a long first period, 2.5 * (1 + 1 / 182)
    ("HKD", D(2025, 6, 13), D(2027, 6, 12), [D(2025, 6, 13), D(2025, 12, 12), D(2026, 6, 12), D(2026, 12, 14),
                                             D(2027, 6, 14)], [D(2025, 12, 14), D(2026, 6, 14), D(2026, 12, 14)],
     2.5 * (1 + 1 / 182)),
    # one period from Saturday 1 April to Friday 29 September: the 1st through Preceding explains both ends
    ("USD", D(2006, 4, 1), D(2006, 9, 29), [D(2006, 4, 1), D(2006, 9, 29)], [], 2.5),
])
def test_paid_dates_another_reading_explains_better_are_read_on_it(currency, issue, maturity, paid, read, first):
    static = zz.BondStatic("B", currency, 0.05, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, issue, paid[-1])
    records = zz.FixedRateBond.from_static(static.with_schedule(paid)).cashflow_records()
    assert records["accrual_end"][:-2] == read
    assert records["amount"][:-1] == pytest.approx([first] + [2.5] * (len(paid) - 2), abs=1e-12)
    assert records["pay_date"][:-1] == paid[1:]


def test_explicit_ex_dates_keyed_by_the_paid_dates_keep_applying():
    # Saturday 7 March 2026 is paid on Monday the 9th: an ex date keyed by either detaches that coupon, and the
    # stated bond accrues and goes ex as its twin does.
    issue, maturity = D(2025, 10, 14), D(2032, 9, 7)
    gilt = zz.BondStatic("G", "GBP", 0.045, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, issue, maturity, settlement_days=1)
    twin = zz.FixedRateBond.from_static(gilt.with_ex_div_dates([(D(2026, 3, 7), D(2026, 2, 20))]))
    paid = [issue] + twin.cashflow_records()["pay_date"][:-1]
    stated = zz.FixedRateBond.from_static(gilt.with_ex_div_dates([(D(2026, 3, 9), D(2026, 2, 20))]).with_schedule(paid))
    for day in (D(2026, 2, 19), D(2026, 2, 20), D(2026, 3, 6), D(2026, 3, 9), D(2026, 3, 10)):
        assert stated.is_ex_div(day) == twin.is_ex_div(day), day
        assert stated.accrued_amount(day) == pytest.approx(twin.accrued_amount(day), abs=1e-13), day
    assert stated.is_ex_div(D(2026, 2, 20)) and stated.accrued_amount(D(2026, 2, 20)) < 0.0


SWEEP_CENTRES = ["USD", "GBP", "EUR", "JPY", "AUD", "CHF"]


def test_random_bonds_stated_as_their_paid_dates_are_their_twins():
    # Several calendars, tenors of months and of weeks, first stubs (issues off the cycle), last stubs (a stated
    # twin ending off the cycle on a business day), ex rules: each twin's paid dates, stated, give the twin's coupons,
    # accrual dates and accrued, where no other cycle pays on those dates.
    rng = random.Random(20261215)
    for _ in range(400):
        currency = rng.choice(SWEEP_CENTRES)
        calendar = zz.Calendar.center(CENTRES[currency])
        tenor = rng.choice(["1M", "3M", "6M", "12M", "1W", "2W", "4W"])
        months = tenor.endswith("M")
        end_of_month = months and rng.random() < 0.3
        span = 30 * int(tenor[:-1]) if months else 7 * int(tenor[:-1])
        if months:
            day = 31 if end_of_month else rng.randint(1, 31)
            maturity = on_day(rng.randint(2026, 2040), rng.randint(1, 12), day)
            cycle_day = 31 if end_of_month and (maturity + dt.timedelta(days=1)).day == 1 else maturity.day
            issue = on_day(maturity.year, maturity.month - rng.randint(1, 8) * int(tenor[:-1]), cycle_day)
        else:
            maturity = D(2026, 1, 1) + dt.timedelta(days=rng.randint(0, 5000))
            issue = maturity - dt.timedelta(days=rng.randint(1, 12) * span)
        if rng.random() < 0.4:
            issue += dt.timedelta(days=rng.choice([-1, 1]) * rng.randint(1, span - 1))
        if not issue < maturity:
            continue
        rule = (rng.randint(1, 7 if months else 2), rng.choice(["Business", "Calendar"])) if rng.random() < 0.4 else None

        def static(first, last, rule=rule):
            st = paid_static(currency, tenor, 0.05, end_of_month, [first, last])
            return st.with_ex_div(*rule) if rule else st

        nominal = zz.FixedRateBond.from_static(static(issue, maturity, None)).schedule()
        if rng.random() < 0.3:
            # A last period within a roll of a whole one reads as that period rolled back where a cycle reaches the
            # maturity so: a stub here ends further from the next cycle date.
            end = nominal[-1] + dt.timedelta(days=rng.randint(1, span - (8 if months else 4)))
            if not calendar.is_business_day(end):
                continue
            nominal = nominal + [end]
        paid = paid_on(currency, nominal)
        if any(not a < b for a, b in zip(paid, paid[1:])):
            continue
        # Another cycle's dates paid on the same days, the end of a last stub aside, stand for that cycle as well.
        coupons = len(nominal) - (1 if nominal[-1] != maturity else 0)
        if other_cycle_pays(currency, tenor, nominal[:coupons], paid[:coupons], ["Following"]):
            continue
        try:
            last = nominal[-1] if nominal[-1] != maturity else None
            twin = zz.FixedRateBond.from_static(static(issue, maturity) if last is None else
                                                static(nominal[0], last).with_schedule(nominal))
        except zz.KorvaneError:
            # The same rule reaches past the same coupon, stated as paid.
            with pytest.raises(zz.KorvaneError):
                zz.FixedRateBond.from_static(static(paid[0], paid[-1]).with_schedule(paid))
            continue
        stated = zz.FixedRateBond.from_static(static(paid[0], paid[-1]).with_schedule(paid))
        ours, theirs = stated.cashflow_records(), twin.cashflow_records()
        case = (currency, tenor, end_of_month, rule, paid)
        assert ours["amount"] == pytest.approx(theirs["amount"], abs=1e-12), case
        for key in ("accrual_start", "accrual_end", "pay_date"):
            assert ours[key] == theirs[key], case
        for k in range(0, (paid[-1] - paid[0]).days, 3):
            day = paid[0] + dt.timedelta(days=k)
            assert stated.accrued_amount(day) == pytest.approx(twin.accrued_amount(day), abs=1e-12), (case, day)


# A last stub stated on its own dates may end beside a weekend or holiday on the cycle's day of the month in a month
# the cycle does not pay: 15 November is no date of a 15 February / 15 August cycle, so nothing there was rolled, and
# the stub accrues to its end as stated, measured against the regular period from its start.
HALF_YEARLY_TO_2031 = [D(2029, 2, 15), D(2029, 8, 15), D(2030, 2, 15), D(2030, 8, 15), D(2031, 2, 15),
                       D(2031, 8, 15)]


@pytest.mark.parametrize("end, stub, on_sunday", [
    (D(2031, 11, 14), 1.236413, None),       # Friday before Saturday 15 November
    (D(2031, 11, 17), 1.277174, 1.263587),   # Monday after it
])
def test_a_last_stub_ending_beside_a_weekend_in_a_month_the_cycle_does_not_pay_ends_as_stated(end, stub, on_sunday):
    stated = zz.BondStatic("X", "USD", 0.05, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, HALF_YEARLY_TO_2031[0], end)
    bond = zz.FixedRateBond.from_static(stated.with_schedule(HALF_YEARLY_TO_2031 + [end]))
    with_ex = zz.FixedRateBond.from_static(stated.with_ex_div(7, "Calendar").with_schedule(HALF_YEARLY_TO_2031 + [end]))
    calendar = ql.UnitedStates(ql.UnitedStates.GovernmentBond)
    schedule = ql.Schedule(qd(HALF_YEARLY_TO_2031[0]), qd(end), ql.Period(6, ql.Months), calendar, ql.Unadjusted,
                           ql.Unadjusted, ql.DateGeneration.Backward, False, ql.Date(), qd(HALF_YEARLY_TO_2031[-1]))
    dc = ql.ActualActual(ql.ActualActual.ISMA, schedule)
    theirs = ql.FixedRateBond(0, 100.0, schedule, [0.05], dc, ql.Following, 100.0, schedule.startDate(), calendar)
    theirs_ex = ql.FixedRateBond(0, 100.0, schedule, [0.05], dc, ql.Following, 100.0, schedule.startDate(), calendar,
                                 ql.Period(7, ql.Days), ql.NullCalendar(), ql.Unadjusted, False)
    records = bond.cashflow_records()
    assert (records["accrual_end"][-2], records["pay_date"][-2]) == (end, end)
    assert records["amount"][-2] == pytest.approx(stub, abs=5e-7)
    # Every door reads the same dates: a record read back, the security master, a callable with no calls.
    static = stated.with_schedule(HALF_YEARLY_TO_2031 + [end])
    ctx = zz.MarketContext(D(2031, 3, 3))
    ctx.set_securities(zz.Securities.from_dict({"securities": [{"isin": "X", "security": static.to_dict()}]}))
    ctx.pin_discount("USD", zz.DiscountCurve.from_zero_rates(D(2031, 3, 3), [(D(2040, 1, 1), 0.03)]))
    for door in (zz.FixedRateBond.from_static(zz.BondStatic.from_dict(static.to_dict())),
                 zz.Product(zz.BondRef("X")).with_notional(100.0).build_in(ctx)):
        assert door.cashflow_records() == records
    assert zz.CallableBond.from_static(static).npv(ctx) == pytest.approx(bond.npv(ctx), abs=1e-12)
    assert records["amount"] == pytest.approx([c.amount() for c in theirs.cashflows()], abs=1e-12)
    if on_sunday is not None:
        assert bond.accrued_amount(D(2031, 11, 16)) == pytest.approx(on_sunday, abs=5e-7)
    # On business days: on Saturday 15 February QuantLib counts the coupon paid on the Monday as still to come.
    us = zz.Calendar.center("USNY")
    day = D(2031, 2, 1)
    while day < end:
        if us.is_business_day(day):
            assert bond.accrued_amount(day) == pytest.approx(ql.BondFunctions.accruedAmount(theirs, qd(day)),
                                                             abs=1e-12), day
        # The stub's coupon is paid on its date, from which QuantLib counts the ex period too.
        if day > HALF_YEARLY_TO_2031[-1]:
            assert with_ex.accrued_amount(day) == pytest.approx(ql.BondFunctions.accruedAmount(theirs_ex, qd(day)),
                                                                abs=1e-12), day
        day += dt.timedelta(days=1)
    # Ex a week before the stub's own end.
    assert with_ex.is_ex_div(end - dt.timedelta(days=7)) and not with_ex.is_ex_div(end - dt.timedelta(days=8))
    # Street yields discount from the coupon dates, as QuantLib's bond paying them unadjusted does.
    street = ql.FixedRateBond(0, 100.0, schedule, [0.05], dc, ql.Unadjusted, 100.0, schedule.startDate(), calendar)
    rate = ql.InterestRate(0.043, dc, ql.Compounded, ql.Semiannual)
    for s in (D(2031, 8, 16), D(2031, 11, 13)):
        clean = ql.BondFunctions.cleanPrice(street, rate, qd(s))
        assert bond.price_from_yield(0.043, s) == pytest.approx(clean, abs=1e-10)
        assert bond.yield_from_price(clean, s) == pytest.approx(0.043, abs=1e-9)
        assert bond.duration(0.043, s) == pytest.approx(
            ql.BondFunctions.duration(street, rate, ql.Duration.Modified, qd(s)), abs=1e-10)


STUB_CALENDARS = {"USD": ql.UnitedStates(ql.UnitedStates.GovernmentBond), "GBP": ql.UnitedKingdom(),
                  "EUR": ql.TARGET(), "JPY": ql.Japan(), "SAR": ql.SaudiArabia(), "AUD": ql.Australia(),
                  "CAD": ql.Canada(), "CHF": ql.Switzerland()}


def last_stubs_beside_closed_days(count, seed):
    """Month-tenor schedules on their cycle (stated nominal or as paid), each ending in a last stub on the business
    day before or after a closed day that is the cycle's day of the month in a month the cycle does not pay."""
    rng = random.Random(seed)
    while count:
        currency = rng.choice(list(STUB_CALENDARS))
        calendar = zz.Calendar.center(CENTRES[currency])
        months, day = rng.choice([3, 6, 12]), rng.randint(1, 31)
        year, month = rng.randint(2000, 2045), rng.randint(1, 12)
        nominal = [on_day(year, month + k * months, day) for k in range(rng.randint(2, 9))]
        closed = on_day(nominal[-1].year, nominal[-1].month + rng.randint(1, months - 1), day)
        if calendar.is_business_day(closed):
            continue
        end = calendar.adjust(closed, rng.choice(["Following", "Preceding"]))
        stated = paid_on(currency, nominal) if rng.random() < 0.5 else nominal
        if not nominal[-1] < end < on_day(nominal[-1].year, nominal[-1].month + months, day) or \
                not stated[-1] < end or other_cycle_pays(currency, f"{months}M", nominal, stated, ["Following"]):
            continue
        count -= 1
        yield currency, months, rng.randint(1, 9) / 100, nominal, stated, end, rng.choice([None, 3, 7])


def test_random_last_stubs_stated_beside_closed_days_on_eight_calendars_pay_as_quantlib():
    for currency, months, coupon, nominal, stated, end, ex in last_stubs_beside_closed_days(150, 20261216):
        case = (currency, months, nominal, stated, end, ex)
        # A cycle on the 31st is a month-end note's, flagged so on both sides.
        end_of_month = max(d.day for d in nominal) == 31
        static = zz.BondStatic("S", currency, coupon, "Fixed", "ACT/ACT.ICMA", f"{months}M", 100.0, stated[0], end)
        static = static.with_end_of_month(end_of_month)
        bond = zz.FixedRateBond.from_static((static.with_ex_div(ex, "Calendar") if ex else static)
                                            .with_schedule(stated + [end]))
        # QuantLib takes the dates as they accrue, each period before the stub regular (it reads a 30 August to 28
        # February period as irregular otherwise), paying unadjusted so that yields run on the coupon dates.
        regular = ql.BoolVector([True] * (len(nominal) - 1) + [False])
        schedule = ql.Schedule(ql.DateVector([qd(d) for d in nominal + [end]]), STUB_CALENDARS[currency],
                               ql.Unadjusted, ql.Unadjusted, ql.Period(FREQUENCIES[f"{months}M"]),
                               ql.DateGeneration.Backward, end_of_month, regular)
        dc = ql.ActualActual(ql.ActualActual.ISMA, schedule)
        ex_period = (ql.Period(ex, ql.Days), ql.NullCalendar(), ql.Unadjusted, False) if ex else ()
        theirs = ql.FixedRateBond(0, 100.0, schedule, [coupon], dc, ql.Unadjusted, 100.0, qd(nominal[0]),
                                  ql.NullCalendar(), *ex_period)
        records = bond.cashflow_records()
        assert records["accrual_end"][:-1] == nominal[1:] + [end], case
        assert records["amount"] == pytest.approx([c.amount() for c in theirs.cashflows()], abs=1e-12), case
        for k in range((end - nominal[-2]).days):
            day = nominal[-2] + dt.timedelta(days=k)
            assert bond.accrued_amount(day) == pytest.approx(ql.BondFunctions.accruedAmount(theirs, qd(day)),
                                                             abs=1e-12), (case, day)
        rate = ql.InterestRate(0.04, dc, ql.Compounded, FREQUENCIES[f"{months}M"])
        for s in (nominal[-1] + dt.timedelta(days=1), nominal[-1] + (end - nominal[-1]) / 2):
            assert bond.price_from_yield(0.04, s) == pytest.approx(
                ql.BondFunctions.cleanPrice(theirs, rate, qd(s)), abs=1e-10), (case, s)
            assert bond.duration(0.04, s) == pytest.approx(
                ql.BondFunctions.duration(theirs, rate, ql.Duration.Modified, qd(s)), abs=1e-10), (case, s)


# A coupon paid off every roll of its cycle date (after a closure the centre's calendar does not hold, by another
# centre's paying agent, or on a corrected date) is a boundary of its own, and the other stated dates keep the cycle
# they reach as the bond pays, whichever day the maturity is paid on: the same bond's twin generated from the nominal
# maturity in every other date, amount and accrued, and QuantLib's bond on the nominal dates with that one in place.
def one_coupon_late():
    """Paid on the US centre from 15 May 2026 to Saturday 15 November 2031 (paid Monday the 17th), the coupon of
    Wednesday 15 November 2028 paid on the Thursday."""
    us = zz.Calendar.center("USNY")
    twin = zz.BondStatic("T", "USD", 0.05, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2026, 5, 15), D(2031, 11, 15))
    nominal = zz.FixedRateBond.from_static(twin).schedule()
    paid = [nominal[0]] + [us.adjust(d, "Following") for d in nominal[1:]]
    paid[paid.index(D(2028, 11, 15))] = D(2028, 11, 16)
    accrual = [D(2028, 11, 16) if d == D(2028, 11, 15) else d for d in nominal]
    return twin, paid, accrual


def stub_after_a_holiday():
    """15 February / 15 August to a last stub ending Monday 17 November 2031, the coupon of Saturday 15 February 2031
    stored as Monday the 17th, a holiday the centre pays after."""
    dates = [D(2029, 2, 15), D(2029, 8, 15), D(2030, 2, 15), D(2030, 8, 15), D(2031, 2, 17), D(2031, 8, 15),
             D(2031, 11, 17)]
    return None, dates, dates


def stated_doors(paid, currency="USD", tenor="6M", coupon=0.05, end_of_month=False):
    """The stated bond through every door: its static, a bond's with_schedule, a record read back, the security
    master (plain, and as an issuer's credit-risky bond), and a booked trade (its value)."""
    static = zz.BondStatic("B", currency, coupon, "Fixed", "ACT/ACT.ICMA", tenor, 100.0, paid[0], paid[-1])
    static = static.with_end_of_month(end_of_month)
    stated = static.with_schedule(paid)
    ctx = zz.MarketContext(paid[0])
    ctx.set_securities(zz.Securities.from_dict({"securities": [
        {"isin": "B", "security": stated.to_dict()},
        {"isin": "R", "security": zz.BondStatic.from_dict(stated.to_dict() | {"instrument_id": "R"})
         .with_credit_entity("ACME").to_dict()}]}))
    ctx.pin_discount(currency, zz.DiscountCurve.from_zero_rates(paid[0], [(D(2045, 1, 1), 0.03)]))
    book = zz.Book("B", currency)
    book.book(zz.Product(zz.BondRef("B")).with_notional(1e6), id="T", counterparty="C", trade_date=paid[0])
    doors = {"static": zz.FixedRateBond.from_static(stated),
             "with_schedule": zz.FixedRateBond.from_static(static).with_schedule(paid),
             "from_dict": zz.FixedRateBond.from_static(zz.BondStatic.from_dict(stated.to_dict())),
             "master": zz.Product(zz.BondRef("B")).with_notional(100.0).build_in(ctx),
             "credit-risky": zz.Product(zz.BondRef("R")).with_notional(100.0).build_in(ctx)}
    return doors, book.npv(ctx), ctx


@pytest.mark.parametrize("case, stub, paid_day", [
    (one_coupon_late, 2.5, D(2030, 11, 15)),          # a Friday coupon of a bond maturing on a Saturday
    (stub_after_a_holiday, 1.277174, D(2030, 2, 15)),
])
def test_one_coupon_paid_off_its_roll_is_a_boundary_of_its_own_at_every_door(case, stub, paid_day):
    twin, paid, accrual = case()
    doors, booked, ctx = stated_doors(paid)
    bond = doors["static"]
    records = bond.cashflow_records()
    assert records["accrual_end"][:-1] == accrual[1:]
    assert records["amount"][-2] == pytest.approx(stub, abs=5e-7)
    for name, door in doors.items():
        assert door.cashflow_records() == records, name
    assert booked == pytest.approx(bond.npv(ctx) / 100.0 * 1e6, rel=1e-13)
    # The day a coupon is paid on accrues nothing.
    assert bond.accrued_amount(paid_day) == 0.0
    calendar = ql.UnitedStates(ql.UnitedStates.GovernmentBond)
    regular = ql.BoolVector([True] * (len(accrual) - 2) + [twin is not None])
    schedule = ql.Schedule(ql.DateVector([qd(d) for d in accrual]), calendar, ql.Unadjusted, ql.Unadjusted,
                           ql.Period(6, ql.Months), ql.DateGeneration.Backward, False, regular)
    theirs = ql.FixedRateBond(0, 100.0, schedule, [0.05], ql.ActualActual(ql.ActualActual.ISMA, schedule),
                              ql.Following, 100.0, schedule.startDate(), calendar)
    assert records["amount"] == pytest.approx([c.amount() for c in theirs.cashflows()], abs=1e-12)
    assert records["pay_date"] == [pd(c.date()) for c in theirs.cashflows()]
    us = zz.Calendar.center("USNY")
    twin_bond = zz.FixedRateBond.from_static(twin) if twin else None
    day = paid[0]
    while day < paid[-1]:
        if us.is_business_day(day):
            assert bond.accrued_amount(day) == pytest.approx(ql.BondFunctions.accruedAmount(theirs, qd(day)),
                                                             abs=1e-12), day
        # Outside the two periods the late coupon bounds, every day accrues as on the twin.
        if twin_bond and not D(2028, 5, 15) <= day < D(2029, 5, 15):
            assert bond.accrued_amount(day) == pytest.approx(twin_bond.accrued_amount(day), abs=1e-13), day
        day += dt.timedelta(days=1)


OFF_THE_ROLL = [
    # currency, tenor, coupon, end of month, issue, nominal maturity, the coupon date paid off its roll, paid on
    ("EUR", "6M", 0.025, False, D(2008, 10, 31), D(2010, 10, 31), D(2010, 4, 30), D(2010, 5, 4)),
    ("CHF", "3M", 0.025, False, D(2037, 9, 10), D(2039, 9, 10), D(2039, 3, 10), D(2039, 3, 14)),
    ("GBP", "6M", 0.0725, True, D(2002, 9, 30), D(2007, 9, 30), D(2005, 9, 30), D(2005, 10, 4)),
    ("AUD", "6M", 0.01, False, D(2012, 12, 29), D(2019, 6, 29), D(2014, 12, 29), D(2014, 12, 30)),
    ("SAR", "12M", 0.05, False, D(1998, 3, 30), D(2007, 3, 30), D(2004, 3, 30), D(2004, 3, 31)),
    ("JPY", "6M", 0.01, False, D(2006, 6, 21), D(2014, 6, 21), D(2006, 12, 21), D(2006, 12, 20)),   # paid early
    ("CAD", "1M", 0.01, False, D(2028, 4, 2), D(2030, 1, 12), D(2029, 3, 12), D(2029, 3, 9)),        # first stub
    ("USD", "12M", 0.025, False, D(2031, 12, 13), D(2040, 5, 5), D(2032, 5, 5), D(2032, 5, 6)),
    ("AUD", "2W", 0.05, False, D(2022, 8, 8), D(2022, 9, 19), D(2022, 8, 22), D(2022, 8, 18)),       # weeks
]


@pytest.mark.parametrize("currency, tenor, coupon, end_of_month, issue, maturity, nominal_date, paid_date",
                         OFF_THE_ROLL)
def test_paid_dates_with_one_off_its_roll_keep_their_cycle_on_eight_calendars(currency, tenor, coupon, end_of_month,
                                                                              issue, maturity, nominal_date,
                                                                              paid_date):
    def static(first, last):
        st = zz.BondStatic("S", currency, coupon, "Fixed", "ACT/ACT.ICMA", tenor, 100.0, first, last)
        return st.with_end_of_month(end_of_month)

    twin = zz.FixedRateBond.from_static(static(issue, maturity))
    nominal = twin.schedule()
    k = nominal.index(nominal_date)
    paid = paid_on(currency, nominal)
    paid[k] = paid_date
    bond = zz.FixedRateBond.from_static(static(paid[0], paid[-1]).with_schedule(paid))
    ours, theirs = bond.cashflow_records(), twin.cashflow_records()
    accrual = nominal[:k] + [paid_date] + nominal[k + 1:]
    assert ours["accrual_end"][:-1] == accrual[1:]
    assert ours["pay_date"][:-1] == paid[1:]
    # Every coupon is the twin's: the periods the date bounds pay what the cycle's pay there, a stub as a
    # regular period. Outside them every day accrues as on the twin.
    assert ours["amount"] == theirs["amount"]
    end = nominal[k + 1] if k + 1 < len(nominal) else nominal[-1]
    for i in range(0, (nominal[-1] - nominal[0]).days, 3):
        day = nominal[0] + dt.timedelta(days=i)
        if not nominal[k - 1] <= day < end:
            assert bond.accrued_amount(day) == pytest.approx(twin.accrued_amount(day), abs=1e-12), day
    if tenor.endswith("W"):
        return    # QuantLib's ACT/ACT (ISMA) reads no regular period of weeks
    # QuantLib on the nominal dates with the one paid off its roll in place, paying Following on the market's calendar.
    generated = ql.Schedule(qd(issue), qd(maturity), ql.Period(FREQUENCIES[tenor]), ql.NullCalendar(), ql.Unadjusted,
                            ql.Unadjusted, ql.DateGeneration.Backward, end_of_month)
    # The periods the moved coupon bounds are as regular as the cycle's own there, first, middle or last alike.
    regular = [generated.isRegular(i) for i in range(1, len(nominal))]
    assert_pays_as_quantlib(bond, currency, tenor, coupon, end_of_month, accrual, regular, paid[-1], nominal)


def ql_bond_on(dates, currency, tenor, coupon, end_of_month, regular):
    calendar = STUB_CALENDARS[currency]
    schedule = ql.Schedule(ql.DateVector([qd(d) for d in dates]), calendar, ql.Unadjusted, ql.Unadjusted,
                           ql.Period(FREQUENCIES[tenor]), ql.DateGeneration.Backward, end_of_month,
                           ql.BoolVector(regular))
    return ql.FixedRateBond(0, 100.0, schedule, [coupon], ql.ActualActual(ql.ActualActual.ISMA, schedule),
                            ql.Following, 100.0, qd(dates[0]), calendar)


def assert_pays_as_quantlib(bond, currency, tenor, coupon, end_of_month, accrual, regular, last_day, cycle=None):
    """QuantLib's bond on `accrual` (the nominal dates with any moved one in place) with the periods' regularity
    given, paying Following on the market's calendar: every coupon, and the accrued on every day both calendars
    open from the first accrual date to `last_day`. Every coupon is QuantLib's on the `cycle` dates (the moved one at
    its cycle date): a stub bounded by the moved date pays the cycle's stub, and its days accrue apart."""
    ql_bond = ql_bond_on(accrual, currency, tenor, coupon, end_of_month, regular)
    on_cycle = ql_bond_on(cycle or accrual, currency, tenor, coupon, end_of_month, regular)
    assert bond.cashflow_records()["amount"] == pytest.approx([c.amount() for c in on_cycle.cashflows()], abs=1e-12)
    cycle = cycle or accrual
    apart = [(accrual[i], accrual[i + 1]) for i in (0, len(accrual) - 2)
             if not regular[i] and (accrual[i], accrual[i + 1]) != (cycle[i], cycle[i + 1])]
    ours = zz.Calendar.center(CENTRES[currency])
    for i in range((last_day - accrual[0]).days):
        day = accrual[0] + dt.timedelta(days=i)
        if any(a <= day < b for a, b in apart):
            continue
        if ours.is_business_day(day) and STUB_CALENDARS[currency].isBusinessDay(qd(day)):
            assert bond.accrued_amount(day) == pytest.approx(ql.BondFunctions.accruedAmount(ql_bond, qd(day)),
                                                             abs=1e-12), day


# One coupon or the redemption paid off its roll never moves the cycle the other dates are read on: the reading that
# leaves the fewest dates unexplained keeps them (on a bond flagged end of month, a coupon paid the business day
# before a closed month end is explained by month ends), and the late date is a boundary of its own.
def two_week_note():
    """Mondays from 6 January 2031 paid on Sydney's Following roll, the coupon of 19 May paid the Friday before."""
    static = zz.BondStatic("T", "AUD", 0.05, "Fixed", "ACT/ACT.ICMA", "2W", 100.0, D(2031, 1, 6), D(2031, 12, 29))
    nominal = zz.FixedRateBond.from_static(static).schedule()
    paid = paid_on("AUD", nominal)
    paid[paid.index(D(2031, 5, 19))] = D(2031, 5, 16)
    return paid, [D(2031, 5, 16) if d == D(2031, 5, 19) else d for d in nominal]


CHF_LATE_COUPON = [D(2032, 12, 31), D(2034, 1, 3), D(2035, 1, 3), D(2036, 1, 3), D(2036, 12, 31), D(2037, 12, 31),
                   D(2038, 12, 31), D(2040, 1, 3), D(2040, 7, 31)]
CHF_LATE_REDEMPTION = [D(2030, 12, 31), D(2031, 12, 31), D(2032, 12, 31), D(2034, 1, 3), D(2035, 1, 3),
                       D(2035, 12, 31), D(2036, 12, 31), D(2038, 1, 4)]
GILT = [D(2024, 3, 20), D(2024, 8, 30), D(2025, 3, 5), D(2025, 9, 1), D(2026, 3, 2), D(2026, 9, 1), D(2027, 3, 1)]
MONTH_END_NOTE = [D(2025, 1, 31), D(2025, 8, 4), D(2026, 2, 2), D(2026, 7, 31), D(2027, 2, 1)]
OFF_ONE_DATE = {
    # name: currency, tenor, coupon, end of month, (paid, accrual dates), (a day, its accrued), {coupon: amount},
    # QuantLib's regularity of each period (None: its ACT/ACT (ISMA) reads no period of weeks)
    "month-end note, 31 Jul 2025 paid Mon 4 Aug": (
        "USD", "6M", 0.04, True,
        (MONTH_END_NOTE, [D(2025, 1, 31), D(2025, 8, 4), D(2026, 1, 31), D(2026, 7, 31), D(2027, 1, 31)]),
        (D(2026, 7, 31), 0.0), {0: 2.0, 1: 2.0, 2: 2.0, 3: 2.0}, [True] * 4),
    "CHF annual, 31 Dec 2035 paid 3 Jan 2036, last stub": (
        "CHF", "12M", 0.0775, False,
        (CHF_LATE_COUPON, [D(y, 12, 31) for y in range(2032, 2035)] + [D(2036, 1, 3)]
         + [D(y, 12, 31) for y in range(2036, 2040)] + [D(2040, 7, 31)]),
        (D(2036, 12, 31), 0.0), {7: 7.75 * 213 / 366}, [True] * 7 + [False]),
    "two-week AUD note, 19 May paid the Friday before": (
        "AUD", "2W", 0.05, False, two_week_note(), (D(2031, 5, 16), 0.0), {0: 5.0 / 52}, None),
    "month-end gilt, 31 Aug 2024 paid Fri 30 Aug, 28 Feb 2025 paid 5 Mar": (
        "GBP", "6M", 0.05, True,
        (GILT, [D(2024, 3, 20), D(2024, 8, 31), D(2025, 3, 5), D(2025, 8, 31), D(2026, 2, 28), D(2026, 8, 31),
                D(2027, 2, 28)]),
        (D(2026, 8, 28), 2.5 * 181 / 184), {}, [False] + [True] * 5),  # 28 Feb to 28 Aug of 28 Feb to 31 Aug
    "CHF annual, redemption of 31 Dec 2037 paid Mon 4 Jan 2038": (
        "CHF", "12M", 0.04, False,
        (CHF_LATE_REDEMPTION, [D(y, 12, 31) for y in range(2030, 2037)] + [D(2038, 1, 4)]),
        (D(2032, 12, 31), 0.0), {i: 4.0 for i in range(6)}, [True] * 6 + [False]),
}
QL_CENTRES = {"USD": ql.UnitedStates(ql.UnitedStates.GovernmentBond), "CHF": ql.Switzerland(),
              "GBP": ql.UnitedKingdom()}


@pytest.mark.parametrize("name", OFF_ONE_DATE)
def test_a_date_off_its_roll_moves_no_other_date_at_every_door(name):
    currency, tenor, coupon, end_of_month, (paid, accrual), (day, accrued), amounts, regular = OFF_ONE_DATE[name]
    doors, booked, ctx = stated_doors(paid, currency, tenor, coupon, end_of_month)
    bond = doors["static"]
    records = bond.cashflow_records()
    assert records["accrual_end"][:-1] == accrual[1:]
    assert records["pay_date"][:-1] == paid[1:]
    for i, amount in amounts.items():
        assert records["amount"][i] == pytest.approx(amount, abs=1e-12), i
    assert bond.accrued_amount(day) == pytest.approx(accrued, abs=1e-12)
    for door, built in doors.items():
        assert built.cashflow_records() == records, door
    assert booked == pytest.approx(bond.npv(ctx) / 100.0 * 1e6, rel=1e-13)
    if regular is None:
        return
    # QuantLib on the accrual dates, the late one in place, accrues as the bond on every business day.
    calendar = QL_CENTRES[currency]
    schedule = ql.Schedule(ql.DateVector([qd(d) for d in accrual]), calendar, ql.Unadjusted, ql.Unadjusted,
                           ql.Period(FREQUENCIES[tenor]), ql.DateGeneration.Backward, end_of_month,
                           ql.BoolVector(regular))
    theirs = ql.FixedRateBond(0, 100.0, schedule, [coupon], ql.ActualActual(ql.ActualActual.ISMA, schedule),
                              ql.Following, 100.0, schedule.startDate(), calendar)
    assert records["amount"] == pytest.approx([c.amount() for c in theirs.cashflows()], abs=1e-12)
    ours_calendar = zz.Calendar.center(CENTRES[currency])
    day = paid[0]
    while day < paid[-1]:
        if ours_calendar.is_business_day(day) and calendar.isBusinessDay(qd(day)):
            assert bond.accrued_amount(day) == pytest.approx(ql.BondFunctions.accruedAmount(theirs, qd(day)),
                                                             abs=1e-12), day
        day += dt.timedelta(days=1)


def test_the_two_week_note_reads_as_its_twin_but_the_moved_date():
    paid, accrual = two_week_note()
    static = zz.BondStatic("T", "AUD", 0.05, "Fixed", "ACT/ACT.ICMA", "2W", 100.0, D(2031, 1, 6), D(2031, 12, 29))
    twin = zz.FixedRateBond.from_static(static).cashflow_records()
    ours = zz.FixedRateBond.from_static(static.with_schedule(paid)).cashflow_records()
    k = accrual.index(D(2031, 5, 16))
    assert ours["accrual_end"][:-1] == accrual[1:]
    # Only the two periods the moved date bounds pay otherwise.
    assert [a for i, a in enumerate(ours["amount"]) if i not in (k - 1, k)] == pytest.approx(
        [a for i, a in enumerate(twin["amount"]) if i not in (k - 1, k)], abs=1e-13)


# From the generated sweep: a coupon moved a few business days late lands on the business day before a closure whose
# next cycle date rolls back onto it (Good Friday, Juneteenth, Australia Day), while the next coupon is paid after
# the closure. The coupon paid after it, as the schedule's other dates roll, stands for that cycle date; the moved
# one is a boundary of its own, and every other date is read as on the twin.
BEFORE_A_CLOSURE = [
    # currency, tenor, nominal first date, nominal maturity, {coupon index: business days late}
    ("GBP", "1W", D(2016, 2, 22), D(2016, 5, 9), {4: 3, 11: 1}),     # 21 Mar 2016 paid Thu 24th, before Good Friday
    ("SAR", "1W", D(2005, 11, 10), D(2006, 1, 5), {1: 3, 5: 2}),     # Thursdays paid on Sundays
]


@pytest.mark.parametrize("currency, tenor, first, maturity, moves", BEFORE_A_CLOSURE)
def test_a_coupon_moved_onto_the_day_before_a_closure_is_a_boundary_of_its_own(currency, tenor, first, maturity,
                                                                                moves):
    static = zz.BondStatic("S", currency, 0.05, "Fixed", "ACT/ACT.ICMA", tenor, 100.0, first, maturity)
    nominal = zz.FixedRateBond.from_static(static).schedule()
    calendar = zz.Calendar.center(CENTRES[currency])
    twin = paid_on(currency, nominal)
    moved = list(twin)
    for i, days in moves.items():
        moved[i] = calendar.advance(twin[i], f"{days}D", "Following")
    read = lambda dates: zz.FixedRateBond.from_static(
        zz.BondStatic("S", currency, 0.05, "Fixed", "ACT/ACT.ICMA", tenor, 100.0, dates[0], dates[-1])
        .with_schedule(dates)).cashflow_records()
    ours, theirs = read(moved), read(twin)
    assert theirs["accrual_end"][:-1] == nominal[1:]
    assert ours["accrual_end"][:-1] == [moved[i] if i in moves else d for i, d in enumerate(nominal)][1:]


# From the generated sweep: weekly paper paid on one roll that reads one date onto a neighbour's cycle date (a
# Preceding payer across Tokyo's year-end closure, Modified Following payers at a month end over a weekend that
# runs into the next month) is read on its own cycle, every date standing for the date it was paid for.
@pytest.mark.parametrize("currency, tenor, first, maturity, convention", [
    ("JPY", "2W", D(2010, 9, 25), D(2011, 3, 11), "MODFOLLOWING"),
])
def test_weekly_paper_paid_on_one_roll_reads_its_own_cycle(currency, tenor, first, maturity, convention):
    static = zz.BondStatic("S", currency, 0.05, "Fixed", "ACT/ACT.ICMA", tenor, 100.0, first, maturity)
    nominal = zz.FixedRateBond.from_static(static).schedule()
    paid = paid_on(currency, nominal, convention)
    stated = zz.BondStatic("S", currency, 0.05, "Fixed", "ACT/ACT.ICMA", tenor, 100.0, paid[0], paid[-1])
    records = zz.FixedRateBond.from_static(stated.with_schedule(paid)).cashflow_records()
    assert records["accrual_end"][:-1] == nominal[1:]
    assert records["pay_date"][:-1] == paid[1:]


# A stated schedule is read on the cycle and roll that leave the fewest of its dates unexplained, so one date off its
# roll never moves the others, whatever roll the payer uses: the bond accrues on the twin's dates but the moved one,
# and a coupon moved within a week of its cycle date bounds periods as regular as the cycle's own there (first,
# middle or last). A maturity off every roll still ends a stub.
def jpy_annual():
    nominal = [D(y, 12, 31) for y in range(2021, 2032)]
    jp = zz.Calendar.center("JPTO")
    twin = [nominal[0]] + [jp.adjust(d, "Preceding") for d in nominal[1:]]
    paid = list(twin)
    paid[4] = D(2026, 1, 6)     # the 2025 coupon paid after Tokyo's year-end closure
    return twin, paid, nominal[:4] + [D(2026, 1, 6)] + nominal[5:]


def cad_quarterly():
    nominal = [D(2041 + (m - 1) // 12, (m - 1) % 12 + 1, 19) for m in range(1, 41, 3)]
    twin = [nominal[0]] + [zz.Calendar.center("CATO").adjust(d, "Preceding") for d in nominal[1:]]
    paid = list(twin)
    paid[3] = D(2041, 10, 22)   # 19 October paid the Wednesday after, off every roll
    return twin, paid, nominal[:3] + [D(2041, 10, 22)] + nominal[4:]


def jpy_half_yearly():
    nominal = zz.FixedRateBond.from_static(zz.BondStatic("T", "JPY", 0.01, "Fixed", "ACT/ACT.ICMA", "6M", 100.0,
                                                         D(2021, 1, 1), D(2031, 1, 1))).schedule()
    twin = paid_on("JPY", nominal)
    paid = list(twin)
    paid[7] = D(2024, 6, 28)    # Monday 1 July 2024 paid the Friday before
    return twin, paid, nominal[:7] + [D(2024, 6, 28)] + nominal[8:]


def month_ends(first, last):
    return [D(y, m, monthrange(y, m)[1]) for y, m in
            ((first.year + (first.month - 1 + k) // 12, (first.month - 1 + k) % 12 + 1)
             for k in range(0, (last.year - first.year) * 12 + last.month - first.month + 1, 6))]


def moved(dates, at, to):
    out = list(dates)
    out[at] = to
    return out


ME_NOTE = [D(2025, 1, 31), D(2025, 7, 31), D(2026, 2, 2), D(2026, 7, 31), D(2027, 2, 1)]
GILT_15TH = [D(2024, 8, 15), D(2025, 2, 17), D(2025, 8, 15), D(2026, 2, 16), D(2026, 8, 17), D(2027, 2, 15)]
EUR_ANNUAL = [D(2007, 12, 31), D(2008, 12, 31), D(2009, 12, 31), D(2010, 12, 31), D(2012, 1, 2)]
NOTES_ON_THEIR_ROLL = [D(2026, 4, 30), D(2026, 10, 30), D(2027, 4, 30), D(2027, 11, 1), D(2028, 5, 1)]
FIRST_STUB = [D(2025, 4, 1), D(2025, 9, 10), D(2026, 3, 10), D(2026, 9, 10), D(2027, 3, 10)]
AUGUST_NOTE = [D(2024, 8, 31), D(2025, 2, 28), D(2025, 8, 29), D(2026, 3, 2), D(2026, 8, 31), D(2027, 3, 1),
               D(2027, 8, 31)]
ONE_READING = {
    # name: currency, tenor, coupon, end of month, (twin's paid dates, paid dates, accrual dates), the periods the
    # moved date bounds, (a day, its accrued), coupons (None: every one full), QuantLib's regularity of the last period
    # (or of the first and the last)
    "month-end note, 31 Jul 2025 paid Fri 1 Aug": (
        "USD", "6M", 0.04, True, (ME_NOTE, moved(ME_NOTE, 1, D(2025, 8, 1)),
                                  moved(month_ends(D(2025, 1, 31), D(2027, 1, 31)), 1, D(2025, 8, 1))),
        (0, 1), (D(2026, 7, 31), 0.0), None, True),
    "month-end note paid the Friday before a weekend month end": (
        "USD", "6M", 0.04, True, (NOTES_ON_THEIR_ROLL, NOTES_ON_THEIR_ROLL, month_ends(D(2026, 4, 30), D(2028, 4, 30))),
        (), (D(2027, 10, 29), 2.0 * 182 / 184), None, True),
    "month-end note from 31 Aug, Fri 29 Aug 2025 for Sunday's month end": (
        "USD", "6M", 0.04, True, (AUGUST_NOTE, AUGUST_NOTE, month_ends(D(2024, 8, 31), D(2027, 8, 31))),
        (), (D(2026, 8, 31), 0.0), None, True),
    "gilt on the 15th, 15 Aug 2025 paid Mon 18 Aug": (
        "GBP", "6M", 0.05, False, (GILT_15TH, moved(GILT_15TH, 2, D(2025, 8, 18)),
                                   [D(2024, 8, 15), D(2025, 2, 15), D(2025, 8, 18), D(2026, 2, 15), D(2026, 8, 15),
                                    D(2027, 2, 15)]),
        (1, 2), (D(2027, 2, 12), 2.5 * 181 / 184), None, True),
    "EUR annual on month ends, 31 Dec 2008 paid 2 Jan 2009": (
        "EUR", "12M", 0.05, True, (EUR_ANNUAL, moved(EUR_ANNUAL, 1, D(2009, 1, 2)),
                                   [D(2007, 12, 31), D(2009, 1, 2), D(2009, 12, 31), D(2010, 12, 31),
                                    D(2011, 12, 31)]),
        (0, 1), (D(2010, 12, 31), 0.0), None, True),
    "annual on 20 Mar, redemption paid Wed 22 Mar 2028": (
        "EUR", "12M", 0.05, False, ([D(2025, 3, 20), D(2026, 3, 20), D(2027, 3, 22), D(2028, 3, 20)],
                                    [D(2025, 3, 20), D(2026, 3, 20), D(2027, 3, 22), D(2028, 3, 22)],
                                    [D(2025, 3, 20), D(2026, 3, 20), D(2027, 3, 20), D(2028, 3, 22)]),
        (2,), (D(2026, 3, 20), 0.0), [5.0, 5.0, 5.0 * (1 + 2 / 365)], False),
    "JPY annual paid Preceding, 2025 coupon paid 6 Jan 2026": (
        "JPY", "12M", 0.02, False, jpy_annual(), (3, 4), (D(2024, 12, 31), 0.0), None, True),
    "CAD quarterly paid Preceding, 19 Oct 2041 paid the 22nd": (
        "CAD", "3M", 0.04, False, cad_quarterly(), (2, 3), (D(2043, 1, 18), 91 / 92), None, True),
    "UST's last coupon paid Tue 4 Aug 2026": (
        "USD", "6M", 0.04, True, (ME_NOTE, moved(ME_NOTE, 3, D(2026, 8, 4)),
                                  moved(month_ends(D(2025, 1, 31), D(2027, 1, 31)), 3, D(2026, 8, 4))),
        (2, 3), (D(2026, 7, 31), 2.0 * 181 / 185), None, True),
    # A stub the moved date bounds pays the cycle's stub, measured to 10 Sep as QuantLib measures it on the cycle.
    "first stub to Wed 10 Sep 2025, paid Fri 12 Sep": (
        "USD", "6M", 0.04, False,
        (FIRST_STUB, moved(FIRST_STUB, 1, D(2025, 9, 12)), moved(FIRST_STUB, 1, D(2025, 9, 12))),
        (0, 1), (D(2025, 9, 12), 0.0), [2.0 * 162 / 184, 2.0, 2.0, 2.0], (False, True)),
    "JPY half-yearly, Mon 1 Jul 2024 paid Fri 28 Jun": (
        "JPY", "6M", 0.01, False, jpy_half_yearly(), (6, 7), (D(2024, 12, 27), 0.5 * 182 / 187), None, True),
}


@pytest.mark.parametrize("name", ONE_READING)
def test_a_schedule_is_read_on_the_reading_explaining_most_of_its_dates_at_every_door(name):
    currency, tenor, coupon, end_of_month, (twin_paid, paid, accrual), bounded, (day, accrued), amounts, last = \
        ONE_READING[name]
    doors, booked, ctx = stated_doors(paid, currency, tenor, coupon, end_of_month)
    bond = doors["static"]
    records = bond.cashflow_records()
    assert records["accrual_end"][:-1] == accrual[1:]
    assert records["pay_date"][:-1] == paid[1:]
    full = 100.0 * coupon * int(tenor[:-1]) / 12
    assert records["amount"][:-1] == pytest.approx(amounts or [full] * (len(paid) - 1), abs=1e-12)
    assert bond.accrued_amount(day) == pytest.approx(accrued, abs=1e-12)
    for door, built in doors.items():
        assert built.cashflow_records() == records, door
    assert booked == pytest.approx(bond.npv(ctx) / 100.0 * 1e6, rel=1e-13)
    # The twin (the same dates, nothing moved) in every coupon and every day outside the periods the date bounds.
    twin = doors["static"].with_schedule(twin_paid) if twin_paid[-1] == paid[-1] else zz.FixedRateBond.from_static(
        zz.BondStatic("B", currency, coupon, "Fixed", "ACT/ACT.ICMA", tenor, 100.0, twin_paid[0], twin_paid[-1])
        .with_end_of_month(end_of_month).with_schedule(twin_paid))
    theirs = twin.cashflow_records()
    assert [a for i, a in enumerate(records["amount"][:-1]) if i not in bounded] == \
        [a for i, a in enumerate(theirs["amount"][:-1]) if i not in bounded]
    inside = [(accrual[i], accrual[i + 1]) for i in bounded]
    for k in range((paid[-1] - paid[0]).days):
        d = paid[0] + dt.timedelta(days=k)
        if not any(a <= d < b for a, b in inside) and d < min(paid[-1], twin_paid[-1]):
            assert bond.accrued_amount(d) == twin.accrued_amount(d), d
    # QuantLib on the nominal dates with the moved one in place, on the market's calendar.
    first, last = last if isinstance(last, tuple) else (True, last)
    cycle = [accrual[0]] + theirs["accrual_end"][:-2] + [accrual[-1]]
    assert_pays_as_quantlib(bond, currency, tenor, coupon, end_of_month, accrual,
                            [first] + [True] * (len(accrual) - 3) + [last], paid[-1], cycle)


# Settled between a coupon's paid date and its due date (paid ahead of a closure), every door answers as the price
# does that day: the coupon, paid before the curve's date, is left out.
def test_a_bond_settled_between_a_coupons_paid_and_due_dates_answers_at_every_door():
    paid = [D(2041, 3, 25), D(2041, 4, 18), D(2041, 5, 20), D(2041, 6, 17)]   # Easter Monday 22 Apr paid Thu 18 Apr
    bond = zz.FixedRateBond.from_static(zz.BondStatic("T", "AUD", 0.05, "Fixed", "ACT/ACT.ICMA", "4W", 100.0,
                                                      paid[0], paid[-1]).with_schedule(paid))
    settle = D(2041, 4, 20)
    curve = zz.DiscountCurve.from_zero_rates(settle, [(D(2045, 1, 1), 0.035)])
    price = bond.clean_price(curve, settle)
    assert price == pytest.approx(99.854229, abs=5e-7)
    assert bond.z_spread(price, curve, settle) == pytest.approx(0.0, abs=1e-10)
    assert bond.z_spread(99.0, curve, settle) > 0.0
    y = bond.yield_from_price(price, settle)
    assert bond.price_from_yield(y, settle) == pytest.approx(price, abs=1e-10)
    assert math.isfinite(bond.duration(y, settle))


@pytest.mark.parametrize("dates", [[], [D(2025, 1, 31)]])
def test_a_schedule_of_fewer_than_two_dates_is_refused_at_every_door(dates):
    static = zz.BondStatic("T", "USD", 0.04, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2025, 1, 31), D(2027, 1, 31))
    message = f"states {len(dates)} dates?; it needs at least two"
    with pytest.raises(zz.KorvaneError, match=message):
        static.with_schedule(dates)
    with pytest.raises(zz.KorvaneError, match=message):
        zz.BondStatic.from_dict(static.to_dict() | {"schedule_override": [d.isoformat() for d in dates]})
    with pytest.raises(zz.KorvaneError, match=f"needs at least two dates, got {len(dates)}"):
        zz.FixedRateBond.from_static(static).with_schedule(dates)


# A weekly cycle is never a weekend day: Saturday paper paid on Mondays is read on the Mondays.
def test_weekly_paper_is_read_on_a_weekday():
    nominal = [D(2026, 5, 23) + dt.timedelta(weeks=k) for k in range(6)]
    paid = paid_on("USD", nominal)
    bond = zz.FixedRateBond.from_static(zz.BondStatic("S", "USD", 0.05, "Fixed", "ACT/ACT.ICMA", "1W", 100.0,
                                                      paid[0], paid[-1]).with_schedule(paid))
    assert bond.cashflow_records()["accrual_end"][:-1] == paid[1:]


# A coupon paid off every roll pays what the cycle's own period there pays, a first or last stub as a regular period:
# the stub is measured to the cycle date whatever the payment's delay, while the date as paid stays the period's
# boundary (accrued runs to it, spread evenly over the stub's days to it; its holder receives the coupon).
def stub_note(first, last, paid):
    static = zz.BondStatic("T", "USD", 0.05, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, first, last)
    return zz.FixedRateBond.from_static(static.with_schedule(paid))


def first_stub_paid(first):
    return [D(2025, 3, 3), first, D(2026, 2, 17), D(2026, 8, 17), D(2027, 2, 16), D(2027, 8, 16), D(2028, 2, 15)]


def last_stub_paid(last_coupon):
    return [D(2024, 8, 15), D(2025, 2, 18), D(2025, 8, 15), D(2026, 2, 17), last_coupon, D(2026, 11, 16)]


US = zz.Calendar.center("USNY")
STUBS_PAID_OFF_THE_ROLL = (
    [("first", d, 0, first_stub_paid, 2.279006) for d in (D(2025, 8, 13), D(2025, 8, 14), D(2025, 8, 19))]
    + [("last", D(2026, 8, day), 4, last_stub_paid, 1.263587) for day in range(10, 22)
       if US.is_business_day(D(2026, 8, day))])


@pytest.mark.parametrize("side, paid_on, stub, dates, amount", STUBS_PAID_OFF_THE_ROLL)
def test_a_stub_closed_or_opened_by_a_coupon_paid_off_its_roll_pays_the_cycles_stub(side, paid_on, stub, dates,
                                                                                     amount):
    cycle_date = D(2025, 8, 15) if side == "first" else D(2026, 8, 15)
    paid, on_roll = dates(paid_on), dates(US.adjust(cycle_date, "Following"))
    bond, twin = stub_note(paid[0], paid[-1], paid), stub_note(paid[0], paid[-1], on_roll)
    ours, theirs = bond.cashflow_records(), twin.cashflow_records()
    assert ours["amount"] == theirs["amount"]
    assert ours["amount"][stub] == pytest.approx(amount, abs=5e-7)
    # QuantLib's stub on the cycle dates: 15 Aug 2025 back to the start, or 15 Aug 2026 on to the maturity.
    cycle = [paid[0]] + theirs["accrual_end"][:-1]
    regular = [side != "first"] + [True] * (len(cycle) - 3) + [side != "last"]
    theirs_ql = ql_bond_on(cycle, "USD", "6M", 0.05, False, regular).cashflows()[stub].amount()
    assert ours["amount"][stub] == pytest.approx(theirs_ql, abs=1e-12)
    if paid_on in (US.adjust(cycle_date, "Following"), US.adjust(cycle_date, "Preceding")):
        return    # a roll: the date stands for its cycle date, as on the twin
    # The date as paid bounds the period: the stub accrues evenly to it, nothing on it, and the coupon is its holder's.
    start, end = (paid[0], paid_on) if side == "first" else (paid_on, paid[-1])
    assert ours["accrual_end"][stub - (side == "last")] == paid_on
    for k in range((end - start).days):
        day = start + dt.timedelta(days=k)
        assert bond.accrued_amount(day) == pytest.approx(theirs_ql * k / (end - start).days, abs=1e-12), day
    assert bond.accrued_amount(paid_on) == 0.0
    curve = zz.DiscountCurve.from_zero_rates(paid[0], [(D(2040, 1, 1), 0.0)])
    day_before = paid_on - dt.timedelta(days=1)
    with_coupon = bond.dirty_price(curve, day_before) - bond.dirty_price(curve, paid_on)
    assert with_coupon == pytest.approx(ours["amount"][stub - (side == "last")], abs=1e-9)
    # Outside the periods the paid date bounds, every day accrues as on the twin.
    lo, hi = (paid[0], ours["accrual_end"][1]) if side == "first" else (ours["accrual_end"][2], paid[-1])
    for k in range((paid[-1] - paid[0]).days):
        day = paid[0] + dt.timedelta(days=k)
        if not lo <= day < hi:
            assert bond.accrued_amount(day) == twin.accrued_amount(day), day


def test_a_long_first_stub_closed_off_its_roll_accrues_as_the_cycle_until_the_regular_period_beside_it():
    # Issued 3 Dec 2024, first coupon due 15 Aug 2025 paid Tue 19 Aug: the notional period to 15 Feb accrues as on
    # the cycle; the one beside the coupon is spread over its days to 19 Aug.
    paid = [D(2024, 12, 3)] + first_stub_paid(D(2025, 8, 19))[1:]
    bond = stub_note(paid[0], paid[-1], paid)
    twin = stub_note(paid[0], paid[-1], [D(2024, 12, 3)] + first_stub_paid(D(2025, 8, 15))[1:])
    cycle = [paid[0]] + twin.cashflow_records()["accrual_end"][:-1]
    ql_twin = ql_bond_on(cycle, "USD", "6M", 0.05, False, [False] + [True] * (len(cycle) - 2))
    coupon = ql_twin.cashflows()[0].amount()
    assert bond.cashflow_records()["amount"][0] == pytest.approx(coupon, abs=1e-12)
    assert bond.cashflow_records()["amount"][0] == twin.cashflow_records()["amount"][0]
    at_regular = ql.BondFunctions.accruedAmount(ql_twin, qd(D(2025, 2, 15)))
    for day in (D(2024, 12, 20), D(2025, 2, 14), D(2025, 2, 15), D(2025, 5, 1), D(2025, 8, 18)):
        share = max(0, (day - D(2025, 2, 15)).days) / (D(2025, 8, 19) - D(2025, 2, 15)).days
        expected = ql.BondFunctions.accruedAmount(ql_twin, qd(day)) if share == 0 else \
            at_regular + (coupon - at_regular) * share
        assert bond.accrued_amount(day) == pytest.approx(expected, abs=1e-12), day


# Coupons moved one after another each stand beside the cycle date a period on from the one before: Thursday paper
# with 13 Feb paid Fri 14th, 20 Feb Mon 24th (nearer 27 Feb) and 27 Feb Mon 3 Mar pays a full coupon every week.
def test_weekly_coupons_moved_in_a_row_each_pay_their_own_week():
    paid = [D(2003, 2, 6), D(2003, 2, 14), D(2003, 2, 24), D(2003, 3, 3), D(2003, 3, 6)]
    bond = zz.FixedRateBond.from_static(zz.BondStatic("S", "CHF", 0.05, "Fixed", "ACT/ACT.ICMA", "1W", 100.0,
                                                      paid[0], paid[-1]).with_schedule(paid))
    records = bond.cashflow_records()
    assert records["accrual_end"][:-1] == paid[1:]
    assert records["amount"][:-1] == [5.0 / 52] * 4


# A first coupon moved onto the roll of the start's own cycle date (Hong Kong, Monday 26 December 2011 closed, the
# coupon of Monday 2 January paid Wednesday 28 December) stands for no cycle date: it is a boundary of its own, and
# every later date is read as on the twin (Friday 20 January for the closed Monday 23rd).
def test_a_first_coupon_moved_onto_the_starts_roll_leaves_the_other_dates_read_as_the_twin():
    twin = [D(2011, 12, 26), D(2011, 12, 30), D(2012, 1, 9), D(2012, 1, 16), D(2012, 1, 20), D(2012, 1, 30),
            D(2012, 2, 6)]
    paid = [twin[0], D(2011, 12, 28)] + twin[2:]
    read = lambda dates: zz.FixedRateBond.from_static(zz.BondStatic(
        "S", "HKD", 0.05, "Fixed", "ACT/ACT.ICMA", "1W", 100.0, dates[0], dates[-1]).with_schedule(dates))
    ours, theirs = read(paid).cashflow_records(), read(twin).cashflow_records()
    assert ours["accrual_end"][1:] == theirs["accrual_end"][1:]
    assert ours["accrual_end"][0] == D(2011, 12, 28)
    assert ours["amount"] == theirs["amount"]


# Where the reading rule's ties leave two readings, the one on the maturity's own day wins, then the earlier day: no other
# order decides. Both schedules are paid on their roll; the other day explains every date alike.
def test_the_last_ties_go_to_the_maturitys_own_day():
    paid = [D(2016, 2, 9), D(2016, 6, 30), D(2016, 12, 30), D(2017, 6, 30), D(2017, 12, 29), D(2018, 6, 29),
            D(2018, 12, 31)]
    gilt = zz.BondStatic("G", "GBP", 0.05, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, paid[0], paid[-1])
    stated, twin = zz.FixedRateBond.from_static(gilt.with_schedule(paid)), zz.FixedRateBond.from_static(gilt)
    assert stated.cashflow_records()["accrual_end"][-2] == D(2018, 12, 31)
    assert stated.cashflow_records()["accrual_end"] == twin.cashflow_records()["accrual_end"]
    assert stated.price_from_yield(0.04, D(2017, 12, 28)) == twin.price_from_yield(0.04, D(2017, 12, 28))
    assert twin.price_from_yield(0.04, D(2017, 12, 28)) == pytest.approx(100.978139, abs=5e-7)
    paid = [D(2029, 11, 20), D(2030, 2, 28), D(2031, 2, 28), D(2032, 3, 1), D(2033, 2, 28)]
    annual = zz.BondStatic("R", "GBP", 0.05, "Fixed", "ACT/ACT.ICMA", "12M", 100.0, paid[0], paid[-1])
    assert zz.FixedRateBond.from_static(annual.with_schedule(paid)).cashflow_records()["accrual_end"][:-1] == [
        D(2030, 2, 28), D(2031, 2, 28), D(2032, 2, 28), D(2033, 2, 28)]


# What the docstrings say a stated schedule does, by a call each.
def test_the_stated_schedule_docstrings_hold():
    for doc in (zz.BondStatic.__doc__, zz.BondStatic.with_schedule.__doc__, zz.FixedRateBond.with_schedule.__doc__):
        assert "a date off its roll can change the reading" in doc
        assert "The start accrues from its date as given" in doc or "The start is where interest accrues from" in doc
    # A coupon due Friday 15 August paid Monday 18 August is explained by the 16th rolled Following, and the
    # schedule, whose other dates tie on both, is read on the 16th.
    paid = first_stub_paid(D(2025, 8, 18))
    records = stub_note(paid[0], paid[-1], paid).cashflow_records()
    assert records["accrual_end"][:3] == [D(2025, 8, 16), D(2026, 2, 16), D(2026, 8, 16)]
    # The start accrues from its date as stated, whichever reading explains it: Friday 13 June 2025 on the 14th.
    hkd = [D(2025, 6, 13), D(2025, 12, 12), D(2026, 6, 12), D(2026, 12, 14), D(2027, 6, 14)]
    records = zz.FixedRateBond.from_static(zz.BondStatic("B", "HKD", 0.05, "Fixed", "ACT/ACT.ICMA", "6M", 100.0,
                                                         hkd[0], hkd[-1]).with_schedule(hkd)).cashflow_records()
    assert records["accrual_start"][0] == D(2025, 6, 13) and records["accrual_end"][0] == D(2025, 12, 14)
    assert records["amount"][0] == pytest.approx(2.513736, abs=5e-7)
    # A moved coupon stays a boundary as stated and pays the cycle's period; a maturity off every roll ends a stub.
    paid = last_stub_paid(D(2026, 8, 19))
    records = stub_note(paid[0], paid[-1], paid).cashflow_records()
    assert records["accrual_end"][3] == D(2026, 8, 19) and records["amount"][3] == pytest.approx(2.5, abs=1e-12)
    late = paid[:-1] + [D(2026, 11, 19)]
    records = stub_note(late[0], late[-1], late).cashflow_records()
    assert records["accrual_end"][4] == D(2026, 11, 19)
    assert records["amount"][4] == pytest.approx(2.5 * 96 / 184, abs=1e-12)
