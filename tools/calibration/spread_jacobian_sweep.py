"""Random smoothed natural-cubic lists through calibrate_lm: the fit against the stated optimum and its quote Jacobian
against the Gauss-Newton Jacobian there, both solved at 50 digits.

    .venv/bin/python tools/calibration/spread_jacobian_sweep.py [lists] [seed] [--decades D]

The lists are those of tools/calibration/spread_optimum_sweep.py (tests/python/spread_optimum_reference.py): OIS and
deposits of one template over a base or alone, a desk's pillar grid or scattered pillars, some past every quote, and a
smoothing from 1e-8 to 1e-2; with --decades D each quote is weighted 10^-U(0, D) (drawn from seed + 1000). Each is
fitted by a CurveCalibrator's calibrate_lm (with_base where there is a base), the optimum solved independently from
that fit (the minimum it found, where a list has more than one), and each quote's column of d(layer discount
factor)/d(quote) at the pillars compared with N^-1 J^T W e_q at that optimum (N = J^T J, J the weighted quote rows and
the smoothing's rows). It prints each list whose pillar discount factors are beyond 1e-9 of the optimum, each whose
worst Jacobian entry is beyond 1e-6 of its column's largest, the worst of each, and the refusals."""
import argparse
import datetime as dt
import pathlib
import random
import sys
import time

import mpmath as mp

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "python"))
import zadezozad as zz  # noqa: E402
from spread_optimum_reference import NoUniqueOptimum, SpreadProblem, library_calibrator, random_spread_list  # noqa: E402

V = dt.date(2026, 3, 16)


def worst_column_gap(problem, optimum, rows, pillars, weights):
    _, jacobian = problem.residuals_and_jacobian(optimum)
    normal = jacobian.T * jacobian
    worst = mp.mpf(0)
    for q, weight in enumerate(weights):
        unit = mp.matrix([mp.mpf(weight) if k == q else 0 for k in range(jacobian.rows)])
        column = mp.lu_solve(normal, jacobian.T * unit)
        reference = [problem.layer_df(optimum, d) * mp.fsum(w * column[k] for k, w in enumerate(problem.weights(d)))
                     for d in pillars]
        largest = max(abs(v) for v in reference)
        worst = max(worst, max(abs(rows[d][q][1] - v) for d, v in zip(pillars, reference)) / largest)
    return float(worst)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("count", type=int, nargs="?", default=40)
    parser.add_argument("seed", type=int, nargs="?", default=1)
    parser.add_argument("--decades", type=float, default=0.0)
    args = parser.parse_args()
    count, seed, decades = args.count, args.seed, args.decades
    rng, drawn = random.Random(seed), random.Random(seed + 1000)
    worst_fit, worst_jacobian = (0.0, None), (0.0, None)
    refused, off, beyond, started = [], [], [], time.time()
    for case in range(count):
        spec, pillars, smoothing, base = random_spread_list(rng, V)
        weights = [10.0 ** -drawn.uniform(0, decades) for _ in spec] if decades > 0 else [1.0] * len(spec)
        try:
            calibrated = library_calibrator(V, base, spec, pillars, smoothing, weights).calibrate_lm()[0]
        except zz.KorvaneError as e:
            refused.append((case, str(e)))
            continue
        fitted = [df for _, df in calibrated.discount().pillars()[1:]]
        rows = {d: calibrated.par_rate_sensitivities(d) for d in pillars}
        problem = SpreadProblem(V, base, spec, pillars, smoothing, quote_weights=weights)
        try:
            optimum = problem.solve([mp.log(mp.mpf(df)) for df in fitted])
        except (NoUniqueOptimum, RuntimeError):
            continue
        gap = float(max(abs(mp.mpf(df) / mp.exp(x) - 1) for df, x in zip(fitted, optimum)))
        worst_fit = max(worst_fit, (gap, case))
        if gap > 1e-9:
            off.append((case, f"{gap:.2e}", f"smoothing {smoothing:.3g}"))
        gap = worst_column_gap(problem, optimum, rows, pillars, weights)
        worst_jacobian = max(worst_jacobian, (gap, case))
        if gap > 1e-6:
            beyond.append((case, f"{gap:.2e}", f"smoothing {smoothing:.3g}"))
    print(f"{count} lists, seed {seed}" + (f", weights over {decades:g} decades" if decades > 0 else "")
          + f", {time.time() - started:.0f} s")
    print(f"  fit: worst pillar discount-factor gap {worst_fit[0]:.2e} (list {worst_fit[1]}); beyond 1e-9: "
          f"{len(off)} {off}")
    print(f"  Jacobian: worst entry gap {worst_jacobian[0]:.2e} (list {worst_jacobian[1]}); beyond 1e-6 of the "
          f"column's largest: {len(beyond)} {beyond}")
    print(f"  refused {len(refused)}: {refused}")


if __name__ == "__main__":
    main()
