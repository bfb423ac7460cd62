"""A daily roll that writes a print into a series with a long history, against one into an empty store.

Copies of a fixing store share each series, and a series shared with the base takes a new print without copying
its past: a roll's write costs what it writes. 200 daily `roll_to` (rigid) of a USD market whose SOFR series holds
0, 261, 2,610 or 20,000 past prints; the goal is the roll over 2,610 and 20,000 within 1.2x of the empty store.
Then the EUR/USD pair's fixings (2,610 past prints) held under one key and under both keys, each roll fixing the
pair's day under every key it is held under: the goal is both keys within 1.2x of one. Last, the reads a valuation
makes: `Book.npv` of 2,000 seasoned SOFR swaps on the 20,000-print market, on a copy of it written elsewhere (so
the pass reads the history afresh) and on that market rolled day by day 200 times, figures printed in full, so that
a build can be compared with another on reads too.

One core (the pool is sized from ZADEZOZAD_NUM_THREADS, pin with taskset), interleaved best of 5, ratios from one
run, with the load average. Run by hand after building:

    PYTHONPATH=build/release/python ZADEZOZAD_NUM_THREADS=1 taskset -c 2 .venv/bin/python bench/written_series_rolls.py
"""

import datetime as dt
import math

import zadezozad as zz
from bench_support import interleaved, load

V = dt.date(2026, 3, 13)
ROLLS = 200
HISTORIES = (0, 261, 2_610, 20_000)


def flat(rate, day=V):
    return zz.DiscountCurve.from_zero_rates(day, [(dt.date(2027, 11, 30), rate), (dt.date(2055, 11, 30), rate)])


def weekdays_back(n, day=V):
    """The `n` weekdays before `day`, latest first."""
    out, d = [], day - dt.timedelta(days=1)
    while len(out) < n:
        if d.weekday() < 5:
            out.append(d)
        d -= dt.timedelta(days=1)
    return out


def sofr_market(n):
    """USD curves and `n` weekday SOFR prints back from yesterday."""
    c = zz.MarketContext(V)
    c.pin_discount("USD", flat(0.036))
    c.pin_projection("USD-SOFR", flat(0.036))
    for d in weekdays_back(n):
        c.set_fixing("USD-SOFR", d, 0.04)
    return c


def fx_market(both, n=2_610):
    """EUR and USD curves (EUR under USD collateral too), EUR/USD spot and `n` weekday EUR/USD prints, under FX-EURUSD and, when `both`, their
    reciprocals under FX-USDEUR too."""
    c = zz.MarketContext(V)
    c.pin_discount("USD", flat(0.036))
    c.pin_discount("EUR", flat(0.019))
    c.pin_discount(("EUR", "USD"), flat(0.0178))
    c.add_rate(zz.ExchangeRate("EUR", "USD", 1.085))
    for d in weekdays_back(n):
        rate = 1.085 * (1 + 0.01 * math.sin(d.toordinal() / 9))
        c.set_fixing("FX-EURUSD", d, rate)
        if both:
            c.set_fixing("FX-USDEUR", d, 1 / rate)
    return c


def daily(c):
    """The context rolled day by day ROLLS times, and the last roll."""
    for k in range(1, ROLLS + 1):
        c = c.roll_to(V + dt.timedelta(days=k), "rigid")
    return c


def sofr_book(count=2_000):
    """SOFR OIS swaps traded over the last two years, 1Y to 10Y."""
    b = zz.Book("b", "USD")
    for k in range(count):
        traded = V - dt.timedelta(days=1 + (k * 730) // count)
        b.book(zz.Product("USD-SOFR-OIS", f"{1 + k % 10}Y").with_effective_date(traded + dt.timedelta(days=2))
               .with_notional(1e6).with_fixed_rate(0.037), id=f"T{k}", counterparty="C", trade_date=traded)
    return b


def main():
    sofr = {n: sofr_market(n) for n in HISTORIES}
    fx = {"one key": fx_market(False), "both keys": fx_market(True)}
    book = sofr_book()
    full = sofr[20_000]
    rolled = daily(full)
    end = V + dt.timedelta(days=ROLLS)
    calls = [((n, "roll"), lambda c=c: daily(c)) for n, c in sofr.items()]
    calls += [((keys, "roll"), lambda c=c: daily(c)) for keys, c in fx.items()]
    def rewritten():
        """The 20,000-print market after a write elsewhere: the pass reads the SOFR history afresh."""
        c = full.clone()
        c.set_fixing("GBP-SONIA", V - dt.timedelta(days=1), 0.04)
        return book.npv(c)

    calls += [(("npv", V), lambda: book.npv(full)), (("npv", end), lambda: book.npv(rolled)),
              (("npv", "rewritten"), rewritten)]
    times = interleaved(calls, rounds=5)

    print(f"best of 5 interleaved rounds (load {load():.1f}), a daily roll_to of {ROLLS}:")
    empty = times[(0, "roll")] / ROLLS
    for n in HISTORIES:
        each = times[(n, "roll")] / ROLLS
        goal = ", goal 1.2x" if n in (2_610, 20_000) else ""
        print(f"  {n:6,d} past SOFR prints: {1e3 * each:7.1f} us ({each / empty:.2f}x the empty store{goal})")
    one = times[("one key", "roll")] / ROLLS
    for keys in fx:
        each = times[(keys, "roll")] / ROLLS
        print(f"  EUR/USD, 2,610 prints under {keys:9s}: {1e3 * each:7.1f} us ({each / one:.2f}x one key, goal 1.2x)")
    print(f"  Book.npv, 2,000 SOFR swaps over 20,000 prints: {times[('npv', V)]:7.2f} ms on the market, "
          f"{times[('npv', 'rewritten')]:7.2f} ms after a write elsewhere, {times[('npv', end)]:7.2f} ms after "
          f"{ROLLS} daily rolls")
    print(f"  figures: {book.npv(full)!r}, {rewritten()!r}, {book.npv(rolled)!r}")


if __name__ == "__main__":
    main()
