"""A quote no curve can reach (a simple rate whose 1 + rate x year fraction is not positive asks a discount factor
that is not) is refused before any solve on every route and door, naming the helper and its quote as given; a futures
price far from 100 is refused by name whatever its size."""
import datetime as dt

import pytest

import zadezozad as zz

D = dt.date
R = D(2026, 3, 16)
X = D(2028, 3, 16)
SOFR_OIS = zz.template_by_code("USD-SOFR-OIS")
BASE = zz.DiscountCurve.from_zero_rates(R, [(D(2036, 3, 16), .04)])


def short_end():
    return [zz.DepositRateHelper(R, t, q, "ACT/360") for t, q in (("1W", 0.043), ("1M", 0.0432), ("3M", 0.0435))]


# Each kind at a quote no curve reaches, with the text naming it: a 2Y deposit at -60% (a negative rate typed in
# percent), a rate forward and a turn over long windows, and an OIS whose last annual period (368 days) grows by
# 1 - 0.995 x 368 / 360.
UNREACHABLE = {
    "deposit": (lambda: zz.DepositRateHelper(R, "2Y", -0.6, "ACT/360"),
                r"^the deposit helper 2Y quoted -0\.6 is reached by no curve: 1 \+ rate x year fraction from "
                r"2026-03-16 to 2028-03-16 is -0\.2183333333 \(a year fraction of 2\.030555556\), and a ratio of "
                r"positive discount factors is positive$"),
    "rate forward": (lambda: zz.RateForwardHelper("SOFR", D(2026, 6, 16), X, -0.6, "ACT/360"),
                     r"^the rate forward helper on SOFR from 2026-06-16 to 2028-03-16 quoted -0\.6 is reached by no "
                     r"curve: 1 \+ rate x year fraction from 2026-06-16 to 2028-03-16 is -0\.065 \(a year fraction of "
                     r"1\.775\)"),
    "turn": (lambda: zz.TurnRateHelper(D(2026, 4, 16), X, -0.6, "ACT/360"),
             r"^the turn helper from 2026-04-16 to 2028-03-16 quoted -0\.6 is reached by no curve: 1 \+ rate x year "
             r"fraction from 2026-04-16 to 2028-03-16 is"),
    "ois": (lambda: zz.OisRateHelper(SOFR_OIS, R, "2Y", -0.995),
            r"^the OIS helper on SOFR 2Y quoted -0\.995 is reached by no curve: 1 \+ rate x year fraction from "
            r"2027-03-18 to 2028-03-20 is -0\.01711111111 \(a year fraction of 1\.022222222\)"),
}


def one_shot(door, settings):
    def call(helpers):
        if door == "calibrate_curve":
            return zz.calibrate_curve(R, helpers, **settings)
        return zz.calibrate_spread_curve(R, BASE, helpers, **settings)
    return call


def calibrator(weight, method, **settings):
    def call(helpers):
        c = zz.CurveCalibrator(R, **settings)
        for h in helpers[:-1]:
            c.add_helper(h)
        c.add_helper(helpers[-1], weight)
        return c.calibrate_lm() if method == "calibrate_lm" else c.calibrate()
    return call


def in_context(helpers):
    context = zz.MarketContext(R)
    return context.calibrate("USD", helpers)


DOORS = {
    **{f"{door} {name}": one_shot(door, settings)
       for door in ("calibrate_curve", "calibrate_spread_curve")
       for name, settings in (("bootstrap", {}), ("smoothing", {"smoothing": 1e-4}), ("smoothing0", {"smoothing": 0.0}),
                              ("pillars", {"pillars": [D(2026, 3, 23), D(2026, 4, 16), D(2026, 6, 16), X]}),
                              ("continue", {"extrapolation": "continue"}))},
    **{f"CurveCalibrator {method} weight {weight}": calibrator(weight, method)
       for method in ("calibrate", "calibrate_lm") for weight in (1.0, 2.0, 1e-6, 1e4)},
    "CurveCalibrator smoothed": calibrator(1.0, "calibrate_lm", smoothing=1e-4),
    "MarketContext.calibrate": in_context,
}


@pytest.mark.parametrize("door", DOORS)
@pytest.mark.parametrize("kind", UNREACHABLE)
def test_a_quote_no_curve_reaches_is_refused_on_every_route_naming_it(kind, door):
    make, message = UNREACHABLE[kind]
    with pytest.raises(zz.KorvaneError, match=message):
        DOORS[door](short_end() + [make()])


def test_a_recipe_row_no_curve_reaches_is_refused_naming_it():
    recipe = zz.CurveRecipe("USD").discount("USD-SOFR-OIS", ["1M", "1Y", "2Y"]).self_discounting("USD-SOFR")
    book = zz.CurveRecipes.with_defaults()
    book.insert("USD", recipe)
    rows = [("OIS", "USD-SOFR-OIS", "1M", .043), ("OIS", "USD-SOFR-OIS", "1Y", .041),
            ("OIS", "USD-SOFR-OIS", "2Y", -0.995)]
    with pytest.raises(zz.KorvaneError, match=r"the OIS helper on SOFR 2Y quoted -0\.995 is reached by no curve"):
        zz.calibrate_curves("USD", R, rows, recipes=book)


def test_a_quote_just_within_reach_solves():
    # Growth 1e-3 over the 2Y deposit's 2.0306 years: the discount factor 1000, extreme but a curve.
    tau = (X - R).days / 360
    reachable = zz.calibrate_curve(R, short_end() + [zz.DepositRateHelper(R, "2Y", (1e-3 - 1) / tau, "ACT/360")])
    assert reachable.discount(X) == pytest.approx(1e3, rel=1e-9)


@pytest.mark.parametrize("price, shown", [(1e-310, "1e-310"), (-1e-310, "-1e-310"), (5e-324, "5e-324"),
                                          (2.3e-310, "2.3e-310")])
def test_a_futures_price_of_any_size_far_from_100_is_refused_by_name(price, shown):
    message = rf"^futures price {shown} implies a rate of 100%: a futures quote is a price, 100 minus the rate"
    with pytest.raises(zz.KorvaneError, match=message):
        zz.FuturesRateHelper(D(2026, 6, 17), D(2026, 9, 16), price, 0.0, "ACT/360", None)
    recipe = (zz.CurveRecipe("USD").discount("USD-SOFR-OIS", ["1M"]).discount("USD-SOFR-3M-FUT", ["JUN26"])
              .discount("USD-SOFR-OIS", ["2Y"]).self_discounting("USD-SOFR"))
    book = zz.CurveRecipes.with_defaults()
    book.insert("USD", recipe)
    rows = [("OIS", "USD-SOFR-OIS", "1M", .043), ("RateFuture", "USD-SOFR-3M-FUT", "2026-06-17", price),
            ("OIS", "USD-SOFR-OIS", "2Y", .038)]
    with pytest.raises(zz.KorvaneError, match=r"^quote row 1 \(RateFuture, USD-SOFR-3M-FUT, 2026-06-17\): " + message[1:]):
        zz.calibrate_curves("USD", R, rows, recipes=book)
