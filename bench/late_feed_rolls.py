"""Theta, the explain and a compact roll scenario of 10,000 SOFR swaps on a desk whose late feed keeps projected past
resets allowed: with every print stored, and with a missing week, against the same with the flag off.

The roll finds the prints to store by what the store lacks, each index's days looked at once a roll, so with every
print stored nothing is walked per trade. Goals: theta with the flag on and every print stored within 1.1x of the
flag off, with the gap within 1.5x; the explain and the compact roll scenario with the flag on within 1.2x of the
flag off. Best of 5, interleaved, with the load average; the figures themselves are printed in full so two builds
can be compared to the bit. Run by hand after building:

    PYTHONPATH=build/release/python /work/main/.venv/bin/python bench/late_feed_rolls.py
"""

import datetime as dt
import math

import zadezozad as zz
from bench_support import interleaved, load

V = dt.date(2026, 3, 13)
CLOSE = dt.date(2026, 3, 16)
GAP = [dt.date(2026, 2, 23) + dt.timedelta(days=k) for k in range(5)]


def flat(r, day=V):
    return zz.DiscountCurve.from_discount_factors(day, [(day + dt.timedelta(days=int(365 * y)), math.exp(-r * y))
                                                        for y in (0.25, 1, 2, 5, 10)])


def market(flag, gap=(), day=V):
    c = zz.MarketContext(day)
    c.pin_discount("USD", flat(0.04, day))
    c.pin_projection("USD-SOFR", flat(0.04, day))
    cal, d = zz.Calendar.center("USNY.SOFR"), dt.date(2025, 3, 1)
    while d < day:
        if cal.is_business_day(d) and d not in gap:
            c.set_fixing("USD-SOFR", d, 0.04)
        d += dt.timedelta(days=1)
    if flag:
        c.allow_projected_past_resets()
    return c


def book():
    b = zz.Book("b", "USD")
    for k in range(10_000):
        b.book(zz.Product("USD-SOFR-OIS", f"{1 + k % 10}Y").with_effective_date(dt.date(2025, 6, 10))
               .with_notional(1e8).with_fixed_rate(0.04), id=f"T{k}", counterparty="C", trade_date=dt.date(2025, 6, 6))
    return b


def main():
    b = book()
    portfolio = zz.Portfolio()
    portfolio.add_book(b)
    markets = {"flag off": market(False), "flag on": market(True), "flag on, gap": market(True, GAP)}
    close = market(False, day=CLOSE)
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
    print(f"10,000 SOFR swaps, best of 5 interleaved rounds (load {load():.1f}):")
    for what, goal in (("theta", None), ("explain", 1.2), ("roll scenario", 1.2)):
        off = times[("flag off", what)]
        row = [f"flag off {off:8.2f} ms"]
        for name in ("flag on", "flag on, gap"):
            row.append(f"{name} {times[(name, what)]:8.2f} ms ({times[(name, what)] / off:.2f}x)")
        print(f"  {what:14s}" + "   ".join(row))
    print("goals: theta flag on within 1.1x, with the gap within 1.5x; explain and roll scenario flag on within 1.2x")
    for name, values in figures.items():
        print(f"  {name:14s} theta rigid, implied, carry, rolled npv: {', '.join(repr(v) for v in values)}")


if __name__ == "__main__":
    main()
