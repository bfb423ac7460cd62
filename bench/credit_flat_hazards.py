"""Credit books on flat hazards and on a many-node monotone-convex curve, each beside the book it should cost as.

Run against a build:

    PYTHONPATH=build/release/python .venv/bin/python bench/credit_flat_hazards.py

Flat hazards: `credit_term_shocks.py`'s settled book of 10,000 standard CDS on 125 entities, on its 69-pillar
log-linear discount curve, once with each entity on a one-quote calibrated survival curve (its 5Y spread) and
once on a `FlatHazardCurve` of the same hazard; Book.npv and Book.risk of each, plain and under the butterfly
(2Y, 5Y, 10Y, +5 and -8bp), interleaved in rounds, each figure the least process CPU time of nine rounds.

Many nodes: a 3,699-node curve (one node a day) in each scheme, one name on a flat hazard: Book.risk of 10 CDS
and of 640 CDS (CPU time, and the process's peak resident size over its resident size before the risk, each
case in a fresh process so that no earlier peak hides it), and Book.npv of 500 CDS against the log-linear curve's.
Once with the hazard in ACT/365F, which the book's contracts share, and once in 30/360, which leaves each
contract to its own legs, each reading the discount factors (and recording them) itself.
"""

import datetime as dt
import math
import os
import subprocess
import sys
import time

import zadezozad as zz
from bench_support import best_cpu, interleaved, load
from credit_python import REF, discount_curves
from credit_term_shocks import peak_mb, settled_book, timed, years

FLY = zz.Scenario("fly").butterfly("USD", years(2), years(5), years(10), 5.0, -8.0)
SCHEMES = ("LogLinear", "ConvexMonotone", "NaturalCubic")


def one_quote_markets(discount):
    calibrated, flat = zz.MarketContext(REF), zz.MarketContext(REF)
    for ctx in (calibrated, flat):
        ctx.pin_discount("USD", discount)
    for e in range(125):
        name = f"E{e:03d}"
        curve = zz.calibrate_survival_curve(REF, [zz.CdsRateHelper.spread(REF, "5Y", 0.006 + 0.008 * e / 124)],
                                            discount, 0.4)
        calibrated.pin_credit(name, curve)
        flat.pin_credit(name, zz.FlatHazardCurve(REF, curve.hazard_rate(years(3))))
        for ctx in (calibrated, flat):
            ctx.pin_recovery(name, 0.4)
    return calibrated, flat


def flat_hazards():
    discount, _ = discount_curves()
    calibrated, flat = one_quote_markets(discount)
    book = settled_book(10_000)
    markets = {"calibrated": calibrated, "calibrated, butterfly": FLY.apply(calibrated), "flat": flat,
               "flat, butterfly": FLY.apply(flat)}
    calls = []
    for what, run in (("Book.npv", lambda ctx: lambda: book.npv(ctx)),
                      ("Book.risk", lambda ctx: lambda: book.risk(ctx))):
        for name, ctx in markets.items():
            call = run(ctx)
            call()
            calls.append((f"{what} {name}", call))
    figures = interleaved(calls, rounds=9, clock=time.process_time)
    print(f"10,000 CDS on 125 entities, least CPU time of 9 interleaved rounds (milliseconds per book; "
          f"load {load():.1f}, ZADEZOZAD_NUM_THREADS={os.environ.get('ZADEZOZAD_NUM_THREADS', 'default')})")
    for what in ("Book.npv", "Book.risk"):
        cal, cal_fly, fl, fly = (figures[f"{what} {name}"] for name in markets)
        print(f"  {what:9s} one-quote calibrated {cal:7.2f} (butterfly {cal_fly / cal:4.2f}x)  flat {fl:7.2f} "
              f"({fl / cal:4.2f}x the calibrated; butterfly {fly:7.2f}, {fly / fl:4.2f}x its plain pass)")


def resident_mb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def many_nodes_case(interp, count, what, day_count):
    """One case, in this process: prints its CPU seconds and the MB the peak rose over the size before."""
    nodes = [(REF + dt.timedelta(days=k + 1), 0.04 + 0.002 * math.sin(k / 9)) for k in range(3699)]
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", zz.DiscountCurve.from_zero_rates(REF, nodes, interp=interp))
    ctx.pin_credit("E000", zz.FlatHazardCurve(REF, 0.015, getattr(zz.DayCountFraction, day_count)))
    ctx.pin_recovery("E000", 0.4)
    book = settled_book(count, 1)
    book.npv(ctx)
    if what == "npv":
        seconds = best_cpu(lambda: book.npv(ctx), 9) / 1e3
        print(f"{seconds} 0")
        return
    before = resident_mb()
    seconds = timed(lambda: book.risk(ctx))
    print(f"{seconds} {peak_mb() - before}")


def many_nodes():
    def run(interp, count, what, day_count):
        out = subprocess.run([sys.executable, __file__, interp, str(count), what, day_count], capture_output=True,
                             text=True, check=True, env=os.environ)
        seconds, grown = out.stdout.split()
        return float(seconds), float(grown)
    print("3,699-node curve, one name on a flat hazard (CPU seconds; MB the peak rose over the size before risk)")
    for day_count, path in (("ACT_365_FIXED", "shared"), ("THIRTY_360", "contract by contract")):
        print(f" hazard {day_count}, {path}")
        npv = {interp: run(interp, 500, "npv", day_count)[0] for interp in SCHEMES}
        for interp in SCHEMES:
            ten, many = run(interp, 10, "risk", day_count), run(interp, 640, "risk", day_count)
            print(f"  {interp:14s} risk of 10 CDS {ten[0]:6.3f} s +{ten[1]:7.1f} MB;  risk of 640 CDS "
                  f"{many[0]:6.3f} s +{many[1]:7.1f} MB;  npv of 500 CDS {npv[interp] * 1e3:7.2f} ms "
                  f"({npv[interp] / npv['LogLinear']:4.2f}x)")


if __name__ == "__main__":
    if len(sys.argv) == 5:
        many_nodes_case(sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4])
    else:
        many_nodes()
        flat_hazards()
