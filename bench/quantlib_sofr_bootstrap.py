"""QuantLib's side of the SOFR bootstrap benchmark (bench/calibration_bench.cpp).

Times QuantLib 1.42.1 building the 30 OIS helpers and bootstrapping the curve
with the settings of tools/calibration/sofr_ois_reference.py, the same work
BM_SofrStagedSolve does; with --quotes 300, the 300 monthly quotes of
BM_Sofr300QuotesJacobianCost (1M to 300M). Run by hand:

    .venv/bin/python bench/quantlib_sofr_bootstrap.py [--quotes 300]
"""

import importlib.util
import math
import pathlib
import sys
import timeit

import QuantLib as ql

_spec = importlib.util.spec_from_file_location(
    "sofr_ois_reference",
    pathlib.Path(__file__).resolve().parents[1] / "tools/calibration/sofr_ois_reference.py")
reference = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(reference)


def solve():
    curve, _ = reference.build_curve()
    return curve.discount(ql.Date(16, 3, 2086))  # forces the bootstrap


def monthly_quotes(count):
    return [(f"{k}M", 0.043 - 0.0004 * math.log(1.0 + k / 12.0)) for k in range(1, count + 1)]


def main():
    if "--quotes" in sys.argv:
        count = int(sys.argv[sys.argv.index("--quotes") + 1])
        reference.QUOTES = monthly_quotes(count)
        solve()
        best = min(timeit.repeat(solve, number=3, repeat=3)) / 3
        print(f"QuantLib {ql.__version__}: build {count} OIS helpers and bootstrap: {best * 1e3:.2f} ms per solve")
        return
    solve()
    runs = 200
    best = min(timeit.repeat(solve, number=runs, repeat=5)) / runs
    print(f"QuantLib {ql.__version__}: build 30 OIS helpers and bootstrap: {best * 1e6:.1f} us per solve")


if __name__ == "__main__":
    main()
