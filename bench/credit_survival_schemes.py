"""A credit book on survival curves that bend, step or count time in a day count not running with days.

Run against a build:

    PYTHONPATH=build/release/python .venv/bin/python bench/credit_survival_schemes.py

`credit_term_shocks.py`'s settled book of 10,000 standard CDS on 125 entities, on its 69-pillar log-linear
discount curve, each entity on a three-pillar survival curve (1Y, 5Y, 10Y) in one scheme: log-linear in
ACT/365F, the shared path, beside log-cubic, forward-flat and a flat hazard in 30/360, each valued contract by
contract. Book.npv and Book.risk of each, interleaved in rounds, each figure the least process CPU time of nine
rounds, with its ratio to the log-linear book's in the same run.

Then the log-linear book over a SOFR OIS curve calibrated on the same date, log-linear and log-cubic: a
discount curve that bends between its nodes is read inside each segment, once per segment for every name.

Last, the log-cubic book (each contract valued on its own) over SOFR calibrated log-linear, log-cubic and natural
cubic, and over a monotone-convex curve through the log-linear curve's zero rates: a segment's reading of a bending
discount curve is kept for every contract cutting there on this path too. Then the same over each curve under a
1bp parallel shock, a 1bp key-rate shock at five years and rolled one month (implied), where the keep knows a
curve by what its shifts and rolls depend on as well. Each figure the least CPU time of seven interleaved rounds,
with its ratio to the log-linear SOFR row in the same state.

    ZADEZOZAD_NUM_THREADS=1 PYTHONPATH=bench .venv/bin/python bench/credit_survival_schemes.py [--bending-only]
"""

import datetime as dt
import math
import os
import sys
import time

import zadezozad as zz
from bench_support import interleaved, load
from credit_python import REF, discount_curves
from credit_term_shocks import settled_book, years

KINDS = ("LogLinear", "LogCubic", "ForwardFlat", "flat 30/360")


def market(discount, kind):
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", discount)
    for e in range(125):
        name = f"E{e:03d}"
        hazard = 0.006 + 0.02 * e / 124
        if kind == "flat 30/360":
            curve = zz.FlatHazardCurve(REF, hazard, zz.DayCountFraction.THIRTY_360)
        else:
            pillars = [(years(n), math.exp(-hazard * n * (1 + 0.02 * n))) for n in (1, 5, 10)]
            curve = zz.SurvivalCurve(REF, pillars, interp=kind)
        ctx.pin_credit(name, curve)
        ctx.pin_recovery(name, 0.4)
    return ctx


SOFR = (("1M", .043), ("3M", .0425), ("6M", .041), ("1Y", .0395), ("2Y", .037), ("3Y", .036), ("5Y", .0355),
        ("7Y", .0358), ("10Y", .0369), ("15Y", .038), ("20Y", .0385), ("30Y", .0385))
DISCOUNTS = ("SOFR LogLinear", "SOFR LogCubic")


def sofr(interp):
    ois = zz.template_by_code("USD-SOFR-OIS")
    return zz.calibrate_curve(REF, [zz.OisRateHelper(ois, REF, t, q) for t, q in SOFR], interp=interp)


def monotone_convex_on(curve):
    """A monotone-convex curve through `curve`'s zero rates at its nodes."""
    zeros = [(d, -math.log(curve.discount(d)) * 365 / (d - REF).days) for d, _ in curve.nodes() if d > REF]
    return zz.DiscountCurve.from_zero_rates(REF, zeros, interp="ConvexMonotone")


BENDING = ("SOFR LogLinear", "SOFR LogCubic", "SOFR NaturalCubic", "monotone convex")


def timed(book, markets, rounds):
    """Book.npv and Book.risk on each (kind, market), interleaved: the least CPU time of `rounds`, by label."""
    calls = []
    for kind, ctx in markets:
        for what, run in (("Book.npv", lambda ctx=ctx: book.npv(ctx)), ("Book.risk", lambda ctx=ctx: book.risk(ctx))):
            run()
            calls.append((f"{what} {kind}", run))
    start = time.perf_counter()
    figures = interleaved(calls, rounds=rounds, clock=time.process_time)
    print(f"least CPU time of {rounds} interleaved rounds (milliseconds per book; load {load():.1f}, "
          f"ZADEZOZAD_NUM_THREADS={os.environ.get('ZADEZOZAD_NUM_THREADS', 'default')}, "
          f"{time.perf_counter() - start:.0f} s)")
    return figures


def print_rows(figures, kinds):
    """Each measure's figures by kind, with their ratios to the first kind's."""
    for what in ("Book.npv", "Book.risk"):
        plain = figures[f"{what} {kinds[0]}"]
        print(f"  {what:9s} " + "  ".join(f"{kind} {figures[f'{what} {kind}']:8.2f} "
                                          f"({figures[f'{what} {kind}'] / plain:5.2f}x)" for kind in kinds))


STATES = {
    "parallel +1bp": zz.Scenario("p").parallel("USD", 1.0).apply,
    "key rate 5Y +1bp": zz.Scenario("k").key_rate("USD", years(5), 365, 1.0).apply,
    "rolled 1M": lambda ctx: ctx.roll_to(REF + dt.timedelta(days=30), "implied"),
}


def bending_discount_rows(book):
    """The log-cubic book over each of BENDING, as it is and in each of STATES."""
    plain = sofr("LogLinear")
    curves = {"SOFR LogLinear": plain, "SOFR LogCubic": sofr("LogCubic"), "SOFR NaturalCubic": sofr("NaturalCubic"),
              "monotone convex": monotone_convex_on(plain)}
    markets = {kind: market(curves[kind], "LogCubic") for kind in BENDING}
    print("the log-cubic names over bending discount curves, each contract on its own legs;", end=" ")
    print_rows(timed(book, list(markets.items()), 7), BENDING)
    moved = [(f"{kind} {state}", move(markets[kind])) for state, move in STATES.items() for kind in BENDING]
    print("the same, the discount curve shocked or rolled;", end=" ")
    figures = timed(book, moved, 7)
    for state in STATES:
        print(f" {state}")
        print_rows(figures, [f"{kind} {state}" for kind in BENDING])


def main():
    book = settled_book(10_000)
    if "--bending-only" in sys.argv:
        bending_discount_rows(book)
        return
    discount, _ = discount_curves()
    markets = [(kind, market(discount, kind)) for kind in KINDS]
    markets += [(kind, market(sofr(kind.split()[1]), "LogLinear")) for kind in DISCOUNTS]
    print("10,000 CDS on 125 entities,", end=" ")
    figures = timed(book, markets, 9)
    print_rows(figures, KINDS)
    print("the log-linear names over SOFR discount curves")
    print_rows(figures, DISCOUNTS)
    bending_discount_rows(book)


if __name__ == "__main__":
    main()
