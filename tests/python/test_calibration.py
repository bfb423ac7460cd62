"""Rate helpers, the curve calibrator, calibration results and the context's calibration."""

import datetime as dt
import math

import pytest

import zadezozad as zz

REF = dt.date(2026, 3, 16)
DEPOSITS = [("1W", 0.0431), ("1M", 0.0429), ("3M", 0.0423), ("6M", 0.0412), ("9M", 0.0401), ("1Y", 0.0390)]


def deposits(quotes=DEPOSITS, reference=REF):
    return [zz.DepositRateHelper(reference, tenor, quote, "ACT/360") for tenor, quote in quotes]


def bumped(quotes, j, h):
    return [(t, q + h if k == j else q) for k, (t, q) in enumerate(quotes)]


# --- QuantLib ---------------------------------------------------------------

@pytest.fixture
def ql():
    ql = pytest.importorskip("QuantLib")
    if ql.__version__ != "1.42.1":
        pytest.skip("reference figures need QuantLib 1.42.1")
    ql.Settings.instance().evaluationDate = ql.Date(REF.day, REF.month, REF.year)
    return ql


def to_ql(ql, d):
    return ql.Date(d.day, d.month, d.year)


def test_deposit_curve_matches_quantlib(ql):
    helpers = [ql.DepositRateHelper(ql.QuoteHandle(ql.SimpleQuote(q)), ql.Period(t), 0, ql.WeekendsOnly(),
                                    ql.Following, False, ql.Actual360()) for t, q in DEPOSITS]
    reference = ql.PiecewiseLogLinearDiscount(to_ql(ql, REF), helpers, ql.Actual365Fixed())
    curve = zz.calibrate_curve(REF, deposits())
    pillars = [d for d, _ in curve.pillars()[1:]]
    assert [to_ql(ql, d) for d in pillars] == [h.pillarDate() for h in helpers]
    for k in range(0, 370, 7):
        d = REF + dt.timedelta(days=k)
        assert curve.discount(d) == pytest.approx(reference.discount(to_ql(ql, d)), abs=1e-10)


# --- calibration paths and results ------------------------------------------

def test_deposit_tenor_rolls_over_the_weekend_and_a_date_stays():
    friday = dt.date(2026, 3, 13)
    rolled = zz.calibrate_curve(friday, [zz.DepositRateHelper(friday, "1D", 0.04, "ACT/360")])
    assert rolled.pillars()[1][0] == dt.date(2026, 3, 16)
    saturday = dt.date(2026, 3, 14)
    kept = zz.calibrate_curve(friday, [zz.DepositRateHelper(friday, saturday, 0.04, "ACT/360")])
    assert kept.pillars()[1][0] == saturday


def test_every_path_reprices_its_quotes():
    short = [(t, q) for t, q in DEPOSITS]
    helpers = deposits(short)
    paths = {
        "single": zz.calibrate_curve(REF, helpers),
        "continue": zz.calibrate_curve(REF, helpers, extrapolation="continue"),
        "staged": (lambda c: [c.add_helper(h) for h in helpers] and c.calibrate().discount())(zz.CurveCalibrator(REF)),
    }
    calibrator = zz.CurveCalibrator(REF)
    for h in helpers:
        calibrator.add_helper(h, weight=2.0)
    paths["least squares"] = calibrator.calibrate().discount()
    for name, curve in paths.items():
        for tenor, quote in short:
            end = curve.pillars()[[t for t, _ in short].index(tenor) + 1][0]
            implied = (1.0 / curve.discount(end) - 1.0) / ((end - REF).days / 360.0)
            assert implied == pytest.approx(quote, abs=1e-10), name


def test_turn_futures_and_forward_helpers_reprice():
    start, turn = dt.date(2026, 12, 31), dt.date(2027, 1, 4)
    helpers = deposits() + [zz.TurnRateHelper(start, turn, 0.06, "ACT/360"),
                            zz.FuturesRateHelper(dt.date(2027, 6, 16), dt.date(2027, 9, 15), 96.2, 0.0005)]
    curve = zz.calibrate_curve(REF, helpers)
    turn_rate = (curve.discount(start) / curve.discount(turn) - 1.0) / (4 / 360)
    assert turn_rate == pytest.approx(0.06, abs=1e-10)
    s, e = dt.date(2027, 6, 16), dt.date(2027, 9, 15)
    forward = (curve.discount(s) / curve.discount(e) - 1.0) / ((e - s).days / 360)
    assert forward + 0.0005 == pytest.approx(0.038, abs=1e-10)
    fras = [zz.RateForwardHelper("USD-SOFR", REF, REF + dt.timedelta(days=d), 0.04 + d * 1e-5, "ACT/360")
            for d in (30, 90, 180)]
    solved = zz.calibrate_curve(REF, fras, self_discounting="SOFR")
    assert solved.discount(REF + dt.timedelta(days=90)) == pytest.approx(1 / (1 + 0.0409 * 90 / 360), abs=1e-12)


def test_par_rate_sensitivities_match_bump_and_recalibrate():
    date = dt.date(2026, 10, 1)
    calibrator = zz.CurveCalibrator(REF)
    for h in deposits():
        calibrator.add_helper(h)
    curves, jacobian = calibrator.calibrate_lm()
    rows = curves.par_rate_sensitivities(date)
    assert [label for label, _ in rows] == [f"discount:{d.isoformat()}" for d, _ in curves.discount().pillars()[1:]]
    h = 1e-6
    for j, (_, value) in enumerate(rows):
        up = zz.calibrate_curve(REF, deposits(bumped(DEPOSITS, j, h))).discount(date)
        down = zz.calibrate_curve(REF, deposits(bumped(DEPOSITS, j, -h))).discount(date)
        expected = (up - down) / (2 * h)
        assert value == pytest.approx(expected, rel=1e-6, abs=1e-9)
    keys = list(jacobian.to_dict())
    assert keys[0] == ("discount", curves.discount().pillars()[1][0])
    columns = list(jacobian.to_dict()[keys[0]])
    assert columns[0][2] == "1W" and columns[-1][2] == "1Y"


def test_results_without_a_jacobian_and_of_another_curve_refuse_par_rates():
    calibrator = zz.CurveCalibrator(REF)
    for h in deposits():
        calibrator.add_helper(h)
    plain = calibrator.calibrate()
    with pytest.raises(zz.KorvaneError, match="carries no calibration Jacobian"):
        plain.par_rate_sensitivities(dt.date(2026, 6, 1))
    assert plain.step_discount() is None
    assert plain.forward("USD-SOFR") is None
    assert plain.telescoping_indices() == []


def test_self_discounting_forward_helpers_telescope():
    fras = [zz.RateForwardHelper("SOFR", REF, REF + dt.timedelta(days=d), 0.04, "ACT/360") for d in (30, 90)]
    calibrator = zz.CurveCalibrator(REF, self_discounting=["USD-SOFR"])
    for h in fras:
        calibrator.add_helper(h)
    curves, _ = calibrator.calibrate_lm()
    assert curves.telescoping_indices() == ["SOFR"]
    d = REF + dt.timedelta(days=60)
    assert curves.forward("USD-SOFR").discount(d) == curves.discount().discount(d)
    declared = curves.par_rate_sensitivities(d)
    assert [label for label, _ in declared] == ["SOFR:2026-04-15", "SOFR:2026-06-14"]
    # Undeclared, the one forward curve discounts itself and its rows are read the same way.
    undeclared = zz.CurveCalibrator(REF)
    for h in fras:
        undeclared.add_helper(h)
    assert undeclared.calibrate_lm()[0].par_rate_sensitivities(d) == declared


def test_spread_curve_composes_exactly():
    base = zz.calibrate_curve(REF, deposits())
    spread_helpers = deposits([(t, q + 0.002) for t, q in DEPOSITS])
    composed, layer = zz.calibrate_spread_curve(REF, base, spread_helpers)
    for k in range(1, 400, 11):
        d = REF + dt.timedelta(days=k)
        assert composed.discount(d) == base.discount(d) * layer.discount(d)
    end = layer.pillars()[-1][0]
    tau = (end - REF).days / 360
    assert (1 / composed.discount(end) - 1) / tau == pytest.approx(0.0410, abs=1e-10)


# --- FX swaps and the basis curve -----------------------------------------

def flat(rate, days=4000):
    return zz.DiscountCurve.from_discount_factors(
        REF, [(REF + dt.timedelta(days=k), math.exp(-rate * k / 365)) for k in (30, 365, 1825, days)])


def fx_setup(outrights):
    usd, eur = flat(0.04), flat(0.025)
    peers = zz.PeerCurves().with_discount(zz.Currency("USD"), usd).with_discount(zz.Currency("EUR"), eur)
    fx = zz.ExchangeRateManager()
    fx.add(zz.ExchangeRate("EUR", "USD", 1.10))
    calibrator = zz.CurveCalibrator(REF)
    for tenor, outright in outrights:
        calibrator.add_helper(zz.FxSwapHelper("EUR-USD-FXSWAP", REF, tenor, outright))
    calibrator.with_peers(peers)
    calibrator.with_fx(fx)
    return calibrator, usd, eur


FX_OUTRIGHTS = [("1M", 1.1015), ("3M", 1.1043), ("6M", 1.1085), ("1Y", 1.1170), ("2Y", 1.1330)]


def test_fx_swap_basis_curve_closed_form_and_par_rates():
    calibrator, usd, eur = fx_setup(FX_OUTRIGHTS)
    curves, _ = calibrator.calibrate_lm()
    basis = curves.discount()
    spot = dt.date(2026, 3, 18)
    for (_, forward), (pillar, _) in zip(FX_OUTRIGHTS, basis.pillars()[1:]):
        expected = forward * usd.discount(pillar) * eur.discount(spot) / (
            1.10 * eur.discount(pillar) * usd.discount(spot))
        assert basis.discount(pillar) / basis.discount(spot) == pytest.approx(expected, rel=1e-10)
    date = dt.date(2027, 1, 15)
    rows = curves.par_rate_sensitivities(date)
    h = 1e-6
    for j, (_, value) in enumerate(rows):
        up, _, _ = fx_setup(bumped(FX_OUTRIGHTS, j, h))
        down, _, _ = fx_setup(bumped(FX_OUTRIGHTS, j, -h))
        expected = (up.calibrate().discount().discount(date) - down.calibrate().discount().discount(date)) / (2 * h)
        assert value == pytest.approx(expected, rel=1e-6, abs=1e-9)


def test_fx_swap_template_forms_agree_and_dates():
    template = zz.template_by_code("EUR-USD-FXSWAP")
    by_code, by_object = fx_setup(FX_OUTRIGHTS[:1])[0], fx_setup([])[0]
    by_object.add_helper(zz.FxSwapHelper(template, REF, "1M", 1.1015))
    assert by_code.calibrate().discount().pillars() == by_object.calibrate().discount().pillars()


# --- bad input ----------------------------------------------------------------

NOT_A_HELPER = "expected a rate helper"


@pytest.mark.parametrize("call, error, text", [
    (lambda: zz.calibrate_curve(REF, []), zz.KorvaneError, "bootstrap has no helpers"),
    (lambda: zz.calibrate_curve(REF, "helpers"), TypeError, "helpers"),
    (lambda: zz.calibrate_curve(REF, [1]), TypeError, NOT_A_HELPER),
    (lambda: zz.calibrate_curve(REF, [flat(0.01)]), TypeError, NOT_A_HELPER),
    (lambda: zz.calibrate_curve(REF, deposits(), smoothing=-1.0), zz.KorvaneError, "got -1"),
    (lambda: zz.calibrate_curve(REF, deposits(), smoothing=math.nan), zz.KorvaneError, "got NaN"),
    (lambda: zz.calibrate_curve(REF, deposits(), self_discounting=3), zz.KorvaneError,
     "self_discounting= takes an index name"),
    (lambda: zz.calibrate_curve(REF, [], self_discounting="SOFR"), zz.KorvaneError, r"helpers reference: \[\]"),
    (lambda: zz.calibrate_curve(REF, deposits(), self_discounting="EURIBOR"), zz.KorvaneError, "EUR-EURIBOR-3M"),
    (lambda: zz.calibrate_curve(REF, [zz.FxSwapHelper("EUR-USD-FXSWAP", REF, "1M", 1.1)]), zz.KorvaneError,
     "required peer curve not found: EUR"),
    (lambda: zz.calibrate_spread_curve(REF, "base", deposits()), TypeError, "base"),
    (lambda: zz.DepositRateHelper(REF, "1M", math.nan, "ACT/360"), zz.KorvaneError, "quote"),
    (lambda: zz.DepositRateHelper(REF, "1M", 0.04, "ACT/360", zz.Calendar.center("USNY")), zz.KorvaneError,
     "calendar= applies only to the BUS/252 day count; ACT/360 is not calendar-aware"),
    (lambda: zz.FuturesRateHelper(REF, dt.date(2026, 6, 16), 95.5, None), TypeError, "convexity_adjustment"),
    (lambda: zz.FuturesRateHelper(REF, dt.date(2026, 6, 16), 0.0), zz.KorvaneError,
     "^futures price 0 implies a rate of 100%: a futures quote is a price, 100 minus the rate in percent "
     r"\(a rate of 0% is the price 100\)$"),
    (lambda: zz.FuturesRateHelper(REF, dt.date(2026, 6, 16), 200.0), zz.KorvaneError,
     "^futures price 200 implies a rate of -100%: a futures quote is a price, 100 minus the rate in percent$"),
    (lambda: zz.FuturesRateHelper(REF, dt.date(2026, 6, 16), 95.9, 1.5), zz.KorvaneError,
     r"^convexity adjustment 1.5: rates are decimals \(0.015 is 1.5%\)$"),
    (lambda: zz.FuturesRateHelper(REF, dt.date(2026, 6, 16), 0.041, index="USD-SOFR"), zz.KorvaneError,
     "^futures price 0.041 implies a rate of 99.959%"),
    (lambda: zz.TurnRateHelper(REF, REF, 0.05, "ACT/360"), zz.KorvaneError, "not after its start"),
    (lambda: zz.calibrate_curve(REF, [zz.TurnRateHelper(dt.date(2026, 12, 31), dt.date(2027, 1, 1), 0.05, "ACT/360")]),
     zz.KorvaneError, "^the turn from 2026-12-31 to 2027-01-01 has no pillar after it or before it to set the level "
     "of the days around it$"),
    (lambda: zz.calibrate_curve(REF, deposits() + [zz.TurnRateHelper(dt.date(2026, 12, 31), dt.date(2027, 1, 1), 0.05,
                                                                      "ACT/360")], interp="linearzero"),
     zz.KorvaneError, "^the turn from 2026-12-31 to 2027-01-01: a turn lies on its own days only on a log-linear "
     "curve, whose forward is flat between nodes$"),
    (lambda: zz.RateForwardHelper("EURIBOR", REF, dt.date(2026, 6, 16), 0.03, "ACT/360"), zz.KorvaneError,
     "EUR-EURIBOR-6M"),
    (lambda: zz.FxSwapHelper("USD-SOFR-OIS", REF, "1Y", 1.1), zz.KorvaneError,
     'template "USD-SOFR-OIS" is not an FX-swap template'),
    (lambda: zz.FxSwapHelper(42, REF, "1Y", 1.1), zz.KorvaneError,
     "FxSwapHelper takes an FxSwapTemplate or its registry code as the first argument"),
    (lambda: zz.FxSwapHelper(42, "today", "1Y", 1.1), TypeError, "reference_date"),
    (lambda: zz.FxSwapHelper("EUR-USD-FXSWAP", REF, "1Y", -1.1), zz.KorvaneError, "positive"),
    (lambda: zz.FxSwapHelper.from_pair("TRY", "USD", REF, 1.0), TypeError, "foreign"),
    (lambda: zz.FxSwapHelper.from_pair(zz.Currency("USD"), zz.Currency("USD"), dt.date(2026, 6, 16), 1.0,
                                       reference_date=REF), zz.KorvaneError, "must differ"),
    (lambda: zz.XccyBasisHelper("EUR-USD-FXSWAP", "EUR", REF, "1Y", 0.001), zz.KorvaneError,
     "is not a cross-currency swap template"),
    (lambda: zz.XccyBasisHelper(1, "EUR", REF, "1Y", 0.001), zz.KorvaneError,
     "XccyBasisHelper takes an xccy swap template or its registry code as the first argument"),
    (lambda: zz.XccyBasisHelper("EUR-USD-ESTR-SOFR-BASIS", "EUR", REF, "-1Y", 0.001), zz.KorvaneError,
     "^template \"EUR-USD-ESTR-SOFR-BASIS\": the swap's tenor must be positive, got -1Y$"),
    (lambda: zz.FxSwapHelper("EUR-USD-FXSWAP", REF, "0D", 1.1), zz.KorvaneError,
     "^the FX swap's tenor must be positive, got 0D$"),
    (lambda: zz.XccyLegSpec("USD", [REF], "ACT/360", fixed=None), TypeError, "fixed"),
])
def test_refusals(call, error, text):
    with pytest.raises(error, match=text):
        call()


def test_xccy_refusals_name_legs_and_counts():
    code = "EUR-USD-ESTR-SOFR-BASIS"
    with pytest.raises(zz.KorvaneError, match="is on neither leg"):
        zz.XccyBasisHelper(code, "eur", REF, "1Y", 0.001)
    legs = [zz.XccyLegSpec(c, [dt.date(2026, 3, 18), dt.date(2027, 3, 18)], "ACT/360", quoted=True)
            for c in ("EUR", "USD")]
    with pytest.raises(zz.KorvaneError, match="exactly one leg must carry the quoted rate/spread; 2 do"):
        zz.XccyBasisHelper.from_legs("EUR", "USD", legs[0], legs[1], 0.001)
    with pytest.raises(zz.KorvaneError, match="invalid currency code"):
        zz.FixedFloatXccyHelper.from_legs("EUR", "usd", legs[0], legs[1], 0.001)


def test_calibrator_argument_refusals_leave_it_unchanged():
    calibrator = zz.CurveCalibrator(REF)
    with pytest.raises(zz.KorvaneError, match="got 0$"):
        calibrator.add_helper(deposits()[0], weight=0.0)
    with pytest.raises(zz.KorvaneError, match="got NaN"):
        calibrator.add_helper("not a helper", weight=math.nan)
    with pytest.raises(TypeError, match=NOT_A_HELPER):
        calibrator.add_helper("not a helper")
    with pytest.raises(zz.KorvaneError, match="bootstrap has no helpers"):
        calibrator.calibrate()
    with pytest.raises(zz.KorvaneError, match="max_iterations must be positive"):
        calibrator.calibrate_lm(max_iterations=0, tolerance=0.0)
    with pytest.raises(zz.KorvaneError, match="tolerance must be a positive finite number; got 0"):
        calibrator.calibrate_lm(tolerance=0.0)
    with pytest.raises(zz.KorvaneError, match="smoothing must be a non-negative finite number; got -1"):
        zz.CurveCalibrator(REF, smoothing=-1.0)
    for method in ("with_peers", "with_fx", "with_fixings", "with_base", "with_fixed_discount"):
        with pytest.raises(TypeError):
            getattr(calibrator, method)("x")
    with pytest.raises(zz.KorvaneError, match="EUR-EURIBOR"):
        zz.PeerCurves().with_forward("EURIBOR", flat(0.01))


def test_helpers_dated_from_another_day_and_unreachable_quotes_are_named():
    # A helper dated from another trade date quotes another instrument: every
    # solve refuses it, naming its quote, pillar and both dates.
    tomorrow = REF + dt.timedelta(days=1)
    ois = zz.OisRateHelper(zz.template_by_code("USD-SOFR-OIS"), tomorrow, "2Y", 0.0375)
    deposit = zz.DepositRateHelper(tomorrow, "1M", 0.0375, "ACT/360")
    for helpers in ([ois], deposits() + [ois], [deposit]):
        for solve in (lambda c: c.calibrate(), lambda c: c.calibrate_lm(),
                      lambda c: zz.calibrate_curve(REF, helpers)):
            calibrator = zz.CurveCalibrator(REF)
            for helper in helpers:
                calibrator.add_helper(helper)
            with pytest.raises(zz.KorvaneError, match="^the helper quoted 0.0375 with pillar "
                                                      f"[0-9-]+ was dated from {tomorrow}, not from the curve's "
                                                      f"reference date {REF}$"):
                solve(calibrator)
    # A quote in percent is refused where the helper is made; a decimal one
    # no curve can reach (a 2Y deposit at -99%, a negative discount factor) is
    # named with its quote before any solve, on the staged route and on the
    # least-squares route (custom pillars) alike.
    with pytest.raises(zz.KorvaneError, match=r"^quote 1000000: rates are decimals \(10000 is 1000000%\)$"):
        zz.DepositRateHelper(REF, "6M", 1e6, "ACT/360")
    wild = deposits()[:3] + [zz.DepositRateHelper(REF, "2Y", -0.99, "ACT/360")]
    two_years = dt.date(2028, 3, 16)
    pillars = [dt.date(2026, 3, 23), dt.date(2026, 4, 16), dt.date(2026, 6, 16), two_years]
    for calibrator in (zz.CurveCalibrator(REF), zz.CurveCalibrator(REF, pillars=pillars)):
        for helper in wild:
            calibrator.add_helper(helper)
        with pytest.raises(zz.KorvaneError, match=r"^the deposit helper 2Y quoted -0\.99 is reached by no curve: "
                                                  rf"1 \+ rate x year fraction from {REF} to {two_years} is -1\.01025 "):
            calibrator.calibrate_lm()


def test_fixed_discount_refusals():
    fra = zz.RateForwardHelper("SOFR", REF, dt.date(2026, 6, 16), 0.04, "ACT/360")
    calibrator = zz.CurveCalibrator(REF)
    calibrator.add_helper(fra)
    calibrator.add_helper(deposits()[0])
    calibrator.with_fixed_discount(flat(0.03))
    with pytest.raises(zz.KorvaneError, match="discount helpers were supplied alongside it"):
        calibrator.calibrate()
    fixed_only = zz.CurveCalibrator(REF)
    fixed_only.add_helper(fra)
    fixed_only.with_fixed_discount(flat(0.03))
    curves = fixed_only.calibrate()
    assert curves.discount().pillars() == flat(0.03).pillars()


def test_solves_refuse_inside_a_tape_block():
    calibrator = zz.CurveCalibrator(REF)
    for h in deposits():
        calibrator.add_helper(h)
    curves, _ = calibrator.calibrate_lm()
    context = zz.MarketContext(REF)
    with zz.tape():
        for call in (lambda: zz.calibrate_curve(REF, deposits()), calibrator.calibrate, calibrator.calibrate_lm,
                     lambda: curves.par_rate_sensitivities(dt.date(2026, 6, 1)),
                     lambda: context.calibrate("USD", deposits())):
            with pytest.raises(zz.KorvaneError):
                call()


# --- the context ------------------------------------------------------------

def test_context_calibrate_pins_the_discount_curve_and_refuses_bad_input():
    context = zz.MarketContext(REF)
    curves, jacobian = context.calibrate("USD", deposits())
    assert isinstance(jacobian, zz.CalibrationJacobian)
    curves.par_rate_sensitivities(dt.date(2026, 6, 1))
    with pytest.raises(zz.KorvaneError, match="invalid currency code: usd"):
        context.calibrate("usd", deposits())
    with pytest.raises(zz.KorvaneError, match="bootstrap has no helpers"):
        context.calibrate("EUR", [])
    with pytest.raises(TypeError, match=NOT_A_HELPER):
        context.calibrate("EUR", [deposits()[0], object()])
    with pytest.raises(TypeError):
        context.calibrate("EUR", deposits(), "loglinear")
    with pytest.raises(TypeError, match="interp"):
        context.calibrate("EUR", deposits(), interp=zz.MixedInterpolation("loglinear", REF, "cubic"))
    with pytest.raises(TypeError, match="calibrated"):
        context.pin_calibrated("USD", jacobian)
    with pytest.raises(TypeError, match="jacobian"):
        context.pin_calibrated("USD", curves, curves)
    with pytest.raises(TypeError, match="jacobian"):
        context.attach_jacobian(curves)
    context.pin_calibrated(("USD", "EUR"), curves, jacobian)
    context.attach_jacobian(jacobian)
    # The Jacobian of another calibration (one pillar fewer) is refused before anything is pinned.
    _, other = zz.MarketContext(REF).calibrate("USD", deposits(DEPOSITS[:-1]))
    with pytest.raises(zz.KorvaneError, match="^the Jacobian does not belong to this calibrated bundle: its row 5 is "
                                              "nothing, .* \\(5 Jacobian rows, 6 pillars\\)$"):
        context.pin_calibrated("USD", curves, other)


# --- swaps, legs and basis --------------------------------------------------

ESTR_QUOTES = [("6M", 0.0195), ("1Y", 0.0200), ("2Y", 0.0209), ("5Y", 0.0227), ("10Y", 0.0247)]
E6_QUOTES = [("1Y", 0.0224), ("2Y", 0.0235), ("5Y", 0.0251), ("10Y", 0.0274)]


def euribor_set(estr_quotes=ESTR_QUOTES, e6_quotes=E6_QUOTES):
    ois, irs = zz.template_by_code("EUR-ESTR-OIS"), zz.template_by_code("EUR-EURIBOR-6M-IRS")
    calibrator = zz.CurveCalibrator(REF)
    for tenor, q in estr_quotes:
        calibrator.add_helper(zz.OisRateHelper(ois, REF, tenor, q))
    for tenor, q in e6_quotes:
        calibrator.add_helper(zz.SwapRateHelper(irs, REF, tenor, q))
    return calibrator


def test_euribor_set_jacobian_rows_of_both_curves_match_bumps():
    curves, jacobian = euribor_set().calibrate_lm()
    table = jacobian.to_dict()
    assert {role for role, _ in table} == {"discount", "EUR-EURIBOR-6M"}
    quotes = ESTR_QUOTES + E6_QUOTES
    h = 1e-6
    for j in range(len(quotes)):
        def solve(sign):
            q = bumped(quotes, j, sign * h)
            return euribor_set(q[:len(ESTR_QUOTES)], q[len(ESTR_QUOTES):]).calibrate()
        up, down = solve(1), solve(-1)
        for (role, pillar), row in table.items():
            pick = (lambda c: c.discount()) if role == "discount" else (lambda c: c.forward("EUR-EURIBOR-6M"))
            expected = (pick(up).zero_rate(pillar) - pick(down).zero_rate(pillar)) / (2 * h)
            assert list(row.values())[j] == pytest.approx(expected, rel=1e-6, abs=1e-8), (role, pillar, j)


def test_basis_helper_reprices_the_3m_curve_over_the_6m_peer():
    curves = euribor_set().calibrate()
    six = curves.forward("EUR-EURIBOR-6M")
    start = dt.date(2026, 3, 18)
    quarterly = [dt.date(2026 + (2 + 3 * k) // 12, (2 + 3 * k) % 12 + 1, 18) for k in range(9)]
    semi = quarterly[::2]
    helpers = [zz.BasisSwapHelper("EUR-EURIBOR-3M", "EUR-EURIBOR-6M", quarterly[:n + 1], semi[:n // 2 + 1], 1.0,
                                  "ACT/360", -0.001 * n / 8) for n in (2, 4, 8)]
    assert quarterly[0] == start
    calibrator = zz.CurveCalibrator(REF)
    for h in helpers:
        calibrator.add_helper(h)
    calibrator.with_fixed_discount(curves.discount())
    calibrator.with_peers(zz.PeerCurves().with_forward("EUR-EURIBOR-6M", six))
    three = calibrator.calibrate().forward("EUR-EURIBOR-3M")
    assert [d for d, _ in three.pillars()[1:]] == [quarterly[2], quarterly[4], quarterly[8]]
    with pytest.raises(zz.KorvaneError, match="required peer curve not found: EUR-EURIBOR-6M"):
        bare = zz.CurveCalibrator(REF)
        bare.add_helper(helpers[0])
        bare.with_fixed_discount(curves.discount())
        bare.calibrate()


QUARTERLY = [dt.date(2026 + (2 + 3 * k) // 12, (2 + 3 * k) % 12 + 1, 18) for k in range(9)]
BASIS_QUOTES = [-0.001 * n / 8 for n in (2, 4, 8)]


def basis_calibrator(first, quotes=BASIS_QUOTES):
    """EURIBOR 3M/6M basis swaps over `first`'s discount curve, held fixed, and 6M curve."""
    calibrator = zz.CurveCalibrator(REF)
    for n, q in zip((2, 4, 8), quotes):
        calibrator.add_helper(zz.BasisSwapHelper("EUR-EURIBOR-3M", "EUR-EURIBOR-6M", QUARTERLY[:n + 1],
                                                 QUARTERLY[::2][:n // 2 + 1], 1.0, "ACT/360", q))
    calibrator.with_fixed_discount(first.discount())
    calibrator.with_peers(zz.PeerCurves().with_forward("EUR-EURIBOR-6M", first.forward("EUR-EURIBOR-6M")))
    return calibrator


def basis_over(first, quotes=BASIS_QUOTES):
    """The EURIBOR 3M curve solved from the basis swaps, with its Jacobian."""
    return basis_calibrator(first, quotes).calibrate_lm()


def two_stage_market(first, first_jacobian, three, jacobian=None):
    context = zz.MarketContext(REF)
    context.pin_calibrated("EUR", first, first_jacobian)
    context.pin_projection("EUR-EURIBOR-3M", three)
    if jacobian is not None:
        context.attach_jacobian(jacobian)
    return context


HELD_FIXED = ("^the bundle's discount curve was held fixed in its calibration, so pinning the bundle under "
              r"cash\(EUR\) would leave the fixed curve's pillars without par rows; pin each forward curve with "
              "pin_projection and attach the bundle's Jacobian, if any, with attach_jacobian$")


def test_a_bundle_over_a_fixed_discount_curve_is_refused_naming_the_way_that_works():
    # Its Jacobian solved the 3M curve alone: as the key's Jacobian it would take the discount curve's rows away.
    # Pinned as a projection with the Jacobian attached, every pillar reads its own calibration's quotes.
    first, first_jacobian = euribor_set().calibrate_lm()
    second, jacobian = basis_over(first)
    three = second.forward("EUR-EURIBOR-3M")
    book = zz.Book("b", "EUR")
    book.book(zz.Product("EUR-EURIBOR-3M-ZCS", "2Y").with_fixed_rate(0.02).with_notional(1e8), id="Z",
              counterparty="C", trade_date=REF)
    context = two_stage_market(first, first_jacobian, three, jacobian)
    ladder = book.value(context).measures([zz.Measure.par_dv01_bucketed()])["PAR_DV01_BUCKETED"]
    for pin in (lambda: context.pin_calibrated("EUR", second, jacobian), lambda: context.pin_calibrated("EUR", second)):
        with pytest.raises(zz.KorvaneError, match=HELD_FIXED):
            pin()
    # A Jacobian of another calibration, the same basis solve again included, still does not belong to it.
    for other in (basis_over(first)[1], first_jacobian):
        with pytest.raises(zz.KorvaneError, match="^the Jacobian does not belong to this calibrated bundle"):
            context.pin_calibrated("EUR", second, other)
    assert book.value(context).measures([zz.Measure.par_dv01_bucketed()])["PAR_DV01_BUCKETED"] == ladder

    # Each stage's quotes bumped and that stage solved again, the other stage's curves held as pinned.
    first_quotes, h = ESTR_QUOTES + E6_QUOTES, 1e-6
    def first_bumped(k, d):
        q = bumped(first_quotes, k, d)
        return book.npv(two_stage_market(*euribor_set(q[:len(ESTR_QUOTES)], q[len(ESTR_QUOTES):]).calibrate_lm(),
                                         three))
    def second_bumped(k, d):
        quotes = [q + (d if i == k else 0.0) for i, q in enumerate(BASIS_QUOTES)]
        return book.npv(two_stage_market(first, first_jacobian, basis_over(first, quotes)[0].forward("EUR-EURIBOR-3M")))
    bumps = [(npv(k, h) - npv(k, -h)) / (2 * h) * 1e-4
             for npv, count in ((first_bumped, len(first_quotes)), (second_bumped, len(BASIS_QUOTES)))
             for k in range(count)]
    assert [label.split(":")[0] for label, _ in ladder] == ["discount"] * 5 + ["EUR-EURIBOR-6M"] * 4 + \
        ["EUR-EURIBOR-3M"] * 3
    assert [value for _, value in ladder] == pytest.approx(bumps, rel=1e-6, abs=1e-6)
    assert abs(ladder[-1][1]) > 1e4


@pytest.mark.parametrize("solve, jacobian, text", [
    ("calibrate", "omitted", HELD_FIXED),
    ("calibrate", "none", HELD_FIXED),
    ("calibrate_lm", "omitted", HELD_FIXED),
    ("calibrate_lm", "none", HELD_FIXED),
    ("calibrate_lm", "own", HELD_FIXED),
    # A bundle solved without one has no Jacobian of its own: any given is another calibration's.
    ("calibrate", "another", "^the Jacobian does not belong to this calibrated bundle"),
])
def test_a_fixed_discount_bundle_is_refused_by_either_solve_with_or_without_a_jacobian(solve, jacobian, text):
    # Without a Jacobian the pin would detach the first stage's from the key, so the fixed curve's pillars
    # would lose their par rows just as when its own replaces it; the refusal leaves the context as it was.
    first, first_jacobian = euribor_set().calibrate_lm()
    calibrator = basis_calibrator(first)
    solved = getattr(calibrator, solve)()
    bundle, own = solved if solve == "calibrate_lm" else (solved, None)
    three = bundle.forward("EUR-EURIBOR-3M")
    context = two_stage_market(first, first_jacobian, three, own)
    book = zz.Book("b", "EUR")
    book.book(zz.Product("EUR-EURIBOR-3M-ZCS", "2Y").with_fixed_rate(0.02).with_notional(1e8), id="Z",
              counterparty="C", trade_date=REF)
    ladder = book.value(context).measures([zz.Measure.par_dv01_bucketed()])["PAR_DV01_BUCKETED"]
    args = {"omitted": (), "none": (None,), "own": (own,), "another": (calibrator.calibrate_lm()[1],)}[jacobian]
    with pytest.raises(zz.KorvaneError, match=text):
        context.pin_calibrated("EUR", bundle, *args)
    assert book.value(context).measures([zz.Measure.par_dv01_bucketed()])["PAR_DV01_BUCKETED"] == ladder
    assert {label.split(":")[0] for label, _ in ladder} >= {"discount", "EUR-EURIBOR-6M"}


@pytest.mark.parametrize("call, error, text", [
    (lambda: zz.LegRateHelper(0.03, [REF], [REF, dt.date(2027, 3, 16)], "EUR-EURIBOR-6M", "30/360"),
     zz.KorvaneError, "fixed_schedule needs at least two boundary dates; got 1"),
    (lambda: zz.LegRateHelper(0.03, [REF, dt.date(2027, 3, 16)], [REF, REF], "EUR-EURIBOR-6M", "30/360"),
     zz.KorvaneError, "float_schedule boundaries must be strictly ascending; 2026-03-16 does not follow 2026-03-16"),
    (lambda: zz.LegRateHelper(0.03, [REF, dt.date(2027, 3, 16)], [REF, dt.date(2027, 3, 16)], 7, "30/360"),
     zz.KorvaneError, "index must be an IndexConvention or a registry code string"),
    (lambda: zz.LegRateHelper(0.03, [REF, dt.date(2027, 3, 16)], [REF, dt.date(2027, 3, 16)], "EUR-EURIBOR-6M",
                              "30/360", payment_calendar="XXXX"), zz.KorvaneError, 'unknown business center "XXXX"'),
    (lambda: zz.LegRateHelper(0.03, [REF, dt.date(2027, 3, 16)], [REF, dt.date(2027, 3, 16)], "EUR-EURIBOR-6M",
                              "30/360", payment_calendar=3), zz.KorvaneError,
     "payment_calendar must be a Calendar or a center code string"),
    (lambda: zz.LegRateHelper(float("inf"), [REF, dt.date(2027, 3, 16)], [REF, dt.date(2027, 3, 16)],
                              "EUR-EURIBOR-6M", "30/360"), zz.KorvaneError, "quote"),
    (lambda: zz.BasisSwapHelper("SOFR", "USD-SOFR", [REF, dt.date(2027, 3, 16)], [REF, dt.date(2027, 3, 16)], 1.0,
                                "ACT/360", 0.001), zz.KorvaneError, "both basis legs project on the curve SOFR"),
    (lambda: zz.BasisSwapHelper("EURIBOR", "EUR-EURIBOR-6M", [REF, dt.date(2027, 3, 16)],
                                [REF, dt.date(2027, 3, 16)], 1.0, "ACT/360", 0.001), zz.KorvaneError,
     "EUR-EURIBOR-3M"),
    (lambda: zz.SwapRateHelper("EUR-EURIBOR-6M-IRS", REF, "5Y", 0.03), TypeError, "template"),
    (lambda: zz.OisRateHelper(zz.template_by_code("EUR-EURIBOR-6M-IRS"), REF, "5Y", 0.03), TypeError, "template"),
    (lambda: zz.OisRateHelper(zz.template_by_code("EUR-ESTR-OIS"), REF, REF, 0.03), zz.KorvaneError,
     "swap ends on 2026-03-16, not after its start 2026-03-18"),
])
def test_swap_and_leg_refusals(call, error, text):
    with pytest.raises(error, match=text):
        call()


def test_leg_helper_on_an_overnight_index_matches_the_ois_helper():
    ois = zz.template_by_code("USD-SOFR-OIS")
    by_template = zz.calibrate_curve(REF, [zz.OisRateHelper(ois, REF, "1Y", 0.04)])
    legs = [dt.date(2026, 3, 18), dt.date(2027, 3, 18)]
    by_legs = zz.calibrate_curve(REF, [zz.LegRateHelper(0.04, legs, legs, "USD-SOFR", "ACT/360", fixed_payment_lag=2,
                                                        float_payment_lag=2, payment_calendar="USNY")])
    (_, ours), (pillar, theirs) = by_legs.pillars()[1], by_template.pillars()[1]
    assert by_legs.pillars()[1][0] == pillar == dt.date(2027, 3, 22)
    assert ours == pytest.approx(theirs, abs=1e-14)


# --- cross-currency swaps --------------------------------------------------

def xccy_calibrator(fx_quotes, basis_quotes):
    calibrator, _, _ = fx_setup(fx_quotes)
    for tenor, spread in basis_quotes:
        calibrator.add_helper(zz.XccyBasisHelper("EUR-USD-ESTR-SOFR-BASIS", "EUR", REF, tenor, spread))
    return calibrator


def test_zero_basis_spreads_leave_the_basis_flat():
    # Both legs float on their own currency's curves: no spread, no basis.
    curves = xccy_calibrator([], [("2Y", 0.0), ("5Y", 0.0), ("10Y", 0.0)]).calibrate()
    assert [df for _, df in curves.discount().pillars()] == pytest.approx([1.0] * 4, abs=1e-12)


def test_fx_and_cross_currency_basis_par_rates_match_bumps():
    fx_quotes, basis_quotes = FX_OUTRIGHTS[:3], [("2Y", -0.0010), ("5Y", -0.0015), ("10Y", -0.0012)]
    curves, _ = xccy_calibrator(fx_quotes, basis_quotes).calibrate_lm()
    date = dt.date(2030, 1, 15)
    rows = curves.par_rate_sensitivities(date)
    quotes = fx_quotes + basis_quotes
    h = 1e-6
    for j, (_, value) in enumerate(rows):
        def solve(sign):
            q = bumped(quotes, j, sign * h)
            return xccy_calibrator(q[:3], q[3:]).calibrate().discount().discount(date)
        assert value == pytest.approx((solve(1) - solve(-1)) / (2 * h), rel=1e-6, abs=1e-9)


def test_explicit_legs_at_zero_spread_leave_the_basis_flat():
    dates = [dt.date(2026 + (2 + 3 * k) // 12, (2 + 3 * k) % 12 + 1, 18) for k in range(9)]
    eur = zz.XccyLegSpec("EUR", dates, "ACT/360", quoted=True)
    usd = zz.XccyLegSpec("USD", dates, "ACT/360", mtm_variable=True)
    calibrator, _, _ = fx_setup([])
    calibrator.add_helper(zz.XccyBasisHelper.from_legs("EUR", "USD", eur, usd, 0.0))
    (_, anchor), (pillar, df) = calibrator.calibrate().discount().pillars()
    assert pillar == dates[-1] and df == pytest.approx(1.0, abs=1e-12)


def test_context_calibrate_pins_forward_curves_by_the_recipe_book():
    context = zz.MarketContext(REF)
    ois, irs = zz.template_by_code("EUR-ESTR-OIS"), zz.template_by_code("EUR-EURIBOR-3M-IRS")
    helpers = [zz.OisRateHelper(ois, REF, t, 0.02) for t in ("1Y", "5Y")]
    helpers += [zz.SwapRateHelper(irs, REF, t, 0.023) for t in ("1Y", "5Y")]
    with pytest.raises(zz.KorvaneError, match="no projection curve pinned for index EUR-EURIBOR-3M"):
        context.bump_fixing("EUR-EURIBOR-3M", dt.date(2026, 6, 1), 0.0)
    curves, _ = context.calibrate("EUR", helpers)
    forward = curves.forward("EUR-EURIBOR-3M")
    start, end = dt.date(2026, 6, 3), dt.date(2026, 9, 3)
    expected = (forward.discount(start) / forward.discount(end) - 1) * 360 / (end - start).days
    assert context.bump_fixing("EUR-EURIBOR-3M", dt.date(2026, 6, 1), 0.0) == pytest.approx(expected, abs=1e-15)


def test_solves_on_many_threads_agree():
    from concurrent.futures import ThreadPoolExecutor
    sofr = zz.template_by_code("USD-SOFR-OIS")
    helpers = [zz.OisRateHelper(sofr, REF, t, 0.04 - 0.0005 * k) for k, t in enumerate(("1M", "1Y", "5Y", "10Y"))]
    expected = zz.calibrate_curve(REF, helpers).pillars()
    with ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda _: zz.calibrate_curve(REF, helpers).pillars(), range(16)))
    assert all(r == expected for r in results)


def test_a_fresh_list_solved_on_many_threads_at_once_is_told_apart_alike():
    # A swap helper writes its terms on their first read, which a least-squares fit makes to tell its helpers apart:
    # every solve here shares one list no solve has read yet. The 5Y by its date is the 5Y by its tenor.
    from concurrent.futures import ThreadPoolExecutor
    sofr = zz.template_by_code("USD-SOFR-OIS")
    grid = [dt.date(2027, 3, 18), dt.date(2031, 3, 18), dt.date(2036, 3, 18)]

    def solve(listed):
        try:
            return zz.calibrate_curve(REF, listed, pillars=grid).pillars()
        except zz.KorvaneError as refused:
            return str(refused)

    for repeated in (False, True):
        for _ in range(10):
            listed = [zz.OisRateHelper(sofr, REF, t, q) for t, q in (("1Y", 0.04), ("5Y", 0.038), ("10Y", 0.037))]
            listed += [zz.OisRateHelper(sofr, REF, dt.date(2031, 3, 18), 0.039)] * repeated
            with ThreadPoolExecutor(8) as pool:
                answers = list(pool.map(lambda _: solve(listed), range(16)))
            assert answers == [answers[0]] * 16
            assert ("listed twice, quoted 0.038 and 0.039" in str(answers[0])) == repeated, answers[0]


def test_helper_subclasses_count_and_unbuilt_objects_do_not():
    class MyDeposit(zz.DepositRateHelper):
        pass

    curve = zz.calibrate_curve(REF, [MyDeposit(REF, "1M", 0.04, "ACT/360")])
    assert curve.pillars() == zz.calibrate_curve(REF, deposits([("1M", 0.04)])).pillars()
    with pytest.raises(TypeError, match=NOT_A_HELPER):
        zz.calibrate_curve(REF, [zz.DepositRateHelper.__new__(zz.DepositRateHelper)])


def test_fixings_route_through_the_full_system_and_are_copied():
    fixings = zz.Fixings()
    single = zz.calibrate_curve(REF, deposits())
    full = zz.calibrate_curve(REF, deposits(), fixings=fixings)
    assert [d for d, _ in full.pillars()] == [d for d, _ in single.pillars()]
    assert [v for _, v in full.pillars()] == pytest.approx([v for _, v in single.pillars()], abs=1e-14)
    # A seasoned overnight swap reads its realised part from the store: high
    # past fixings leave less to earn, so the remaining discounting is lighter.
    legs = [dt.date(2026, 2, 16), dt.date(2027, 2, 16)]
    seasoned = [zz.LegRateHelper(0.04, legs, legs, "USD-SOFR", "ACT/360")]
    past = zz.Fixings()
    day = legs[0]
    while day < REF:
        fixings.set("SOFR", day, 0.10)
        past.set("USD-SOFR", day, 0.10)
        day += dt.timedelta(days=1)
    calibrator = zz.CurveCalibrator(REF)
    calibrator.add_helper(seasoned[0])
    calibrator.with_fixings(fixings)
    fixings.set("SOFR", dt.date(2026, 2, 17), 0.50)  # after with_fixings: the calibrator keeps its copy
    with_store = calibrator.calibrate().discount().discount(legs[1])
    assert with_store == zz.calibrate_curve(REF, seasoned, fixings=past).discount(legs[1])
    # Without a store the prints already past are not there to read: the helper is refused, not projected
    # (2026-02-16 is a holiday of the index, so its first print is the 17th's).
    with pytest.raises(zz.KorvaneError, match="no fixing for index SOFR on 2026-02-17, which is already past"):
        zz.calibrate_curve(REF, seasoned)
    assert zz.calibrate_curve(REF, seasoned, fixings=fixings).discount(legs[1]) > with_store
    with pytest.raises(TypeError, match="fixings"):
        zz.calibrate_curve(REF, deposits(), fixings={})


def test_peers_are_values_and_the_last_peer_set_wins():
    calibrator, usd, eur = fx_setup(FX_OUTRIGHTS[:2])
    reference = calibrator.calibrate().discount().pillars()
    start = zz.PeerCurves().with_discount(zz.Currency("EUR"), flat(0.5))
    replaced = start.with_discount(zz.Currency("EUR"), eur).with_discount(zz.Currency("USD"), usd)
    calibrator.with_peers(start.with_discount(zz.Currency("USD"), usd))
    calibrator.with_peers(replaced)
    assert calibrator.calibrate().discount().pillars() == reference
    calibrator.with_peers(start)
    with pytest.raises(zz.KorvaneError, match="required peer curve not found: USD"):
        calibrator.calibrate()


def test_calibrator_base_layer_equals_the_spread_calibration():
    base = zz.calibrate_curve(REF, deposits())
    helpers = deposits([(t, q + 0.002) for t, q in DEPOSITS])
    _, layer = zz.calibrate_spread_curve(REF, base, helpers)
    calibrator = zz.CurveCalibrator(REF)
    for h in helpers:
        calibrator.add_helper(h)
    calibrator.with_base(base)
    assert calibrator.calibrate().discount().pillars() == layer.pillars()
    # Smoothing zero is a supplied smoothing: least squares, with the exact fit still reached.
    smoothed, exact = zz.calibrate_curve(REF, helpers, smoothing=0.0), zz.calibrate_curve(REF, helpers)
    assert [v for _, v in smoothed.pillars()] == pytest.approx([v for _, v in exact.pillars()], abs=1e-10)


# --- calibrating at the close ----------------------------------------------------

CLOSE_ESTR = [("1W", .01905), ("1M", .01912), ("3M", .0193), ("6M", .01955), ("1Y", .02005), ("2Y", .0209),
              ("5Y", .0227), ("10Y", .0247), ("30Y", .0258)]
CLOSE_E6 = [("1Y", .0224), ("2Y", .0233), ("5Y", .0251), ("10Y", .0274), ("30Y", .0283)]


@pytest.mark.parametrize("print_", [None, 0.02248, 0.0300])
def test_context_calibration_at_the_close_reads_the_days_print(print_):
    """Each swap's first EURIBOR coupon resets today: with today's print stored, the context's valuation reads it,
    and so does the calibration that pins the curve there; the quotes reprice in that context either way."""
    ois, irs = zz.template_by_code("EUR-ESTR-OIS"), zz.template_by_code("EUR-EURIBOR-6M-IRS")
    ctx = zz.MarketContext(REF)
    if print_ is not None:
        ctx.set_fixing("EUR-EURIBOR-6M", REF, print_)
    ctx.calibrate("EUR", [zz.OisRateHelper(ois, REF, t, q) for t, q in CLOSE_ESTR]
                  + [zz.SwapRateHelper(irs, REF, t, q) for t, q in CLOSE_E6])
    for tenor, quote in CLOSE_E6:
        assert irs.swap(tenor).build_in(ctx).par_rate(ctx) == pytest.approx(quote, abs=1e-12), tenor
