"""Theta of a book of SOFR swaps that all read the same missing week of prints, projected past resets allowed.

A late fixing feed leaves a gap every trade on the index reads. The roll behind theta stores each missing print
once, at the rate the base projected it at, whichever trade reads it first; the others find it stored. So the cost
per trade must not grow with the book: the goal is the cost per trade of 10,000 swaps within 1.5x of 1,000's. The
same book on a market holding every print is timed beside it (its roll writes nothing). Interleaved best of 5, with
the load average.
Run by hand after building:

    PYTHONPATH=build/release/python .venv/bin/python bench/projected_reset_rolls.py
"""

import datetime as dt

import zadezozad as zz
from bench_support import interleaved, load
from rolled_market_reads import flat

V = dt.date(2026, 3, 13)
SOFR_DAYS = zz.Calendar.center("USNY.SOFR")
GAP = [dt.date(2026, 2, 23) + dt.timedelta(days=k) for k in range(5)]
SIZES = (1, 100, 1_000, 10_000)


def market(gap):
    """SOFR at 4% on every publication day of the last year; with `gap`, none for the week in GAP and past
    resets allowed."""
    c = zz.MarketContext(V)
    c.pin_discount("USD", flat(V, 0.04))
    c.pin_projection("USD-SOFR", flat(V, 0.04))
    d = dt.date(2025, 3, 1)
    while d < V:
        if SOFR_DAYS.is_business_day(d) and not (gap and d in GAP):
            c.set_fixing("USD-SOFR", d, 0.04)
        d += dt.timedelta(days=1)
    if gap:
        c.allow_projected_past_resets()
    return c


def book(size):
    swap = zz.Product("USD-SOFR-OIS", "1Y").with_effective_date(dt.date(2025, 12, 10)).with_notional(1e8) \
        .with_fixed_rate(0.04)
    b = zz.Book("gap", "USD")
    for k in range(size):
        b.book(swap, id=f"T{k}", counterparty="C", trade_date=dt.date(2025, 12, 9))
    return b


def main():
    markets = {"gap": market(True), "stored": market(False)}
    books = {size: book(size) for size in SIZES}
    calls = []
    for size in SIZES:
        for name, m in markets.items():
            value = books[size].value(m)
            calls.append(((size, name), lambda v=value, m=m: v.theta(m, 1, "rigid")))
    figures = interleaved(calls, rounds=5)
    print(f"Book theta (rigid), best of 5 interleaved rounds (load {load():.1f}):")
    for size in SIZES:
        gap, stored = figures[(size, "gap")], figures[(size, "stored")]
        print(f"  {size:6,d} swaps: gap {gap:8.2f} ms ({1e3 * gap / size:6.2f} us a trade), every print stored "
              f"{stored:8.2f} ms: {gap / stored:.2f}x")
    per_trade = {size: figures[(size, "gap")] / size for size in SIZES}
    print(f"goal: cost per trade of 10,000 within 1.5x of 1,000's: {per_trade[10_000] / per_trade[1_000]:.2f}x")


if __name__ == "__main__":
    main()
