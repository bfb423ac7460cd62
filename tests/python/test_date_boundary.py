"""Dates crossing the module boundary: every date in, every date out, whatever
the order in which they come and whatever date class the caller uses."""

import datetime as dt
import random

import pytest

from zadezozad import BusinessDayConvention, Calendar, schedule

NULL = Calendar.null()
NONE = BusinessDayConvention.NONE


def round_trip(day):
    return NULL.adjust(day, NONE)


def sequences():
    rng = random.Random(20261212)
    ordinals = [rng.randint(1, dt.date.max.toordinal()) for _ in range(3000)]
    yield "scattered", ordinals
    yield "ascending", list(range(738000, 741000))
    yield "descending by 3", list(range(741000, 735000, -3))
    # Serials 8192 apart share a cache slot; 401 days is past the longest step.
    yield "colliding", [738000 + k * 8192 for k in range(20)] * 3
    yield "far steps", [738000 + k * 401 * (-1) ** k for k in range(200)]
    yield "ends", [1, 2, dt.date.max.toordinal(), 1, dt.date.max.toordinal() - 1, 3]


@pytest.mark.parametrize("name, ordinals", list(sequences()), ids=[s[0] for s in sequences()])
def test_dates_come_back_as_they_went(name, ordinals):
    for ordinal in ordinals:
        day = dt.date.fromordinal(ordinal)
        back = round_trip(day)
        assert back == day and type(back) is dt.date, (name, day, back)


def test_schedules_return_every_day_in_order():
    days = schedule(dt.date(1999, 12, 25), dt.date(2060, 1, 5), "1D", NULL, "NONE")
    assert len(days) == (dt.date(2060, 1, 5) - dt.date(1999, 12, 25)).days + 1
    assert all(b - a == dt.timedelta(days=1) for a, b in zip(days, days[1:]))
    assert all(type(d) is dt.date for d in days)


class ShiftedDate(dt.date):
    """A date subclass with a method of its own; the date is what counts."""

    def label(self):
        return self.isoformat()


class LyingDate(dt.date):
    def toordinal(self):
        return "not an ordinal"


@pytest.mark.parametrize("given, expected", [
    (dt.datetime(2024, 7, 3, 23, 59), dt.date(2024, 7, 3)),
    (ShiftedDate(2024, 2, 29), dt.date(2024, 2, 29)),
    (ShiftedDate(1, 1, 1), dt.date(1, 1, 1)),
])
def test_date_subclasses_are_dates(given, expected):
    assert round_trip(given) == expected
    assert type(round_trip(given)) is dt.date


@pytest.mark.parametrize("bad", [LyingDate(2024, 1, 1), "2024-01-01", 739000, None])
def test_things_that_are_not_dates_are_type_errors(bad):
    with pytest.raises(TypeError):
        NULL.adjust(bad, NONE)
    with pytest.raises(TypeError):
        NULL.is_business_day(bad)

