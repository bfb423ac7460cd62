"""A credit book under term shocks and on a many-node cubic curve, each beside the same book on the plain curve.

Run against a build:

    PYTHONPATH=build/release/python .venv/bin/python bench/credit_term_shocks.py

Book: `credit_python.py`'s settled book of 10,000 standard CDS on 125 entities, on its 69-pillar log-linear
discount curve. Each pass (Book.npv, Book.risk, Book.value with CS01_BUCKETED) is timed on the plain market and
on the market under a butterfly (2Y, 5Y, 10Y from the valuation date, +5 and -8bp), a 10bp key rate at 5Y
(one year either side), a pivot tilt and a parallel shift, interleaved in rounds; each figure is the least
process CPU time of nine rounds, and the ratio is to the plain pass of the same run.

Cubic: 10 and 500 CDS on a 3,699-node natural-cubic curve (one node a day) against the same books on a
log-linear curve of the same nodes: Book.risk of the 10 and Book.npv of the 500, with the peak memory the
risk adds (tracemalloc does not see C++ allocations, so the process's peak resident size is read instead).
Set ZADEZOZAD_NUM_THREADS=1 (and pin with taskset) for one thread.
"""

import datetime as dt
import math
import os
import resource
import time

import zadezozad as zz
from bench_support import interleaved, load
from credit_python import REF, credit_market, discount_curves


def years(n):
    return REF.replace(year=REF.year + n)


SCENARIOS = {
    "butterfly": zz.Scenario("fly").butterfly("USD", years(2), years(5), years(10), 5.0, -8.0),
    "key rate": zz.Scenario("kr").key_rate("USD", years(5), 365, 10.0),
    "pivot tilt": zz.Scenario("tilt").pivot_tilt("USD", years(2), years(5), years(10), -10.0, 15.0),
    "parallel": zz.Scenario("par").parallel("USD", 10.0),
}


def settled_book(count, entities=125):
    book = zz.Book("credit", "USD")
    for k in range(count):
        traded = REF - dt.timedelta(days=365 + 30 * (k % 12)) if k % 3 == 0 else REF - dt.timedelta(days=7)
        product = zz.Product("CDS-STANDARD", f"{1 + k % 10}Y").with_reference_entity(f"E{k % entities:03d}")
        product = product.with_notional(1e7)
        book.book(product.payer() if k % 2 == 0 else product.receiver(), id=f"T{k}", counterparty="BANK",
                  trade_date=traded)
    return book


def passes(book, ctx):
    cs01 = [zz.Measure.cs01_bucketed()]
    return {"Book.npv": lambda: book.npv(ctx), "Book.risk": lambda: book.risk(ctx),
            "value + CS01": lambda: book.value(ctx).measures(cs01)}


def term_shocks():
    discount, _ = discount_curves()
    plain, _ = credit_market(discount)
    book = settled_book(10_000)
    markets = {"plain": plain} | {name: s.apply(plain) for name, s in SCENARIOS.items()}
    calls = []
    for what in ("Book.npv", "Book.risk", "value + CS01"):
        for name, ctx in markets.items():
            call = passes(book, ctx)[what]
            call()
            calls.append((f"{what} {name}", call))
    figures = interleaved(calls, rounds=9, clock=time.process_time)
    print(f"10,000 CDS on 125 entities, least CPU time of 9 interleaved rounds (milliseconds per book; "
          f"load {load():.1f}, ZADEZOZAD_NUM_THREADS={os.environ.get('ZADEZOZAD_NUM_THREADS', 'default')})")
    for what in ("Book.npv", "Book.risk", "value + CS01"):
        base = figures[f"{what} plain"]
        cells = "  ".join(f"{name} {figures[f'{what} {name}']:7.2f} ({figures[f'{what} {name}'] / base:4.2f}x)"
                          for name in markets if name != "plain")
        print(f"  {what:13s} plain {base:7.2f}  {cells}")


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def cubic():
    nodes = [(REF + dt.timedelta(days=k + 1), 0.04 + 0.002 * math.sin(k / 9)) for k in range(3699)]
    figures = {}
    for interp in ("LogLinear", "NaturalCubic"):
        ctx = zz.MarketContext(REF)
        ctx.pin_discount("USD", zz.DiscountCurve.from_zero_rates(REF, nodes, interp=interp))
        ctx.pin_credit("E000", zz.FlatHazardCurve(REF, 0.015))
        ctx.pin_recovery("E000", 0.4)
        ten, many = settled_book(10, 1), settled_book(500, 1)
        before = peak_mb()
        start = time.process_time()
        ten.risk(ctx)
        risk = time.process_time() - start
        grown = peak_mb() - before
        npv = min(timed(lambda: many.npv(ctx)) for _ in range(3))
        figures[interp] = (risk, grown, npv)
    print("3,699-node curve (seconds of CPU; peak resident growth of the process in MB)")
    for interp, (risk, grown, npv) in figures.items():
        print(f"  {interp:12s} risk of 10 CDS {risk:6.3f} s, +{grown:6.1f} MB;  npv of 500 CDS {npv:6.3f} s")
    print(f"  npv ratio {figures['NaturalCubic'][2] / figures['LogLinear'][2]:.2f}x")


def timed(call):
    start = time.process_time()
    call()
    return time.process_time() - start


if __name__ == "__main__":
    term_shocks()
    cubic()
