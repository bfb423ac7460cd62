"""Theta, the explain and a compact roll scenario of 2,000 ESTR OIS and of 2,000 EURIBOR 3M swaps (under EUR
collateral, then half under USD), traded one every few days over the last 500, and of 2,000 ESTR OIS traded over the
last 3,000 (most of them seasoned for years, on a store holding their whole history), on a single-curve market.

In single-curve mode a trade projects its index off its own discount curve, so a roll asks each trade which days
it must print at the value its base gave them; the book keeps a summary of each trade's index, collateral and
reading days, so a trade with nothing to print costs a look-up and the flag allowing projected past resets costs
the days the store lacks. Each book is timed on four markets: single curve with the index's projection pinned
(flag off, the reference), the same with projected past resets allowed and every print stored (flag on), the same
without any projection pinned (bare), and multi-curve (flag off); and, beside them, with the flag on and a week of
prints missing a month back with yesterday's (gap), and with the flag on the day after, on the market rolled a day
by the context's own roll with the day's print stored (day after). Goals: single-curve theta within 1.2x of multi-curve; flag on
within 1.1x of off for theta and within 1.2x for the explain and the roll scenario; bare within 1.2x of pinned.
Interleaved best of 5, with the load average; the figures are printed in full so that two builds can be compared
to the bit.

Beside them, in process CPU time (best of 5 interleaved rounds), two desk books whose single-curve rolls move no
more than their multi-curve ones: the rigid theta of 1,000 EUR/USD mark-to-market basis swaps on the five-currency
market of explain_collaterals.py (its import sizes the worker pool to one thread and pins the process to one CPU),
each swap asked only for the days the store lacks, and a compact roll scenario of a portfolio holding the EURIBOR
book under EUR and USD collateral, whose parts per collateral its book keeps. Goal: single curve within 1.2x of
multi-curve. `desk` runs them alone. Run by hand on one core after building:

    ZADEZOZAD_NUM_THREADS=1 PYTHONPATH=build/release/python taskset -c 2 .venv/bin/python bench/single_curve_rolls.py
    ZADEZOZAD_NUM_THREADS=1 PYTHONPATH=build/release/python taskset -c 2 .venv/bin/python bench/single_curve_rolls.py desk
"""

import datetime as dt
import sys
import time

import zadezozad as zz
from bench_support import interleaved, load

V = dt.date(2027, 7, 6)
CLOSE = dt.date(2027, 7, 13)
TARGET_DAYS = zz.Calendar.center("EUTA")
GAP = [dt.date(2027, 6, 14) + dt.timedelta(days=k) for k in range(5)] + [dt.date(2027, 7, 5)]
# Each book's index, product, collaterals in turn (None: the trade's own currency, unnamed) and the days over which
# it was traded; its store holds the index's prints from two years before the first.
BOOKS = {"2,000 ESTR OIS": ("EUR-ESTR", "EUR-ESTR-OIS", (None,), 500),
         "2,000 EURIBOR 3M swaps": ("EUR-EURIBOR-3M", "EUR-EURIBOR-3M-IRS", (None,), 500),
         "2,000 EURIBOR 3M swaps under EUR and USD collateral": ("EUR-EURIBOR-3M", "EUR-EURIBOR-3M-IRS",
                                                                 (None, "USD"), 500),
         "2,000 ESTR OIS traded over the last 3,000 days": ("EUR-ESTR", "EUR-ESTR-OIS", (None,), 3000)}


def flat(r, day):
    return zz.DiscountCurve.from_zero_rates(day, [(dt.date(2028, 7, 6), r), (dt.date(2040, 7, 6), r)])


def market(index, flag=False, project=True, single=True, day=V, gap=(), collaterals=(None,), after=False,
           since=dt.date(2025, 1, 1)):
    """EUR discounting at 2% (at 1.7% under USD collateral) and `index` printed at 2.2% on every TARGET day before
    `day` from `since` but those of `gap`; `after`: rolled a day on by the context's own roll, the day's print stored."""
    if after:
        rolled = market(index, flag, project, single, day, gap, collaterals, since=since).roll_to(day + dt.timedelta(days=1),
                                                                                      "rigid")
        if TARGET_DAYS.is_business_day(day):
            rolled.set_fixing(index, day, 0.022)
        return rolled
    c = zz.MarketContext(day)
    c.pin_discount("EUR", flat(0.02, day))
    if "USD" in collaterals:
        c.pin_discount("USD", flat(0.04, day))
        c.pin_discount(("EUR", "USD"), flat(0.017, day))
        c.add_rate(zz.ExchangeRate("EUR", "USD", 1.1))
    if project:
        c.pin_projection(index, flat(0.023, day))
    c.set_single_curve(single)
    d = since
    while d < day:
        if TARGET_DAYS.is_business_day(d) and d not in gap:
            c.set_fixing(index, d, 0.022)
        d += dt.timedelta(days=1)
    c.allow_projected_past_resets(flag)
    return c


def book(code, collaterals=(None,), span=500):
    b = zz.Book("b", "EUR")
    for k in range(2000):
        traded = V - dt.timedelta(days=1 + (k * span) // 2000)
        product = zz.Product(code, f"{2 + k % 9}Y").with_effective_date(traded + dt.timedelta(days=2)) \
            .with_notional(1e6).with_fixed_rate(0.022)
        if collaterals[k % len(collaterals)] is not None:
            product = product.with_collateral(collaterals[k % len(collaterals)])
        b.book(product, id=f"T{k}", counterparty="C", trade_date=traded)
    return b


def timed(title, index, code, collaterals, span):
    b = book(code, collaterals, span)
    since = V - dt.timedelta(days=span + 2 * 365) if span > 500 else dt.date(2025, 1, 1)
    portfolio = zz.Portfolio()
    portfolio.add_book(b)
    roll = [zz.Scenario("roll").translate(CLOSE)]
    shapes = {"flag off": dict(), "flag on": dict(flag=True), "bare": dict(project=False),
              "multi-curve": dict(single=False), "gap": dict(flag=True, gap=GAP),
              "day after": dict(flag=True, after=True)}
    calls, figures = [], {}
    for name, shape in shapes.items():
        m = market(index, collaterals=collaterals, since=since, **shape)
        close = market(index, day=CLOSE, collaterals=collaterals, since=since, **shape)
        value = b.value(m)
        figures[name] = (value.theta(m, 1, "rigid"), value.theta(m, 5, "implied"),
                         dict((leg, amount) for leg, _, amount in b.explain(m, close).legs())["CARRY"],
                         zz.run_scenarios_compact(roll, portfolio, m)[0].npv)
        calls.append(((name, "theta"), lambda v=value, m=m: v.theta(m, 1, "rigid")))
        calls.append(((name, "five-day theta"), lambda v=value, m=m: v.theta(m, 5, "rigid")))
        calls.append(((name, "explain"), lambda m=m, close=close: b.explain(m, close)))
        calls.append(((name, "roll scenario"), lambda m=m: zz.run_scenarios_compact(roll, portfolio, m)))
    times = interleaved(calls, rounds=5)
    print(f"{title}, best of 5 interleaved rounds (load {load():.1f}):")
    for what in ("theta", "five-day theta", "explain", "roll scenario"):
        off = times[("flag off", what)]
        row = [f"flag off {off:8.2f} ms"]
        for name in ("flag on", "bare", "gap", "day after"):
            row.append(f"{name} {times[(name, what)]:8.2f} ms ({times[(name, what)] / off:.2f}x)")
        multi = times[("multi-curve", what)]
        row.append(f"multi-curve {multi:8.2f} ms (flag off {off / multi:.2f}x of it)")
        print(f"  {what:15s}" + "   ".join(row))
    for name, values in figures.items():
        print(f"  {name:12s} theta rigid, five-day implied, carry, rolled npv: {', '.join(repr(v) for v in values)}")


def basis_book(count=1000):
    """EUR/USD mark-to-market basis swaps effective in four weeks of March 2025, each at its own spread."""
    b = zz.Book("g", "USD")
    for k in range(count):
        effective = dt.date(2025, 3, 18) + dt.timedelta(days=(k % 4) * 7)
        b.book(zz.Product("EUR-USD-ESTR-SOFR-BASIS", f"{2 + k % 3}Y").with_notional(5e7)
               .with_fixed_rate(-0.0012 + 1e-7 * k).with_effective_date(effective),
               id=f"X{k}", counterparty="C", trade_date=effective - dt.timedelta(days=4))
    return b


def desk():
    from explain_collaterals import VALUE
    from explain_collaterals import market as five_currencies

    basis = basis_book()
    portfolio = zz.Portfolio()
    portfolio.add_book(book("EUR-EURIBOR-3M-IRS", (None, "USD")))
    roll = [zz.Scenario("r").translate(CLOSE)]
    calls, figures = [], {}
    for single in (True, False):
        m = five_currencies(VALUE)
        m.set_single_curve(single)
        value = basis.value(m)
        e = market("EUR-EURIBOR-3M", collaterals=(None, "USD"), single=single)
        figures[single] = (value.theta(m, 1, "rigid"), zz.run_scenarios_compact(roll, portfolio, e)[0].npv)
        calls.append(((single, "theta"), lambda v=value, m=m: v.theta(m, 1, "rigid")))
        calls.append(((single, "roll scenario"), lambda e=e: zz.run_scenarios_compact(roll, portfolio, e)))
    times = interleaved(calls, rounds=5, clock=time.process_time)
    print(f"Desk books, CPU time, best of 5 interleaved rounds (load {load():.1f}):")
    for what, title in (("theta", "1,000 mark-to-market basis swaps, rigid theta"),
                        ("roll scenario", "a portfolio of 2,000 EURIBOR swaps under EUR and USD, roll scenario")):
        single, multi = times[(True, what)], times[(False, what)]
        print(f"  {title}: single curve {single:8.2f} ms   multi-curve {multi:8.2f} ms ({single / multi:.2f}x)")
    for single, values in figures.items():
        print(f"  {'single curve' if single else 'multi-curve':12s} theta, rolled npv: "
              f"{', '.join(repr(v) for v in values)}")


def main():
    if sys.argv[1:] != ["desk"]:
        for title, (index, code, collaterals, span) in BOOKS.items():
            timed(title, index, code, collaterals, span)
    desk()
    print("goals: single curve within 1.2x of multi-curve; flag on within 1.1x for theta, 1.2x for the explain and "
          "the roll scenario; bare within 1.2x")


if __name__ == "__main__":
    main()
