"""A swap valued on a market rolled day after day, against the same market rolled once to the same date.

A desk rolls yesterday's context to today every morning. Each roll must wrap the original curves once, so a read
after 20 or 250 daily rolls costs what it costs after one: the goal is 20 daily rolls within 2x of one roll, and a
10Y SOFR swap's npv well under a millisecond after 250. Both modes are timed (rigid holds forwards by date,
implied the shape in tenor), interleaved, with the load average. Run by hand after building:

    PYTHONPATH=build/dev/python .venv/bin/python bench/rolled_market_reads.py
"""

import datetime as dt
import math
import time

import zadezozad as zz
from bench_support import interleaved, load

V = dt.date(2026, 3, 16)


def flat(at, rate):
    return zz.DiscountCurve.from_discount_factors(
        at, [(at + dt.timedelta(days=int(365 * y)), math.exp(-rate * y)) for y in (0.25, 1, 2, 5, 10, 30)])


def main():
    ctx = zz.MarketContext(V)
    ctx.pin_discount("USD", flat(V, 0.037))
    ctx.pin_projection("USD-SOFR", flat(V, 0.037))
    swap = zz.template_by_code("USD-SOFR-OIS").swap("10Y", notional=1e7, fixed_rate=0.037).build_in(ctx)
    markets = {}
    for mode in ("rigid", "implied"):
        for days in (1, 20, 250):
            start = time.perf_counter()
            daily = ctx
            for k in range(1, days + 1):
                daily = daily.roll_to(V + dt.timedelta(days=k), mode)
            built = 1e3 * (time.perf_counter() - start)
            markets[f"{mode} {days} daily"] = daily
            markets[f"{mode} once to day {days}"] = ctx.roll_to(V + dt.timedelta(days=days), mode)
            print(f"{mode}: {days} daily rolls built in {built:.1f} ms")
    # Many reads per timing: one read is a few microseconds.
    reads = 200
    figures = interleaved([(label, lambda m=m: [swap.npv(m) for _ in range(reads)]) for label, m in markets.items()],
                          rounds=7)
    print(f"Swap.npv per read, best of 7 interleaved rounds (load {load():.1f}):")
    for mode in ("rigid", "implied"):
        for days in (1, 20, 250):
            daily, once = figures[f"{mode} {days} daily"] / reads, figures[f"{mode} once to day {days}"] / reads
            value = swap.npv(markets[f"{mode} {days} daily"])
            print(f"  {mode:7s} {days:3d} daily rolls {1e3 * daily:7.2f} us, one roll {1e3 * once:7.2f} us: "
                  f"{daily / once:.2f}x (npv {value:,.2f})")
    one_roll = figures["rigid once to day 1"] / reads
    print(f"goal: 20 daily rolls within 2x of one roll: "
          f"{figures['rigid 20 daily'] / reads / one_roll:.2f}x rigid, "
          f"{figures['implied 20 daily'] / reads / (figures['implied once to day 1'] / reads):.2f}x implied; "
          f"after 250 daily rolls {1e3 * figures['rigid 250 daily'] / reads:.1f} us a read")


if __name__ == "__main__":
    main()
