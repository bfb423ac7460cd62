"""Trades valued on a market rolled day after day under a scenario step each day (a stressed or simulated daily
path), against the same market rolled once to the same day under one step.

Each roll carries the steps laid since the last one down into the curves' one composed shape, and the record of
the steps is shared by every context laid on it rather than copied into each read, so a read after 20, 250 or 1,000
such days costs what it costs after one roll and one step: the goal is within 1.5x after 250 and after 1,000 days. A
CDS under a daily hazard step, a SOFR swap under a daily parallel step, both modes, timed interleaved with the load
average; then a three-trade book's risk after 22 days. Run by hand after building, on one pinned core:

    PYTHONPATH=build/release/python taskset -c 2 .venv/bin/python bench/shocked_daily_reads.py
"""

import datetime as dt
import time

import zadezozad as zz
from bench_support import interleaved, load
from rolled_market_reads import flat

V = dt.date(2026, 3, 16)
DAY = dt.timedelta(days=1)
DAYS = (20, 250, 1000)


def market():
    ctx = zz.MarketContext(V)
    ctx.pin_discount("USD", flat(V, 0.037))
    ctx.pin_projection("USD-SOFR", flat(V, 0.037))
    ctx.pin_credit("ACME", zz.FlatHazardCurve(V, 0.016))
    ctx.pin_recovery("ACME", 0.4)
    return ctx


def path(ctx, days, mode, step):
    for _ in range(days):
        ctx = step.apply(ctx.roll_to(ctx.valuation_date + DAY, mode))
    return ctx


def main():
    ctx = market()
    trades = {
        "cds": (zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7).build_in(ctx),
                zz.Scenario("h").hazard("ACME", 0.1)),
        "swap": (zz.Product("USD-SOFR-OIS", "10Y").with_notional(1e7).with_fixed_rate(0.037).build_in(ctx),
                 zz.Scenario("p").parallel("USD", 0.1)),
    }
    markets = {}
    for name, (_, step) in trades.items():
        for mode in ("rigid", "implied"):
            for days in DAYS:
                start = time.perf_counter()
                markets[(name, mode, days, "path")] = path(ctx, days, mode, step)
                built = 1e3 * (time.perf_counter() - start)
                markets[(name, mode, days, "once")] = step.apply(ctx.roll_to(V + days * DAY, mode))
                print(f"{name} {mode}: {days} stepped days built in {built:.1f} ms")
    reads = 100
    calls = [(key, lambda m=m, t=trades[key[0]][0]: [t.npv(m) for _ in range(reads)]) for key, m in markets.items()]
    figures = interleaved(calls, rounds=7)
    print(f"npv per read, best of 7 interleaved rounds (load {load():.1f}):")
    for name in trades:
        for mode in ("rigid", "implied"):
            for days in DAYS:
                stepped = figures[(name, mode, days, "path")] / reads
                once = figures[(name, mode, days, "once")] / reads
                print(f"  {name:4s} {mode:7s} {days:4d} stepped days {1e3 * stepped:7.2f} us, one roll and one step "
                      f"{1e3 * once:7.2f} us: {stepped / once:.2f}x")
    # A book's risk on a path, which did not finish after 22 days while each roll nested the last.
    book = zz.Book("desk", "USD")
    for k, product in enumerate((zz.Product("USD-SOFR-OIS", "5Y").with_notional(1e7).with_fixed_rate(0.037),
                                 zz.Product("USD-SOFR-OIS", "10Y").with_notional(5e6).with_fixed_rate(0.036),
                                 zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7))):
        book.book(product, id=f"T{k}", counterparty="BANK", trade_date=V)
    step = zz.Scenario("d").parallel("USD", 0.1).hazard("ACME", 0.1)
    stepped = path(ctx, 22, "rigid", step)
    once = step.apply(ctx.roll_to(V + 22 * DAY, "rigid"))
    figures = interleaved([("path", lambda: book.risk(stepped)), ("once", lambda: book.risk(once))], rounds=5)
    print(f"three-trade book risk after 22 stepped days {figures['path']:.2f} ms, one roll and one step "
          f"{figures['once']:.2f} ms: {figures['path'] / figures['once']:.2f}x")


if __name__ == "__main__":
    main()
