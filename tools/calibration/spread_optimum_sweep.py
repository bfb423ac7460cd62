"""Random smoothed natural-cubic lists, fitted over a base curve or alone, against an independent optimum.

    .venv/bin/python tools/calibration/spread_optimum_sweep.py [lists] [seed] [--far]

Each list of tests/python/spread_optimum_reference.py (OIS and deposits of one template, a desk's pillar grid or
scattered pillars, a smoothing from 1e-8 to 1e-2, a gently sloped base or none) is solved there at 50 digits from the
flat layer and from each door's fit, and fitted by every door that reaches it: calibrate_spread_curve (or
calibrate_curve without a base) and a CurveCalibrator's calibrate and calibrate_lm (with_base when there is a base).
The optimum is the lowest of those stationary points (a refused list's optimum is read for its zero rates and its
Hessian, so a refusal of a sound curve shows); with --far the solve also starts from zero rates of -10% and
+10%, and the objective's Hessian is read at the optimum.

It prints, per door, the worst relative gap of the layer's pillar discount factors from the optimum; every list beyond
1e-9 with what settles which of the two is right (the objective's gradient at the fit and at the optimum, the largest
pillar discount-factor move of a Newton step from the fit, the fit's excess objective, relative, and how far the
round-off of the helpers' residuals in double precision could move the optimum, and how far that of the rows' entries
could); every refusal;
the lists with more than one minimum, and the fits that settle at one that is not the lowest; and the lists whose
quotes and smoothing leave a direction free, so that no optimum is unique."""
import collections
import datetime as dt
import pathlib
import random
import sys
import time

import mpmath as mp

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "python"))
import zadezozad as zz  # noqa: E402
from spread_optimum_reference import NoUniqueOptimum, SpreadProblem, library_layer, random_spread_list  # noqa: E402

V = dt.date(2026, 3, 16)


def distinct_minima(problem, points):
    """The stationary points among `points`, one per minimum (apart by more than 1e-20), lowest first."""
    found = []
    for x in points:
        if not any(max(abs(a - b) for a, b in zip(x, y)) < 1e-20 for y in found):
            found.append(x)
    return sorted(found, key=problem.objective)


def roundoff_reach(problem, x, helpers, noise=2e-15):
    """How far (relative, at the worst pillar) the optimum moves when each helper's residual is off by `noise`, the
    round-off of a par rate computed in double precision (2e-15 at the most on these lists), with the worst signs: a
    fit closer to the optimum than this is as close as double precision can tell."""
    j = problem.residuals_and_jacobian(x)[1]
    g = mp.inverse(j.T * j) * j.T
    return max(mp.fsum(abs(g[k, i]) * noise for i in range(helpers)) for k in range(j.cols))


def row_roundoff_reach(problem, x):
    """How far (relative, at the worst pillar) the optimum moves when each entry of the rows (the Jacobian, helpers'
    and smoothing's) is off by a unit of double-precision round-off, with the worst signs. Where the residuals stay
    large, the optimum is where J^T r vanishes, so a row's round-off times its residual moves it by that over the
    objective's curvature, however exact the residuals are: along a direction the Hessian barely holds this reaches far
    beyond the residuals' own round-off, and a fit closer to the optimum than it is as close as double precision can
    tell."""
    r, j = problem.residuals_and_jacobian(x)
    inverse = mp.inverse(problem.hessian(x) / 2)
    unit = mp.mpf(2) ** -52
    lean = [unit * mp.fsum(abs(j[i, k] * r[i]) for i in range(j.rows)) for k in range(j.cols)]
    return max(mp.fsum(abs(inverse[k, c]) * lean[c] for c in range(j.cols)) for k in range(j.cols))


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    count = int(args[0]) if args else 100
    seed = int(args[1]) if len(args) > 1 else 1
    far = "--far" in sys.argv
    rng = random.Random(seed)
    worst = collections.defaultdict(lambda: (0.0, None))
    refused, beyond = collections.defaultdict(list), collections.defaultdict(list)
    sane_refused = []
    unsolved, several, not_lowest, free, smallest_eig = [], [], [], [], None
    started = time.time()
    for case in range(count):
        spec, pillars, smoothing, base = random_spread_list(rng, V)
        doors = ("calibrate_spread_curve" if base is not None else "calibrate_curve", "calibrate", "calibrate_lm")
        fits = {}
        for door in doors:
            try:
                fits[door] = library_layer(door, V, base, spec, pillars, smoothing)
            except zz.KorvaneError as e:
                refused[door].append((case, str(e)))
        problem = SpreadProblem(V, base, spec, pillars, smoothing)
        starts = {"flat": [0] * len(pillars)}
        starts.update({door: [mp.log(mp.mpf(df)) for _, df in f.pillars()[1:]] for door, f in fits.items()})
        if far:
            starts.update({f"z={z}": [-z * float(t) for t in problem.t] for z in (-0.10, 0.10)})
        settled = {}
        try:
            for name, start in starts.items():
                try:
                    settled[name] = problem.solve(start)
                except RuntimeError:
                    pass
        except NoUniqueOptimum:
            free.append((case, sorted(fits)))
            continue
        if not settled:
            unsolved.append(case)
            continue
        minima = distinct_minima(problem, settled.values())
        x = minima[0]
        zeros = [-float(v) / float(t) for v, t in zip(x, problem.t)]
        if any(door not in fits for door in doors) and max(abs(z) for z in zeros) < 0.15:
            low = min(mp.eigsy(problem.hessian(x))[0])
            sane_refused.append((case, f"{min(zeros):.3f}..{max(zeros):.3f}", f"{float(low):.1e}"))
        if len(minima) > 1:
            several.append((case, len(minima)))
        if far:
            low = min(mp.eigsy(problem.hessian(x))[0])
            smallest_eig = low if smallest_eig is None else min(smallest_eig, low)
        ref = [mp.exp(v) for v in x]
        for door, layer in fits.items():
            got = [df for _, df in layer.pillars()[1:]]
            gap = float(max(abs(g - r) / r for g, r in zip(got, ref)))
            if door in settled and max(abs(a - b) for a, b in zip(settled[door], x)) > 1e-20:
                not_lowest.append((case, door, gap))
                continue
            if gap > worst[door][0]:
                worst[door] = (gap, case)
            if gap > 1e-9:
                at = starts[door]
                step = max(abs(mp.mpf(g) * s) for g, s in zip(got, problem.newton_distance(at)))
                excess = (problem.objective(at) - problem.objective(x)) / problem.objective(x)
                beyond[door].append((case, gap, float(mp.norm(mp.matrix(problem.gradient(at)))),
                                     float(mp.norm(mp.matrix(problem.gradient(x)))), float(step), float(excess),
                                     float(roundoff_reach(problem, x, len(spec))),
                                     float(row_roundoff_reach(problem, x))))
    print(f"{count} lists, seed {seed}, {time.time() - started:.0f} s")
    for door, (gap, case) in sorted(worst.items()):
        print(f"  {door}: worst relative pillar DF gap {gap:.2e} (list {case}); {len(beyond[door])} lists beyond 1e-9 "
              f"(list, gap, |gradient| at the fit, at the optimum, Newton step from the fit, excess objective, "
              f"round-off reach of the residuals, of the rows):")
        for row in sorted(beyond[door], key=lambda row: -row[1])[:8]:
            print("     ", row[0], " ".join(f"{v:.2e}" for v in row[1:]))
        print(f"    refused {len(refused[door])}")
        for case, text in refused[door][:6]:
            print(f"      list {case}: {text}")
    print(f"  refused lists whose optimum keeps every pillar zero rate within 15% (list, zero rates, smallest Hessian "
          f"eigenvalue): {sane_refused}")
    print(f"  reference did not settle: {unsolved}")
    print(f"  lists with several minima (list, count): {several}")
    print(f"  fits at another stationary point than the lowest (list, door, gap; left out of the gaps above): "
          f"{[(c, d, f'{g:.1e}') for c, d, g in not_lowest]}")
    if far:
        print(f"  smallest Hessian eigenvalue at an optimum: {mp.nstr(smallest_eig, 3)}")
    print(f"  lists leaving a direction free (no unique optimum; the doors that fitted it anyway): {free}")


if __name__ == "__main__":
    main()
