"""Random weighted and smoothed lists against an independent Gauss-Newton optimum.

    .venv/bin/python tools/calibration/weighted_optimum_sweep.py [lists per case] [seed]

For each weight spread (3, 6 and 8 decades; and 11, where a refusal is allowed but a stop short of the optimum is not)
and each smoothing (none, or one drawn from 1e-12 to 1e-2), lists of SOFR or ESTR OIS with deposits between their
pillars, some with a pillar no quote ends on, are fitted through CurveCalibrator.calibrate_lm and compared with the
optimum of tests/python/weighted_optimum_reference.py: the worst discount-factor gap and the worst objective ratio,
and every refusal. Lists with no more quotes than pillars and no smoothing are skipped (refused as under-determined,
or exact fits held to their quotes); lists that leave a direction neither the quotes nor the smoothing fix have no
unique optimum and must be refused naming the first pillar it moves (any other answer is shown).

A discount-factor gap beyond 1e-9 with an objective ratio of 1 to round-off is a direction the objective cannot see in
double precision (a light quote beside a large residual). The reference's finite differences drift along it, and the
fit may not: settle such a list with tools/calibration/high_precision_optimum.py DECADES SMOOTHED CASE."""
import datetime as dt
import math
import pathlib
import random
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "python"))
from weighted_optimum_reference import random_problem, solved  # noqa: E402

V = dt.date(2026, 3, 16)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 150
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    doors = ("calibrate_lm", "calibrate", "with_base")
    for decades in (3, 6, 8, 11):
        for smoothed in (False, True):
            rng = random.Random(seed * 1000 + decades * 10 + smoothed)
            worst_df, worst_ratio, refused, beyond, skipped, flat, above = 0.0, 0.0, [], 0, 0, 0, 0
            for case in range(count if decades != 11 else max(count // 3, 50)):
                smoothing = 10.0 ** -rng.uniform(2, 12) if smoothed else None
                problem = random_problem(rng, V, decades, smoothing, rng.random() < 0.4)
                # Under-determined lists are refused by design, and exact ones are held to their quotes (1e-12
                # each, in quote units) rather than to a weighted objective.
                if smoothing is None and len(problem.spec) <= len(problem.pillars):
                    skipped += 1
                    continue
                door = doors[case % len(doors)]
                # A list with a direction nothing fixes must be refused naming the first pillar it moves.
                unfixed = problem.unfixed_pillar(-0.03 * problem.t)
                try:
                    got = solved(problem, door, smoothing)
                except Exception as error:  # a refusal: counted and shown, unless it is the one owed
                    if unfixed is not None and f"the pillar at {unfixed}" in str(error):
                        flat += 1
                    else:
                        refused.append((case, door, str(error)))
                    continue
                if unfixed is not None:
                    print(f"  returned without a unique optimum: case {case} {door} (free at {unfixed})")
                    flat += 1
                    continue
                start = np.log([c for _, c in zz_pillars(problem)])
                # The reference searches from the list's own bootstrap and from the returned point; the
                # lower of the two is the optimum (a search from the returned point that moves is a stop short).
                ref, f_ref = min((problem.optimum(s) for s in (start, got)), key=lambda found: found[1])
                f_got = problem.objective(got)
                gap = float(np.max(np.abs(np.exp(got) - np.exp(ref))))
                # The objective's own round-off: each weighted residual read to a few units of its quote's.
                floor = problem.round_off()
                ratio = (f_got + floor) / (f_ref + floor)
                worst_ratio = max(worst_ratio, ratio)
                if ratio > 1 + 1e-9:
                    above += 1
                    print(f"  above optimum: case {case} {door} smoothing {smoothing} ratio {ratio:.12f} DF gap {gap:.2e}")
                if decades != 11:
                    worst_df = max(worst_df, gap)
                    if gap > 1e-9:
                        beyond += 1
                        print(f"  beyond: case {case} {door} smoothing {smoothing} DF gap {gap:.2e} ratio {ratio:.12f}")
            print(f"decades {decades:2d} smoothing {'yes' if smoothed else 'no '}: worst DF gap {worst_df:.2e}, "
                  f"worst objective ratio {worst_ratio:.12f}, DF beyond 1e-9 {beyond}, objective above 1+1e-9 {above}, "
                  f"refused {len(refused)}, "
                  f"skipped {skipped}, without a unique optimum (refused as owed) {flat}")
            for r in refused:
                print("  refused", r)


def zz_pillars(problem):
    import zadezozad as zz
    template = next(h[1] for h in problem.spec if h[0] == "ois")
    ois = [zz.OisRateHelper(template, V, h[2], h[3]) for h in problem.spec if h[0] == "ois"]
    curve = zz.calibrate_curve(V, ois)
    return [(d, curve.discount(d)) for d in problem.pillars]


if __name__ == "__main__":
    main()
