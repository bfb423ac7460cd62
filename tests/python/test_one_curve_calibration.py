"""The one-shot doors solve one curve that reprices every helper on every route their arguments choose: a helper
tagged with its index is priced on that curve as the single-curve bootstrap prices it, a helper reading another
curve is refused naming it as the bootstrap refuses it, and a contract fed with and without its index is one
instrument there. The multi-curve calibrator keeps a projection curve per index."""
import datetime as dt

import pytest

import zadezozad as zz

D = dt.date
V = D(2026, 3, 16)
SOFR_OIS = zz.template_by_code("USD-SOFR-OIS")
START, X = D(2026, 6, 17), D(2026, 9, 16)
FLAT = zz.DiscountCurve.from_zero_rates(V, [(D(2040, 1, 1), 0.01)])


def future(price, index="USD-SOFR"):
    return zz.FuturesRateHelper(START, X, price, 0.0, "ACT/360", index)


def sofr_list(price, index="USD-SOFR"):
    ois = [zz.OisRateHelper(SOFR_OIS, V, t, q) for t, q in (("1M", .043), ("1Y", .041), ("2Y", .039), ("5Y", .038))]
    return ois + [future(price, index)]


def pillars_of(helpers):
    """The helpers' own pillar dates: the nodes of the bootstrap's curve."""
    return [d for d, _ in zz.calibrate_curve(V, helpers).pillars()[1:]]


def one_curve(door, helpers, **settings):
    """The curve a one-shot door returns; the spread door's composition over a flat base."""
    if door == "calibrate_curve":
        return zz.calibrate_curve(V, helpers, **settings)
    settings.pop("fixings", None)
    return zz.calibrate_spread_curve(V, FLAT, helpers, **settings)[0]


# Every route a one-shot door's arguments choose (the spread door has no fixings=: it takes the base's route).
ROUTES = {
    "bootstrap": lambda hs: {},
    "smoothing0": lambda hs: {"smoothing": 0.0},
    "fixings": lambda hs: {"fixings": zz.Fixings()},
    "pillars": lambda hs: {"pillars": pillars_of(hs)},
    "split": lambda hs: {"interp": zz.MixedInterpolation("loglinear", pillars_of(hs)[2], "naturalcubic")},
    "continue": lambda hs: {"extrapolation": "continue"},
    "declared": lambda hs: {"self_discounting": "USD-SOFR"},
}
DOORS = ["calibrate_curve", "calibrate_spread_curve"]


@pytest.mark.parametrize("door", DOORS)
@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("price, df", [(95.80, 0.978758), (95.50, 0.977573)])
def test_an_indexed_future_is_repriced_on_every_route(door, route, price, df):
    helpers = sofr_list(price)
    curve = one_curve(door, helpers, **ROUTES[route](helpers))
    bootstrap = zz.calibrate_curve(V, helpers)
    assert curve.discount(X) == pytest.approx(bootstrap.discount(X), abs=1e-9)
    assert curve.discount(X) == pytest.approx(df, abs=5e-7)
    # The future's own rate, read off the curve: the quote it was given.
    forward = (curve.discount(START) / curve.discount(X) - 1.0) * 360 / (X - START).days
    assert forward == pytest.approx((100.0 - price) / 100.0, abs=1e-10)


@pytest.mark.parametrize("door", DOORS)
def test_a_smoothed_fit_moves_with_the_futures_price(door):
    at = {p: one_curve(door, sofr_list(p), smoothing=1e-4).discount(X) for p in (95.80, 95.50)}
    assert at[95.80] == pytest.approx(0.978758, abs=1e-6) and at[95.50] == pytest.approx(0.977573, abs=1e-6)


def test_a_zero_smoothing_over_a_base_is_the_bootstrap_to_the_residual_tolerance():
    # No warm start over a base: a zero smoothing weight must not turn an exact fit into a gradient-stopped one.
    estr = zz.template_by_code("EUR-ESTR-OIS")
    helpers = [zz.OisRateHelper(estr, V, t, q) for t, q in
               (("6M", .0195), ("1Y", .02), ("2Y", .0209), ("5Y", .0227), ("10Y", .0247), ("20Y", .026))]
    bootstrap = zz.calibrate_curve(V, helpers)
    smoothed = zz.calibrate_spread_curve(V, FLAT, helpers, smoothing=0.0)[0]
    worst = max(abs(smoothed.discount(D(2026 + k, 5, 1)) - bootstrap.discount(D(2026 + k, 5, 1))) for k in range(20))
    assert worst < 1e-10


def test_the_calibrator_keeps_the_future_on_its_own_curve():
    calibrator = zz.CurveCalibrator(V)
    for helper in sofr_list(95.80):
        calibrator.add_helper(helper)
    curves = calibrator.calibrate()
    ois_alone = zz.calibrate_curve(V, sofr_list(95.80)[:4])
    assert curves.discount().discount(X) == pytest.approx(ois_alone.discount(X), abs=1e-12)
    sofr = curves.forward("USD-SOFR")
    forward = (sofr.discount(START) / sofr.discount(X) - 1.0) * 360 / (X - START).days
    assert forward == pytest.approx(0.042, abs=1e-10)


REF = D(2026, 3, 16)
EUR_OIS, EUR_IRS = zz.template_by_code("EUR-ESTR-OIS"), zz.template_by_code("EUR-EURIBOR-6M-IRS")
QUARTERLY = [D(2026 + (2 + 3 * k) // 12, (2 + 3 * k) % 12 + 1, 18) for k in range(9)]
EUR_X = D(2031, 3, 18)


def eur_list():
    """ESTR OIS to 2Y and EURIBOR 6M swaps beyond: one pillar each."""
    return ([zz.OisRateHelper(EUR_OIS, REF, t, q) for t, q in (("6M", .0195), ("1Y", .02), ("2Y", .0209))]
            + [zz.SwapRateHelper(EUR_IRS, REF, t, q) for t, q in (("3Y", .0240), ("5Y", .0251), ("10Y", .0274))])


def basis():
    return zz.BasisSwapHelper("EUR-EURIBOR-3M", "EUR-EURIBOR-6M", QUARTERLY, QUARTERLY[::2], 1.0, "ACT/360", -0.001)


EUR_ROUTES = {**{k: v for k, v in ROUTES.items() if k != "declared"},
              "smoothing": lambda hs: {"smoothing": 1e-4},
              "declared": lambda hs: {"self_discounting": "EUR-EURIBOR-6M"}}


# Helpers that read a curve one curve cannot give, with what each reads.
PEER_READERS = {
    "basis": (basis, "EUR-EURIBOR-6M"),
    "fx_swap": (lambda: zz.FxSwapHelper("EUR-USD-FXSWAP", REF, "18M", 1.125), "EUR"),
}


@pytest.mark.parametrize("door", DOORS)
@pytest.mark.parametrize("route", EUR_ROUTES)
def test_swaps_on_their_index_are_repriced_and_a_peer_reader_refused_on_every_route(door, route):
    helpers = eur_list()
    settings = EUR_ROUTES[route](helpers)
    if route != "smoothing":
        curve = one_curve(door, helpers, **dict(settings))
        # The bootstrap's curve; with a split, the multi-curve door's with the swaps' index declared self-discounting.
        expected = zz.calibrate_curve(REF, helpers)
        if route == "split":
            declared = zz.CurveCalibrator(REF, interp=settings["interp"], self_discounting="EUR-EURIBOR-6M")
            for helper in helpers:
                declared.add_helper(helper)
            expected = declared.calibrate().discount()
            assert expected.discount(EUR_X) != pytest.approx(zz.calibrate_curve(REF, helpers).discount(EUR_X), abs=1e-6)
        assert curve.discount(EUR_X) == pytest.approx(expected.discount(EUR_X), abs=1e-9)
    for make, peer in PEER_READERS.values():
        with pytest.raises(zz.KorvaneError, match=f"^required peer curve not found: {peer}$"):
            one_curve(door, helpers + [make()], **dict(settings))


def test_the_calibrator_still_solves_the_basis_swap_beside_the_6m_curve():
    calibrator = zz.CurveCalibrator(REF)
    for helper in eur_list() + [basis()]:
        calibrator.add_helper(helper)
    curves = calibrator.calibrate()
    assert curves.forward("EUR-EURIBOR-3M") is not None and curves.forward("EUR-EURIBOR-6M") is not None


TWO_FEEDS = "the futures helper from 2026-06-17 to 2026-09-16 on SOFR"


def two_feeds():
    return sofr_list(95.9) + [future(95.8, None)]


def calibrator(helpers, **settings):
    calibrator = zz.CurveCalibrator(V, **settings)
    for helper in helpers:
        calibrator.add_helper(helper)
    return calibrator


# Where both feeds price on one curve, with the text each route refuses with.
ONE_CURVE_DOORS = {
    "calibrate_curve": lambda: zz.calibrate_curve(V, two_feeds()),
    "calibrate_curve smoothing": lambda: zz.calibrate_curve(V, two_feeds(), smoothing=0.0),
    "calibrate_curve fixings": lambda: zz.calibrate_curve(V, two_feeds(), fixings=zz.Fixings()),
    "calibrate_spread_curve": lambda: zz.calibrate_spread_curve(V, FLAT, two_feeds()),
    "declared calibrate": lambda: calibrator(two_feeds(), self_discounting="USD-SOFR").calibrate(),
    "declared calibrate_lm": lambda: calibrator(two_feeds(), self_discounting="USD-SOFR").calibrate_lm(),
    "declared smoothing": lambda: calibrator(two_feeds(), self_discounting="USD-SOFR", smoothing=0.0).calibrate(),
}


@pytest.mark.parametrize("door", ONE_CURVE_DOORS)
def test_one_contract_fed_with_and_without_its_index_is_one_instrument_on_one_curve(door):
    with pytest.raises(zz.KorvaneError) as refused:
        ONE_CURVE_DOORS[door]()
    text = str(refused.value)
    plain = "the futures helper from 2026-06-17 to 2026-09-16"
    assert text in (
        f"{TWO_FEEDS} with pillar 2026-09-16 is listed twice, quoted 95.9 and 95.8 — one instrument takes one quote "
        "in a calibration",
        f"{plain} with pillar 2026-09-16 is listed twice, quoted 95.8 and 95.9 — one instrument takes one quote "
        "in a calibration",
        f"two helpers pin the same pillar date 2026-09-16 — the exact-fit contract is one quote per pillar: {plain} "
        f"quoted 95.8 and {TWO_FEEDS} quoted 95.9"), text


@pytest.mark.parametrize("solve", [lambda c: c.calibrate(), lambda c: c.calibrate_lm()[0],
                                   lambda c: c.calibrate_lm(tolerance=1e-14)[0]], ids=["calibrate", "lm", "lm_tight"])
def test_the_calibrator_prices_the_two_feeds_on_two_curves(solve):
    curves = solve(calibrator(two_feeds()))

    def rate(curve):
        return (curve.discount(START) / curve.discount(X) - 1.0) * 360 / (X - START).days

    assert rate(curves.forward("USD-SOFR")) == pytest.approx(0.041, abs=1e-10)
    assert rate(curves.discount()) == pytest.approx(0.042, abs=1e-10)
