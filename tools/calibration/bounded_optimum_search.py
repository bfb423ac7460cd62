"""Whether a list's objective has a minimum near a given curve: a Levenberg-Marquardt search held inside a box of zero
rates around that curve, on the independent objective of tests/python/optimum_check.py.

    .venv/bin/python tools/calibration/bounded_optimum_search.py [--width W ...]

Runs the ESTR list of optimum_check.estr_list on LogCubic and NaturalCubic from the LogLinear fit of the same list,
each pillar's zero rate held within W of LogLinear's. A minimum inside the box has every bound inactive and a
vanishing gradient; one on a face, with the gradient pointing out of the box there, says the objective keeps falling
away from the start. Prints the objective (quotes' and smoothing's parts), the zero rates, the active bounds with the
gradient, and the quotes' residuals.

Needs mpmath in the environment (a test dependency)."""
import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "python"))
import mpmath as mp  # noqa: E402

import optimum_check as oc  # noqa: E402


def bounded_search(problem, start, width, steps=400):
    """(x, F) where projected Levenberg-Marquardt from `start` stops, each x_k within width * t_k of start's."""
    t, m = problem.taus, problem.m
    lo = [start[k] - width * t[k] for k in range(m)]
    hi = [start[k] + width * t[k] for k in range(m)]
    x, f, mu = list(start), problem.value(start), mp.mpf("1e-4")
    for _ in range(steps):
        a, res = problem.system(x)
        normal, g = a.T * a, a.T * mp.matrix(res)
        # A coordinate on a face whose gradient points out of the box stays there.
        free = [k for k in range(m) if not ((x[k] <= lo[k] and g[k] > 0) or (x[k] >= hi[k] and g[k] < 0))]
        for _ in range(40):
            damped = mp.matrix(len(free), len(free))
            gf = mp.matrix(len(free), 1)
            for i, p in enumerate(free):
                gf[i] = g[p]
                for j, q in enumerate(free):
                    damped[i, j] = normal[p, q]
                damped[i, i] += mu * normal[p, p]
            step = mp.lu_solve(damped, -gf)
            trial = list(x)
            for i, p in enumerate(free):
                trial[p] = min(max(trial[p] + step[i], lo[p]), hi[p])
            ft = problem.value(trial)
            if ft < f:
                x, f, mu = trial, ft, max(mu / 10, mp.mpf("1e-20"))
                break
            mu *= 10
        else:
            break
    return x, f, lo, hi


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--width", type=float, nargs="+", default=[0.01, 0.05, 0.2])
    args = parser.parse_args()
    mp.mp.dps = 40
    start_curve = oc.fit("calibrate_curve", oc.estr_list("LogLinear"))
    nodes = start_curve.pillars()[1:]
    dates = [d for d, _ in nodes]
    start = [mp.log(mp.mpf(v)) for _, v in nodes]
    for interp in ("LogCubic", "NaturalCubic"):
        listing = oc.estr_list(interp)
        problem = oc.Problem(listing, dates)
        n = len(listing.spec)
        _, res = problem.system(start)
        print(f"{interp} at LogLinear's nodes: quotes {mp.nstr(mp.fsum(v * v for v in res[:n]), 4)}, "
              f"smoothing {mp.nstr(mp.fsum(v * v for v in res[n:]), 4)}")
        for width in args.width:
            x, f, lo, hi = bounded_search(problem, start, width)
            a, res = problem.system(x)
            g = a.T * mp.matrix(res)
            zeros = [round(float(-x[k] / problem.taus[k]), 5) for k in range(problem.m)]
            # x at its lower bound is the zero rate at its upper one.
            active = [(str(dates[k]), "zero rate at its top" if x[k] <= lo[k] else "zero rate at its floor")
                      for k in range(problem.m) if x[k] <= lo[k] or x[k] >= hi[k]]
            print(f"  within {width} of its zero rates: F {mp.nstr(f, 5)} (quotes "
                  f"{mp.nstr(mp.fsum(v * v for v in res[:n]), 4)}, smoothing {mp.nstr(mp.fsum(v * v for v in res[n:]), 4)})")
            print(f"    zero rates {zeros}")
            print(f"    bounds held {active}, gradient {[mp.nstr(g[k], 3) for k in range(problem.m)]}")
            print(f"    residuals {[mp.nstr(v, 3) for v in res[:n]]}")


if __name__ == "__main__":
    main()
