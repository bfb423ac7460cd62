"""Treasury universes for the fitted bond curves, and QuantLib's FittedBondDiscountCurve on them.

Each universe is a list of (coupon, issue, maturity, clean price) of US Treasuries settled on REF. QuantLib's side
builds the same bonds (a nominal semiannual schedule, ActualActual ISMA, Following on the US government-bond
calendar) and fits them with unit weights (the objective of equal weights), its default simplex, accuracy 1e-10 and
100,000 evaluations.
"""

import datetime as dt

import QuantLib as ql

REF = dt.date(2026, 3, 16)
SEVEN = [(0.04, "2019-11-15", "2029-11-15", 98.767), (0.0475, "2025-05-15", "2035-05-15", 101.192),
         (0.05, "2016-08-15", "2046-08-15", 104.854), (0.03875, "2018-08-15", "2048-08-15", 89.378),
         (0.04, "2019-08-15", "2049-08-15", 90.856), (0.0425, "2020-02-15", "2050-02-15", 94.33),
         (0.04375, "2021-11-15", "2051-11-15", 95.993)]
TWELVE = [(0.0475, "2025-11-15", "2027-11-15", 100.598), (0.03875, "2021-02-15", "2031-02-15", 97.002),
          (0.04, "2023-08-15", "2033-08-15", 96.811), (0.04625, "2006-08-15", "2036-08-15", 100.834),
          (0.04125, "2007-08-15", "2037-08-15", 96.775), (0.05, "2012-11-15", "2042-11-15", 105.826),
          (0.0375, "2014-08-15", "2044-08-15", 90.714), (0.04125, "2014-11-15", "2044-11-15", 95.844),
          (0.05, "2015-05-15", "2045-05-15", 106.598), (0.04125, "2019-02-15", "2049-02-15", 94.91),
          (0.05125, "2022-08-15", "2052-08-15", 109.73), (0.045, "2024-08-15", "2054-08-15", 99.886)]
# Sixteen from 2030 to 2056 at 1/32 prices, the last issued in November or February.
SIXTEEN = [(c, "2026-02-15" if m[5:7] in ("02", "08") else "2025-11-15", m, p) for m, c, p in [
    ("2030-02-15", 0.0475, 103.34375), ("2034-02-15", 0.04875, 105.21875), ("2034-11-15", 0.0425, 100.59375),
    ("2036-11-15", 0.05, 106.375), ("2037-02-15", 0.0525, 108.875), ("2040-02-15", 0.04125, 97.6875),
    ("2042-11-15", 0.045, 101.46875), ("2043-11-15", 0.0475, 104.5), ("2046-08-15", 0.0425, 97.8125),
    ("2050-11-15", 0.045, 100.78125), ("2051-08-15", 0.0375, 89.375), ("2053-11-15", 0.04375, 98.40625),
    ("2054-11-15", 0.04125, 94.375), ("2055-02-15", 0.03875, 90.25), ("2055-08-15", 0.04375, 98.21875),
    ("2056-11-15", 0.0375, 87.84375)]]
# All thirty-five: a desk's whole Treasury curve from 2027 to 2056.
THIRTY_FIVE = SEVEN + TWELVE + SIXTEEN
# QuantLib's Svensson simplex on the twelve takes seconds; its objective is kept here.
QUANTLIB_TWELVE_SVENSSON = 0.2420035413


def qd(d):
    return ql.Date(d.day, d.month, d.year)


def quantlib_bonds(listing):
    """QuantLib's bonds of a universe, with the evaluation date on REF."""
    ql.Settings.instance().evaluationDate = qd(REF)
    out = []
    for c, i, m, _ in listing:
        i, m = dt.date.fromisoformat(i), dt.date.fromisoformat(m)
        schedule = ql.Schedule(qd(i), qd(m), ql.Period(ql.Semiannual), ql.NullCalendar(), ql.Unadjusted,
                               ql.Unadjusted, ql.DateGeneration.Backward, False)
        out.append(ql.FixedRateBond(0, 100.0, schedule, [c], ql.ActualActual(ql.ActualActual.ISMA, schedule),
                                    ql.Following, 100.0, qd(i), ql.UnitedStates(ql.UnitedStates.GovernmentBond)))
    return out


def quantlib_fit(listing, bonds, form):
    """QuantLib's fitted curve ("nelson_siegel" or "svensson"), fitted and open beyond its last bond."""
    helpers = [ql.BondHelper(ql.QuoteHandle(ql.SimpleQuote(p)), b, ql.BondPrice.Clean)
               for b, (*_, p) in zip(bonds, listing)]
    unit = ql.Array(len(bonds), 1.0)
    method = ql.NelsonSiegelFitting(unit) if form == "nelson_siegel" else ql.SvenssonFitting(unit)
    curve = ql.FittedBondDiscountCurve(qd(REF), helpers, ql.Actual365Fixed(), method, 1e-10, 100000)
    curve.enableExtrapolation()
    curve.discount(1.0)  # the fit runs on the first read
    return curve


def quantlib_objective(listing, bonds, curve):
    """The sum of squared clean-price misfits on QuantLib's curve."""
    return sum((ql.BondFunctions.cleanPrice(b, curve, qd(REF)) - p) ** 2 for b, (*_, p) in zip(bonds, listing))


# ---------------------------------------------------------------------------------------------------------------
# An independent Nelson-Siegel / Svensson search in a fixed box, in numpy: decays within 0.05 to 100 years, betas
# within +-3; the betas solved at each of 48 decays even in log (Svensson: every ordered pair), then a projected
# Levenberg-Marquardt polish from every node no higher than its neighbours (the eight around it for Svensson), from
# the start read off the shortest and longest bonds' yields and, for Svensson, from the Nelson-Siegel fit. Its
# bounded subproblems are solved by enumerating which parameters sit on which bound, not by an active set.

import itertools

import numpy as np

LOW_DECAY, HIGH_DECAY, BETA = 0.05, 100.0, 3.0
GRID = np.linspace(np.log(LOW_DECAY), np.log(HIGH_DECAY), 48)


def loadings(t, decay):
    """Slope, curvature and the curvature's shortfall x e^-x at times t of one decay (their limits at t = 0)."""
    x = np.asarray(t, float) / decay
    e = np.exp(-x)
    with np.errstate(invalid="ignore", divide="ignore"):
        slope = np.where(x > 1e-10, -np.expm1(-x) / np.where(x > 0, x, 1.0), 1.0)
    return slope, slope - e, x * e


class BoxObjective:
    """Weighted dirty-price residuals of bonds given as (flow times, flow amounts per 100, settlement time, market
    dirty, weight), at (betas..., ln decays...)."""

    def __init__(self, bonds):
        self.m = len(bonds)
        self.t = np.concatenate([np.asarray(b[0], float) for b in bonds])
        self.a = np.concatenate([np.asarray(b[1], float) for b in bonds])
        self.owner = np.concatenate([np.full(len(b[0]), k) for k, b in enumerate(bonds)])
        self.ts = np.array([b[2] for b in bonds], float)
        self.dirty = np.array([b[3] for b in bonds], float)
        self.w = np.array([b[4] for b in bonds], float)
        self.every = np.concatenate([self.t, self.ts])

    def _zero(self, p, times):
        s1, c1, f1 = loadings(times, np.exp(p[-2] if len(p) == 6 else p[-1]))
        out = [np.ones_like(times), s1, c1]
        extra = [p[1] * c1 + p[2] * (c1 - f1)]
        if len(p) == 6:
            _, c2, f2 = loadings(times, np.exp(p[5]))
            out.append(c2)
            extra.append(p[3] * (c2 - f2))
        z = sum(b * l for b, l in zip(p, out))
        return z, out + extra

    def residuals(self, p, jacobian=False):
        p = np.asarray(p, float)
        z, dz = self._zero(p, self.t)
        zs, dzs = self._zero(p, self.ts)
        d, ds = np.exp(-z * self.t), np.exp(-zs * self.ts)
        sums = np.bincount(self.owner, self.a * d, minlength=self.m)
        r = self.w * (sums / ds - self.dirty)
        if not jacobian:
            return r
        cols = []
        for j in range(len(p)):
            moved = np.bincount(self.owner, -self.a * d * self.t * dz[j], minlength=self.m)
            cols.append(self.w * (moved + sums * self.ts * dzs[j]) / ds)
        return r, np.array(cols).T

    def objective(self, p):
        r = self.residuals(p)
        return float(r @ r)


def box_of(k):
    betas = 4 if k == 6 else 3
    lower = np.array([-BETA] * betas + [np.log(LOW_DECAY)] * (k - betas))
    return lower, np.array([BETA] * betas + [np.log(HIGH_DECAY)] * (k - betas))


def bounded_linear(jac, r, lower, upper, damping=0.0):
    """min |J d + r|^2 + damping sum (c_j d_j)^2 with lower <= d <= upper: the free solution where it lies in the
    box, else the lowest feasible candidate over every choice of holding on its bound each parameter that sits on
    a bound or that the free solution carries past one (the problem is convex)."""
    k = jac.shape[1]
    a = jac.T @ jac
    a = a + damping * np.diag(np.diag(a))
    g = jac.T @ r

    def solve(pattern):
        fixed = np.array([lower[j] if c == 1 else upper[j] if c == 2 else 0.0 for j, c in enumerate(pattern)])
        free = [j for j, c in enumerate(pattern) if c == 0]
        d = fixed.copy()
        if free:
            held = [j for j in range(k) if pattern[j]]
            rhs = -(g[free] + a[np.ix_(free, held)] @ fixed[held])
            d[free] = np.linalg.lstsq(a[np.ix_(free, free)], rhs, rcond=1e-14)[0]
        return d

    free_solution = solve((0,) * k)
    if np.all(free_solution >= lower) and np.all(free_solution <= upper):
        return free_solution
    options = []
    for j in range(k):
        sides = [0]
        if lower[j] >= 0 or free_solution[j] < lower[j]:
            sides.append(1)
        if upper[j] <= 0 or free_solution[j] > upper[j]:
            sides.append(2)
        options.append(sides)
    best, best_value = np.zeros(k), float(r @ r)
    for pattern in itertools.product(*options):
        d = solve(pattern)
        if np.any(d < lower - 1e-15) or np.any(d > upper + 1e-15):
            continue
        value = float(d @ a @ d + 2 * g @ d + r @ r)
        if value < best_value:
            best, best_value = d, value
    return np.clip(best, lower, upper)


def node_betas(obj, betas, decays, steps=12):
    """The betas at fixed decays: bounded Gauss-Newton steps, halved until they lower the objective."""
    k = len(betas)
    lower, upper = -BETA * np.ones(k), BETA * np.ones(k)
    p = np.concatenate([betas, decays])
    r, jac = obj.residuals(p, True)
    f = r @ r
    for _ in range(steps):
        d = bounded_linear(jac[:, :k], r, lower - p[:k], upper - p[:k])
        for _ in range(30):
            trial = p.copy()
            trial[:k] = np.clip(p[:k] + d, lower, upper)
            r_trial, jac_trial = obj.residuals(trial, True)
            if r_trial @ r_trial < f:
                break
            d = d / 2
        else:
            break
        gain = f - r_trial @ r_trial
        p, r, jac, f = trial, r_trial, jac_trial, r_trial @ r_trial
        if gain <= 1e-13 * f:
            break
    return p[:k], f


def polish(obj, p, iterations=400, betas_only=False):
    """Projected Levenberg-Marquardt in the box: each step the damped model's lowest point in the box. With
    `betas_only` the decays stay where they are: the betas' bounded least squares at those decays."""
    p = np.clip(np.asarray(p, float), *box_of(len(p)))
    lower, upper = box_of(len(p))
    moving = (4 if len(p) == 6 else 3) if betas_only else len(p)
    r, jac = obj.residuals(p, True)
    f, mu = r @ r, 1e-3
    for _ in range(iterations):
        while mu < 1e14:
            d = np.zeros(len(p))
            d[:moving] = bounded_linear(jac[:, :moving], r, (lower - p)[:moving], (upper - p)[:moving], mu)
            trial = np.clip(p + d, lower, upper)
            r_trial, jac_trial = obj.residuals(trial, True)
            if np.isfinite(r_trial @ r_trial) and r_trial @ r_trial < f:
                break
            mu *= 4
        else:
            break
        gain = f - r_trial @ r_trial
        p, r, jac, f, mu = trial, r_trial, jac_trial, r_trial @ r_trial, max(mu / 4, 1e-12)
        if gain <= 1e-15 * f:
            break
    return p, float(f)


def node_row(obj, betas, first, seconds, steps=12):
    """The betas at the nodes (first, second) for every second in `seconds` (None for Nelson-Siegel) at once:
    Gauss-Newton steps, bounded per node where a step leaves the box, halved per node until they lower its
    objective. Returns (betas by node, objective by node)."""
    n, k = len(seconds), len(betas)
    agg = np.zeros((len(obj.t), obj.m))
    agg[np.arange(len(obj.t)), obj.owner] = obj.a

    def loads(times):
        s1, c1, _ = loadings(times, np.exp(first))
        rows = [np.ones_like(times), s1, c1]
        out = np.repeat(np.array(rows)[None], n, axis=0)
        if k == 4:
            c2 = np.array([loadings(times, np.exp(b))[1] for b in seconds])
            out = np.concatenate([out, c2[:, None, :]], axis=1)
        return out

    lf, ls = loads(obj.t), loads(obj.ts)

    def evaluate(b):
        d = np.exp(-np.einsum("nk,nkt->nt", b, lf) * obj.t)
        ds = np.exp(-np.einsum("nk,nkt->nt", b, ls) * obj.ts)
        sums = d @ agg
        r = obj.w * (sums / ds - obj.dirty)
        moved = np.einsum("nkt,tm->nkm", -(d * obj.t)[:, None, :] * lf, agg)
        jac = obj.w * (moved + (sums * obj.ts)[:, None, :] * ls) / ds[:, None, :]
        return r, np.transpose(jac, (0, 2, 1)), np.einsum("nm,nm->n", r, r)

    b = np.repeat(np.clip(np.asarray(betas, float), -BETA, BETA)[None], n, axis=0)
    r, jac, f = evaluate(b)
    active = np.isfinite(f)
    for _ in range(steps):
        a = np.einsum("nmk,nml->nkl", jac, jac)
        g = np.einsum("nmk,nm->nk", jac, r)
        with np.errstate(all="ignore"):
            try:
                d = np.linalg.solve(a, -g[..., None])[..., 0]
            except np.linalg.LinAlgError:
                d = np.full_like(b, np.nan)
        inside = np.all(np.isfinite(d) & (b + d >= -BETA) & (b + d <= BETA), axis=1)
        for i in range(n):
            if active[i] and not inside[i]:
                d[i] = bounded_linear(jac[i], r[i], -BETA - b[i], BETA - b[i])
        d[~active] = 0.0
        scale = np.ones(n)
        for _ in range(30):
            trial = np.clip(b + scale[:, None] * d, -BETA, BETA)
            tr, tj, tf = evaluate(trial)
            worse = active & ~(tf < f)
            if not worse.any():
                break
            scale[worse] /= 2
        better = active & (tf < f)
        gain = np.where(better, f - tf, 0.0)
        b[better], r[better], jac[better], f[better] = trial[better], tr[better], tj[better], tf[better]
        active = better & (gain > 1e-13 * f)
        if not active.any():
            break
    return b, f


def grid_starts(obj, own, svensson):
    k = 4 if svensson else 3
    betas0 = np.clip(np.asarray(own[:k], float), -BETA, BETA)
    if svensson:
        rows = [node_row(obj, betas0, a, GRID) for a in GRID]
        values = np.array([f for _, f in rows])
        points = [[np.concatenate([b, [a, c]]) for b, c in zip(rows[i][0], GRID)] for i, a in enumerate(GRID)]
    else:
        rows = [node_row(obj, betas0, a, [None]) for a in GRID]
        values = np.array([f for _, f in rows])
        points = [[np.concatenate([rows[i][0][0], [a]])] for i, a in enumerate(GRID)]
    starts = []
    n, c = values.shape
    for i in range(n):
        for j in range(c):
            around = values[max(i - 1, 0):i + 2, max(j - 1, 0):j + 2]
            if np.isfinite(values[i, j]) and values[i, j] <= np.nanmin(around):
                starts.append(points[i][j])
    return starts


def box_search(obj, own, svensson):
    """The lowest polished point (its parameters and objective); ties to the earlier start."""
    starts = [np.asarray(own, float)] + grid_starts(obj, own, svensson)
    if svensson:
        q, _ = box_search(obj, [own[0], own[1], own[2], own[4]], False)
        starts.append(np.array([q[0], q[1], q[2], 0.0, q[3], q[3]]))
    best = None
    for start in starts:
        p, f = polish(obj, start)
        if best is None or f < best[1] * (1 - 1e-12):
            best = (p, f)
    return best


def stationary_in_box(obj, p, relative=1e-6):
    """Whether p is stationary in the box: at a parameter on a bound the objective falls outward; along every other
    the gradient is within `relative` of its column's norm times the residuals' norm."""
    lower, upper = box_of(len(p))
    r, jac = obj.residuals(p, True)
    g = jac.T @ r
    scale = np.linalg.norm(jac, axis=0) * np.linalg.norm(r) + 1e-300
    held = [(p[j] <= lower[j] + 1e-12 and g[j] >= -1e-9 * scale[j])
            or (p[j] >= upper[j] - 1e-12 and g[j] <= 1e-9 * scale[j]) for j in range(len(p))]
    free = [j for j in range(len(p)) if not held[j]]
    return bool(np.all(np.abs(g[free]) <= relative * scale[free]))


# ---------------------------------------------------------------------------------------------------------------
# Desk universes: the same bonds for the library and for QuantLib, settled as their markets settle.

MARKETS = {"UST": ("USD", "6M", ql.Semiannual, ql.UnitedStates(ql.UnitedStates.GovernmentBond), 1, {"calc_type": 1}),
           "JGB": ("JPY", "6M", ql.Semiannual, ql.Japan(), 2, {}),
           "Bund": ("EUR", "1Y", ql.Annual, ql.TARGET(), 2, {})}


def listed(ref, market, listing, settled=True, zz=None):
    """(library pairs, QuantLib bonds) of (coupon, issue, maturity, clean) listings; `settled` False settles on
    the reference date."""
    import zadezozad
    zz = zz or zadezozad
    currency, tenor, frequency, calendar, days, extra = MARKETS[market]
    days = days if settled else 0
    ql.Settings.instance().evaluationDate = qd(ref)
    pairs, bonds = [], []
    for k, (c, i, m, p) in enumerate(listing):
        i, m = dt.date.fromisoformat(i) if isinstance(i, str) else i, dt.date.fromisoformat(m) if isinstance(m, str) else m
        pairs.append((zz.BondStatic(f"{market} {k} {c} {m}", currency, c, "Fixed", "ACT/ACT.ICMA", tenor, 100.0, i, m,
                                    settlement_days=days, **extra), zz.BondQuote(p, "CleanPrice", "PercentOfPar")))
        schedule = ql.Schedule(qd(i), qd(m), ql.Period(frequency), ql.NullCalendar(), ql.Unadjusted, ql.Unadjusted,
                               ql.DateGeneration.Backward, False)
        bonds.append(ql.FixedRateBond(days, 100.0, schedule, [c], ql.ActualActual(ql.ActualActual.ISMA, schedule),
                                      ql.Following, 100.0, qd(i), calendar))
    return pairs, bonds


def objective_of(ref, bonds, cleans, weights):
    """The independent objective of QuantLib's bonds at the given clean prices and weights."""
    items = []
    for bond, clean, w in zip(bonds, cleans, weights):
        settle = bond.settlementDate(qd(ref))
        flows = [cf for cf in bond.cashflows() if cf.date() > settle]
        items.append(([(cf.date() - qd(ref)) / 365.0 for cf in flows], [cf.amount() for cf in flows],
                       (settle - qd(ref)) / 365.0, clean + bond.accruedAmount(settle), w))
    return BoxObjective(items)


def own_start(ref, bonds, cleans, svensson):
    """The start read off the shortest and the longest bond's street yields (the first given of equal maturities
    for the shortest, the last for the longest)."""
    order = sorted(range(len(bonds)), key=lambda k: bonds[k].maturityDate())
    ends = []
    for k in (order[0], order[-1]):
        b = bonds[k]
        ends.append(ql.BondFunctions.bondYield(b, ql.BondPrice(cleans[k], ql.BondPrice.Clean),
                                               ql.ActualActual(ql.ActualActual.ISMA), ql.Compounded, b.frequency(),
                                               b.settlementDate(qd(ref))))
    y_short, y_long = ends
    return [y_long, y_short - y_long, 0.0] + ([0.0, np.log(2.0), np.log(5.0)] if svensson else [np.log(2.0)])


def fitted_point(curve):
    """A fitted curve's parameters in the search's layout: the betas, then the decays' logarithms."""
    values = dict(curve.parameters)
    decays = [values[k] for k in ("lambda", "lambda1", "lambda2") if k in values]
    return np.array([v for k, v in curve.parameters if k.startswith("beta")] + [np.log(d) for d in decays])


def desk_universe(market, seed, ref=REF):
    """A random desk universe: 7 to 35 bonds of a whole curve or a 0.1-3y or 20-30y sector, priced off a smooth
    Nelson-Siegel or Svensson curve within 0.5 to 5 cents, a few outliers; settled as the market settles or on the
    reference date. Returns (listing, settled, label)."""
    import random
    rng = random.Random(f"desk {market} {seed}")
    sector = rng.choice(["whole", "short", "long"])
    low, high = {"whole": (0.3, 30.0), "short": (0.1, 3.0), "long": (20.0, 30.0)}[sector]
    count = rng.randint(7, 35 if sector == "whole" else 20)
    settled = rng.random() < 0.7
    b0, b1, b2, b3 = rng.uniform(0.0, 0.05), rng.uniform(-0.03, 0.02), rng.uniform(-0.03, 0.03), rng.uniform(-0.02, 0.02)
    l1, l2 = rng.uniform(0.5, 5), rng.uniform(3, 15)
    # Whole curves and the long sector mature on the market's cycle months; a short sector on any month, as bills
    # and old bonds rolling down do.
    months = {"UST": (2, 5, 8, 11), "JGB": (3, 6, 9, 12), "Bund": (2, 8)}[market] if sector != "short" else range(1, 13)
    noise = rng.uniform(0.005, 0.05)
    slots = sorted({dt.date(y, mo, 15) for y in range(ref.year, ref.year + 32) for mo in months
                    if low <= (dt.date(y, mo, 15) - ref).days / 365.25 <= high})
    listing = []
    for mat in sorted(rng.sample(slots, min(count, len(slots)))):
        years = (mat - ref).days / 365.25
        term = rng.choice([2, 5, 10, 30]) if sector != "long" else 30
        issue = dt.date(mat.year - max(term, int(years) + 1), mat.month, 15)
        coupon = round(rng.uniform(0.0, 0.06) * 800) / 800
        t_flows = []
        d = mat
        period = 12 if market == "Bund" else 6
        while d > ref:
            t_flows.append(d)
            y, mo = divmod(d.month - 1 - period, 12)
            d = dt.date(d.year + y, mo + 1, 15)
        dirty = 0.0
        for pay in t_flows:
            t = (pay - ref).days / 365.0
            zero = b0 + b1 * loadings(t, l1)[0] + b2 * loadings(t, l1)[1] + b3 * loadings(t, l2)[1]
            dirty += (coupon * 100 * period / 12 + (100 if pay == mat else 0)) * np.exp(-zero * t)
        accrued = coupon * 100 * period / 12 * (ref - d).days / (t_flows[-1] - d).days
        miss = rng.gauss(0, noise) + (rng.choice([-1, 1]) * rng.uniform(0.1, 0.4) if rng.random() < 0.06 else 0.0)
        listing.append((coupon, issue, mat, round(float(dirty - accrued + miss), 4)))
    return listing, settled, f"{market} {seed} {sector} {len(listing)} {'T+n' if settled else 'T+0'}"
