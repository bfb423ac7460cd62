"""A fit's weights and smoothing set the balance of its objective, never its scale: every weight and the smoothing
multiplied by one factor give the same curve and the same quote Jacobian (bit for bit by a power of two), from
denormal weights to 1e300 and from a smoothing of 1e-6 times the weights to one so large that the curve is the straight
line of zero rates the quotes place; and the Jacobian reported is the Gauss-Newton one (N^-1 J^T W^2, the residuals'
curvature left out) of the curve returned, checked against one formed at high precision at that curve."""
import datetime as dt
import math

import mpmath as mp
import pytest

import zadezozad as zz
from optimum_check import CurveList, Objective

D = dt.date
V = D(2026, 3, 16)
SOFR = "USD-SOFR-OIS"
QUOTES = (("1M", .043), ("6M", .041), ("1Y", .0395), ("2Y", .037), ("3Y", .036), ("5Y", .0355), ("10Y", .0369))
SPEC = [("ois", SOFR, t, q) for t, q in QUOTES]
# A mix of weights within five decades.
MIXED = [1.0, 0.3, 2.5, 1e-3, 1.0, 0.7, 1e-5]
DATES = [D(2026, 4, 22), D(2027, 3, 17), D(2031, 3, 17), D(2036, 3, 18)]
BASE = zz.DiscountCurve.from_zero_rates(V, [(D(2030, 1, 1), 0.01), (D(2040, 1, 1), 0.02)])


def listing(weights, smoothing, base=None):
    return CurveList(V, SPEC, weights=list(weights), smoothing=smoothing, base=base)


def solved(lst, door="calibrate_lm"):
    """(curve, Jacobian, the bundle) of calibrate_lm, or of with_base's calibrate_lm over the list's base."""
    c = zz.CurveCalibrator(V, smoothing=lst.smoothing)
    for h, w in zip(lst.helpers(), lst.weights):
        c.add_helper(h, w)
    if door == "with_base_lm":
        c.with_base(lst.base)
    bundle, jacobian = c.calibrate_lm()
    return bundle.discount(), jacobian, bundle


def entries(jacobian):
    return [v for row in jacobian.to_dict().values() for v in row.values()]


def reference(lst, curve, dates):
    """At the returned curve's pillars x, at enough digits that the smoothing's square and the weights' spread both
    register: the Gauss-Newton N^-1 J^T W^2 (N = J^T W^2 J + s^2 B^T B) read as dDF(date)/dq of the curve (a
    layer's own over a base), one row per date, and the Gauss-Newton step's largest move of a log discount factor,
    relative to its size (a 1% zero rate's at least)."""
    nodes = curve.pillars()[1:]
    weights = [float(w) for w in lst.weights]
    s = lst.smoothing or 0.0
    top = math.log10(max(weights))
    tilt = abs(math.log10(s) - top) if s > 0 else 0.0
    old = mp.mp.dps
    try:
        mp.mp.dps = int(60 + 2 * tilt + 2 * (top - math.log10(min(weights))))
        objective = Objective(lst, [d for d, _ in nodes])
        m = len(nodes)
        x = [mp.log(mp.mpf(v)) for _, v in nodes]
        r, rows = objective.quote_rows(x)
        w = [mp.mpf(v) for v in weights]
        a = mp.matrix([[wi * e for e in row] for wi, row in zip(w, rows)])
        normal, gradient = a.T * a, a.T * mp.matrix([wi * ri for wi, ri in zip(w, r)])
        taus = objective.curve.taus[1:]
        if s > 0:
            b = mp.matrix(objective.smoothing_rows(m))
            z = [-xk / tk for xk, tk in zip(x, taus)]
            curvature = mp.matrix([z[j] - 2 * z[j + 1] + z[j + 2] for j in range(m - 2)])
            normal += mp.mpf(s) ** 2 * (b.T * b)
            gradient += mp.mpf(s) ** 2 * (b.T * curvature)
        inverse = mp.inverse(normal)
        step = inverse * (-gradient)
        moved = max(float(abs(step[k]) / max(abs(x[k]), mp.mpf("0.01") * taus[k])) for k in range(m))
        rhs = mp.matrix(m, len(w))
        for i in range(len(w)):
            for k in range(m):
                rhs[k, i] = a[i, k] * w[i]
        sensitivity = inverse * rhs
        out = []
        for d in dates:
            g = objective.curve.log_df_gradient(x, d)
            df = mp.exp(objective.curve.log_df(x, d))
            out.append([float(df * mp.fsum(g[k] * sensitivity[k, i] for k in range(m))) for i in range(len(w))])
        return out, moved
    finally:
        mp.mp.dps = old


def worst_gap(got, ref):
    """The largest entry gap, each relative to its column's largest reference entry."""
    gap = 0.0
    for i in range(len(ref[0])):
        top = max(abs(row[i]) for row in ref)
        gap = max([gap] + [abs(g[i] - e[i]) / top for g, e in zip(got, ref)])
    return gap


def sensitivities(bundle, dates):
    return [[v for _, v in bundle.par_rate_sensitivities(d)] for d in dates]


# Every weight at one scale, from denormal to 1e300; the smoothing 1e-6 times it, 1e8 times it (the largest every list
# fits at) and 1e300 (up to 615 decades beyond the weights: the straight line the quotes place).
SCALES = [(c, s) for c in (1e-315, 1e-300, 1e-150, 1.0, 1e150, 1e300) for s in (1e-6 * c, 1e8 * c, 1e300)]


@pytest.mark.parametrize("scale, smoothing", SCALES)
def test_every_scale_fits_its_optimum_and_reports_the_jacobian_of_the_curve_it_returns(scale, smoothing):
    lst = listing([scale] * 7, smoothing)
    curve, _, bundle = solved(lst)
    ref, moved = reference(lst, curve, DATES)
    assert moved < 1e-9
    got = sensitivities(bundle, DATES)
    assert worst_gap(got, ref) < 1e-9
    # Every quote moves the curve, the 1M's at the 5Y included.
    assert all(v != 0.0 for v in got[2])


@pytest.mark.parametrize("door", ["calibrate_lm", "with_base_lm"])
def test_weights_and_smoothing_scaled_together_give_one_fit_and_one_jacobian(door):
    base = BASE if door == "with_base_lm" else None
    curve, jacobian, _ = solved(listing(MIXED, 1e-6, base), door)
    pillars, matrix = curve.pillars(), entries(jacobian)
    # By a power of two, with nothing under- or overflowing: bit for bit.
    for k in (-900, -300, -7, 13, 300, 900):
        c = 2.0 ** k
        scaled, scaled_jacobian, _ = solved(listing([c * w for w in MIXED], c * 1e-6, base), door)
        assert scaled.pillars() == pillars, k
        assert entries(scaled_jacobian) == matrix, k
    # By any other factor: within round-off.
    for c in (1e-150, 0.37, 3.7e200):
        scaled, scaled_jacobian, _ = solved(listing([c * w for w in MIXED], c * 1e-6, base), door)
        assert [v for _, v in scaled.pillars()] == pytest.approx([v for _, v in pillars], rel=1e-12), c
        assert entries(scaled_jacobian) == pytest.approx(matrix, rel=1e-9, abs=1e-12 * max(map(abs, matrix))), c


def test_a_smoothing_far_beyond_the_weights_is_the_line_the_quotes_place_on_every_door():
    # From 1e10 times the weights to past double's range beside them, the fit is that of the line (the smoothing's
    # pull off it below round-off): one curve and one Jacobian, whatever the smoothing and the weights' scale.
    line, jacobian, bundle = solved(listing([1.0] * 7, 1e10))
    for smoothing in (1e50, 1e300):
        curve, other, _ = solved(listing([1.0] * 7, smoothing))
        assert curve.pillars() == line.pillars(), smoothing
        assert entries(other) == entries(jacobian), smoothing
    # Weights that are no power of two leave the balance as it was to round-off.
    for weight, smoothing in ((1e-315, 1e-6), (1e-150, 1e300), (3.0, float("1e308"))):
        curve, other, _ = solved(listing([weight] * 7, smoothing))
        assert [v for _, v in curve.pillars()] == pytest.approx([v for _, v in line.pillars()], rel=1e-13), weight
        assert entries(other) == pytest.approx(entries(jacobian), rel=1e-10, abs=1e-13), weight
    # The 1M quote still moves the 5Y discount factor, as the line it places moves.
    one_month = dict(bundle.par_rate_sensitivities(D(2031, 3, 17)))["discount:2026-04-22"]
    ref, _ = reference(listing([1.0] * 7, 1e300), line, [D(2031, 3, 17)])
    assert one_month == pytest.approx(ref[0][0], rel=1e-9)
    assert abs(one_month) > 0.1
    # The doors without a Jacobian return the same line; over a base, the layer is the line with_base's Jacobian
    # belongs to.
    helpers = listing([1.0] * 7, 1e300).helpers()
    assert zz.calibrate_curve(V, helpers, smoothing=1e300).pillars() == line.pillars()
    based = listing([1.0] * 7, 1e300, BASE)
    layer, _, layered = solved(based, "with_base_lm")
    assert zz.calibrate_spread_curve(V, BASE, helpers, smoothing=1e300)[1].pillars() == layer.pillars()
    ref, moved = reference(based, layer, DATES)
    assert moved < 1e-9
    assert worst_gap(sensitivities(layered, DATES), ref) < 1e-9


def test_weights_whose_balance_double_cannot_hold_are_refused_naming_them():
    c = zz.CurveCalibrator(V, pillars=[D(2026, 4, 22), D(2027, 3, 22), D(2031, 3, 20)])
    helpers = listing([1.0] * 7, None).helpers()
    for h, w in zip(helpers, [1e300, 1.0, 1e-10, 1.0, 1.0, 1.0, 1.0]):
        c.add_helper(h, w)
    for attempt in (c.calibrate, c.calibrate_lm):
        with pytest.raises(zz.KorvaneError, match=r"helper weight 1e-10 beside the largest weight 1e300 .* below"):
            attempt()
