"""A weighted fit stops at its weighted optimum however widely its weights spread: a parameter only a light helper
reads is fitted as closely as one a heavy helper reads. A smoothed fit converges at every positive smoothing weight,
however small, the directions no quote fixes set by the smoothing alike at every small weight."""
import datetime as dt
import math
import random

import numpy as np
import pytest

import zadezozad as zz

D = dt.date
V = D(2026, 3, 16)
YEAR_DAYS = {"ACT/360": 360.0, "ACT/365.FIXED": 365.0}
TENORS = ("1M", "3M", "6M", "9M", "1Y", "18M", "2Y", "3Y")


def calibrated(helpers, weights, method, **settings):
    calibrator = zz.CurveCalibrator(V, **settings)
    for helper, weight in zip(helpers, weights):
        calibrator.add_helper(helper, weight)
    return (calibrator.calibrate_lm()[0] if method == "calibrate_lm" else calibrator.calibrate()).discount()


def ends():
    """Each tenor's deposit end: its pillar."""
    curve = zz.calibrate_curve(V, [zz.DepositRateHelper(V, t, 0.04, "ACT/360") for t in TENORS])
    return dict(zip(TENORS, (d for d, _ in curve.pillars()[1:])))


@pytest.mark.parametrize("method", ["calibrate", "calibrate_lm"])
def test_a_helper_alone_on_its_pillar_reprices_its_quote_whatever_its_weight(method):
    # Two deposits on each of three pillars and a 2Y deposit alone on the last: the weighted optimum reprices the
    # 2Y exactly at any weight, however light against the others.
    pillars = [D(2026, 6, 16), D(2026, 9, 16), D(2027, 3, 16), D(2028, 3, 16)]
    helpers = []
    for tenor, quote in (("3M", .0435), ("6M", .0437), ("1Y", .0440)):
        helpers += [zz.DepositRateHelper(V, tenor, quote, "ACT/360"),
                    zz.DepositRateHelper(V, tenor, quote + .001, "ACT/365.FIXED")]
    helpers.append(zz.DepositRateHelper(V, "2Y", .0380, "ACT/360"))
    for weight in (1.0, 1e-2, 1e-3, 1e-4, 1e-6, 1e-8):
        df = calibrated(helpers, [1.0] * 6 + [weight], method, pillars=pillars).discount(pillars[-1])
        assert abs((1 / df - 1) * 360 / 731 - .0380) < 1e-10, weight
        assert df == pytest.approx(1 / (1 + .0380 * 731 / 360), abs=1e-11), weight


@pytest.mark.parametrize("method", ["calibrate", "calibrate_lm"])
def test_a_light_swap_alone_on_its_pillar_is_fitted_whatever_its_weight(method):
    # Six SOFR OIS, a 7Y on a pillar of its own and a 1M deposit beside the 1M OIS: only the 1M pillar is
    # over-determined, so the 7Y's optimum reprices it at any weight, the 10Y reading the same node.
    sofr = zz.template_by_code("USD-SOFR-OIS")
    helpers = [zz.OisRateHelper(sofr, V, t, q) for t, q in
               (("1M", .043), ("6M", .041), ("1Y", .0395), ("2Y", .037), ("5Y", .0355), ("10Y", .0369), ("7Y", .036))]
    helpers.append(zz.DepositRateHelper(V, "1M", 0.0431, "ACT/360"))
    pillars = [D(2026, 4, 22), D(2026, 9, 22), D(2027, 3, 22), D(2028, 3, 22), D(2031, 3, 20), D(2033, 3, 22),
               D(2036, 3, 20)]
    unit = [calibrated(helpers, [1.0] * 8, method, pillars=pillars).discount(d) for d in pillars]
    assert unit[5] == pytest.approx(0.77743531566, abs=1e-10)
    for weight in (1e-2, 1e-4, 1e-8):
        curve = calibrated(helpers, [1.0] * 6 + [weight, 1.0], method, pillars=pillars)
        assert [curve.discount(d) for d in pillars] == pytest.approx(unit, abs=1e-10), weight


def random_list(rng, decades, pillar_of):
    """Deposits on three to six pillars, one or two (the two day counts) on each and two on one at least, weights
    within `decades` decades: [(tenor, day count, quote, weight)]."""
    tenors = sorted(rng.sample(TENORS, rng.randint(3, 6)), key=pillar_of.get)
    doubled = rng.choice(tenors)
    rows = []
    for tenor in tenors:
        counts = list(YEAR_DAYS) if tenor == doubled or rng.random() < 0.5 else [rng.choice(list(YEAR_DAYS))]
        for count in counts:
            rows.append((tenor, count, rng.uniform(0.02, 0.06), 10.0 ** -rng.uniform(0, decades)))
    return tenors, rows


@pytest.mark.parametrize("decades", [2, 3, 11])
def test_weighted_deposit_lists_stop_at_their_closed_form_optimum(decades):
    # Each pillar is read only by the deposits ending on it (log-linear nodes at their ends), so each discount factor
    # has its own optimum in closed form: with u = 1/P - 1 and residuals u / tau - q, u* = sum(w^2 q / tau) /
    # sum(w^2 / tau^2).
    pillar_of = ends()
    rng = random.Random(decades)
    for case in range(6):
        tenors, rows = random_list(rng, decades, pillar_of)
        helpers = [zz.DepositRateHelper(V, t, q, count) for t, count, q, _ in rows]
        weights = [w for *_, w in rows]
        for method in ("calibrate", "calibrate_lm"):
            curve = calibrated(helpers, weights, method, pillars=[pillar_of[t] for t in tenors])
            for tenor in tenors:
                own = [(q, w, (pillar_of[t] - V).days / YEAR_DAYS[count]) for t, count, q, w in rows if t == tenor]
                u = sum(w * w * q / tau for q, w, tau in own) / sum(w * w / tau ** 2 for q, w, tau in own)
                assert curve.discount(pillar_of[tenor]) == pytest.approx(1 / (1 + u), abs=1e-10), (case, method, rows)


def smoothed_optimum(rows, pillars, pillar_of, smoothing):
    """The weighted, smoothed optimum by Gauss-Newton in numpy: log discount factors x at the pillars, deposit
    residuals w (1 / exp(x) - 1) / tau - w q, smoothing rows smoothing x (second differences of the zero rates -x / t,
    t in days over 365)."""
    t = np.array([(d - V).days / 365.0 for d in pillars])
    at = [pillars.index(pillar_of[tenor]) for tenor, *_ in rows]
    w = np.array([row[3] for row in rows])
    q = np.array([row[2] for row in rows])
    tau = np.array([(pillar_of[tenor] - V).days / YEAR_DAYS[count] for tenor, count, *_ in rows])
    x = -0.04 * t
    for _ in range(60):
        df = np.exp(x[at])
        residuals = [w * ((1 / df - 1) / tau - q)]
        jac = np.zeros((len(rows), len(pillars)))
        jac[np.arange(len(rows)), at] = -w / (df * tau)
        rows_s = []
        for j in range(len(pillars) - 2):
            row = np.zeros(len(pillars))
            row[j:j + 3] = smoothing * np.array([-1 / t[j], 2 / t[j + 1], -1 / t[j + 2]])
            rows_s.append(row)
        jac = np.vstack([jac] + rows_s)
        residuals = np.concatenate(residuals + [np.array(rows_s) @ x])
        x = x - np.linalg.lstsq(jac, residuals, rcond=None)[0]
    return np.exp(x)


@pytest.mark.parametrize("smoothing", [1e-2, 1e-4])
def test_smoothed_weighted_lists_stop_at_their_optimum(smoothing):
    # The pillars are the deposits' ends and one more beyond them that only the smoothing reads.
    pillar_of = ends()
    rng = random.Random(17)
    for case in range(5):
        tenors, rows = random_list(rng, 3, pillar_of)
        pillars = [pillar_of[t] for t in tenors] + [D(2030, 3, 18)]
        helpers = [zz.DepositRateHelper(V, t, q, count) for t, count, q, _ in rows]
        expected = smoothed_optimum(rows, pillars, pillar_of, smoothing)
        for method in ("calibrate", "calibrate_lm"):
            curve = calibrated(helpers, [w for *_, w in rows], method, pillars=pillars, smoothing=smoothing)
            got = [curve.discount(d) for d in pillars]
            assert got == pytest.approx(list(expected), abs=1e-9), (case, method, rows)


SMOOTHINGS = (1e-7, 1e-8, 1e-9, 7e-10, 5e-10, 1e-10, 1e-11, 1e-12)


def sweep_helpers():
    """Six SOFR OIS, a 1Y deposit beside the 1Y OIS and a 7Y pillar no quote ends on."""
    sofr = zz.template_by_code("USD-SOFR-OIS")
    helpers = [zz.OisRateHelper(sofr, V, t, q) for t, q in
               (("1M", .043), ("6M", .041), ("1Y", .0395), ("2Y", .037), ("5Y", .0355), ("10Y", .0369))]
    pillars = sorted([d for d, _ in zz.calibrate_curve(V, helpers).pillars()[1:]] + [D(2033, 3, 21)])
    return helpers + [zz.DepositRateHelper(V, "1Y", 0.0400, "ACT/360")], pillars


@pytest.mark.parametrize("door", ["calibrate_curve", "calibrate", "calibrate_lm"])
def test_every_positive_smoothing_converges_to_one_curve(door):
    helpers, pillars = sweep_helpers()
    unquoted = pillars.index(D(2033, 3, 21))

    def fit(smoothing):
        if door == "calibrate_curve":
            curve = zz.calibrate_curve(V, helpers, pillars=pillars, smoothing=smoothing)
        else:
            curve = calibrated(helpers, [1.0] * len(helpers), door, pillars=pillars, smoothing=smoothing)
        return [curve.discount(d) for d in pillars]

    fits = {s: fit(s) for s in SMOOTHINGS}
    for s in SMOOTHINGS[1:]:
        # Down to 1e-9 one curve; below it too, since the quotes fix every pillar but the one no quote ends on,
        # and the smoothing fixes that one alike at any small weight.
        reference = fits[1e-7] if s >= 1e-9 else fits[1e-9]
        assert fits[s][:unquoted] == pytest.approx(reference[:unquoted], abs=1e-9), s
        assert fits[s][unquoted] == pytest.approx(reference[unquoted], abs=1e-9), s
        assert all(math.isfinite(df) and 0 < df < 1 for df in fits[s]), s
