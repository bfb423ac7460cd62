"""Theta, the explain and a compact roll scenario of 10,000 SOFR swaps, and of the two-year desk book of 10,000 SOFR
and EURIBOR 6M swaps (see fixing_gap_reads), on a desk whose late feed keeps projected past resets allowed: with every
print stored, and with a missing week (and for the desk book the last five EURIBOR prints), against the same with
the flag off.

The roll finds the prints to store by what the store lacks, each index's days looked at once a roll, so with every
print stored no overnight swap is walked. Goals: theta with the flag on and every print stored within 1.1x of the
flag off, with the gap within 1.5x; the explain and the compact roll scenario with the flag on within 1.2x of the
flag off. Best of 5, interleaved, with the load average; the figures themselves are printed in full so two builds
can be compared to the bit. Run by hand after building:

    PYTHONPATH=build/release/python .venv/bin/python bench/late_feed_rolls.py
"""

import datetime as dt

import zadezozad as zz
from bench_support import interleaved, load
from fixing_gap_reads import SOFR_GAP, desk_book, market, sofr_book

CLOSE = dt.date(2026, 3, 16)


def timed(title, b, markets, close):
    """Times theta, the explain and a compact roll scenario of `b` on each market, and prints them against the
    first market's with the figures in full."""
    portfolio = zz.Portfolio()
    portfolio.add_book(b)
    roll = [zz.Scenario("roll").translate(CLOSE)]
    calls, figures = [], {}
    for name, m in markets.items():
        value = b.value(m)
        figures[name] = (value.theta(m, 1, "rigid"), value.theta(m, 1, "implied"),
                         dict((leg, amount) for leg, _, amount in b.explain(m, close).legs())["CARRY"],
                         zz.run_scenarios_compact(roll, portfolio, m)[0].npv)
        calls.append(((name, "theta"), lambda v=value, m=m: v.theta(m, 1, "rigid")))
        calls.append(((name, "explain"), lambda m=m: b.explain(m, close)))
        calls.append(((name, "roll scenario"), lambda m=m: zz.run_scenarios_compact(roll, portfolio, m)))
    times = interleaved(calls, rounds=5)
    print(f"{title}, best of 5 interleaved rounds (load {load():.1f}):")
    first, *others = markets
    for what in ("theta", "explain", "roll scenario"):
        off = times[(first, what)]
        row = [f"{first} {off:8.2f} ms"]
        for name in others:
            row.append(f"{name} {times[(name, what)]:8.2f} ms ({times[(name, what)] / off:.2f}x)")
        print(f"  {what:14s}" + "   ".join(row))
    for name, values in figures.items():
        print(f"  {name:14s} theta rigid, implied, carry, rolled npv: {', '.join(repr(v) for v in values)}")


def main():
    timed("10,000 SOFR swaps", sofr_book(),
          {"flag off": market(False), "flag on": market(True), "flag on, gap": market(True, SOFR_GAP)},
          market(False, day=CLOSE))
    first = dt.date(2024, 3, 1)
    timed("The two-year desk book (SOFR and EURIBOR 6M)", desk_book(),
          {"flag off": market(False, first=first, euribor=True),
           "flag on": market(True, first=first, euribor=True),
           "flag on, gap": market(True, SOFR_GAP, 5, first=first, euribor=True)},
          market(False, first=first, euribor=True, day=CLOSE))
    print("goals: theta flag on within 1.1x, with the gap within 1.5x; explain and roll scenario flag on within 1.2x")


if __name__ == "__main__":
    main()
