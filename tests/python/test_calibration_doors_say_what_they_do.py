"""Each sentence of the calibration doors' docstrings that states a behaviour, checked by a call: the route each
keyword (and, on `CurveCalibrator`, each weight and attachment) sends a list to, what `pillars=` must hold and what
fewer of them do, what the smoothing weight weighs, and the refusals. The weight rules of `CurveCalibrator.add_helper`
are checked at every scale in test_calibration_weights.py; the unreachable quotes on every door, the calibrator's
included, in test_calibration_unreachable_quotes.py."""
import datetime as dt
import math

import pytest

import zadezozad as zz

D = dt.date
R = D(2026, 3, 16)
QUOTES = (("1W", 0.043), ("1M", 0.0432), ("3M", 0.0435), ("6M", .0437), ("1Y", .044), ("2Y", .042), ("5Y", .039))
BASE = zz.DiscountCurve.from_zero_rates(R, [(D(2030, 1, 1), 0.01), (D(2040, 1, 1), 0.02)])


def deposits():
    return [zz.DepositRateHelper(R, t, q, "ACT/360") for t, q in QUOTES]


ENDS = [d for d, _ in zz.calibrate_curve(R, deposits()).pillars()[1:]]
# A second instrument on the 1Y deposit's pillar: another day count, another quote.
TWIN = zz.DepositRateHelper(R, "1Y", 0.0445, "ACT/365.FIXED")
SOFR = zz.OisRateHelper(zz.template_by_code("USD-SOFR-OIS"), R, "3Y", 0.041)


def repricing(curve):
    """Each deposit's implied rate less its quote."""
    return [(curve.discount(R) / curve.discount(e) - 1) / ((e - R).days / 360) - q for e, (_, q) in zip(ENDS, QUOTES)]


def test_the_bootstrap_reprices_each_quote_at_its_own_pillar_and_refuses_two_on_one():
    curve = zz.calibrate_curve(R, deposits())
    assert [d for d, _ in curve.pillars()[1:]] == ENDS
    assert max(map(abs, repricing(curve))) < 1e-14
    with pytest.raises(zz.KorvaneError, match="^two helpers pin the same pillar date 2027-03-16"):
        zz.calibrate_curve(R, deposits() + [TWIN])


def own_pillars(helpers):
    return [d for d, _ in zz.calibrate_curve(R, helpers).pillars()[1:]]


EXACT = deposits() + [SOFR]
PILLARS = own_pillars(EXACT)
# Each keyword that sends the list to the calibration system, with whether it solves there by least squares (which
# fits two instruments on one pillar) or by its bootstrap (which refuses them); then the bootstrap's own settings.
ROUTES = {
    "fixings": ({"fixings": zz.Fixings()}, False),
    "self_discounting": ({"self_discounting": "USD-SOFR"}, False),
    "continue": ({"extrapolation": "continue"}, False),
    "pillars": ({"pillars": PILLARS}, True),
    "smoothing": ({"smoothing": 0.0}, True),
    "split": ({"interp": zz.MixedInterpolation("loglinear", ENDS[3], "naturalcubic")}, True),
    "none": ({}, False),
    "single scheme": ({"interp": "loglinear"}, False),
    "flat": ({"extrapolation": "flat"}, False),
}


@pytest.mark.parametrize("keyword", ROUTES)
def test_each_keyword_takes_its_route_and_an_exact_list_reprices_on_every_route(keyword):
    settings, least_squares = ROUTES[keyword]
    if least_squares:
        zz.calibrate_curve(R, EXACT + [TWIN], **settings)
    else:
        with pytest.raises(zz.KorvaneError, match="^two helpers pin the same pillar date 2027-03-16"):
            zz.calibrate_curve(R, EXACT + [TWIN], **settings)
    # As many pillars as helpers and no positive smoothing: every quote repriced, on one scheme the bootstrap's curve
    # (a split changes how the OIS reads between pillars, so its nodes move).
    bootstrap = zz.calibrate_curve(R, EXACT)
    curve = zz.calibrate_curve(R, EXACT, **settings)
    assert max(map(abs, repricing(curve))) < 1e-12
    if keyword != "split":
        assert [curve.discount(d) for d in PILLARS] == pytest.approx([bootstrap.discount(d) for d in PILLARS],
                                                                     abs=1e-12)


def test_the_spread_door_always_takes_the_calibration_system_and_an_exact_list_reprices_on_base_times_layer():
    composed, layer = zz.calibrate_spread_curve(R, BASE, deposits() + [TWIN])
    composed, layer = zz.calibrate_spread_curve(R, BASE, deposits())
    assert max(map(abs, repricing(composed))) < 1e-12
    for d in ENDS:
        assert composed.discount(d) == pytest.approx(BASE.discount(d) * layer.discount(d), rel=1e-14)


@pytest.mark.parametrize("pillars, message", [
    ([R, D(2027, 1, 1)], "pillar 2026-03-16 is on or before the reference date 2026-03-16"),
    ([D(2026, 5, 1), D(2026, 4, 1)], "pillars not ascending at 2026-04-01"),
    ([D(2026, 5, 1), D(2026, 5, 1)], "duplicate pillar 2026-05-01"),
])
@pytest.mark.parametrize("door", ["calibrate_curve", "calibrate_spread_curve"])
def test_pillars_come_after_the_reference_date_ascending_and_distinct(door, pillars, message):
    with pytest.raises(zz.KorvaneError, match=f"^invalid pillars= list: {message}$"):
        if door == "calibrate_curve":
            zz.calibrate_curve(R, deposits(), pillars=pillars)
        else:
            zz.calibrate_spread_curve(R, BASE, deposits(), pillars=pillars)


def test_pillars_hold_every_turns_end_and_more_of_them_than_helpers_need_smoothing():
    turn = zz.TurnRateHelper(D(2026, 12, 31), D(2027, 1, 4), 0.06, "ACT/360")
    with pytest.raises(zz.KorvaneError, match="^the turn from 2026-12-31 to 2027-01-04 does not end on a pillar"):
        zz.calibrate_curve(R, deposits() + [turn], pillars=sorted(ENDS + [D(2026, 12, 31)]))
    assert zz.calibrate_curve(R, deposits() + [turn], pillars=sorted(ENDS + [D(2027, 1, 4)]))
    more = sorted(ENDS + [D(2026, 12, 1)])
    with pytest.raises(zz.KorvaneError, match="^under-determined calibration: 7 helper"):
        zz.calibrate_curve(R, deposits(), pillars=more)
    assert zz.calibrate_curve(R, deposits(), pillars=more, smoothing=1e-3)


def test_fewer_pillars_than_helpers_fit_by_least_squares():
    # Five pillars for seven deposits: the sum of squared misses is the least any curve on those pillars gives.
    pillars = [ENDS[0], ENDS[2], ENDS[4], ENDS[5], ENDS[6]]
    curve = zz.calibrate_curve(R, deposits(), pillars=pillars)
    misses = repricing(curve)
    assert max(map(abs, misses)) > 1e-5
    best = sum(m * m for m in misses)
    nodes = [(d, curve.discount(d)) for d in pillars]
    for i in range(len(nodes)):
        for bump in (1e-6, -1e-6):
            moved = [(d, f * math.exp(bump if j == i else 0.0)) for j, (d, f) in enumerate(nodes)]
            other = zz.DiscountCurve.from_discount_factors(R, moved)
            assert sum(m * m for m in repricing(other)) > best


def objective(curve, smoothing):
    """What the smoothed fit minimises, from the docstring: squared misses plus the squares of the smoothing weight
    times each second difference of the continuously compounded zero rates at three consecutive pillars."""
    zeros = [-math.log(curve.discount(e)) / ((e - R).days / 365) for e in ENDS]
    bends = [zeros[j] - 2 * zeros[j + 1] + zeros[j + 2] for j in range(len(zeros) - 2)]
    return sum(m * m for m in repricing(curve)), sum(b * b for b in bends)


def test_the_smoothing_weight_weighs_the_bends_of_the_zero_rates_and_trades_repricing_for_smoothness():
    previous = None
    for smoothing in (1e-3, 1e-2, 1e-1):
        curve = zz.calibrate_curve(R, deposits(), smoothing=smoothing)
        misses, bends = objective(curve, smoothing)
        total = misses + smoothing ** 2 * bends
        # The fit is that objective's minimum: moving any pillar either way raises it.
        for i, end in enumerate(ENDS):
            for bump in (1e-5, -1e-5):
                moved = [(e, curve.discount(e) * math.exp(bump if j == i else 0.0)) for j, e in enumerate(ENDS)]
                m, b = objective(zz.DiscountCurve.from_discount_factors(R, moved), smoothing)
                assert m + smoothing ** 2 * b > total, (smoothing, end)
        if previous:
            assert misses > previous[0] and bends < previous[1]
        previous = misses, bends
    # A zero weight adds nothing: the exact list reprices every quote.
    assert max(map(abs, repricing(zz.calibrate_curve(R, deposits(), smoothing=0.0)))) < 1e-12


def test_self_discounting_names_an_index_a_helper_quotes():
    with pytest.raises(zz.KorvaneError, match='^self_discounting="ESTR" names an index no supplied helper quotes'):
        zz.calibrate_curve(R, deposits() + [SOFR], self_discounting="EUR-ESTR")
    # The declared names are a set: of two no helper reads, one is named in either order, at every door.
    for names in (["GBP-SONIA", "EUR-ESTR"], ["EUR-ESTR", "GBP-SONIA"]):
        calibrator = zz.CurveCalibrator(R, self_discounting=names)
        for helper in deposits() + [SOFR]:
            calibrator.add_helper(helper)
        for solve in (lambda: zz.calibrate_curve(R, deposits() + [SOFR], self_discounting=names),
                      calibrator.calibrate, calibrator.calibrate_lm):
            with pytest.raises(zz.KorvaneError, match='^self_discounting="ESTR" names an index no supplied helper'):
                solve()


def test_the_calibration_system_refuses_one_instrument_listed_twice():
    with pytest.raises(zz.KorvaneError, match="^the deposit helper 1Y with pillar 2027-03-16 is listed twice"):
        zz.calibrate_curve(R, deposits() + [deposits()[4]], smoothing=0.0)


def test_a_weight_other_than_one_sends_the_calibrator_to_least_squares_and_must_be_positive():
    for weight, fits in ((1.0, False), (2.0, True)):
        calibrator = zz.CurveCalibrator(R)
        for helper in deposits():
            calibrator.add_helper(helper)
        calibrator.add_helper(TWIN, weight)
        if fits:
            calibrator.calibrate()
        else:
            with pytest.raises(zz.KorvaneError, match="^two helpers pin the same pillar date"):
                calibrator.calibrate()
    for weight in (0.0, -1.0, math.inf, math.nan):
        with pytest.raises(zz.KorvaneError, match="^helper weight must be a positive finite number"):
            zz.CurveCalibrator(R).add_helper(TWIN, weight)


# --- CurveCalibrator --------------------------------------------------------------------------------------------


def calibrator(helpers, weights=None, attach=None, **keywords):
    out = zz.CurveCalibrator(R, **keywords)
    for k, helper in enumerate(helpers):
        out.add_helper(helper, 1.0 if weights is None else weights[k])
    if attach:
        attach(out)
    return out


# Each setting with whether it sends the calibrator's list to least squares (which fits two instruments on one pillar)
# or keeps the staged bootstrap (which refuses them).
CALIBRATOR_ROUTES = {
    "none": ({}, False),
    "continue": ({"extrapolation": "continue"}, False),
    "self_discounting": ({"self_discounting": "USD-SOFR"}, False),
    "fixings": ({"attach": lambda c: c.with_fixings(zz.Fixings())}, False),
    "fx": ({"attach": lambda c: c.with_fx(zz.ExchangeRateManager())}, False),
    "peers": ({"attach": lambda c: c.with_peers(zz.PeerCurves())}, False),
    "pillars": ({"pillars": PILLARS}, True),
    "smoothing": ({"smoothing": 0.0}, True),
    "split": ({"interp": zz.MixedInterpolation("loglinear", ENDS[3], "naturalcubic")}, True),
    "weights": ({"weights": [2.0] * 9}, True),
    "base": ({"attach": lambda c: c.with_base(BASE)}, True),
}


@pytest.mark.parametrize("setting", CALIBRATOR_ROUTES)
@pytest.mark.parametrize("solve", ["calibrate", "calibrate_lm"])
def test_each_calibrator_setting_takes_its_route_and_an_exact_list_reprices_on_every_route(setting, solve):
    keywords, least_squares = CALIBRATOR_ROUTES[setting]

    def solved(helpers):
        out = getattr(calibrator(helpers, **keywords), solve)()
        return out[0] if solve == "calibrate_lm" else out

    if least_squares:
        solved(EXACT + [TWIN])
    else:
        with pytest.raises(zz.KorvaneError, match="^two helpers pin the same pillar date 2027-03-16"):
            solved(EXACT + [TWIN])
    # As many pillars as helpers and no positive smoothing: every quote repriced, whatever the weights (over a base,
    # on base x layer).
    curve = solved(EXACT).discount()
    if setting == "base":
        curve = zz.DiscountCurve.from_discount_factors(R, [(d, BASE.discount(d) * curve.discount(d)) for d in ENDS])
    assert max(map(abs, repricing(curve))) < 1e-12


ESTR = [zz.OisRateHelper(zz.template_by_code("EUR-ESTR-OIS"), R, t, q)
        for t, q in (("6M", .0195), ("1Y", .02), ("2Y", .0209), ("5Y", .0227), ("10Y", .0247))]
E6 = [zz.SwapRateHelper(zz.template_by_code("EUR-EURIBOR-6M-IRS"), R, t, q) for t, q in (("3Y", .0235), ("7Y", .0262))]
QUARTERS = [D(2026 + (2 + 3 * k) // 12, (2 + 3 * k) % 12 + 1, 18) for k in range(9)]
# 3M/6M basis swaps: they pin the 3M curve and read the 6M one.
BASIS = [zz.BasisSwapHelper("EUR-EURIBOR-3M", "EUR-EURIBOR-6M", QUARTERS[:n + 1], QUARTERS[::2][:n // 2 + 1], 1.0,
                            "ACT/360", -0.0001 * n) for n in (2, 4, 8)]


def test_a_helper_pins_its_index_curve_unless_the_index_is_self_discounting():
    apart = calibrator(ESTR + E6).calibrate()
    assert len(apart.discount().pillars()) == 6 and apart.telescoping_indices() == []
    assert len(apart.forward("EUR-EURIBOR-6M").pillars()) == 3
    # Declared self-discounting, the swaps pin two more pillars of the discount curve and no curve of their own.
    together = calibrator(ESTR + E6, self_discounting="EUR-EURIBOR-6M").calibrate()
    assert len(together.discount().pillars()) == 8 and together.telescoping_indices() == ["EUR-EURIBOR-6M"]


def test_a_helper_reading_a_curve_solved_beside_it_sends_the_calibrator_to_least_squares():
    first = calibrator(ESTR + E6).calibrate()
    # The 6M curve given as a peer: the bootstrap's route, which takes a fixed discount curve.
    peer = calibrator(BASIS, attach=lambda c: c.with_fixed_discount(first.discount()))
    peer.with_peers(zz.PeerCurves().with_forward("EUR-EURIBOR-6M", first.forward("EUR-EURIBOR-6M")))
    assert len(peer.calibrate().forward("EUR-EURIBOR-3M").pillars()) == 4
    # Solved beside the basis swaps: least squares, which does not.
    beside = calibrator(E6 + BASIS, attach=lambda c: c.with_fixed_discount(first.discount()))
    with pytest.raises(zz.KorvaneError, match="routes to the least-squares solver"):
        beside.calibrate()
    curves = calibrator(ESTR + E6 + BASIS).calibrate()
    assert curves.forward("EUR-EURIBOR-3M") is not None


def weighted_objective(curve, weights, smoothing=0.0):
    """What a weighted fit minimises: each residual times its weight, squared, plus the smoothing's bends."""
    misses = sum((w * m) ** 2 for w, m in zip(weights, repricing(curve)))
    return misses + smoothing ** 2 * objective(curve, smoothing)[1]


@pytest.mark.parametrize("keywords", [{"pillars": [ENDS[0], ENDS[2], ENDS[4], ENDS[5], ENDS[6]]},
                                      {"smoothing": 1e-1}], ids=["fewer pillars", "smoothing"])
def test_a_fit_the_quotes_cannot_all_reach_stops_at_its_weighted_least_squares_optimum(keywords):
    weights = [1.0, 2.0, 1.0, 1.5, 1.0, 2.0, 1.0]
    curve = calibrator(deposits(), weights, **keywords).calibrate().discount()
    assert max(map(abs, repricing(curve))) > 1e-6
    best = weighted_objective(curve, weights, keywords.get("smoothing", 0.0))
    nodes = [(d, f) for d, f in curve.pillars()[1:]]
    for i in range(len(nodes)):
        for bump in (1e-6, -1e-6):
            moved = [(d, f * math.exp(bump if j == i else 0.0)) for j, (d, f) in enumerate(nodes)]
            other = zz.DiscountCurve.from_discount_factors(R, moved)
            assert weighted_objective(other, weights, keywords.get("smoothing", 0.0)) > best, (i, bump)


def test_the_calibrators_refusals():
    more = sorted(ENDS + [D(2026, 12, 1)])
    with pytest.raises(zz.KorvaneError, match="^under-determined calibration: 7 helper"):
        calibrator(deposits(), pillars=more).calibrate()
    assert calibrator(deposits(), pillars=more, smoothing=1e-3).calibrate()
    with pytest.raises(zz.KorvaneError, match="^a fixed discount curve cannot be used here: this system routes to the "
                                              "least-squares solver"):
        calibrator(E6, smoothing=0.0, attach=lambda c: c.with_fixed_discount(BASE)).calibrate()
    assert calibrator(E6, attach=lambda c: c.with_fixed_discount(BASE)).calibrate()
    with pytest.raises(zz.KorvaneError, match='^self_discounting="ESTR" names an index no supplied helper quotes'):
        calibrator(deposits() + [SOFR], self_discounting="EUR-ESTR").calibrate()
    with pytest.raises(zz.KorvaneError, match="^the deposit helper 1Y with pillar 2027-03-16 is listed twice"):
        calibrator(deposits() + [deposits()[4]], smoothing=0.0).calibrate()


@pytest.mark.parametrize("door", ["with_base", "calibrate_spread_curve"])
def test_a_base_read_only_after_the_reference_date_is_refused(door):
    # A helper from the reference date discounts through base x layer from that date on; a base anchored later
    # cannot be read there. An earlier anchor reads on as it stands.
    later = zz.DiscountCurve.from_zero_rates(D(2026, 3, 26), [(D(2040, 1, 1), 0.02)])
    earlier = zz.DiscountCurve.from_zero_rates(D(2026, 3, 6), [(D(2040, 1, 1), 0.02)])
    solve = {"with_base": lambda base: calibrator(deposits(), attach=lambda c: c.with_base(base)).calibrate(),
             "calibrate_spread_curve": lambda base: zz.calibrate_spread_curve(R, base, deposits())}[door]
    with pytest.raises(zz.KorvaneError, match=r"^the base curve can be read only from 2026-03-26, after the "
                                              r"calibration's reference date 2026-03-16"):
        solve(later)
    assert solve(earlier)


def test_calibrate_lm_solves_on_the_same_route_and_caps_the_least_squares_iterations():
    staged, jacobian = calibrator(deposits()).calibrate_lm()
    bootstrapped = calibrator(deposits()).calibrate()
    assert staged.discount().pillars() == bootstrapped.discount().pillars()
    assert max(map(abs, repricing(staged.discount()))) < 1e-12
    assert len(staged.par_rate_sensitivities(ENDS[-1])) == len(QUOTES)
    with pytest.raises(zz.KorvaneError, match="carries no calibration Jacobian"):
        bootstrapped.par_rate_sensitivities(ENDS[-1])
    fewer = [ENDS[0], ENDS[2], ENDS[4], ENDS[5], ENDS[6]]
    assert calibrator(deposits(), pillars=fewer).calibrate_lm()[0].discount().pillars() == \
        calibrator(deposits(), pillars=fewer).calibrate().discount().pillars()
    # One iteration leaves the loop short of this optimum; the check carries its point the rest of the way.
    capped = calibrator(deposits(), pillars=fewer).calibrate_lm(max_iterations=1)[0].discount().pillars()
    full = calibrator(deposits(), pillars=fewer).calibrate_lm()[0].discount().pillars()
    assert [d for d, _ in capped] == [d for d, _ in full]
    assert [v for _, v in capped] == pytest.approx([v for _, v in full], rel=1e-14)
    # Below the bootstrap's 1e-12 the curves are polished to the tolerance asked for, which no double reaches here.
    assert calibrator(deposits()).calibrate_lm(tolerance=1e-12, max_iterations=1)
    with pytest.raises(zz.KorvaneError, match="did not converge"):
        calibrator(deposits()).calibrate_lm(tolerance=1e-30)
