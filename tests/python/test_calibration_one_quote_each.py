"""A helper list quotes each pillar once on the exact fit and each instrument once on every route, whatever its order
and whichever door it comes through: a repeat is refused naming it, never averaged and never an internal failure.
Different instruments on one pillar over-determine a least-squares fit, which is taken at its weighted optimum."""
import datetime as dt
import itertools
import math
import random

import pytest

import zadezozad as zz
from test_bond_helper import REF as BOND_DAY, USTS, helpers, issue_of, static
from test_calibration import FX_OUTRIGHTS, REF as FX_DAY, flat

D = dt.date
O = zz.template_by_code("USD-SOFR-OIS")
CLOSE = D(2027, 11, 24)
PILLAR_TEXT = "two helpers pin the same pillar date 2028-01-03 — the exact-fit contract is one quote per pillar"
V = D(2024, 5, 20)
GRID = [D(2025, 5, 22), D(2026, 5, 21), D(2029, 5, 21), D(2034, 5, 22)]
R = D(2026, 3, 16)
BASE = zz.DiscountCurve.from_zero_rates(R, [(D(2036, 3, 17), 0.04)])


def turn_list():
    one = zz.OisRateHelper(O, CLOSE, "1M", 0.0428)  # pays on 2028-01-03
    turn = zz.TurnRateHelper(D(2027, 12, 31), D(2028, 1, 3), 0.048, "ACT/360")
    dep = zz.DepositRateHelper(CLOSE, D(2028, 1, 3), 0.043, "ACT/360")
    y1 = zz.OisRateHelper(O, CLOSE, "1Y", 0.042)
    return [one, turn, dep, y1]


def calibrator(reference, helpers, **kw):
    base = kw.pop("base", None)
    cal = zz.CurveCalibrator(reference, **kw)
    if base is not None:
        cal.with_base(base)
    for h in helpers:
        cal.add_helper(h)
    return cal


# Every door a helper list reaches a solve through, each with the settings it is given.
DOORS = {
    "calibrate_curve": lambda ref, hs, **kw: zz.calibrate_curve(ref, hs, **kw),
    "CurveCalibrator.calibrate": lambda ref, hs, **kw: calibrator(ref, hs, **kw).calibrate(),
    "CurveCalibrator.calibrate_lm": lambda ref, hs, **kw: calibrator(ref, hs, **kw).calibrate_lm(),
    "MarketContext.calibrate": lambda ref, hs, **kw: zz.MarketContext(ref).calibrate("USD", hs, **kw),
}
LEAST_SQUARES_DOORS = {k: v for k, v in DOORS.items() if k != "MarketContext.calibrate"}
LEAST_SQUARES_SETTINGS = [{"pillars": GRID}, {"smoothing": 0.0}, {"smoothing": 1e-4}, {"pillars": GRID, "smoothing": 0.0}]


@pytest.mark.parametrize("door", DOORS)
def test_a_turn_between_two_helpers_of_its_pillar_hides_neither_in_any_order(door):
    names = ["one", "turn", "dep", "y1"]
    for order in itertools.permutations(range(4)):
        helpers = [turn_list()[i] for i in order]
        with pytest.raises(zz.KorvaneError) as refused:
            DOORS[door](CLOSE, helpers)
        text = str(refused.value)
        assert text.startswith(PILLAR_TEXT), ([names[i] for i in order], text)
        assert "the OIS helper on SOFR 1M quoted 0.0428" in text and "the deposit helper to 2028-01-03 quoted 0.043" in text, text


def five_year_list(extra_five_year_quote):
    quotes = (("1Y", 0.05), ("2Y", 0.046), ("5Y", 0.041), ("10Y", 0.040))
    return [zz.OisRateHelper(O, V, t, q) for t, q in quotes] + [zz.OisRateHelper(O, V, "5Y", extra_five_year_quote)]


@pytest.mark.parametrize("door", LEAST_SQUARES_DOORS)
@pytest.mark.parametrize("settings", LEAST_SQUARES_SETTINGS, ids=["pillars", "smoothing0", "smoothing", "both"])
@pytest.mark.parametrize("second_quote", [0.041, 0.042])
def test_one_instrument_listed_twice_is_refused_on_every_least_squares_route(door, settings, second_quote):
    with pytest.raises(zz.KorvaneError, match=(
            f"^the OIS helper on SOFR 5Y with pillar 2029-05-24 is listed twice, quoted 0.041 and {second_quote} "
            "— one instrument takes one quote in a calibration$")):
        LEAST_SQUARES_DOORS[door](V, five_year_list(second_quote), **settings)


def test_a_tenor_and_the_date_it_reaches_are_one_instrument():
    by_date = zz.OisRateHelper(O, V, D(2029, 5, 22), 0.042)
    with pytest.raises(zz.KorvaneError, match="listed twice, quoted 0.041 and 0.042"):
        zz.calibrate_curve(V, five_year_list(0.041)[:4] + [by_date], pillars=GRID)


def test_one_swap_given_by_its_template_and_by_its_legs_is_one_instrument():
    # The 5Y as the caller's own schedules: spot 2024-05-22, annual periods on USNY, paid two USNY days late.
    periods = zz.schedule(D(2024, 5, 22), D(2029, 5, 22), "12M", zz.Calendar.center("USNY"))
    by_legs = zz.LegRateHelper(0.042, periods, periods, "USD-SOFR", "ACT/360", fixed_payment_lag=2,
                               float_payment_lag=2, payment_calendar="USNY")
    with pytest.raises(zz.KorvaneError, match=(
            "^the OIS helper on SOFR 5Y with pillar 2029-05-24 is listed twice, quoted 0.041 and 0.042 ")):
        zz.calibrate_curve(V, five_year_list(0.041)[:4] + [by_legs], pillars=GRID)
    # One period shorter is another swap on the same pillar date: an over-determined fit, not a repeat.
    stub = zz.LegRateHelper(0.042, periods[:1] + periods[2:], periods, "USD-SOFR", "ACT/360", fixed_payment_lag=2,
                            float_payment_lag=2, payment_calendar="USNY")
    zz.calibrate_curve(V, five_year_list(0.041)[:4] + [stub], pillars=GRID)


def spread_list():
    return [zz.OisRateHelper(O, R, "1Y", 0.04), zz.OisRateHelper(O, R, "1Y", 0.05), zz.OisRateHelper(O, R, "2Y", 0.038)]


@pytest.mark.parametrize("door", ["calibrate_spread_curve", "CurveCalibrator.calibrate", "CurveCalibrator.calibrate_lm"])
def test_one_instrument_listed_twice_over_a_base_is_refused(door):
    with pytest.raises(zz.KorvaneError, match=(
            "^the OIS helper on SOFR 1Y with pillar 2027-03-22 is listed twice, quoted 0.04 and 0.05 — one "
            "instrument takes one quote in a calibration$")):
        if door == "calibrate_spread_curve":
            zz.calibrate_spread_curve(R, BASE, spread_list())
        else:
            DOORS[door](R, spread_list(), base=BASE)


def one_year_pillar():
    _, jac = calibrator(V, five_year_list(0.041)[:4]).calibrate_lm()
    return next(col[1] for row in jac.to_dict().values() for col in row if col[2] == "1Y")


def test_different_instruments_ending_on_one_date_still_over_determine_a_least_squares_fit():
    deposit = zz.DepositRateHelper(V, one_year_pillar(), 0.049, "ACT/360")
    helpers = five_year_list(0.041)[:4] + [deposit]
    alone = zz.calibrate_curve(V, helpers[:4], pillars=GRID)
    both = zz.calibrate_curve(V, helpers, pillars=GRID)
    # The deposit pulls the one-year node: the fit is over-determined, not refused.
    assert both.discount(GRID[0]) != pytest.approx(alone.discount(GRID[0]), rel=1e-9)
    curves, _ = calibrator(V, helpers, pillars=GRID).calibrate_lm()
    assert curves.discount().discount(GRID[2]) == pytest.approx(both.discount(GRID[2]), rel=1e-12)
    with pytest.raises(zz.KorvaneError, match=f"two helpers pin the same pillar date {one_year_pillar()}"):
        zz.calibrate_curve(V, helpers)


def test_one_bond_twice_is_refused_and_two_bonds_of_one_maturity_are_not():
    maturity, coupon, price = USTS[4]
    again = zz.BondHelper(BOND_DAY, static(maturity, coupon), zz.BondQuote(price + 0.2, "CleanPrice", "PercentOfPar"))
    # Named by the prices given, not the street yields they were turned into.
    with pytest.raises(zz.KorvaneError, match=(
            f"^the helper on bond UST20300515 with pillar 2030-05-15 is listed twice, quoted {price} and 99.25 ")):
        zz.calibrate_curve(BOND_DAY, helpers() + [again], smoothing=0.0)
    # The same bond under its ISIN: the flows make the instrument, not the name.
    by_isin = zz.BondStatic("US91282CHA2", "USD", coupon, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, issue_of(maturity),
                            maturity, calc_type=1, settlement_days=1)
    renamed = zz.BondHelper(BOND_DAY, by_isin, zz.BondQuote(price + 0.2, "CleanPrice", "PercentOfPar"))
    # Named as the list is read, in one order whatever the order given.
    for listed in (helpers() + [renamed], [renamed] + helpers()):
        with pytest.raises(zz.KorvaneError, match="^the helper on bond UST20300515 with pillar 2030-05-15 is listed "):
            zz.calibrate_curve(BOND_DAY, listed, smoothing=0.0)
    off_the_run = zz.BondStatic("UST-OLD", "USD", 0.05, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2020, 5, 15), maturity,
                                calc_type=1, settlement_days=1)
    other = zz.BondHelper(BOND_DAY, off_the_run, zz.BondQuote(104.0, "CleanPrice", "PercentOfPar"))
    zz.calibrate_curve(BOND_DAY, helpers() + [other], smoothing=0.0)


def eur_in_usd(helpers):
    """A least-squares fit of the EUR-in-USD basis from `helpers` over flat EUR and USD curves."""
    peers = zz.PeerCurves().with_discount(zz.Currency("USD"), flat(0.04)).with_discount(zz.Currency("EUR"), flat(0.025))
    fx = zz.ExchangeRateManager()
    fx.add(zz.ExchangeRate("EUR", "USD", 1.10))
    cal = calibrator(FX_DAY, helpers, smoothing=0.0)
    cal.with_peers(peers)
    cal.with_fx(fx)
    return cal


@pytest.mark.parametrize("again", ["1Y", "12M"])
def test_one_fx_swap_twice_is_refused_over_its_peers(again):
    swaps = [zz.FxSwapHelper("EUR-USD-FXSWAP", FX_DAY, t, outright) for t, outright in FX_OUTRIGHTS + [(again, 1.118)]]
    # Named as the list is read, whichever tenor the repeat was given at.
    with pytest.raises(zz.KorvaneError, match=(
            "^the FX swap helper on EUR/USD 1Y with pillar 2027-03-18 is listed twice, quoted 1.117 and 1.118")):
        eur_in_usd(swaps).calibrate_lm()


def test_one_cross_currency_swap_given_by_its_template_and_by_its_legs_is_one_instrument():
    swaps = [zz.FxSwapHelper("EUR-USD-FXSWAP", FX_DAY, t, outright) for t, outright in FX_OUTRIGHTS[:3]]
    basis = (("2Y", -0.001), ("5Y", -0.0015))
    swaps += [zz.XccyBasisHelper("EUR-USD-ESTR-SOFR-BASIS", "EUR", FX_DAY, t, q) for t, q in basis]

    def by_legs(centre):
        # The 2Y spelled out: quarters from spot, the USD leg resetting its notional.
        dates = zz.schedule(D(2026, 3, 18), D(2028, 3, 18), "3M", zz.Calendar.center(centre))
        return zz.XccyBasisHelper.from_legs("EUR", "USD", zz.XccyLegSpec("EUR", dates, "ACT/360", quoted=True),
                                            zz.XccyLegSpec("USD", dates, "ACT/360", mtm_variable=True), -0.0012)

    with pytest.raises(zz.KorvaneError, match=(
            "^the cross-currency basis helper on EUR/USD to 2028-03-20 with pillar 2028-03-20 is listed twice, quoted "
            "-0.0012 and -0.001 ")):
        eur_in_usd(swaps + [by_legs("USNY")]).calibrate_lm()
    # Dated on another calendar its periods differ: another swap, taken beside the template's.
    eur_in_usd(swaps + [by_legs("EUTA")]).calibrate_lm()


def hostile_pool():
    """(instrument, helper) pairs a desk's list could hold on one close: repeats, turns and instruments sharing dates."""
    return [
        ("1M", zz.OisRateHelper(O, CLOSE, "1M", 0.0428)), ("1M", zz.OisRateHelper(O, CLOSE, "1M", 0.0431)),
        ("turn31", zz.TurnRateHelper(D(2027, 12, 31), D(2028, 1, 3), 0.048, "ACT/360")),
        ("turn31", zz.TurnRateHelper(D(2027, 12, 31), D(2028, 1, 3), 0.049, "ACT/360")),
        ("turn30", zz.TurnRateHelper(D(2027, 12, 30), D(2028, 1, 3), 0.05, "ACT/360")),
        ("dep", zz.DepositRateHelper(CLOSE, D(2028, 1, 3), 0.043, "ACT/360")),
        ("dep", zz.DepositRateHelper(CLOSE, D(2028, 1, 3), 0.044, "ACT/360")),
        ("dep3M", zz.DepositRateHelper(CLOSE, "3M", 0.0432, "ACT/360")),
        ("3M", zz.OisRateHelper(O, CLOSE, "3M", 0.0427)),
        ("6M", zz.OisRateHelper(O, CLOSE, "6M", 0.0425)), ("6M", zz.OisRateHelper(O, CLOSE, "6M", 0.0425)),
        ("1Y", zz.OisRateHelper(O, CLOSE, "1Y", 0.042)), ("1Y", zz.OisRateHelper(O, CLOSE, "1Y", 0.045)),
        ("2Y", zz.OisRateHelper(O, CLOSE, "2Y", 0.041)), ("5Y", zz.OisRateHelper(O, CLOSE, "5Y", 0.040)),
    ]


def routes():
    base = zz.DiscountCurve.from_zero_rates(CLOSE, [(D(2037, 11, 24), 0.04)])
    out = [(door, {}) for door in DOORS]
    for door in LEAST_SQUARES_DOORS:
        out += [(door, {"smoothing": 0.0}), (door, {"smoothing": 1e-4})]
    out += [(door, {"base": base}) for door in ("CurveCalibrator.calibrate", "CurveCalibrator.calibrate_lm")]
    return out


def test_hostile_lists_are_refused_or_taken_with_each_instrument_once_never_failing_inside():
    rng = random.Random(150)
    pool = hostile_pool()
    every = routes()
    taken = refused = 0
    for trial in range(300):
        picks = [pool[i] for i in rng.sample(range(len(pool)), rng.randint(2, 7))]
        door, settings = every[trial % len(every)]
        try:
            DOORS[door](CLOSE, [h for _, h in picks], **settings)
        except zz.KorvaneError:
            # A PanicException is no KorvaneError: it fails the test where it is raised.
            refused += 1
            continue
        taken += 1
        names = [name for name, _ in picks]
        assert len(set(names)) == len(names), (door, settings, names)
        if not settings:  # the exact fit: one quote per pillar besides a turn's
            assert not {"1M", "dep"} <= set(names) and not {"turn31", "turn30"} <= set(names), (door, names)
    assert taken and refused


EUR_DAY = D(2026, 3, 16)


def dated(start, periods, months):
    """Unadjusted boundaries every `months` months from `start`."""
    return [D(start.year + (start.month - 1 + k * months) // 12, (start.month - 1 + k * months) % 12 + 1, start.day)
            for k in range(periods + 1)]


def three_six(start, years, quote):
    """A EURIBOR 3s6s basis swap from `start` for `years` years: quarterly 3M leg plus the spread, semiannual 6M leg."""
    return zz.BasisSwapHelper("EUR-EURIBOR-3M", "EUR-EURIBOR-6M", dated(start, 4 * years, 3),
                              dated(start, 2 * years, 6), 1.0, "ACT/360", quote)


def eur_6m_and_basis(basis):
    """ESTR OIS and EURIBOR 6M swaps with `basis`: the 3M curve is solved with the 6M curve it reads."""
    ois, irs = zz.template_by_code("EUR-ESTR-OIS"), zz.template_by_code("EUR-EURIBOR-6M-IRS")
    helpers = [zz.OisRateHelper(ois, EUR_DAY, t, q) for t, q in (("1Y", 0.02), ("2Y", 0.0209), ("5Y", 0.0227))]
    helpers += [zz.SwapRateHelper(irs, EUR_DAY, t, q) for t, q in (("1Y", 0.0224), ("2Y", 0.0235), ("5Y", 0.0251))]
    return calibrator(EUR_DAY, helpers + basis)


SPOT, FORWARD = D(2026, 3, 18), D(2027, 3, 18)


@pytest.mark.parametrize("solve", ["calibrate", "calibrate_lm"])
def test_a_spot_and_a_forward_basis_swap_ending_together_are_two_instruments(solve):
    def three_month_node(basis):
        solved = getattr(eur_6m_and_basis(basis), solve)()
        curve = (solved[0] if isinstance(solved, tuple) else solved).forward("EUR-EURIBOR-3M")
        return dict(curve.pillars()[1:])[D(2031, 3, 18)]

    spot, forward = three_six(SPOT, 5, -0.0010), three_six(FORWARD, 4, -0.0014)
    alone = sorted(three_month_node([h]) for h in (spot, forward))
    # Both quotes pull the one 3M node: a fit between them, not a repeat.
    assert alone[0] < three_month_node([spot, forward]) < alone[1]
    with pytest.raises(zz.KorvaneError, match=(
            "^the basis helper on EUR-EURIBOR-3M against EUR-EURIBOR-6M to 2031-03-18 with pillar 2031-03-18 is listed "
            "twice, quoted -0.0011 and -0.001 — one instrument takes one quote in a calibration$")):
        getattr(eur_6m_and_basis([spot, three_six(SPOT, 5, -0.0011)]), solve)()


def test_two_basis_swaps_on_one_pillar_are_refused_by_the_exact_fit():
    first = eur_6m_and_basis([]).calibrate()
    staged = calibrator(EUR_DAY, [three_six(SPOT, 5, -0.0010), three_six(FORWARD, 4, -0.0014)])
    staged.with_fixed_discount(first.discount())
    staged.with_peers(zz.PeerCurves().with_forward("EUR-EURIBOR-6M", first.forward("EUR-EURIBOR-6M")))
    with pytest.raises(zz.KorvaneError, match=(
            "^two helpers pin the same pillar date 2031-03-18 — the exact-fit contract is one quote per pillar: the "
            "basis helper on EUR-EURIBOR-3M against EUR-EURIBOR-6M to 2031-03-18 quoted -0.0014 and the basis helper on "
            "EUR-EURIBOR-3M against EUR-EURIBOR-6M to 2031-03-18 quoted -0.001$")):
        staged.calibrate()


JAN_3 = D(2028, 1, 3)


def weighted_optimum(q_ois, q_dep, w_ois, w_dep, base=lambda d: 1.0):
    """DF(2028-01-03) at the weighted optimum of the 1M SOFR OIS and the deposit to 2028-01-03 from CLOSE, the root of
    the objective's slope found by bisection. Both price off the one node at 2028-01-03, log-linear in days from CLOSE
    over `base`: the OIS (accruing 2027-11-29 to 2027-12-29, paid 2028-01-03) its compounded rate DF(start)/DF(end) - 1
    over its ACT/360 accrual, the deposit 1/DF - 1 over its own. Every other helper of the lists below has a node of its
    own and is fitted exactly at the optimum."""
    start, end = D(2027, 11, 29), D(2027, 12, 29)
    tau_ois, tau_dep = (end - start).days / 360, (JAN_3 - CLOSE).days / 360
    a = -(end - start).days / (JAN_3 - CLOSE).days  # log DF(start)/DF(end) per unit of the node's log DF
    k = base(start) / base(end)

    def slope(x):  # d/dx of the objective, x the log DF at 2028-01-03 over the base
        ois = (k * math.exp(a * x) - 1) / tau_ois
        df = base(JAN_3) * math.exp(x)
        dep = (1 / df - 1) / tau_dep
        return w_ois ** 2 * (ois - q_ois) * a * k * math.exp(a * x) / tau_ois - w_dep ** 2 * (dep - q_dep) / (df * tau_dep)

    lo, hi = -0.1, 0.1
    assert slope(lo) < 0 < slope(hi)
    while lo < (mid := 0.5 * (lo + hi)) < hi:
        lo, hi = (mid, hi) if slope(mid) < 0 else (lo, mid)
    return base(JAN_3) * math.exp(mid)


@pytest.mark.parametrize("weighted", ["ois", "deposit"])
def test_an_over_determined_pillar_is_fitted_at_its_weighted_optimum_at_every_weight(weighted):
    one, _, dep, y1 = turn_list()
    for w in [k / 10 for k in range(11, 51)]:
        w_ois, w_dep = (w, 1.0) if weighted == "ois" else (1.0, w)
        cal = zz.CurveCalibrator(CLOSE)
        cal.add_helper(one, w_ois)
        cal.add_helper(dep, w_dep)
        cal.add_helper(y1)
        curves, _ = cal.calibrate_lm()
        assert curves.discount().discount(JAN_3) == pytest.approx(
            weighted_optimum(0.0428, 0.043, w_ois, w_dep), abs=1e-10), w


SIX = {"1M": ("1M", 0.04478672022444142), "3M": ("3M", 0.03937883971943724), "2Y": ("2Y", 0.03856415062534281),
       "10Y": ("10Y", 0.037809020173113744)}


def six_helpers():
    helpers = {k: zz.OisRateHelper(O, CLOSE, t, q) for k, (t, q) in SIX.items()}
    helpers["depJan"] = zz.DepositRateHelper(CLOSE, JAN_3, 0.04190489146975209, "ACT/360")
    helpers["depMay"] = zz.DepositRateHelper(CLOSE, D(2028, 5, 24), 0.03942705755466824, "ACT/360")
    return helpers


def test_an_over_determined_pillar_over_a_base_is_fitted_at_its_optimum_in_every_order():
    base = zz.DiscountCurve.from_zero_rates(CLOSE, [(D(2037, 11, 24), 0.04)])
    expected = weighted_optimum(0.04478672022444142, 0.04190489146975209, 1.0, 1.0, base.discount)
    helpers = six_helpers()
    for order in itertools.permutations(helpers):
        curve = zz.calibrate_spread_curve(CLOSE, base, [helpers[k] for k in order])[0]
        assert curve.discount(JAN_3) == pytest.approx(expected, abs=1e-10), order
