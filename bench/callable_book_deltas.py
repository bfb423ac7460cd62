"""A callable book's booked delta on every close from 22 February to 12 March 2027, against its own slope and
QuantLib 1.42.1's tree (tools/bonds/callable_book.py holds the book, the market and QuantLib's bond).

For each bond and close: the booked delta per 100 of face and 1bp of every quote; its difference from the central
difference of the booked value over ±0.1bp; its move from the close before where no coupon, right or ex date falls
between the two; its difference from the median (and mean) of QuantLib's tree deltas (±1bp, recalibrated) over the
ten step counts 1,000 to 1,180 of its own grid, and from QuantLib's tree resolved near the first right (300 levels
to it, 200 a year after); the booked value less QuantLib's, the mean over the ten counts and the resolved tree's
(the mid of its two bumped values), per 100; and the resolved tree's own close-to-close move.

QuantLib's trees take about a second a value: the sweep spreads them over `--jobs` processes (three by default) and
takes some minutes. `--closes 2027-03-08,...` runs a few closes only; `--no-quantlib` our figures only;
`--quantlib-cache FILE` keeps QuantLib's figures in FILE (JSON) and reads them from there on the next run (they
depend on the calibrated curves only, not on the lattice under test).

    PYTHONPATH=build/release/python .venv/bin/python bench/callable_book_deltas.py [--jobs 3] [--closes ...]
"""

import argparse
import datetime as dt
import json
import pathlib
import statistics
from concurrent.futures import ProcessPoolExecutor

from bench_support import load, load_tool

BOOK = load_tool("bonds/callable_book")


def _counts(job):
    isin, valuation = job
    deltas = [BOOK.quantlib_delta(isin, valuation, n) for n in BOOK.QUANTLIB_STEPS]
    values = [BOOK.quantlib_value(isin, valuation, n) for n in BOOK.QUANTLIB_STEPS]
    return job, {"median": statistics.median(deltas), "mean": statistics.fmean(deltas),
                 "value": statistics.fmean(values)}


def _resolved(job):
    isin, valuation = job
    up, down = (BOOK.quantlib_value(isin, valuation, "resolved", h) for h in (1e-4, -1e-4))
    return job, {"resolved": (up - down) / 2, "resolved_value": (up + down) / 2}


def _quantlib(days, jobs, cache):
    reference = {}
    if cache and cache.exists():
        reference = {(i, dt.date.fromisoformat(v)): x for i, v, x in json.loads(cache.read_text())}
    with ProcessPoolExecutor(jobs) as pool:
        for kind, work in (("median", _counts), ("resolved", _resolved)):
            missing = [(i, v) for i in BOOK.BONDS for v in days if kind not in reference.get((i, v), {})]
            for job, figures in pool.map(work, missing):
                reference.setdefault(job, {}).update(figures)
    if cache:
        cache.write_text(json.dumps([[i, v.isoformat(), x] for (i, v), x in reference.items()]))
    return reference


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--closes", default="")
    parser.add_argument("--no-quantlib", action="store_true")
    parser.add_argument("--quantlib-cache", type=pathlib.Path)
    args = parser.parse_args()
    days = [dt.date.fromisoformat(d) for d in args.closes.split(",")] if args.closes else BOOK.closes()
    print(f"load {load():.1f}")
    reference = {} if args.no_quantlib else _quantlib(days, args.jobs, args.quantlib_cache)
    for isin in BOOK.BONDS:
        print(f"\n{isin}: close, delta, vs own ±0.1bp, move | vs QuantLib median (mean), resolved | value, less "
              "QuantLib's mean, resolved | resolved move")
        quiet = set(BOOK.quiet_pairs(isin, days))
        before, worst = None, {"move": 0.0, "median": 0.0, "resolved": 0.0, "value": 0.0}
        for valuation in days:
            delta, slope, value = (BOOK.booked_delta(isin, valuation), BOOK.own_slope(isin, valuation),
                                   BOOK.value(isin, valuation))
            ql = reference.get((isin, valuation))
            move = resolved_move = ""
            if before and (before[0], valuation) in quiet:
                worst["move"] = max(worst["move"], abs(delta / before[1] - 1))
                move = f"{delta / before[1] - 1:+.2%}"
                if ql and before[2]:
                    resolved_move = f"{ql['resolved'] / before[2]['resolved'] - 1:+.2%}"
            line = f"  {valuation}  {delta:.6f}  {delta / slope - 1:+.1e}  {move:>7}"
            if ql:
                off = {k: delta / ql[k] - 1 for k in ("median", "mean", "resolved")}
                worst["median"] = max(worst["median"], abs(off["median"]))
                worst["resolved"] = max(worst["resolved"], abs(off["resolved"]))
                worst["value"] = max(worst["value"], abs(value - ql["resolved_value"]))
                line += (f" | {off['median']:+7.2%} ({off['mean']:+7.2%}) {off['resolved']:+6.2%} | {value:.4f} "
                         f"{value - ql['value']:+.4f} {value - ql['resolved_value']:+.4f} | {resolved_move}")
            else:
                line += f" | {value:.4f}"
            print(line)
            before = (valuation, delta, ql)
        print(f"  largest quiet move {worst['move']:.2%}; largest off QuantLib's median {worst['median']:.2%}, off "
              f"its resolved tree {worst['resolved']:.2%}; value off the resolved tree {worst['value']:.4f}")


if __name__ == "__main__":
    main()
