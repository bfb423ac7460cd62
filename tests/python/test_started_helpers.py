"""Rate helpers whose window starts before the calibration's reference date: refused by name before the solve,
or, for a futures contract already in its period, priced on the rule it settles on, on every calibration route."""

import datetime as dt

import pytest

import zadezozad as zz

D = dt.date
V = D(2026, 3, 16)  # a Monday
QUARTER = dt.timedelta(days=91)
OIS = [("1Y", 0.04), ("2Y", 0.039), ("5Y", 0.037), ("10Y", 0.037)]


def ois_helpers():
    return [zz.OisRateHelper(zz.template_by_code("USD-SOFR-OIS"), V, t, q) for t, q in OIS]


HELPERS = {
    "deposit": lambda s: zz.DepositRateHelper(s, s + QUARTER, 0.04, "ACT/360"),
    "ois": lambda s: zz.OisRateHelper(zz.template_by_code("USD-SOFR-OIS"), s, "6M", 0.04),
    "rate forward": lambda s: zz.RateForwardHelper("SOFR", s, s + QUARTER, 0.04, "ACT/360"),
    "turn": lambda s: zz.TurnRateHelper(s, s + QUARTER, 0.05, "ACT/360"),
    "futures": lambda s: zz.FuturesRateHelper(s, s + QUARTER, 96.0, 0.0, "ACT/360"),
    "futures on SOFR": lambda s: zz.FuturesRateHelper(s, s + QUARTER, 96.0, 0.0, "ACT/360", index="USD-SOFR"),
    "leg": lambda s: zz.LegRateHelper(0.04, [s, s + QUARTER], [s, s + QUARTER], "USD-SOFR", "ACT/360"),
}
STARTS = [V - dt.timedelta(days=d) for d in (365, 30, 3, 1)] + [V, V + dt.timedelta(days=3)]


PRINTS = [(V - dt.timedelta(days=d), 0.04) for d in range(1, 400) if (V - dt.timedelta(days=d)).weekday() < 5]
FIXINGS = {"none": None, "empty": [], "full": PRINTS}


def store(prints):
    if prints is None:
        return None
    fixings = zz.Fixings()
    for day, value in prints:
        fixings.set("USD-SOFR", day, value)
    return fixings


def context(prints):
    ctx = zz.MarketContext(V)
    for day, value in prints or []:
        ctx.set_fixing("USD-SOFR", day, value)
    return ctx


ROUTES = {
    "helpers": lambda h, f: zz.calibrate_curve(V, ois_helpers() + [h], fixings=store(f), self_discounting="SOFR"),
    "context": lambda h, f: context(f).calibrate("USD", ois_helpers() + [h]),
    "spread curve": lambda h, f: zz.calibrate_spread_curve(
        V, zz.calibrate_curve(V, ois_helpers(), self_discounting="SOFR"), [h]),
}


# Every kind, start, store and route answers a curve or a KorvaneError; an internal error (PanicException, a
# BaseException an `except Exception` does not stop) would escape the `except` and fail the test.
@pytest.mark.parametrize("kind", HELPERS)
def test_started_helpers_calibrate_or_are_refused_on_every_route(kind):
    for start in STARTS:
        helper = HELPERS[kind](start)
        for prints in FIXINGS.values():
            for route in ROUTES.values():
                try:
                    route(helper, prints)
                except zz.KorvaneError:
                    pass


EURIBOR_HELPERS = {
    "leg on EURIBOR": lambda s: zz.LegRateHelper(0.02, [s, s + QUARTER, s + 2 * QUARTER], [s, s + QUARTER, s + 2 * QUARTER],
                                                 "EUR-EURIBOR-3M", "ACT/360"),
    "basis": lambda s: zz.BasisSwapHelper("EUR-EURIBOR-6M", "EUR-EURIBOR-3M", [s, s + 2 * QUARTER, s + 4 * QUARTER],
                                          [s + k * QUARTER for k in range(5)], 1e6, "ACT/360", 0.001),
}


# Helpers on a term index read past resets from the store and project the rest from the reference date on.
@pytest.mark.parametrize("kind", EURIBOR_HELPERS)
def test_started_term_index_helpers_calibrate_or_are_refused_on_every_route(kind):
    ois = [zz.OisRateHelper(zz.template_by_code("EUR-ESTR-OIS"), V, t, q) for t, q in (("1Y", 0.02), ("2Y", 0.021))]
    full = zz.Fixings()
    for day, _ in PRINTS:
        for index in ("EUR-EURIBOR-3M", "EUR-EURIBOR-6M"):
            full.set(index, day, 0.02)
    for start in STARTS:
        helper = EURIBOR_HELPERS[kind](start)
        for fixings in (None, zz.Fixings(), full):
            for route in (lambda: zz.calibrate_curve(V, ois + [helper], fixings=fixings, self_discounting="ESTR"),
                          lambda: zz.calibrate_spread_curve(V, zz.calibrate_curve(V, ois, self_discounting="ESTR"),
                                                            [helper]),
                          lambda: zz.MarketContext(V).calibrate("EUR", ois + [helper])):
                try:
                    route()
                except zz.KorvaneError:
                    pass


@pytest.mark.parametrize("kind, start, refusal", [
    ("rate forward", D(2026, 3, 13),
     "the rate forward helper on SOFR from 2026-03-13 to 2026-06-12 starts on 2026-03-13, before the curve's "
     "reference date 2026-03-16"),
    ("turn", D(2026, 3, 13),
     "the turn helper from 2026-03-13 to 2026-06-12 starts on 2026-03-13, before the curve's reference date "
     "2026-03-16"),
    ("futures", D(2026, 3, 15), "the futures helper from 2026-03-15 to 2026-06-14 started before the curve's "
                                "reference date 2026-03-16"),
    ("futures on SOFR", D(2026, 3, 11), "the futures helper from 2026-03-11 to 2026-06-10: no fixing for index SOFR on "
                                "2026-03-11, which is already past"),
])
def test_a_window_started_before_the_reference_date_is_refused_naming_the_helper(kind, start, refusal):
    helper = HELPERS[kind](start)
    for name, route in ROUTES.items():
        with pytest.raises(zz.KorvaneError, match=refusal):
            route(helper, None)


# A SOFR contract that started on the Saturday before a Monday calibration has no elapsed publication day: with no
# store, an empty one or the context's none, it settles on the projection alone and pins the same curve.
def test_a_weekend_start_futures_contract_calibrates_to_the_empty_store_curve_on_every_route():
    helpers = ois_helpers() + [HELPERS["futures on SOFR"](D(2026, 3, 14))]

    def calibrator(fixings):
        calibrator = zz.CurveCalibrator(V)
        for helper in helpers:
            calibrator.add_helper(helper)
        if fixings is not None:
            calibrator.with_fixings(fixings)
        return calibrator.calibrate()

    pillar = D(2026, 6, 13)
    empty = calibrator(zz.Fixings()).forward("USD-SOFR").discount(pillar)
    assert calibrator(None).forward("USD-SOFR").discount(pillar) == empty
    assert zz.MarketContext(V).calibrate("USD", helpers)[0].forward("USD-SOFR").discount(pillar) == empty
    one_curve = [zz.calibrate_curve(V, helpers, fixings=f, self_discounting="SOFR").discount(pillar)
                 for f in (None, zz.Fixings())]
    assert one_curve[0] == one_curve[1]


def recipe_with_turn(start, end):
    fed = "USD-SOFR-MeetingOIS"
    recipe = (zz.CurveRecipe("USD").discount(fed, [1, 2], as_of=V).turns([(start, end)])
              .discount("USD-SOFR-OIS", ["2Y", "5Y"]))
    recipes = zz.CurveRecipes.with_defaults()
    recipes.insert("USD", recipe)
    rows = [("MeetingOis", fed, "2026-03-18", 0.0430), ("MeetingOis", fed, "2026-04-29", 0.0425),
            ("Turn", "", start.isoformat(), 0.0600), ("OIS", "USD-SOFR-OIS", "2Y", 0.040),
            ("OIS", "USD-SOFR-OIS", "5Y", 0.038)]
    return rows, recipes


# The recipe road lowers a turn to the same helper, refused by the same check before its solve.
def test_a_recipe_turn_straddling_the_reference_date_is_refused():
    rows, recipes = recipe_with_turn(D(2026, 3, 13), D(2026, 3, 20))
    with pytest.raises(zz.KorvaneError, match="the turn helper from 2026-03-13 to 2026-03-20 starts on 2026-03-13, "
                                              "before the curve's reference date 2026-03-16"):
        zz.calibrate_curves("USD", V, rows, recipes=recipes)
    rows, recipes = recipe_with_turn(D(2026, 6, 30), D(2026, 7, 1))
    assert zz.calibrate_curves("USD", V, rows, recipes=recipes).discount().pillars()
    for start in STARTS:
        rows, recipes = recipe_with_turn(start, start + dt.timedelta(days=7))
        try:
            zz.calibrate_curves("USD", V, rows, recipes=recipes)
        except zz.KorvaneError:
            pass
