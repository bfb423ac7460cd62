"""The explain of a book under one collateral against the same book spread over five, and Book.npv of each, for
400 mark-to-market EUR-USD basis swaps and for 4,000 SOFR and ESTR swaps valued by the compiled pass.

A rung that replaces one collateral's curve moves only the trades under it: a swap whose build reads the FX rates is
rebuilt only on a context whose rates it has not been built on, and a compiled swap reading no curve a rung moves
keeps its row, so the explain under five collaterals (15 rungs) should cost about what it costs under one (7 rungs).
Goal: within 1.2x for each kind. One core (the worker pool
sized to one thread and the process pinned to one CPU where the system allows), process CPU time, best of 5
interleaved rounds, ratios taken within the run; the figures are printed in full so two builds can be compared to
the bit. Run by hand after building:

    PYTHONPATH=build/release/python .venv/bin/python bench/explain_collaterals.py
"""

import datetime as dt
import math
import os
import sys

os.environ["ZADEZOZAD_NUM_THREADS"] = "1"
if hasattr(os, "sched_setaffinity"):
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})

import zadezozad as zz  # noqa: E402
from bench_support import interleaved, load  # noqa: E402
import time  # noqa: E402

D = dt.date
VALUE = D(2026, 3, 12)
RATES = {"USD": 0.036, "EUR": 0.019, "GBP": 0.039, "JPY": 0.005, "CHF": 0.009}


def flat(rate, day):
    return zz.DiscountCurve.from_discount_factors(
        day, [(day + dt.timedelta(days=int(365 * y)), math.exp(-rate * y)) for y in (0.25, 1, 2, 5, 10, 15)])


def market(day):
    ctx = zz.MarketContext(day)
    for key, rate in RATES.items():
        ctx.pin_discount(key, flat(rate, day))
    ctx.pin_projection("USD-SOFR", flat(0.036, day))
    ctx.pin_projection("EUR-ESTR", flat(0.019, day))
    for key in ("USD", "EUR"):
        for collateral in RATES:
            if collateral != key:
                ctx.pin_discount((key, collateral), flat(RATES[key] - 0.001, day))
    for ccy, spot in {"EUR": 1.085, "GBP": 1.33, "JPY": 1 / 150, "CHF": 1.12}.items():
        ctx.add_rate(zz.ExchangeRate(ccy, "USD", spot))
    d = D(2025, 1, 1)
    while d < day:
        if d.weekday() < 5:
            ctx.set_fixing("USD-SOFR", d, 0.036)
            ctx.set_fixing("EUR-ESTR", d, 0.019)
            ctx.set_fixing("FX-EURUSD", d, 1.085 * (1 + 0.01 * math.sin(d.toordinal() / 9)))
        d += dt.timedelta(days=1)
    return ctx


def basis_book(collaterals, count=400):
    out = zz.Book("g", "USD")
    for k in range(count):
        effective = D(2025, 3, 18) + dt.timedelta(days=(k % 4) * 7)
        product = (zz.Product("EUR-USD-ESTR-SOFR-BASIS", f"{2 + k % 3}Y").with_notional(5e7)
                   .with_fixed_rate(-0.0012 + 1e-7 * k).with_effective_date(effective)
                   .with_collateral(list(RATES)[k % collaterals]))
        out.book(product, id=f"X{k}", counterparty="C", trade_date=effective - dt.timedelta(days=4))
    return out


def compiled_book(collaterals, count=4000):
    out = zz.Book("c", "USD")
    for k in range(count):
        effective = D(2025, 3, 18) + dt.timedelta(days=(k % 4) * 7)
        product = (zz.Product("USD-SOFR-OIS" if k % 2 == 0 else "EUR-ESTR-OIS", f"{2 + k % 5}Y").with_notional(1e7)
                   .with_fixed_rate(0.03).with_effective_date(effective).with_collateral(list(RATES)[k % collaterals]))
        out.book(product, id=f"O{k}", counterparty="C", trade_date=effective - dt.timedelta(days=4))
    return out


KINDS = {"400 EUR-USD basis swaps": basis_book, "4,000 compiled SOFR and ESTR swaps": compiled_book}


def figures(report):
    """Every figure of a report, for a comparison to the bit."""
    out = [("npv", report.npv_base(), report.npv_target(), report.cash_amount(), report.tie_out_residual(),
            report.rolldown_memo())]
    for leg, _, amount in report.legs():
        out.append((leg, amount, tuple(report.leg_by_trade(leg))))
    out.append(("cash", tuple(report.cash_by_trade()), tuple(report.cash_uncovered())))
    return out


def main():
    base, close = market(VALUE), market(VALUE + dt.timedelta(days=5))
    for kind, make in KINDS.items():
        one, five = make(1), make(5)
        calls = []
        for name, b in (("one collateral", one), ("five collaterals", five)):
            calls.append(((name, "explain"), lambda b=b: b.explain(base, close)))
            calls.append(((name, "Book.npv"), lambda b=b: b.npv(base)))
        times = interleaved(calls, rounds=5, clock=time.process_time)
        print(f"{kind}, CPU time on one core, best of 5 interleaved rounds (load {load():.1f}):")
        for what in ("explain", "Book.npv"):
            single, spread = times[("one collateral", what)], times[("five collaterals", what)]
            print(f"  {what:9s} one collateral {single:8.2f} ms   five collaterals {spread:8.2f} ms "
                  f"({spread / single:.2f}x)")
        rungs = {name: len(b.explain(base, close).legs()) for name, b in (("one", one), ("five", five))}
        print(f"  rungs: one collateral {rungs['one']}, five collaterals {rungs['five']}; "
              f"explain / Book.npv under one: "
              f"{times[('one collateral', 'explain')] / times[('one collateral', 'Book.npv')]:.1f}x")
        if "--figures" in sys.argv:
            for name, b in (("one", one), ("five", five)):
                for row in figures(b.explain(base, close)):
                    print(kind, name, repr(row))
                print(kind, name, "npv", repr(b.npv(base)), repr(b.npv(close)))


if __name__ == "__main__":
    main()
