"""QuantLib's side of the SOFR bootstrap benchmark (bench/calibration_bench.cpp).

Times QuantLib 1.42.1 building the 30 OIS helpers and bootstrapping the curve
with the settings of tools/calibration/sofr_ois_reference.py, the same work
BM_SofrStagedSolve does. Run by hand:

    /work/main/.venv/bin/python bench/quantlib_sofr_bootstrap.py
"""

import importlib.util
import pathlib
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


def main():
    solve()
    runs = 200
    best = min(timeit.repeat(solve, number=runs, repeat=5)) / runs
    print(f"QuantLib {ql.__version__}: build 30 OIS helpers and bootstrap: {best * 1e6:.1f} us per solve")


if __name__ == "__main__":
    main()
