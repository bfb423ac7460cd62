"""FX forwards, FX swaps and FX options priced from a MarketContext, against closed forms and QuantLib."""

import math
from datetime import date, timedelta

import pytest
import QuantLib as ql

import zadezozad as zz

TODAY = date(2026, 1, 9)        # a Friday: EUR/USD spot is Tuesday 2026-01-13
SPOT_DATE = date(2026, 1, 13)
SPOT = 1.0875
EXPIRIES = [date(2026, 7, 9), date(2027, 1, 11)]
PILLARS = [date(2026, 4, 9), date(2026, 7, 9), date(2027, 1, 11), date(2028, 1, 10), date(2031, 1, 9)]
EUR_DF = [0.9951, 0.9899, 0.9790, 0.9560, 0.8880]
USD_DF = [0.9912, 0.9822, 0.9648, 0.9322, 0.8421]


def _curve(dfs):
    return zz.DiscountCurve.from_discount_factors(TODAY, list(zip(PILLARS, dfs)))


def _smile(atm, rr, bf, convention):
    return zz.FxDeltaVolSmile.from_quotes(atm, [(0.25, rr, bf), (0.10, 1.8 * rr, 3.5 * bf)], convention)


def _context(surface=None, convention="forward"):
    ctx = zz.MarketContext(TODAY)
    ctx.pin_discount(("EUR", "USD"), _curve(EUR_DF))
    ctx.pin_discount("USD", _curve(USD_DF))
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", SPOT))
    if surface is None:
        surface = zz.FxDeltaVolSurface(TODAY, [(EXPIRIES[0], _smile(0.082, -0.006, 0.002, convention)),
                                               (EXPIRIES[1], _smile(0.088, -0.008, 0.0025, convention))])
    ctx.pin_fx_vols("EUR", "USD", surface)
    return ctx


def _ql_curve(dfs):
    curve = ql.DiscountCurve([ql.Date(TODAY.day, TODAY.month, TODAY.year)] +
                             [ql.Date(d.day, d.month, d.year) for d in PILLARS], [1.0] + dfs, ql.Actual365Fixed())
    curve.enableExtrapolation()
    return ql.YieldTermStructureHandle(curve)


def _ql_date(d):
    return ql.Date(d.day, d.month, d.year)


@pytest.fixture(autouse=True)
def _evaluation_date():
    ql.Settings.instance().evaluationDate = _ql_date(TODAY)


def _today_rate(ctx_curves=None):
    eur, usd = _curve(EUR_DF), _curve(USD_DF)
    return SPOT * usd.discount(SPOT_DATE) / eur.discount(SPOT_DATE)


# --- options against QuantLib ----------------------------------------------------

@pytest.mark.parametrize("strike", [1.05, 1.10, 1.16])
@pytest.mark.parametrize("is_call", [True, False])
def test_premium_against_garman_kohlhagen(strike, is_call):
    ctx = _context()
    expiry = EXPIRIES[0]
    option = zz.FxOption("EUR", "USD", 1.0, is_call, expiry, strike, delivery=expiry)
    diag = option.diagnostics(ctx)
    assert diag["expiry_years"] == (expiry - TODAY).days / 365.0  # on a pillar: calendar time
    process = ql.GarmanKohlagenProcess(
        ql.QuoteHandle(ql.SimpleQuote(_today_rate())), _ql_curve(EUR_DF), _ql_curve(USD_DF),
        ql.BlackVolTermStructureHandle(
            ql.BlackConstantVol(_ql_date(TODAY), ql.NullCalendar(), diag["vol"], ql.Actual365Fixed())))
    payoff = ql.PlainVanillaPayoff(ql.Option.Call if is_call else ql.Option.Put, strike)
    ql_option = ql.VanillaOption(payoff, ql.EuropeanExercise(_ql_date(expiry)))
    ql_option.setPricingEngine(ql.AnalyticEuropeanEngine(process))
    assert option.npv(ctx) == pytest.approx(ql_option.NPV(), abs=1e-12)
    assert option.implied_vol(ctx, option.npv(ctx)) == pytest.approx(diag["vol"], abs=1e-10)


def test_implied_vol_of_a_far_out_of_the_money_premium_and_the_bracket_ends():
    # A flat 3% smile: the 1.2 call's premium is tiny, and only a search on
    # the vol itself gives its vol back to 1e-10.
    flat = zz.FxDeltaVolSurface(TODAY, [(EXPIRIES[0], zz.FxDeltaVolSmile([(0.5, 0.03)]))])
    ctx = _context(flat)
    option = zz.FxOption("EUR", "USD", 1.0, True, EXPIRIES[0], 1.2)
    premium = option.npv(ctx)
    assert 0.0 < premium < 1e-6
    assert option.implied_vol(ctx, premium) == pytest.approx(0.03, rel=1e-10)
    # No premium at or beyond the bracket's ends has an answer: not even 0,
    # which every vol near zero reprices.
    for outside in (0.0, -1e-3, option.__class__("EUR", "USD", 1.0, True, EXPIRIES[0], 1e-6).npv(ctx)):
        with pytest.raises(zz.KorvaneError, match=r"lies outside the vols \[1e-9, 5\]"):
            option.implied_vol(ctx, outside)


DELTA_TYPES = {"spot": ql.DeltaVolQuote.Spot, "forward": ql.DeltaVolQuote.Fwd,
               "spot_pa": ql.DeltaVolQuote.PaSpot, "forward_pa": ql.DeltaVolQuote.PaFwd}


def _calculator(ctx, diag, delivery, is_call, convention):
    eur, usd = _curve(EUR_DF), _curve(USD_DF)
    return _spot_calculator(is_call, convention, SPOT, SPOT_DATE, delivery, eur, usd,
                            diag["vol"] * math.sqrt(diag["expiry_years"]))


def _spot_calculator(is_call, convention, spot, spot_date, delivery, base, quote, std_dev):
    # The market's calculator: the spot settles on the spot date, so both currencies discount from there.
    return ql.BlackDeltaCalculator(ql.Option.Call if is_call else ql.Option.Put, DELTA_TYPES[convention], spot,
                                   quote.discount(delivery) / quote.discount(spot_date),
                                   base.discount(delivery) / base.discount(spot_date), std_dev)


@pytest.mark.parametrize("convention", list(DELTA_TYPES))
def test_deltas_and_labels_against_black_delta_calculator(convention):
    smiles = [(e, zz.FxDeltaVolSmile([(0.5, vol)], convention)) for e, vol in zip(EXPIRIES, (0.082, 0.088))]
    ctx = _context(zz.FxDeltaVolSurface(TODAY, smiles))
    expiry = EXPIRIES[1]
    for is_call, strike in ((True, 1.13), (False, 1.06)):
        option = zz.FxOption("EUR", "USD", 1e6, is_call, expiry, strike, delivery=expiry)
        diag = option.diagnostics(ctx)
        calc = _calculator(ctx, diag, expiry, is_call, convention)
        assert diag["delta"] == pytest.approx(calc.deltaFromStrike(strike), abs=1e-12)
    # A label's strike gives back its delta.
    for label, is_call in (("25d", True), ("-25d", False), ("10d", True)):
        diag = zz.FxOption("EUR", "USD", 1e6, is_call, expiry, label, delivery=expiry).diagnostics(ctx)
        calc = _calculator(ctx, diag, expiry, is_call, convention)
        target = float(label[:-1]) / 100.0
        assert calc.deltaFromStrike(diag["strike"]) == pytest.approx(target, abs=1e-10), label
    # The delta-neutral strike on a flat smile.
    diag = zz.FxOption("EUR", "USD", 1e6, True, expiry, "atm_delta", delivery=expiry).diagnostics(ctx)
    calc = _calculator(ctx, diag, expiry, True, convention)
    assert diag["strike"] == pytest.approx(calc.atmStrike(ql.DeltaVolQuote.AtmDeltaNeutral), rel=1e-12)


# (base, quote, spot, base zero rate, quote zero rate): spot T+2 and T+1 (USD/CAD), a cross, a JPY quote.
PAIRS = [("EUR", "USD", 1.1582, 0.02, 0.0365), ("USD", "JPY", 149.3, 0.0365, 0.005),
         ("GBP", "USD", 1.335, 0.04, 0.0365), ("USD", "CAD", 1.372, 0.0365, 0.0275),
         ("AUD", "JPY", 97.6, 0.038, 0.005)]


@pytest.mark.parametrize("base, quote, spot, base_rate, quote_rate", PAIRS)
def test_deltas_and_delta_strikes_discount_from_the_spot_date(base, quote, spot, base_rate, quote_rate):
    valued = date(2026, 3, 27)
    def flat(rate):
        return zz.DiscountCurve.from_zero_rates(valued, [(date(2027, 3, 29), rate), (date(2036, 3, 27), rate)])
    base_curve, quote_curve = flat(base_rate), flat(quote_rate)
    ctx = zz.MarketContext(valued)
    ctx.pin_discount(quote, quote_curve)
    ctx.pin_discount((base, quote), base_curve)
    ctx.add_rate(zz.ExchangeRate(base, quote, spot))
    spot_date = zz.FxOption(base, quote, 1.0, True, valued, spot).delivery  # delivery defaults to spot
    for convention in DELTA_TYPES:
        smile = zz.FxDeltaVolSmile([(0.5, 0.09)], convention)
        ctx.pin_fx_vols(base, quote, zz.FxDeltaVolSurface(valued, [(date(2028, 3, 28), smile)]))
        for days in (7, 91, 365, 730):
            expiry = valued + timedelta(days=days)
            for is_call, moneyness, label in ((True, 1.04, "25d"), (False, 0.97, "-25d")):
                option = zz.FxOption(base, quote, 1e6, is_call, expiry, spot * moneyness)
                diag = option.diagnostics(ctx)
                calc = _spot_calculator(is_call, convention, spot, spot_date, option.delivery, base_curve,
                                        quote_curve, diag["vol"] * math.sqrt(diag["expiry_years"]))
                case = (convention, days, is_call)
                assert diag["delta"] == pytest.approx(calc.deltaFromStrike(spot * moneyness), abs=1e-12), case
                strike = zz.FxOption(base, quote, 1e6, is_call, expiry, label).diagnostics(ctx)["strike"]
                target = 0.25 if is_call else -0.25
                # The label's strike has its delta on the calculator to 1e-12; the calculator's own
                # strike is as close as its inverse normal (a 1e-10 round trip), so no closer than that.
                assert calc.deltaFromStrike(strike) == pytest.approx(target, abs=1e-12), case
                assert strike == pytest.approx(calc.strikeFromDelta(target), rel=1e-10), case


def test_put_call_parity_and_report_currency():
    ctx = _context()
    call = zz.FxOption("EUR", "USD", 1e6, True, EXPIRIES[0], 1.1)
    put = zz.FxOption("EUR", "USD", 1e6, False, EXPIRIES[0], 1.1)
    assert call.delivery == date(2026, 7, 13)  # the pair's spot date from the expiry
    forward = call.diagnostics(ctx)["forward"]
    df_usd = _curve(USD_DF).discount(call.delivery)
    assert call.npv(ctx) - put.npv(ctx) == pytest.approx(1e6 * df_usd * (forward - 1.1), abs=1e-8)
    assert call.npv(ctx, "EUR") == pytest.approx(call.npv(ctx) / _today_rate(), rel=1e-14)


def test_label_strikes_and_risk():
    ctx = _context()
    labelled = zz.FxOption("EUR", "USD", 1e6, True, EXPIRIES[1], "25d")
    with pytest.raises(zz.KorvaneError, match='^cannot risk an FX option struck at the delta label "25d"'):
        labelled.risk_in(ctx)
    fixed = labelled.resolve_strike(ctx)
    assert fixed.npv(ctx) == pytest.approx(labelled.npv(ctx), rel=1e-12)
    assert fixed.resolve_strike(ctx).npv(ctx) == fixed.npv(ctx)
    frame = fixed.risk_in(ctx)
    assert frame.npv == pytest.approx(fixed.npv(ctx), rel=1e-14)
    for label in ("25", "25 d", "0d", "100d", "1.1"):
        with pytest.raises(zz.KorvaneError, match="^unparseable FX option strike label"):
            zz.FxOption("EUR", "USD", 1e6, True, EXPIRIES[1], label).npv(ctx)


@pytest.mark.parametrize("call, message", [
    (lambda: zz.FxOption("eur", "USD", 1.0, True, EXPIRIES[0], 1.1), "^invalid currency code: eur$"),
    (lambda: zz.FxOption("EUR", "USD", 1.0, True, EXPIRIES[0], None), "^strike must be a float or a delta label"),
    (lambda: zz.FxOption("EUR", "USD", 1.0, True, EXPIRIES[0], -1.0), "strike -1 must be a positive finite rate"),
    (lambda: zz.FxOption("EUR", "USD", math.nan, True, EXPIRIES[0], 1.1), "notional NaN must be finite"),
    (lambda: zz.FxOption("EUR", "USD", 1.0, True, EXPIRIES[0], 1.1).implied_vol(_context(), 5.0),
     r"^implied vol of premium 5 lies outside"),
    (lambda: zz.FxOption("EUR", "GBP", 1.0, True, EXPIRIES[0], 1.1).npv(_context()),
     "^no discount curve pinned for collateral"),
])
def test_option_refusals(call, message):
    with pytest.raises(zz.KorvaneError, match=message):
        call()


def test_sabr_surface_prices_without_vol_rows():
    ctx = _context()
    forward = zz.FxOption("EUR", "USD", 1.0, True, EXPIRIES[0], 1.1).diagnostics(ctx)["forward"]
    sabr = zz.FxSabrSurface(TODAY, [(EXPIRIES[0], zz.FxSabrSmile(0.08, 1.0, -0.2, 0.5, forward, 0.5))])
    ctx.pin_fx_vols("usd", "eur", sabr)  # one slot whatever the orientation
    option = zz.FxOption("EUR", "USD", 1e6, True, EXPIRIES[0], 1.12)
    assert option.diagnostics(ctx)["vol"] == pytest.approx(
        zz.FxSabrSmile(0.08, 1.0, -0.2, 0.5, forward, (EXPIRIES[0] - TODAY).days / 365).lognormal_vol(1.12),
        rel=1e-14)
    frame = option.risk_in(ctx)
    assert len(frame.vol_nodes()) == 0 and len(frame.fx_deltas()) == 1


# --- forwards and swaps -----------------------------------------------------------

def test_forwards_reprice_the_outrights_of_an_fx_implied_curve():
    outrights = [(date(2026, 4, 13), 1.0920), (date(2026, 7, 13), 1.0968), (date(2027, 1, 13), 1.1061)]
    usd_implied = zz.DiscountCurve.from_fx_forwards(TODAY, SPOT, _curve(EUR_DF), outrights, "EUR", "USD")
    ctx = zz.MarketContext(TODAY)
    ctx.pin_discount("EUR", _curve(EUR_DF))
    ctx.pin_discount(("USD", "EUR"), usd_implied)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", SPOT))
    for value_date, outright in outrights:
        forward = zz.FxForward("EUR", "USD", 1e7, outright, value_date=value_date, collateral="EUR")
        assert forward.fair_forward_rate(ctx) == pytest.approx(outright, abs=1e-12)
        assert forward.npv(ctx) == pytest.approx(0.0, abs=1e-12 * 1e7)


def test_forward_construction_and_ndf():
    ctx = _context()
    forward = zz.FxForward("EUR", "USD", 1e6, 1.1, trade_date=TODAY, tenor="1M")
    assert (forward.value_date, forward.contract_rate, forward.collateral) == (date(2026, 2, 13), 1.1, "USD")
    assert forward.required_fixing() is None and not forward.is_cash_settled
    ndf = forward.cash_settled("USD")
    assert ndf.required_fixing() == ("FX-EURUSD", date(2026, 2, 11))
    assert ndf.npv(ctx) == pytest.approx(forward.npv(ctx), abs=1e-8)
    assert ndf.cash_settled("EUR").npv(ctx) == pytest.approx(forward.npv(ctx), abs=1e-8)
    fair = zz.FxForward("EUR", "USD", 1e6, forward.fair_forward_rate(ctx), value_date=forward.value_date)
    assert fair.npv(ctx) == pytest.approx(0.0, abs=1e-8)
    for kwargs in ({"value_date": TODAY, "tenor": "1M"}, {"trade_date": TODAY}, {}):
        with pytest.raises(zz.KorvaneError, match=r"^give either value_date, or trade_date \+ tenor \(not both\)$"):
            zz.FxForward("EUR", "USD", 1e6, 1.1, **kwargs)
    with pytest.raises(zz.KorvaneError, match="^invalid period: 1Q$"):
        zz.FxForward("EUR", "USD", 1e6, 1.1, trade_date=TODAY, tenor="1Q")
    with pytest.raises(zz.KorvaneError, match="^NDF settlement currency GBP is outside the pair EUR/USD$"):
        forward.cash_settled("GBP")
    with pytest.raises(zz.KorvaneError, match="zero base notional"):
        zz.FxForward("EUR", "USD", 0.0, 1.1, value_date=TODAY).contract_rate
    with pytest.raises(zz.KorvaneError, match="^invalid currency code: usd$"):
        forward.npv(ctx, "usd")
    frame = forward.risk_in(ctx, "EUR")
    assert frame.npv == pytest.approx(forward.npv(ctx, "EUR"), rel=1e-14)


def test_fx_swap_points_and_value():
    ctx = _context()
    swap = zz.FxSwap("EUR", "USD", 5e6, 1.09, 1.10, TODAY, "6M")
    assert (swap.near_value_date, swap.far_value_date) == (SPOT_DATE, date(2026, 7, 13))
    near = zz.FxForward("EUR", "USD", 5e6, 1.09, value_date=SPOT_DATE)
    far = zz.FxForward("EUR", "USD", -5e6, 1.10, value_date=date(2026, 7, 13))
    assert swap.npv(ctx) == pytest.approx(near.npv(ctx) + far.npv(ctx), abs=1e-8)
    points = swap.fair_points(ctx)
    fair = zz.FxSwap("EUR", "USD", -2e6, SPOT, SPOT + points / swap.points_factor, TODAY, "6M")
    assert fair.npv(ctx) == pytest.approx(0.0, abs=1e-7)
    assert [zz.FxSwap(b, q, 1.0, 1.0, 1.0, TODAY, "1Y").points_factor
            for b, q in (("USD", "JPY"), ("EUR", "HUF"), ("USD", "HUF"), ("GBP", "JPY"))] == [100, 100, 10000, 100]
    with pytest.raises(zz.KorvaneError, match="^fx swap legs mismatch: the far leg must reverse"):
        zz.FxSwap("EUR", "USD", 0.0, 1.0, 1.0, TODAY, "6M")
    with pytest.raises(zz.KorvaneError, match="^fx swap legs mismatch: near value date 2026-01-13 not before"):
        zz.FxSwap("EUR", "USD", 1.0, 1.0, 1.0, TODAY, "0D")


# A contract rate is a price and a forward settles after its trade: anything
# else is a slip refused naming the input, never a quiet zero value.
@pytest.mark.parametrize("make, message", [
    (lambda: zz.FxForward("EUR", "USD", 1e6, -1.1, trade_date=TODAY, tenor="1M"),
     "^the EUR/USD forward's rate must be positive, got -1.1$"),
    (lambda: zz.FxForward("EUR", "USD", 1e6, 0.0, value_date=SPOT_DATE),
     "^the EUR/USD forward's rate must be positive, got 0$"),
    (lambda: zz.FxForward("EUR", "USD", 1e6, 1.1, trade_date=TODAY, tenor="-1M"),
     "^the EUR/USD forward's tenor must be positive, got -1M: a forward settles after its trade date$"),
    (lambda: zz.FxForward("EUR", "USD", 1e6, 1.1, trade_date=TODAY, tenor="0D"),
     "^the EUR/USD forward's tenor must be positive, got 0D"),
    (lambda: zz.FxSwap("EUR", "USD", 1e6, -1.09, 1.1, TODAY, "6M"),
     "^the EUR/USD swap's near rate must be positive, got -1.09$"),
    (lambda: zz.FxSwap("EUR", "USD", 1e6, 1.09, 0.0, TODAY, "6M"),
     "^the EUR/USD swap's far rate must be positive, got 0$"),
])
def test_contract_rate_and_tenor_refusals(make, message):
    with pytest.raises(zz.KorvaneError, match=message):
        make()


def _ql_date(d):
    return ql.Date(d.day, d.month, d.year)


NEW_YORK = ql.UnitedStates(ql.UnitedStates.Settlement)


# Each unadjusted value date is a day the pair's centres are open and New York
# is closed (or, for Memorial Day 2027, the roll onto one at a month end).
@pytest.mark.parametrize("base, centres, trade, tenor, centres_alone", [
    ("EUR", ql.TARGET(), date(2026, 11, 23), "1Y", date(2027, 11, 25)),       # Thanksgiving
    ("GBP", ql.UnitedKingdom(), date(2026, 11, 23), "1Y", date(2027, 11, 25)),
    ("EUR", ql.TARGET(), date(2026, 6, 1), "1M", date(2026, 7, 3)),           # 4 July observed on Friday the 3rd
    ("GBP", ql.UnitedKingdom(), date(2026, 6, 1), "1M", date(2026, 7, 3)),
    ("EUR", ql.TARGET(), date(2027, 4, 1), "3M", date(2027, 7, 5)),           # 4 July observed on Monday the 5th
    ("EUR", ql.TARGET(), date(2027, 4, 28), "1M", date(2027, 5, 31)),         # Memorial Day at a month end
])
def test_forward_swap_and_ndf_dates_settle_in_new_york(base, centres, trade, tenor, centres_alone):
    forward = zz.FxForward(base, "USD", 1e6, 1.2, trade_date=trade, tenor=tenor)
    swap = zz.FxSwap(base, "USD", 1e6, 1.2, 1.21, trade, tenor)
    spot = _ql_date(swap.near_value_date)
    period = ql.Period(tenor)
    joint = ql.JointCalendar(centres, NEW_YORK)
    expected = joint.advance(spot, period, ql.ModifiedFollowing, False)
    # The case bites: on the centres alone the forward would settle on a New York holiday.
    assert centres.advance(spot, period, ql.ModifiedFollowing, False) == _ql_date(centres_alone)
    assert not NEW_YORK.isBusinessDay(_ql_date(centres_alone))
    assert _ql_date(forward.value_date) == expected
    assert _ql_date(swap.far_value_date) == expected
    assert _ql_date(forward.cash_settled("USD").value_date) == expected


@pytest.mark.parametrize("base, centres", [("EUR", ql.TARGET()), ("GBP", ql.UnitedKingdom())], ids=["EUR", "GBP"])
def test_swap_dates_on_every_trading_day_equal_quantlibs_fx_swap_helper(base, centres):
    # QuantLib counts spot on the pair's centres, moves it onto a New York
    # business day and rolls the far date on both; on a trade date closed in
    # either centre the two count spot differently, so those days are left out.
    joint = ql.JointCalendar(centres, NEW_YORK)
    misses = []
    for trade in (date(2027, 1, 1) + timedelta(days=k) for k in range(365)):
        today = _ql_date(trade)
        if not joint.isBusinessDay(today):
            continue
        ql.Settings.instance().evaluationDate = today
        collateral = ql.YieldTermStructureHandle(ql.FlatForward(today, 0.03, ql.Actual365Fixed()))
        for tenor in ("1W", "1M", "1Y"):
            helper = ql.FxSwapRateHelper(ql.QuoteHandle(ql.SimpleQuote(0.0)), ql.QuoteHandle(ql.SimpleQuote(1.2)),
                                         ql.Period(tenor), 2, centres, ql.ModifiedFollowing, False, False, collateral,
                                         NEW_YORK)
            swap = zz.FxSwap(base, "USD", 1e6, 1.2, 1.21, trade, tenor)
            if (_ql_date(swap.near_value_date), _ql_date(swap.far_value_date)) != (helper.earliestDate(),
                                                                                   helper.latestDate()):
                misses.append((trade, tenor))
    assert misses == []


def test_fx_index():
    index = zz.FxIndex("EUR", "USD")
    assert (index.name, index.pair, index.fixing_lag_days, index.has_mtm_convention,
            index.mtm_reset_lag_days) == ("FX-EURUSD", "EURUSD", 2, False, None)
    with pytest.raises(zz.KorvaneError, match="^no MtM reset convention is published for FX pair EURUSD"):
        index.mtm_fixing_date(date(2026, 3, 2))
    assert zz.FxIndex("CAD", "USD").fixing_lag_days == 1 and zz.FxIndex("CAD", "USD").name == "FX-CADUSD"
    mtm = zz.FxIndex("EUR", "USD", "GBLO")
    assert mtm.mtm_reset_lag_days == 2
    assert zz.FxIndex("EUR", "USD", "GBLO", 0).mtm_fixing_date(date(2026, 3, 2)) == date(2026, 3, 2)
    assert index.value_date(date(2026, 1, 8)) == date(2026, 1, 12)
    assert index.spot_fixing_date(date(2026, 1, 10)) == date(2026, 1, 7)
    with pytest.raises(zz.KorvaneError, match="^mtm_lag requires mtm_calendar"):
        zz.FxIndex("EUR", "USD", mtm_lag=1)
    with pytest.raises(zz.KorvaneError, match="^invalid currency code: eur$"):
        zz.FxIndex("eur", "USD", mtm_lag=1)
    for lag in (256, -1):
        with pytest.raises(OverflowError):
            zz.FxIndex("EUR", "USD", "GBLO", lag)


# --- an option past expiry; rolled contexts --------------------------------------

def _flat_eur_usd(valued, first_pillar, spot, surface):
    """EUR at 2% and USD at 3.65% zero rates, flat to ten years after `valued`."""
    def flat(rate):
        last = date(valued.year + 10, valued.month, valued.day)
        return zz.DiscountCurve.from_zero_rates(valued, [(first_pillar, rate), (last, rate)])
    ctx = zz.MarketContext(valued)
    ctx.pin_discount("USD", flat(0.0365))
    ctx.pin_discount(("EUR", "USD"), flat(0.02))
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", spot))
    if surface is not None:
        ctx.pin_fx_vols("EUR", "USD", surface)
    return ctx


def _april_first(fixing=1.1650):
    valued = date(2026, 4, 1)
    smile = zz.FxDeltaVolSmile([(0.5, 0.075)], "spot")
    ctx = _flat_eur_usd(valued, date(2026, 5, 1), 1.1400, zz.FxDeltaVolSurface(valued, [(date(2026, 4, 30), smile)]))
    if fixing is not None:
        ctx.set_fixing("FX-EURUSD", date(2026, 3, 31), fixing)
    return ctx


def test_an_option_exercised_at_its_fixing_is_the_forward_it_left():
    ctx = _april_first()
    call = zz.FxOption("EUR", "USD", 1e7, True, date(2026, 3, 31), 1.15)  # delivers 2 April
    left = zz.FxForward("EUR", "USD", 1e7, 1.15, value_date=call.delivery)
    assert call.npv(ctx) == pytest.approx(left.npv(ctx), abs=1e-7)
    assert call.npv(ctx) == pytest.approx(-102566.16, abs=0.01)
    assert call.risk_in(ctx).npv == pytest.approx(call.npv(ctx), rel=1e-13)
    # Out of the money at the fixing: worthless, however far spot has moved since.
    assert zz.FxOption("EUR", "USD", 1e7, True, date(2026, 3, 31), 1.17).npv(_april_first(1.16)) == 0.0
    with pytest.raises(zz.KorvaneError, match="^no published FX fixing for index FX-EURUSD on elapsed fixing date 2026-03-31"):
        call.npv(_april_first(None))
    projected = _april_first(None)
    projected.allow_projected_past_resets()
    assert call.npv(projected) == 0.0  # the forward, about 1.1397, is below the strike


EXPIRY_DAY = date(2026, 7, 9)  # a Thursday: the option delivers on Monday 13 July


def _expiry_day(fixing=None, index="FX-EURUSD", surface=True):
    """The issue's desk on the option's expiry date: EUR/USD at 1.1731, a one-smile surface or none."""
    smile = zz.FxDeltaVolSurface(EXPIRY_DAY, [(date(2026, 8, 9), zz.FxDeltaVolSmile([(0.5, 0.075)], "spot"))])
    ctx = _flat_eur_usd(EXPIRY_DAY, date(2026, 8, 1), 1.1731, smile if surface else None)
    if fixing is not None:
        ctx.set_fixing(index, EXPIRY_DAY, fixing if index == "FX-EURUSD" else 1 / fixing)
    return ctx


@pytest.mark.parametrize("is_call, strike, fixing, exercised", [
    (True, 1.17, 1.1690, False),   # the close (1.1731) is in the money, the fixing is not
    (True, 1.17, 1.1712, True),
    (False, 1.17, 1.1690, True),   # the close is out of the money, the fixing in
    (False, 1.17, 1.1712, False),
    (True, 1.1712, 1.1712, False),  # at the strike: not strictly in the money
])
@pytest.mark.parametrize("index", ["FX-EURUSD", "FX-USDEUR"])
def test_on_its_expiry_day_the_option_is_decided_by_the_days_fixing(is_call, strike, fixing, exercised, index):
    option = zz.FxOption("EUR", "USD", 2e7, is_call, EXPIRY_DAY, strike)
    left = zz.FxForward("EUR", "USD", 2e7 if is_call else -2e7, strike, value_date=option.delivery)
    today = _expiry_day(fixing, index)
    tomorrow = today.roll_to(date(2026, 7, 10), "rigid")
    for ctx in (today, tomorrow, _expiry_day(fixing, index, surface=False)):
        expected = left.npv(ctx) if exercised else 0.0
        assert option.npv(ctx) == pytest.approx(expected, abs=1e-7)
        assert option.diagnostics(ctx)["delta"] == ((1.0 if is_call else -1.0) if exercised else 0.0)
        assert option.risk_in(ctx).npv == pytest.approx(expected, abs=1e-7)


@pytest.mark.parametrize("is_call, strike", [(True, 1.17), (True, 1.18), (False, 1.18), (False, 1.17)])
def test_on_its_expiry_day_without_a_fixing_the_forward_decides_with_no_surface(is_call, strike):
    option = zz.FxOption("EUR", "USD", 2e7, is_call, EXPIRY_DAY, strike)
    left = zz.FxForward("EUR", "USD", 2e7 if is_call else -2e7, strike, value_date=option.delivery)
    for ctx in (_expiry_day(), _expiry_day(surface=False)):
        intrinsic = max(left.npv(ctx), 0.0)
        assert option.npv(ctx) == pytest.approx(intrinsic, abs=1e-7)
        diag = option.diagnostics(ctx)
        assert (diag["vol"], diag["expiry_years"]) == (0.0, 0.0)
        assert diag["delta"] == (0.0 if intrinsic == 0.0 else (1.0 if is_call else -1.0))
    # A label still solves on the day's surface, and cannot without one.
    labelled = zz.FxOption("EUR", "USD", 2e7, is_call, EXPIRY_DAY, "25d" if is_call else "-25d")
    assert labelled.npv(_expiry_day()) >= 0.0
    with pytest.raises(zz.KorvaneError, match="no FX vol surface pinned for EUR/USD"):
        labelled.npv(_expiry_day(surface=False))


def test_on_its_delivery_date_an_exercised_option_and_its_forward_are_paid():
    """Exchanged at the close of the delivery date: worth the exchange the day before, nothing on the day."""
    option = zz.FxOption("EUR", "USD", 2e7, True, EXPIRY_DAY, 1.17)  # exercised at the day's fixing, 1.1712
    left = zz.FxForward("EUR", "USD", 2e7, 1.17, value_date=option.delivery)
    ndf = left.cash_settled("USD")
    today = _expiry_day(1.1712)
    day_before, delivery = (today.roll_to(d, "rigid") for d in (date(2026, 7, 12), option.delivery))
    for paid in (option, left, ndf):
        assert paid.npv(day_before) > 0.0
        assert paid.npv(delivery) == 0.0
    assert option.npv(day_before) == pytest.approx(left.npv(day_before), abs=1e-7)
    # A swap's legs are paid one by one: on the near date only the far leg is left.
    swap = zz.FxSwap("EUR", "USD", 5e6, 1.17, 1.18, EXPIRY_DAY, "1M")
    near = zz.FxForward("EUR", "USD", 5e6, 1.17, value_date=swap.near_value_date)
    far = zz.FxForward("EUR", "USD", -5e6, 1.18, value_date=swap.far_value_date)
    assert swap.near_value_date == option.delivery
    assert swap.npv(day_before) == pytest.approx(near.npv(day_before) + far.npv(day_before), abs=1e-7)
    assert swap.npv(delivery) == pytest.approx(far.npv(delivery), abs=1e-7)
    assert far.npv(delivery) != 0.0


def test_a_roll_onto_the_last_smiles_expiry_leaves_the_option_expiring_that_day_valued():
    ctx = _march_27()
    last = date(2027, 3, 29)
    option = zz.FxOption("EUR", "USD", 1e7, True, last, 1.17)
    rolled = ctx.roll_to(last, "rigid")  # the roll drops the smile expiring that day, and with it the surface
    later = zz.FxOption("EUR", "USD", 1e7, True, date(2027, 6, 29), 1.17)
    with pytest.raises(zz.KorvaneError, match="no FX vol surface pinned for EUR/USD"):
        later.npv(rolled)
    left = zz.FxForward("EUR", "USD", 1e7, 1.17, value_date=option.delivery)
    assert option.npv(rolled) == pytest.approx(max(left.npv(rolled), 0.0), abs=1e-7)
    rolled.set_fixing("FX-EURUSD", last, 1.1690)
    assert option.npv(rolled) == 0.0


def _march_27():
    valued = date(2026, 3, 27)
    return _flat_eur_usd(valued, date(2027, 3, 27), 1.1582, _march_surface(valued))


def _march_surface(anchor, expiries=(date(2026, 4, 30), date(2027, 3, 29))):
    vols = {date(2026, 4, 30): 0.0745, date(2027, 3, 29): 0.08}
    return zz.FxDeltaVolSurface(anchor, [(e, zz.FxDeltaVolSmile([(0.5, vols[e])], "spot")) for e in expiries])


def test_rolls_and_translations_carry_the_fx_vols_sticky_in_expiry():
    ctx = _march_27()
    call = zz.FxOption("EUR", "USD", 1e7, True, date(2026, 6, 29), 1.17)
    monday = date(2026, 3, 30)
    rolled = {"rigid": ctx.roll_to(monday, "rigid"), "implied": ctx.roll_to(monday, "implied"),
              "translate": zz.Scenario("carry").translate(monday).apply(ctx)}
    for how, moved in rolled.items():
        diag = call.diagnostics(moved)
        assert diag["expiry_years"] == 91 / 365, how
        value = call.npv(moved)
        moved.pin_fx_vols("EUR", "USD", _march_surface(monday))
        assert value == call.npv(moved), how  # the same smiles anchored on the rolled date
    assert call.npv(rolled["rigid"]) == pytest.approx(148035.64, abs=0.005)  # 150,739.65 unrolled
    # A smile that has expired by the roll is gone; with none left the pair has no surface.
    may = ctx.roll_to(date(2026, 5, 4), "rigid")
    value = call.npv(may)
    may.pin_fx_vols("EUR", "USD", _march_surface(date(2026, 5, 4), [date(2027, 3, 29)]))
    assert value == call.npv(may)
    later = zz.FxOption("EUR", "USD", 1e7, True, date(2027, 6, 29), 1.17)
    with pytest.raises(zz.KorvaneError, match="no FX vol surface pinned for EUR/USD"):
        later.npv(ctx.roll_to(date(2027, 4, 1), "rigid"))


def test_a_roll_keeps_a_curve_anchored_after_the_target():
    ctx = zz.MarketContext(date(2026, 3, 27))
    ctx.pin_discount("USD", zz.DiscountCurve.from_zero_rates(
        date(2026, 3, 27), [(date(2027, 3, 27), 0.036), (date(2036, 3, 27), 0.037)]))
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.1582))
    eur = ctx.fx_implied_curve_from_tenors([("1M", 1 / 1.1597), ("1Y", 1 / 1.1731), ("5Y", 1 / 1.2142)], "USD",
                                           "EUR", pin=True)
    assert eur.reference_date == date(2026, 3, 31)  # the pair's spot date
    usd = zz.DiscountCurve.from_zero_rates(date(2026, 3, 27), [(date(2027, 3, 27), 0.036),
                                                               (date(2036, 3, 27), 0.037)])
    monday = date(2026, 3, 30)
    value_date = date(2027, 4, 1)
    for moved in (ctx.roll_to(monday, "rigid"), zz.Scenario("carry").translate(monday).apply(ctx)):
        spot = zz.FxOption("EUR", "USD", 1.0, True, monday, 1.0).delivery
        rate = zz.FxForward("EUR", "USD", 1.0, 1.0, value_date=value_date).fair_forward_rate(moved)
        # The EUR curve as it was; USD translated, whose ratios are today's.
        expected = 1.1582 * (eur.discount(value_date) / eur.discount(spot)) / (
            usd.discount(value_date) / usd.discount(spot))
        assert rate == pytest.approx(expected, rel=1e-14)
    ctx.roll_to(monday, "implied")


def test_a_flow_on_a_spot_anchored_curve_is_worth_its_covered_forward_today():
    # A EUR amount paid at T is worth amount x F(T) x DF_USD(today, T) in USD, F(T) the outright the quotes
    # imply; the FX-implied curve is 1 at the spot date, so read there it would value flows as of spot.
    valued, monday, paid = date(2026, 3, 27), date(2026, 3, 30), date(2027, 3, 31)
    usd = zz.DiscountCurve.from_zero_rates(valued, [(date(2027, 3, 27), 0.036), (date(2036, 3, 27), 0.037)])
    estr = zz.DiscountCurve.from_zero_rates(valued, [(date(2027, 3, 27), 0.022), (date(2036, 3, 27), 0.025)])
    ctx = zz.MarketContext(valued)
    ctx.pin_discount("USD", usd)
    ctx.pin_projection("ESTR", estr)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.1582))
    eur = ctx.fx_implied_curve_from_tenors([("1M", 1 / 1.1597), ("1Y", 1 / 1.1731), ("5Y", 1 / 1.2142)], "USD",
                                           "EUR", pin=True)
    product = zz.Product("EUR-ESTR-OIS", "1Y").with_notional(1e8).with_fixed_rate(0.02).payer().with_collateral("USD")
    swap = product.build_in(ctx)
    rows = swap.cashflow_records(eur, estr)
    rolled = ctx.roll_to(monday, "rigid")
    for today, spot, market in ((valued, date(2026, 3, 31), ctx), (monday, date(2026, 4, 1), rolled)):
        def in_usd(amount, on, today=today, spot=spot):
            forward = 1.1582 * (eur.discount(on) / eur.discount(spot)) / (usd.discount(on) / usd.discount(spot))
            return amount * forward * usd.discount(on) / usd.discount(today)
        # An FX forward's EUR leg, net of its USD leg.
        forward = zz.FxForward("EUR", "USD", 1e8, 1.17, value_date=paid, collateral="USD")
        usd_leg = 1.17e8 * usd.discount(paid) / usd.discount(today)
        assert forward.npv(market) + usd_leg == pytest.approx(in_usd(1e8, paid), rel=1e-13)
        # A EUR swap collateralised in USD is worth its USD value at today's rate, the spot carried back.
        today_rate = 1.1582 * (usd.discount(spot) / usd.discount(today)) / (eur.discount(spot) / eur.discount(today))
        expected = sum(in_usd(a, on) for a, on in zip(rows["amount"], rows["pay_date"]))
        assert swap.npv(market) * today_rate == pytest.approx(expected, rel=1e-12)
    # Before the spot date the curve carries the first outright's implied EUR rate, as a EUR curve at that rate
    # would, and a USD book converts at the quoted rate as it does over any EUR curve. (Growing at the USD rate
    # there instead made the book read the covered forward, sum of a x 1.1582 x eur.discount(on) x
    # usd.discount(spot), but valued every flow before the spot date, and theta over the days before it, unlike
    # an equal EUR curve.)
    spot, first = date(2026, 3, 31), date(2026, 4, 30)
    assert math.log(eur.discount(valued) / eur.discount(spot)) / 4 == pytest.approx(
        math.log(eur.discount(spot) / eur.discount(first)) / 30, rel=1e-12)
    book = zz.Book("usd", "USD")
    book.book(product, id="S", counterparty="X", trade_date=valued)
    assert book.npv(ctx) == pytest.approx(sum(
        a * 1.1582 * eur.discount(on) / eur.discount(valued) for a, on in zip(rows["amount"], rows["pay_date"])),
        rel=1e-12)


def test_a_book_explains_across_contexts_holding_spot_anchored_curves():
    def market(valued, usd_rate, spot):
        usd = zz.DiscountCurve.from_zero_rates(valued, [(valued + timedelta(days=365), usd_rate),
                                                        (valued + timedelta(days=3652), 0.037)])
        ctx = zz.MarketContext(valued)
        ctx.pin_discount("USD", usd)
        ctx.pin_projection("SOFR", usd)
        ctx.add_rate(zz.ExchangeRate("EUR", "USD", spot))
        ctx.fx_implied_curve_from_tenors([("1M", 1 / 1.1597), ("1Y", 1 / 1.1731), ("5Y", 1 / 1.2142)], "USD",
                                         "EUR", pin=True)
        return ctx
    base, target = market(date(2026, 3, 27), 0.036, 1.1582), market(date(2026, 3, 30), 0.0362, 1.16)
    target.set_fixing("SOFR", date(2026, 3, 27), 0.0362)
    book = zz.Book("usd", "USD")
    book.book(zz.template_by_code("USD-SOFR-OIS").swap("5Y", notional=1e8, fixed_rate=0.036, side="payer"),
              id="S", counterparty="X", trade_date=date(2026, 3, 27))
    report = book.explain(base, target)
    assert report.tie_out_residual() == pytest.approx(0.0, abs=1e-6)
    # The USD book reads no EUR curve, so no rung replaces the spot-anchored one.
    assert "RATES:EUR-in-USD" not in dict((leg, pnl) for leg, _, pnl in report.legs())


def test_every_fx_reader_takes_one_fixing_from_the_same_four_stores():
    """The options and the cash-settled forwards fixing today and yesterday read the pair's fixing stored under
    the pair or the reversed pair alike; today's missing is the forward, yesterday's missing is refused."""
    yesterday = date(2026, 7, 8)

    def stored(*fixings):
        ctx = _expiry_day()
        for key, day, rate in fixings:
            ctx.set_fixing(key, day, rate if key == "FX-EURUSD" else 1 / rate)
        return ctx

    today_readers = [zz.FxOption("EUR", "USD", 2e7, True, EXPIRY_DAY, 1.17),
                     zz.FxForward("EUR", "USD", 2e7, 1.17, value_date=date(2026, 7, 13)).cash_settled("USD")]
    past_readers = [zz.FxOption("EUR", "USD", 2e7, False, yesterday, 1.17),
                    zz.FxForward("EUR", "USD", 2e7, 1.16, value_date=date(2026, 7, 10)).cash_settled("EUR")]
    assert [r.required_fixing()[1] for r in (today_readers[1], past_readers[1])] == [EXPIRY_DAY, yesterday]
    pair = stored(("FX-EURUSD", EXPIRY_DAY, 1.1712), ("FX-EURUSD", yesterday, 1.1650))
    reversed_pair = stored(("FX-USDEUR", EXPIRY_DAY, 1.1712), ("FX-USDEUR", yesterday, 1.1650))
    for reader in today_readers + past_readers:
        assert reader.npv(reversed_pair) == pytest.approx(reader.npv(pair), rel=1e-12, abs=1e-7)
        assert reader.npv(pair) != 0.0
    forward = zz.FxForward("EUR", "USD", 1, 1, value_date=date(2026, 7, 13)).fair_forward_rate(pair)
    today_missing = stored(("FX-EURUSD", yesterday, 1.1650))
    at_forward = stored(("FX-EURUSD", yesterday, 1.1650), ("FX-EURUSD", EXPIRY_DAY, forward))
    for reader in today_readers:
        assert reader.npv(today_missing) == pytest.approx(reader.npv(at_forward), abs=1e-7)
    past_missing = stored(("FX-EURUSD", EXPIRY_DAY, 1.1712))
    for reader in past_readers:
        with pytest.raises(zz.KorvaneError, match="^no published FX fixing for index FX-EURUSD on elapsed fixing "
                                                  "date 2026-07-08"):
            reader.npv(past_missing)
    for reader in today_readers:
        assert reader.npv(past_missing) == pytest.approx(reader.npv(pair), abs=1e-7)
