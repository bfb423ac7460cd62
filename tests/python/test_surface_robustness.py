"""Every public callable refuses junk arguments with an exception, never a crash.

Each registered function, class, static method and instance method is called
with a fixed set of ill-typed, out-of-range and degenerate arguments; only the
exception types that the binding documents may come back.
"""

import datetime
import functools
import itertools
import math
import re
import sys

import pytest

import zadezozad as zz
from zadezozad import _core

REF = datetime.date(2025, 1, 2)
JUNK = [None, 0, -1, 2**70, 10**400, 1.5, math.nan, -math.inf, "", "x", "6M", "USNY", "\ud800", b"x", [], [1],
        [(datetime.date(2026, 1, 2), 0.5)], [(REF, math.nan)], [(REF, -10**400)], [[1.0, 10**400]], {},
        datetime.date(1, 1, 1), datetime.date(9999, 12, 31), datetime.datetime(2025, 1, 2, 12, 0), object()]
ALLOWED = (TypeError, ValueError, OverflowError, UnicodeError, zz.KorvaneError)


def _instances():
    pillars = [(datetime.date(2026, 1, 2), 0.97), (datetime.date(2030, 1, 2), 0.85)]
    yield zz.Tenor("6M")
    yield zz.Calendar.center("USNY,GBLO")
    yield zz.DiscountCurve.from_discount_factors(REF, pillars)
    yield zz.SurvivalCurve(REF, pillars)
    yield zz.FlatHazardCurve(REF, 0.02)
    yield zz.RateConvention("ACT/360", "Simple")
    yield zz.MixedInterpolation("loglinear", datetime.date(2026, 1, 2), "cubic")
    yield zz.index_convention("USD-SOFR")
    yield zz.Currency("USD")
    yield zz.Money(1.5, "USD")
    yield zz.ExchangeRate("EUR", "USD", 1.1)
    yield zz.ExchangeRateManager()
    yield zz.template_by_code("USD-SOFR-OIS")
    yield zz.template_by_code("EUR-EURIBOR-6M-IRS")
    yield zz.template_by_code("EUR-EURIBOR-3M-ZCS")
    yield zz.template_by_code("USD-SOFR-3M-FUT")
    yield zz.template_by_code("EUR-ESTR-EURIBOR-BASIS")
    yield zz.template_by_code("USD-EUR-FXSWAP")
    yield zz.template_by_code("BOND-UST")
    curve = zz.DiscountCurve.from_discount_factors(REF, pillars)
    yield zz.FlatForwardCurve(REF, 0.03, ("ACT/360", "Simple"))
    yield zz.FlatSpreadCurve(curve, 0.01)
    yield zz.PiecewiseSpreadCurve(curve, [(datetime.date(2027, 1, 4), 0.01)])
    yield zz.ComposedDiscountCurve(curve, curve)
    yield zz.DiscountRatioCurve(curve, curve, curve)
    yield zz.DiscountCurve.from_fx_forwards(REF, 1.1, curve, [(datetime.date(2026, 1, 6), 1.12)], "EUR", "USD")
    context = zz.MarketContext(REF)
    context.pin_discount("EUR", curve)
    context.pin_projection("EUR-EURIBOR-3M", curve)
    context.add_rate(zz.ExchangeRate("EUR", "USD", 1.1))
    yield context
    yield zz.Book("B1", "EUR")
    yield zz.Portfolio()
    yield zz.Measure.zero_dv01_bucketed(["2Y"])
    yield zz.Book("B2", "EUR").value(context)
    zcs = zz.Product(zz.template_by_code("EUR-EURIBOR-3M-ZCS"), "2Y").with_fixed_rate(0.03)
    trade = zz.Trade("T1", "", REF, zz.SwapSide.PAYER, 1e6, zcs)
    yield trade
    yield trade.value(context).risk()[0][0]
    yield zz.IborLeg([datetime.date(2025, 1, 6), datetime.date(2025, 7, 7)], 1e6, "EUR-EURIBOR-3M").risk_in(context)
    yield zz.Scenario("S").parallel("EUR", 1.0)
    yield zz.RiskLens.from_matrix([[1.0]], ["a"], ["b"])
    scenario_portfolio = zz.Portfolio()
    scenario_portfolio.add_book(zz.Book("B3", "EUR"))
    yield zz.run_scenarios([zz.Scenario("S")], scenario_portfolio, context)
    yield zz.run_scenarios_compact([zz.Scenario("S")], scenario_portfolio, context)[0]
    yield zz.BondCalcMode.from_code("thai_bma")
    yield zz.BondQuote(99.5, "clean", "PercentOfPar")
    yield zz.Callability.make_whole(datetime.date(2030, 6, 15), "UST", 25.0)
    yield zz.BondStatic("US1", "USD", 0.05, "Fixed", "ACT/360", "6M", 100.0, REF, datetime.date(2030, 1, 2))
    yield zz.FloatingBondStatic("F1", "EUR-EURIBOR-3M", 0.01, 100.0, REF, datetime.date(2030, 1, 2))
    yield zz.InflationBondStatic("I1", "USD", "US-CPI", 100.0, 0.01, 3, "ACT/ACT.ICMA", "6M", 100.0, REF, datetime.date(2030, 1, 2))
    yield zz.Securities()
    yield zz.CounterpartyStatic("BANK1", "USD-SOFR")
    yield zz.Counterparties()
    legs_dates = [datetime.date(2025, 1, 6), datetime.date(2025, 7, 7), datetime.date(2026, 1, 6)]
    yield zz.FixedRateLeg(legs_dates, 1e6, 0.04, "ACT/360")
    yield zz.FloatingRateLeg(legs_dates, 1e6, "ACT/360")
    yield zz.IborLeg(legs_dates, 1e6, "EUR-EURIBOR-6M")
    yield zz.OvernightLeg(legs_dates, 1e6, "USD-SOFR")
    yield zz.ZeroFixedLeg(legs_dates, 1e6, 0.03, "ACT/365.FIXED")
    yield zz.ZeroIborLeg(legs_dates, 1e6, "ACT/360")
    yield zz.CustomLeg([zz.SimpleCashFlow(datetime.date(2026, 1, 2), 5.0)], "USD")
    yield zz.MultiLeg([zz.CustomLeg([zz.Redemption(datetime.date(2026, 1, 2), 5.0)], "USD")])
    yield zz.Fixings()
    yield zz.FixedRateCoupon(REF, REF, datetime.date(2026, 1, 2), 1e6, 0.04, "ACT/360")
    yield zz.IborCoupon(REF, REF, datetime.date(2026, 1, 2), 1e6, "EUR-EURIBOR-3M", "ACT/360")
    yield zz.OvernightCompoundedCoupon(REF, REF, datetime.date(2026, 1, 2), 1e6, "USD-SOFR", "ACT/360")
    yield zz.ZeroFixedRateCoupon(REF, REF, datetime.date(2026, 1, 2), 1e6, 0.03, "ACT/360")
    yield zz.ZeroIborCoupon(REF, REF, datetime.date(2026, 1, 2), 1e6, "ACT/360")
    yield zz.Redemption(REF, 1e6)
    yield zz.SimpleCashFlow(REF, 1e6)
    yield zz.PriceIndex("US-CPI", 3)
    yield zz.InflationCurve(REF, [(REF, 100.0), (datetime.date(2030, 1, 2), 110.0)])
    price_index, inflation = zz.PriceIndex("US-CPI", 3), zz.InflationCurve(REF, [(REF, 100.0)])
    yield zz.CpiCoupon(REF, REF, datetime.date(2026, 1, 2), 1e6, 0.01, "ACT/360", price_index, 100.0, inflation)
    yield zz.IndexedCashFlow(REF, 1e6, price_index, 100.0, REF, inflation)
    yield zz.YoYCoupon(REF, REF, datetime.date(2026, 1, 2), 1e6, price_index, "ACT/360", inflation)
    bare = zz.MarketContext(REF)
    yield zz.Product("USD-SOFR-OIS", "2Y")
    yield zz.BondRef("US912828")
    yield zz.template_by_code("USD-SOFR-OIS").swap("2Y", fixed_rate=0.03).build_in(bare)
    yield zz.template_by_code("EUR-EURIBOR-6M-IRS").swap("2Y").build_in(bare)
    yield zz.template_by_code("EUR-EURIBOR-3M-ZCS").swap("2Y").build_in(bare)
    yield zz.Product("USD-SOFR-3M-FUT", "3M").with_fixed_rate(96.0).with_contracts(1).build_in(bare)
    yield next(zz.Product(c, "3M").build_in(bare) for _, _, c in zz.template_codes() if zz.template_kind(c) == "fra")
    yield zz.BasisSwap("EUR-EURIBOR-3M", "EUR-ESTR", legs_dates, 1e6, "ACT/360")
    vols = zz.SwaptionVolSurface([1.0, 5.0], [1.0, 10.0], [[0.009, 0.008], [0.0085, 0.0078]], "normal")
    yield vols
    european = zz.Product("EUR-EURIBOR-6M-SWAPTION", "1y5y").build_in(bare)
    yield european
    yield zz.Product("EUR-EURIBOR-6M-SWAPTION", "1y5y").with_fixed_rate(0.03).with_exercise_dates(
        [european.expiry]).build_in(bare)
    fitted = zz.MarketContext(REF)
    fitted.pin_discount("EUR", curve)
    fitted.pin_projection("EUR-EURIBOR-6M", curve)
    fitted.pin_swaption_vols("EUR", vols)
    yield fitted.calibrate_hull_white("EUR", strip=[(1.0, 4.0)])
    recipe = zz.CurveRecipe("USD").discount("USD-SOFR-OIS", ["1Y", "2Y"]).self_discounting("USD-SOFR")
    yield recipe
    yield recipe.discount_pillars[0]
    yield zz.CurveRecipes.with_defaults()
    yield recipe.market_data_request(REF)
    deposit = zz.DepositRateHelper(REF, "3M", 0.04, "ACT/360")
    yield deposit
    yield zz.FuturesRateHelper(datetime.date(2026, 3, 18), datetime.date(2026, 6, 17), 96.0)
    yield zz.RateForwardHelper("SOFR", REF, datetime.date(2026, 6, 17), 0.04, "ACT/360")
    yield zz.TurnRateHelper(datetime.date(2025, 12, 31), datetime.date(2026, 1, 2), 0.05, "ACT/360")
    yield zz.FxSwapHelper("EUR-USD-FXSWAP", REF, "3M", 1.1)
    yield zz.CdsRateHelper.spread(REF, "5Y", 0.01)
    leg = zz.XccyLegSpec("EUR", [datetime.date(2025, 1, 6), datetime.date(2026, 1, 6)], "ACT/360", quoted=True)
    yield leg
    yield zz.XccyBasisHelper("EUR-USD-ESTR-SOFR-BASIS", "EUR", REF, "1Y", 0.001)
    yield zz.FixedFloatXccyHelper("EUR-USD-ESTR-SOFR-BASIS", "EUR", REF, "1Y", 0.02)
    yield zz.PeerCurves().with_discount(zz.Currency("USD"), curve)
    yield zz.OisRateHelper(zz.template_by_code("USD-SOFR-OIS"), REF, "2Y", 0.04)
    yield zz.SwapRateHelper(zz.template_by_code("EUR-EURIBOR-6M-IRS"), REF, "5Y", 0.03)
    boundaries = [datetime.date(2025, 1, 6), datetime.date(2025, 7, 7), datetime.date(2026, 1, 6)]
    yield zz.LegRateHelper(0.03, boundaries, boundaries, "EUR-EURIBOR-6M", "30/360")
    yield zz.BasisSwapHelper("EUR-EURIBOR-3M", "EUR-EURIBOR-6M", boundaries, boundaries, 1.0, "ACT/360", 0.001)
    smile = zz.FxDeltaVolSmile.from_quotes(0.1, [(0.25, 0.01, 0.002)])
    yield smile
    yield zz.FxDeltaVolSurface(REF, [(datetime.date(2025, 7, 2), smile)])
    sabr = zz.FxSabrSmile(0.1, 0.5, -0.2, 0.4, 1.1, 1.0)
    yield sabr
    yield zz.FxSabrSurface(REF, [(datetime.date(2025, 7, 2), sabr)])
    yield zz.FxIndex("EUR", "USD", "GBLO", 2)
    forward = zz.FxForward("EUR", "USD", 1e6, 1.1, value_date=datetime.date(2025, 7, 2))
    yield forward
    yield forward.cash_settled("USD")
    yield zz.FxSwap("EUR", "USD", 1e6, 1.1, 1.11, REF, "6M")
    yield zz.FxOption("EUR", "USD", 1e6, True, datetime.date(2025, 7, 2), "25d")
    yield zz.FxOption("EUR", "USD", 1e6, False, datetime.date(2025, 7, 2), 1.1)
    yield zz.CrossCurrencySwap(legs_dates, legs_dates, 1.1e6, 1e6, "USD", "EUR", 0.9, "ACT/360", "ACT/360",
                               mtm_resetting=True, fx_index=zz.FxIndex("EUR", "USD", "GBLO"))
    calibrator = zz.CurveCalibrator(REF)
    calibrator.add_helper(deposit)
    yield calibrator
    yield from calibrator.calibrate_lm()
    ust = zz.BondStatic("US91282CJJ18", "USD", 0.045, "Fixed", "ACT/ACT.ICMA", "6M", 100.0,
                        datetime.date(2023, 11, 15), datetime.date(2033, 11, 15), calc_type=1, settlement_days=1)
    yield zz.FixedRateBond.from_static(ust)
    yield zz.FixedRateBond.from_static(ust).with_spread(0.01)
    yield zz.BondHelper(REF, ust, zz.BondQuote(98.5, "CleanPrice", "PercentOfPar"))
    yield zz.StepForwardCurve.from_zero_rates(REF, [(datetime.date(2025, 3, 19), "meeting:FED"),
                                                    (datetime.date(2025, 12, 31), "turn")], [0.04, 0.041])
    yield zz.repo_curve_from_spread_quotes(REF, [(datetime.date(2025, 6, 2), 0.003)])
    universe = [(zz.BondStatic(f"B{k}", "USD", 0.04, "Fixed", "30/360", "6M", 100.0, datetime.date(2024, 1, 15),
                               datetime.date(2026 + 2 * k, 1, 15)), zz.BondQuote(100.0, "CleanPrice", "PercentOfPar"))
                for k in range(5)]
    yield zz.fit_bond_curve(REF, universe)[0]
    yield zz.FloatingRateBond.from_static(zz.FloatingBondStatic("TRT1", "EUR-EURIBOR-3M", 0.0, 100.0, REF,
                                                                datetime.date(2027, 1, 2), coupon_step_days=91))
    yield zz.InflationLinkedBond.from_static(
        zz.InflationBondStatic("TIPS", "USD", "CPURNSA", 250.0, 0.0125, 3, "ACT/ACT.ICMA", "6M", 100.0,
                               datetime.date(2020, 7, 15), datetime.date(2030, 7, 15)).with_calc_type(65001))
    yield zz.PaymentInKindBond.from_static(
        zz.BondStatic("PIK", "USD", 0.1, "Fixed", "30/360", "6M", 100.0, datetime.date(2024, 1, 15),
                      datetime.date(2027, 1, 15)).paying_in_kind())
    yield zz.CallableBond.from_static(
        ust.with_call_schedule([zz.Callability.call(datetime.date(2028, 11, 15), clean=100.0)]))
    yield zz.BondOption(zz.FixedRateBond.from_static(ust), datetime.date(2026, 1, 2), 99.0)
    for name in _core.__all__:
        cls = getattr(_core, name)
        if isinstance(cls, type):
            members = [getattr(cls, m) for m in dir(cls) if m.isupper()]
            if members:
                yield members[0]


def _callables():
    for name in _core.__all__:
        obj = getattr(_core, name)
        if name == "KorvaneError":
            continue
        if isinstance(obj, type):
            yield name, obj
            for attr in dir(obj):
                if not attr.startswith("__") and callable(getattr(obj, attr, None)):
                    yield f"{name}.{attr}", getattr(obj, attr)
        elif callable(obj):
            yield name, obj
    for instance in _instances():
        for attr in dir(instance):
            if attr.startswith("__") and attr not in ("__eq__", "__ne__", "__lt__", "__hash__", "__repr__"):
                continue
            bound = getattr(instance, attr, None)
            if callable(bound) and not isinstance(bound, type):
                yield f"{type(instance).__name__}().{attr}", bound


@pytest.mark.parametrize("label, target", list(_callables()), ids=lambda value: value if isinstance(value, str) else "")
def test_junk_arguments_raise_documented_exceptions(label, target):
    for count in range(3):
        for args in itertools.product(JUNK, repeat=count):
            try:
                target(*args)
            except ALLOWED:
                pass


# Inputs that type-check but mean nothing: each is refused at once, naming what was given.
_CURVE = zz.DiscountCurve.from_zero_rates(REF, [(datetime.date(2026, 1, 2), 0.04), (datetime.date(2035, 1, 2), 0.042)])
_XCCY_DATES = [datetime.date(2025, 1, 6), datetime.date(2026, 1, 6), datetime.date(2027, 1, 6)]
_XCCY = zz.CrossCurrencySwap(_XCCY_DATES, _XCCY_DATES, 1.1e6, 1e6, "USD", "EUR", 0.9, "ACT/360", "ACT/360")
_UST = zz.FixedRateBond.from_static(zz.BondStatic("US91282CJJ18", "USD", 0.045, "Fixed", "ACT/ACT.ICMA", "6M", 100.0,
                                                  datetime.date(2023, 11, 15), datetime.date(2033, 11, 15)))
_EURIBOR_CONTEXT = zz.MarketContext(REF)
_EURIBOR_CONTEXT.pin_discount("EUR", _CURVE)
_EURIBOR_CONTEXT.pin_projection("EUR-EURIBOR-6M", _CURVE)
_DEPOSIT_CALIBRATOR = zz.CurveCalibrator(REF)
_DEPOSIT_CALIBRATOR.add_helper(zz.DepositRateHelper(REF, "3M", 0.04, "ACT/360"))
_CALIBRATED = _DEPOSIT_CALIBRATOR.calibrate()
_EURIBOR_FRAME = zz.Product("EUR-EURIBOR-6M-IRS", "5Y").with_fixed_rate(0.03).build_in(_EURIBOR_CONTEXT).risk_in(
    _EURIBOR_CONTEXT)
_FX = "the USD/EUR cross-currency swap's fx_recv_to_pay {} must be a positive finite rate"


_TRS_START = datetime.date(2026, 2, 13)


def _trs_context(bond_id, price=None):
    """USD discounted and SOFR projected flat at 4%, SOFR fixed on every past day, and bond `bond_id` on repo."""
    ctx = _rates_context(_VALUED, _FLAT_4)
    for k in range(60):
        ctx.set_fixing("USD-SOFR", _VALUED - datetime.timedelta(days=k), 0.04)
    ctx.insert_security(bond_id, zz.BondStatic(bond_id, "USD", 0.04, "Fixed", "30/360", "6M", 100.0,
                                               datetime.date(2024, 1, 15), datetime.date(2034, 1, 15)))
    ctx.pin_repo(bond_id, _FLAT_4)
    if price is not None:
        ctx.set_fixing(bond_id, _TRS_START, price)
    return ctx


def _trs(bond_id, **terms):
    product = zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying(bond_id).with_funding_spread(0.0).with_notional(1e7)
    if "initial_price" in terms:
        product = product.with_initial_price(terms["initial_price"])
    return product.with_effective_date(_TRS_START)


def _fx_expiry_context(index, rate):
    ctx = _rates_context(REF, _CURVE)
    ctx.pin_discount(("EUR", "USD"), _CURVE)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.1))
    ctx.set_fixing(index, REF, rate)
    return ctx


# A bond's own schedule, ex dates and coupon step are refused at every door
# that takes them, naming what is wrong, rather than kept and misread.
_GILT = zz.BondStatic("B", "GBP", 0.04, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, datetime.date(2020, 1, 15),
                      datetime.date(2035, 1, 15)).with_ex_div(7, "Business")
_SHORT_SCHEDULE = [datetime.date(y, m, 15) for y in range(2020, 2031) for m in (1, 7)][:-1]
_STOPS_SHORT = 'ends on 2030-01-15, not on its maturity 2035-01-15'
_EX_PAIRS = [
    ([("2026-07-15", "2026-07-10"), ("2026-07-15", "2026-07-01")],
     'ex_div_dates of "B" give coupon 2026-07-15 two ex-dividend dates: 2026-07-10 and 2026-07-01'),
    ([("2026-07-15", "2026-07-01"), ("2026-07-15", "2026-07-10")],
     'ex_div_dates of "B" give coupon 2026-07-15 two ex-dividend dates: 2026-07-01 and 2026-07-10'),
    ([("2026-07-16", "2026-07-10")],
     'ex-dividend date 2026-07-10 of "B" is keyed by 2026-07-16, which is neither a coupon date nor the day a coupon '
     'is paid; the nearest coupon date is 2026-07-15'),
]
_DAILY_STEP = 'coupon_step_days 1 of "B": schedule from 2020-01-01 to 9999-12-31 every 1D would exceed 100000 dates'
_FOREVER = (datetime.date(2020, 1, 1), datetime.date(9999, 12, 31))
_FOREVER_FIXED = ("B", "GBP", 0.04, "Fixed", "ACT/360", "6M", 100.0, *_FOREVER)
_FOREVER_FLOATING = ("B", "EUR-EURIBOR-3M", 0.01, 100.0, *_FOREVER)

MEANINGLESS = [
    (lambda: zz.BondStatic.from_dict(dict(_GILT.to_dict(), schedule_override=[d.isoformat() for d in _SHORT_SCHEDULE])),
     zz.KorvaneError, f'schedule_override of "B" {_STOPS_SHORT}'),
    (lambda: _GILT.with_schedule(_SHORT_SCHEDULE), zz.KorvaneError, f'schedule_override of "B" {_STOPS_SHORT}'),
    (lambda: zz.FixedRateBond.from_static(_GILT).with_schedule(_SHORT_SCHEDULE), zz.KorvaneError,
     f"bond B: the explicit schedule {_STOPS_SHORT}"),
    *[(lambda pairs=pairs: zz.BondStatic.from_dict(
        dict(_GILT.to_dict(), ex_div_dates=[{"coupon": c, "ex_date": e} for c, e in pairs])), zz.KorvaneError, text)
      for pairs, text in _EX_PAIRS],
    *[(lambda pairs=pairs: _GILT.with_ex_div_dates(
        [(datetime.date.fromisoformat(c), datetime.date.fromisoformat(e)) for c, e in pairs]), zz.KorvaneError, text)
      for pairs, text in _EX_PAIRS],
    # An ex date keyed by a coupon an explicit schedule no longer has.
    (lambda: _GILT.with_ex_div_dates([(datetime.date(2026, 7, 15), datetime.date(2026, 7, 6))]).with_schedule(
        [datetime.date(2020, 1, 15), datetime.date(2035, 1, 15)]), zz.KorvaneError,
     'ex-dividend date 2026-07-06 of "B" is keyed by 2026-07-15, which is neither a coupon date nor the day a '
     'coupon is paid; the nearest coupon date is 2035-01-15'),
    # Coupons on Saturday 15 and Sunday 16 January 2022 are both paid on Monday the 17th (on a day count that pays
    # by days: under ACT/ACT.ICMA the one-day period is itself refused, and so is any ex rule over it).
    (lambda: zz.BondStatic.from_dict(dict(_GILT.to_dict(), day_count="30/360", ex_div=None)).with_schedule(
        [datetime.date(2020, 1, 15), datetime.date(2022, 1, 15), datetime.date(2022, 1, 16),
                                  datetime.date(2035, 1, 15)])
     .with_ex_div_dates([(datetime.date(2022, 1, 17), datetime.date(2022, 1, 10))]), zz.KorvaneError,
     'ex-dividend date 2022-01-10 of "B" is keyed by 2022-01-17, the day both the 2022-01-15 and the 2022-01-16 '
     'coupons are paid; key it by its coupon date'),
    (lambda: zz.BondStatic(*_FOREVER_FIXED, coupon_step_days=1), zz.KorvaneError, _DAILY_STEP),
    (lambda: zz.BondStatic(*_FOREVER_FIXED).with_coupon_step_days(1), zz.KorvaneError, _DAILY_STEP),
    (lambda: zz.BondStatic.from_dict(dict(zz.BondStatic(*_FOREVER_FIXED).to_dict(), coupon_step_days=1)),
     zz.KorvaneError, _DAILY_STEP),
    (lambda: zz.FloatingBondStatic(*_FOREVER_FLOATING, coupon_step_days=1), zz.KorvaneError, _DAILY_STEP),
    (lambda: zz.FloatingBondStatic(*_FOREVER_FLOATING).with_coupon_step_days(1), zz.KorvaneError, _DAILY_STEP),
    (lambda: zz.FloatingBondStatic.from_dict(dict(zz.FloatingBondStatic(*_FOREVER_FLOATING).to_dict(),
                                                  coupon_step_days=1)), zz.KorvaneError, _DAILY_STEP),
    *[(lambda fx=fx: _XCCY.npv_with(_CURVE, _CURVE, fx), zz.KorvaneError, _FX.format(text))
      for fx, text in ((math.nan, "NaN"), (math.inf, "inf"), (0.0, "0"), (-1.0, "-1"))],
    (lambda: _XCCY.fair_basis_spread_with(_CURVE, _CURVE, math.nan), zz.KorvaneError, _FX.format("NaN")),
    (lambda: zz.FxForward("EUR", "EUR", 1e6, 1.1, datetime.date(2025, 7, 2)), zz.KorvaneError,
     "the EUR/EUR forward exchanges EUR for itself: its base and quote currencies must differ"),
    (lambda: zz.SwaptionVolSurface([-1.0, 1.0], [1.0], [[0.01], [0.01]], "normal"), zz.KorvaneError,
     "expiry pillars must be positive (years to expiry); got -1"),
    (lambda: zz.SwaptionVolSurface([0.0, 1.0], [1.0], [[0.01], [0.01]], "normal"), zz.KorvaneError,
     "expiry pillars must be positive (years to expiry); got 0"),
    (lambda: zz.PriceIndex("CPI", 2**31), OverflowError,
     "argument 'observation_lag_months': 2147483648 is outside the allowed range 0 to 119987"),
    (lambda: zz.MarketContext(REF).pin_calibrated("ZZZ", _CALIBRATED), zz.KorvaneError,
     "pin_calibrated: collateral key \"ZZZ\" names no currency the library knows and no recipe of the context's book"),
    (lambda: _UST.simple_yield(5e-324, REF), zz.KorvaneError,
     "bond US91282CJJ18: simple yield of clean_price 5e-324 is not finite"),
    (lambda: zz.Scenario("s").translate(datetime.date(9999, 12, 31)).apply(_EURIBOR_CONTEXT), zz.KorvaneError,
     "roll_to target 9999-12-31 is past the supported range: the EUR-EURIBOR-6M fixing on it would accrue past "
     "9999-12-31"),
    (lambda: zz.InflationCurve.from_zcis(REF, _CURVE, zz.PriceIndex("CPI", 3), 100.0, [(datetime.date(2026, 1, 2), -2.0)]),
     zz.KorvaneError, "ZCIS quote -2 at 2026-01-02: breakevens are decimals"),
    (lambda: zz.FxOption("EUR", "USD", 1e7, True, datetime.date(2026, 6, 15), 1.08, delivery=datetime.date(2026, 6, 1)),
     zz.KorvaneError, "the EUR/USD option's delivery 2026-06-01 is before its expiry 2026-06-15"),
    *[(call, zz.KorvaneError, f'fixing of "FX-EURUSD" on 2025-01-02 is an FX rate and must be a positive finite number, '
                              f"got {text}")
      for rate, text in ((0.0, "0.0"), (-1.2, "-1.2"))
      for call in (lambda rate=rate: zz.MarketContext(REF).set_fixing("FX-EURUSD", REF, rate),
                   lambda rate=rate: zz.Fixings().set("FX-EURUSD", REF, rate),
                   lambda rate=rate: zz.Fixings().set_many("FX-EURUSD", [(REF, 1.1), (REF, rate)]))],
    # A bond whose id an index carries would reset at that index's fixing: its swap is refused, never priced.
    *[(lambda bond=bond: _trs(bond).build_in(_trs_context(bond)).npv(_trs_context(bond)), zz.KorvaneError,
       f'bond {bond}: security id "{bond}" is also an index name or code')
      for bond in ("SOFR", "USD-SOFR")],
    (lambda: _trs("B1", initial_price=1e308).build_in(_trs_context("B1")), zz.KorvaneError,
     "the swap's initial price 1e+308 on notional 10000000 funds an amount past the doubles"),
    # A request in a currency that is no currency would list FX pairs nobody can fetch.
    *[(lambda request=request, ccy=ccy: request(ccy), zz.KorvaneError, f"invalid reporting currency: {ccy}")
      for ccy in ("", "usd", "US")
      for request in (lambda ccy: zz.Product("USD-SOFR-OIS", "2Y").market_data_request(REF, reporting_ccy=ccy),
                      lambda ccy: zz.Trade("T1", "", REF, zz.SwapSide.PAYER, 1e6,
                                           zz.Product("USD-SOFR-OIS", "2Y").with_fixed_rate(0.04))
                      .market_data_request(REF, reporting_ccy=ccy))],
]


@pytest.mark.parametrize("call, kind, text", MEANINGLESS, ids=[text[:40] for _, _, text in MEANINGLESS])
def test_meaningless_inputs_are_refused_naming_them(call, kind, text):
    with pytest.raises(kind) as refused:
        call()
    assert text in str(refused.value)


# An int beyond the doubles reads as the infinity of its sign: every door that converts numbers refuses it as it
# refuses inf, naming the entry, whether it comes alone, in a list or in a matrix.
_LENS = zz.RiskLens.from_matrix([[1.0]], ["a"], ["b"])


def _block(x):
    return [[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0], [0.0, 0.0, 0.0, x]]


@functools.cache
def _explained():
    import test_explain as e
    base, target = e.context(e.D0), e.context(e.D1, shift=0.0003)
    e.publish_rolled_fixings(base, target)
    book = e.usd_book()
    return book.explain(base, target), book.risk(base), base, target, len(zz.market_quote_diff(base, target))


def _reconciled_with_gamma(x):
    report, frame, base, target, n = _explained()
    gamma = [[0.0] * n for _ in range(n)]
    gamma[2][3] = x
    return zz.reconcile_explain(report, frame, base, target, gamma)


_D = datetime.date(2026, 1, 2)
BEYOND_THE_DOUBLES = [
    ("explain gamma", _reconciled_with_gamma),
    ("pca covariance", lambda x: _EURIBOR_FRAME.pca_risk(covariance=_block(x))),
    ("pca loadings", lambda x: _EURIBOR_FRAME.pca_risk(loadings=_block(x))),
    ("var covariance", lambda x: _EURIBOR_FRAME.parametric_var(_block(x), 0.99)),
    ("measures covariance", lambda x: _EURIBOR_FRAME.measures([zz.Measure.parametric_var(0.99)], covariance=_block(x))),
    ("lens matrix", lambda x: zz.RiskLens.from_matrix([[x]], ["a"], ["b"])),
    ("lens ladder", lambda x: _LENS.apply([("a", x)])),
    ("var confidence", zz.Measure.parametric_var),
    ("scenario shift", lambda x: zz.Scenario("s").parallel("EUR", x)),
    ("call price", lambda x: zz.Callability.call(_D, clean=x)),
    ("bond yield", lambda x: _UST.price_from_yield(x, REF)),
    ("helper weight", lambda x: zz.CurveCalibrator(REF).add_helper(zz.DepositRateHelper(REF, "3M", 0.04, "ACT/360"), x)),
    ("zero rate pillar", lambda x: zz.DiscountCurve.from_zero_rates(REF, [(_D, x)])),
    ("survival pillar", lambda x: zz.SurvivalCurve(REF, [(_D, x)])),
    ("hazard rate", lambda x: zz.FlatHazardCurve(REF, x)),
    ("money amount", lambda x: zz.Money(x, "USD")),
    ("exchange rate", lambda x: zz.ExchangeRate("EUR", "USD", x)),
    ("converted amount", lambda x: zz.ExchangeRateManager().convert(x, "USD", "USD")),
    ("inflation level", lambda x: zz.InflationCurve(REF, [(REF, 100.0), (_D, x)])),
    ("quote row", lambda x: zz.calibrate_curves("USD", REF, [("OIS", "USD-SOFR-OIS", "1Y", x)])),
    ("leg notional", lambda x: zz.FixedRateLeg(_LEG_DATES, x, 0.03, "ACT/360")),
    ("leg notional per period", lambda x: zz.IborLeg(_LEG_DATES, [1e6, x, 1e6], "EUR-EURIBOR-6M")),
    ("leg gearing per period", lambda x: zz.IborLeg(_LEG_DATES, 1e6, "EUR-EURIBOR-6M", gearing=[1.0, x, 1.0])),
    ("realized fixing", lambda x: _LEGS["floating"].cashflow_records(_FACTORS, _FACTORS, realized=[x])),
    ("security spread", lambda x: zz.MarketContext(REF).pin_security_spread("B1", x)),
    ("fx implied spot", lambda x: zz.DiscountCurve.from_fx_forwards(REF, x, _CURVE, [(_D, 1.12)], "EUR", "USD")),
    ("fx option strike", lambda x: zz.FxOption("EUR", "USD", 1e6, False, datetime.date(2025, 7, 2), x)),
    ("fx smile quote", lambda x: zz.FxDeltaVolSmile.from_quotes(0.1, [(0.25, x, 0.002)])),
]


@pytest.mark.parametrize("sign", [1, -1], ids=["+", "-"])
@pytest.mark.parametrize("call", [c for _, c in BEYOND_THE_DOUBLES], ids=[n for n, _ in BEYOND_THE_DOUBLES])
def test_an_int_beyond_the_doubles_is_refused_as_its_infinity(call, sign):
    with pytest.raises((zz.KorvaneError, ValueError)) as as_infinity:
        call(sign * math.inf)
    with pytest.raises(type(as_infinity.value)) as as_int:
        call(sign * 10**400)
    assert str(as_int.value) == str(as_infinity.value)


def test_an_int_beyond_the_doubles_in_the_explains_gamma_is_named():
    with pytest.raises(zz.KorvaneError, match=r"^gamma\[2\]\[3\] is not finite: inf$"):
        _reconciled_with_gamma(10**400)


# Every explicit-curve method takes every rate-curve class the context pins. A flat forward curve and a
# DiscountCurve holding its discount factors (log-linear between yearly pillars, so equal on every day) must
# price alike; composites of DiscountCurves must price as the DiscountCurve of their factors.
_FLAT = zz.FlatForwardCurve(REF, 0.03, ("ACT/365.FIXED", "Continuous"))
_YEARS = [datetime.date(2025 + k, 1, 2) for k in range(1, 41)]
_FACTORS = zz.DiscountCurve.from_discount_factors(REF, [(d, _FLAT.discount(d)) for d in _YEARS])
_HALF = zz.DiscountCurve.from_discount_factors(REF, [(d, math.sqrt(_FLAT.discount(d))) for d in _YEARS])
_OTHER = zz.DiscountCurve.from_zero_rates(REF, [(datetime.date(2027, 1, 4), 0.05), (datetime.date(2060, 1, 2), 0.01)])
_LATE_PART = zz.DiscountCurve.from_discount_factors(datetime.date(2027, 1, 4), [(datetime.date(2030, 1, 2), 0.9)])
_AS_FACTORS = [
    ("flat forward", _FLAT),
    ("composed", zz.ComposedDiscountCurve(_HALF, _HALF)),
    ("ratio", zz.DiscountRatioCurve(_FACTORS, _OTHER, _OTHER)),
]


def _rates_context(valuation, curve):
    """Every rate product here discounts and projects on `curve`."""
    ctx = zz.MarketContext(valuation)
    for currency in ("USD", "EUR"):
        ctx.pin_discount(currency, curve)
    for key in ("EUR-EURIBOR-6M", "EUR-EURIBOR-3M", "USD-SOFR"):
        ctx.pin_projection(key, curve)
    return ctx


def _rate_instruments():
    ctx = _rates_context(REF, _FACTORS)
    built = {code: zz.Product(zz.template_by_code(code), tenor).with_fixed_rate(rate).build_in(ctx)
             for code, tenor, rate in (("USD-SOFR-OIS", "5Y", 0.031), ("EUR-EURIBOR-6M-IRS", "7Y", 0.029),
                                       ("EUR-EURIBOR-3M-ZCS", "1Y", 0.03), ("EUR-EURIBOR-3M-FRA", "6M", 0.028))}
    built["future"] = (zz.Product(zz.template_by_code("USD-SOFR-3M-FUT"), "3M").with_fixed_rate(96.0)
                       .with_contracts(2).build_in(ctx))
    return built


_BUILT = _rate_instruments()
_SWAP, _IRS, _ZCS, _FRA, _FUT = (_BUILT[k] for k in ("USD-SOFR-OIS", "EUR-EURIBOR-6M-IRS", "EUR-EURIBOR-3M-ZCS",
                                                    "EUR-EURIBOR-3M-FRA", "future"))
_LEG_DATES = [datetime.date(2025, 1, 6), datetime.date(2025, 7, 7), datetime.date(2026, 1, 6), datetime.date(2026, 7, 6)]
_BASIS = zz.BasisSwap("EUR-EURIBOR-3M", "EUR-EURIBOR-6M", _LEG_DATES, 1e6, "ACT/360")
_LEGS = {
    "fixed": zz.FixedRateLeg(_LEG_DATES, 1e6, 0.03, "ACT/360"),
    "floating": zz.FloatingRateLeg(_LEG_DATES, 1e6, "ACT/360"),
    "ibor": zz.IborLeg(_LEG_DATES, 1e6, "EUR-EURIBOR-6M"),
    "overnight": zz.OvernightLeg(_LEG_DATES, 1e6, "USD-SOFR"),
    "zero ibor": zz.ZeroIborLeg(_LEG_DATES, 1e6, "ACT/360"),
}
_CUSTOM = zz.CustomLeg([zz.IborCoupon(datetime.date(2025, 7, 14), datetime.date(2025, 3, 14), datetime.date(2025, 7, 14),
                                       1e6, "EUR-EURIBOR-3M", "ACT/360")], "EUR")
_MULTI = zz.MultiLeg([_CUSTOM, _CUSTOM])
_XCCY_ON = zz.CrossCurrencySwap(_LEG_DATES, _LEG_DATES, 1.1e6, 1e6, "USD", "EUR", 0.9, "ACT/360", "ACT/360")

CURVE_METHODS = [
    ("ois npv_with", lambda c: _SWAP.npv_with(c)),
    ("ois par_rate_with", lambda c: _SWAP.par_rate_with(c, c)),
    ("ois par_spread_with", lambda c: _SWAP.par_spread_with(c)),
    ("ois bpv_with", lambda c: _SWAP.bpv_with(c)),
    ("ois cashflows", lambda c: _SWAP.cashflows(c)),
    ("ois cashflow_records", lambda c: _SWAP.cashflow_records(c)),
    ("irs npv_with", lambda c: _IRS.npv_with(c, c)),
    ("irs cashflow_records", lambda c: _IRS.cashflow_records(c, c)),
    ("zcs npv_with", lambda c: _ZCS.npv_with(c)),
    ("zcs par_rate_with", lambda c: _ZCS.par_rate_with(c)),
    ("zcs bpv_with", lambda c: _ZCS.bpv_with(c)),
    ("fra npv_with", lambda c: _FRA.npv_with(c, c)),
    ("fra par_rate_with", lambda c: _FRA.par_rate_with(c)),
    ("fra cashflows", lambda c: _FRA.cashflows(c)),
    ("future npv_with", lambda c: _FUT.npv_with(c, c)),
    ("future price_with", lambda c: _FUT.price_with(c)),
    ("basis npv_with", lambda c: _BASIS.npv_with(c, c)),
    ("basis fair_spread_with", lambda c: _BASIS.fair_spread_with(c)),
    ("basis bpv_with", lambda c: _BASIS.bpv_with(c)),
    ("fixed leg npv", lambda c: _LEGS["fixed"].npv(c)),
    ("fixed leg bpv", lambda c: _LEGS["fixed"].bpv(c)),
    ("fixed leg cashflow_records", lambda c: _LEGS["fixed"].cashflow_records(c)),
    ("floating leg npv", lambda c: _LEGS["floating"].npv(c)),
    ("floating leg cashflows", lambda c: _LEGS["floating"].cashflows(c)),
    ("floating leg cashflow_records", lambda c: _LEGS["floating"].cashflow_records(c, c)),
    ("ibor leg npv", lambda c: _LEGS["ibor"].npv(c, c)),
    ("ibor leg cashflows", lambda c: _LEGS["ibor"].cashflows(c)),
    ("overnight leg bpv", lambda c: _LEGS["overnight"].bpv(c)),
    ("zero ibor leg npv", lambda c: _LEGS["zero ibor"].npv(c, c)),
    ("zero ibor leg cashflows", lambda c: _LEGS["zero ibor"].cashflows(c)),
    ("custom leg npv", lambda c: _CUSTOM.npv(c, c)),
    ("custom leg npv by index", lambda c: _CUSTOM.npv(c, forwards={"EUR-EURIBOR-3M": c})),
    ("custom leg cashflows by index", lambda c: _CUSTOM.cashflows(forwards={"EUR-EURIBOR-3M": c}, disc=c)),
    ("multi leg npv", lambda c: _MULTI.npv(c)),
    ("multi leg cashflows", lambda c: _MULTI.cashflows(c)),
    ("xccy npv_with", lambda c: _XCCY_ON.npv_with(c, c, 0.9, c, c)),
    ("xccy fair_basis_spread_with", lambda c: _XCCY_ON.fair_basis_spread_with(c, c, 0.9)),
]


def _same(got, want):
    if isinstance(want, float):
        return math.isfinite(got) and got == pytest.approx(want, rel=1e-12, abs=1e-9)
    if isinstance(want, dict):
        return got.keys() == want.keys() and all(_same(got[k], want[k]) for k in want)
    if isinstance(want, (list, tuple)):
        return len(got) == len(want) and all(_same(g, w) for g, w in zip(got, want))
    return got == want


@pytest.mark.parametrize("method", [m for _, m in CURVE_METHODS], ids=[n for n, _ in CURVE_METHODS])
@pytest.mark.parametrize("curve", [c for _, c in _AS_FACTORS], ids=[n for n, _ in _AS_FACTORS])
def test_explicit_curve_methods_take_every_rate_curve(method, curve):
    assert _same(method(curve), method(_FACTORS))


# Reads a curve cannot answer are refused naming the date, never priced: a composite one of whose parts starts
# after the trade's dates, and a spread so wide that the discount factors underflow.
_UNREADABLE = [
    ("late part", zz.ComposedDiscountCurve(_FACTORS, _LATE_PART),
     r"date 202[56]-\d\d-\d\d is before 2027-01-04, the reference date of one"),
    ("underflow", zz.FlatSpreadCurve(_FACTORS, 1e4), r"discount factor underflows at 202[56]-\d\d-\d\d"),
]


@pytest.mark.parametrize("method", [m for _, m in CURVE_METHODS], ids=[n for n, _ in CURVE_METHODS])
@pytest.mark.parametrize("curve, refusal", [u[1:] for u in _UNREADABLE], ids=[u[0] for u in _UNREADABLE])
def test_explicit_curve_methods_refuse_reads_a_curve_cannot_answer(method, curve, refusal):
    with pytest.raises(zz.KorvaneError, match=refusal):
        method(curve)


# A lag at either end of the 64-bit range is refused as its neighbour is, the most negative one included.
@pytest.mark.parametrize("lag", [-2**63, -2**63 + 1, 2**63 - 1])
def test_fixing_lags_at_the_ends_of_their_range_are_refused(lag):
    for records in (lambda: _IRS.cashflow_records(_FACTORS, _FACTORS, fixing_lag=lag),
                    lambda: _LEGS["floating"].cashflow_records(_FACTORS, _FACTORS, fixing_lag=lag)):
        with pytest.raises(zz.KorvaneError, match=f"fixing lag of {lag} business days is out of range: at most 2600"):
            records()


# A valuation that leaves the doubles is refused naming the input that took it there: a stored fixing (its index
# and date) or a curve's discount factor (its date), never the notional that multiplies it.
_HUGE = 1.7e308
_TRADED, _VALUED = datetime.date(2026, 3, 12), datetime.date(2026, 3, 13)
_FLAT_4 = zz.DiscountCurve.from_zero_rates(_VALUED, [(datetime.date(2027, 3, 15), 0.04), (datetime.date(2040, 1, 2), 0.04)])
_STEEP = zz.FlatForwardCurve(REF, -500.0, ("ACT/365.FIXED", "Continuous"))  # factors grow by e^500 a year


def _huge_fixing(store, index, day):
    return lambda: store.set_fixing(index, day, _HUGE) if hasattr(store, "set_fixing") else store.set(index, day, _HUGE)


def _seasoned_xccy(**terms):
    dates = [datetime.date(2025 + (9 + 3 * q) // 12, (9 + 3 * q) % 12 + 1, 13) for q in range(9)]  # quarterly from 2025-10
    return zz.CrossCurrencySwap(dates, dates, 1.1e7, 1e7, "USD", "EUR", 1 / 1.1, "ACT/360", "ACT/360", **terms)


def _xccy_context():
    ctx = zz.MarketContext(_VALUED)
    ctx.pin_discount("USD", _FLAT_4)
    ctx.pin_discount(("EUR", "USD"), _FLAT_4)
    ctx.pin_projection("EUR-EURIBOR-3M", _FLAT_4)
    ctx.pin_projection("USD-SOFR", _FLAT_4)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.1))
    ctx.allow_projected_past_resets()
    ctx.set_fixing("FX-EURUSD", datetime.date(2025, 10, 9), 1.07)
    ctx.set_fixing("FX-EURUSD", datetime.date(2026, 1, 9), _HUGE)
    return ctx


def _ndf_context(rate):
    ctx = _xccy_context()
    ctx.pin_discount("EUR", _FLAT_4)
    ctx.set_fixing("FX-EURUSD", datetime.date(2026, 3, 12), rate)
    return ctx


def _steep_context():
    ctx = _rates_context(REF, _STEEP)
    ctx.pin_discount(("EUR", "USD"), _STEEP)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.1))
    return ctx


# Fixed two business days before its value date, the day after the valuation date.
_NDF = zz.FxForward("EUR", "USD", 1e6, 1.1, value_date=datetime.date(2026, 3, 16))
_OVERFLOW_FIXING = 'fixing of "{}" on {} overflows {}: got {}'
_STEEP_FORWARD = r"the forward -3\.95\d* from 2025-01-06 to 2025-04-07 on the EUR-EURIBOR-3M projection curve leaves 1 \+ tau"

def _callable_with(kind, price, face=1e6):
    """A book holding a callable bond with one right at `price` per 100, valued on a Hull-White lattice."""
    ctx = _rates_context(_VALUED, _FLAT_4)
    ctx.pin_hull_white("USD", 0.03, 0.009)
    right = getattr(zz.Callability, kind)(datetime.date(2028, 11, 15), clean=price)
    ctx.insert_security("XS-CB", zz.BondStatic("XS-CB", "USD", 0.055, "Fixed", "30/360", "6M", 100.0,
                                               datetime.date(2023, 11, 15), datetime.date(2033, 11, 15),
                                               settlement_days=1).with_call_schedule([right]))
    book = zz.Book("B", "USD")
    book.book(zz.Product(zz.BondRef("XS-CB")).with_notional(face), id="T", counterparty="", trade_date=_VALUED)
    return book, ctx


def _booked_security(static, ctx, face, insert, currency):
    """A book holding `face` of the security `static`, inserted in `ctx`'s master by `insert`."""
    getattr(ctx, insert)(static.instrument_id, static)
    book = zz.Book("B", currency)
    book.book(zz.Product(zz.BondRef(static.instrument_id)).with_notional(face), id="T", counterparty="",
              trade_date=_VALUED)
    return book, ctx


def _geared_note(gearing, face):
    """A EURIBOR note read from a security-master document with this gearing; every coupon is still projected."""
    note = zz.FloatingBondStatic("FRN1", "EUR-EURIBOR-3M", 0.001, 100.0, datetime.date(2026, 6, 15),
                                 datetime.date(2031, 6, 15))
    return _booked_security(zz.FloatingBondStatic.from_dict({**note.to_dict(), "gearing": gearing}),
                            _rates_context(_VALUED, _FLAT_4), face, "insert_floating_security", "EUR")


def _cash_geared_note_explain(face):
    """The explain over a window whose one coupon is fixed at 90%: each end values the note, only the cash overflows."""
    note = zz.FloatingBondStatic.from_dict({**zz.FloatingBondStatic(
        "FRN2", "EUR-EURIBOR-3M", 0.0, 100.0, datetime.date(2026, 1, 15), datetime.date(2027, 1, 15)).to_dict(),
        "gearing": 1e308})
    book, base = _booked_security(note, _rates_context(_VALUED, _FLAT_4), face, "insert_floating_security", "EUR")
    later = datetime.date(2026, 7, 20)
    end = _rates_context(later, zz.DiscountCurve.from_zero_rates(later, [(datetime.date(2040, 1, 2), 0.04)]))
    end.insert_floating_security("FRN2", note)
    for ctx, fixings in ((base, ((1, 13), )), (end, ((1, 13), (4, 13), (7, 13)))):
        for month, day in fixings:
            ctx.set_fixing("EUR-EURIBOR-3M", datetime.date(2026, month, day), 0.9 if month == 4 else 0.04)
    assert math.isfinite(book.npv(base)) and math.isfinite(book.npv(end))
    return book.explain(base, end)


def _based_linker(base, face):
    """A TIPS-style linker whose index ratio divides by `base`, on a CPI curve with its past prints stored."""
    ctx = zz.MarketContext(_VALUED)
    ctx.pin_discount("USD", _FLAT_4)
    levels = [(datetime.date(y, m, 1), 300.0 * 1.02 ** (y - 2024 + (m - 1) / 12)) for y in range(2024, 2056)
              for m in range(1, 13)]
    ctx.pin_inflation("CPURNSA", zz.InflationCurve(_VALUED, levels))
    for month, level in levels:
        if month <= datetime.date(2026, 2, 1):
            ctx.set_fixing("CPURNSA", month, level)
    return _booked_security(zz.InflationBondStatic("TIPS1", "USD", "CPURNSA", base, 0.02125, 3, "ACT/ACT.ICMA", "6M",
                                                   100.0, datetime.date(2024, 2, 15), datetime.date(2054, 2, 15)),
                            ctx, face, "insert_inflation_security", "USD")


_PERCENT_FIXING = 'fixing 1.7e\\+308 of "{}" on {}: rates are decimals'

OVERFLOWS = [
    # An interest-rate fixing is a decimal: one past the doubles is refused where it is stored, before a swap,
    # a FRA, a leg, the lattice's coupons or a floating-rate note can read it.
    *[(f"rate fixing in {where}", _huge_fixing(store(), index, day), _PERCENT_FIXING.format(index, day))
      for where, store in (("a context", lambda: _rates_context(_VALUED, _FLAT_4)), ("a store", zz.Fixings))
      for index, day in (("EUR-EURIBOR-6M", _TRADED), ("EUR-EURIBOR-3M", _VALUED), ("USD-SOFR", _TRADED))],
    *[(f"xccy reset {method}", lambda method=method: getattr(
        _seasoned_xccy(mtm_resetting=True, variable_leg="pay", fx_index=zz.FxIndex("EUR", "USD", "GBLO")), method)(
        _xccy_context()),
       _OVERFLOW_FIXING.format("FX-EURUSD", "2026-01-09", "the USD/EUR cross-currency swap's reset notional",
                               "1.7e\\+308"))
      for method in ("npv", "cashflows", "fair_basis_spread")],
    ("ndf quote-settled", lambda: _NDF.cash_settled("USD").npv(_ndf_context(_HUGE)),
     _OVERFLOW_FIXING.format("FX-EURUSD", "2026-03-12", "the EUR/USD forward's cash settlement", "1.7e\\+308")),
    ("ndf base-settled", lambda: _NDF.cash_settled("EUR").npv(_ndf_context(5e-324)),
     _OVERFLOW_FIXING.format("FX-EURUSD", "2026-03-12", "the EUR/USD forward's cash settlement", "5e-324")),
    *[(f"callable bond put {price:g} {side}", lambda price=price, side=side: (lambda b, c: getattr(b, side)(c))(
        *_callable_with("put", price)), f"callable bond XS-CB: the put price {price:g} on 2028-11-15 leaves the "
        "doubles on the face amount 1000000".replace("+", "\\+"))
      for price in (1e306, 1.7e308) for side in ("npv", "value")],
    ("swap on a steep curve", lambda: _IRS.npv(_steep_context()), "discount factor overflows at 2026-07-06"),
    ("xccy on a steep curve", lambda: _XCCY.npv(_steep_context()),
     "the USD/EUR cross-currency swap cannot be valued: its pay leg's discount factor overflows at 2027-01-06"),
    ("xccy on steep curves", lambda: _XCCY.npv_with(_STEEP, _STEEP, 0.9), "discount factor overflows at 2027-01-06"),
    ("fra on a curve that underflows", lambda: _FRA.npv(_rates_context(REF, zz.FlatSpreadCurve(_FACTORS, 1e4))),
     "the EUR-EURIBOR-3M projection curve's discount factor underflows at 2025-04-07"),
    ("trs reset price", lambda: _trs("B1").build_in(_trs_context("B1")).npv(_trs_context("B1", _HUGE)),
     "bond B1: the clean price 1.7e\\+308 the period resetting on 2026-02-13 starts at funds an amount past the "
     "doubles on notional 10000000"),
    ("fx option exercised at an inverse", lambda: zz.FxOption("EUR", "USD", 1e6, True, REF, 1.1).npv(
        _fx_expiry_context("FX-USDEUR", 5e-324)),
     _OVERFLOW_FIXING.format("FX-USDEUR", "2025-01-02", "the EUR/USD fixing as its inverse", "5e-324")),
    # A note's gearing and a linker's base index read from documents can carry a booked position past the doubles,
    # long or short, by every door a book values through.
    *[(f"note geared {gearing:g} {face:g} {door}",
       lambda gearing=gearing, face=face, door=door: (lambda b, c: getattr(b, door)(c))(*_geared_note(gearing, face)),
       f"bond FRN1: gearing {gearing!r} overflows its valuation".replace("+", "\\+"))
      for gearing in (1e306, -1e306) for face in (1e6, -1e6) for door in ("npv", "value", "risk")],
    # A coupon paid inside an explain's window, fixed past what either end values, is the window's cash alone.
    *[(f"note geared 1e308 {face:g} explain cash", lambda face=face: _cash_geared_note_explain(face),
       f"bond FRN2: gearing 1e\\+308 overflows its valuation: the coupon paid on 2026-07-15 is {sign}inf")
      for face, sign in ((10.0, ""), (-10.0, "-"))],
    *[(f"linker based {base:g} {face:g} {door}",
       lambda base=base, face=face, door=door: (lambda b, c: getattr(b, door)(c))(*_based_linker(base, face)),
       f"linker TIPS1: base index {base!r} overflows its valuation".replace("+", "\\+"))
      for base in (1e-300, 1e-307, 5e-324) for face in (1e6, -1e6) for door in ("npv", "value", "risk")],
    *[(f"fra {name} on a steep curve", call, _STEEP_FORWARD)
      for name, call in (("npv", lambda: _FRA.npv(_steep_context())), ("npv_with", lambda: _FRA.npv_with(_STEEP, _STEEP)),
                         ("settlement_with", lambda: _FRA.settlement_with(_STEEP)),
                         ("cashflows", lambda: _FRA.cashflows(_STEEP)))],
]


@pytest.mark.parametrize("call, refusal", [o[1:] for o in OVERFLOWS], ids=[o[0] for o in OVERFLOWS])
def test_overflowing_valuations_are_refused_naming_the_input(call, refusal):
    with pytest.raises(zz.KorvaneError, match=refusal):
        call()


# A call too large for the doubles is never exercised: the bond values as the bullet it then is.
def test_a_call_past_the_doubles_leaves_the_callable_bond_finite():
    book, ctx = _callable_with("call", 1.7e308)
    assert math.isfinite(book.npv(ctx)) and book.value(ctx).npv == book.npv(ctx)


# An FX option's value and exercise stay in the doubles or are refused naming the notional against the strike,
# on every day of its life: before expiry on the surface, on its expiry day with and without the day's fixing
# (stored under either pair, from the smallest to the largest double), and after it until delivery.
_FX_EXPIRY = datetime.date(2025, 7, 2)
_FX_LEAVES = r"the EUR/USD option's (value|exercise on its 2025-07-02 fixing \S+|exercise at the forward \S+) leaves " \
             r"the doubles: notional 1000000000000000000 against strike 1e\+300"
_FX_INVERSE = "fixing of \"FX-USDEUR\" on 2025-07-02 overflows the EUR/USD fixing as its inverse: got 5e-324"


def _fx_option_context(day, surface, index=None, rate=None):
    curve = zz.DiscountCurve.from_zero_rates(day, [(datetime.date(2026, 1, 2), 0.04), (datetime.date(2035, 1, 2), 0.042)])
    ctx = _rates_context(day, curve)
    ctx.pin_discount(("EUR", "USD"), curve)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.1))
    if surface:
        smile = zz.FxDeltaVolSmile([(0.5, 0.1)])
        ctx.pin_fx_vols("EUR", "USD", zz.FxDeltaVolSurface(day, [(datetime.date(2025, 12, 31), smile)]))
    if index is not None:
        ctx.set_fixing(index, _FX_EXPIRY, rate)
    return ctx


@pytest.mark.parametrize("surface", [True, False], ids=["surface", "no surface"])
@pytest.mark.parametrize("index", [None, "FX-EURUSD", "FX-USDEUR"])
@pytest.mark.parametrize("rate", [5e-324, 1e-300, 1.0, 1e300, sys.float_info.max])
def test_fx_options_are_finite_or_refused_on_every_day_of_their_life(surface, index, rate):
    for day in (datetime.date(2025, 1, 2), datetime.date(2025, 7, 1), _FX_EXPIRY, datetime.date(2025, 7, 3)):
        ctx = _fx_option_context(day, surface, index, rate)
        for call in (True, False):
            for strike in (1e300, 1e-300, 1.1):
                option = zz.FxOption("EUR", "USD", 1e18, call, _FX_EXPIRY, strike)
                for value in (lambda: option.npv(ctx), lambda: option.risk_in(ctx).npv):
                    try:
                        assert math.isfinite(value())
                    except zz.KorvaneError as refusal:
                        text = str(refusal)
                        assert re.search(_FX_LEAVES, text) or _FX_INVERSE in text or (
                            not surface and day < _FX_EXPIRY and "no FX vol surface" in text) or (
                            index is None and day > _FX_EXPIRY and "no published FX fixing for index FX-EURUSD" in text), text


# A bucket edge on or before the frame's date bounds no risk: like a tenor that does not parse, it is refused,
# whether given as the report's buckets or the measure's own tenors.
@pytest.mark.parametrize("tenor", ["0D", "-1Y", "-0M"])
def test_bucket_edges_that_are_not_after_the_valuation_date_are_refused(tenor):
    with pytest.raises(zz.KorvaneError, match=f"^invalid period: {tenor}$"):
        _EURIBOR_FRAME.measures(buckets=["1Y", tenor])
    with pytest.raises(zz.KorvaneError, match=f"^invalid period: {tenor}$"):
        zz.Measure.zero_dv01_bucketed([tenor])


# A covariance decomposes as its scaled copy however large its entries: components and their risk alike, the
# variances scaled back; one whose eigenvalue leaves the doubles is refused.
@pytest.mark.parametrize("scale", [1.0, 1e300, 1e-300])
def test_pca_of_a_scaled_covariance_scales_its_variances(scale):
    block = [[1.0, 0.5, 0.0, 0.0], [0.5, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0], [0.0, 0.0, 0.0, 1.0]]
    rows = _EURIBOR_FRAME.pca_risk(covariance=[[scale * q for q in row] for row in block])
    assert sorted(variance / scale for _, _, variance in rows) == pytest.approx([0.5, 1.0, 1.0, 1.5], rel=1e-12)
    assert [risk for _, risk, _ in rows] == pytest.approx([risk for _, risk, _ in _EURIBOR_FRAME.pca_risk(
        covariance=block)], rel=1e-12)
    with pytest.raises(zz.KorvaneError, match="the covariance's eigenvalue is not finite: inf"):
        _EURIBOR_FRAME.pca_risk(covariance=[[1e308] * 4] * 4)
