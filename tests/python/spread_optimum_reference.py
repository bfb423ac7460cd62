"""An independent, high-precision optimum of a smoothed spread-layer fit over a fixed base curve.

The unknowns are the layer's log discount factors x_k at its pillars (the anchor at the reference date fixed at 0). The
layer interpolates zero rates z_k = -x_k / t_k by a natural cubic spline through the pillars (t in whole days / 365),
holds the zero rate flat before the first pillar and after the last, and gives log DF(t) = -t z(t). Every helper prices
on base x layer discount factors, projecting and discounting on that one product:
- an OIS: float leg (each period's DF(start)/DF(end) - 1, paid at its payment date) over the fixed leg's annuity, on
  the dates and accrual fractions of the swap's own cashflow records, minus the quote;
- a deposit: the simple rate from the reference date to its end (the tenor added in months, rolled off a weekend),
  minus the quote.
Then the smoothing rows lambda (z_j - 2 z_(j+1) + z_(j+2)), j = 0 .. m-3. The objective is the sum of squares of all
of them at unit weights; `solve` finds its stationary point at `dps` digits by Gauss-Newton, with the Jacobian in closed
form, finished by Newton on the full Hessian, which `hessian` reads from central differences of the gradient.

The base curve's discount factors are read from the base as given (it is an input of the fit, not a result of it).
Needs mpmath (a test dependency)."""
import calendar
import datetime as dt
import math

import mpmath as mp

import zadezozad as zz

YEAR_DAYS = {"ACT/360": 360, "ACT/365.FIXED": 365}


def add_months(d, months):
    y, m = divmod(d.month - 1 + months, 12)
    year, month = d.year + y, m + 1
    return dt.date(year, month, min(d.day, calendar.monthrange(year, month)[1]))


def deposit_end(reference, tenor):
    n, unit = int(tenor[:-1]), tenor[-1]
    end = add_months(reference, n * {"M": 1, "Y": 12}[unit])
    while end.weekday() >= 5:
        end += dt.timedelta(days=1)
    return end


def spline_moments(knots):
    """G, with the natural cubic spline's second derivatives at the knots M = G z (M_0 = M_(m-1) = 0), from the
    continuity of its first derivative at the inner knots."""
    m = len(knots)
    g = [[mp.mpf(0)] * m for _ in range(m)]
    if m <= 2:
        return g
    h = [knots[i + 1] - knots[i] for i in range(m - 1)]
    a = mp.zeros(m - 2, m - 2)
    rhs = mp.zeros(m - 2, m)
    for r in range(m - 2):
        i = r + 1
        a[r, r] = 2 * (h[i - 1] + h[i])
        if r > 0:
            a[r, r - 1] = h[i - 1]
        if r < m - 3:
            a[r, r + 1] = h[i]
        rhs[r, i + 1] += 6 / h[i]
        rhs[r, i] -= 6 / h[i] + 6 / h[i - 1]
        rhs[r, i - 1] += 6 / h[i - 1]
    inner = mp.inverse(a) * rhs
    for r in range(m - 2):
        g[r + 1] = [inner[r, k] for k in range(m)]
    return g


def natural_spline_weights(knots, g, t):
    """The weights on the knot values of the natural cubic spline through `knots` (moments G) at t, flat outside."""
    m = len(knots)
    w = [mp.mpf(0)] * m
    if t <= knots[0] or t >= knots[-1]:
        w[0 if t <= knots[0] else m - 1] = mp.mpf(1)
        return w
    i = max(k for k in range(m - 1) if knots[k] <= t)
    h = knots[i + 1] - knots[i]
    x = (t - knots[i]) / h
    w[i] += 1 - x
    w[i + 1] += x
    c0, c1 = ((1 - x) ** 3 - (1 - x)) * h ** 2 / 6, (x ** 3 - x) * h ** 2 / 6
    for k in range(m):
        w[k] += c0 * g[i][k] + c1 * g[i + 1][k]
    return w


class NoUniqueOptimum(ArithmeticError):
    pass


class SpreadProblem:
    """helpers: ("ois", template code, tenor, quote) | ("deposit", tenor, day count, quote)."""

    def __init__(self, reference, base, helpers, pillars, smoothing, dps=50, quote_weights=None):
        mp.mp.dps = dps
        # Each quote's residual (and its row) times its weight, as add_helper(h, weight) states it.
        self.quote_weights = [mp.mpf(w) for w in quote_weights] if quote_weights is not None else None
        self.v = reference
        self.days = [(d - reference).days for d in pillars]
        self.t = [mp.mpf(n) / 365 for n in self.days]
        self.moments = spline_moments(self.t)
        self.smoothing = mp.mpf(smoothing)
        self.base = base
        ctx = zz.MarketContext(reference)
        ctx.set_single_curve()
        probe = zz.DiscountCurve.from_discount_factors(reference, [(pillars[-1], 0.9)])
        self.rows = []
        for h in helpers:
            if h[0] == "ois":
                rec = zz.template_by_code(h[1]).swap(h[2], notional=1.0).build_in(ctx).cashflow_records(probe)
                fixed = [(p, mp.mpf(yf)) for leg, p, yf in zip(rec["leg"], rec["pay_date"], rec["year_fraction"])
                         if leg == "Fixed"]
                floating = [(s, e, p) for leg, s, e, p in
                            zip(rec["leg"], rec["accrual_start"], rec["accrual_end"], rec["pay_date"])
                            if leg == "Float"]
                self.rows.append(("ois", fixed, floating, mp.mpf(h[3])))
            else:
                end = deposit_end(reference, h[1])
                self.rows.append(("deposit", end, mp.mpf((end - reference).days) / YEAR_DAYS[h[2]], mp.mpf(h[3])))
        self._weights = {}
        self._base = {}

    # ---------------------------------------------------------------- the curve

    def weights(self, d):
        """The layer's log DF at d as weights on x."""
        if d not in self._weights:
            n = (d - self.v).days
            t = mp.mpf(n) / 365
            if n <= 0:
                w = [mp.mpf(0)] * len(self.t)
            else:
                s = natural_spline_weights(self.t, self.moments, t)
                w = [s[k] * t / self.t[k] for k in range(len(self.t))]
            self._weights[d] = w
        return self._weights[d]

    def base_df(self, d):
        if d not in self._base:
            self._base[d] = mp.mpf(1) if self.base is None else mp.mpf(self.base.discount(d))
        return self._base[d]

    def layer_df(self, x, d):
        return mp.exp(mp.fsum(w * xk for w, xk in zip(self.weights(d), x)))

    def df(self, x, d):
        return self.base_df(d) * self.layer_df(x, d)

    def zeros(self, x):
        return [-xk / tk for xk, tk in zip(x, self.t)]

    # ---------------------------------------------------------------- residuals and Jacobian

    def residuals_and_jacobian(self, x):
        m = len(x)
        r, jac = [], []
        for row in self.rows:
            if row[0] == "ois":
                _, fixed, floating, q = row
                annuity = mp.fsum(yf * self.df(x, p) for p, yf in fixed)
                d_annuity = [mp.fsum(yf * self.df(x, p) * self.weights(p)[k] for p, yf in fixed) for k in range(m)]
                flt, d_flt = mp.mpf(0), [mp.mpf(0)] * m
                for s, e, p in floating:
                    growth, pay = self.df(x, s) / self.df(x, e), self.df(x, p)
                    flt += (growth - 1) * pay
                    ws, we, wp = self.weights(s), self.weights(e), self.weights(p)
                    for k in range(m):
                        d_flt[k] += growth * (ws[k] - we[k]) * pay + (growth - 1) * pay * wp[k]
                par = flt / annuity
                r.append(par - q)
                jac.append([(d_flt[k] - par * d_annuity[k]) / annuity for k in range(m)])
            else:
                _, end, tau, q = row
                inv = 1 / self.df(x, end)
                r.append((inv - 1) / tau - q)
                jac.append([-inv * self.weights(end)[k] / tau for k in range(m)])
        if self.quote_weights is not None:
            for i, w in enumerate(self.quote_weights):
                r[i] *= w
                jac[i] = [w * v for v in jac[i]]
        lam, t = self.smoothing, self.t
        z = self.zeros(x)
        for j in range(m - 2):
            r.append(lam * (z[j] - 2 * z[j + 1] + z[j + 2]))
            row = [mp.mpf(0)] * m
            row[j], row[j + 1], row[j + 2] = -lam / t[j], 2 * lam / t[j + 1], -lam / t[j + 2]
            jac.append(row)
        return r, mp.matrix(jac)

    def objective(self, x):
        return mp.fsum(v * v for v in self.residuals_and_jacobian(x)[0])

    def gradient(self, x):
        """The gradient of the sum of squares: 2 J^T r."""
        r, j = self.residuals_and_jacobian(x)
        return [2 * mp.fsum(j[i, k] * r[i] for i in range(j.rows)) for k in range(j.cols)]

    # ---------------------------------------------------------------- the optimum

    def gauss_newton_step(self, x):
        r, j = self.residuals_and_jacobian(x)
        try:
            return list(mp.lu_solve(j.T * j, -(j.T * mp.matrix(r))))
        except ZeroDivisionError:
            raise NoUniqueOptimum("the quotes and the smoothing leave a direction free") from None

    def solve(self, x0, iterations=200):
        """Gauss-Newton from x0, halving a step that does not lower the objective; once its steps are small, Newton
        steps on the full Hessian (Gauss-Newton alone crawls where the residuals' own curvature rivals the smoothing's),
        until a step moves no unknown beyond 10^-(dps - 10)."""
        x = [mp.mpf(v) for v in x0]
        f = self.objective(x)
        tiny = mp.mpf(10) ** -(mp.mp.dps - 10)
        newton = False
        for _ in range(iterations):
            step = self.newton_distance(x) if newton else self.gauss_newton_step(x)
            a = mp.mpf(1)
            while True:
                trial = [xk + a * sk for xk, sk in zip(x, step)]
                ft = self.objective(trial)
                if ft <= f or a < tiny:
                    break
                a /= 2
            x, f = trial, ft
            moved = max(abs(a * s) for s in step)
            if moved < tiny:
                return x
            newton = moved < 1e-6
        raise RuntimeError("the solve did not settle")

    def hessian(self, x):
        """The objective's full Hessian (curvature of the residuals included), by central differences of the
        closed-form gradient."""
        h = mp.mpf(10) ** -(mp.mp.dps * 2 // 5)
        bumped = lambda k, s: self.gradient([v + s * h if i == k else v for i, v in enumerate(x)])  # noqa: E731
        columns = mp.matrix([[(u - d) / (2 * h) for u, d in zip(bumped(k, 1), bumped(k, -1))] for k in range(len(x))])
        return (columns + columns.T) / 2

    def newton_distance(self, x):
        """The full-Newton step to the stationary point from x: how far x is from it, unknown by unknown."""
        return list(mp.lu_solve(self.hessian(x), -mp.matrix(self.gradient(x))))


# -------------------------------------------------------------------- lists and the library's fits of them

INDEX = {"USD-SOFR-OIS": "USD-SOFR", "EUR-ESTR-OIS": "EUR-ESTR", "GBP-SONIA-OIS": "GBP-SONIA"}
OIS_TENORS = ("1M", "3M", "6M", "1Y", "2Y", "3Y", "5Y", "7Y", "10Y")
DEPOSIT_TENORS = ("1M", "3M", "6M", "1Y")


def rate_helper(reference, h):
    if h[0] == "ois":
        return zz.OisRateHelper(zz.template_by_code(h[1]), reference, h[2], h[3])
    return zz.DepositRateHelper(reference, h[1], h[3], h[2])


GRID_MONTHS = (3, 6, 12, 24, 36, 60, 84, 120, 180, 240, 360)


def random_spread_list(rng, reference):
    """One template's OIS at two to six tenors and up to two deposits, quoted within 40bp of one level from -0.5% to
    5%; a smoothing from 1e-8 to 1e-2; a base of one to three nodes on a zero rate from 0 to 5% rising or falling by
    up to 10bp a year, or none (the layer alone). The pillars are either five to ten dates of a desk's grid (3M to 30Y, some
    past every quote) or four to ten dates scattered over 3, 12 or 30 years at least a month apart."""
    code = rng.choice(sorted(INDEX))
    level = rng.uniform(-0.005, 0.05)
    spec = [("ois", code, t, level + rng.uniform(-0.004, 0.004))
            for t in sorted(rng.sample(OIS_TENORS, rng.randint(2, 6)), key=OIS_TENORS.index)]
    spec += [("deposit", t, rng.choice(sorted(YEAR_DAYS)), level + rng.uniform(-0.004, 0.004))
             for t in rng.sample(DEPOSIT_TENORS, rng.randint(0, 2))]
    if rng.random() < 0.5:
        pillars = [add_months(reference, n) for n in sorted(rng.sample(GRID_MONTHS, rng.randint(5, 10)))]
    else:
        reach = rng.choice((3 * 365, 12 * 365, 30 * 365))
        days = []
        while len(days) < 4:
            days = sorted(rng.sample(range(20, reach), 10))
            days = [n for k, n in enumerate(days) if k == 0 or n - days[k - 1] >= 31][:rng.randint(4, 10)]
        pillars = [reference + dt.timedelta(days=n) for n in days]
    smoothing = 10.0 ** -rng.uniform(2, 8)
    base = None
    if rng.random() < 0.75:
        nodes = sorted(rng.sample(range(200, 40 * 365), rng.randint(1, 3)))
        z0, slope = rng.uniform(0.0, 0.05), rng.uniform(-0.001, 0.001)
        base = zz.DiscountCurve.from_discount_factors(
            reference, [(reference + dt.timedelta(days=n), math.exp(-(z0 + slope * n / 365) * n / 365)) for n in nodes])
    return spec, pillars, smoothing, base


def library_layer(door, reference, base, spec, pillars, smoothing):
    """The layer a door of the library fits (the curve itself where there is no base)."""
    helpers = [rate_helper(reference, h) for h in spec]
    if door == "calibrate_spread_curve":
        return zz.calibrate_spread_curve(reference, base, helpers, interp="NaturalCubic", pillars=pillars,
                                         smoothing=smoothing)[1]
    if door == "calibrate_curve":
        return zz.calibrate_curve(reference, helpers, interp="NaturalCubic", pillars=pillars, smoothing=smoothing)
    calibrator = library_calibrator(reference, base, spec, pillars, smoothing)
    return calibrator.calibrate().discount() if door == "calibrate" else calibrator.calibrate_lm()[0].discount()


def library_calibrator(reference, base, spec, pillars, smoothing, quote_weights=None):
    """A CurveCalibrator holding the list (at unit weights unless given), over the base where there is one."""
    index = next(INDEX[h[1]] for h in spec if h[0] == "ois")
    calibrator = zz.CurveCalibrator(reference, interp="NaturalCubic", pillars=pillars, smoothing=smoothing,
                                    self_discounting=index)
    if base is not None:
        calibrator.with_base(base)
    for h, w in zip(spec, quote_weights or [1.0] * len(spec)):
        calibrator.add_helper(rate_helper(reference, h), w)
    return calibrator
