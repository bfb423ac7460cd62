"""An independent, high-precision quote Jacobian of a weighted, smoothed least-squares curve fit.

The unknowns are the pillar log discount factors x of a log-linear curve (linear in days from the reference date, the
last segment extended). Each helper's residual is written out in closed form from the dates of its instrument: an
OIS's par rate is its float leg (each period's DF(start)/DF(end) - 1, paid at its payment date) over its fixed leg's
annuity, on the dates and accrual fractions of the swap's own cashflow records; a deposit's simple rate from the
reference date to its end; an FRA's or a future's simple forward over its window. The smoothing rows are the second
differences of the pillar zero rates, as the calibrator appends them.

At a point x the weighted rows A = [W J; s B] (J by central differences at 80 digits, 250 below a smoothing of 1e-20)
give the Gauss-Newton quote Jacobian dx/dq = (A^T A)^-1 J^T W^2, solved at that precision, which is what a fit that leaves residuals reports (its
residuals' curvature left out); read at a date as the discount factor's derivative, as par_rate_sensitivities gives it.

Needs mpmath (a test dependency)."""
import dataclasses
import datetime as dt
import random

import mpmath as mp

import zadezozad as zz

YEAR_DAYS = {"ACT/360": 360, "ACT/365.FIXED": 365}
INDEX = {"USD-SOFR-OIS": "USD-SOFR", "EUR-ESTR-OIS": "EUR-ESTR", "GBP-SONIA-OIS": "GBP-SONIA"}
TENORS = ("1M", "3M", "6M", "1Y", "2Y", "3Y", "5Y", "7Y", "10Y", "15Y", "20Y")


@dataclasses.dataclass
class Listing:
    """helpers: ("ois", code, tenor, quote) | ("deposit", tenor, day count, quote) | ("fra", start, end, quote,
    day count) | ("future", start, end, price), each with its weight; one index (the OIS template's), solved on one
    self-discounting curve."""

    reference: dt.date
    code: str
    spec: list
    weights: list
    pillars: list
    smoothing: float | None

    def helper(self, h):
        if h[0] == "ois":
            return zz.OisRateHelper(zz.template_by_code(h[1]), self.reference, h[2], h[3])
        if h[0] == "deposit":
            return zz.DepositRateHelper(self.reference, h[1], h[3], h[2])
        if h[0] == "fra":
            return zz.RateForwardHelper(INDEX[self.code], h[1], h[2], h[3], h[4])
        return zz.FuturesRateHelper(h[1], h[2], h[3])

    def calibrator(self, order=None):
        keywords = {"pillars": self.pillars, "self_discounting": INDEX[self.code]}
        if self.smoothing is not None:
            keywords["smoothing"] = self.smoothing
        c = zz.CurveCalibrator(self.reference, **keywords)
        for i in order if order is not None else range(len(self.spec)):
            c.add_helper(self.helper(self.spec[i]), float(self.weights[i]))
        return c


def random_listing(rng, reference, decades, smoothing, unquoted_pillar=False):
    """OIS at four to seven tenors on SOFR, ESTR or SONIA, with up to two each of deposits, FRAs and futures inside
    their span; weights within `decades` decades (one at 1, one at 10^-decades); pillars at the OIS ends (and one no
    quote ends on, when asked)."""
    code = rng.choice(sorted(INDEX))
    tenors = sorted(rng.sample(TENORS, rng.randint(4, 7)), key=TENORS.index)
    base = rng.uniform(0.015, 0.05)
    jitter = lambda: base + rng.uniform(-0.004, 0.004)  # noqa: E731
    spec = [("ois", code, t, jitter()) for t in tenors]
    for t in rng.sample(("1M", "3M", "6M", "1Y"), rng.randint(0, 2)):
        spec.append(("deposit", t, rng.choice(sorted(YEAR_DAYS)), jitter()))
    for _ in range(rng.randint(0, 2)):
        start = reference + dt.timedelta(days=rng.randint(20, 300))
        spec.append(("fra", start, start + dt.timedelta(days=rng.choice((91, 182))), jitter(),
                     rng.choice(sorted(YEAR_DAYS))))
    for _ in range(rng.randint(0, 2)):
        start = reference + dt.timedelta(days=rng.randint(20, 500))
        spec.append(("future", start, start + dt.timedelta(days=91), 100.0 - 100.0 * jitter()))
    template = zz.template_by_code(code)
    ois = [zz.OisRateHelper(template, reference, t, q) for _, _, t, q in spec[:len(tenors)]]
    pillars = [d for d, _ in zz.calibrate_curve(reference, ois).pillars()[1:]]
    if unquoted_pillar:
        at = rng.randrange(1, len(pillars) + 1)
        if at == len(pillars):
            pillars.append(pillars[-1] + dt.timedelta(days=rng.randint(200, 2000)))
        elif (pillars[at] - pillars[at - 1]).days > 20:
            pillars.insert(at, pillars[at - 1] + dt.timedelta(days=(pillars[at] - pillars[at - 1]).days // 2))
    weights = [10.0 ** -rng.uniform(0, decades) for _ in spec]
    weights[rng.randrange(len(weights))] = 1.0
    weights[rng.randrange(len(weights))] = 10.0 ** -decades
    return Listing(reference, code, spec, weights, pillars, smoothing)


class Exact:
    """The listing's weighted residuals and smoothing rows at 80 digits."""

    def __init__(self, listing):
        mp.mp.dps = 250 if listing.smoothing and listing.smoothing < 1e-20 else 80
        self.v = listing.reference
        self.days = [(d - self.v).days for d in listing.pillars]
        ctx = zz.MarketContext(self.v)
        ctx.set_single_curve()
        probe = zz.DiscountCurve.from_discount_factors(
            self.v, [(d, 0.99 ** (n / 365)) for d, n in zip(listing.pillars, self.days)])
        day = lambda d: (d - self.v).days  # noqa: E731
        self.rows = []
        for h in listing.spec:
            if h[0] == "ois":
                rec = zz.template_by_code(h[1]).swap(h[2], notional=1.0).build_in(ctx).cashflow_records(probe)
                fixed = [(day(p), yf) for leg, p, yf in zip(rec["leg"], rec["pay_date"], rec["year_fraction"])
                         if leg == "Fixed"]
                floating = [(day(s), day(e), day(p)) for leg, s, e, p in
                            zip(rec["leg"], rec["accrual_start"], rec["accrual_end"], rec["pay_date"]) if leg == "Float"]
                self.rows.append(("ois", fixed, floating, h[3]))
            elif h[0] == "deposit":
                end = zz.calibrate_curve(self.v, [listing.helper(h)]).pillars()[1][0]
                self.rows.append(("forward", 0, day(end), YEAR_DAYS[h[2]], h[3]))
            elif h[0] == "fra":
                self.rows.append(("forward", day(h[1]), day(h[2]), YEAR_DAYS[h[4]], h[3]))
            else:
                self.rows.append(("forward", day(h[1]), day(h[2]), 360, (100 - mp.mpf(h[3])) / 100))
        self.weights = [mp.mpf(float(w)) for w in listing.weights]
        # A smoothing below 1e-60 is read at 1e-60, its limit as it shrinks to far below any entry's size (it
        # enters N as its square); 250 digits, with differences of 1e-100, resolve its square beside J^T W^2 J.
        self.smoothing = mp.mpf(max(listing.smoothing, 1e-60)) if listing.smoothing else mp.mpf(0)
        t = [mp.mpf(n) / 365 for n in self.days]
        self.t = t
        m = len(t)
        self.b = mp.zeros(max(m - 2, 1), m)
        for j in range(m - 2):
            self.b[j, j], self.b[j, j + 1], self.b[j, j + 2] = -1 / t[j], 2 / t[j + 1], -1 / t[j + 2]

    def log_df_weights(self, n):
        """log DF at day n as (index, weight) pairs over the pillars."""
        knots = [0] + self.days
        k = next((i for i in range(1, len(knots)) if n <= knots[i]), len(knots) - 1)
        w = mp.mpf(n - knots[k - 1]) / (knots[k] - knots[k - 1])
        return [(k - 2, 1 - w), (k - 1, w)]

    def log_df(self, x, n):
        return sum((w * x[i] for i, w in self.log_df_weights(n) if i >= 0), mp.mpf(0))

    def rates(self, x):
        df = lambda n: mp.exp(self.log_df(x, n))  # noqa: E731
        out = []
        for row in self.rows:
            if row[0] == "ois":
                _, fixed, floating, q = row
                annuity = mp.fsum(mp.mpf(yf) * df(p) for p, yf in fixed)
                flt = mp.fsum((df(s) / df(e) - 1) * df(p) for s, e, p in floating)
                out.append(flt / annuity - mp.mpf(q))
            else:
                _, s, e, basis, q = row
                out.append((df(s) / df(e) - 1) * basis / (e - s) - mp.mpf(q))
        return out

    def weighted_rows(self, x):
        """W J at x, by central differences."""
        h = mp.mpf(10) ** -(mp.mp.dps * 2 // 5)
        m, n = len(x), len(self.rows)
        jac = mp.zeros(n, m)
        for j in range(m):
            up, dn = list(x), list(x)
            up[j] += h
            dn[j] -= h
            ru, rd = self.rates(up), self.rates(dn)
            for i in range(n):
                jac[i, j] = self.weights[i] * (ru[i] - rd[i]) / (2 * h)
        return jac

    def quote_jacobian(self, x):
        """dx/dq = (A^T A)^-1 J^T W^2 at x (m rows, one column per helper)."""
        x = [mp.mpf(float(v)) for v in x]
        wj = self.weighted_rows(x)
        n, m = wj.rows, wj.cols
        normal = wj.T * wj + (self.smoothing ** 2) * (self.b.T * self.b)
        rhs = mp.zeros(m, n)
        for i in range(n):
            for j in range(m):
                rhs[j, i] = wj[i, j] * self.weights[i]
        return mp.inverse(normal) * rhs

    def discount_jacobian(self, x, dates):
        """dDF(d)/dq at each date, what par_rate_sensitivities reports."""
        x = [mp.mpf(float(v)) for v in x]
        d = self.quote_jacobian(x)
        out = []
        for date in dates:
            n = (date - self.v).days
            terms = [(k, w) for k, w in self.log_df_weights(n) if k >= 0]
            df = mp.exp(sum((w * x[k] for k, w in terms), mp.mpf(0)))
            out.append([float(df * mp.fsum(w * d[k, i] for k, w in terms)) for i in range(d.cols)])
        return out


def library_jacobian(calibrated, dates):
    """par_rate_sensitivities at each date (dDF(d)/dq, one entry per quote in the order given)."""
    return [[s for _, s in calibrated.par_rate_sensitivities(d)] for d in dates]


def pillar_log_dfs(calibrated, pillars):
    curve = calibrated.discount()
    return [mp.log(mp.mpf(curve.discount(d))) for d in pillars]


def worst_gap(got, ref):
    """The largest entry gap, each relative to its column's largest reference entry."""
    worst = 0.0
    for i in range(len(ref[0])):
        top = max(abs(row[i]) for row in ref)
        for g, r in zip(got, ref):
            worst = max(worst, abs(g[i] - r[i]) / top if top > 0 else abs(g[i]))
    return worst


def draw(seed, decades, smoothing):
    return random_listing(random.Random(seed), dt.date(2026, 3, 16), decades, smoothing)


# The sweep's smoothing families: drawn from 1e-12 to 1e-8, 1e-30, and the smallest positive double.
SWEEP_SMOOTHINGS = ("1e-12..1e-8", "1e-30", "5e-324")


def sweep_lists(seed, decades, family):
    """The sweep's lists of one cell in order, as (case, listing): `family` indexes SWEEP_SMOOTHINGS; about three in
    ten lists have a pillar no quote ends on."""
    rng = random.Random(seed * 1000 + decades * 10 + family)
    case = 0
    while True:
        smoothing = (10.0 ** -rng.uniform(8, 12), 1e-30, 5e-324)[family]
        yield case, random_listing(rng, dt.date(2026, 3, 16), decades, smoothing, rng.random() < 0.3)
        case += 1


def sweep_list(seed, decades, family, case):
    """One list of the sweep, as tools/calibration/quote_jacobian_sweep.py numbers it."""
    return next(listing for at, listing in sweep_lists(seed, decades, family) if at == case)
