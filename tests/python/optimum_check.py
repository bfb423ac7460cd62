"""Whether a curve a least-squares fit returned is its objective's optimum: an independent check at high precision.

A list is a calibrator's inputs: helpers ("ois", template code, tenor, quote) | ("deposit", tenor, day count, quote) |
("fra", start, end, quote, day count) | ("future", start, end, price), each with its weight; the smoothing; the
interpolation scheme; the pillars (the curve's own when None); a base curve the solved layer multiplies, or none.

The unknowns are the returned curve's pillar log discount factors x. The curve between them is rebuilt here from the
scheme's own rule (the schemes' ordinates, their spline moments, the monotone-convex sectors and the right tail past
the last pillar), checked at every date a helper reads against the returned curve itself. Each helper's residual is
written out from its instrument's dates: an OIS's par rate is its float leg (each period's DF(start)/DF(end) - 1, paid
at its payment date) over its fixed leg's annuity, on the dates and accrual fractions of the swap's own cashflow
records; a deposit's simple rate from the reference date to its end; an FRA's or a future's simple forward over its
window; each discount factor is the base's times the layer's. The smoothing rows are s (z_j - 2 z_(j+1) + z_(j+2)),
z_j = -x_j / t_j the pillar zero rates, t_j whole days / 365, for every three consecutive pillars.

The verdicts, in the order a returned curve is read:
- model: the rebuilt curve must give the returned curve's discount factors (to MODEL_TOLERANCE) at every date read.
- structural: at a generic curve (not the returned one, and whatever the quotes' values), the rows of the quotes that
  read a pillar's discount factor, stacked with the smoothing rows where there is a smoothing, leave no direction
  free; a free direction is named by the pillar it moves most. A date whose factor cancels from its quote (the payment
  date a one-period swap's two legs share) reads nothing. A monotone-convex date counts as reading only the two
  pillars of its own segment: the neighbours beyond reach it through knot forwards that the positivity bound can hold
  still, so whether it reads them depends on the curve's values.
- unfixed at the point: the same at the returned point itself (a monotone-convex forward held at its bound there
  reads neither neighbour, and a direction the rows leave free has no optimum to step to).
- optimality: the Gauss-Newton step from the returned point, the weighted quote rows and the smoothing rows solved
  together at enough digits that a smoothing of 5e-324 still registers beside the rows (digits_for), is read in two
  parts, each at its own rows' scale. On the directions no quote reads, where the smoothing rows alone (linear, so
  exact) place the pillars given the quote-fixed ones as returned, a move beyond STEP_TOLERANCE of a pillar's size is
  a fault at any smoothing. On the rest, a move beyond STEP_TOLERANCE is a fault where the step lowers the
  objective by more than its round-off in double; where it lowers it by less, the optimum cannot be placed in double
  there and the fit should have been refused: "unplaceable". A pillar's size is its log discount factor, or that of a
  1% zero rate where larger. A monotone-convex point on a kink (a knot forward at its bound, one-sided derivatives
  apart) has no step to read and passes.

STEP_TOLERANCE, measured (tools/calibration/optimum_check_sweep.py --count 500, seeds 1 and 2, every scheme and door):
of 1,815 returned points that pass, the largest move sits below 1e-12 of the pillar's size in 1,429, below 1e-10 in
1,782 and below 1e-9 in all (exact fits, stopped at a 1e-12 residual, reach 1e-10 on a short pillar); the points
flagged move from 1e-9 to 1e-5 where the objective cannot resolve the step (unplaceable; weights seven to eleven
decades apart, mostly) and from 1e-9 to 1e13 where it can; a pillar only the smoothing holds, put at a 31% zero rate,
moves 0.98. Below 1e-9 a move is read as the fit's own round-off.

Needs mpmath (a test dependency)."""
import dataclasses
import datetime as dt
import math
import re

import mpmath as mp

import zadezozad as zz
from spread_optimum_reference import spline_moments as spread_moments

YEAR_DAYS = {"ACT/360": 360, "ACT/365.FIXED": 365}
INDEX = {"USD-SOFR-OIS": "USD-SOFR", "EUR-ESTR-OIS": "EUR-ESTR", "GBP-SONIA-OIS": "GBP-SONIA"}
SCHEMES = ("LogLinear", "LinearZero", "ForwardFlat", "ConvexMonotone", "LogCubic", "NaturalCubic")
ZERO_RATE_SCHEMES = ("LinearZero", "NaturalCubic")

# How far a Gauss-Newton step may move a pillar of a fit at its optimum, relative to the pillar's size (above).
STEP_TOLERANCE = 1e-9
# The size a step is measured against: a pillar's log discount factor, or that of a 1% zero rate where smaller (a
# short pillar, a rate near zero), whose round-off an exact fit's 1e-12 residual stop leaves.
FLOOR_RATE = 0.01
EPSILON = 2.0 ** -52
# A model discount factor this far from the returned curve's means the rebuilt curve is not the returned one.
MODEL_TOLERANCE = 1e-10


# ------------------------------------------------------------------------------------------------ the list

@dataclasses.dataclass
class CurveList:
    reference: dt.date
    spec: list
    weights: list = None
    smoothing: float | None = None
    interp: str = "LogLinear"
    pillars: list | None = None
    base: object = None

    def __post_init__(self):
        if self.weights is None:
            self.weights = [1.0] * len(self.spec)

    @property
    def index(self):
        return next((INDEX[h[1]] for h in self.spec if h[0] == "ois"), "USD-SOFR")

    def helper(self, h):
        if h[0] == "ois":
            return zz.OisRateHelper(zz.template_by_code(h[1]), self.reference, h[2], h[3])
        if h[0] == "deposit":
            return zz.DepositRateHelper(self.reference, h[1], h[3], h[2])
        if h[0] == "fra":
            return zz.RateForwardHelper(self.index, h[1], h[2], h[3], h[4])
        return zz.FuturesRateHelper(h[1], h[2], h[3])

    def helpers(self):
        return [self.helper(h) for h in self.spec]

    def unit_weights(self):
        return all(w == 1.0 for w in self.weights)


DOORS = ("calibrate_curve", "calibrate", "calibrate_lm", "with_base", "with_base_lm", "calibrate_spread_curve",
         "calibrate_curves")


def door_applies(door, listing):
    """Whether the door can take the list as it stands (a door without weights takes only unit weights; a base goes
    through the base doors alone; the recipe route takes OIS at their tenors, unweighted and unsmoothed)."""
    based = listing.base is not None
    if door in ("with_base", "with_base_lm", "calibrate_spread_curve"):
        return based and (door != "calibrate_spread_curve" or listing.unit_weights())
    if based:
        return False
    if door == "calibrate_curve":
        return listing.unit_weights()
    if door == "calibrate_curves":
        return (listing.unit_weights() and listing.smoothing is None and listing.pillars is None
                and all(h[0] == "ois" for h in listing.spec) and len({h[1] for h in listing.spec}) == 1
                and len({h[2] for h in listing.spec}) == len(listing.spec))
    return True


def fit(door, listing):
    """The curve (the layer, over a base) that a door returns for the list; a refusal raises KorvaneError. A door that
    cannot take the list is not asked: one without weights would fit another objective than the one the check reads."""
    if not door_applies(door, listing):
        raise ValueError(f"{door} does not take this list as it stands")
    keywords = {"interp": listing.interp}
    if listing.pillars is not None:
        keywords["pillars"] = listing.pillars
    if listing.smoothing is not None:
        keywords["smoothing"] = listing.smoothing
    v = listing.reference
    if door == "calibrate_curve":
        return zz.calibrate_curve(v, listing.helpers(), **keywords)
    if door == "calibrate_spread_curve":
        return zz.calibrate_spread_curve(v, listing.base, listing.helpers(), **keywords)[1]
    if door == "calibrate_curves":
        code = listing.spec[0][1]
        recipe = zz.CurveRecipe(code.split("-")[0]).discount(code, [h[2] for h in listing.spec])
        rows = [("OIS", code, h[2], h[3]) for h in listing.spec]
        return recipe.calibrate(v, rows, interp=listing.interp).discount()
    c = zz.CurveCalibrator(v, self_discounting=listing.index, **keywords)
    for h, w in zip(listing.spec, listing.weights):
        c.add_helper(listing.helper(h), float(w))
    if door.startswith("with_base"):
        c.with_base(listing.base)
    lm = door.endswith("_lm")
    return c.calibrate_lm()[0].discount() if lm else c.calibrate().discount()


def refused_pillar(text):
    """The last date a refusal names, or None."""
    found = re.findall(r"\d{4}-\d{2}-\d{2}", text)
    return dt.date.fromisoformat(found[-1]) if found else None


# ------------------------------------------------------------------------------------------------ the curve

def spline_moments(knots):
    """G, with the natural cubic spline's second derivatives at the knots M = G y (M at both ends 0)."""
    return mp.matrix(spread_moments(knots)) if knots else mp.zeros(0, 0)


def bracket(knots, t):
    n = len(knots)
    if t <= knots[0]:
        return 0, mp.mpf(0)
    if t >= knots[-1]:
        return n - 2, mp.mpf(1)
    i = max(k for k in range(n - 1) if knots[k] <= t)
    return i, (t - knots[i]) / (knots[i + 1] - knots[i])


def spline_weights(knots, g, t):
    """Weights on the knot values of the spline (moments g) at t inside the knots."""
    m = len(knots)
    i, x = bracket(knots, t)
    h = knots[i + 1] - knots[i]
    w = [mp.mpf(0)] * m
    w[i] += 1 - x
    w[i + 1] += x
    c0, c1 = ((1 - x) ** 3 - (1 - x)) * h ** 2 / 6, (x ** 3 - x) * h ** 2 / 6
    for k in range(m):
        w[k] += c0 * g[i, k] + c1 * g[i + 1, k]
    return w


class Curve:
    """A curve of the scheme through pillar log discount factors x (the anchor at the reference date holds 0)."""

    def __init__(self, reference, pillars, scheme):
        self.v = reference
        self.dates = list(pillars)
        self.scheme = scheme
        self.taus = [mp.mpf(0)] + [mp.mpf((d - reference).days) / 365 for d in self.dates]
        # A date on a node reads that node's very time, whatever precision is
        # in force when it is read: a time rounded afresh at another precision
        # would fall beside the node and read the wrong segment.
        self._node_of_day = {(d - reference).days: k + 1 for k, d in enumerate(self.dates)}
        if scheme == "LogCubic":
            self.g = spline_moments(self.taus)
        elif scheme == "NaturalCubic":
            self.g = spline_moments(self.taus[1:])
        self._weights = {}
        self.kinks = set()

    def time(self, d):
        days = (d - self.v).days
        node = self._node_of_day.get(days)
        return self.taus[node] if node is not None else mp.mpf(days) / 365

    def weights(self, d):
        """log DF at d as weights on x, for the schemes linear in their ordinates."""
        if d not in self._weights:
            self._weights[d] = self._linear_weights(self.time(d))
        return self._weights[d]

    def _linear_weights(self, t):
        taus, n = self.taus, len(self.taus)
        y = [mp.mpf(0)] * n  # weights on the ordinates, anchor first
        if t <= 0:
            return y[1:]
        last = taus[-1]
        if self.scheme in ZERO_RATE_SCHEMES:
            knots = taus[1:]
            if self.scheme == "LinearZero" or len(knots) < 3:
                if t <= knots[0]:
                    z = [(0, mp.mpf(1))]
                elif t >= knots[-1]:
                    z = [(len(knots) - 1, mp.mpf(1))]
                else:
                    i, x = bracket(knots, t)
                    z = [(i, 1 - x), (i + 1, x)]
            else:
                tt = min(max(t, knots[0]), knots[-1])
                z = list(enumerate(spline_weights(knots, self.g, tt)))
            for k, w in z:
                y[k + 1] += w * t / knots[k]
            return y[1:]
        if t > last:
            # The right tail carries the last segment's forward on.
            a, b = taus[-2], taus[-1]
            inner = self._linear_weights(b)
            before = self._linear_weights(a) if a > 0 else [mp.mpf(0)] * (n - 1)
            slope = (t - b) / (b - a)
            return [wb + slope * (wb - wa) for wb, wa in zip(inner, before)]
        i, x = bracket(taus, t)
        if self.scheme == "ForwardFlat":
            y[i + 1 if x == 1 else i] = mp.mpf(1)
        elif self.scheme == "LogCubic" and n > 2:
            y = spline_weights(taus, self.g, t)
        else:
            y[i] += 1 - x
            y[i + 1] += x
        return y[1:]

    def log_df(self, x, d):
        if self.scheme == "ConvexMonotone" and len(self.taus) > 2:
            return self._convex_monotone(x, self.time(d))
        return mp.fsum(w * xk for w, xk in zip(self.weights(d), x))

    def log_df_gradient(self, x, d):
        """d log DF(d) / dx."""
        if self.scheme == "ConvexMonotone" and len(self.taus) > 2:
            t = self.time(d)
            h = mp.mpf(10) ** -(mp.mp.dps // 2)
            here = self._convex_monotone(x, t)
            out = []
            for k in range(len(x)):
                up, dn = list(x), list(x)
                up[k] += h
                dn[k] -= h
                right, left = (self._convex_monotone(up, t) - here) / h, (here - self._convex_monotone(dn, t)) / h
                if abs(right - left) > mp.mpf(10) ** -20:
                    # On a kink: a knot forward at its positivity bound, or a sector's edge.
                    self.kinks.add((d, k))
                # What differencing leaves of a value that does not move (a forward held at its bound) is noise.
                mean = (right + left) / 2
                out.append(mean if abs(mean) > mp.mpf(10) ** -(mp.mp.dps // 2 - 8) else mp.mpf(0))
            return out
        return self.weights(d)

    def _convex_monotone(self, x, t):
        taus = self.taus
        y = [mp.mpf(0)] + list(x)
        n = len(taus)
        if t <= 0:
            return mp.mpf(0)
        if t > taus[-1]:
            # The right tail carries the last segment's forward on.
            a, b = taus[-2], taus[-1]
            return self._convex_monotone(x, b) + (y[-1] - y[-2]) * (t - b) / (b - a)
        i, x_ = bracket(taus, t)
        h = taus[i + 1] - taus[i]
        fd = [None] + [-(y[k] - y[k - 1]) / (taus[k] - taus[k - 1]) for k in range(1, n)]
        f = [None] * n
        for k in range(1, n - 1):
            f[k] = ((taus[k] - taus[k - 1]) * fd[k + 1] + (taus[k + 1] - taus[k]) * fd[k]) / (taus[k + 1] - taus[k - 1])
        f[0] = 1.5 * fd[1] - 0.5 * f[1]
        f[n - 1] = 1.5 * fd[n - 1] - 0.5 * f[n - 2]

        def bounded(k):
            # Next to a segment with a positive discrete forward the knot forward is kept in [0, 2 fd].
            caps = [2 * fd[j] for j in (k, k + 1) if 1 <= j <= n - 1 and fd[j] > 0]
            if not caps:
                return f[k]
            return min(max(f[k], mp.mpf(0)), min(caps))
        g0, g1 = bounded(i) - fd[i + 1], bounded(i + 1) - fd[i + 1]
        a, b = monotone_convex_integrals(g0, g1, x_)
        return (1 - x_) * y[i] + x_ * y[i + 1] - h * (a * g0 + b * g1)


def monotone_convex_integrals(g0, g1, x):
    if abs(g0) < 1e-14 and abs(g1) < 1e-14:
        return x - x ** 2 / 2, x ** 2 / 2
    if (g0 > 0 and -2 * g0 <= g1 <= -g0 / 2) or (g0 < 0 and -g0 / 2 <= g1 <= -2 * g0):
        return x - 2 * x ** 2 + x ** 3, x ** 3 - x ** 2
    if (g0 < 0 and g1 > -2 * g0) or (g0 > 0 and g1 < -2 * g0):
        eta = (2 * g0 + g1) / (g1 - g0)
        if eta >= 1:
            return x - 1.5 * x ** 2 + 0.5 * x ** 3, mp.mpf(0)
        if x <= eta:
            return x, mp.mpf(0)
        b = (x - eta) ** 3 / (3 * (1 - eta) ** 2)
        return x - b, b
    if (g0 > 0 and -g0 / 2 < g1 < 0) or (g0 < 0 and 0 < g1 < -g0 / 2):
        eta = 3 * g1 / (g1 - g0)
        if eta <= 0:
            return mp.mpf(0), (x ** 3 / 3 - (x - x ** 3 / 3) / 2 if x > 0 else mp.mpf(0))
        if x <= eta:
            a = (eta ** 2 * x - eta * x ** 2 + x ** 3 / 3) / eta ** 2
            return a, x - a
        return eta / 3, x - eta / 3
    eta = min(max(g1 / (g0 + g1), mp.mpf(0)), mp.mpf(1)) if g0 + g1 != 0 else mp.mpf(0)
    q = (eta ** 2 * x - eta * x ** 2 + x ** 3 / 3) / eta ** 2 if (x <= eta and eta > 0) else mp.mpf(0)
    if x <= eta:
        return q - (eta / 2) * (x - q), -((1 - eta) / 2) * (x - q)
    r = (x - eta) ** 3 / (3 * (1 - eta) ** 2) if eta < 1 else mp.mpf(0)
    s = x - eta / 3 - r
    return eta / 3 - (eta / 2) * s, r - ((1 - eta) / 2) * s


# ------------------------------------------------------------------------------------------------ the objective

class Objective:
    """The list's weighted residuals and smoothing rows over the returned curve's pillars."""

    def __init__(self, listing, pillar_dates):
        self.listing = listing
        self.v = v = listing.reference
        self.curve = Curve(v, pillar_dates, listing.interp)
        ctx = zz.MarketContext(v)
        ctx.set_single_curve()
        probe = zz.DiscountCurve.from_discount_factors(v, [(pillar_dates[-1], 0.9)])
        self.rows = []
        for h in listing.spec:
            if h[0] == "ois":
                rec = zz.template_by_code(h[1]).swap(h[2], notional=1.0).build_in(ctx).cashflow_records(probe)
                fixed = [(p, yf) for leg, p, yf in zip(rec["leg"], rec["pay_date"], rec["year_fraction"])
                         if leg == "Fixed"]
                floating = [(s, e, p) for leg, s, e, p in
                            zip(rec["leg"], rec["accrual_start"], rec["accrual_end"], rec["pay_date"])
                            if leg == "Float"]
                self.rows.append(("ois", fixed, floating, h[3]))
            elif h[0] == "deposit":
                end = zz.calibrate_curve(v, [listing.helper(h)]).pillars()[1][0]
                self.rows.append(("forward", v, end, YEAR_DAYS[h[2]], h[3]))
            elif h[0] == "fra":
                self.rows.append(("forward", h[1], h[2], YEAR_DAYS[h[4]], h[3]))
            else:
                self.rows.append(("forward", h[1], h[2], 360, ("price", h[3])))
        self.dates = sorted({d for row in self.rows for d in self._row_dates(row)})
        self.base = {d: mp.mpf(listing.base.discount(d)) if listing.base is not None else mp.mpf(1)
                     for d in self.dates}

    @staticmethod
    def _row_dates(row):
        if row[0] == "ois":
            return [p for p, _ in row[1]] + [d for period in row[2] for d in period]
        return [row[1], row[2]]

    def quote(self, i):
        """Helper i's quote as a rate."""
        q = self.rows[i][3] if self.rows[i][0] == "ois" else self.rows[i][4]
        return (100 - mp.mpf(q[1])) / 100 if isinstance(q, tuple) else mp.mpf(q)

    def quote_rows(self, x):
        """Unweighted residuals and their rows d r / dx at x."""
        m = len(x)
        log_df = {d: self.curve.log_df(x, d) for d in self.dates}
        df = {d: self.base[d] * mp.exp(log_df[d]) for d in self.dates}
        residuals, rows = [], []
        for row in self.rows:
            grad = {}  # d r / d log DF(date)

            def add(d, v):
                grad[d] = grad.get(d, 0) + v
            if row[0] == "ois":
                _, fixed, floating, q = row
                annuity = mp.fsum(mp.mpf(yf) * df[p] for p, yf in fixed)
                flt = mp.fsum((df[s] / df[e] - 1) * df[p] for s, e, p in floating)
                par = flt / annuity
                residuals.append(par - mp.mpf(q))
                for p, yf in fixed:
                    add(p, -par * mp.mpf(yf) * df[p] / annuity)
                for s, e, p in floating:
                    growth = df[s] / df[e]
                    add(s, growth * df[p] / annuity)
                    add(e, -growth * df[p] / annuity)
                    add(p, (growth - 1) * df[p] / annuity)
            else:
                _, s, e, basis, q = row
                q = (100 - mp.mpf(q[1])) / 100 if isinstance(q, tuple) else q
                c = mp.mpf(basis) / (e - s).days
                growth = df[s] / df[e]
                residuals.append((growth - 1) * c - mp.mpf(q))
                add(s, growth * c)
                add(e, -growth * c)
            out = [mp.mpf(0)] * m
            for d, gd in grad.items():
                if gd == 0:
                    continue
                for k, w in enumerate(self.curve.log_df_gradient(x, d)):
                    out[k] += gd * w
            rows.append(out)
        return residuals, rows

    def smoothing_rows(self, m):
        t = self.curve.taus[1:]
        rows = []
        for j in range(m - 2):
            row = [mp.mpf(0)] * m
            row[j], row[j + 1], row[j + 2] = -1 / t[j], 2 / t[j + 1], -1 / t[j + 2]
            rows.append(row)
        return rows


# ------------------------------------------------------------------------------------------------ the verdict

@dataclasses.dataclass
class Verdict:
    pillars: list                 # the returned pillar dates
    unfixed: list                 # pillars a free direction moves most (structural faults)
    unread: list                  # pillars no quote reads (held, if at all, by the smoothing)
    step: list                    # the Gauss-Newton step's move of each log DF, relative to its size
    model_gap: float              # the rebuilt curve's largest relative gap from the returned one
    drop: float = 0.0             # how much the step lowers the objective (its Gauss-Newton model)
    roundoff: float = 0.0         # the objective's round-off in double at the point
    unfixed_here: list = dataclasses.field(default_factory=list)  # pillars the rows leave free at the point
    kinks: list = dataclasses.field(default_factory=list)  # pillars a monotone-convex value turns on a kink at
    step_free: list = dataclasses.field(default_factory=list)  # the step's move along what only the smoothing fixes

    @property
    def worst(self):
        k = max(range(len(self.step)), key=lambda j: self.step[j]) if self.step else None
        return (self.pillars[k], self.step[k]) if k is not None else (None, 0.0)

    @property
    def fault(self):
        if self.model_gap > MODEL_TOLERANCE:
            return f"model: the rebuilt curve misses the returned one by {self.model_gap:.1e}"
        if self.unfixed:
            return "structural: nothing fixes " + ", ".join(d.isoformat() for d in self.unfixed)
        if self.unfixed_here:
            return "unfixed at the point: nothing fixes " + ", ".join(d.isoformat() for d in self.unfixed_here)
        if self.kinks:
            return None
        if self.step_free and max(self.step_free) > STEP_TOLERANCE:
            k = max(range(len(self.step_free)), key=lambda j: self.step_free[j])
            return (f"optimality: a Gauss-Newton step moves {self.pillars[k].isoformat()} by "
                    f"{self.step_free[k]:.1e} along what only the smoothing fixes")
        date, moved = self.worst
        if moved > STEP_TOLERANCE and self.drop > self.roundoff:
            return f"optimality: a Gauss-Newton step moves {date.isoformat()} by {moved:.1e}"
        if moved > STEP_TOLERANCE:
            return (f"unplaceable: a Gauss-Newton step moves {date.isoformat()} by {moved:.1e} and lowers the "
                    f"objective by {self.drop:.1e}, within its round-off {self.roundoff:.1e}")
        return None


def digits_for(listing):
    """Enough digits that the smoothing's square and the weights' spread both register beside the rows."""
    ws = [float(w) for w in listing.weights if w > 0]
    spread = math.log10(max(ws) / min(ws)) if ws else 0.0
    s = listing.smoothing or 0.0
    small = -math.log10(s / max(ws)) if s > 0 else 0.0
    return int(60 + 2 * max(small, 0.0) + 2 * spread)


def generic_point(pillars, reference):
    """A curve no quote sets: zero rates rising from 2% with a wiggle by index."""
    out = []
    for k, d in enumerate(pillars):
        t = (d - reference).days / 365
        zero = 0.02 + 0.001 * math.log1p(t) + 0.0003 * math.sin(1.7 * k + 0.3)
        out.append(-mp.mpf(zero) * mp.mpf((d - reference).days) / 365)
    return out


def free_directions(rows, m):
    """The pillars that the free directions of the stacked rows move most."""
    basis = null_basis(rows, m)
    if not basis:
        return []
    return sorted({max(range(m), key=lambda j: abs(basis[j][i])) for i in range(len(basis[0]))})


class Problem:
    """The list's stacked rows and residuals at a point, at the check's precision (set by the caller)."""

    def __init__(self, listing, dates):
        self.objective = Objective(listing, dates)
        self.m = len(dates)
        self.w = [mp.mpf(float(v)) for v in listing.weights]
        self.smoothing = mp.mpf(listing.smoothing) if listing.smoothing else mp.mpf(0)
        self.taus = self.objective.curve.taus[1:]

    def system(self, x):
        r, rows = self.objective.quote_rows(x)
        a = [[wi * e for e in row] for wi, row in zip(self.w, rows)]
        res = [wi * ri for wi, ri in zip(self.w, r)]
        z = [-xk / tk for xk, tk in zip(x, self.taus)]
        for j, row in enumerate(self.objective.smoothing_rows(self.m) if self.smoothing else []):
            a.append([self.smoothing * e for e in row])
            res.append(self.smoothing * (z[j] - 2 * z[j + 1] + z[j + 2]))
        return mp.matrix(a), res

    def value(self, x):
        return mp.fsum(v * v for v in self.system(x)[1])

    def descend(self, x, steps):
        """Levenberg-Marquardt from x (a step taken only where it lowers the objective, its damping scaled by the
        normal matrix's diagonal) until the undamped step moves no log DF beyond 10^-(digits/2): (x, settled)."""
        f, mu = self.value(x), mp.mpf(10) ** -6
        tiny = mp.mpf(10) ** -(mp.mp.dps // 2)
        for _ in range(steps):
            a, res = self.system(x)
            normal, gradient = a.T * a, a.T * mp.matrix(res)
            try:
                if max(abs(v) for v in mp.lu_solve(normal, -gradient)) < tiny:
                    return x, True
            except ZeroDivisionError:
                pass
            for _ in range(60):
                damped = normal.copy()
                for k in range(self.m):
                    damped[k, k] += mu * (normal[k, k] if normal[k, k] > 0 else 1)
                try:
                    step = mp.lu_solve(damped, -gradient)
                except ZeroDivisionError:
                    mu *= 10
                    continue
                trial = [xk + step[k] for k, xk in enumerate(x)]
                ft = self.value(trial)
                if ft < f:
                    x, f, mu = trial, ft, max(mu / 10, mp.mpf(10) ** -30)
                    break
                mu *= 10
            else:
                return x, False
        return x, False


def settle(listing, curve, steps=30):
    """Levenberg-Marquardt from the returned point at the check's precision until it stops moving: the exact
    optimum's excess, (F(returned) - F(optimum)) / F(optimum), and its largest log DF gap, relative as the check
    reads it."""
    nodes = curve.pillars()[1:]
    old = mp.mp.dps
    try:
        mp.mp.dps = digits_for(listing)
        problem = Problem(listing, [d for d, _ in nodes])
        x0 = [mp.log(mp.mpf(v)) for _, v in nodes]
        x, _ = problem.descend(list(x0), steps)
        f0, f1 = problem.value(x0), problem.value(x)
        gap = max(float(abs(a - b) / max(abs(b), FLOOR_RATE * t)) for a, b, t in zip(x, x0, problem.taus))
        return float((f0 - f1) / f1) if f1 > 0 else float(f0), gap
    finally:
        mp.mp.dps = old


def optimum_of(listing, steps=80, start=None):
    """Where a search from `start` (a curve read at the pillars) or a flat curve at the quotes' mean rate ends, as a
    curve on the list's pillars (the layer, over a base), or None where it leaves the doubles. A refused list whose
    curve here the check passes had an optimum in double."""
    dates = listing.pillars
    old = mp.mp.dps
    try:
        mp.mp.dps = digits_for(listing)
        problem = Problem(listing, dates)
        level = sum(float(problem.objective.quote(i)) for i in range(len(listing.spec))) / len(listing.spec)
        if listing.base is not None:
            level = 0.0
        x0 = ([mp.log(mp.mpf(start.discount(d))) for d in dates] if start is not None
              else [-mp.mpf(level) * t for t in problem.taus])
        x, _ = problem.descend(x0, steps)
        nodes = [(d, float(mp.exp(v))) for d, v in zip(dates, x)]
        if not all(0 < v < float("inf") for _, v in nodes):
            return None
        return zz.DiscountCurve.from_discount_factors(listing.reference, nodes, listing.interp)
    finally:
        mp.mp.dps = old


def null_basis(rows, m):
    """An orthonormal basis (as columns of an m x k list) of the directions the rows leave exactly free: the
    eigenvectors of the normal matrix of the rows, each scaled to its largest entry, whose eigenvalues (squared
    singular values) are below 1e-44 of the largest."""
    if not rows:
        return [[mp.mpf(1) if i == k else mp.mpf(0) for i in range(m)] for k in range(m)]
    a = mp.matrix([[v / max(abs(e) for e in row) for v in row] for row in rows])
    values, vectors = mp.eigsy(a.T * a)
    top = max(abs(values[i]) for i in range(m))
    free = [i for i in range(m) if abs(values[i]) <= top * mp.mpf(10) ** -44]
    return [[vectors[k, i] for i in free] for k in range(m)] if free else []


def check(listing, curve):
    """The verdict on `curve` (the layer, over a base), as the door returned it for `listing`."""
    nodes = curve.pillars()[1:]
    dates = [d for d, _ in nodes]
    m = len(dates)
    old = mp.mp.dps
    try:
        mp.mp.dps = 60
        objective = Objective(listing, dates)
        # structural, at a generic curve: what a date reads whatever the curve's values. A monotone-convex date
        # reads the pillars beyond its own segment only through knot forwards that the positivity bound may hold
        # at a cap or at zero, so only its own segment's two pillars (the linear scheme's) count.
        if listing.interp == "ConvexMonotone":
            objective.curve = Curve(listing.reference, dates, "LogLinear")
        g = generic_point(dates, listing.reference)
        _, generic_rows = objective.quote_rows(g)
        read = [any(abs(row[k]) > mp.mpf(10) ** -25 * max(abs(e) for e in row) for row in generic_rows)
                for k in range(m)]
        stacked = [row for row in generic_rows if any(abs(e) > mp.mpf(10) ** -40 for e in row)]
        smoothed = listing.smoothing is not None and listing.smoothing > 0
        if smoothed:
            stacked += objective.smoothing_rows(m)
        unfixed = [dates[k] for k in free_directions(stacked, m)]
        unread = [dates[k] for k in range(m) if not read[k]]
        # optimality, at the returned point
        mp.mp.dps = digits_for(listing)
        objective.curve = Curve(listing.reference, dates, listing.interp)
        x = [mp.log(mp.mpf(v)) for _, v in nodes]
        gap = 0.0
        for d in objective.dates + dates:
            if d <= listing.reference:
                continue
            mine = mp.exp(objective.curve.log_df(x, d))
            gap = max(gap, abs(float(mine / mp.mpf(curve.discount(d)) - 1)))
        if unfixed:
            return Verdict(dates, unfixed, unread, [], gap)
        r, rows = objective.quote_rows(x)
        if objective.curve.kinks:
            # The objective has no derivative there, so no Gauss-Newton step reads its optimum.
            kinked = sorted({dates[k] for _, k in objective.curve.kinks})
            return Verdict(dates, [], unread, [], gap, kinks=kinked)
        # A pillar the rows leave free at the returned point itself (a monotone-convex forward held at its bound
        # reads neither neighbour) has no Gauss-Newton step: named as a pillar nothing fixes there.
        here = [row for row in rows if any(e != 0 for e in row)]
        loose = free_directions(here + (objective.smoothing_rows(m) if smoothed else []), m)
        if loose:
            return Verdict(dates, [], unread, [], gap, unfixed_here=[dates[k] for k in loose])
        w = [mp.mpf(float(v)) for v in listing.weights]
        a = [[wi * e for e in row] for wi, row in zip(w, rows)]
        res = [wi * ri for wi, ri in zip(w, r)]
        if smoothed:
            s = mp.mpf(listing.smoothing)
            z = [-xk / tk for xk, tk in zip(x, objective.curve.taus[1:])]
            for j, row in enumerate(objective.smoothing_rows(m)):
                a.append([s * e for e in row])
                res.append(s * (z[j] - 2 * z[j + 1] + z[j + 2]))
        am = mp.matrix(a)
        step = mp.lu_solve(am.T * am, -(am.T * mp.matrix(res)))
        step = [step[k] for k in range(m)]
        # The step apart on the directions no quote reads (the smoothing alone places them, exactly, since its rows
        # are linear) and on those the quotes fix, each measured against its own pillar's size.
        # On the free directions Z: where the smoothing rows alone put them, the quote-fixed pillars held where the
        # fit left them (c minimises |B (x + Z c)|, free of the smoothing's size); on the rest, the joint step less
        # its part along Z.
        free = null_basis(here, m)
        along_free, quoted = [mp.mpf(0)] * m, list(step)
        if free and smoothed:
            zm = mp.matrix(free)
            bm = mp.matrix(objective.smoothing_rows(m))
            bz = bm * zm
            c = mp.lu_solve(bz.T * bz, -(bz.T * (bm * mp.matrix(x))))
            along_free = [v for v in (zm * c)]
            part = zm * (zm.T * mp.matrix(step))
            quoted = [step[k] - part[k] for k in range(m)]
        taus = objective.curve.taus[1:]
        size = [max(abs(x[k]), FLOOR_RATE * taus[k]) for k in range(m)]
        moved_free = [float(abs(along_free[k]) / size[k]) for k in range(m)]
        moved = [float(abs(quoted[k]) / size[k]) for k in range(m)]
        # What the quote-fixed part of the step lowers the Gauss-Newton model by, against the objective's round-off
        # in double: each residual known to a few units in the last place of the rates it subtracts.
        n = len(res)
        after = [res[i] + mp.fsum(am[i, k] * quoted[k] for k in range(m)) for i in range(n)]
        drop = mp.fsum(v * v for v in res) - mp.fsum(v * v for v in after)
        scales = [abs(objective.quote(i)) + abs(ri) for i, ri in enumerate(r)]
        if smoothed:
            scales += [(abs(z[j]) + 2 * abs(z[j + 1]) + abs(z[j + 2])) for j in range(m - 2)]
        factors = w + ([s] * (m - 2) if smoothed else [])
        roundoff = mp.fsum(8 * EPSILON * 2 * abs(v) * f * c for v, f, c in zip(res, factors, scales))
        return Verdict(dates, [], unread, moved, gap, float(drop), float(roundoff), step_free=moved_free)
    finally:
        mp.mp.dps = old


# ------------------------------------------------------------------------------------------------ lists it is read on

V = dt.date(2026, 3, 16)
SOFR, ESTR = "USD-SOFR-OIS", "EUR-ESTR-OIS"


def three_sofr(smoothing, q=(0.011, 0.01041, 99.57), future_end=dt.date(2027, 3, 18)):
    """A 6M and a 1Y OIS and a future: the 1Y's payment date 2027-03-22 is a pillar only the smoothing fixes."""
    return CurveList(V, [("ois", SOFR, "6M", q[0]), ("ois", SOFR, "1Y", q[1]),
                         ("future", dt.date(2026, 12, 17), future_end, q[2])], smoothing=smoothing)


def forward_flat_pair(q1, q2, smoothing=1e-6):
    """A 1Y OIS and a 1Y deposit on a ForwardFlat curve: nothing reads the OIS's payment date."""
    return CurveList(V, [("ois", SOFR, "1Y", q1), ("deposit", "1Y", "ACT/360", q2)], smoothing=smoothing,
                     interp="ForwardFlat")


def sloped_base_layer(base_nodes=((dt.date(2027, 3, 16), 0.97), (dt.date(2031, 3, 17), 0.85),
                                  (dt.date(2046, 3, 16), 0.5))):
    """A monotone-convex layer whose last pillar lies past every quote's dates."""
    spec = [("ois", ESTR, "4Y", 0.00745336710366713), ("ois", ESTR, "20Y", 0.00311),
            ("deposit", "1Y", "ACT/360", 0.00745336710366713)]
    base = zz.DiscountCurve.from_discount_factors(V, list(base_nodes))
    return CurveList(V, spec, interp="ConvexMonotone", base=base,
                     pillars=[dt.date(2030, 3, 19), dt.date(2046, 3, 20), dt.date(2047, 3, 6)])


def estr_list(interp, smoothing=1e-6):
    q = [("1M", -0.0009), ("6M", -0.0047541309868688), ("9M", -0.0029), ("18M", -0.00057745729146545),
         ("4Y", -0.00161535762925565), ("15Y", -0.0013)]
    spec = [("ois", ESTR, t, v) for t, v in q] + [
        ("fra", dt.date(2026, 10, 18), dt.date(2027, 1, 17), -0.00474249945971861, "ACT/365.FIXED")]
    pillars = [dt.date(2026, 4, 21), dt.date(2026, 9, 21), dt.date(2026, 12, 21), dt.date(2027, 9, 21),
               dt.date(2030, 3, 19), dt.date(2041, 3, 19), dt.date(2051, 5, 21)]
    return CurveList(V, spec, interp=interp, pillars=pillars, smoothing=smoothing)


def seven_weighted_sofr(smoothing=1e-10):
    """Seven SOFR OIS at weights from 1e-9 to 1 (no custom pillars)."""
    tenors = ("1M", "6M", "1Y", "2Y", "5Y", "10Y", "20Y")
    q = (.043, .041, .0395, .037, .0355, .0369, .0372)
    return CurveList(V, [("ois", SOFR, t, v) for t, v in zip(tenors, q)], weights=[1, 1e-3, 1, 1e-6, 1, 1e-9, 1],
                     smoothing=smoothing)


def heavy_weight(heavy, weight, smoothing=1e-6):
    q = (("1M", .043), ("6M", .041), ("1Y", .0395), ("2Y", .037), ("3Y", .036), ("5Y", .0355), ("10Y", .0369))
    return CurveList(V, [("ois", SOFR, t, v) for t, v in q], weights=[weight if t == heavy else 1.0 for t, _ in q],
                     smoothing=smoothing)


def sixty_quotes(seven_year):
    """Sixty SOFR OIS on a twenty-date grid, weights within three decades; the 7Y dropped (None) or weighted."""
    ref = dt.date(2025, 11, 19)
    yrs = lambda t: int(t[:-1]) / (12 if t[-1] == "M" else 1)  # noqa: E731
    tenors = ([f"{k}M" for k in range(1, 25)] + [f"{k}Y" for k in range(3, 31)] + ["35Y", "40Y", "45Y", "50Y"]
              + ["30M", "42M", "54M", "66M"])
    q60 = [(t, 0.0431 - 0.007 * (1 - math.exp(-yrs(t) / 4)) + 0.001 * math.sin(yrs(t) / 3) + 2e-5 * math.sin(3.0 * k))
           for k, t in enumerate(tenors)]
    w3 = [10.0 ** (-3.0 * ((7 * k) % 60) / 59) for k in range(60)]
    grid = [ref + dt.timedelta(days=int(365.25 * y))
            for y in (0.25, 0.5, 1, 1.5, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 25, 30, 40, 50)]
    spec, weights = [], []
    for (t, v), w in zip(q60, w3):
        if t == "7Y":
            if seven_year is None:
                continue
            w = seven_year
        spec.append(("ois", SOFR, t, v))
        weights.append(w)
    return CurveList(ref, spec, weights=weights, pillars=grid)


def from_sweep_list(listing, interp="LogLinear"):
    """A list of tests/python/quote_jacobian_reference.py's sweep."""
    return CurveList(listing.reference, list(listing.spec), weights=[float(w) for w in listing.weights],
                     smoothing=listing.smoothing, interp=interp, pillars=list(listing.pillars))
