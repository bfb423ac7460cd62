"""A helper's weight sets its share of a least-squares objective and nothing else: an exactly determined list is its
quotes at every scale and mix of weights, an over-determined one stops at the same optimum whatever the common scale
of its weights, and a smoothed one converges at every scale, its weights setting the balance against the smoothing."""
import datetime as dt
import random

import pytest

import zadezozad as zz

D = dt.date
V = D(2026, 3, 16)
SOFR_OIS = zz.template_by_code("USD-SOFR-OIS")
QUOTES = (("1M", .043), ("6M", .041), ("1Y", .0395), ("2Y", .037), ("5Y", .0355), ("10Y", .0369))
# The six quotes' own pillars, and dates across the curve to compare curves at.
PILLARS = [D(2026, 4, 22), D(2026, 9, 22), D(2027, 3, 22), D(2028, 3, 22), D(2031, 3, 20), D(2036, 3, 20)]
DATES = [D(2026, 4, 1), D(2026, 12, 1), D(2028, 1, 3), D(2031, 3, 17), D(2033, 6, 1), D(2036, 3, 20)]
BASE = zz.DiscountCurve.from_zero_rates(V, [(D(2030, 1, 1), 0.01), (D(2040, 1, 1), 0.02)])
# A desk's scales: a quote of one basis point bid-offer weighs 1e4.
SCALES = [1e-6, 1e-3, 0.37, 2.0, 1400.0, 1e4, 1e5]


def exact():
    return [zz.OisRateHelper(SOFR_OIS, V, t, q) for t, q in QUOTES]


def eight():
    """The six quotes, a 7Y on a pillar of its own and a deposit beside the 1M OIS."""
    return exact() + [zz.OisRateHelper(SOFR_OIS, V, "7Y", 0.0360), zz.DepositRateHelper(V, "1M", 0.0431, "ACT/360")]


def mixed(count, seed):
    rng = random.Random(seed)
    return [10.0 ** rng.uniform(-6, 5) for _ in range(count)]


def solve(helpers, weights, method, base=False, **settings):
    calibrator = zz.CurveCalibrator(V, **settings)
    for helper, weight in zip(helpers, weights):
        calibrator.add_helper(helper, weight)
    if base:
        calibrator.with_base(BASE)
    curves = calibrator.calibrate_lm()[0] if method == "calibrate_lm" else calibrator.calibrate()
    return curves.discount()


def factors(curve):
    return [curve.discount(d) for d in DATES]


# Every way the calibrator reads an exactly determined list: the bootstrap at unit weights, its own pillars, a zero
# smoothing weight (which adds nothing), a split interpolation and a spread layer over a base.
EXACT_ROUTES = {
    "default": {},
    "pillars": {"pillars": PILLARS},
    "smoothing0": {"smoothing": 0.0},
    "split": {"interp": zz.MixedInterpolation("loglinear", D(2028, 3, 22), "naturalcubic")},
    "base": {"base": True},
}


@pytest.mark.parametrize("method", ["calibrate", "calibrate_lm"])
@pytest.mark.parametrize("route", EXACT_ROUTES)
def test_an_exact_list_is_its_quotes_at_every_scale_and_mix_of_weights(route, method):
    settings = EXACT_ROUTES[route]
    unit = factors(solve(exact(), [1.0] * 6, method, **settings))
    lists = [[w] * 6 for w in SCALES] + [mixed(6, seed) for seed in range(4)] + [[1e-6, 1e5, 1e-6, 1e5, 1e-6, 1e5]]
    for weights in lists:
        assert factors(solve(exact(), weights, method, **settings)) == pytest.approx(unit, abs=1e-12), weights


def test_the_issue_fit_is_the_bootstrap_to_every_weight():
    # DF(2031-03-17) of the six SOFR quotes, the bootstrap's, held by every uniform weight on both solvers.
    bootstrap = zz.calibrate_curve(V, exact()).discount(D(2031, 3, 17))
    for method in ("calibrate", "calibrate_lm"):
        for weight in SCALES:
            assert solve(exact(), [weight] * 6, method).discount(D(2031, 3, 17)) == pytest.approx(bootstrap, abs=1e-12)


@pytest.mark.parametrize("method", ["calibrate", "calibrate_lm"])
def test_an_over_determined_list_stops_at_one_optimum_whatever_the_scale_of_its_weights(method):
    # Eight helpers on six pillars: a small common weight must not pass a stop at the start point, a large one must
    # not push a stop below round-off.
    unit = factors(solve(eight(), [1.0] * 8, method, pillars=PILLARS))
    for weight in SCALES:
        assert factors(solve(eight(), [weight] * 8, method, pillars=PILLARS)) == pytest.approx(unit, abs=1e-10), weight
    # A mix of weights has its own optimum, the same at every common scale.
    shares = mixed(8, 7)
    own = factors(solve(eight(), shares, method, pillars=PILLARS))
    for scale in (1e-6, 1e-3, 1e3):
        scaled = [scale * w for w in shares]
        assert factors(solve(eight(), scaled, method, pillars=PILLARS)) == pytest.approx(own, abs=1e-10), scale


@pytest.mark.parametrize("pillars", [None, PILLARS])
def test_a_smoothed_list_converges_at_every_scale_its_weights_setting_the_balance(pillars):
    # Scaling every weight by w weighs the smoothing rows by 1/w against them: the fit at weight w and smoothing
    # 1e-4 is the fit at unit weight and smoothing 1e-4 / w, converged at every scale.
    for weight in SCALES + [1e2, 1e3]:
        for method in ("calibrate", "calibrate_lm"):
            weighted = solve(eight(), [weight] * 8, method, pillars=pillars, smoothing=1e-4)
            balanced = solve(eight(), [1.0] * 8, method, pillars=pillars, smoothing=1e-4 / weight)
            assert factors(weighted) == pytest.approx(factors(balanced), abs=1e-10), (weight, method)
    # Heavier smoothing moves the fit off its quotes; the lightest is the unsmoothed optimum.
    light = factors(solve(eight(), [1e5] * 8, "calibrate", pillars=pillars, smoothing=1e-4))
    heavy = factors(solve(eight(), [1e-6] * 8, "calibrate", pillars=pillars, smoothing=1e-4))
    plain = factors(solve(eight(), [1.0] * 8, "calibrate", pillars=PILLARS))
    assert max(abs(a - b) for a, b in zip(heavy, light)) > 1e-3
    if pillars:
        assert light == pytest.approx(plain, abs=1e-8)
