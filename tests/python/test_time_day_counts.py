"""year_fraction against published ISDA examples and against QuantLib as an independent reference."""

import datetime
import random

import pytest

import zadezozad

year_fraction = getattr(zadezozad, "year_fraction", None)
pytestmark = pytest.mark.skipif(year_fraction is None, reason="year_fraction is not bound yet")

D = datetime.date
F = getattr(zadezozad, "Frequency", None)


@pytest.mark.parametrize("code, start, end, expected", [
    ("ACT/ACT.ISDA", D(2003, 11, 1), D(2004, 5, 1), 0.497724380567),
    ("ACT/ACT.AFB", D(2003, 11, 1), D(2004, 5, 1), 0.497267759563),
    ("ACT/ACT.ISDA", D(1999, 2, 1), D(1999, 7, 1), 0.410958904110),
    ("ACT/ACT.ISDA", D(1999, 7, 30), D(2000, 1, 30), 0.503892506924),
    ("ACT/ACT.AFB", D(1999, 7, 30), D(2000, 1, 30), 0.504109589041),
    ("ACT/ACT.ISDA", D(2000, 1, 30), D(2000, 6, 30), 0.415300546448),
])
def test_isda_memo_examples(code, start, end, expected):
    assert year_fraction(code, start, end) == pytest.approx(expected, abs=1e-12)


@pytest.mark.parametrize("start, end, period_end, frequency, expected", [
    (D(2003, 11, 1), D(2004, 5, 1), D(2004, 5, 1), "SEMI_ANNUAL", 0.5),
    (D(1999, 2, 1), D(1999, 7, 1), D(1999, 7, 1), "ANNUAL", 0.410958904110),
    (D(1999, 7, 30), D(2000, 1, 30), D(2000, 1, 30), "SEMI_ANNUAL", 0.5),
    (D(2000, 1, 30), D(2000, 6, 30), D(2000, 7, 30), "SEMI_ANNUAL", 0.417582417582),
])
def test_icma_memo_examples(start, end, period_end, frequency, expected):
    got = year_fraction("ACT/ACT.ICMA", start, end, period_end=period_end,
                        frequency=getattr(F, frequency), schedule_end=period_end)
    assert got == pytest.approx(expected, abs=1e-12)


ql = pytest.importorskip("QuantLib", reason="QuantLib is the independent reference of these checks")


def _ql(d):
    return ql.Date(d.day, d.month, d.year)


def _random_pairs(seed, count):
    """Random pairs over 1950-2150 with a share of month ends, February ends and reversed pairs."""
    rng = random.Random(seed)
    lo, hi = D(1950, 1, 1).toordinal(), D(2150, 12, 31).toordinal()
    pairs = []
    for i in range(count):
        a = D.fromordinal(rng.randint(lo, hi))
        b = a + datetime.timedelta(days=rng.randint(0, 4000)) if i % 4 else D.fromordinal(rng.randint(lo, hi))
        if i % 5 == 1:
            b = D(b.year, 3, 1) - datetime.timedelta(days=rng.choice([1, 2]))
        if i % 7 == 0:
            a = D(a.year, a.month, 1) - datetime.timedelta(days=1)
        pairs.append((a, b))
    return pairs


REFERENCES = {
    "ACT/360": lambda: ql.Actual360(),
    "ACT/365.FIXED": lambda: ql.Actual365Fixed(),
    "NL/365": lambda: ql.Actual365Fixed(ql.Actual365Fixed.NoLeap),
    "30/360": lambda: ql.Thirty360(ql.Thirty360.BondBasis),
    "30E/360": lambda: ql.Thirty360(ql.Thirty360.European),
    "30E/360.ISDA": lambda: ql.Thirty360(ql.Thirty360.German),
    "ACT/ACT.ISDA": lambda: ql.ActualActual(ql.ActualActual.ISDA),
    "ACT/ACT.AFB": lambda: ql.ActualActual(ql.ActualActual.AFB),
    "BUS/252": lambda: ql.Business252(ql.WeekendsOnly()),
}
# Conventions that give 0 for a reversed pair, where the reference goes negative.
ZERO_WHEN_REVERSED = {"NL/365", "ACT/ACT.ISDA", "ACT/ACT.AFB", "BUS/252"}


def _afb_boundary(a, b):
    """Pairs where the two AFB readings differ by design.

    Our rule counts a 29 February strictly after the start and on or before the end of the stub,
    and steps a 29 February end back to 28 February; the reference counts the leap day from the
    start up to but excluding the end and steps back onto 29 February in leap years. The readings
    meet everywhere except at a 29 February start or end and a 28 February end.
    """
    return (a.month, a.day) == (2, 29) or (b.month, b.day) in ((2, 28), (2, 29))


@pytest.mark.parametrize("code", sorted(REFERENCES))
def test_random_pairs_agree_with_quantlib(code):
    reference = REFERENCES[code]()
    checked = 0
    for a, b in _random_pairs(sum(code.encode()), 3000):
        if code == "ACT/ACT.AFB" and _afb_boundary(a, b):
            continue
        expected = 0.0 if b < a and code in ZERO_WHEN_REVERSED else reference.yearFraction(_ql(a), _ql(b))
        got = year_fraction(code, a, b)
        assert got == pytest.approx(expected, abs=1e-12), (code, a, b)
        checked += 1
    assert checked > 2000


def test_german_with_termination_agrees_with_quantlib():
    rng = random.Random(11)
    for a, b in _random_pairs(5, 2000):
        if b < a:
            a, b = b, a
        period_end = b if rng.random() < 0.5 else b + datetime.timedelta(days=rng.randint(1, 30))
        reference = ql.Thirty360(ql.Thirty360.German, _ql(period_end))
        got = year_fraction("30E/360.ISDA", a, b, period_end=b, frequency=F.SEMI_ANNUAL, schedule_end=period_end)
        assert got == pytest.approx(reference.yearFraction(_ql(a), _ql(b)), abs=1e-12), (a, b, period_end)


@pytest.mark.parametrize("months, frequency", [
    (12, "ANNUAL"), (6, "SEMI_ANNUAL"), (3, "QUARTERLY"), (1, "MONTHLY")])
def test_icma_within_one_reference_period_agrees_with_quantlib(months, frequency):
    rng = random.Random(months)
    reference = ql.ActualActual(ql.ActualActual.ISMA)
    for _ in range(1000):
        period_end = D.fromordinal(rng.randint(D(1950, 1, 1).toordinal(), D(2150, 12, 31).toordinal()))
        qs = _ql(period_end) - ql.Period(months, ql.Months)
        period_start = D(qs.year(), qs.month(), qs.dayOfMonth())
        a = period_start + datetime.timedelta(days=rng.randint(0, (period_end - period_start).days))
        b = a + datetime.timedelta(days=rng.randint(0, (period_end - a).days))
        expected = reference.yearFraction(_ql(a), _ql(b), _ql(period_start), _ql(period_end))
        got = year_fraction("ACT/ACT.ICMA", a, b, period_end=period_end,
                            frequency=getattr(F, frequency), schedule_end=period_end)
        assert got == pytest.approx(expected, abs=1e-12), (a, b, period_end)
