"""Whether a smoothed fit on a long grid of pillars is its objective's optimum: an independent check in seconds where
tests/python/optimum_check.py takes minutes to hours (its solves are dense, cubic in the pillars).

The residuals and their rows at the returned point are optimum_check's (the instruments' dates and accruals from
their own cashflow records, the curve rebuilt from the scheme's rule), at its digits. So is the step, read in two
parts: on the directions the quotes' rows leave exactly free (the pillars no quote reads, and among those they read,
a common shift that par rates, ratios of discount factors, cancel), where the smoothing rows alone put them with the
quote-fixed part held; on the rest, the joint Gauss-Newton step's part along the quotes' row space. What makes it
quick is the shape of the rows: the quotes read a few dozen pillars, each smoothing row three neighbours, so every
normal matrix is banded but for a small dense corner, solved by a banded LDL' of the rest and the corner's Schur
complement.

The verdict reads each part against what the rows allow: its spread over draws of the rows rounded to double, every
entry moved by one unit in its last place and every row's value by one unit of its round-off (of the figures it is
computed from: its residual, its quote, each entry times the log discount factor it multiplies), each way at random.
The split into parts is read once, from the exact rows: rows rounded to double leave no direction exactly free, and
would hand a shift only the smoothing places to the quotes' round-off. A pillar moved beyond ten times its spread
plus one unit of its own log discount factor is not at its optimum; nor is a point whose step lowers the objective's
model beyond its round-off and beyond a hundred times what any drawn step differs from it by there (a move within
each pillar's spread along a direction the rows read sharply).

tools/calibration/daily_grid_optimum.py prints it for the daily grids. Needs mpmath (a test dependency)."""
import datetime as dt
import math
import random
import time

import mpmath as mp

import zadezozad as zz
from optimum_check import FLOOR_RATE, CurveList, Objective, digits_for, null_basis

V = dt.date(2026, 3, 16)
SOFR = "USD-SOFR-OIS"
Q7 = (("1M", .043), ("6M", .041), ("1Y", .0395), ("2Y", .037), ("3Y", .036), ("5Y", .0355), ("10Y", .0369))
# How many times the draws' spread a move may reach and still be read as the rows' round-off.
SPREAD_TIMES = 10
EPSILON = 2.0 ** -52


def daily_grid(n, smoothing):
    return CurveList(V, [("ois", SOFR, t, q) for t, q in Q7], smoothing=smoothing,
                     pillars=[V + dt.timedelta(days=k) for k in range(1, n + 1)])


def library_fit(listing):
    """The returned curve, or the refusal's text, and the seconds it took."""
    c = zz.CurveCalibrator(listing.reference, smoothing=listing.smoothing, pillars=listing.pillars,
                           interp=listing.interp)
    for h, w in zip(listing.spec, listing.weights):
        c.add_helper(listing.helper(h), float(w))
    start = time.perf_counter()
    try:
        curve = c.calibrate().discount()
    except zz.KorvaneError as e:
        return str(e), time.perf_counter() - start
    return curve, time.perf_counter() - start


# ------------------------------------------------------------------------------------------------ the solve

def ldl_band(a, n, b):
    """L (unit lower, as {(i, j): value}) and D of a symmetric positive definite matrix of bandwidth b, given as
    {(i, j): value} for j <= i."""
    low, d = {}, [mp.mpf(0)] * n
    for i in range(n):
        for j in range(max(0, i - b), i):
            s = a.get((i, j), mp.mpf(0))
            for k in range(max(0, i - b), j):
                s -= low.get((i, k), 0) * low.get((j, k), 0) * d[k]
            low[i, j] = s / d[j]
        s = a.get((i, i), mp.mpf(0))
        for k in range(max(0, i - b), i):
            s -= low[i, k] ** 2 * d[k]
        d[i] = s
    return low, d


def ldl_solve(low, d, n, b, rhs):
    y = list(rhs)
    for i in range(n):
        for k in range(max(0, i - b), i):
            y[i] -= low[i, k] * y[k]
    y = [v / dk for v, dk in zip(y, d)]
    for i in reversed(range(n)):
        for k in range(i + 1, min(n, i + b + 1)):
            y[i] -= low[k, i] * y[k]
    return y


def least_squares(rows, targets, banded, dense, width=2):
    """The u minimising sum_i (rows[i] . u - targets[i])^2, each row a {column: entry} map, as {column: value}.
    The columns in `banded` (in order) meet within `width` places of each other in every row that reads more than
    one of them; the few in `dense` may meet any."""
    place = {c: k for k, c in enumerate(banded)}
    corner = {c: k for k, c in enumerate(dense)}
    nb, nd = len(banded), len(dense)
    band, cross, top = {}, [[mp.mpf(0)] * nd for _ in range(nb)], mp.zeros(nd, nd)
    rhs_b, rhs_d = [mp.mpf(0)] * nb, [mp.mpf(0)] * nd
    for row, t in zip(rows, targets):
        items = list(row.items())
        for c, v in items:
            if c in place:
                i = place[c]
                rhs_b[i] += v * t
                for c2, v2 in items:
                    if c2 in place and place[c2] <= i:
                        if i - place[c2] > width:
                            raise ValueError("a row meets banded columns beyond the band")
                        band[i, place[c2]] = band.get((i, place[c2]), 0) + v * v2
                    elif c2 in corner:
                        cross[i][corner[c2]] += v * v2
            else:
                k = corner[c]
                rhs_d[k] += v * t
                for c2, v2 in items:
                    if c2 in corner:
                        top[k, corner[c2]] += v * v2
    low, d = ldl_band(band, nb, width)
    # The corner's Schur complement: top - cross' A^-1 cross.
    solved = [ldl_solve(low, d, nb, width, [cross[i][k] for i in range(nb)]) for k in range(nd)]
    a_rhs = ldl_solve(low, d, nb, width, rhs_b)
    schur = mp.matrix(nd, nd)
    reduced = mp.matrix(nd, 1)
    for k in range(nd):
        reduced[k] = rhs_d[k] - mp.fsum(cross[i][k] * a_rhs[i] for i in range(nb))
        for l2 in range(nd):
            schur[k, l2] = top[k, l2] - mp.fsum(cross[i][k] * solved[l2][i] for i in range(nb))
    corner_u = mp.lu_solve(schur, reduced) if nd else []
    out = {c: corner_u[k] for c, k in corner.items()}
    for i, c in enumerate(banded):
        out[c] = a_rhs[i] - mp.fsum(solved[k][i] * corner_u[k] for k in range(nd))
    return out


# ------------------------------------------------------------------------------------------------ the step

class Rows:
    """The stacked rows at a point: the weighted quote rows over the pillars they read, their residuals and weighted
    quotes (as rates), the smoothing rows and their values."""

    def __init__(self, quote, quote_res, quotes, smooth, smooth_res):
        self.quote, self.quote_res, self.quotes = quote, quote_res, quotes
        self.smooth, self.smooth_res = smooth, smooth_res


def rows_at(listing, objective, x):
    m = len(x)
    r, rows = objective.quote_rows(x)
    quote = [{k: w * e for k, e in enumerate(row) if e != 0} for w, row in zip(listing.weights, rows)]
    quote_res = [w * v for w, v in zip(listing.weights, r)]
    s = mp.mpf(listing.smoothing)
    smooth, smooth_res = [], []
    for row in objective.smoothing_rows(m):
        entries = {k: s * e for k, e in enumerate(row) if e != 0}
        smooth.append(entries)
        smooth_res.append(mp.fsum(e * x[k] for k, e in entries.items()))
    quotes = [w * objective.quote(i) for i, w in enumerate(listing.weights)]
    return Rows(quote, quote_res, quotes, smooth, smooth_res)


def free_of_quotes(rows):
    """The pillars the quotes read, and an orthonormal basis (columns) of the directions among them that the quotes'
    rows leave exactly free (a shift of every discount factor a par rate reads, which its ratio cancels)."""
    read = sorted({k for row in rows.quote for k in row})
    return read, null_basis([[row.get(k, mp.mpf(0)) for k in read] for row in rows.quote], len(read))


def step_parts(rows, x, split):
    """The Gauss-Newton step's part along the quotes' row space, and where the smoothing alone puts the directions
    the quotes leave free, the quote-fixed part held (optimum_check's reading), each as a list over the pillars; and
    the step. `split` is free_of_quotes at the exact rows: rows rounded to double read no direction exactly free."""
    m = len(x)
    read, z = split
    free_cols = [k for k in range(m) if k not in set(read)]
    all_rows = rows.quote + rows.smooth
    targets = [-v for v in rows.quote_res + rows.smooth_res]
    step = least_squares(all_rows, targets, free_cols, read)
    nz = len(z[0]) if z else 0
    quoted = [mp.mpf(0)] * m
    for a, k in enumerate(read):
        quoted[k] = step[k] - mp.fsum(z[a][c] * mp.fsum(z[b][c] * step[kb] for b, kb in enumerate(read))
                                     for c in range(nz))
    # Free directions: every pillar no quote reads, and Z among those they read.
    smooth_rows = []
    for row in rows.smooth:
        out = {}
        for k, e in row.items():
            if k in read:
                a = read.index(k)
                for c in range(nz):
                    out["z", c] = out.get(("z", c), 0) + e * z[a][c]
            else:
                out[k] = e
        smooth_rows.append(out)
    held = least_squares(smooth_rows, [-v for v in rows.smooth_res], free_cols, [("z", c) for c in range(nz)])
    along_free = [held[k] if k in held else mp.mpf(0) for k in range(m)]
    for a, k in enumerate(read):
        along_free[k] = mp.fsum(z[a][c] * held["z", c] for c in range(nz))
    return quoted, along_free, [step[k] for k in range(m)]


def fall(rows, step):
    """|A step|^2 over the stacked rows: how far the step lowers the objective's Gauss-Newton model."""
    return mp.fsum(mp.fsum(e * step[k] for k, e in row.items()) ** 2 for row in rows.quote + rows.smooth)


def units(rows, x):
    """One unit of round-off of each row's value, quote rows first: of the figures it is computed from, its residual
    and its quote, and each entry times the log discount factor it multiplies (each known to its last place, each
    moving the value by its entry times that place)."""
    quote = [EPSILON * float(abs(v) + abs(q) + mp.fsum(abs(e * x[k]) for k, e in row.items()))
             for q, v, row in zip(rows.quotes, rows.quote_res, rows.quote)]
    smooth = [EPSILON * float(abs(v) + mp.fsum(abs(e * x[k]) for k, e in row.items()))
              for row, v in zip(rows.smooth, rows.smooth_res)]
    return quote, smooth


def roundoff(rows, x):
    """The objective's round-off in double at the point: each row's value known to one unit (units)."""
    quote, smooth = units(rows, x)
    return mp.fsum(2 * abs(v) * u for v, u in zip(rows.quote_res + rows.smooth_res, quote + smooth))


def one_ulp(v, rng):
    return mp.mpf(float(v)) + rng.choice((-1, 1)) * math.ulp(float(v))


def drawn(rows, x, rng):
    """The rows rounded to double, every entry moved by one unit in its last place and every value by one unit of
    its round-off (units), each way at random."""
    quote_units, smooth_units = units(rows, x)
    q = [{k: one_ulp(e, rng) for k, e in row.items()} for row in rows.quote]
    qr = [mp.mpf(float(v)) + rng.choice((-1, 1)) * u for v, u in zip(rows.quote_res, quote_units)]
    s = [{k: one_ulp(e, rng) for k, e in row.items()} for row in rows.smooth]
    sr = [mp.mpf(float(v)) + rng.choice((-1, 1)) * u for v, u in zip(rows.smooth_res, smooth_units)]
    return Rows(q, qr, rows.quotes, s, sr)


def relative_parts(listing, curve):
    """The step's two parts (step_parts) at the returned point, each move relative to the pillar's size as
    optimum_check reads it (its log discount factor, or that of a 1% zero rate where larger)."""
    nodes = curve.pillars()[1:]
    old = mp.mp.dps
    try:
        mp.mp.dps = max(60, digits_for(listing))
        objective = Objective(listing, [d for d, _ in nodes])
        x = [mp.log(mp.mpf(v)) for _, v in nodes]
        rows = rows_at(listing, objective, x)
        size = [max(abs(xk), FLOOR_RATE * t) for xk, t in zip(x, objective.curve.taus[1:])]
        return [[float(abs(v) / sk) for v, sk in zip(part, size)]
                for part in step_parts(rows, x, free_of_quotes(rows))[:2]]
    finally:
        mp.mp.dps = old


def examine(listing, curve, draws=20, seed=1):
    """The largest move of each part of the step against its tolerance: a dict of the verdict's figures."""
    nodes = curve.pillars()[1:]
    dates = [d for d, _ in nodes]
    old = mp.mp.dps
    try:
        mp.mp.dps = max(60, digits_for(listing))
        objective = Objective(listing, dates)
        x = [mp.log(mp.mpf(v)) for _, v in nodes]
        gap = max(abs(float(mp.exp(objective.curve.log_df(x, d)) / mp.mpf(curve.discount(d)) - 1))
                  for d in objective.dates if d > listing.reference)
        rows = rows_at(listing, objective, x)
        split = free_of_quotes(rows)
        *parts, step = step_parts(rows, x, split)
        rng = random.Random(seed)
        spread = [[mp.mpf(0)] * len(x) for _ in parts]
        # The fall of the step beside how far one unit of round-off in the rows moves the step, read by the same
        # rows: a move of a pillar within its spread may still be a miss along a direction the rows read sharply.
        spread_fall = mp.mpf(0)
        for _ in range(draws):
            *others, other_step = step_parts(drawn(rows, x, rng), x, split)
            spread_fall = max(spread_fall, fall(rows, [a - b for a, b in zip(other_step, step)]))
            for s, base, other in zip(spread, parts, others):
                for k in range(len(x)):
                    s[k] = max(s[k], abs(other[k] - base[k]))
        out = {"model_gap": gap, "fall": float(fall(rows, step)), "spread_fall": float(spread_fall),
               "roundoff": float(roundoff(rows, x))}
        for name, part, s in zip(("quoted", "free"), parts, spread):
            tol = [SPREAD_TIMES * sk + EPSILON * abs(xk) for sk, xk in zip(s, x)]
            k = max(range(len(x)), key=lambda j: abs(part[j]) / tol[j])
            out[name] = dict(date=dates[k], move=float(abs(part[k])), spread=float(s[k]),
                             relative=float(abs(part[k]) / abs(x[k])), ratio=float(abs(part[k]) / tol[k]),
                             largest=float(max(abs(v) / abs(xk) for v, xk in zip(part, x))))
        out["sharp"] = out["fall"] > SPREAD_TIMES ** 2 * out["spread_fall"] and out["fall"] > out["roundoff"]
        out["ok"] = out["quoted"]["ratio"] <= 1 and out["free"]["ratio"] <= 1 and not out["sharp"]
        return out
    finally:
        mp.mp.dps = old
