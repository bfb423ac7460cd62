"""Building a survival curve in each scheme, a desk's five pillars and a daily-spaced 3,300, on the package given.

Run against a build (and against the package before a change, to compare):

    PYTHONPATH=build/release/python .venv/bin/python bench/survival_curve_builds.py

A bending scheme's curve is read at its peak in every segment when it is built, so that one reading a survival
above 1 is refused: five reads of each segment fix its polynomial and up to two more read its peaks. The
log-linear and step schemes cannot rise between pillars and are not read. Each figure is the fastest of seven
runs (microseconds per curve for five pillars, milliseconds for 3,300), on one thread.
"""

import datetime as dt
import math

import zadezozad as zz
from bench_support import best_us, load

REF = dt.date(2026, 3, 16)
SCHEMES = ("LogLinear", "ForwardFlat", "LogCubic", "NaturalCubic", "LogHermite", "Hermite", "CubicFlatLong",
           "ConvexMonotone")
DESK = [(dt.date(2027, 3, 20), 0.985), (dt.date(2029, 3, 20), 0.95), (dt.date(2031, 3, 20), 0.92),
        (dt.date(2036, 3, 20), 0.85), (dt.date(2046, 3, 20), 0.70)]
# A hazard rising from 1% by 0.2% a year, a pillar every 3.3 days over 30 years.
DAILY = [(REF + dt.timedelta(days=d), math.exp(-(0.01 + 0.002 * d / 365) * d / 365))
         for d in (k * 30 * 365 // 3300 for k in range(1, 3301))]


def main():
    print(f"load {load():.1f}")
    print(f"{'scheme':16s} {'5 pillars (us)':>15s} {'3,300 pillars (ms)':>19s}")
    for scheme in SCHEMES:
        desk = best_us(lambda: zz.SurvivalCurve(REF, DESK, interp=scheme), 2000)
        daily = best_us(lambda: zz.SurvivalCurve(REF, DAILY, interp=scheme), 20) / 1e3
        print(f"{scheme:16s} {desk:15.2f} {daily:19.3f}")


if __name__ == "__main__":
    main()
