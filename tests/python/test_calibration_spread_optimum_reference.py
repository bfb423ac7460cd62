"""A smoothed natural-cubic spread layer sits at the optimum of the problem it states, found independently at 50 digits:
the helpers' residuals on base x layer plus the smoothing's second differences of the layer's pillar zero rates,
minimised by a Gauss-Newton solve of its own (tests/python/spread_optimum_reference.py), not by the calibration."""
import datetime as dt
import random

import mpmath as mp
import pytest

import zadezozad as zz
from spread_optimum_reference import SpreadProblem, library_calibrator, library_layer, random_spread_list, rate_helper

D = dt.date
V = D(2026, 3, 16)
FIVE = [("ois", "EUR-ESTR-OIS", "1M", 0.004321005878779543), ("ois", "EUR-ESTR-OIS", "6M", 0.006563189323569747),
        ("ois", "EUR-ESTR-OIS", "2Y", 0.004796895038025189), ("deposit", "1Y", "ACT/360", 0.005710126399779782),
        ("deposit", "6M", "ACT/360", 0.0043930582595537995)]
PILLARS = [D(2026, 8, 21), D(2029, 6, 17), D(2031, 8, 31), D(2034, 9, 22), D(2034, 10, 24), D(2039, 9, 11),
           D(2041, 6, 5), D(2044, 9, 13), D(2055, 4, 29), D(2055, 7, 12)]
BASE = zz.DiscountCurve.from_discount_factors(V, [(D(2036, 3, 13), 0.8)])
PROBE = D(2031, 3, 17)


def layer_log_dfs(layer):
    return [mp.log(mp.mpf(df)) for _, df in layer.pillars()[1:]]


def worst_relative_gap(layer, optimum):
    return max(abs(mp.mpf(df) / mp.exp(x) - 1) for (_, df), x in zip(layer.pillars()[1:], optimum))


@pytest.fixture(scope="module")
def five():
    composed, layer = zz.calibrate_spread_curve(V, BASE, [rate_helper(V, h) for h in FIVE], interp="NaturalCubic",
                                                pillars=PILLARS, smoothing=1e-6)
    problem = SpreadProblem(V, BASE, FIVE, PILLARS, 1e-6)
    return problem, composed, layer, problem.solve([0] * len(PILLARS))


def test_the_reference_prices_on_the_library_curve_as_the_library_does(five):
    # At the library's own nodes the reference's layer, its composition with the base and its par rates are the
    # library's, so a gap between the two optima is a gap in the fit, not in the curve or the instruments.
    problem, composed, layer, _ = five
    x = layer_log_dfs(layer)
    for n in range(0, 30 * 365, 97):
        d = V + dt.timedelta(days=n)
        assert float(problem.layer_df(x, d)) == pytest.approx(layer.discount(d), rel=1e-13)
        assert float(problem.df(x, d)) == pytest.approx(composed.discount(d), rel=1e-13)
    ctx = zz.MarketContext(V)
    ctx.set_single_curve()
    residuals = problem.residuals_and_jacobian(x)[0]
    for h, r in zip(FIVE, residuals):
        if h[0] == "ois":
            records = zz.template_by_code(h[1]).swap(h[2], notional=1.0).build_in(ctx).cashflow_records(composed)
            assert float(r + mp.mpf(h[3])) == pytest.approx(records["rate"][0], abs=1e-14)


def test_the_five_estr_helpers_fit_at_the_optimum_of_their_stated_problem(five):
    problem, composed, layer, optimum = five
    # Quotes end by 2028 inside the layer's first two pillars, so they read three of its ten directions and leave
    # residuals; the smoothing alone fixes the other seven, with a curvature of a millionth of a millionth.
    assert problem.objective(optimum) == pytest.approx(3.04716642838587e-6, rel=1e-12)
    assert worst_relative_gap(layer, optimum) < 1e-10
    assert abs(layer.discount(PROBE) - problem.layer_df(optimum, PROBE)) < 1e-11
    assert abs(composed.discount(PROBE) - problem.df(optimum, PROBE)) < 1e-11
    # The library's point is no lower than the optimum, and one Newton step from it moves no pillar by 1e-11.
    assert problem.objective(layer_log_dfs(layer)) >= problem.objective(optimum)
    assert max(abs(s) for s in problem.newton_distance(layer_log_dfs(layer))) < 1e-11


def test_the_optimum_is_the_only_minimum_there(five):
    problem, _, layer, optimum = five
    assert min(mp.eigsy(problem.hessian(optimum))[0]) > 0
    for start in (layer_log_dfs(layer), [0.10 * float(t) for t in problem.t], [-0.10 * float(t) for t in problem.t]):
        assert max(abs(a - b) for a, b in zip(problem.solve(start), optimum)) < mp.mpf(10) ** -25


@pytest.mark.parametrize("seed", [3, 4, 21])
def test_random_lists_fit_at_their_optimum_through_every_door(seed):
    spec, pillars, smoothing, base = random_spread_list(random.Random(seed), V)
    optimum = SpreadProblem(V, base, spec, pillars, smoothing).solve([0] * len(pillars))
    first = "calibrate_spread_curve" if base is not None else "calibrate_curve"
    for door in (first, "calibrate", "calibrate_lm"):
        assert worst_relative_gap(library_layer(door, V, base, spec, pillars, smoothing), optimum) < 1e-10, door


# Ten pillars packed into the quotes' span, two of them ten days apart: the curve the quotes pull out swings its zero
# rates by twenty points, and the helpers' own curvature rivals the smoothing's on its weakest directions, so
# Gauss-Newton crawls there: each step reverses the last and is 0.64 of it, and a step reaches round-off of the residual
# norm while the optimum is still 3e-8 away, where the round-off of the residuals could move it by no more than 1e-12.
PACKED = [("ois", "EUR-ESTR-OIS", "1M", 0.0125), ("ois", "EUR-ESTR-OIS", "6M", 0.0179),
          ("ois", "EUR-ESTR-OIS", "1Y", 0.0154), ("ois", "EUR-ESTR-OIS", "3Y", 0.0146),
          ("ois", "EUR-ESTR-OIS", "5Y", 0.0116), ("deposit", "1Y", "ACT/365.FIXED", 0.0153)]
PACKED_PILLARS = [D(2026, 5, 15), D(2026, 10, 5), D(2027, 7, 28), D(2027, 10, 3), D(2028, 5, 20), D(2028, 7, 7),
                  D(2028, 7, 17), D(2028, 12, 1), D(2028, 12, 23), D(2029, 3, 5)]
# Two lists of the random sweep (tools/calibration/spread_optimum_sweep.py, seed 4) over a base: seven euro quotes and
# seven pillars packed into two and a half years, crawling by a ratio of 0.49, each step the last's direction; and
# five SONIA quotes near zero over a forty-year base, crawling by -0.57.
CRAWLS = {
    "packed": (None, PACKED, PACKED_PILLARS, 1e-6),
    "estr over a base": (
        [(D(2032, 12, 12), 0.815826783506644)],
        [("ois", "EUR-ESTR-OIS", "6M", 0.018439527339387536), ("ois", "EUR-ESTR-OIS", "1Y", 0.021956688252183207),
         ("ois", "EUR-ESTR-OIS", "2Y", 0.022675716047769676), ("ois", "EUR-ESTR-OIS", "5Y", 0.021363133100876116),
         ("ois", "EUR-ESTR-OIS", "7Y", 0.0230108898463868), ("deposit", "3M", "ACT/360", 0.021030466253069924),
         ("deposit", "6M", "ACT/365.FIXED", 0.018838134478028887)],
        [D(2026, 7, 19), D(2026, 12, 20), D(2027, 8, 27), D(2028, 3, 18), D(2028, 4, 25), D(2028, 7, 6),
         D(2028, 8, 10)],
        3.4732041498832794e-06),
    "sonia near zero over a base": (
        [(D(2044, 10, 17), 0.5813322774156618), (D(2046, 12, 25), 0.5552424412751259),
         (D(2047, 4, 29), 0.5514562063319259)],
        [("ois", "GBP-SONIA-OIS", "1Y", 4.613644252088886e-05), ("ois", "GBP-SONIA-OIS", "3Y", -0.0002499125966941842),
         ("ois", "GBP-SONIA-OIS", "7Y", 0.001299936118867715), ("ois", "GBP-SONIA-OIS", "10Y", 0.0026757757938839985),
         ("deposit", "1Y", "ACT/365.FIXED", -0.0006138042637670164)],
        [D(2026, 6, 16), D(2026, 9, 16), D(2027, 3, 16), D(2031, 3, 16), D(2033, 3, 16)],
        0.0004650156563140598),
}


@pytest.fixture(scope="module")
def crawl_optima():
    return {}


@pytest.mark.parametrize("name", CRAWLS)
@pytest.mark.parametrize("door", ["alone or over the base", "calibrate", "calibrate_lm"])
def test_a_fit_whose_gauss_newton_steps_crawl_still_reaches_its_optimum(crawl_optima, name, door):
    nodes, spec, pillars, smoothing = CRAWLS[name]
    base = None if nodes is None else zz.DiscountCurve.from_discount_factors(V, nodes)
    if name not in crawl_optima:
        crawl_optima[name] = SpreadProblem(V, base, spec, pillars, smoothing).solve([0] * len(pillars))
    if door == "alone or over the base":
        door = "calibrate_curve" if base is None else "calibrate_spread_curve"
    assert worst_relative_gap(library_layer(door, V, base, spec, pillars, smoothing), crawl_optima[name]) < 1e-9


# A desk's grid and a well-posed optimum (zero rates from 2.4% to 4.4%, one minimum, its weakest direction held by
# the smoothing at a curvature of 9e-12): refused as not converged at 1.131e-4 over this base before, where a settling
# step too small for the norm to read landed a hair above it, while its neighbours 1e-4 and 1.2e-4 fitted.
SONIA = [("ois", "GBP-SONIA-OIS", "1M", 0.03436974428608489), ("ois", "GBP-SONIA-OIS", "3M", 0.03499127788412433),
         ("ois", "GBP-SONIA-OIS", "2Y", 0.03978396914924533), ("ois", "GBP-SONIA-OIS", "7Y", 0.03395002391674759),
         ("deposit", "6M", "ACT/360", 0.040294134998629334)]
SONIA_PILLARS = [D(2026, 6, 16), D(2027, 3, 16), D(2028, 3, 16), D(2029, 3, 16), D(2036, 3, 16), D(2056, 3, 16)]
SONIA_BASE = zz.DiscountCurve.from_discount_factors(V, [(D(2034, 1, 13), 0.9681795854151616),
                                                        (D(2043, 2, 3), 1.0177194832819647),
                                                        (D(2064, 8, 7), 1.6675419021927123)])


@pytest.mark.parametrize("smoothing", [1e-4, 0.00011310867122426369, 1.2e-4])
def test_a_well_posed_desk_list_fits_at_its_optimum_at_every_smoothing(smoothing):
    optimum = SpreadProblem(V, SONIA_BASE, SONIA, SONIA_PILLARS, smoothing).solve([0] * len(SONIA_PILLARS))
    layer = library_layer("calibrate_spread_curve", V, SONIA_BASE, SONIA, SONIA_PILLARS, smoothing)
    assert worst_relative_gap(layer, optimum) < 1e-10


# Quotes that disagree (the 1M deposit against the 1M OIS, the 1Y deposit against the 1Y OIS) over pillars to 2056,
# three past the last quote. Through the natural spline the quotes read one direction of those far pillars, but only at
# 7e-14 of its size, below the cut, so the step solve leaves it to the smoothing; their residuals still pull on it, and
# at this smoothing the pull moves the optimum there by a tenth in log discount factor (2056: 0.012818, where the
# smoothing alone would hold it at 0.011551). The rows' own round-off could move that optimum by 4e-7.
PULLED_BASE = [(D(2065, 3, 2), 0.4202291628946442)]
PULLED = [("ois", "EUR-ESTR-OIS", "1M", 0.03746065967092611), ("ois", "EUR-ESTR-OIS", "6M", 0.04006391650209457),
          ("ois", "EUR-ESTR-OIS", "1Y", 0.03580353223067056), ("ois", "EUR-ESTR-OIS", "2Y", 0.0390075343849594),
          ("ois", "EUR-ESTR-OIS", "5Y", 0.03611814263330434), ("ois", "EUR-ESTR-OIS", "10Y", 0.03852767133019573),
          ("deposit", "1Y", "ACT/365.FIXED", 0.03348229802362197), ("deposit", "1M", "ACT/360", 0.036661730843769266)]
PULLED_PILLARS = [D(2026, 6, 16), D(2027, 3, 16), D(2028, 3, 16), D(2029, 3, 16), D(2031, 3, 16), D(2033, 3, 16),
                  D(2036, 3, 16), D(2041, 3, 16), D(2046, 3, 16), D(2056, 3, 16)]
PULLED_SMOOTHING = 3.75655174035793e-08


@pytest.fixture(scope="module")
def pulled():
    base = zz.DiscountCurve.from_discount_factors(V, PULLED_BASE)
    problem = SpreadProblem(V, base, PULLED, PULLED_PILLARS, PULLED_SMOOTHING)
    return base, problem, problem.solve([0] * len(PULLED_PILLARS))


@pytest.mark.parametrize("door", ["calibrate_spread_curve", "calibrate", "calibrate_lm"])
def test_quotes_that_disagree_pull_a_direction_they_read_below_the_cut(pulled, door):
    base, _, optimum = pulled
    layer = library_layer(door, V, base, PULLED, PULLED_PILLARS, PULLED_SMOOTHING)
    assert worst_relative_gap(layer, optimum) < 1e-6


def test_the_quote_jacobian_takes_that_pull_too(pulled):
    # Each quote's column of d(layer discount factor)/d(quote) at the pillars, against the Gauss-Newton Jacobian
    # N^-1 J^T of the stated problem at its optimum, solved at 50 digits.
    base, problem, optimum = pulled
    calibrated = library_calibrator(V, base, PULLED, PULLED_PILLARS, PULLED_SMOOTHING).calibrate_lm()[0]
    rows = {d: calibrated.par_rate_sensitivities(d) for d in PULLED_PILLARS}
    _, jacobian = problem.residuals_and_jacobian(optimum)
    normal = jacobian.T * jacobian
    for i in range(len(PULLED)):
        unit = mp.matrix([1 if k == i else 0 for k in range(jacobian.rows)])
        column = mp.lu_solve(normal, jacobian.T * unit)
        reference = [problem.layer_df(optimum, d) * mp.fsum(w * column[k] for k, w in enumerate(problem.weights(d)))
                     for d in PULLED_PILLARS]
        largest = max(abs(v) for v in reference)
        assert max(abs(rows[d][i][1] - v) for d, v in zip(PULLED_PILLARS, reference)) < 1e-6 * largest, PULLED[i]


# Six euro OIS over a flat-ish base, three pillars past the 10Y: the smoothing competes with the quotes, and their
# residuals pull the far pillars through a read of their spline so slight that the smoothing's curvature there
# (7e-20) cannot hold them. The stated problem's optimum lies 2.3e-13 below the smoothing's own fit, at zero rates of
# -779%, -4255% and -7524% from 2041 (discount factors far past overflow): no curve holds it, so it is refused as an
# optimum double cannot place, naming the pillar the Gauss-Newton step toward it moves most, where the smoothing's
# fit alone was returned as converged before.
RUNAWAY = [("ois", "EUR-ESTR-OIS", "1M", 0.0042504534114975265), ("ois", "EUR-ESTR-OIS", "6M", 0.005602906222683063),
           ("ois", "EUR-ESTR-OIS", "1Y", 0.00924363598309525), ("ois", "EUR-ESTR-OIS", "5Y", 0.010214422262009129),
           ("ois", "EUR-ESTR-OIS", "7Y", 0.005869482019244281), ("ois", "EUR-ESTR-OIS", "10Y", 0.005534760279909966)]
RUNAWAY_PILLARS = [D(2026, 6, 16), D(2026, 9, 16), D(2027, 3, 16), D(2036, 3, 16), D(2041, 3, 16), D(2046, 3, 16),
                   D(2056, 3, 16)]


@pytest.mark.parametrize("door", ["calibrate_spread_curve", "calibrate", "calibrate_lm"])
def test_an_optimum_the_quotes_pull_past_any_discount_factor_is_refused_naming_its_pillar(door):
    base = zz.DiscountCurve.from_discount_factors(V, [(D(2046, 8, 8), 1.0227046405944071)])
    with pytest.raises(zz.KorvaneError, match="^the least-squares optimum cannot be placed in double precision: "
                       "a Gauss-Newton step from the best point reached still moves the pillar at 2056-03-16 "):
        library_layer(door, V, base, RUNAWAY, RUNAWAY_PILLARS, 1.695481121643717e-08)
