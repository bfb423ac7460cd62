"""The weighted, smoothed optimum of a sweep list to 30 digits, against the library's fit and the numpy reference.

    .venv/bin/python tools/calibration/high_precision_optimum.py DECADES SMOOTHED(0|1) CASE [CASE ...] [--seed N]

Needs mpmath in the environment (not a dependency of the library or its tests). The lists are those of
tools/calibration/weighted_optimum_sweep.py (same seed, same draws). The unknowns are the pillar log discount factors
of a log-linear curve (linear in days, the last segment extended); a deposit's residual is its simple rate from the
reference date; an OIS's par rate is the float leg (each period's DF(start)/DF(end) - 1, paid at its payment date)
over the fixed leg's annuity, on the dates and accrual fractions of the swap's own cashflow records. Its double
precision twin is checked against par_rate_with before the list is solved. The Jacobian is by central differences at
80 digits, and the optimum by Gauss-Newton on the stacked quote and smoothing rows, solved by QR at 80 digits.

For each list it prints the largest discount-factor gap of the library's fit and of the numpy reference from the
high-precision optimum, the exact excess objective of each, and what double precision can resolve there: the
round-off of the objective computed in double at the optimum, and how far the discount factors may move along the
least-curved direction before the exact objective rises by that much."""
import argparse
import datetime as dt
import pathlib
import random
import sys

import mpmath as mp
import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "python"))
import zadezozad as zz  # noqa: E402
from weighted_optimum_reference import random_problem, solved  # noqa: E402

V = dt.date(2026, 3, 16)
mp.mp.dps = 80


class Exact:
    def __init__(self, problem):
        self.p = problem
        self.days = [(d - V).days for d in problem.pillars]
        ctx = zz.MarketContext(V)
        ctx.set_single_curve()
        probe = problem.curve(np.log([0.99 ** (n / 365) for n in self.days]))
        self.swaps, self.rows = [], []
        for h in problem.spec:
            if h[0] == "ois":
                swap = h[1].swap(h[2], notional=1.0).build_in(ctx)
                rec = swap.cashflow_records(probe)
                fixed = [((p - V).days, yf) for leg, p, yf in zip(rec["leg"], rec["pay_date"], rec["year_fraction"])
                         if leg == "Fixed"]
                floating = [((s - V).days, (e - V).days, (p - V).days) for leg, s, e, p in
                            zip(rec["leg"], rec["accrual_start"], rec["accrual_end"], rec["pay_date"]) if leg == "Float"]
                self.swaps.append(swap)
                self.rows.append(("ois", fixed, floating, h[3]))
            else:
                end = zz.calibrate_curve(V, [problem.helper(h)]).pillars()[1][0]
                self.swaps.append(None)
                self.rows.append(("deposit", (end - V).days, {"ACT/360": 360, "ACT/365.FIXED": 365}[h[2]], h[3]))
        self.weights = [mp.mpf(float(w)) for w in problem.weights]
        self.smoothing = mp.mpf(problem.smoothing)
        t = [mp.mpf(n) / 365 for n in self.days]
        m = len(t)
        self.b = mp.zeros(max(m - 2, 0), m)
        for j in range(m - 2):
            self.b[j, j], self.b[j, j + 1], self.b[j, j + 2] = -1 / t[j], 2 / t[j + 1], -1 / t[j + 2]

    def log_df(self, x, n, num=mp.mpf):
        knots = [0] + self.days
        values = [num(0)] + list(x)
        k = next((i for i in range(1, len(knots)) if n <= knots[i]), len(knots) - 1)
        w = num(n - knots[k - 1]) / (knots[k] - knots[k - 1])
        return (1 - w) * values[k - 1] + w * values[k]

    def rates(self, x, num=mp.mpf, exp=mp.exp):
        df = lambda n: exp(self.log_df(x, n, num))
        out = []
        for row in self.rows:
            if row[0] == "ois":
                _, fixed, floating, q = row
                annuity = sum(num(yf) * df(p) for p, yf in fixed)
                flt = sum((df(s) / df(e) - 1) * df(p) for s, e, p in floating)
                out.append(flt / annuity - num(q))
            else:
                _, n, basis, q = row
                out.append((1 / df(n) - 1) * basis / n - num(q))
        return out

    def residuals(self, x):
        r = [w * v for w, v in zip(self.weights, self.rates(x))]
        s = self.b * mp.matrix(x) * self.smoothing if self.b.rows else []
        return mp.matrix(r + [s[i] for i in range(len(s))] if self.b.rows else r)

    def objective(self, x):
        r = self.residuals(x)
        return mp.fsum(v * v for v in r)

    def jacobian(self, x, h=mp.mpf("1e-30")):
        r0 = self.residuals(x)
        jac = mp.zeros(r0.rows, len(x))
        for j in range(len(x)):
            up, dn = list(x), list(x)
            up[j] += h
            dn[j] -= h
            col = (self.residuals(up) - self.residuals(dn)) / (2 * h)
            for i in range(r0.rows):
                jac[i, j] = col[i]
        return jac

    def optimum(self, start):
        x = [mp.mpf(float(v)) for v in start]
        f = self.objective(x)
        for _ in range(60):
            step, _ = mp.qr_solve(self.jacobian(x), -self.residuals(x))
            t = mp.mpf(1)
            while True:
                y = [a + t * b for a, b in zip(x, step)]
                g = self.objective(y)
                if g <= f or t < mp.mpf("1e-12"):
                    break
                t /= 2
            x, f = y, g
            if max(abs(v) for v in step) * t < mp.mpf("1e-40"):
                break
        return x, f

    def check_par_rates(self, x):
        """The double-precision twin of each OIS rate against the library's par_rate_with at the same curve."""
        c = self.p.curve(np.array(x, float))
        mine = self.rates([float(v) for v in x], num=float, exp=np.exp)
        worst = 0.0
        for swap, row, r in zip(self.swaps, self.rows, mine):
            if swap is not None:
                worst = max(worst, abs(swap.par_rate_with(c) - row[3] - r))
        return worst


def case_problem(decades, smoothed, seed, case):
    rng = random.Random(seed * 1000 + decades * 10 + smoothed)
    for k in range(case + 1):
        smoothing = 10.0 ** -rng.uniform(2, 12) if smoothed else None
        problem = random_problem(rng, V, decades, smoothing, rng.random() < 0.4)
    return problem, smoothing


def every_list(args, doors):
    rng = random.Random(args.seed * 1000 + args.decades * 10 + args.smoothed)
    worst = (0.0, None)
    checked = 0
    for case in range(args.all):
        smoothing = 10.0 ** -rng.uniform(2, 12) if args.smoothed else None
        problem = random_problem(rng, V, args.decades, smoothing, rng.random() < 0.4)
        if smoothing is None and len(problem.spec) <= len(problem.pillars):
            continue
        door = doors[case % 3]
        got = solved(problem, door, smoothing)
        if not problem.unique(got):
            continue
        star, _ = Exact(problem).optimum(got)
        gap = float(max(abs(mp.exp(mp.mpf(float(g))) - mp.exp(s)) for g, s in zip(got, star)))
        checked += 1
        print(f"  case {case} ({door}) smoothing {smoothing}: library gap {gap:.2e}")
        worst = max(worst, (gap, case))
    print(f"{args.decades} decades, smoothed {args.smoothed}: {checked} lists with a unique optimum, "
          f"worst library DF gap {worst[0]:.2e} (case {worst[1]})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("decades", type=int)
    parser.add_argument("smoothed", type=int)
    parser.add_argument("cases", type=int, nargs="*")
    parser.add_argument("--all", type=int, metavar="N",
                        help="every list of the first N with a unique optimum, one line each: the library's gap")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--spec", action="store_true", help="print each list as Python literals, DFs to 20 digits")
    args = parser.parse_args()
    doors = ("calibrate_lm", "calibrate", "with_base")
    if args.all:
        return every_list(args, doors)
    for case in args.cases:
        problem, smoothing = case_problem(args.decades, args.smoothed, args.seed, case)
        door = doors[case % 3]
        got = solved(problem, door, smoothing)
        bootstrap = np.log([zz.calibrate_curve(V, [problem.helper(h) for h in problem.spec if h[0] == "ois"])
                            .discount(d) for d in problem.pillars])
        ref, _ = min((problem.optimum(s) for s in (bootstrap, got)), key=lambda found: found[1])
        exact = Exact(problem)
        par_check = exact.check_par_rates(got)
        star, f_star = exact.optimum(got)
        star2, f_star2 = exact.optimum(ref)
        starts_agree = max(abs(mp.exp(a) - mp.exp(b)) for a, b in zip(star, star2))
        df_star = np.array([float(mp.exp(v)) for v in star])
        gap_got = float(max(abs(mp.exp(mp.mpf(float(g))) - mp.exp(s)) for g, s in zip(got, star)))
        gap_ref = float(max(abs(mp.exp(mp.mpf(float(g))) - mp.exp(s)) for g, s in zip(ref, star)))
        excess = lambda x: float((exact.objective([mp.mpf(float(v)) for v in x]) - f_star) / f_star)
        # What double can resolve: the objective computed in double at the optimum is off the exact one by its
        # round-off; a move that changes the exact objective by less than that is not seen by any double objective.
        x0 = np.array([float(v) for v in star])
        spread = (abs(problem.objective(x0) - float(f_star)) + np.spacing(float(f_star))) / float(f_star)
        # The least-curved direction of the Gauss-Newton Hessian at the optimum, and how far the DFs move along it
        # before the exact objective rises by that relative round-off.
        jac = exact.jacobian(star)
        eigenvalues, vectors = mp.eigsy(jac.T * jac)
        k = min(range(len(eigenvalues)), key=lambda i: eigenvalues[i])
        direction = [vectors[i, k] for i in range(len(star))]
        # Capped at a move of 1 in log DF: beyond, the direction is flat past any curve worth reading.
        reach = min(mp.sqrt(spread * f_star / abs(eigenvalues[k])), mp.mpf(1))
        # Shortened until the objective computed in double no longer tells the move apart (the quadratic model
        # may not hold that far): what double precision cannot resolve along that direction.
        while True:
            moved = x0 + np.array([float(reach * d) for d in direction])
            same_f = problem.objective(moved) - problem.objective(x0)
            if abs(same_f) <= spread * float(f_star) or reach < mp.mpf("1e-30"):
                break
            reach /= 2
        df_reach = float(max(abs(mp.exp(s + reach * d) - mp.exp(s)) for s, d in zip(star, direction)))
        same_r = np.max(np.abs(problem.quotes(moved) - problem.quotes(x0)))
        weights = " ".join(f"{w:.1e}" for w in problem.weights)
        kinds = " ".join((h[2] if h[0] == "ois" else "d" + h[1]) for h in problem.spec)
        print(f"{args.decades} decades, smoothing {smoothing}, case {case} ({door}): {kinds} | weights {weights} | "
              f"{len(problem.pillars)} pillars")
        print(f"  par rate twin vs par_rate_with: {par_check:.1e}; high-precision optimum from the two starts "
              f"agrees to {float(starts_agree):.1e}; objective {mp.nstr(f_star, 20)}")
        print(f"  optimum DFs   {' '.join(f'{v:.16f}' for v in df_star)}")
        if args.spec:
            print("  helpers", [(h[0], *(x if not isinstance(x, zz.OisTemplate) else x.to_dict()["name"] for x in h[1:]))
                                for h in problem.spec])
            print("  weights", [float(w) for w in problem.weights])
            print("  pillars", problem.pillars)
            print("  optimum DFs", [mp.nstr(mp.exp(v), 20) for v in star])
        print(f"  library  gap {gap_got:.2e}, exact excess objective {excess(got):.2e} (relative)")
        print(f"  numpy    gap {gap_ref:.2e}, exact excess objective {excess(ref):.2e} (relative)")
        print(f"  double's objective round-off at the optimum {spread:.2e} (relative); along the flattest direction "
              f"(curvature {mp.nstr(eigenvalues[k], 3)}) that allows a DF move of {df_reach:.2e}, which changes the "
              f"double objective by {same_f:.1e} and a weighted residual by at most {same_r:.1e}")


if __name__ == "__main__":
    main()
