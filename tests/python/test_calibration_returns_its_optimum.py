"""A least-squares fit that is not exact returns the optimum of its own objective, or is refused naming the pillar it
cannot place; every returned curve is read by the independent check of tests/python/optimum_check.py."""
import datetime as dt

import mpmath as mp
import pytest

import zadezozad as zz
from optimum_check import (DOORS, CurveList, Objective, Problem, V, check, digits_for, door_applies, estr_list,
                           fit, forward_flat_pair, from_sweep_list, heavy_weight, optimum_of, refused_pillar,
                           seven_weighted_sofr, sixty_quotes, sloped_base_layer, three_sofr)
from quote_jacobian_reference import sweep_list

D = dt.date


def fitted(door, listing):
    curve = fit(door, listing)
    verdict = check(listing, curve)
    assert verdict.fault is None, (door, verdict.fault)
    return curve


def refused_naming(door, listing, pillar):
    with pytest.raises(zz.KorvaneError) as refused:
        curve = fit(door, listing)
        pytest.fail(f"{door} returned {curve.pillars()} ({check(listing, curve).fault})")
    assert refused_pillar(str(refused.value)) == pillar, str(refused.value)


def optimum_or_named_refusal(door, listing):
    """A fit at its optimum, or a refusal naming one of the list's pillars with its reason."""
    try:
        curve = fit(door, listing)
    except zz.KorvaneError as e:
        assert "did not converge" not in str(e) and refused_pillar(str(e)) in listing.pillars, str(e)
        return
    assert check(listing, curve).fault is None


def known_fault(reason):
    """A case the library still gets wrong: strict, so the day it holds the mark must go."""
    return pytest.mark.xfail(strict=True, reason=reason)


def objective_gradient(problem, x):
    a, res = problem.system(x)
    return 2 * (a.T * mp.matrix(res))


def hessian_is_positive_definite(problem, x, h):
    """The objective's Hessian at x, by central differences of its gradient, has only positive eigenvalues."""
    hessian = mp.matrix(problem.m, problem.m)
    for k in range(problem.m):
        up, down = list(x), list(x)
        up[k] += h
        down[k] -= h
        column = (objective_gradient(problem, up) - objective_gradient(problem, down)) / (2 * h)
        for i in range(problem.m):
            hessian[i, k] = column[i]
    return min(mp.eigsy((hessian + hessian.T) / 2, eigvals_only=True)) > 0


# ------------------------------------------------------------------------------------------------ the check itself

@pytest.mark.parametrize("interp", ["LogLinear", "LinearZero", "ForwardFlat", "ConvexMonotone", "LogCubic",
                                    "NaturalCubic"])
def test_the_check_passes_an_exact_fit_on_every_scheme(interp):
    # An exact fit reprices every quote, so its rebuilt residuals vanish and no step moves anything; this also holds
    # the rebuilt curve to the returned one at every date a quote reads.
    listing = CurveList(V, [("deposit", "3M", "ACT/360", 0.041), ("ois", "USD-SOFR-OIS", "1Y", 0.0395),
                            ("future", D(2027, 6, 16), D(2027, 9, 15), 96.2), ("ois", "USD-SOFR-OIS", "2Y", 0.037),
                            ("ois", "USD-SOFR-OIS", "5Y", 0.0355), ("ois", "USD-SOFR-OIS", "10Y", 0.0369)],
                        interp=interp)
    if interp == "ForwardFlat":
        # A step curve reads a swap's payment dates only where a pillar sits on them: deposits and a future here.
        listing.spec = [("deposit", t, "ACT/360", q) for t, q in (("3M", 0.041), ("6M", 0.0405), ("1Y", 0.0395))]
        listing.spec.append(("future", D(2027, 6, 16), D(2027, 9, 15), 96.2))
        listing.weights = [1.0] * 4
    if interp in ("ForwardFlat", "ConvexMonotone"):
        # Not bootstrapped one pillar at a time: solved on the same pillars by the exact least-squares route.
        listing.pillars = [d for d, _ in fit("calibrate_curve", CurveList(V, listing.spec)).pillars()[1:]]
    fitted("calibrate_curve", listing)


def test_the_check_passes_known_optima_and_flags_known_faults():
    fitted("calibrate_lm", seven_weighted_sofr(1e-10))
    fitted("calibrate_curve", three_sofr(1e-9))
    # 0.7257428135 at 1e-10: a 31.5% zero rate on the pillar only the smoothing holds.
    bad = three_sofr(1e-10)
    curve = fit("calibrate_curve", bad)
    if abs(curve.discount(D(2027, 3, 22)) / 0.9944574042573 - 1) > 1e-9:
        assert check(bad, curve).fault.startswith("optimality: a Gauss-Newton step moves 2027-03-22")


def test_the_check_names_a_pillar_no_quote_reads():
    listing = forward_flat_pair(0.04841, 0.04841)
    curve = zz.calibrate_curve(V, listing.helpers(), interp="LogLinear", pillars=[D(2027, 3, 16)])
    # The same dates on a ForwardFlat curve with the payment date as a pillar: its factor cancels from the OIS.
    flat = CurveList(V, listing.spec, interp="ForwardFlat", smoothing=1e-6)
    nodes = [(D(2027, 3, 16), curve.discount(D(2027, 3, 16))), (D(2027, 3, 22), 7.0)]
    verdict = check(flat, zz.DiscountCurve.from_discount_factors(V, nodes, "ForwardFlat"))
    assert verdict.fault == "structural: nothing fixes 2027-03-22"


# ------------------------------------------------------------------------------------------------ the lists

QUARTER_DECADES = [1e-4, 1.78e-6, 1.78e-9, 1.1e-10, 1e-10, 9e-11, 3.16e-12, 3.16e-14, 1e-30, 5e-324]


@pytest.mark.parametrize("smoothing", QUARTER_DECADES)
def test_three_sofr_helpers_place_the_payment_date_on_the_smoothing_line(smoothing):
    curve = fitted("calibrate_curve", three_sofr(smoothing))
    assert curve.discount(D(2027, 3, 22)) == pytest.approx(0.9944574042573, rel=1e-12)


@pytest.mark.parametrize("quotes", [
    (0.04841, 0.04841), (0.04851, 0.04841)])
@pytest.mark.parametrize("door", ["calibrate_curve", "calibrate", "calibrate_lm"])
def test_a_forward_flat_pillar_nothing_reads_is_refused_by_name(door, quotes):
    refused_naming(door, forward_flat_pair(*quotes), D(2027, 3, 22))


@pytest.mark.parametrize("door, base", [(d, b) for d in ("with_base", "with_base_lm", "calibrate_spread_curve")
                                         for b in ("sloped", "flat")] + [("calibrate_curve", None)])
def test_a_monotone_convex_pillar_only_a_knot_forward_reads_is_refused_on_every_door(door, base):
    # The 20Y reads the pillar past its dates only through the knot forward at 2046-03-20, which the positivity
    # bound holds at some quotes: over a sloped base the layer's forwards are negative, the bound idle, and an exact
    # solve would put DF 1.1e49 there; over a flat one the bound holds it.
    listing = sloped_base_layer(((D(2027, 3, 16), 1.0), (D(2046, 3, 16), 1.0))) if base == "flat" else sloped_base_layer()
    if base is None:
        listing.base = None
    refused_naming(door, listing, D(2047, 3, 6))


# The ESTR list's 6M, 9M and FRA ask for forwards no curve on these pillars gives together (LogLinear leaves them 5 to
# 16bp off). A spline can instead run its last two pillars down by decades, so that the 15Y's last period pays its
# float leg alone, and at small smoothings each cubic objective has its one minimum there: searched at high precision
# from flat, random and LogLinear's curves, every start ends on the same point, at DF(2041-03-19) 1.8e-28 and
# DF(2051-05-21) 1.1e-221 on LogCubic at 1e-6, 5.9e-9 and 2.0e-94 at 1e-4, and 4.0e-15 at 2051-05-21 on NaturalCubic
# at 1e-4. Reached from LogLinear's fit, the steps toward it outgrow the cut a step is held to, and their whole
# lengths overshoot: a halving lands.
ESTR_FITS = [("LogLinear", 1e-6)] + [(i, s) for i in ("LogCubic", "NaturalCubic") for s in (1e-6, 1e-4, 1e-2, 1.0)
                                      if (i, s) != ("NaturalCubic", 1e-6)]


@pytest.mark.parametrize("interp, smoothing", ESTR_FITS)
def test_the_estr_list_fits_at_the_optimum_an_independent_search_finds(interp, smoothing):
    listing = estr_list(interp, smoothing)
    reference = optimum_of(listing, steps=40, start=fit("calibrate_curve", estr_list("LogLinear")))
    for door in ("calibrate_curve", "calibrate", "calibrate_lm"):
        curve = fitted(door, listing)
        for d in listing.pillars:
            assert curve.discount(d) == pytest.approx(reference.discount(d), rel=1e-6), (door, d)


def test_the_natural_cubic_estr_list_whose_steps_swing_about_its_minimum_fits_there():
    # At 3.16e-5 the minimum holds DF(2051-05-21) 6.3e-75. Near it the Gauss-Newton step is four times the way
    # there, so every step lands halved on its far side, 0.93 of the last distance off, and the norm cannot show the
    # fall: the swing's centre is where its moves sum. The reference is searched from flat.
    listing = estr_list("NaturalCubic", 3.16e-5)
    reference = optimum_of(listing)
    for door in ("calibrate_curve", "calibrate", "calibrate_lm"):
        curve = fitted(door, listing)
        for d in listing.pillars:
            assert curve.discount(d) == pytest.approx(reference.discount(d), rel=1e-9), (door, d)


def test_the_natural_cubic_estr_list_at_1e_6_has_its_minimum_below_every_double_and_is_refused_by_name():
    for door in ("calibrate_curve", "calibrate", "calibrate_lm"):
        refused_naming(door, estr_list("NaturalCubic"), D(2041, 3, 19))
    # The minimum every search ends on (from LogLinear's curve too, which runs off to it), held to 40 digits: its
    # Gauss-Newton step is round-off and its Hessian positive definite, a strict minimum, and there DF(2041-03-19)
    # is 3e-460, below the least double.
    old = mp.mp.dps
    try:
        mp.mp.dps = 40
        listing = estr_list("NaturalCubic")
        problem = Problem(listing, listing.pillars)
        near = ["9.5432236e-5", "0.0020656264", "0.0030281644", "0.000845757", "0.0078732972", "-1057.9858", "-10985.71"]
        x, _ = problem.descend([mp.mpf(v) for v in near], 20)
        a, res = problem.system(x)
        step = mp.lu_solve(a.T * a, -(a.T * mp.matrix(res)))
        assert all(abs(step[k]) < mp.mpf(10) ** -12 * max(abs(x[k]), 1) for k in range(problem.m))
        assert hessian_is_positive_definite(problem, x, mp.mpf(10) ** -12)
        assert mp.exp(x[5]) < mp.mpf(5e-324) * mp.mpf(10) ** -100
    finally:
        mp.mp.dps = old


def far_natural_cubic_sofr():
    """Seven SOFR quotes on five NaturalCubic pillars: FRAs and futures that disagree in the first year, which the
    spline's long knots, coupled to its short ones, are pulled to fit."""
    spec = [("ois", "USD-SOFR-OIS", "1M", 0.01296739311870599), ("ois", "USD-SOFR-OIS", "3Y", 0.011599955116513953),
            ("ois", "USD-SOFR-OIS", "15Y", 0.012396850622758766),
            ("fra", D(2026, 4, 9), D(2026, 7, 9), 0.010293317180271367, "ACT/365.FIXED"),
            ("fra", D(2026, 12, 14), D(2027, 6, 14), 0.007935534133319017, "ACT/365.FIXED"),
            ("future", D(2027, 2, 3), D(2027, 5, 5), 98.74390926728816),
            ("future", D(2027, 3, 14), D(2027, 6, 13), 98.80136714557008)]
    pillars = [D(2026, 4, 22), D(2027, 10, 6), D(2029, 3, 21), D(2041, 3, 20), D(2042, 2, 17)]
    return CurveList(V, spec, smoothing=1.7782794100389228e-200, interp="NaturalCubic", pillars=pillars)


def test_the_far_natural_cubic_sofr_list_has_a_strict_minimum_inside_double():
    # The search from a flat curve runs its last two zero rates up to 770% and 1020% in some hundred steps, the
    # objective falling by a tenth on the way, and settles: the Gauss-Newton step there is round-off, the Hessian
    # positive definite, and every day's discount factor a normal double (the least 2.5e-71, on the last pillar).
    old = mp.mp.dps
    try:
        listing = far_natural_cubic_sofr()
        mp.mp.dps = digits_for(listing)
        problem = Problem(listing, listing.pillars)
        near = ["-0.0012723829", "-0.019112469", "-0.034441423", "-115.2166", "-162.55339"]
        x, _ = problem.descend([mp.mpf(v) for v in near], 30)
        assert hessian_is_positive_definite(problem, x, mp.mpf(10) ** -12)
        nodes = [(d, float(mp.exp(v))) for d, v in zip(listing.pillars, x)]
    finally:
        mp.mp.dps = old
    curve = zz.DiscountCurve.from_discount_factors(V, nodes, "NaturalCubic")
    assert check(listing, curve).fault is None
    assert curve.discount(D(2041, 3, 20)) == pytest.approx(9.1636e-51, rel=1e-4)
    days = (listing.pillars[-1] - V).days
    assert min(curve.discount(V + dt.timedelta(days=n)) for n in range(1, days + 1)) > 2.2250738585072014e-308


@pytest.mark.parametrize("door", ["calibrate_curve", "calibrate", "calibrate_lm"])
def test_the_far_natural_cubic_sofr_list_fits_at_its_minimum(door):
    # The walk past a far step that found no landing crawls at its reach until the valley straightens.
    assert fitted(door, far_natural_cubic_sofr()).discount(D(2041, 3, 20)) == pytest.approx(9.1636e-51, rel=1e-4)


def estr_kinked_at_a_flat_segment():
    """Three ESTR OIS, two FRAs and a future on four monotone-convex pillars, the 7Y's end and payment dates two
    days apart."""
    spec = [("ois", "EUR-ESTR-OIS", "3Y", 0.04687688613262056), ("ois", "EUR-ESTR-OIS", "7Y", 0.041954260732152734),
            ("ois", "EUR-ESTR-OIS", "10Y", 0.04289507396329155),
            ("fra", D(2026, 7, 12), D(2027, 1, 10), 0.04728376446372282, "ACT/365.FIXED"),
            ("fra", D(2026, 12, 20), D(2027, 6, 20), 0.048264719282975835, "ACT/365.FIXED"),
            ("future", D(2027, 3, 5), D(2027, 6, 4), 95.7635920111944)]
    pillars = [D(2029, 3, 20), D(2033, 3, 19), D(2033, 3, 21), D(2036, 3, 19)]
    return CurveList(V, spec, smoothing=5.6234e-319, interp="ConvexMonotone", pillars=pillars)


# Where the last segment's forward is exactly zero: the high-precision search's end, held on that segment.
KINKED_MINIMUM = ("-0.13611661669593836", "-0.29162157562218813", "-0.34522331147013378", "-0.34522331147013378")


def test_the_monotone_convex_estr_list_has_a_minimum_on_a_kink_inside_double():
    # A forward above zero on the last segment caps the knot forward beside it near zero and the objective jumps up
    # more than threefold; one below zero, or the two pillars moved together, raise it smoothly. So every move off
    # the point raises the objective: a minimum on a kink, where the check has no step to read and passes.
    listing = estr_kinked_at_a_flat_segment()
    old = mp.mp.dps
    try:
        mp.mp.dps = 60
        problem = Problem(listing, listing.pillars)
        x = [mp.mpf(v) for v in KINKED_MINIMUM]
        here = problem.value(x)
        moves = [[s if k == j else 0 for k in range(4)] for j in range(4) for s in (1, -1)]
        moves += [[0, 0, s, s] for s in (1, -1)] + [[1, -1, 1, 1], [-1, 1, -1, -1]]
        for move in moves:
            for h in ("1e-4", "1e-6"):
                assert problem.value([v + mp.mpf(h) * d for v, d in zip(x, move)]) > here, (move, h)
    finally:
        mp.mp.dps = old
    nodes = [(d, float(mp.exp(mp.mpf(v)))) for d, v in zip(listing.pillars, KINKED_MINIMUM)]
    verdict = check(listing, zz.DiscountCurve.from_discount_factors(V, nodes, "ConvexMonotone"))
    assert verdict.fault is None and verdict.kinks


@known_fault("the walk leaves for a curve whose 2033-03-21 factor exceeds twenty, crawls there and is refused; no "
             "stage reads a point on a monotone-convex kink as an optimum")
@pytest.mark.parametrize("door", ["calibrate_curve", "calibrate", "calibrate_lm"])
def test_the_monotone_convex_estr_list_fits_at_its_kinked_minimum(door):
    curve = fit(door, estr_kinked_at_a_flat_segment())
    assert curve.discount(D(2036, 3, 19)) == pytest.approx(float(mp.exp(mp.mpf(KINKED_MINIMUM[3]))), rel=1e-9)


@pytest.mark.parametrize("smoothing", [
    1e-8,
    1e-9,
    1e-30,
    5e-324,
    None])
def test_a_weighted_sweep_list_fits_at_every_smoothing(smoothing):
    listing = from_sweep_list(sweep_list(7, 9, 0, 0))
    listing.smoothing = smoothing
    curve = fitted("calibrate", listing)
    if smoothing is None or smoothing <= 1e-30:
        assert curve.discount(D(2033, 3, 22)) == pytest.approx(0.8604840233042, rel=1e-9)


def test_the_weighted_sweep_list_has_the_optimum_its_refusals_miss():
    # Searched at high precision from the unsmoothed fit: the optimum the fits at 1e-30 and below must reach.
    listing = from_sweep_list(sweep_list(7, 9, 0, 0))
    listing.smoothing = None
    start = fit("calibrate", listing)
    listing.smoothing = 1e-30
    curve = optimum_of(listing, start=start)
    assert check(listing, curve).fault is None
    assert curve.discount(D(2033, 3, 22)) == pytest.approx(0.8604840233042, rel=1e-12)


@pytest.mark.parametrize("seven_year", [1.0, None, 1e-6, 1e-8])
def test_sixty_quotes_fit_with_the_seven_year_dropped_or_light(seven_year):
    listing = sixty_quotes(seven_year)
    curve = fit("calibrate", listing)
    verdict = check(listing, curve)
    # Dropped or light, the 7Y leaves its pillar to the later swaps' coupon dates, and the optimum puts DF 47.49 there,
    # where plain Gauss-Newton steps overshoot it by 2.6 times the way; residuals this large also move the rows a
    # step reads by more than their round-off over a step of 1e-9, so the fit settles only on rows read at its point.
    assert verdict.fault is None, verdict.fault
    if seven_year is None:
        # Searched at 34 digits from the 7Y at 3e-5 until the Gauss-Newton step moved nothing beyond 1e-14.
        assert curve.discount(D(2032, 11, 18)) == pytest.approx(47.4937878819, rel=1e-9)
        assert curve.discount(D(2075, 11, 19)) == pytest.approx(0.0821726345955, rel=1e-9)


def test_a_capped_check_says_it_did_not_converge():
    # The dropped 7Y needs some thirty carried steps; a cap below that is named as such, not as an unplaceable optimum.
    listing = sixty_quotes(None)
    calibrator = zz.CurveCalibrator(listing.reference, pillars=listing.pillars)
    for h, w in zip(listing.spec, listing.weights):
        calibrator.add_helper(listing.helper(h), w)
    with pytest.raises(zz.KorvaneError, match="did not converge"):
        calibrator.calibrate_lm(max_iterations=5)


def test_a_point_left_far_off_is_walked_back_to_the_pillar_no_search_places():
    # The loop leaves the 2029 pillar's log DF near -128; the check walked it back a unit a step and ran out of steps
    # ("did not converge at 2029-03-20"). Walked back in strides that double while they land, it reaches the pillar
    # the quotes barely read, whose step runs past double's range, as the high-precision search finds too.
    listing = CurveList(V, [("ois", "EUR-ESTR-OIS", "3M", 0.030393710643316647),
                            ("ois", "EUR-ESTR-OIS", "1Y", 0.03171310811558504),
                            ("ois", "EUR-ESTR-OIS", "3Y", 0.03174925741787599),
                            ("ois", "EUR-ESTR-OIS", "5Y", 0.02804594189089699),
                            ("deposit", "1M", "ACT/360", 0.03500146581045874),
                            ("deposit", "1Y", "ACT/360", 0.030722565235112725),
                            ("future", D(2027, 1, 2), D(2027, 4, 3), 96.8733419636833)],
                        weights=[0.0013560096514005377, 0.001008238026151129, 0.00011845825295844645,
                                 0.7474758522216934, 0.0008456104932772021, 0.007111043123245757, 1.0],
                        smoothing=1.7782794100389228e-291, interp="ForwardFlat",
                        pillars=[D(2026, 5, 2), D(2026, 6, 19), D(2027, 3, 19), D(2029, 3, 20), D(2031, 3, 19)])
    for door in ("calibrate", "calibrate_lm"):
        with pytest.raises(zz.KorvaneError, match="^the least-squares optimum cannot be placed in double precision"
                           ".* 2031-03-19 beyond round-off$"):
            fit(door, listing)
    searched = check(listing, optimum_of(listing, steps=20))
    assert searched.worst[0] == D(2031, 3, 19) and searched.worst[1] > 100.0, searched.fault


# Lists of eleven equally weighted quotes whose last pillars lie past every quote's payments, and whose optimum lies
# far down a valley that bends: from where the loop stops, each Gauss-Newton step asks for some hundreds more in the
# last log DF and grows a little each landing until the valley straightens.
# "natural cubic": SONIA on NaturalCubic at 1.8e-5. 2047-06-21 is read through the spline's moments by the 15Y's
# payments between 2036 and 2041; its log DF sits near -456 at the optimum (from near -74), the step growing from 195
# to 269 by a hundredth or two each landing.
# "log cubic": SOFR on LogCubic at 1.8e-68. 2046-03-21 and 2049-11-26 lie past the 20Y; their log DFs sit near -69 and
# -345 at the optimum, the step growing from 53 to 223 over eleven landings, by some fifteen percent each.
VALLEY_OIS = {
    "natural cubic": ("GBP-SONIA-OIS", {"1M": 0.037791571327893375, "1Y": 0.039929389681690186,
                                        "2Y": 0.03788870350822626, "5Y": 0.036933998191335374,
                                        "10Y": 0.036189386501594, "15Y": 0.038159412214027445}),
    "log cubic": ("USD-SOFR-OIS", {"1M": 0.02249849027304968, "1Y": 0.023102804046489803, "2Y": 0.018192912325613715,
                                   "7Y": 0.023093786125547758, "15Y": 0.02418765256217841, "20Y": 0.02384361149229932}),
}
VALLEY_OTHER_QUOTES = {
    "natural cubic": [("deposit", "6M", "ACT/365.FIXED", 0.042071063120693974),
                      ("deposit", "3M", "ACT/365.FIXED", 0.039929059873917205),
                      ("fra", D(2026, 7, 1), D(2026, 9, 30), 0.0409292331572999, "ACT/360"),
                      ("future", D(2026, 7, 14), D(2026, 10, 13), 95.94601087993043),
                      ("future", D(2027, 6, 10), D(2027, 9, 9), 96.25235968073878)],
    "log cubic": [("deposit", "1Y", "ACT/365.FIXED", 0.02318328103411187),
                  ("deposit", "1M", "ACT/365.FIXED", 0.022861868923346445),
                  ("fra", D(2026, 4, 12), D(2026, 7, 12), 0.01995604586877266, "ACT/360"),
                  ("future", D(2026, 4, 17), D(2026, 7, 17), 98.30089107949527),
                  ("future", D(2027, 7, 13), D(2027, 10, 12), 97.90197144891535)],
}
# Smoothing, scheme, pillars, and a bound on the last pillar's DF at the optimum.
VALLEY_CURVES = {
    "natural cubic": (1.778279410038923e-05, "NaturalCubic", [D(2026, 4, 16), D(2027, 3, 16), D(2028, 3, 16),
                      D(2031, 3, 17), D(2036, 3, 17), D(2041, 3, 18), D(2047, 6, 21)], 1e-190),
    "log cubic": (1.7782794100389228e-68, "LogCubic", [D(2026, 4, 22), D(2027, 3, 22), D(2028, 3, 22), D(2033, 3, 22),
                                                        D(2041, 3, 20), D(2046, 3, 21), D(2049, 11, 26)], 1e-140),
}


@pytest.mark.parametrize("valley", sorted(VALLEY_OIS))
@pytest.mark.parametrize("door", ["calibrate_curve", "calibrate", "calibrate_lm"])
def test_a_far_step_that_grows_along_a_bending_valley_is_followed_to_the_optimum(door, valley):
    # Refused as an optimum receding from the walk once its step had grown four landings in a row, though each landing
    # lowered the objective and the step grew by a few hundredths to a sixth each time, where the daily grids' runaway
    # steps grow by half or more (tests/python/test_calibration_daily_grid_optimum.py keeps those refused).
    code, ois = VALLEY_OIS[valley]
    smoothing, interp, pillars, below = VALLEY_CURVES[valley]
    spec = [("ois", code, tenor, rate) for tenor, rate in ois.items()] + VALLEY_OTHER_QUOTES[valley]
    listing = CurveList(V, spec, weights=[1.0] * len(spec), smoothing=smoothing, interp=interp, pillars=pillars)
    curve = fitted(door, listing)
    assert curve.discount(pillars[-1]) < below


def test_a_crawl_whose_step_stops_shrinking_is_refused_by_name_not_as_a_run_out_budget():
    # Monotone-convex, weights over five decades: the Gauss-Newton step from where the loop stops does not land even
    # cut sixteenfold, and damped steps crawl on with it hardly shrinking; the check ran out of steps ("did not
    # converge at 2033-03-16"). The high-precision search from a flat curve does not settle either.
    listing = CurveList(V, [("ois", "GBP-SONIA-OIS", "1M", 0.05303162011562503),
                            ("ois", "GBP-SONIA-OIS", "7Y", 0.05331581056598239),
                            ("fra", D(2026, 11, 7), D(2027, 2, 6), 0.052292018161169886, "ACT/360"),
                            ("fra", D(2026, 7, 9), D(2026, 10, 8), 0.045637322066423534, "ACT/360"),
                            ("future", D(2027, 1, 11), D(2027, 4, 12), 95.22100662148297)],
                        weights=[0.6458218674793018, 1.5827284208074925e-06, 3.101489563796198e-05, 1.0,
                                 4.530109662008944e-05],
                        smoothing=5.623413251903491e-74, interp="ConvexMonotone",
                        pillars=[D(2026, 4, 16), D(2029, 9, 30), D(2033, 3, 16)])
    for door in ("calibrate", "calibrate_lm"):
        with pytest.raises(zz.KorvaneError, match="^the least-squares optimum cannot be placed in double precision"
                           ".* 2033-03-16 beyond round-off$"):
            fit(door, listing)
    assert check(listing, optimum_of(listing, steps=20)).fault.startswith("optimality")


@pytest.mark.parametrize("heavy, weight", [
    ("2Y", 1.0),
    ("2Y", 1e48),
    ("1M", 1e44)])
def test_heavy_weights_give_their_optimum_or_a_refusal_with_its_reason(heavy, weight):
    listing = heavy_weight(heavy, weight)
    try:
        curve = fit("calibrate_lm", listing)
    except zz.KorvaneError as e:
        # A weight beyond eleven decades of the others may be refused, with its reason.
        assert "did not converge" not in str(e), str(e)
        return
    verdict = check(listing, curve)
    assert verdict.fault is None, verdict.fault


def test_every_door_returns_a_checked_optimum_on_a_smoothed_list_with_a_pillar_past_its_quotes():
    spec = [("deposit", "6M", "ACT/360", 0.0405), ("ois", "USD-SOFR-OIS", "1Y", 0.0395),
            ("ois", "USD-SOFR-OIS", "3Y", 0.036), ("ois", "USD-SOFR-OIS", "5Y", 0.0355)]
    pillars = [D(2026, 9, 16), D(2027, 3, 22), D(2029, 3, 20), D(2031, 3, 19), D(2036, 3, 17)]
    base = zz.DiscountCurve.from_discount_factors(V, [(D(2027, 3, 16), 0.97), (D(2036, 3, 17), 0.7)])
    for interp in ("LogLinear", "NaturalCubic"):
        for layer in (None, base):
            listing = CurveList(V, spec, interp=interp, pillars=pillars, smoothing=1e-6, base=layer)
            for door in DOORS:
                if door_applies(door, listing):
                    fitted(door, listing)


# ------------------------------------------------------------------------------------------------ found by the sweep

def agreeing_quotes_on_a_split_payment_date():
    """Nine quotes on nine pillars, but four quotes on the five pillars from 2028-03-21 (a day after the 2Y's end,
    a day before its payment) on: refused naming 2028-03-21, even where the quotes agree."""
    q = 0.008243072919992923
    spec = [("ois", "USD-SOFR-OIS", t, q) for t in ("3M", "6M", "1Y", "2Y", "5Y", "7Y", "10Y")]
    spec += [("deposit", "3M", "ACT/360", q), ("future", D(2026, 9, 2), D(2026, 12, 2), 100 - 100 * q)]
    pillars = [D(2026, 6, 23), D(2026, 9, 22), D(2026, 12, 21), D(2027, 3, 22), D(2028, 3, 21), D(2028, 3, 22),
               D(2031, 3, 20), D(2033, 3, 22), D(2036, 3, 20)]
    return CurveList(V, spec, pillars=pillars)


def forward_flat_far_from_its_quotes():
    """A ForwardFlat curve whose 7Y quote is returned 19% off (DF 5.4e-11 at 2033-03-22)."""
    spec = [("ois", "USD-SOFR-OIS", "1M", 0.017944272101979887), ("ois", "USD-SOFR-OIS", "7Y", 0.017750757469042915),
            ("deposit", "6M", "ACT/365.FIXED", 0.020372546614402916)]
    return CurveList(V, spec, weights=[0.00015850475648486473, 1.0, 4.6359541341932856e-07],
                     smoothing=1.7782794100389229e-96, interp="ForwardFlat",
                     pillars=[D(2026, 4, 22), D(2033, 3, 22), D(2038, 9, 29)])


def monotone_convex_forward_at_its_bound():
    """A monotone-convex fit whose forward before 2028-03-21 sits at its zero bound, so that the future inside that
    segment reads no pillar there, leaving the four pillars from 2028-03-21 on to three quotes."""
    spec = [("ois", "USD-SOFR-OIS", t, q) for t, q in (("6M", 0.0018120100912974585), ("2Y", -0.0001862995783934924),
                                                        ("5Y", -0.0006412156996783349), ("20Y", 0.0034801949001499527))]
    spec += [("deposit", "3M", "ACT/365.FIXED", 0.0004020002067844511),
             ("future", D(2026, 12, 21), D(2027, 3, 22), 100.31120365653462),
             ("future", D(2026, 8, 6), D(2026, 11, 5), 100.22707986196652)]
    return CurveList(V, spec, interp="ConvexMonotone",
                     pillars=[D(2026, 9, 22), D(2028, 3, 21), D(2028, 3, 22), D(2031, 3, 20), D(2046, 3, 21)])


def monotone_convex_with_inconsistent_quotes():
    """Eight unit-weight quotes on six monotone-convex pillars, residuals of 1e-3: a point the fit's steps settle on
    with rows read a few steps earlier sits 4.5e-9 off its optimum at 2028-09-14."""
    spec = [("ois", "GBP-SONIA-OIS", t, q) for t, q in (
        ("3M", 0.04026837763855211), ("2Y", 0.03287857150251621), ("3Y", 0.03734972950370073),
        ("5Y", 0.03721816582469434), ("10Y", 0.03978124092053147))]
    spec += [("fra", D(2026, 9, 22), D(2026, 12, 22), 0.035534890267007346, "ACT/360"),
             ("future", D(2026, 8, 11), D(2026, 11, 10), 96.10915640012529),
             ("future", D(2026, 11, 26), D(2027, 2, 25), 96.20313787556852)]
    return CurveList(V, spec, smoothing=5.623413251903491e-68, interp="ConvexMonotone",
                     pillars=[D(2026, 6, 16), D(2028, 3, 16), D(2028, 9, 14), D(2029, 3, 16), D(2031, 3, 17),
                              D(2036, 3, 17)])


def monotone_convex_one_month_against_its_deposit():
    """Five unit-weight SONIA quotes on three monotone-convex pillars at smoothing 5.6e-79, the 1M swap and the 3M
    deposit pulling the first pillar apart: settled on rows read a chord of steps earlier, the point sat 3.3e-7 of
    2026-04-16's size off its optimum, a move the objective resolves."""
    spec = [("ois", "GBP-SONIA-OIS", t, q) for t, q in (
        ("1M", 0.023313664044548457), ("1Y", 0.026489490578638763), ("7Y", 0.026164962844712838))]
    spec += [("deposit", "3M", "ACT/360", 0.025557850831950953),
             ("future", D(2026, 11, 6), D(2027, 2, 5), 97.91387636182994)]
    return CurveList(V, spec, smoothing=5.623413251903491e-79, interp="ConvexMonotone",
                     pillars=[D(2026, 4, 16), D(2027, 3, 16), D(2033, 3, 16)])


def monotone_convex_quotes_that_agree_weighted_nine_decades_apart():
    """Twelve SONIA quotes at one level, weighted from 4.9e-9 to 1, on eight monotone-convex pillars at smoothing
    1e-104: settled on rows read a chord of steps earlier, the point sat 3.2e-8 of 2026-09-16's size off its
    optimum, a move the objective resolves."""
    q = 0.002560527404365966
    spec = [("ois", "GBP-SONIA-OIS", t, q) for t in ("1M", "3M", "6M", "1Y", "5Y", "15Y", "20Y")]
    spec += [("deposit", "1M", "ACT/360", q),
             ("fra", D(2026, 7, 17), D(2026, 10, 16), q, "ACT/360"),
             ("fra", D(2026, 10, 11), D(2027, 4, 11), q, "ACT/360"),
             ("future", D(2026, 10, 18), D(2027, 1, 17), 100.0 - 100.0 * q),
             ("future", D(2026, 10, 7), D(2027, 1, 6), 100.0 - 100.0 * q)]
    return CurveList(V, spec, weights=[6.018413101848201e-07, 0.11041248222923523, 9.90378852386028e-09,
                                       0.08619118727770647, 0.07797479233399171, 1.0, 0.03675287687138996,
                                       0.0003988579650259157, 0.0006676425659160286, 4.864680141393836e-09,
                                       0.0007065901331340823, 1.2773121178314976e-05],
                     smoothing=1e-104, interp="ConvexMonotone",
                     pillars=[D(2026, 3, 31), D(2026, 4, 16), D(2026, 6, 16), D(2026, 9, 16), D(2027, 3, 16),
                              D(2031, 3, 17), D(2041, 3, 18), D(2046, 3, 16)])


def forward_flat_running_past_its_last_quote():
    """Seven unsmoothed quotes on four ForwardFlat pillars whose objective keeps falling as DF(2046-03-21) runs to
    zero: returned at 8e-10, where no quote reads the pillar any more."""
    spec = [("ois", "USD-SOFR-OIS", t, q) for t, q in (
        ("1M", 0.02443045966701057), ("3Y", 0.027980481657571093), ("7Y", 0.02542579041518721),
        ("20Y", 0.021920921605337814))]
    spec += [("deposit", "6M", "ACT/360", 0.02414982499817661), ("deposit", "3M", "ACT/360", 0.025262885181344497),
             ("fra", D(2026, 10, 11), D(2027, 1, 10), 0.027249125569002816, "ACT/365.FIXED")]
    return CurveList(V, spec, interp="ForwardFlat",
                     pillars=[D(2026, 4, 22), D(2029, 3, 21), D(2033, 3, 22), D(2046, 3, 21)])


def forward_flat_quotes_that_agree():
    """Thirteen ESTR quotes at one level on their own ForwardFlat pillars at smoothing 5.6e-78: the 2Y's first payment
    date is read only through a term that cancels where the quotes agree, and was returned at DF 2.6e10."""
    q = 0.012446554133033264
    spec = [("ois", "EUR-ESTR-OIS", t, q) for t in ("1M", "1Y", "2Y", "3Y", "10Y", "15Y", "20Y")]
    spec += [("deposit", "1Y", "ACT/360", q), ("deposit", "6M", "ACT/365.FIXED", q),
             ("fra", D(2026, 5, 24), D(2026, 11, 22), q, "ACT/365.FIXED"), ("fra", D(2026, 6, 7), D(2026, 9, 6), q, "ACT/360"),
             ("future", D(2027, 2, 3), D(2027, 5, 5), 100 - 100 * q), ("future", D(2026, 10, 31), D(2027, 1, 30), 100 - 100 * q)]
    pillars = [D(2026, 4, 21), D(2026, 9, 6), D(2026, 9, 16), D(2026, 11, 22), D(2027, 1, 30), D(2027, 3, 16),
               D(2027, 3, 19), D(2027, 5, 5), D(2028, 3, 21), D(2029, 3, 20), D(2036, 3, 19), D(2041, 3, 19),
               D(2046, 3, 20)]
    return CurveList(V, spec, smoothing=5.623413251903491e-78, interp="ForwardFlat", pillars=pillars)


def linear_zero_layer_with_weights_nine_decades_apart():
    """A LinearZero layer over a sloped base, weights from 1.9e-8 to 1: its steps kept wandering 2e-6 about
    2028-03-21 while the objective could not tell them apart, and the point was returned. Carried on, it is
    returned 2.3e-9 off: where one unit of round-off in its rows moves the exact step by 1e-15, solves of those rows
    with their entries drawn gap by 2e-8, and the step within that gap is read as round-off."""
    spec = [("ois", "EUR-ESTR-OIS", t, q) for t, q in (
        ("1Y", 0.04085612553787069), ("2Y", 0.04502852026975567), ("3Y", 0.045143104864611164),
        ("15Y", 0.0412898483431671), ("20Y", 0.044605075147636675))]
    spec += [("deposit", "6M", "ACT/365.FIXED", 0.04160716533337244),
             ("fra", D(2026, 6, 21), D(2026, 12, 20), 0.04212919752340877, "ACT/360")]
    base = zz.DiscountCurve.from_discount_factors(V, [(D(2034, 5, 28), 0.6507098315125915),
                                                      (D(2051, 10, 29), 0.1354715159401592),
                                                      (D(2061, 7, 31), 0.03809768194375819)])
    return CurveList(V, spec, weights=[0.013127232546347333, 2.642239726919293e-07, 1.891832270747001e-08,
                                       9.863916510018388e-08, 3.557925086872487e-07, 0.11891972952717902, 1.0],
                     smoothing=1.778279410038923e-26, interp="LinearZero", base=base,
                     pillars=[D(2027, 3, 19), D(2028, 3, 21), D(2028, 9, 19), D(2029, 3, 20), D(2041, 3, 19),
                              D(2046, 3, 20)])


def linear_zero_layer_at_unit_weights():
    """The same layer with every quote at weight 1, as calibrate_spread_curve takes it: that door has no weights."""
    listing = linear_zero_layer_with_weights_nine_decades_apart()
    listing.weights = [1.0] * len(listing.spec)
    return listing


def log_cubic_layer_pulled_past_its_smoothing():
    """Eleven SOFR quotes on a LogCubic layer at smoothing 1.8e-141 over a base of one node: the rows read one
    direction of the long pillars only below round-off of their entries, yet their residuals pull along it; the
    smoothing is far too small to hold it, the optimum lies 4e8 times 2038-09-19's log discount factor away, and the
    point the loop settled on was returned."""
    spec = [("ois", "USD-SOFR-OIS", t, q) for t, q in (
        ("1M", 0.041973289575558445), ("3M", 0.03880552434370874), ("2Y", 0.03736389166468648),
        ("3Y", 0.036064172071924465), ("10Y", 0.04081829018098225), ("15Y", 0.03906934463397363),
        ("20Y", 0.04062124620848349))]
    spec += [("deposit", "3M", "ACT/365.FIXED", 0.037244750251379306),
             ("fra", D(2026, 4, 13), D(2026, 10, 12), 0.038225781520505535, "ACT/365.FIXED"),
             ("fra", D(2026, 10, 8), D(2027, 4, 8), 0.04061098326646971, "ACT/360"),
             ("future", D(2026, 7, 2), D(2026, 10, 1), 96.01345976686957)]
    base = zz.DiscountCurve.from_discount_factors(V, [(D(2027, 2, 23), 1.0015144686548652)])
    return CurveList(V, spec, smoothing=1.7782794100389228e-141, interp="LogCubic", base=base,
                     pillars=[D(2026, 4, 22), D(2026, 6, 23), D(2028, 3, 21), D(2028, 3, 22), D(2029, 3, 21),
                              D(2036, 3, 20), D(2038, 9, 19), D(2041, 3, 20), D(2046, 3, 21)])


def forward_flat_future_inside_one_segment():
    """Ten ESTR quotes on seven ForwardFlat pillars at smoothing 3e-271: the quotes leave two directions of the long
    pillars to the smoothing, and the future's two dates fall in 2027-03-19's flat segment, so its row reads that
    pillar only by round-off of terms that cancel; read as a quote's pull, it held 2027-03-19 at DF 2.93, off the
    smoothing's line."""
    spec = [("ois", "EUR-ESTR-OIS", t, q) for t, q in (
        ("1M", 0.028397420864219782), ("3M", 0.02809265620115515), ("1Y", 0.03107333846854595),
        ("2Y", 0.026082617191958077), ("7Y", 0.030742922838864848), ("20Y", 0.02487289519256381))]
    spec += [("deposit", "1Y", "ACT/365.FIXED", 0.03212636897653252),
             ("fra", D(2026, 6, 19), D(2026, 9, 18), 0.030914008348345713, "ACT/360"),
             ("fra", D(2026, 5, 5), D(2026, 11, 3), 0.02513657421634628, "ACT/365.FIXED"),
             ("future", D(2027, 5, 26), D(2027, 8, 25), 97.3658356876429)]
    return CurveList(V, spec, smoothing=3.162277660168379e-271, interp="ForwardFlat",
                     pillars=[D(2026, 4, 21), D(2026, 6, 19), D(2027, 3, 19), D(2027, 9, 19), D(2028, 3, 21),
                              D(2033, 3, 21), D(2046, 3, 20)])


def log_linear_list_weighted_ten_decades_apart():
    """Ten ESTR quotes on seven LogLinear pillars, weights from 6.8e-11 to 1, quotes that disagree so far that the
    optimum puts 2026-04-03 at a discount factor of 6.5e-18. The check's draws of its rows' round-off, each solved
    afresh, gapped by as much as the step they were read against, a share of that step itself, and the point was
    returned where the exact Gauss-Newton step still moves 2026-04-03 by 1.1e-9 of its size."""
    spec = [("ois", "EUR-ESTR-OIS", t, q) for t, q in (
        ("1M", 0.023498185721473823), ("3M", 0.021693310659386938), ("6M", 0.02512378144883675),
        ("1Y", 0.025797817844226675), ("2Y", 0.023090645392533728), ("5Y", 0.027538339142658106))]
    spec += [("fra", D(2026, 11, 17), D(2027, 2, 16), 0.024249150204578684, "ACT/360"),
             ("fra", D(2026, 12, 28), D(2027, 3, 29), 0.022155418299564588, "ACT/360"),
             ("future", D(2026, 9, 25), D(2026, 12, 25), 97.50684371118011),
             ("future", D(2027, 4, 22), D(2027, 7, 22), 97.6633421727587)]
    return CurveList(V, spec, weights=[1.0603935207495797e-05, 0.11153209946784967, 1.511836988613236e-09,
                                       6.753399832124554e-11, 2.4633962736561054e-07, 1.0, 3.1674942601833524e-08,
                                       0.005477720914069081, 1.271462639395658e-10, 1.329792839729757e-05],
                     smoothing=3.162277660168379e-180, interp="LogLinear",
                     pillars=[D(2026, 4, 3), D(2026, 4, 21), D(2026, 6, 19), D(2026, 9, 21), D(2027, 3, 19),
                              D(2028, 3, 21), D(2031, 3, 19)])


def linear_zero_list_weighted_eleven_decades_apart():
    """Nine ESTR quotes on eight LinearZero pillars at smoothing 3.2e-44, weights from 2.8e-11 to 1. Rows recorded a
    chord of steps back drifted by well under their targets' round-off, times their residuals, yet that drift fell on
    a direction only the lightest rows read: the loop settled where the stale rows' gradient vanished, and the exact
    Gauss-Newton step from the point returned still moved 2031-03-19 by 2.3e-9 of its size."""
    spec = [("ois", "EUR-ESTR-OIS", t, q) for t, q in (
        ("3M", 0.035905515896956466), ("2Y", 0.0334016587979121), ("5Y", 0.03166595226251744),
        ("7Y", 0.03686398141058918), ("10Y", 0.03151412768130465), ("20Y", 0.03167441269390561))]
    spec += [("deposit", "1M", "ACT/365.FIXED", 0.03212742301954719),
             ("deposit", "6M", "ACT/360", 0.031506254127559814),
             ("fra", D(2026, 9, 30), D(2027, 3, 31), 0.03167157656904587, "ACT/365.FIXED")]
    return CurveList(V, spec, weights=[0.004142695316364673, 2.8382857290705984e-11, 7.756623423962471e-07, 1.0,
                                       1.8744875132455446e-06, 2.8004605140188888e-08, 0.0029548958221632276,
                                       0.03403612859511275, 1.390246783226155e-05],
                     smoothing=3.162277660168379e-44, interp="LinearZero",
                     pillars=[D(2026, 6, 19), D(2028, 3, 21), D(2031, 3, 19), D(2033, 3, 21), D(2036, 3, 19),
                              D(2041, 3, 19), D(2046, 3, 20), D(2050, 11, 4)])


def monotone_convex_quotes_that_agree_on_inserted_pillars():
    """Eleven SOFR quotes that agree at 0.196%, unit weights, on eight ConvexMonotone pillars at smoothing 3.2e-71:
    the flat curve sits on the boundary of every monotone-convex sector, and rows recorded 2.6e-10 away read some
    entries 8% apart. The point the loop settled on such rows was returned where the exact Gauss-Newton step still
    moved 2026-04-22 by 5.9e-8 of its size."""
    q = 0.0019644580724133397
    spec = [("ois", "USD-SOFR-OIS", t, q) for t in ("1M", "3M", "6M", "3Y", "5Y", "7Y", "10Y")]
    spec += [("deposit", "1Y", "ACT/360", q), ("fra", D(2026, 12, 29), D(2027, 6, 29), q, "ACT/360"),
             ("fra", D(2026, 8, 11), D(2027, 2, 9), q, "ACT/360"),
             ("future", D(2026, 4, 22), D(2026, 7, 22), 100 - 100 * q)]
    return CurveList(V, spec, smoothing=3.1622776601683792e-71, interp="ConvexMonotone",
                     pillars=[D(2026, 4, 22), D(2026, 6, 23), D(2026, 9, 22), D(2027, 12, 21), D(2029, 3, 21),
                              D(2031, 3, 20), D(2033, 3, 22), D(2036, 3, 20)])


def natural_cubic_layer_read_at_roundoff():
    """Eight SOFR quotes on a NaturalCubic layer at smoothing 3.2e-239 over a two-node base, weights nine decades
    apart: the quotes read the direction that moves 2049-08-04 most only some four units of round-off above nothing,
    the light 6M's residual of 0.7% lies along it, and the smoothing holds nothing there. The point the loop settled
    on was returned; the exact Gauss-Newton step from it moves 2049-08-04 by 1.4e11 times its log discount factor."""
    spec = [("ois", "USD-SOFR-OIS", t, q) for t, q in (
        ("6M", -0.0031276428187336515), ("3Y", 0.0032330740667418437), ("5Y", 0.0023379019118643382),
        ("7Y", -0.00044245145371493494), ("15Y", -0.0033392517876647157), ("20Y", 0.0027753961455203435))]
    spec += [("fra", D(2026, 12, 11), D(2027, 6, 11), -0.0005523202499755743, "ACT/360"),
             ("fra", D(2026, 9, 9), D(2027, 3, 10), -0.004030161265357506, "ACT/360")]
    base = zz.DiscountCurve.from_discount_factors(V, [(D(2034, 6, 14), 0.7361392968052402),
                                                      (D(2048, 10, 9), 0.3128486126243129)])
    listing = CurveList(V, spec, weights=[1.1155106991989242e-09, 1.0, 3.8398683675132876e-07, 0.009082626558241493,
                                          3.8755238230037454e-05, 0.0006666758830248147, 1.1908001246679144e-06,
                                          4.1762336561814986e-07],
                        smoothing=3.162277660168379e-239, interp="NaturalCubic", base=base,
                        pillars=[D(2026, 9, 22), D(2029, 3, 20), D(2029, 3, 21), D(2031, 3, 20), D(2033, 3, 22),
                                 D(2041, 3, 20), D(2046, 3, 21), D(2049, 8, 4)])
    returned = [1.0249553536973506, 1.1073865953221778, 1.1074645019324807, 1.1904711918398494, 1.3020810861046952,
                2.1402137370433807, 2.5873155754758366, 2.8190249206310316]
    return listing, returned


def monotone_convex_layer_read_below_the_cut():
    """Eleven SOFR quotes on a ConvexMonotone layer at smoothing 3.2e-56, weights nine decades apart: only the light
    20Y reads the last pillar, and the direction it leaves the 10Y to read faintly holds the residuals' whole norm;
    the loop could not settle, the smoothing's limit was taken, and the exact Gauss-Newton step from it moves
    2049-01-23 by 3e10 times its log discount factor."""
    spec = [("ois", "USD-SOFR-OIS", t, q) for t, q in (
        ("3M", 0.02424699175851815), ("6M", 0.02367560078200242), ("2Y", 0.022798666338889332),
        ("3Y", 0.01808175372490888), ("5Y", 0.02050194824689579), ("10Y", 0.022733824639469182),
        ("20Y", 0.01973819391233701))]
    spec += [("deposit", "1M", "ACT/365.FIXED", 0.018230849038621023),
             ("fra", D(2026, 7, 17), D(2026, 10, 16), 0.021550152676869227, "ACT/365.FIXED"),
             ("future", D(2027, 7, 3), D(2027, 10, 2), 97.51345943196256),
             ("future", D(2027, 1, 4), D(2027, 4, 5), 98.03070478496471)]
    base = zz.DiscountCurve.from_discount_factors(V, [(D(2045, 1, 15), 0.5124458303025793)])
    listing = CurveList(V, spec, weights=[7.29084538349629e-09, 9.350225663044813e-08, 2.771535349012258e-06,
                                          2.119064270201171e-08, 0.12114162919548402, 1.7641132420862711e-07,
                                          3.1656914168873566e-07, 1.2239744566657845e-09, 1.2919722474065423e-08,
                                          4.81955593380858e-07, 1.0],
                        smoothing=3.1622776601683795e-56, interp="ConvexMonotone", base=base,
                        pillars=[D(2026, 6, 23), D(2026, 9, 22), D(2027, 6, 22), D(2028, 3, 22), D(2029, 3, 21),
                                 D(2031, 3, 20), D(2036, 3, 20), D(2046, 3, 21), D(2049, 1, 23)])
    returned = [1.001767384873033, 1.0063388853478057, 1.0181482811042266, 1.0257270680396267, 1.0506915393258733,
                1.0774060472711893, 1.1338342908407344, 1.3806133063238955, 1.5618134362755096]
    return listing, returned


def natural_cubic_quotes_that_agree_at_a_denormal_smoothing():
    """Twelve SONIA quotes at one level on NaturalCubic pillars at smoothing 1e-309 (its square is zero in double),
    weights eleven decades apart: the quotes read the direction of the two long pillars at 2e-13 of their rows, and
    the residuals lie along it; the exact Gauss-Newton step from the point returned moves 2047-11-26 by 3.3e5 times
    its log discount factor."""
    q = 0.03817571834243387
    spec = [("ois", "GBP-SONIA-OIS", t, q) for t in ("1M", "3M", "6M", "1Y", "2Y", "20Y")]
    spec += [("deposit", "1M", "ACT/360", q), ("deposit", "3M", "ACT/365.FIXED", q),
             ("fra", D(2027, 1, 2), D(2027, 7, 3), q, "ACT/360"), ("fra", D(2026, 7, 7), D(2027, 1, 5), q, "ACT/360"),
             ("future", D(2026, 12, 25), D(2027, 3, 26), 100 - 100 * q),
             ("future", D(2027, 4, 11), D(2027, 7, 11), 100 - 100 * q)]
    listing = CurveList(V, spec, weights=[3.831456801267525e-06, 0.0003714672057075897, 0.6531147101003922,
                                          3.3444613710496896e-06, 1.584285822227851e-06, 0.8467031686715427, 1.0,
                                          2.216356345119193e-05, 4.02770533587052e-11, 0.4521371753821768,
                                          3.664943188051118e-06, 1.449356163869078e-11],
                        smoothing=1e-309, interp="NaturalCubic",
                        pillars=[D(2026, 4, 16), D(2026, 6, 16), D(2026, 9, 16), D(2027, 3, 16), D(2027, 9, 15),
                                 D(2028, 3, 16), D(2046, 3, 16), D(2047, 11, 26)])
    returned = [0.9967234177602411, 0.9904693402095416, 0.981118621639771, 0.9625081100193134, 0.9455372193476362,
                0.9277411978893582, 0.34685792576686264, 0.14390603677722297]
    return listing, returned


def forward_flat_swap_reading_its_last_payment_faintly():
    """Six SOFR quotes on four ForwardFlat pillars at smoothing 3.2e-214: the 3Y reads 2029-03-21 only through its
    last payment, whose discount factor had run down to 1.4e-10, at 4e-13 of its row; its 4.6% residual pulls on,
    the smoothing's pull is below double's range, and the point was returned where the exact Gauss-Newton step moves
    that pillar by 4.6e9 times its log discount factor, a fall the objective cannot show in double."""
    spec = [("ois", "USD-SOFR-OIS", "6M", 0.0477307728654113), ("ois", "USD-SOFR-OIS", "3Y", 0.052502501461441024),
            ("deposit", "6M", "ACT/360", 0.05081134533937448), ("deposit", "3M", "ACT/365.FIXED", 0.049446755055863156),
            ("fra", D(2027, 1, 5), D(2027, 7, 6), 0.048434098530591656, "ACT/365.FIXED"),
            ("future", D(2026, 7, 16), D(2026, 10, 15), 94.90513996327985)]
    listing = CurveList(V, spec, weights=[1.0, 1.0216205385109346e-09, 1.4484528731663629e-08, 0.027103335579060674,
                                          4.658182851945895e-10, 0.01293131753489047],
                        smoothing=3.1622776601683794e-214, interp="ForwardFlat",
                        pillars=[D(2026, 9, 19), D(2026, 9, 22), D(2029, 3, 21), D(2035, 9, 24)])
    returned = [46.05513413966212, 0.9872850773616526, 1.3890224652984813e-10, 6.405410593609852e-63]
    return listing, returned


def forward_flat_future_read_by_cancelling_terms_only():
    """Three light SOFR quotes on three ForwardFlat pillars at smoothing 3.2e-158: the future's two dates fall in one
    flat segment, so its row is only the round-off of terms that cancel, and the quotes leave one direction of
    2026-09-22 and 2031-03-20 to the smoothing. The loop's own steps read that round-off as the future's pull and
    settled there; the point was returned 9.1e-6 of 2031-03-20's log discount factor off the smoothing's line."""
    spec = [("ois", "USD-SOFR-OIS", "6M", 0.03760006963762301), ("ois", "USD-SOFR-OIS", "5Y", 0.03758947228315541),
            ("future", D(2026, 10, 30), D(2027, 1, 29), 96.40888092695528)]
    return CurveList(V, spec, weights=[5.3365665030568003e-05, 7.55686456495604e-06, 4.533743615330996e-09],
                     smoothing=3.1622776601683794e-158, interp="ForwardFlat",
                     pillars=[D(2026, 6, 19), D(2026, 9, 22), D(2031, 3, 20)])


def log_linear_layer_read_through_pillar_differences():
    """Five ESTR quotes on a LogLinear layer of three pillars over a one-node base at smoothing 1e-137, weights from
    2e-6 to 1: the two FRAs and the future read 2026-09-21 and 2031-03-19 only through their difference, so their
    common move is read by the two light OIS alone. The heavy rows' entries, opposite but for a few units of round-off,
    times their large residuals pulled that move as hard as the light rows; the point was returned where the exact
    Gauss-Newton step still moves 2026-06-18 by 2.3e-7 of its size."""
    spec = [("ois", "EUR-ESTR-OIS", "6M", 0.0168), ("ois", "EUR-ESTR-OIS", "5Y", 0.0175),
            ("fra", D(2026, 12, 28), D(2027, 3, 29), 0.0187, "ACT/360"),
            ("fra", D(2026, 12, 10), D(2027, 6, 10), 0.0157, "ACT/365.FIXED"),
            ("future", D(2027, 1, 15), D(2027, 4, 16), 97.96)]
    return CurveList(V, spec, weights=[1e-4, 2e-6, 0.03, 1.0, 5e-5], smoothing=1e-137, interp="LogLinear",
                     pillars=[D(2026, 6, 18), D(2026, 9, 21), D(2031, 3, 19)],
                     base=zz.DiscountCurve.from_discount_factors(V, [(D(2052, 1, 20), 0.3)]))


def log_linear_short_end_read_through_pillar_differences():
    """Ten ESTR quotes on six LogLinear pillars at smoothing 5.6e-154, weights from 2.8e-8 to 1: the FRAs and the first
    future read 2026-04-21 and 2027-03-19 only through their difference, so the first pillars' common move is left to
    the light 1M and 1Y. Returned where the exact step still moved 2026-04-21 by 2.5e-8."""
    spec = [("ois", "EUR-ESTR-OIS", t, q) for t, q in (
        ("1M", 0.041929249748186424), ("1Y", 0.038858175940934735), ("2Y", 0.041783667905626105),
        ("3Y", 0.0354994980737719), ("5Y", 0.0372883884050985), ("7Y", 0.04043614238832419))]
    spec += [("fra", D(2026, 9, 21), D(2026, 12, 21), 0.03608643753084154, "ACT/365.FIXED"),
             ("fra", D(2026, 10, 16), D(2027, 1, 15), 0.03571282019229282, "ACT/360"),
             ("future", D(2026, 5, 22), D(2026, 8, 21), 96.01541181975517),
             ("future", D(2027, 3, 20), D(2027, 6, 19), 95.90474162869764)]
    return CurveList(V, spec, weights=[1.1741436093582047e-07, 2.0615784836271684e-07, 2.77812718302808e-08, 1.0,
                                       0.2340018428844626, 8.362032796537271e-08, 0.009607007783600968,
                                       0.00016443743350297473, 0.014848520409452129, 1.4788658698090062e-05],
                     smoothing=5.623413251903491e-154, interp="LogLinear",
                     pillars=[D(2026, 4, 21), D(2027, 3, 19), D(2028, 3, 21), D(2029, 3, 20), D(2031, 3, 19),
                              D(2033, 3, 21)])


@pytest.mark.parametrize("door", ["calibrate_curve", "calibrate", "calibrate_lm"])
def test_a_pillar_only_the_smoothing_places_is_carried_past_a_read_that_cancels(door):
    fitted(door, forward_flat_future_inside_one_segment())


@pytest.mark.parametrize("door", ["with_base", "with_base_lm", "calibrate_spread_curve"])
def test_a_smoothing_too_small_to_hold_what_the_quotes_pull_on_is_refused_by_its_pillar(door):
    refused_naming(door, log_cubic_layer_pulled_past_its_smoothing(), D(2038, 9, 19))


def monotone_convex_crawl_onto_short_pillars():
    """Seven ESTR quotes at one level on four monotone-convex pillars, two of them within five weeks (log DFs -2.5e-3
    and -4.9e-3): the check's Gauss-Newton steps crawl to the optimum at a steady ratio of 0.22 and, unsummed, were
    refused as not converging before they reached it."""
    q = 0.04899101504594673
    spec = [("ois", "EUR-ESTR-OIS", t, q) for t in ("1M", "15Y", "20Y")]
    spec += [("deposit", "1M", "ACT/360", q), ("deposit", "1Y", "ACT/360", q),
             ("fra", D(2026, 7, 2), D(2026, 10, 1), q, "ACT/360"), ("fra", D(2026, 7, 21), D(2027, 1, 19), q,
                                                                     "ACT/365.FIXED")]
    return CurveList(V, spec, weights=[0.00042135145969861184, 0.5462557748755691, 0.007515626529473034,
                                       0.0002667530407483768, 1.0, 0.0003849774161369363, 0.008368302789132276],
                     smoothing=3.1622776601683795e-254, interp="ConvexMonotone",
                     pillars=[D(2026, 4, 3), D(2026, 4, 21), D(2041, 3, 19), D(2046, 3, 20)])


@pytest.mark.parametrize("door, make", [
    ("calibrate_curve", monotone_convex_with_inconsistent_quotes),
    ("calibrate", monotone_convex_with_inconsistent_quotes),
    ("calibrate_lm", monotone_convex_with_inconsistent_quotes),
    ("calibrate_curve", monotone_convex_one_month_against_its_deposit),
    ("calibrate", monotone_convex_quotes_that_agree_weighted_nine_decades_apart),
    ("calibrate_curve", monotone_convex_quotes_that_agree_on_inserted_pillars),
    ("calibrate", linear_zero_list_weighted_eleven_decades_apart),
    ("calibrate_lm", linear_zero_list_weighted_eleven_decades_apart),
    ("calibrate", monotone_convex_crawl_onto_short_pillars),
    ("calibrate_lm", monotone_convex_crawl_onto_short_pillars)])
def test_a_point_settled_on_rows_read_elsewhere_is_carried_to_its_optimum(door, make):
    # Each was returned where rows read a chord of steps earlier had their gradient vanish, or (the last) refused at
    # the end of a crawl too slow to reach its optimum unsummed; the independent check reads the rows afresh at the
    # point, at high precision.
    fitted(door, make())


@pytest.mark.parametrize("door", ["calibrate_curve", "calibrate", "calibrate_lm"])
def test_an_unsmoothed_optimum_running_out_of_double_is_refused_by_its_pillar(door):
    refused_naming(door, forward_flat_running_past_its_last_quote(), D(2046, 3, 21))


@pytest.mark.parametrize("door, make", [
    ("calibrate_curve", forward_flat_quotes_that_agree),
    ("with_base", linear_zero_layer_with_weights_nine_decades_apart),
    ("with_base", linear_zero_layer_at_unit_weights),
    ("calibrate_spread_curve", linear_zero_layer_at_unit_weights),
    ("calibrate_curve", agreeing_quotes_on_a_split_payment_date),
    ("calibrate", forward_flat_far_from_its_quotes),
    ("calibrate_curve", monotone_convex_forward_at_its_bound)])
def test_a_sweep_list_gives_its_optimum_or_names_a_pillar(door, make):
    optimum_or_named_refusal(door, make())


@pytest.mark.parametrize("door", ["calibrate", "calibrate_lm"])
def test_a_step_within_the_gap_of_freshly_solved_draws_is_carried_on_to_the_optimum(door):
    fitted(door, log_linear_list_weighted_ten_decades_apart())


@pytest.mark.parametrize("door", ["calibrate", "calibrate_lm"])
def test_a_point_the_loop_settled_on_a_cancelled_read_is_carried_to_the_smoothing_line(door):
    fitted(door, forward_flat_future_read_by_cancelling_terms_only())


@pytest.mark.parametrize("door, make", [
    ("with_base", log_linear_layer_read_through_pillar_differences),
    ("with_base_lm", log_linear_layer_read_through_pillar_differences),
    ("calibrate", log_linear_short_end_read_through_pillar_differences),
    ("calibrate_lm", log_linear_short_end_read_through_pillar_differences)])
def test_a_common_move_only_light_quotes_read_is_carried_to_its_optimum(door, make):
    fitted(door, make())


@pytest.mark.parametrize("make, doors", [
    (natural_cubic_layer_read_at_roundoff, ("with_base", "with_base_lm")),
    (monotone_convex_layer_read_below_the_cut, ("with_base", "with_base_lm")),
    (natural_cubic_quotes_that_agree_at_a_denormal_smoothing, ("calibrate", "calibrate_lm")),
    (forward_flat_swap_reading_its_last_payment_faintly, ("calibrate", "calibrate_lm"))])
def test_a_runaway_the_quotes_read_only_faintly_is_refused_by_the_pillar_its_step_moves_most(make, doors):
    # The reference reads a point the loop once reached: its exact Gauss-Newton step runs off by many orders of the
    # pillars' own size. The refusal names the pillar the library's own failing step moves most, from the best point
    # it reaches, which need not be that one: it must be a pillar the runaway carries off with the worst, within a
    # factor of a hundred of its move.
    listing, returned = make()
    point = zz.DiscountCurve.from_discount_factors(V, list(zip(listing.pillars, returned)), listing.interp)
    verdict = check(listing, point)
    _, moved = verdict.worst
    assert verdict.fault is not None and moved > 1e5, verdict.fault
    carried_off = {d for d, s in zip(verdict.pillars, verdict.step) if s > moved / 100}
    for door in doors:
        with pytest.raises(zz.KorvaneError) as refused:
            curve = fit(door, listing)
            pytest.fail(f"{door} returned {curve.pillars()} ({check(listing, curve).fault})")
        assert refused_pillar(str(refused.value)) in carried_off, (str(refused.value), sorted(carried_off))


def swap_whose_floating_leg_ends_inside_the_first_step(interp, smoothing=None):
    """A 7Y and a 10Y SOFR OIS and a 1M deposit on ForwardFlat pillars at the 7Y's and the 10Y's payment dates: every
    date the 7Y's floating leg projects on falls before the first pillar, where the step curve's factor is the
    anchor's, so each of its coupons is zero and so is its par rate, whatever the pillars; its last payment on the
    first pillar is read only by an annuity that divides zero. The 10Y alone reads both pillars."""
    spec = [("ois", "USD-SOFR-OIS", "7Y", 0.010037513028298847), ("ois", "USD-SOFR-OIS", "10Y", 0.012921729872067996),
            ("deposit", "1M", "ACT/365.FIXED", 0.009903789441070447)]
    return CurveList(V, spec, smoothing=smoothing, interp=interp, pillars=[D(2033, 3, 22), D(2036, 3, 20)])


def test_a_par_rate_over_a_floating_leg_inside_one_step_reads_nothing_at_high_precision():
    listing = swap_whose_floating_leg_ends_inside_the_first_step("ForwardFlat")
    # Read at one precision whatever an earlier test left the context at.
    with mp.workdps(50):
        objective = Objective(listing, listing.pillars)
        seen = [objective.quote_rows([mp.mpf(a), mp.mpf(b)]) for a, b in ((-0.08, -0.11), (-0.3, -0.1))]
    for residuals, rows in seen:
        assert residuals[0] == -mp.mpf(listing.spec[0][3]) and rows[0] == [0, 0]
        assert all(v != 0 for v in rows[1])
    nodes = list(zip(listing.pillars, (0.875, 0.896)))
    verdict = check(listing, zz.DiscountCurve.from_discount_factors(V, nodes, "ForwardFlat"))
    assert verdict.fault == "structural: nothing fixes 2036-03-20"


@pytest.mark.parametrize("smoothing", [None, 1e-6, 5.6e-108])
@pytest.mark.parametrize("door", ["calibrate_curve", "calibrate", "calibrate_lm"])
def test_a_par_rate_over_a_floating_leg_inside_one_step_fixes_no_pillar(door, smoothing):
    # Two pillars carry no smoothing row: the 10Y's one row leaves a direction free, and the list is refused as
    # under-determined (it was returned anywhere along that direction, or refused after running off along it).
    listing = swap_whose_floating_leg_ends_inside_the_first_step("ForwardFlat", smoothing)
    with pytest.raises(zz.KorvaneError, match="under-determined calibration") as refused:
        fit(door, listing)
    assert refused_pillar(str(refused.value)) in listing.pillars
    # On a log-linear curve the same floating leg reads the first pillar through the anchor's segment.
    fitted(door, swap_whose_floating_leg_ends_inside_the_first_step("LogLinear", smoothing))


def crawling_sonia(smoothing):
    """Six SONIA quotes weighted over seven decades on ConvexMonotone: at small smoothings the Gauss-Newton steps
    toward the 2032 pillar crawl along a valley without shrinking, from the first step on."""
    spec = [("ois", "GBP-SONIA-OIS", "6M", 0.0003701643872909945), ("ois", "GBP-SONIA-OIS", "5Y", -0.003067235387037283),
            ("ois", "GBP-SONIA-OIS", "7Y", 0.0008100470122924955), ("ois", "GBP-SONIA-OIS", "10Y", 7.511624769864118e-05),
            ("ois", "GBP-SONIA-OIS", "15Y", 5.329283403508224e-06), ("future", D(2026, 10, 25), D(2027, 1, 24),
                                                                    100.38052418609035)]
    weights = [3.712428375263801e-06, 1.8281483857638844e-06, 0.376825079555841, 1.0, 2.9694835052106457e-07,
               0.0020836758866044657]
    pillars = [D(2026, 9, 16), D(2031, 3, 17), D(2032, 3, 16), D(2033, 3, 16), D(2036, 3, 17), D(2041, 3, 18)]
    return CurveList(V, spec, weights=weights, smoothing=smoothing, interp="ConvexMonotone", pillars=pillars)


@pytest.mark.parametrize("door", ["calibrate", "calibrate_lm"])
def test_a_crawl_that_never_shrinks_is_refused_by_its_pillar_and_fits_where_the_smoothing_holds_it(door):
    # A crawl read as such from its first steps is refused there, naming the pillar the step moves most where the
    # check reads the crawl again, a few steps after the loop hands it on.
    for smoothing in (3.1622776601683794e-27, 1e-200):
        with pytest.raises(zz.KorvaneError, match="cannot be placed in double precision: a Gauss-Newton step from the "
                           "best point reached still moves the pillar at 2041-03-18 beyond round-off"):
            fit(door, crawling_sonia(smoothing))
    for smoothing in (3.1622776601683794e-5, 1e-4):
        listing = crawling_sonia(smoothing)
        assert check(listing, fit(door, listing)).fault is None


def slowing_ladder_list():
    """Eight SOFR quotes on six ConvexMonotone pillars at a smoothing of 3e-169: the loop cannot start there, and
    the fit is reached from raised smoothings, the first that fits landing steps that slow for some sixty
    iterations before its optimum."""
    spec = [("ois", "USD-SOFR-OIS", "1M", -0.005182865093007362), ("ois", "USD-SOFR-OIS", "6M", -0.001819654959823642),
            ("ois", "USD-SOFR-OIS", "1Y", 0.0019647187073188904), ("ois", "USD-SOFR-OIS", "5Y", 0.002490109196905612),
            ("ois", "USD-SOFR-OIS", "7Y", -0.0013785313737024285),
            ("fra", D(2026, 6, 15), D(2026, 12, 14), -0.0038413957417063062, "ACT/365.FIXED"),
            ("future", D(2027, 2, 20), D(2027, 5, 22), 99.76899406462125),
            ("future", D(2027, 7, 10), D(2027, 10, 9), 100.11077863070413)]
    pillars = [D(2026, 4, 22), D(2026, 9, 22), D(2027, 3, 22), D(2031, 3, 20), D(2033, 3, 22), D(2036, 7, 10)]
    return CurveList(V, spec, smoothing=3.162277660168379e-169, interp="ConvexMonotone", pillars=pillars)


@pytest.mark.parametrize("door", ["calibrate_curve", "calibrate", "calibrate_lm"])
def test_a_raised_smoothing_whose_steps_slow_toward_its_optimum_is_not_read_as_a_crawl(door):
    # Its landings slow as they near the optimum: read against the pace they slow at, they would seem never to get
    # there, and the list would be refused.
    fitted(door, slowing_ladder_list())


# Weighted SOFR/ESTR/SONIA lists whose short quotes disagree (weighted residuals up to 1e-4) on pillars a much lighter
# row (weights 1e-8 to 4e-6) also reads further out: that light row's pull is below the round-off the heavy residuals
# leave in the gradient. Each was returned at the point below, where the exact Gauss-Newton step still moves a pillar
# by a few parts in 1e9 and lowers the objective by less than its round-off, and then refused there; the step solved
# beyond double's round-off places that pull, and each fits at its optimum.
LIGHT_PULLS = [
    ((7, 8, 0, 5), 1e-14, [0.9985576781967141, 0.9698444412437589, 0.9665716155398228, 0.949771806428175,
                           0.9175657402475494, 0.8301376681068353, 0.7872508780877767]),
    ((7, 8, 0, 26), 1e-30, [0.9788615735135823, 0.9561071819445447, 0.7958067562279526, 0.7215668364146648,
                            0.6600925191526485, 0.5483657426351843, 0.41798946401217557, 0.3284958407618231]),
    ((7, 9, 0, 16), 1e-14, [0.9794711277894138, 0.9725600204953846, 0.9608942208358136, 0.9452443143133364,
                            0.9028468413832015, 0.8141669096410374, 0.7287687316585275]),
    ((8, 7, 0, 28), 1e-10, [0.9978648143692652, 0.9602050151368166, 0.9077706065819565, 0.8585787128227222,
                            0.7054577844563067, 0.6502318865676621]),
    ((8, 7, 0, 35), 1e-10, [0.9964539263067071, 0.9911407332338464, 0.9599837086787649, 0.9223145834628286,
                            0.8870854265452885, 0.848312663405755, 0.811488980750592, 0.6721616803377582])]


@pytest.mark.parametrize("key, smoothing, returned", LIGHT_PULLS)
def test_a_light_pull_below_the_heavy_rows_round_off_is_placed_at_its_optimum(key, smoothing, returned):
    listing = from_sweep_list(sweep_list(*key))
    listing.smoothing = smoothing
    point = zz.DiscountCurve.from_discount_factors(V, list(zip(listing.pillars, returned)), listing.interp)
    verdict = check(listing, point)
    assert verdict.fault is not None and verdict.fault.startswith("unplaceable"), verdict.fault
    fitted("calibrate", listing)


@pytest.mark.parametrize("key", [key for key, _, _ in LIGHT_PULLS])
def test_a_list_with_a_light_pull_fits_at_its_optimum_or_names_its_pillar_at_every_smoothing(key):
    for smoothing in (1e-8, 1e-10, 1e-14, 1e-30, 5e-324):
        listing = from_sweep_list(sweep_list(*key))
        listing.smoothing = smoothing
        optimum_or_named_refusal("calibrate", listing)


@pytest.mark.parametrize("key, smoothing", [
    # A future and an FRA read two pillars of one segment by entries opposite but for round-off, with residuals
    # large beside the pull of the light deposits on their common move: refused at 1e-8 while fitted on either side.
    ((7, 8, 2, 97), 1e-8),
    # The same beside a direction of three late pillars only the smoothing fixes, at a smoothing far below the quotes.
    ((7, 7, 1, 9), 1e-30),
    ((7, 7, 1, 9), 1e-12),
    # Refused for a light pull that the stacked solve in double reads only through the heavy rows' round-off.
    ((8, 7, 2, 19), 1e-10),
    ((7, 7, 2, 55), 1e-12)])
def test_heavy_rows_that_read_differences_leave_the_common_move_to_the_light_ones(key, smoothing):
    base = sweep_list(*key)
    listing = from_sweep_list(base)
    listing.smoothing = smoothing
    fitted("calibrate_lm", listing)


@pytest.mark.parametrize("key, smoothing", [((8, 8, 2, 113), 1e-9), ((8, 8, 2, 113), 1e-30), ((7, 9, 2, 109), 1e-9)])
def test_a_walk_that_crawls_from_its_start_is_still_reached_from_raised_smoothings(key, smoothing):
    # The loop's steps grow over its first steps at these smoothings, and a refusal there reads as a crawl; the same
    # lists fit from the raised smoothings lowered step by step, so such a refusal is never the last word.
    listing = from_sweep_list(sweep_list(*key))
    listing.smoothing = smoothing
    fitted("calibrate", listing)


# Rows that read nearly the same dates: a future and an FRA on one period, two FRAs a day apart. Their quotes disagree,
# so heavy residuals stand beside light quotes, and the check settles each list in steps solved beyond double.
def future_beside_its_fra():
    """Its light pull the stacked solve in double still reads through round-off at the optimum; the rows as recorded,
    no near sum read as exact, place it."""
    spec = [("ois", "GBP-SONIA-OIS", t, 0.0243495435313087) for t in ("6M", "3Y", "5Y")]
    spec += [("future", D(2026, 11, 8), D(2027, 2, 7), 97.57514564686913),
             ("fra", D(2026, 11, 8), D(2027, 2, 7), 0.024347543531308698, "ACT/360")]
    return CurveList(V, spec, weights=[0.23900396040107835, 0.1305496242996106, 0.017181926327020515, 1.0,
                                       0.3487056207863726],
                     smoothing=1.7782794100389227e-19,
                     pillars=[D(2026, 9, 16), D(2027, 2, 7), D(2029, 3, 16), D(2031, 3, 16), D(2031, 3, 17)])


def fras_a_day_apart():
    spec = [("ois", "EUR-ESTR-OIS", t, q) for t, q in (("1M", 0.038890104797660384), ("3M", 0.03888910479766038),
                                                      ("6M", 0.038890104797660384), ("3Y", 0.038890104797660384))]
    spec += [("fra", D(2026, 8, 13), D(2026, 11, 12), 0.040890104797660386, "ACT/360"),
             ("fra", D(2026, 8, 14), D(2026, 11, 12), 0.03689010479766038, "ACT/360")]
    return CurveList(V, spec, weights=[1.1376900566330253e-09, 2.986250768660009e-06, 3.1840405425083744e-09,
                                       5.576292349084287e-08, 0.007825324194711896, 1.0],
                     smoothing=1.7782794100389228e-185, interp="ForwardFlat",
                     pillars=[D(2026, 4, 21), D(2026, 6, 19), D(2026, 9, 21), D(2026, 11, 12), D(2026, 11, 13),
                              D(2029, 3, 20)])


def natural_cubic_fras_beside_a_future():
    """Its steps beyond double settle where the exact Gauss-Newton step still moves 2033-03-16 by parts in 1e8 and
    lowers the objective by far less than its round-off; the rows' own round-off moves that settling beyond a chord."""
    q = 0.0188614797907549
    spec = [("ois", "GBP-SONIA-OIS", "1M", q + 0.002), ("ois", "GBP-SONIA-OIS", "7Y", q),
            ("ois", "GBP-SONIA-OIS", "10Y", q + 0.002), ("deposit", "6M", "ACT/360", q + 1e-6),
            ("ois", "GBP-SONIA-OIS", "6M", q), ("fra", D(2026, 5, 13), D(2026, 11, 11), q, "ACT/365.FIXED"),
            ("fra", D(2026, 5, 14), D(2026, 11, 12), q - 1e-6, "ACT/365.FIXED"),
            ("future", D(2026, 5, 10), D(2026, 8, 9), 98.31385202092451),
            ("fra", D(2026, 5, 10), D(2026, 8, 9), q + 1e-6, "ACT/360")]
    return CurveList(V, spec, weights=[1.0, 0.07482861890049158, 0.0002476905914365607, 9.240671272963782e-08,
                                       1.2827772874782145e-08, 2.100040347593864e-07, 1.9942917827811674e-06,
                                       0.006748881113043593, 0.02713129960483577],
                     smoothing=1.778279410038923e-309, interp="NaturalCubic",
                     pillars=[D(2026, 4, 16), D(2026, 8, 9), D(2026, 9, 16), D(2026, 11, 11), D(2026, 11, 12),
                              D(2033, 3, 16), D(2036, 3, 17)])


def linear_zero_future_beside_its_fra():
    """The future's and the FRA's rows read one rate, each recorded times its own weight: read as two rows, the
    round-off of that product pulls the direction only the light quotes read as hard as they do, and the steps beyond
    double settle where the exact step still moves 2027-03-19 by a part in 1e9. Read as one, they settle where an
    independent search finds the optimum."""
    q = 0.045969889935681414
    spec = [("ois", "EUR-ESTR-OIS", "1M", 0.04606988993568142), ("ois", "EUR-ESTR-OIS", "3M", q),
            ("ois", "EUR-ESTR-OIS", "1Y", q), ("ois", "EUR-ESTR-OIS", "10Y", 0.04586988993568141),
            ("future", D(2027, 6, 7), D(2027, 9, 6), 95.39301100643186),
            ("fra", D(2027, 6, 7), D(2027, 9, 6), q, "ACT/360")]
    return CurveList(V, spec, weights=[2.5480520821336467e-05, 1.4175503889087374e-05, 1.3577739357800478e-08,
                                       1.7464743304834877e-07, 1.0, 0.0014209823546217158],
                     smoothing=1e-99, interp="LinearZero",
                     pillars=[D(2026, 4, 21), D(2026, 6, 19), D(2027, 3, 19), D(2027, 9, 6), D(2036, 3, 19),
                              D(2036, 3, 20)])


@pytest.mark.parametrize("make, pillar", [
    (future_beside_its_fra, None),
    (fras_a_day_apart, None),
    (natural_cubic_fras_beside_a_future, D(2033, 3, 16)),
    (linear_zero_future_beside_its_fra, None)])
@pytest.mark.parametrize("door", ["calibrate", "calibrate_lm"])
def test_rows_on_nearly_the_same_dates_fit_at_their_optimum_or_name_the_pillar_round_off_places(door, make, pillar):
    if pillar is None:
        fitted(door, make())
    else:
        refused_naming(door, make(), pillar)


# SONIA OIS at seven tenors weighted from 1e-9 to 0.37: the smoothing and the 1e-9 fifteen-year quote pull the late
# pillars along the 0.03-weighted twenty-year's curved surface, so each Gauss-Newton step lands off it and is bent
# back by corrections that each miss by a twentieth of the last. At 1e-8 only the fifth landing (the step and four
# corrections) falls below the norm it left; cut at four landings, the fit crawled by damped steps and was refused by
# 2041-03-18. The discount factors are where a search at high precision (optimum_of, 3000 steps) ends, a point the
# check passes.
SLOW_BEND_OPTIMUM = [0.994296499868598, 0.9880125642960498, 0.9540719012510271, 0.9053681219995355,
                     0.8424155462202331, 0.6843556805861463, 0.6612628610991298, 0.6596819523338203]


@pytest.mark.parametrize("door", ["calibrate", "calibrate_lm"])
@pytest.mark.parametrize("smoothing", [1e-8, 1e-9, 1e-10, 1e-30])
def test_a_step_bent_back_onto_a_heavy_quote_by_slow_corrections_fits_at_its_optimum(door, smoothing):
    listing = from_sweep_list(sweep_list(7, 9, 2, 109))
    listing.smoothing = smoothing
    curve = fitted(door, listing)
    if smoothing == 1e-8:
        assert [v for _, v in curve.pillars()[1:]] == pytest.approx(SLOW_BEND_OPTIMUM, rel=1e-12)


# Lists whose check's first far step (one that had grown each landing) lowered the objective at no halving of a unit
# or more: the valley bends too sharply there, and plain landings shortened along it reach an optimum many decades off.
FAR_STEP_WITHOUT_A_LANDING = {
    "log cubic over a base": CurveList(
        V, [("ois", "EUR-ESTR-OIS", "1M", 0.037348548669597505), ("ois", "EUR-ESTR-OIS", "2Y", 0.03729790490502),
            ("ois", "EUR-ESTR-OIS", "3Y", 0.033555021105572264), ("ois", "EUR-ESTR-OIS", "7Y", 0.035053268385989295),
            ("ois", "EUR-ESTR-OIS", "15Y", 0.0306916521504859), ("ois", "EUR-ESTR-OIS", "20Y", 0.03708184225815053),
            ("fra", D(2026, 8, 22), D(2027, 2, 20), 0.03630271612825231, "ACT/365.FIXED"),
            ("fra", D(2026, 11, 8), D(2027, 5, 9), 0.035003991934382604, "ACT/360"),
            ("future", D(2026, 11, 9), D(2027, 2, 8), 97.0417888536208)],
        weights=[1.0] * 9, smoothing=5.62341325190349e-271, interp="LogCubic",
        pillars=[D(2026, 4, 21), D(2028, 3, 21), D(2029, 3, 20), D(2033, 3, 21), D(2041, 3, 19), D(2046, 3, 20),
                 D(2050, 4, 20)],
        base=zz.DiscountCurve.from_discount_factors(V, [(D(2047, 6, 13), 0.8488222183644244)])),
    "natural cubic over a base": CurveList(
        V, [("ois", "USD-SOFR-OIS", "1M", 0.017788686579036685), ("ois", "USD-SOFR-OIS", "3M", 0.010950214790690142),
            ("ois", "USD-SOFR-OIS", "2Y", 0.010263651346906977), ("ois", "USD-SOFR-OIS", "5Y", 0.015347614314635655),
            ("ois", "USD-SOFR-OIS", "7Y", 0.017494151102839913), ("ois", "USD-SOFR-OIS", "10Y", 0.013859558745186051),
            ("deposit", "1Y", "ACT/360", 0.01176580077408543), ("deposit", "6M", "ACT/360", 0.01630516991728398),
            ("fra", D(2026, 4, 21), D(2026, 7, 21), 0.014528062133677327, "ACT/365.FIXED")],
        weights=[0.23608880524462325, 1.0, 0.05016563767812358, 0.0904110101916625, 0.00025247218430098046,
                 0.20265913090043378, 0.2157151371183775, 0.001960162491793742, 0.003272803207869934],
        smoothing=1e-93, interp="NaturalCubic",
        pillars=[D(2026, 4, 22), D(2026, 6, 23), D(2028, 3, 22), D(2031, 3, 20), D(2033, 3, 19), D(2033, 3, 22),
                 D(2036, 3, 20)],
        base=zz.DiscountCurve.from_discount_factors(V, [(D(2043, 12, 25), 0.9981739851736358),
                                                        (D(2052, 6, 28), 1.0944011726180576),
                                                        (D(2064, 5, 6), 1.375348623812532)])),
    "weighted log cubic": CurveList(
        V, [("ois", "GBP-SONIA-OIS", "1M", 0.028685214594696647), ("ois", "GBP-SONIA-OIS", "1Y", 0.02816263335130475),
            ("ois", "GBP-SONIA-OIS", "3Y", 0.028012951565404256), ("ois", "GBP-SONIA-OIS", "5Y", 0.030357672866849813),
            ("ois", "GBP-SONIA-OIS", "10Y", 0.030669467337300776), ("ois", "GBP-SONIA-OIS", "15Y", 0.030262082001224513),
            ("ois", "GBP-SONIA-OIS", "20Y", 0.02961633458247781), ("deposit", "6M", "ACT/365.FIXED", 0.03162624707354858),
            ("fra", D(2026, 7, 19), D(2027, 1, 17), 0.03175517888669123, "ACT/360"),
            ("future", D(2027, 7, 24), D(2027, 10, 23), 96.81978259923639)],
        weights=[6.937547721637188e-05, 4.515447480421886e-05, 0.0003752677335347719, 1.0, 8.139852265511554e-07,
                 0.15045943786195626, 0.0034297858834538954, 0.001527033341803621, 0.006011014804660887,
                 5.819147493892812e-06],
        smoothing=3.1622776601683794e-242, interp="LogCubic",
        pillars=[D(2026, 4, 16), D(2027, 3, 16), D(2029, 3, 16), D(2031, 3, 17), D(2036, 3, 17), D(2041, 3, 18),
                 D(2043, 9, 16), D(2046, 3, 16), D(2049, 7, 18)]),
}


@pytest.mark.parametrize("door, name", [(d, n) for n, listing in FAR_STEP_WITHOUT_A_LANDING.items() for d in DOORS
                                        if door_applies(d, listing)])
def test_a_far_step_no_halving_of_which_lands_is_walked_on_in_plain_steps_to_the_optimum(door, name):
    fitted(door, FAR_STEP_WITHOUT_A_LANDING[name])


# SONIA quotes on log-cubic pillars over a base rising above 1, the smoothing 5.6e-81: the check begins at a far step
# of 118 units no halving of which lands lower, and its plain steps, held to a unit, crawl while the Gauss-Newton step
# grows to 140; some 55 steps on the valley straightens, a far step lands, and the walk reaches the optimum at
# DF(2041-03-18) 3.9e-59 and DF(2046-12-06) 2.2e-289 that a search at high precision from flat ends on.
CRAWL_PAST_A_FAR_STEP = CurveList(
    V, [("ois", "GBP-SONIA-OIS", "1M", 0.037556662082740735), ("ois", "GBP-SONIA-OIS", "2Y", 0.042642637495037515),
        ("ois", "GBP-SONIA-OIS", "3Y", 0.03883587590968362), ("ois", "GBP-SONIA-OIS", "5Y", 0.03785601792331755),
        ("ois", "GBP-SONIA-OIS", "7Y", 0.039586461069725284), ("ois", "GBP-SONIA-OIS", "15Y", 0.04196723146400635),
        ("fra", D(2027, 1, 2), D(2027, 7, 3), 0.03796164396663624, "ACT/365.FIXED"),
        ("future", D(2026, 6, 12), D(2026, 9, 11), 96.04553589766819),
        ("future", D(2027, 7, 9), D(2027, 10, 8), 96.03668234690055)],
    weights=[1.0] * 9, smoothing=5.623413251903491e-81, interp="LogCubic",
    pillars=[D(2026, 3, 31), D(2026, 4, 16), D(2028, 3, 16), D(2029, 3, 16), D(2031, 3, 17), D(2033, 3, 16),
             D(2041, 3, 18), D(2046, 12, 6)],
    base=zz.DiscountCurve.from_discount_factors(V, [(D(2045, 4, 6), 1.2057290741854776),
                                                    (D(2047, 7, 15), 1.3546364162725537)]))


def test_plain_steps_crawling_past_a_far_step_without_a_landing_reach_the_optimum_far_off():
    listing = CRAWL_PAST_A_FAR_STEP
    reference = optimum_of(listing)
    assert reference.discount(D(2046, 12, 6)) < 1e-280
    for door in ("with_base", "with_base_lm", "calibrate_spread_curve"):
        curve = fitted(door, listing)
        for d in listing.pillars:
            assert curve.discount(d) == pytest.approx(reference.discount(d), rel=1e-9), (door, d)


@pytest.mark.parametrize("door", ["calibrate_curve", "calibrate", "calibrate_lm"])
def test_plain_steps_past_a_far_step_that_run_a_curve_out_of_double_between_its_pillars_are_refused(door):
    # Twelve SONIA quotes at one weight on natural-cubic pillars, the smoothing 5.6e-189: plain steps past the far step
    # settle with the 2041 and 2046 factors near 1e-116 and 1e-215, where the spline between them leaves double on the
    # 20Y swap's own payment dates and no search finds an optimum in double.
    listing = CurveList(
        V, [("ois", "GBP-SONIA-OIS", "1M", 0.006583757217189076), ("ois", "GBP-SONIA-OIS", "6M", 0.009911355993503967),
            ("ois", "GBP-SONIA-OIS", "2Y", 0.009073947203162635), ("ois", "GBP-SONIA-OIS", "5Y", 0.007132146835816866),
            ("ois", "GBP-SONIA-OIS", "7Y", 0.004421063258982238), ("ois", "GBP-SONIA-OIS", "15Y", 0.006115300508417489),
            ("ois", "GBP-SONIA-OIS", "20Y", 0.0054680925302973485), ("deposit", "1Y", "ACT/360", 0.0040208820334136815),
            ("deposit", "3M", "ACT/360", 0.006106404591693071),
            ("fra", D(2026, 7, 3), D(2027, 1, 1), 0.007364472064231546, "ACT/365.FIXED"),
            ("fra", D(2026, 4, 17), D(2026, 10, 16), 0.011226207191276327, "ACT/360"),
            ("future", D(2027, 6, 11), D(2027, 9, 10), 99.08338458217426)],
        weights=[1.0] * 12, smoothing=5.6234132519034905e-189, interp="NaturalCubic",
        pillars=[D(2026, 4, 16), D(2026, 9, 16), D(2027, 6, 16), D(2028, 3, 16), D(2031, 3, 17), D(2033, 3, 16),
                 D(2041, 3, 18), D(2046, 3, 16), D(2047, 2, 6)])
    refused_naming(door, listing, D(2047, 2, 6))
