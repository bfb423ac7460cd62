"""A daily roll of a context whose fixing store holds 20,000 prints of an index nothing reads, against an empty store.

The rolled context writes the prints it synthesizes into a store of its own; copies of a store share each
index's series, so that write copies the series written and leaves the others shared: the goal is a daily roll
over 20,000 unrelated prints within 1.2x of one over an empty store. The first `set_fixing` of one SOFR print
after a clone is timed beside it, and must not grow with the unrelated prints either. Interleaved best of 5,
with the load average. Run by hand after building:

    PYTHONPATH=build/release/python .venv/bin/python bench/fixing_store_rolls.py
"""

import datetime as dt

import zadezozad as zz
from bench_support import interleaved, load

V = dt.date(2026, 3, 13)
ROLLS = 200
CLONES = 200


def ctx(n):
    """USD curves and `n` weekday SONIA prints back from yesterday."""
    c = zz.MarketContext(V)
    f = zz.DiscountCurve.from_zero_rates(V, [(dt.date(2027, 11, 30), 0.036), (dt.date(2055, 11, 30), 0.036)])
    c.pin_discount("USD", f)
    c.pin_projection("USD-SOFR", f)
    d, k = V - dt.timedelta(days=1), 0
    while k < n:
        if d.weekday() < 5:
            c.set_fixing("GBP-SONIA", d, 0.04)
            k += 1
        d -= dt.timedelta(days=1)
    return c


def daily_rolls(c):
    x = c
    for k in range(1, ROLLS + 1):
        x = x.roll_to(V + dt.timedelta(days=k), "rigid")


def clone_writes(c):
    for _ in range(CLONES):
        c.clone().set_fixing("USD-SOFR", V - dt.timedelta(days=1), 0.04)


def main():
    markets = {n: ctx(n) for n in (0, 20_000)}
    calls = []
    for n, c in markets.items():
        calls.append((("roll", n), lambda c=c: daily_rolls(c)))
        calls.append((("clone", n), lambda c=c: clone_writes(c)))
    figures = interleaved(calls, rounds=5)
    print(f"best of 5 interleaved rounds (load {load():.1f}):")
    for what, count, text in (("roll", ROLLS, "a daily roll"), ("clone", CLONES, "a clone and its first set_fixing")):
        empty, full = figures[(what, 0)] / count, figures[(what, 20_000)] / count
        print(f"  {text}: empty store {1e3 * empty:7.1f} us, 20,000 unrelated prints {1e3 * full:7.1f} us "
              f"({full / empty:.2f}x{', goal 1.2x' if what == 'roll' else ''})")


if __name__ == "__main__":
    main()
