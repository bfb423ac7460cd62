"""An independent weighted, smoothed least-squares optimum of a rates curve, for checking the calibrators against.

The unknowns are the log discount factors at the pillars of a log-linear curve; each helper's residual is read off a
curve built from them (an OIS by the par rate of its template's swap, a deposit in closed form), its Jacobian by
Richardson-extrapolated central differences, and the optimum is found by Gauss-Newton in numpy, each step solved on an
orthonormal split (SVD) into the directions the quotes resolve and those only the smoothing fixes, so a small smoothing
weight is not lost beside the quotes."""
import datetime as dt
import math

import numpy as np

import zadezozad as zz

YEAR_DAYS = {"ACT/360": 360.0, "ACT/365.FIXED": 365.0}


class Problem:
    """helpers: [("ois", template, tenor, quote) | ("deposit", tenor, day count, quote)], with weights."""

    def __init__(self, reference, helpers, weights, pillars, smoothing):
        self.reference = reference
        self.spec = helpers
        self.weights = np.array(weights, float)
        self.pillars = list(pillars)
        self.smoothing = smoothing or 0.0
        self.t = np.array([(d - reference).days / 365.0 for d in self.pillars])
        ctx = zz.MarketContext(reference)
        ctx.set_single_curve()
        self.readers = []
        for h in helpers:
            if h[0] == "ois":
                swap = h[1].swap(h[2], notional=1.0).build_in(ctx)
                self.readers.append(lambda c, s=swap, q=h[3]: s.par_rate_with(c) - q)
            else:
                end = zz.calibrate_curve(reference, [self.helper(h)]).pillars()[1][0]
                tau = (end - reference).days / YEAR_DAYS[h[2]]
                self.readers.append(lambda c, e=end, tau=tau, q=h[3]: (1 / c.discount(e) - 1) / tau - q)

    def helper(self, h):
        if h[0] == "ois":
            return zz.OisRateHelper(h[1], self.reference, h[2], h[3])
        return zz.DepositRateHelper(self.reference, h[1], h[3], h[2])

    def helpers(self):
        return [self.helper(h) for h in self.spec]

    def curve(self, x):
        return zz.DiscountCurve.from_discount_factors(self.reference, list(zip(self.pillars, np.exp(x))))

    def quotes(self, x):
        c = self.curve(x)
        return self.weights * np.array([read(c) for read in self.readers])

    def smoothing_rows(self):
        m = len(self.pillars)
        rows = np.zeros((max(m - 2, 0), m))
        for j in range(m - 2):
            rows[j, j:j + 3] = [-1 / self.t[j], 2 / self.t[j + 1], -1 / self.t[j + 2]]
        return rows

    def objective(self, x):
        r = self.quotes(x)
        s = self.smoothing * (self.smoothing_rows() @ x)
        return float(r @ r + s @ s)

    def round_off(self):
        """How finely the objective can be read: each weighted residual (a par rate summed over a schedule) to some
        hundreds of units of round-off of its quote."""
        quotes = np.array([max(abs(h[-1]), 0.01) for h in self.spec])
        return float(np.sum((256 * np.finfo(float).eps * self.weights * quotes) ** 2))

    def jacobian(self, x, h=1e-4):
        m = len(x)
        jac = np.zeros((len(self.spec), m))
        for j in range(m):
            def diff(step):
                e = np.zeros(m)
                e[j] = step
                return (self.quotes(x + e) - self.quotes(x - e)) / (2 * step)
            jac[:, j] = (4 * diff(h / 2) - diff(h)) / 3
        return jac

    def gradient(self, x):
        """The objective's half-gradient and the scale it is read against (the same sums in absolute values)."""
        b = self.smoothing_rows()
        jac, r, s = self.jacobian(x), self.quotes(x), self.smoothing * (b @ x)
        # Each weighted residual is read to some hundreds of units of round-off of its quote.
        noise = 256 * np.finfo(float).eps * self.weights * np.array([max(abs(h[-1]), 0.01) for h in self.spec])
        scale = np.abs(jac).T @ (np.abs(r) + noise) + self.smoothing * np.abs(b).T @ np.abs(s)
        return jac.T @ r + self.smoothing * b.T @ s, scale

    def unfixed_pillar(self, x):
        """The first pillar moved by a direction that neither the quotes nor the smoothing fix (each row read at its
        own scale, so no weight decides it), or None: along such a direction the objective is flat and any point on it
        is an optimum."""
        rows = self.jacobian(x)
        if self.smoothing > 0:
            rows = np.vstack([rows, self.smoothing_rows()])
        norms = np.linalg.norm(rows, axis=1)
        _, sv, vt = np.linalg.svd(rows / np.where(norms > 0, norms, 1)[:, None])
        rank = int(np.sum(sv > 1e-8 * sv.max()))
        moved = np.sum(vt[rank:] ** 2, axis=0)
        return next((d for d, share in zip(self.pillars, moved) if share > 1e-12), None)

    def unique(self, x):
        """Whether the quotes, with the smoothing, fix every direction."""
        return self.unfixed_pillar(x) is None

    def step(self, x):
        jac, r = self.jacobian(x), self.quotes(x)
        b = self.smoothing_rows()
        s = b @ x
        # Directions the quotes resolve: rows read at their own scale.
        norms = np.linalg.norm(jac, axis=1)
        _, sv, vt = np.linalg.svd(jac / np.where(norms > 0, norms, 1)[:, None])
        k = int(np.sum(sv > 1e-10 * max(sv.max(initial=0), 1e-300)))
        q1, q2 = vt[:k].T, vt[k:].T
        if self.smoothing == 0 or len(b) == 0:
            return q1 @ np.linalg.lstsq(jac @ q1, -r, rcond=None)[0]
        bq2 = b @ q2
        if q2.shape[1] == 0:
            basis = np.zeros((len(b), 0))
        else:
            u_, sv2, _ = np.linalg.svd(bq2, full_matrices=False)
            basis = u_[:, sv2 > 1e-10 * sv2.max()]
        project = lambda z: z - basis @ (basis.T @ z)
        lhs = np.vstack([jac @ q1, self.smoothing * project(b @ q1)])
        rhs = -np.concatenate([r, self.smoothing * project(s)])
        u = np.linalg.lstsq(lhs, rhs, rcond=None)[0]
        if q2.shape[1] == 0:
            return q1 @ u
        v = np.linalg.lstsq(bq2, -(s + b @ q1 @ u), rcond=None)[0]
        return q1 @ u + q2 @ v

    def optimum(self, start, iterations=40):
        """Gauss-Newton from `start` (log discount factors) with step halving; the point and its objective."""
        x = np.array(start, float)
        f = self.objective(x)
        for _ in range(iterations):
            d = self.step(x)
            t = 1.0
            while t > 1e-6:
                y = x + t * d
                try:
                    g = self.objective(y)
                except zz.KorvaneError:  # a step beyond any discount factor
                    g = math.inf
                # A full step is taken where the objective cannot tell it from round-off.
                if g <= f * (1 + 1e-13) + 1e-300:
                    break
                t /= 2
            else:
                break
            moved = np.max(np.abs(y - x))
            x, f = y, g
            if moved < 1e-15:
                break
        return x, f


def solved(problem, door, smoothing):
    """The pillar log discount factors a door returns for the problem."""
    helpers = problem.helpers()
    keywords = {"pillars": problem.pillars}
    if smoothing is not None:
        keywords["smoothing"] = smoothing
    if door == "calibrate_curve":
        curve = zz.calibrate_curve(problem.reference, helpers, **keywords)
    else:
        calibrator = zz.CurveCalibrator(problem.reference, **keywords)
        for helper, weight in zip(helpers, problem.weights):
            calibrator.add_helper(helper, float(weight))
        if door == "with_base":
            calibrator.with_base(zz.DiscountCurve.from_discount_factors(problem.reference, [(problem.pillars[-1], 1.0)]))
        curve = (calibrator.calibrate_lm()[0] if door == "calibrate_lm" else calibrator.calibrate()).discount()
    return np.log([curve.discount(d) for d in problem.pillars])


TENORS = ("1M", "3M", "6M", "1Y", "2Y", "3Y", "5Y", "7Y", "10Y", "15Y", "20Y")


def random_problem(rng, reference, decades, smoothing, unquoted_pillar):
    """OIS on SOFR or ESTR at four to eight tenors and zero to three deposits at short tenors between their pillars,
    weights within `decades` decades, on the OIS ends as pillars (one more that no quote ends on, when asked)."""
    template = zz.template_by_code(rng.choice(["USD-SOFR-OIS", "EUR-ESTR-OIS"]))
    tenors = sorted(rng.sample(TENORS, rng.randint(4, 8)), key=TENORS.index)
    base = rng.uniform(0.015, 0.05)
    spec = [("ois", template, t, base + rng.uniform(-0.004, 0.004)) for t in tenors]
    for t in rng.sample(("1M", "3M", "6M", "1Y"), rng.randint(0, 3)):
        spec.append(("deposit", t, rng.choice(list(YEAR_DAYS)), base + rng.uniform(-0.004, 0.004)))
    ois_only = zz.calibrate_curve(reference, [zz.OisRateHelper(template, reference, t, q) for _, _, t, q in spec[:len(tenors)]])
    pillars = [d for d, _ in ois_only.pillars()[1:]]
    if unquoted_pillar:
        at = rng.randrange(1, len(pillars))
        gap = (pillars[at] - pillars[at - 1]).days
        if gap > 20:
            pillars.insert(at, pillars[at - 1] + dt.timedelta(days=gap // 2))
    weights = [10.0 ** -rng.uniform(0, decades) for _ in spec]
    weights[rng.randrange(len(weights))] = 1.0
    weights[rng.randrange(len(weights))] = 10.0 ** -decades
    return Problem(reference, spec, weights, pillars, smoothing)
