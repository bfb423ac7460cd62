"""The explain's realised cash against what happened: whatever the day a coupon pays relative to the window, the
total P&L counts it once, in a value or in the cash, never in both and never in neither."""

import datetime as dt

import pytest

import zadezozad as zz

TRADED = dt.date(2025, 3, 12)
NOTIONAL = 1e6
SWAPS = {"USD-SOFR-OIS": ("USD", "USD-SOFR"), "EUR-EURIBOR-6M-IRS": ("EUR", "EUR-EURIBOR-6M")}


def still_market(day, code):
    """Zero rates and zero published fixings: money keeps its value and every coupon is known, so holding a
    position gains nothing and its value only turns into cash as its flows pay."""
    ccy, index = SWAPS[code]
    ctx = zz.MarketContext(day)
    curve = zz.DiscountCurve.from_zero_rates(day, [(day + dt.timedelta(days=365 * y), 0.0) for y in (1, 5, 30)])
    ctx.pin_discount(ccy, curve)
    ctx.pin_projection(index, curve)
    d = TRADED - dt.timedelta(days=7)
    while d < day:
        ctx.set_fixing(index, d, 0.0)
        d += dt.timedelta(days=1)
    return ctx


def position(code):
    ccy = SWAPS[code][0]
    book = zz.Book("b", ccy)
    book.book(zz.template_by_code(code).swap("1Y", notional=NOTIONAL, fixed_rate=0.04, side="receiver"),
              id="R", counterparty="C", trade_date=TRADED)
    return book


def first_drop(book, code):
    """The first valuation date whose value no longer holds the first coupon, and that coupon: its payment date,
    as a swap's value leaves out a flow paid on the valuation date itself."""
    start = book.npv(still_market(TRADED, code))
    day = TRADED
    while book.npv(still_market(day, code)) == start:
        day += dt.timedelta(days=1)
    return day, start


@pytest.mark.parametrize("code", list(SWAPS))
def test_a_coupon_paid_on_either_end_of_the_window_is_counted_once(code):
    book = position(code)
    drop, coupon = first_drop(book, code)
    assert coupon == pytest.approx(0.04 * NOTIONAL, rel=0.02)  # one annual fixed coupon, the floating leg at zero
    # Windows ending and starting on the day before the drop and on the drop, and one holding both.
    for before, after in [(-3, -1), (-3, 0), (-1, 3), (0, 3), (-1, 0), (-3, 3)]:
        base = still_market(drop + dt.timedelta(days=before), code)
        target = still_market(drop + dt.timedelta(days=after), code)
        for report in (book.explain(base, target), book.trades[0].explain(base, target)):
            held = [report.npv_base(), report.npv_target()]
            assert held == pytest.approx([coupon if before < 0 else 0.0, coupon if after < 0 else 0.0], abs=1e-6)
            # Nothing happened but the coupon turning from value into cash.
            paid_inside = before < 0 <= after
            assert report.cash_amount() == pytest.approx(coupon if paid_inside else 0.0, abs=1e-6), (before, after)
            assert report.total_pnl() == pytest.approx(0.0, abs=1e-6), (before, after)
