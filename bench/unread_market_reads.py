"""A read on a context that holds much the trade never reads, against a read on a context holding only its own curves.

A read takes a snapshot of the caller's context (another thread may change it while the read runs without the
interpreter lock), and the snapshot shares the context's tables of curves and its record of scenario steps rather than
copying them, so what a trade does not read costs its read nothing: a 2Y SOFR swap on a context that also holds 400
security-spread and credit curves, and a 10Y SOFR swap after 1,000 scenario steps on a curve it does not read, each
within 1.2x of the read on its own context (the instrument's `npv`, and `Book.npv` of the one trade). Timed
interleaved, best of 7 rounds, with the load average. Run by hand after building, on one pinned core:

    PYTHONPATH=build/release/python taskset -c 2 .venv/bin/python bench/unread_market_reads.py
"""

import datetime as dt

import zadezozad as zz
from bench_support import interleaved, load
from rolled_market_reads import flat

V = dt.date(2026, 3, 16)
READS = 1000


def own_market():
    ctx = zz.MarketContext(V)
    ctx.pin_discount("USD", flat(V, 0.037))
    ctx.pin_projection("USD-SOFR", flat(V, 0.037))
    ctx.pin_discount("EUR", flat(V, 0.02))
    return ctx


def crowded(ctx):
    """`ctx` with 200 security-spread and 200 credit curves of names no trade here reads."""
    crowd = ctx.clone()
    for k in range(200):
        crowd.pin_security_spread(f"US{k:09d}", flat(V, 0.001 + k * 1e-5))
        crowd.pin_credit(f"ISSUER-{k:03d}", zz.FlatHazardCurve(V, 0.01 + k * 1e-5))
    return crowd


def stepped(ctx, steps):
    """`ctx` after `steps` scenario steps, each laid on the last, on the EUR curve."""
    step = zz.Scenario("e").parallel("EUR", 0.1)
    for _ in range(steps):
        ctx = step.apply(ctx)
    return ctx


def main():
    ctx = own_market()
    markets = {"own": ctx, "400 unread curves": crowded(ctx), "1,000 unread steps": stepped(ctx, 1000)}
    trades = {
        "2Y": zz.Product("USD-SOFR-OIS", "2Y").with_notional(1e7).with_fixed_rate(0.037),
        "10Y": zz.Product("USD-SOFR-OIS", "10Y").with_notional(1e7).with_fixed_rate(0.037),
    }
    calls = []
    for tenor, product in trades.items():
        swap = product.build_in(ctx)
        book = zz.Book("desk", "USD")
        book.book(product, id=f"T{tenor}", counterparty="BANK", trade_date=V)
        for name, market in markets.items():
            calls.append(((tenor, "npv", name), lambda s=swap, m=market: [s.npv(m) for _ in range(READS)]))
            calls.append(((tenor, "Book.npv", name), lambda b=book, m=market: [b.npv(m) for _ in range(READS)]))
    figures = interleaved(calls, rounds=7)
    print(f"per read, best of 7 interleaved rounds of {READS} (load {load():.1f}):")
    for tenor in trades:
        for door in ("npv", "Book.npv"):
            own = figures[(tenor, door, "own")] / READS
            line = f"  {tenor:3s} {door:8s} own context {1e3 * own:6.2f} us"
            for name in list(markets)[1:]:
                read = figures[(tenor, door, name)] / READS
                line += f", {name} {1e3 * read:6.2f} us ({read / own:.2f}x)"
            print(line)


if __name__ == "__main__":
    main()
