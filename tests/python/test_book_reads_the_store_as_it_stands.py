"""A book's pass reads the context's fixing store as it stands at each call: a past fixing changed, or today's added,
between two valuations moves the second exactly as a context holding it from the start gives it."""

import datetime as dt
import math

import pytest

import zadezozad as zz

D = dt.date
TODAY = D(2025, 11, 19)
SOFR = 0.0421


def flat(rate):
    return zz.DiscountCurve.from_discount_factors(
        TODAY, [(TODAY + dt.timedelta(days=int(365 * y)), math.exp(-rate * y)) for y in (0.25, 1, 2, 5, 10, 30)])


def context(*writes):
    ctx = zz.MarketContext(TODAY)
    ctx.pin_discount("USD", flat(0.037))
    ctx.pin_projection("USD-SOFR", flat(0.038))
    day = TODAY - dt.timedelta(days=800)
    while day < TODAY:
        if day.weekday() < 5:
            ctx.set_fixing("USD-SOFR", day, SOFR + 1e-5 * (day.toordinal() % 7))
        day += dt.timedelta(days=1)
    for date, value in writes:
        ctx.set_fixing("USD-SOFR", date, value)
    return ctx


def seasoned_book():
    # Enough trades that the book takes its compiled pass and tables the fixings; every one seasoned.
    template = zz.template_by_code("USD-SOFR-OIS")
    book = zz.Book("B", "USD")
    for k in range(96):
        booked = TODAY - dt.timedelta(days=40 + 7 * k)
        while booked.weekday() >= 5:
            booked -= dt.timedelta(days=1)
        book.book(template.swap(f"{1 + k % 5}Y", notional=1e6 * (1 + k % 9), fixed_rate=0.038),
                  id=f"S{k}", counterparty="", trade_date=booked)
    return book


def snapshot(book, ctx):
    result = book.value(ctx)
    return book.npv(ctx), result.npv, result.by_trade, [(repr(i), v) for i, v in result.risk()]


def last_weekday_before(day):
    day -= dt.timedelta(days=1)
    while day.weekday() >= 5:
        day -= dt.timedelta(days=1)
    return day


@pytest.mark.parametrize("write", [(last_weekday_before(TODAY), 0.0521), (TODAY, 0.0399)],
                         ids=["a realised day changed", "today's fixing added"])
def test_a_valuation_after_a_write_reads_the_store_as_it_stands(write):
    book = seasoned_book()
    ctx = context()
    before = snapshot(book, ctx)
    kept = ctx.clone()
    ctx.set_fixing("USD-SOFR", *write)
    after = snapshot(book, ctx)
    assert after[0] != before[0] and after[1] != before[1]
    assert after == snapshot(book, context(write))
    # The clone taken before the write values as before it, and so does the original once written back.
    assert snapshot(book, kept) == before
