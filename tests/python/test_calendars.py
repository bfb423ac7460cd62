"""Calendar, schedule, cds_maturity and year_fraction from Python, and the holiday
table and schedule generator against QuantLib where it is installed."""

import datetime as dt
import importlib.util
import pathlib

import pytest

from designed_text import shows_designed_text
from zadezozad import (
    BusinessDayConvention,
    Calendar,
    DayCountFraction,
    Frequency,
    KorvaneError,
    StubPeriodType,
    cds_maturity,
    schedule,
    year_fraction,
)

D = dt.date
REPO = pathlib.Path(__file__).resolve().parents[2]


# ---------------------------------------------------------------------------
# Calendar


def test_constructors_and_the_three_questions():
    usny = Calendar.center("USNY")
    assert not usny.is_business_day(D(2024, 7, 4))
    assert usny.adjust(D(2024, 7, 4), "FOLLOWING") == D(2024, 7, 5)
    assert usny.adjust(D(2024, 7, 4), BusinessDayConvention.PRECEDING) == D(2024, 7, 3)
    assert usny.business_days_between(D(2024, 7, 1), D(2024, 7, 8)) == 4
    assert usny.business_days_between(D(2024, 7, 8), D(2024, 7, 1)) == 0
    assert Calendar.null().business_days_between(D(2024, 7, 1), D(2024, 7, 11)) == 10
    assert Calendar.null().business_days_between(D(2024, 7, 11), D(2024, 7, 1)) == 0
    assert Calendar.weekends_only().business_days_between(D(2024, 7, 1), D(2024, 7, 8)) == 5
    # datetime.datetime is a date
    assert usny.is_business_day(dt.datetime(2024, 7, 5, 12, 30))


def test_advance():
    we = Calendar.weekends_only()
    assert we.advance(D(2024, 3, 29), "1M", "FOLLOWING", True) == D(2024, 4, 30)
    assert we.advance(D(2024, 3, 29), "1M", "FOLLOWING") == D(2024, 4, 29)
    assert we.advance(D(2023, 2, 28), " 6m ", "MODFOLLOWING", end_of_month=True) == D(2023, 8, 31)
    with pytest.raises(KorvaneError, match=r"^invalid period: 6X$"):
        we.advance(D(2024, 1, 1), "6X", "FOLLOWING")
    with pytest.raises(KorvaneError, match="unknown convention code: SIDEWAYS"):
        we.advance(D(2024, 1, 1), "6X", "SIDEWAYS")
    for bad in [("2024-01-01", "1M", "FOLLOWING"), (D(2024, 1, 1), 3, "FOLLOWING")]:
        with pytest.raises(TypeError):
            we.advance(*bad)
    with pytest.raises(TypeError):
        we.advance(D(2024, 1, 1), "1M", "FOLLOWING", 1)
    with pytest.raises(KorvaneError, match="date arithmetic overflow"):
        we.advance(D(9999, 12, 1), "1Y", "FOLLOWING")


def test_center_codes_and_errors():
    assert Calendar.center(" nyc ").is_business_day(D(2024, 7, 5))
    gblo_euta = Calendar.center("GBLO,EUTA")
    assert not gblo_euta.is_business_day(D(2024, 8, 26))
    assert not gblo_euta.is_business_day(D(2024, 5, 1))
    linked = Calendar.center("GBLO|USNY")
    assert linked.is_business_day(D(2024, 7, 4))
    assert linked.adjust(D(2024, 7, 4), "FOLLOWING") == D(2024, 7, 4)
    with pytest.raises(KorvaneError) as e:
        Calendar.center("xx\"x")
    assert shows_designed_text(str(e.value), 'unknown business center "xx\\"x": unknown business center: xx"x')
    with pytest.raises(KorvaneError) as e:
        Calendar.center("GBLO,")
    assert str(e.value) == 'unknown business center "GBLO,": malformed calendar lookup: GBLO,'
    with pytest.raises(TypeError):
        Calendar.center(42)
    assert Calendar.center(",".join(["USNY"] * 64)).is_business_day(D(2024, 7, 5))
    with pytest.raises(KorvaneError, match=r"^a joint calendar takes at most 64 members; got 65$"):
        Calendar.center(",".join(["USNY"] * 65))


def test_no_constructor():
    with pytest.raises(TypeError, match="^No constructor defined for Calendar$"):
        Calendar()


def test_joint():
    joint = Calendar.joint([Calendar.center("USNY"), Calendar.center("GBLO")])
    assert not joint.is_business_day(D(2024, 7, 4))
    assert not joint.is_business_day(D(2024, 8, 26))
    assert joint.is_business_day(D(2024, 7, 5))
    assert Calendar.joint(()).is_business_day(D(2024, 7, 6))
    with pytest.raises(TypeError):
        Calendar.joint("USNY")
    with pytest.raises(TypeError):
        Calendar.joint([Calendar.null(), "USNY"])
    with pytest.raises(KorvaneError, match="at most 64 members.*; got 65$"):
        Calendar.joint([Calendar.null()] * 65)


def test_joint_of_joints_counts_their_members():
    usny, gblo, ilta = (Calendar.center(c) for c in ("USNY", "GBLO", "ILTA"))
    inner = Calendar.joint([usny, gblo])
    outer = Calendar.joint([inner, ilta])
    for day in (D(2024, 7, 4), D(2024, 8, 26), D(2024, 5, 3), D(2024, 5, 6), D(2101, 7, 4), D(2101, 7, 8)):
        expected = all(c.is_business_day(day) for c in (usny, gblo, ilta))
        assert outer.is_business_day(day) == expected, day
    eight = Calendar.joint([Calendar.weekends_only()] * 8)
    sixty_four = Calendar.joint([eight] * 8)
    # A third level would ask 512 calendars for every day outside 2000-2100.
    with pytest.raises(KorvaneError, match="; got 512$"):
        Calendar.joint([sixty_four] * 8)
    assert sixty_four.business_days_between(D(2101, 1, 3), D(2101, 1, 10)) == 5


def test_calendar_subclass_without_init_is_refused():
    class Bare(Calendar):
        def __init__(self):
            pass

    with pytest.raises(TypeError, match="argument 'calendars'"):
        Calendar.joint([Bare()])
    with pytest.raises(TypeError, match="argument 'calendar'"):
        year_fraction("BUS/252", D(2024, 1, 1), D(2024, 2, 1), calendar=Bare())


def test_from_holidays():
    empty = Calendar.from_holidays([])
    we = Calendar.weekends_only()
    null = Calendar.null()
    no_weekend = Calendar.from_holidays([], weekend=[])
    for day in (D(2024, 7, 5) + dt.timedelta(days=i) for i in range(10)):
        assert empty.is_business_day(day) == we.is_business_day(day)
        assert no_weekend.is_business_day(day) == null.is_business_day(day)

    h = D(2024, 7, 10)
    cal = Calendar.from_holidays([h, h, D(1995, 5, 1)], weekend=["fri", "Saturday"])
    assert not cal.is_business_day(h)
    assert not cal.is_business_day(D(2024, 7, 12))  # Friday
    assert not cal.is_business_day(D(2024, 7, 13))  # Saturday
    assert cal.is_business_day(D(2024, 7, 14))  # Sunday
    assert not cal.is_business_day(D(1995, 5, 1))
    assert cal.business_days_between(D(2024, 7, 8), D(2024, 7, 15)) == 4

    with pytest.raises(KorvaneError) as e:
        Calendar.from_holidays([], weekend=["sat", " sun"])
    assert str(e.value) == 'unknown weekday " sun"; expected MON..SUN (or full names)'
    with pytest.raises(UnicodeEncodeError):
        Calendar.from_holidays([], weekend=["sat", "\ud800"])
    with pytest.raises(KorvaneError, match="closes all seven weekdays"):
        Calendar.from_holidays([], weekend=["MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"])
    with pytest.raises(KorvaneError, match="outside the supported range"):
        Calendar.from_holidays([D(9999, 1, 1)])
    for bad in [dict(holidays="2024-07-10"), dict(holidays=[], weekend="SAT"), dict(holidays=["2024-07-10"])]:
        with pytest.raises(TypeError):
            Calendar.from_holidays(**bad)


# ---------------------------------------------------------------------------
# schedule


def test_schedule_stubs_rolls_and_degenerate_tenors():
    we = Calendar.weekends_only()
    assert schedule(D(2024, 1, 15), D(2024, 12, 1), "3M", we, "FOLLOWING", stub="SHORTINITIAL") == [
        D(2024, 1, 15), D(2024, 3, 1), D(2024, 6, 3), D(2024, 9, 2), D(2024, 12, 2)]
    assert schedule(D(2024, 1, 15), D(2025, 1, 15), "3M", we, stub=StubPeriodType.LONG_FINAL) == [
        D(2024, 1, 15), D(2024, 4, 15), D(2024, 7, 15), D(2025, 1, 15)]
    for tenor in ("0M", "1T"):
        assert schedule(D(2024, 3, 9), D(2025, 3, 9), tenor, we) == [D(2024, 3, 11), D(2025, 3, 10)]
    assert schedule(D(2024, 1, 31), D(2024, 4, 30), "1M", Calendar.null()) == [
        D(2024, 1, 31), D(2024, 2, 29), D(2024, 3, 31), D(2024, 4, 30)]
    with pytest.raises(KorvaneError, match=r"^frequency must be positive; got -3M$"):
        schedule(D(2024, 1, 1), D(2025, 1, 1), "-3M", we)
    with pytest.raises(KorvaneError, match=r"^invalid period: 3Q$"):
        schedule(D(2024, 1, 1), D(2025, 1, 1), "3Q", we)


def test_schedule_roll_and_end_of_month_rules():
    we = Calendar.weekends_only()
    with pytest.raises(KorvaneError, match="end_of_month and an explicit roll are mutually exclusive"):
        schedule(D(2024, 2, 29), D(2024, 6, 28), "1M", we, roll="EOM", end_of_month=True)
    assert schedule(D(2024, 2, 29), D(2024, 6, 28), "1M", we, roll="none", end_of_month=True) == [
        D(2024, 2, 29), D(2024, 3, 29), D(2024, 4, 30), D(2024, 5, 31), D(2024, 6, 28)]
    assert schedule(D(2024, 1, 5), D(2024, 4, 5), "1M", Calendar.null(), roll="+30") == [
        D(2024, 1, 5), D(2024, 2, 29), D(2024, 3, 30), D(2024, 4, 5)]
    with pytest.raises(KorvaneError, match=r"^unknown convention code: 31(; |$)"):
        schedule(D(2024, 1, 5), D(2024, 4, 5), "1M", we, roll="31")
    with pytest.raises(KorvaneError, match=r'^end_of_month and roll="cds2015" are mutually exclusive$'):
        schedule(D(2024, 2, 10), D(2029, 12, 20), "3M", we, roll="CdS", end_of_month=True)
    with pytest.raises(KorvaneError, match=r"^unknown convention code: short_initial(; |$)"):
        schedule(D(2024, 1, 1), D(2025, 1, 1), "3M", we, stub="short_initial")
    with pytest.raises(TypeError):
        schedule(D(2024, 1, 1), D(2025, 1, 1), "3M", "USNY")
    with pytest.raises(TypeError):
        schedule(D(2024, 1, 1), D(2025, 1, 1), "3M", we, end_of_month=None)


def test_schedule_cds_rule():
    usny = Calendar.center("USNY")
    dates = schedule(D(2024, 2, 10), D(2025, 7, 4), "3M", usny, "FOLLOWING", roll="cds2015")
    # 2023-12-20 start; 2024-12-20 Friday; 2025-07-04 is a holiday and stays.
    assert dates == [D(2023, 12, 20), D(2024, 3, 20), D(2024, 6, 20), D(2024, 9, 20), D(2024, 12, 20),
                     D(2025, 3, 20), D(2025, 6, 20), D(2025, 7, 4)]


# ---------------------------------------------------------------------------
# cds_maturity and year_fraction


def test_cds_maturity():
    assert cds_maturity(D(2024, 2, 10), "5Y") == cds_maturity(D(2024, 2, 10), "60M") == D(2028, 12, 20)
    assert cds_maturity(D(2024, 3, 20), "5Y", "cds2015") == D(2029, 6, 20)
    for day in (D(2024, 1, 1) + dt.timedelta(days=i) for i in range(0, 400, 7)):
        m = cds_maturity(day, "1Y")
        assert (m.month, m.day) in ((6, 20), (12, 20))
    with pytest.raises(KorvaneError, match=r"^CDS tenor 6M must be a positive whole number of years$"):
        cds_maturity(D(2024, 1, 1), "6M")
    with pytest.raises(KorvaneError, match=r"^CDS tenor 1W must be in months or years$"):
        cds_maturity(D(2024, 1, 1), "1W")
    with pytest.raises(KorvaneError) as e:
        cds_maturity(D(2024, 1, 1), "5Y", "CDS2014")
    assert str(e.value) == 'unsupported CDS maturity rule "CDS2014"; only "CDS2015" is supported'
    with pytest.raises(TypeError):
        cds_maturity(D(2024, 1, 1), "5Y", None)


def test_year_fraction():
    usny = Calendar.center("USNY")
    assert year_fraction("BUS/252", D(2024, 7, 1), D(2024, 7, 8), calendar=usny) == 4 / 252
    assert year_fraction(DayCountFraction.BUS_252, D(2024, 7, 8), D(2024, 7, 1), calendar=usny) == 0.0
    assert year_fraction("BUS/252", D(2024, 7, 1), D(2024, 7, 8)) == 5 / 252
    assert year_fraction("ACT/360", D(2024, 1, 1), D(2024, 7, 1)) == pytest.approx(182 / 360)
    with pytest.raises(KorvaneError) as e:
        year_fraction("ACT/360", D(2024, 1, 1), D(2024, 7, 1), calendar=usny)
    assert str(e.value) == 'calendar= applies only to the BUS/252 day count; "ACT/360" is not calendar-aware'
    with pytest.raises(KorvaneError, match=r"^ACT/ACT.ICMA requires a reference period \(schedule context\)$"):
        year_fraction("ACT/ACT.ICMA", D(2024, 1, 1), D(2024, 7, 1))
    with pytest.raises(KorvaneError, match="^period_end, frequency, and schedule_end must be supplied together$"):
        year_fraction("ACT/ACT.ICMA", D(2024, 1, 1), D(2024, 7, 1), period_end=D(2024, 7, 1),
                      frequency=Frequency.SEMI_ANNUAL)
    # ICMA over a regular semi-annual period is one half
    assert year_fraction("ACT/ACT.ICMA", D(2024, 1, 1), D(2024, 7, 1), D(2024, 7, 1), Frequency.SEMI_ANNUAL,
                         D(2030, 1, 1)) == pytest.approx(0.5)
    with pytest.raises(TypeError):
        year_fraction("ACT/ACT.ICMA", D(2024, 1, 1), D(2024, 7, 1), D(2024, 7, 1), "6M", D(2030, 1, 1))
    with pytest.raises(TypeError):
        year_fraction("BUS/252", D(2024, 1, 1), D(2024, 7, 1), calendar="USNY")


# The module functions extract their arguments in signature order: with two bad
# arguments, the earlier one is reported, whether it fails on its type or on
# its text.
WE = Calendar.weekends_only()


@pytest.mark.parametrize("call, error, text", [
    (lambda: year_fraction("NOPE", "2024-01-01", D(2024, 2, 1)), KorvaneError, "unknown day-count code: NOPE"),
    (lambda: year_fraction("ACT/360", D(2024, 1, 1), None), TypeError, "argument 'end'"),
    (lambda: year_fraction("ACT/360", D(2024, 1, 1), D(2024, 2, 1), end_of_month=1), TypeError,
     "argument 'end_of_month'"),
    (lambda: schedule(D(2024, 1, 1), D(2025, 1, 1), "3M", WE, "SIDEWAYS", end_of_month=None), KorvaneError,
     "unknown convention code: SIDEWAYS"),
    (lambda: schedule(D(2024, 1, 1), D(2025, 1, 1), "3M", WE, roll=3, stub="nope"), TypeError, "argument 'roll'"),
    (lambda: schedule(D(2024, 1, 1), D(2025, 1, 1), "3M", WE, stub="nope", end_of_month=0), KorvaneError,
     "unknown convention code: nope"),
    (lambda: schedule(D(2024, 1, 1), D(2025, 1, 1), "3M", "USNY", "SIDEWAYS"), TypeError, "argument 'calendar'"),
    (lambda: cds_maturity("2024-01-01", 5), TypeError, "argument 'trade_date'"),
    (lambda: cds_maturity(D(2024, 1, 1), 5, None), TypeError, "argument 'tenor'"),
    (lambda: cds_maturity(D(2024, 1, 1), "5Y", None), TypeError, "argument 'rule'"),
])
def test_first_bad_argument_in_signature_order_is_reported(call, error, text):
    with pytest.raises(error) as e:
        call()
    assert type(e.value) is error and str(e.value).startswith(text)


# ---------------------------------------------------------------------------
# Against QuantLib (a test-only dependency, skipped when not installed)


def generator():
    spec = importlib.util.spec_from_file_location("holiday_generator", REPO / "tools" / "holidays" / "generate.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def ql():
    ql = pytest.importorskip("QuantLib")
    pinned = generator().PINNED_QUANTLIB
    if ql.__version__ != pinned:
        pytest.skip(f"the holiday table follows QuantLib {pinned}; {ql.__version__} is installed")
    return ql


# Weekend days that QuantLib opens and the table cannot: a row's weekend is a
# fixed mask. Saudi Arabia's weekend was Thursday and Friday until June 2013
# (the table closes those Thursdays as holidays and keeps Saturdays closed);
# the China interbank market works some adjusted weekend days.
OPEN_WEEKEND_DAYS = {"SARI": 677, "CNSH.IB": 143}


@pytest.mark.parametrize("code, designed, spec", generator().ROWS, ids=[r[0] for r in generator().ROWS])
def test_business_days_agree_with_quantlib(ql, code, designed, spec):
    gen = generator()
    theirs = gen.quantlib_calendar(ql, spec)
    closed = {d.serialNumber() for d in theirs.holidayList(ql.Date(1, 1, 2000), ql.Date(31, 12, 2100), True)}
    ours = Calendar.center(code)
    weekend = gen.designed_weekend(code)
    # QuantLib serial 36526 is 2000-01-01
    day, serial = D(2000, 1, 1), 36526
    mismatches, open_weekend_days = [], 0
    while day <= D(2100, 12, 31):
        if ours.is_business_day(day) == (serial in closed):
            if day.weekday() in weekend and serial not in closed:
                open_weekend_days += 1
            else:
                mismatches.append(day)
        day += dt.timedelta(days=1)
        serial += 1
    assert mismatches == []
    assert open_weekend_days == OPEN_WEEKEND_DAYS.get(code, 0)


def ql_schedule(ql, start, end, tenor, cal, conv, backward, end_of_month=False):
    rule = ql.DateGeneration.Backward if backward else ql.DateGeneration.Forward
    s = ql.Schedule(ql.Date(start.day, start.month, start.year), ql.Date(end.day, end.month, end.year),
                    ql.Period(tenor), cal, conv, conv, rule, end_of_month)
    return [D(d.year(), d.month(), d.dayOfMonth()) for d in s]


@pytest.mark.parametrize("code, qlcal", [("USNY", "UnitedStates.Settlement"), ("EUTA", "TARGET"),
                                         ("JPTO", "Japan"), ("ILTA", "Israel")])
@pytest.mark.parametrize("tenor", ["1M", "3M", "6M", "1Y", "2W"])
@pytest.mark.parametrize("conv", ["FOLLOWING", "MODFOLLOWING", "PRECEDING"])
@pytest.mark.parametrize("backward", [False, True])
def test_regular_schedules_agree_with_quantlib(ql, code, qlcal, tenor, conv, backward):
    ql_conv = {"FOLLOWING": ql.Following, "MODFOLLOWING": ql.ModifiedFollowing, "PRECEDING": ql.Preceding}[conv]
    cal = Calendar.center(code)
    qcal = generator().quantlib_calendar(ql, qlcal)
    stub = "SHORTINITIAL" if backward else "SHORTFINAL"
    for start in (D(2023, 1, 16), D(2024, 2, 9), D(2025, 3, 14), D(2026, 6, 3)):
        for years in (1, 2, 5):
            end = D(start.year + years, start.month, start.day)
            assert schedule(start, end, tenor, cal, conv, stub=stub) == ql_schedule(
                ql, start, end, tenor, qcal, ql_conv, backward), (start, end)


# End-of-month is a rule of month and year frequencies; weekly and daily
# schedules keep their step, as in QuantLib.
@pytest.mark.parametrize("tenor", ["2W", "1W", "10D"])
@pytest.mark.parametrize("backward", [False, True])
def test_end_of_month_leaves_week_and_day_frequencies_alone(ql, tenor, backward):
    start, end = D(2024, 1, 31), D(2024, 6, 30)
    ours = schedule(start, end, tenor, Calendar.weekends_only(), "MODFOLLOWING",
                    stub="SHORTINITIAL" if backward else "SHORTFINAL", end_of_month=True)
    assert ours == ql_schedule(ql, start, end, tenor, ql.WeekendsOnly(), ql.ModifiedFollowing, backward, True)
    assert ours == schedule(start, end, tenor, Calendar.weekends_only(), "MODFOLLOWING",
                            stub="SHORTINITIAL" if backward else "SHORTFINAL")


def test_cds_rule_before_the_first_cds_date_names_the_effective_date():
    with pytest.raises(KorvaneError, match=r"on or before the effective date 0001-01-05$"):
        schedule(D(1, 1, 5), D(2, 1, 5), "3M", Calendar.weekends_only(), roll="cds2015")


@pytest.mark.parametrize("code, qlcal", [("USNY", "UnitedStates.Settlement"), ("GBLO", "UnitedKingdom.Settlement"),
                                         ("SARI", "SaudiArabia"), ("BRSP", "Brazil.Exchange")])
def test_rolls_steps_and_counts_agree_with_quantlib(ql, code, qlcal):
    import random

    rng = random.Random(code)
    cal = Calendar.center(code)
    qcal = generator().quantlib_calendar(ql, qlcal)
    conventions = {"FOLLOWING": ql.Following, "MODFOLLOWING": ql.ModifiedFollowing, "PRECEDING": ql.Preceding,
                   "MODPRECEDING": ql.ModifiedPreceding, "NONE": ql.Unadjusted}
    to_ql = lambda d: ql.Date(d.day, d.month, d.year)  # noqa: E731
    from_ql = lambda d: D(d.year(), d.month(), d.dayOfMonth())  # noqa: E731
    for _ in range(400):
        # After mid-2013 only, where QuantLib keeps Saudi Saturdays closed too.
        a = D(2014, 1, 1) + dt.timedelta(days=rng.randrange(0, 27000))
        b = a + dt.timedelta(days=rng.randrange(0, 800))
        for name, conv in conventions.items():
            assert cal.adjust(a, name) == from_ql(qcal.adjust(to_ql(a), conv)), (a, name)
        assert cal.business_days_between(a, b) == qcal.businessDaysBetween(to_ql(a), to_ql(b), True, False)
        # QuantLib steps a day tenor in business days; here it is a calendar step.
        tenor = rng.choice(["2W", "1M", "3M", "6M", "1Y", "10Y"])
        assert cal.advance(a, tenor, "MODFOLLOWING") == from_ql(
            qcal.advance(to_ql(a), ql.Period(tenor), ql.ModifiedFollowing)), (a, tenor)
        if cal.is_business_day(a):
            # On business days the month-end anchor and QuantLib's end-of-month test agree.
            assert cal.advance(a, tenor, "FOLLOWING", True) == from_ql(
                qcal.advance(to_ql(a), ql.Period(tenor), ql.Following, True)), (a, tenor)
