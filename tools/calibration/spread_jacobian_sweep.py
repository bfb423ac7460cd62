"""Random smoothed natural-cubic lists: the quote Jacobian calibrate_lm reports against the Gauss-Newton Jacobian of
the stated problem, solved at 50 digits.

    .venv/bin/python tools/calibration/spread_jacobian_sweep.py [lists] [seed]

The lists are those of tools/calibration/spread_optimum_sweep.py (tests/python/spread_optimum_reference.py): OIS and
deposits of one template over a base or alone, a desk's pillar grid or scattered pillars, some past every quote, and a
smoothing from 1e-8 to 1e-2. Each is fitted by a CurveCalibrator's calibrate_lm (with_base where there is a base), the
optimum solved independently from that fit (the minimum it found, where a list has more than one), and each quote's column of d(layer discount factor)/d(quote) at the
pillars compared with N^-1 J^T e_q at that optimum (N = J^T J, the smoothing's rows in J). It prints each list whose
worst entry is beyond 1e-6 of its column's largest, the worst of all, and the refusals."""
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


def reported(spec, pillars, smoothing, base):
    calibrator = library_calibrator(V, base, spec, pillars, smoothing)
    calibrated = calibrator.calibrate_lm()[0]
    start = [mp.log(mp.mpf(df)) for _, df in calibrated.discount().pillars()[1:]]
    return {d: calibrated.par_rate_sensitivities(d) for d in pillars}, start


def worst_gap(problem, optimum, rows, pillars, count):
    _, jacobian = problem.residuals_and_jacobian(optimum)
    normal = jacobian.T * jacobian
    worst = mp.mpf(0)
    for q in range(count):
        unit = mp.matrix([1 if k == q else 0 for k in range(jacobian.rows)])
        column = mp.lu_solve(normal, jacobian.T * unit)
        reference = [problem.layer_df(optimum, d) * mp.fsum(w * column[k] for k, w in enumerate(problem.weights(d)))
                     for d in pillars]
        largest = max(abs(v) for v in reference)
        worst = max(worst, max(abs(rows[d][q][1] - v) for d, v in zip(pillars, reference)) / largest)
    return float(worst)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 40
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    rng = random.Random(seed)
    worst, refused, beyond, started = (0.0, None), [], [], time.time()
    for case in range(count):
        spec, pillars, smoothing, base = random_spread_list(rng, V)
        try:
            rows, start = reported(spec, pillars, smoothing, base)
        except zz.KorvaneError as e:
            refused.append((case, str(e)))
            continue
        problem = SpreadProblem(V, base, spec, pillars, smoothing)
        try:
            optimum = problem.solve(start)
        except (NoUniqueOptimum, RuntimeError):
            continue
        gap = worst_gap(problem, optimum, rows, pillars, len(spec))
        worst = max(worst, (gap, case))
        if gap > 1e-6:
            beyond.append((case, f"{gap:.2e}", f"smoothing {smoothing:.3g}"))
    print(f"{count} lists, seed {seed}, {time.time() - started:.0f} s: worst entry gap {worst[0]:.2e} (list {worst[1]})")
    print(f"  beyond 1e-6 of the column's largest: {len(beyond)} {beyond}")
    print(f"  refused {len(refused)}: {refused}")


if __name__ == "__main__":
    main()
