"""A fit that is not exact returns the optimum of its own objective at the weights and smoothing given: a smoothing,
however small, is used as given wherever quotes fix every direction, a direction only the smoothing fixes is fixed by
it at any weight, and lists whose weights span many decades converge on every door."""
import datetime as dt
import random
import re

import numpy as np
import pytest

import zadezozad as zz
from weighted_optimum_reference import Problem, random_problem, solved

D = dt.date
V = D(2026, 3, 16)
SOFR = zz.template_by_code("USD-SOFR-OIS")
ESTR = zz.template_by_code("EUR-ESTR-OIS")


def two_year_problem(smoothing):
    """Two deposits (the two day counts) on each of three pillars and a light 2Y alone on the last."""
    spec, weights = [], []
    for tenor, quote in (("3M", .0435), ("6M", .0437), ("1Y", .0440)):
        spec += [("deposit", tenor, "ACT/360", quote), ("deposit", tenor, "ACT/365.FIXED", quote + .001)]
        weights += [1.0, 1.0]
    spec.append(("deposit", "2Y", "ACT/360", .0380))
    weights.append(1e-6)
    return Problem(V, spec, weights, [D(2026, 6, 16), D(2026, 9, 16), D(2027, 3, 16), D(2028, 3, 16)], smoothing)


@pytest.mark.parametrize("door", ["calibrate", "calibrate_lm"])
def test_a_light_quote_keeps_its_pillar_at_every_small_smoothing(door):
    # Every pillar is fixed by a quote, so the smoothing given is the one solved at: at 1e-12 the light 2Y still
    # reprices to round-off, at 1e-7 it gives 6.1e-5 of it up as its optimum does, and a smoothing whose square
    # underflows is no different from none.
    def miss(smoothing):
        df = np.exp(solved(two_year_problem(smoothing), door, smoothing))[-1]
        return (1 / df - 1) * 360 / 731 - .0380

    assert abs(miss(None)) < 1e-15
    for smoothing in (5e-324, 1e-300, 1e-162, 1e-20, 1e-12):
        assert abs(miss(smoothing)) < 1e-13, smoothing
    for smoothing in (1e-8, 1e-7, 1e-4, 1e-1):
        problem = two_year_problem(smoothing)
        got = solved(problem, door, smoothing)
        expected, _ = problem.optimum(got)
        assert np.exp(got) == pytest.approx(np.exp(expected), abs=1e-10), smoothing
    assert miss(1e-7) == pytest.approx(6.1e-5, abs=5e-7)


def test_a_nine_decade_estr_list_returns_its_optimum():
    quotes = [("1M", .020877818784064014), ("3M", .021900635437665263), ("1Y", .023271587798347163),
              ("2Y", .024049669791936082), ("7Y", .023292621565283243), ("10Y", .022395220215814842),
              ("15Y", .021788831978751644), ("30Y", .01950244772731998)]
    weights = [1.0, 1.3e-3, 1.47e-2, 6.13e-2, 1.38e-5, 0.702, 4.64e-3, 4.15e-2, 1.22e-3]
    pillars = [d for d, _ in zz.calibrate_curve(V, [zz.OisRateHelper(ESTR, V, t, q) for t, q in quotes]).pillars()[1:]]
    spec = [("ois", ESTR, t, q) for t, q in quotes] + [("deposit", "1M", "ACT/365.FIXED", 0.020277603569192382)]
    problem = Problem(V, spec, weights, pillars, None)
    got = solved(problem, "calibrate_lm", None)
    assert np.exp(got[0]) == pytest.approx(0.9979163872498, abs=1e-12)
    misses = problem.quotes(got) / problem.weights
    assert misses[0] == pytest.approx(-1.34e-9, abs=1e-11)
    assert misses[-1] * 1e4 == pytest.approx(8.89, abs=5e-3)
    assert np.all(np.abs(misses[1:-1]) < 1e-14)


SEVEN = (("1M", .043), ("6M", .041), ("1Y", .0395), ("2Y", .037), ("5Y", .0355), ("10Y", .0369), ("20Y", .0372))


@pytest.mark.parametrize("smoothing", [1e-6, 1e-7, 1e-8, 3e-9, 1e-9, 1e-10, 1e-12])
def test_seven_weighted_swaps_fit_at_every_small_smoothing(smoothing):
    # Weights from 1 to 1e-9 on one pillar each: no refusal, and a search from the returned curve finds nothing lower.
    pillars = [d for d, _ in zz.calibrate_curve(V, [zz.OisRateHelper(SOFR, V, t, q) for t, q in SEVEN]).pillars()[1:]]
    problem = Problem(V, [("ois", SOFR, t, q) for t, q in SEVEN], (1, 1e-3, 1, 1e-6, 1, 1e-9, 1), pillars, smoothing)
    got = solved(problem, "calibrate", smoothing)
    better, lowest = problem.optimum(got)
    assert problem.objective(got) <= lowest * (1 + 1e-9) + problem.round_off()
    assert np.exp(got) == pytest.approx(np.exp(better), abs=1e-9)


def sweep_list():
    helpers = [zz.OisRateHelper(SOFR, V, t, q) for t, q in SEVEN[:-1]]
    pillars = sorted([d for d, _ in zz.calibrate_curve(V, helpers).pillars()[1:]] + [D(2033, 3, 21)])
    return helpers + [zz.DepositRateHelper(V, "1Y", 0.0400, "ACT/360")], pillars


def test_every_smoothing_up_to_1e8_converges_and_the_smallest_keep_the_quoted_pillars():
    helpers, pillars = sweep_list()
    unquoted = pillars.index(D(2033, 3, 21))

    def fit(smoothing):
        curve = zz.calibrate_curve(V, helpers, pillars=pillars, smoothing=smoothing)
        return np.array([curve.discount(d) for d in pillars])

    at_1e_9 = fit(1e-9)
    for smoothing in (5e-324, 1e-200, 1e-20, 1e-12):
        got = fit(smoothing)
        assert np.delete(got, unquoted) == pytest.approx(np.delete(at_1e_9, unquoted), abs=1e-9), smoothing
        assert got[unquoted] == pytest.approx(at_1e_9[unquoted], abs=1e-9), smoothing
    large = [fit(s) for s in (1e6, 1e7, 3e7, 1e8)]
    # At a large smoothing the curve is the smoothest the quotes allow, and stays there.
    assert large[-1] == pytest.approx(large[1], abs=1e-9)
    five = zz.CurveCalibrator(V, interp="NaturalCubic", smoothing=1e8,
                              pillars=[D(2027, 3, 22), D(2028, 3, 22), D(2031, 3, 20), D(2033, 3, 22), D(2036, 3, 22)])
    for helper in helpers[:-1]:
        five.add_helper(helper)
    assert 0 < five.calibrate().discount().discount(D(2036, 3, 22)) < 1


def test_a_smoothed_list_with_many_pillars_of_its_own_returns_its_optimum():
    # 330 weekly pillars, seven swaps: the smoothing alone fixes all but seven directions.
    quotes = (("1M", .043), ("6M", .041), ("1Y", .0395), ("2Y", .037), ("3Y", .036), ("5Y", .0355), ("10Y", .0369))
    pillars = [V + dt.timedelta(days=7 * k) for k in range(1, 331)]
    many = zz.CurveCalibrator(V, interp="NaturalCubic", smoothing=1e-6, pillars=pillars)
    for tenor, quote in quotes:
        many.add_helper(zz.OisRateHelper(SOFR, V, tenor, quote))
    curve = many.calibrate().discount()
    ctx = zz.MarketContext(V)
    ctx.set_single_curve()
    misses = [SOFR.swap(t, notional=1.0).build_in(ctx).par_rate_with(curve) - q for t, q in quotes]
    # A smoothing of 1e-6 on weekly zero-rate curvature costs the quotes almost nothing.
    assert max(abs(m) for m in misses) < 1e-7


# Two eight-decade lists where a heavy 1M deposit disagrees with the swaps beside it, so the objective keeps a large
# residual and is flat to double precision along the light long swaps' pillars (a 3e-3 move in a DF changes it by a
# few parts in 1e15). Their optimum, by Gauss-Newton at 80 digits in tools/calibration/high_precision_optimum.py
# (8 0 61 and 8 1 65), is still fixed: each light swap reprices at its own scale. A finite-difference search in double
# drifts by up to 3e-3 along those pillars, so these lists are held to the high-precision figures.
HEAVY_DEPOSIT_LISTS = [
    ([("ois", ESTR, "1M", 0.04940201410356172), ("ois", ESTR, "3M", 0.043344055444190684),
      ("ois", ESTR, "6M", 0.04537839488585152), ("ois", ESTR, "2Y", 0.04258778844158375),
      ("ois", ESTR, "3Y", 0.048418046903813454), ("ois", ESTR, "15Y", 0.044087323906903834),
      ("ois", ESTR, "20Y", 0.04966497877745253), ("deposit", "1M", "ACT/365.FIXED", 0.04885748034011307)],
     [0.2366561908006056, 1e-08, 0.023435839870972575, 0.001386155406660962, 1.5817963755060655e-08,
      2.095075678021871e-07, 3.4693166519139207e-07, 1.0],
     [D(2026, 4, 21), D(2026, 6, 19), D(2026, 9, 21), D(2028, 3, 21), D(2029, 3, 20), D(2041, 3, 19), D(2046, 3, 20)],
     None,
     [0.9951965103635627856, 0.98866973400465225204, 0.9766908811670435459, 0.9183112135841379568,
      0.864795134489759891, 0.52058781327243394321, 0.35502993050892776726]),
    ([("ois", ESTR, "1Y", 0.03341751878657018), ("ois", ESTR, "2Y", 0.03332050417966282),
      ("ois", ESTR, "5Y", 0.03139347193759533), ("ois", ESTR, "20Y", 0.02987345498722952),
      ("deposit", "1Y", "ACT/365.FIXED", 0.028782999465079534), ("deposit", "1M", "ACT/360", 0.026509424574333067),
      ("deposit", "3M", "ACT/365.FIXED", 0.032596891006637096)],
     [0.35670266897195696, 1.4058313138596868e-08, 0.0003466617074689709, 1e-08, 0.00036475750418057186, 1.0,
      2.3515243699027042e-06],
     [D(2027, 3, 19), D(2028, 3, 21), D(2031, 3, 19), D(2046, 3, 20)],
     3.069747968023095e-10,
     [0.97254399528310155613, 0.93505301106060724571, 0.85482819836690398048, 0.55165160422887917923]),
]


@pytest.mark.parametrize("door", ["calibrate_lm", "calibrate", "with_base"])
@pytest.mark.parametrize("spec, weights, pillars, smoothing, optimum", HEAVY_DEPOSIT_LISTS,
                         ids=["no smoothing", "smoothing 3e-10"])
def test_a_flat_direction_beside_a_large_residual_lands_on_the_high_precision_optimum(
        door, spec, weights, pillars, smoothing, optimum):
    got = np.exp(solved(Problem(V, spec, weights, pillars, smoothing), door, smoothing))
    assert got == pytest.approx(optimum, abs=1e-12)


@pytest.mark.parametrize("decades", [3, 6, 8])
@pytest.mark.parametrize("smoothed", [False, True])
def test_random_lists_reach_the_independent_optimum_on_every_door(decades, smoothed):
    # A representative sample of tools/calibration/weighted_optimum_sweep.py: SOFR and ESTR swaps with deposits
    # between their pillars, some with a pillar no quote ends on.
    rng = random.Random(decades * 10 + smoothed)
    doors = ("calibrate_lm", "calibrate", "with_base")
    checked = 0
    while checked < 3:
        smoothing = 10.0 ** -rng.uniform(2, 12) if smoothed else None
        problem = random_problem(rng, V, decades, smoothing, rng.random() < 0.4)
        if smoothing is None and len(problem.spec) <= len(problem.pillars):
            continue
        door = doors[checked]
        # A list whose quotes leave a direction free (two quotes on one pillar beside a pillar only a third reads
        # with others) has no one optimum: it is refused, naming the first pillar that direction moves.
        unfixed = problem.unfixed_pillar(-0.03 * problem.t)
        if unfixed is not None:
            with pytest.raises(zz.KorvaneError, match=f"under-determined calibration: .* the pillar at {unfixed}"):
                solved(problem, door, smoothing)
            checked += 1
            continue
        got = solved(problem, door, smoothing)
        expected, lowest = problem.optimum(got)
        # The reference is stationary: its gradient is a small part of the one a step of 1e-5 away brings, or of
        # the sums it is made of where residuals at round-off leave its finite differences no finer.
        gradient, sums = problem.gradient(expected)
        away, _ = problem.gradient(expected + 1e-5)
        assert np.max(np.abs(gradient)) <= 1e-2 * np.max(np.abs(away)) + 0.2 * np.max(sums), (door, problem.spec)
        assert problem.objective(got) <= lowest * (1 + 1e-9) + problem.round_off(), (door, problem.spec)
        # Where a light quote alone fixes a direction beside a large residual, the objective is flat along it to
        # round-off and the reference's finite differences drift along it; the lists above hold such a direction
        # to its high-precision optimum.
        assert np.exp(got) == pytest.approx(np.exp(expected), abs=1e-7), (door, problem.spec)
        checked += 1


def test_calibrate_curve_takes_a_smoothing_below_any_resolution_as_given():
    # Unit weights through the one-shot door: every pillar is quoted, so a vanishing smoothing reprices every swap.
    helpers = [zz.OisRateHelper(SOFR, V, t, q) for t, q in SEVEN]
    exact = zz.calibrate_curve(V, helpers)
    pillars = [d for d, _ in exact.pillars()[1:]]
    for smoothing in (5e-324, 1e-30, 1e-15):
        curve = zz.calibrate_curve(V, helpers, pillars=pillars, smoothing=smoothing)
        assert [curve.discount(d) for d in pillars] == pytest.approx([exact.discount(d) for d in pillars], abs=1e-12)


@pytest.mark.parametrize("smoothed", [False, True])
def test_a_layer_over_a_flat_base_answers_as_the_curve_alone(smoothed):
    # The door must not decide the answer: over a base of discount factor 1 a layer is the curve, bit for bit, or
    # the same refusal.
    rng = random.Random(17 + smoothed)
    compared = 0
    while compared < 8:
        smoothing = 10.0 ** -rng.uniform(2, 40) if smoothed else None
        problem = random_problem(rng, V, 8, smoothing, rng.random() < 0.4)
        if smoothing is None and len(problem.spec) <= len(problem.pillars):
            continue
        try:
            alone = solved(problem, "calibrate", smoothing)
        except zz.KorvaneError as refused:
            with pytest.raises(zz.KorvaneError, match=re.escape(str(refused))):
                solved(problem, "with_base", smoothing)
        else:
            assert np.array_equal(alone, solved(problem, "with_base", smoothing)), problem.spec
        compared += 1
