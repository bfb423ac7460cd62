"""The optimum of a weighted, smoothed least-squares curve fit, solved at high precision.

    .venv/bin/python tools/calibration/smoothed_optimum_reference.py

Newton's method on the whole objective (the weighted residuals' squares and the smoothing rows', its Hessian taken
with the residuals' own curvature), at 120 digits, on the closed-form model of tests/python/quote_jacobian_reference.py
(log-linear curves; OIS, deposits, FRAs and futures). Started from the library's fit, it prints the discount factors
at the pillars of the fit and of the optimum, for the lists the tests pin. A smoothing below 1e-60 is read at 1e-60,
as in that module."""
import datetime as dt
import pathlib
import sys

import mpmath as mp

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "python"))
from quote_jacobian_reference import Exact, Listing, pillar_log_dfs  # noqa: E402

V = dt.date(2026, 3, 16)


def optimum(listing, start, digits=120, rounds=60):
    """The pillar log discount factors where the objective's gradient vanishes, by Newton from `start`."""
    exact = Exact(listing)
    mp.mp.dps = digits
    smoothing = mp.mpf(max(listing.smoothing, 1e-60)) if listing.smoothing else mp.mpf(0)
    m = len(start)

    def gradient(x):
        r = [w * v for w, v in zip(exact.weights, exact.rates(x))]
        rows = exact.weighted_rows(x)
        g = [mp.fsum(r[i] * rows[i, j] for i in range(rows.rows)) for j in range(m)]
        if m > 2:
            bx = exact.b * mp.matrix(x)
            for j in range(m):
                g[j] += smoothing ** 2 * mp.fsum(exact.b[k, j] * bx[k] for k in range(exact.b.rows))
        return g

    x = [mp.mpf(float(v)) for v in start]
    h = mp.mpf(10) ** -(digits // 3)
    for _ in range(rounds):
        hessian = mp.zeros(m, m)
        for j in range(m):
            up, down = list(x), list(x)
            up[j] += h
            down[j] -= h
            gu, gd = gradient(up), gradient(down)
            for i in range(m):
                hessian[i, j] = (gu[i] - gd[i]) / (2 * h)
        step = mp.lu_solve(hessian, mp.matrix([-v for v in gradient(x)]))
        x = [a + b for a, b in zip(x, step)]
        if mp.norm(step) < mp.mpf(10) ** -(digits // 2):
            break
    return x


def sonia_nine_decades(smoothing):
    """Five SONIA OIS on six pillars, weights over nine decades: one direction only the smoothing fixes."""
    spec = [("ois", "GBP-SONIA-OIS", t, q) for t, q in (
        ("3M", 0.0378840189070957), ("6M", 0.04111556408177303), ("1Y", 0.040257498110261046),
        ("10Y", 0.04105224489056655), ("20Y", 0.03707238361027203))]
    weights = [0.0013378590325416164, 1.7877285863959928e-06, 1e-09, 0.00248838823605797, 1.0]
    pillars = [dt.date(2026, 6, 16), dt.date(2026, 9, 16), dt.date(2027, 3, 16), dt.date(2036, 3, 17),
               dt.date(2041, 3, 16), dt.date(2046, 3, 16)]
    return Listing(V, "GBP-SONIA-OIS", spec, weights, pillars, smoothing)


def main():
    for smoothing in (1e-12, 1e-20, 1e-30):
        listing = sonia_nine_decades(smoothing)
        fitted = listing.calibrator().calibrate_lm()[0]
        x = optimum(listing, pillar_log_dfs(fitted, listing.pillars))
        print(smoothing)
        print("  fit    ", [f"{fitted.discount().discount(d):.15f}" for d in listing.pillars])
        print("  optimum", [mp.nstr(mp.exp(v), 16) for v in x])


if __name__ == "__main__":
    main()
