"""Cashflow items, price indices, inflation curves and the realised-fixing store."""

import calendar
import datetime as dt
import math

import pytest

import zadezozad as zz
from zadezozad import KorvaneError

REF = dt.date(2025, 1, 2)
D = dt.date


@pytest.fixture
def curve():
    return zz.DiscountCurve.from_zero_rates(REF, [(D(2026, 1, 2), 0.03), (D(2030, 1, 2), 0.035),
                                                  (D(2040, 1, 2), 0.04)])


def amounts(items, fwd=None, fixings=None):
    return [a for _, a in zz.CustomLeg(items, "USD").cashflows(fwd, fixings)]


# --- items -----------------------------------------------------------------

def test_simple_cash_flow_defaults_to_usd():
    flow = zz.SimpleCashFlow(D(2030, 1, 15), 1e6)
    assert (flow.currency, flow.payment_date) == ("USD", D(2030, 1, 15))
    assert amounts([zz.SimpleCashFlow(D(2030, 1, 15), 7)]) == [7.0]  # integers are numbers


@pytest.mark.parametrize("text", ["eur", "EURO", "", "US D"])
def test_currency_must_be_three_upper_case_letters(text):
    with pytest.raises(ValueError) as caught:
        zz.Redemption(D(2030, 1, 15), 1e6, text)
    assert not isinstance(caught.value, KorvaneError)
    assert str(caught.value) == f'invalid currency "{text}": invalid currency code: {text}'


@pytest.mark.parametrize("make, message", [
    (lambda: zz.SimpleCashFlow(REF, math.nan), "amount must be a finite number, got nan"),
    (lambda: zz.FixedRateCoupon(REF, REF, REF, math.inf, 0.01, "ACT/360"), "notional must be a finite number, got inf"),
    (lambda: zz.IborCoupon(REF, REF, REF, 1.0, "X", "ACT/360", spread=-math.inf),
     "spread must be a finite number, got -inf"),
    (lambda: zz.ZeroFixedRateCoupon(REF, REF, D(2026, 1, 2), 1.0, -1.0, "ACT/360"),
     "a compounded fixed_rate must be above -1, got -1.0"),
    (lambda: zz.IborCoupon(REF, REF, REF, 1.0, "EURIBOR", "ACT/360"),
     'index name "EURIBOR" is shared by several indices; name one by its code: EUR-EURIBOR-3M, EUR-EURIBOR-1M, '
     'EUR-EURIBOR-6M'),
    (lambda: zz.OvernightCompoundedCoupon(REF, REF, D(2026, 1, 2), 1.0, "USD-SOFR", "ACT/360",
                                          fixing_method=zz.FixingMethod.rfr_lookback(5000)),
     "RfrLookback of 5000 business days is out of range: at most 260"),
    (lambda: zz.OvernightCompoundedCoupon(REF, REF, D(2400, 1, 2), 1.0, "USD-SOFR", "ACT/360"),
     "overnight accrual from 2025-01-02 to 2400-01-02 is longer than 36525 days"),
])
def test_items_refuse_inputs_they_cannot_price_with_value_error(make, message):
    with pytest.raises(ValueError) as caught:
        make()
    assert not isinstance(caught.value, KorvaneError)
    assert str(caught.value) == message


def test_inflation_items_refuse_a_zero_base_level():
    index, infl = zz.PriceIndex("CPI", 3), zz.InflationCurve(REF, [(REF, 100.0)])
    for make in (lambda: zz.CpiCoupon(REF, REF, REF, 1.0, 0.01, "ACT/360", index, 0.0, infl),
                 lambda: zz.IndexedCashFlow(REF, 1.0, index, 0, REF, infl)):
        with pytest.raises(ValueError, match="base_level must not be zero"):
            make()


def test_ibor_coupon_on_a_term_index_projects_over_the_index_tenor(curve):
    start, end = D(2025, 3, 14), D(2025, 7, 14)
    # lower-case code: found in the registry; the 3M tenor ends 2025-06-16 (14 June is a Saturday)
    coupon = zz.IborCoupon(end, start, end, 1e6, "eur-euribor-3m", "ACT/360")
    tenor_end = D(2025, 6, 16)
    forward = (curve.discount(start) / curve.discount(tenor_end) - 1) / ((tenor_end - start).days / 360)
    assert amounts([coupon], curve) == [pytest.approx(1e6 * forward * (end - start).days / 360, rel=1e-14)]
    over_accrual = 1e6 * (curve.discount(start) / curve.discount(end) - 1)
    for text in ("USD-SOFR", "not an index"):
        plain = zz.IborCoupon(end, start, end, 1e6, text, "ACT/360", fixing_date=None)
        assert amounts([plain], curve) == [pytest.approx(over_accrual, rel=1e-14)]
    # without a projection curve the index part counts zero: the spread alone
    assert amounts([zz.IborCoupon(end, start, end, 1e6, "X", "ACT/360", spread=0.01)]) == [
        pytest.approx(1e6 * 0.01 * (end - start).days / 360)]


def test_ibor_coupon_reads_its_realised_fixing_under_any_spelling(curve):
    start, end = D(2024, 12, 16), D(2025, 3, 17)
    fixings = zz.Fixings()
    fixings.set("EUR-EURIBOR-3M", D(2024, 12, 12), 0.031)
    coupon = zz.IborCoupon(end, start, end, 1e6, "eur-euribor-3m", "ACT/360", spread=0.001,
                           fixing_date=D(2024, 12, 12))
    assert amounts([coupon], curve, fixings) == [pytest.approx(1e6 * 0.032 * (end - start).days / 360)]


def test_custom_legs_refuse_a_past_reset_without_its_fixing(curve):
    start, end = D(2024, 12, 16), D(2025, 3, 17)
    coupon = zz.IborCoupon(end, start, end, 1e6, "EUR-EURIBOR-3M", "ACT/360", fixing_date=D(2024, 12, 12))
    leg = zz.CustomLeg([coupon], "EUR")
    missing = ("^no fixing for index EUR-EURIBOR-3M on reset date 2024-12-12, which is already past .*; on explicit "
               "curves pass it in the `fixings` store$")
    for call in (lambda: leg.cashflows(curve), lambda: leg.npv(curve), lambda: leg.npv(curve, curve),
                 lambda: leg.npv(curve, forwards={"EUR-EURIBOR-3M": curve}),
                 lambda: zz.MultiLeg([leg]).cashflows(curve), lambda: zz.MultiLeg([leg]).npv(curve)):
        with pytest.raises(KorvaneError, match=missing):
            call()
    fixings = zz.Fixings()
    fixings.set("EUR-EURIBOR-3M", D(2024, 12, 12), 0.031)
    assert leg.npv(curve, fixings=fixings) == pytest.approx(1e6 * 0.031 * (end - start).days / 360
                                                            * curve.discount(end))


def test_seasoned_overnight_coupon_observes_its_index_calendar(curve):
    # 4 July 2025 is a USNY holiday: the 3 July rate weights four days, and no
    # rate is asked for the holiday.
    start, end = D(2025, 6, 30), D(2025, 7, 8)
    reference = D(2025, 7, 10)
    after = zz.DiscountCurve.from_zero_rates(reference, [(D(2026, 7, 10), 0.03)])
    days = [D(2025, 6, 30), D(2025, 7, 1), D(2025, 7, 2), D(2025, 7, 3), D(2025, 7, 7), end]
    fixings = zz.Fixings()
    growth = 1.0
    for i, day in enumerate(days[:-1]):
        rate = 0.043 + 0.001 * i
        fixings.set("SOFR", day, rate)
        growth *= 1 + rate * (days[i + 1] - day).days / 360
    coupon = zz.OvernightCompoundedCoupon(D(2025, 7, 10), start, end, 1e6, "USD-SOFR", "ACT/360")
    assert amounts([coupon], after, fixings) == [pytest.approx(1e6 * (growth - 1), rel=1e-13)]


@pytest.mark.parametrize("make, explicit", [
    (lambda option: zz.OvernightCompoundedCoupon(D(2026, 1, 5), D(2025, 1, 3), D(2026, 1, 3), 1e6, "USD-SOFR",
                                                 "ACT/360", fixing_method=option), zz.FixingMethod.compound()),
    (lambda option: zz.ZeroFixedRateCoupon(D(2026, 1, 5), D(2025, 1, 3), D(2026, 1, 3), 1e6, 0.03, "ACT/360",
                                           compounding=option), zz.AccrualCompounding.COMPOUNDED),
])
def test_absent_options_take_their_defaults(make, explicit, curve):
    assert amounts([make(None)], curve) == amounts([make(explicit)], curve)


def test_accrual_end_before_start_is_accepted():
    coupon = zz.FixedRateCoupon(D(2025, 1, 1), D(2026, 1, 1), D(2025, 1, 1), 1.0, 0.1, "ACT/360")
    assert coupon.payment_date == D(2025, 1, 1)


def test_inflation_items_take_only_their_own_classes(curve):
    index, infl = zz.PriceIndex("CPI", 3), zz.InflationCurve(REF, [(REF, 100.0)])
    with pytest.raises(TypeError, match="curve"):
        zz.CpiCoupon(REF, REF, REF, 1.0, 0.01, "ACT/360", index, 100.0, curve)
    with pytest.raises(TypeError, match="index"):
        zz.YoYCoupon(REF, REF, REF, 1.0, "US-CPI-U", "ACT/360", infl)


def test_inflation_items_pay_their_closed_forms():
    index = zz.PriceIndex("CPI", 0)
    infl = zz.InflationCurve(REF, [(REF, 100.0), (D(2027, 1, 2), 110.0)])
    start, end = D(2025, 7, 1), D(2026, 7, 1)
    level = infl.index_level
    tau = (end - start).days / 360
    items = [zz.CpiCoupon(end, start, end, 1e6, 0.01, "ACT/360", index, 100.0, infl),
             zz.YoYCoupon(end, start, end, 1e6, index, "ACT/360", infl, gearing=2.0, spread=0.001),
             zz.IndexedCashFlow(end, 1e6, index, 100.0, end, infl),
             zz.IndexedCashFlow(end, 1e6, index, 100.0, end, infl, growth_only=True)]
    assert amounts(items) == pytest.approx([
        1e6 * level(end) / 100 * 0.01 * tau,
        1e6 * (2.0 * (level(end) / level(start) - 1) + 0.001) * tau,
        1e6 * level(end) / 100,
        1e6 * (level(end) / 100 - 1)], rel=1e-13)
    # a realised print on the first of the month stands in for the curve
    fixings = zz.Fixings()
    fixings.set("CPI", D(2026, 7, 1), 123.0)
    assert amounts(items[2:3], None, fixings) == [pytest.approx(1.23e6)]


# --- price index -----------------------------------------------------------

def test_price_index_defaults_and_lookup():
    index = zz.PriceIndex("MY-CPI", 3)
    assert (index.name, index.observation_lag_months) == ("MY-CPI", 3)
    for text in ("interpolated", "INTERP", "Interpolated", zz.IndexInterpolation.MONTH):
        zz.PriceIndex("MY-CPI", 3, text)
    with pytest.raises(KorvaneError, match="unknown index interpolation"):
        zz.PriceIndex("MY-CPI", 3, "linear")
    with pytest.raises(OverflowError):
        zz.PriceIndex("MY-CPI", -1)
    assert zz.PriceIndex.from_code("us-cpi-u").observation_lag_months == 3


@pytest.mark.parametrize("code, message", [
    ("USD-SOFR", 'index "USD-SOFR" is not a price index'),
    ("NOPE", 'unknown index code: "NOPE"; expected one of: US-CPI-U, UK-RPI, EUR-HICPXT, FR-CPI'),
    ("US-CPI", 'unknown index code: "US-CPI"; expected one of: US-CPI-U, UK-RPI, EUR-HICPXT, FR-CPI'),
])
def test_price_index_from_code_refusals(code, message):
    with pytest.raises(KorvaneError) as caught:  # a ValueError too
        zz.PriceIndex.from_code(code)
    assert isinstance(caught.value, ValueError) and str(caught.value) == message


@pytest.mark.parametrize("lag, date, expected", [
    (3, D(2024, 5, 20), D(2024, 2, 1)),
    (0, D(2024, 5, 1), D(2024, 5, 1)),
    (14, D(2024, 1, 31), D(2022, 11, 1)),
    (12, D(1, 12, 31), None),  # before the first representable month
])
def test_reference_month(lag, date, expected):
    index = zz.PriceIndex("CPI", lag)
    if expected is None:
        with pytest.raises(KorvaneError, match="before the year 1"):
            index.reference_month(date)
    else:
        assert index.reference_month(date) == expected


# --- inflation curve -------------------------------------------------------

def test_single_node_curve_is_flat():
    flat = zz.InflationCurve(REF, [(REF, 100.0)])
    assert [flat.index_level(d) for d in (D(2000, 1, 1), REF, D(2090, 1, 1))] == [100.0] * 3


@pytest.mark.parametrize("nodes, seasonality, message", [
    ([], None, "inflation curve has no nodes"),
    ([(REF, 100.0), (REF, 101.0)], None, "inflation node dates must be strictly ascending"),
    ([(D(2026, 1, 1), 100.0), (REF, 101.0)], None, "inflation node dates must be strictly ascending"),
    ([(REF, 0.0)], None, "index levels must be strictly positive"),
    ([(REF, 100.0)], [1.0] * 11, "seasonality must be exactly 12 monthly factors"),
])
def test_inflation_curve_refusals(nodes, seasonality, message):
    with pytest.raises(ValueError) as caught:
        zz.InflationCurve(REF, nodes, seasonality)
    assert not isinstance(caught.value, KorvaneError) and str(caught.value) == message


def test_level_interpolation_spellings():
    nodes = [(REF, 100.0), (D(2035, 1, 2), 200.0)]
    mid = D(2030, 1, 2)
    linear = zz.InflationCurve(REF, nodes).index_level(mid)
    for spelling in ("LOG-LINEAR", "Log_Linear", "loglinear", zz.Interpolation.LOG_LINEAR):
        assert zz.InflationCurve(REF, nodes, interp=spelling).index_level(mid) < linear
    with pytest.raises(KorvaneError) as caught:
        zz.InflationCurve(REF, nodes, interp="log linear")
    assert str(caught.value) == 'inflation curve interp must be "linear" or "loglinear", got "log linear"'


def test_seasonality_scales_the_level_by_month():
    factors = [1.0] * 12
    factors[6] = 1.01
    curve = zz.InflationCurve(REF, [(REF, 100.0)], factors)
    assert (curve.index_level(D(2025, 7, 15)), curve.index_level(D(2025, 8, 15))) == (pytest.approx(101.0), 100.0)


def _observed(curve, index, interpolation, day):
    month = index.reference_month(day)
    level = curve.index_level(month)
    if interpolation == "Interpolated":
        nxt = D(month.year + month.month // 12, month.month % 12 + 1, 1)
        days = calendar.monthrange(day.year, day.month)[1]
        level += (day.day - 1) / days * (curve.index_level(nxt) - level)
    return level


@pytest.mark.parametrize("lag, interpolation", [(0, "Month"), (3, "Month"), (3, "Interpolated")])
def test_from_zcis_reprices_every_quote(curve, lag, interpolation):
    index = zz.PriceIndex("CPI", lag, interpolation)
    quotes = [(D(2030, 1, 15), 0.025), (D(2026, 1, 15), 0.021), (D(2035, 1, 15), 0.027)]  # out of order
    fitted = zz.InflationCurve.from_zcis(REF, curve, index, 300.0, quotes)
    assert [fitted.index_level(d) for d in (D(2027, 3, 3), D(2033, 8, 1))] == [
        zz.InflationCurve.from_zcis(REF, curve, index, 300.0, sorted(quotes)).index_level(d)
        for d in (D(2027, 3, 3), D(2033, 8, 1))]
    # The base print sits on the base month, not on the reference date.
    assert fitted.index_level(index.reference_month(REF)) == 300.0
    for maturity, k in quotes:
        t = (maturity - REF).days / 365
        ratio = _observed(fitted, index, interpolation, maturity) / _observed(fitted, index, interpolation, REF)
        assert ratio ** (1 / t) - 1 == pytest.approx(k, abs=1e-12)


def test_from_zcis_on_an_interpolated_index_reprices_swaps_based_on_the_trade_dates_observation(curve):
    # A zero-coupon swap traded on REF pays N * (I(M) / I(REF) - 1) against N * ((1 + k)^T - 1), where I(REF) is
    # what the index observes on the trade date: between two prints, not the base print itself.
    index = zz.PriceIndex("CPI", 3, "Interpolated")
    quotes = [(D(2026, 1, 15), 0.021), (D(2030, 6, 20), 0.025), (D(2035, 1, 31), 0.027)]
    fitted = zz.InflationCurve.from_zcis(REF, curve, index, 300.0, quotes)
    # The months the trade date observes are past: their prints are the curve's levels there.
    prints = zz.Fixings()
    for month in (D(2024, 10, 1), D(2024, 11, 1)):
        prints.set("CPI", month, fitted.index_level(month))
    (traded,) = amounts([zz.IndexedCashFlow(REF, 1.0, index, 1.0, REF, fitted)], fixings=prints)
    assert traded != pytest.approx(300.0, rel=1e-6)
    for maturity, k in quotes:
        (inflation_leg,) = amounts([zz.IndexedCashFlow(maturity, 1e7, index, traded, maturity, fitted, growth_only=True)])
        assert inflation_leg == pytest.approx(1e7 * ((1 + k) ** ((maturity - REF).days / 365) - 1), rel=1e-11)


def test_from_zcis_reads_published_prints_after_the_base_month(curve):
    index = zz.PriceIndex("US-CPI-U", 3, "Interpolated")  # the base on 2025-01-02 reads October and November
    quotes = [(D(2026, 1, 15), 0.021), (D(2030, 1, 15), 0.025)]
    fixings = zz.Fixings()
    fixings.set("US-CPI-U", D(2024, 11, 1), 300.9)
    ctx = zz.MarketContext(REF)
    ctx.set_fixing("US-CPI-U", D(2024, 11, 1), 300.9)
    projected = zz.InflationCurve.from_zcis(REF, curve, index, 300.0, quotes)
    for source in (fixings, ctx):
        fitted = zz.InflationCurve.from_zcis(REF, curve, index, 300.0, quotes, fixings=source)
        assert fitted.index_level(D(2025, 10, 1)) != pytest.approx(projected.index_level(D(2025, 10, 1)), rel=1e-6)
        base = 300.0 + (300.9 - 300.0) / 31
        for maturity, k in quotes:
            t = (maturity - REF).days / 365
            observed = _observed(fitted, index, "Interpolated", maturity)
            assert (observed / base) ** (1 / t) - 1 == pytest.approx(k, abs=1e-12)
    with pytest.raises(TypeError, match="fixings"):
        zz.InflationCurve.from_zcis(REF, curve, index, 300.0, quotes, fixings={})


# The UK RPI on 15 March 2027, three months lagged: the base month is December 2026, whose print is 399.5.
RPI_DAY = D(2027, 3, 15)
RPI_PRINTS = [(D(2026, 11, 1), 398.2), (D(2026, 12, 1), 399.5), (D(2027, 1, 1), 398.9)]
RPI_QUOTES = [(D(2027 + y, 3, 15), k) for y, k in ((1, 0.0335), (2, 0.0330), (5, 0.0321), (10, 0.0318))]


def rpi_context():
    ctx = zz.MarketContext(RPI_DAY)
    for month, level in RPI_PRINTS:
        ctx.set_fixing("UKRPI", month, level)
    return ctx


@pytest.mark.parametrize("observation", ["Month", "Interpolated"])
@pytest.mark.parametrize("base, refused", [
    (399.5, False),
    (399.5 * (1 + 5e-13), False),
    (399.5 * (1 - 5e-13), False),
    (399.5 * (1 + 3e-12), True),
    (399.5 * (1 - 3e-12), True),
    (398.2, True),   # November's print: the month before the base month
    (398.9, True),   # January's: the month an interpolated base also reads
])
def test_from_zcis_base_level_is_the_base_months_print_the_fixings_hold(base, refused, observation):
    ctx = rpi_context()
    index = zz.PriceIndex("UKRPI", 3, observation)
    discount = zz.DiscountCurve.from_zero_rates(RPI_DAY, [(D(2060, 1, 3), 0.04)])
    store = zz.Fixings()
    for month, level in RPI_PRINTS:
        store.set("UKRPI", month, level)
    for fixings in (ctx, store):
        if refused:
            with pytest.raises(KorvaneError) as caught:
                zz.InflationCurve.from_zcis(RPI_DAY, discount, index, base, RPI_QUOTES, fixings=fixings)
            assert str(caught.value) == (
                f"base level {base!r} differs from the print 399.5 the fixings hold for UKRPI in the base month "
                "2026-12-01: pricing reads the print, so the curve must start from it")
            continue
        fitted = zz.InflationCurve.from_zcis(RPI_DAY, discount, index, base, RPI_QUOTES, fixings=fixings)
        # The curve reads back the print pricing reads, and every quote reprices on that base.
        assert fitted.index_level(D(2026, 12, 1)) == 399.5
        for maturity, k in RPI_QUOTES:
            t = (maturity - RPI_DAY).days / 365
            ratio = _observed(fitted, index, observation, maturity) / _observed(fitted, index, observation, RPI_DAY)
            assert ratio ** (1 / t) - 1 == pytest.approx(k, abs=1e-12)
    assert ctx.fixing("UKRPI", D(2026, 12, 1)) == 399.5
    # Without the base month's print, or without fixings, the base level is the caller's to give.
    without_base = zz.Fixings()
    without_base.set("UKRPI", D(2027, 1, 1), 398.9)
    for fixings in (without_base, None):
        fitted = zz.InflationCurve.from_zcis(RPI_DAY, discount, index, base, RPI_QUOTES, fixings=fixings)
        assert fitted.index_level(D(2026, 12, 1)) == base


@pytest.mark.parametrize("quotes, base, message", [
    ([], 300.0, "inflation calibration has no quotes"),
    ([(D(2026, 1, 15), 0.02)], 0.0, "base index level must be strictly positive"),
    ([(D(2026, 1, 15), 0.02), (D(2026, 1, 15), 0.03)], 300.0,
     "ZCIS quote maturities must be strictly ascending: 0.02 and 0.03 both mature on 2026-01-15"),
    ([(REF, 0.02)], 300.0, "ZCIS quote 0.02 at 2025-01-02: the maturity is at or before the reference date 2025-01-02"),
    ([(D(2026, 1, 15), math.nan)], 300.0, "ZCIS quote NaN at 2026-01-15: breakevens must be finite decimals"),
    ([(D(2026, 1, 15), 0.02), (D(2026, 1, 20), 0.03)], 300.0,
     "ZCIS quotes 0.02 at 2026-01-15 and 0.03 at 2026-01-20 observe the same index month 2026-01-01"),
    ([(D(2025, 1, 20), 0.02)], 300.0,
     "ZCIS quote 0.02 at 2025-01-20: the maturity observes no index month after the base month 2025-01-01"),
])
def test_from_zcis_refusals_name_the_quote(curve, quotes, base, message):
    with pytest.raises(KorvaneError) as caught:
        zz.InflationCurve.from_zcis(REF, curve, zz.PriceIndex("CPI", 0), base, quotes)
    assert str(caught.value) == message
    with pytest.raises(ValueError, match="seasonality must be exactly 12"):
        zz.InflationCurve.from_zcis(REF, curve, zz.PriceIndex("CPI", 0), base, quotes, [1.0] * 11)


@pytest.mark.parametrize("index", [zz.PriceIndex("CPI", 0), zz.PriceIndex("CPI", 3),
                                   zz.PriceIndex("CPI", 3, "Interpolated")], ids=repr)
@pytest.mark.parametrize("breakeven, message", [
    (2.41, "ZCIS quote 2.41 at 2036-03-18: breakevens are decimals (0.0241 is 2.41%)"),
    (-1.2, "ZCIS quote -1.2 at 2036-03-18: breakevens are decimals (-0.012 is -1.2%)"),
    (1.0, "ZCIS quote 1 at 2036-03-18: breakevens are decimals (0.01 is 1%)"),
    (-1.0, "ZCIS quote -1 at 2036-03-18: breakevens are decimals (-0.01 is -1%)"),
    (1.1, "ZCIS quote 1.1 at 2036-03-18: breakevens are decimals (0.011 is 1.1%)"),
])
def test_a_breakeven_in_percent_is_refused_on_every_index(curve, index, breakeven, message):
    quotes = [(D(2026, 1, 15), 0.021), (D(2036, 3, 18), breakeven)]
    with pytest.raises(KorvaneError) as caught:
        zz.InflationCurve.from_zcis(REF, curve, index, 300.0, quotes)
    assert str(caught.value) == message
    # Just below one a breakeven is a (wild) decimal, and fits.
    fitted = zz.InflationCurve.from_zcis(REF, curve, index, 300.0, quotes[:1] + [(D(2036, 3, 18), 0.99)])
    assert math.isfinite(fitted.index_level(D(2036, 3, 18)))


def test_a_quote_the_node_solve_cannot_meet_is_named(curve):
    # Deflation of 99% a year floors the interpolated node before it reaches the quote.
    with pytest.raises(KorvaneError, match=r"^ZCIS quote -0\.99 at 2036-03-18: the node solve did not converge$"):
        zz.InflationCurve.from_zcis(REF, curve, zz.PriceIndex("CPI", 3, "Interpolated"), 300.0,
                                    [(D(2026, 1, 15), 0.021), (D(2036, 3, 18), -0.99)])


def test_from_zcis_needs_the_threads_tape(curve):
    with zz.tape():
        with pytest.raises(KorvaneError, match="A tape is already active on this thread"):
            zz.InflationCurve.from_zcis(REF, curve, zz.PriceIndex("CPI", 0), 300.0, [(D(2026, 1, 15), 0.02)])


# --- realised fixings --------------------------------------------------------

def test_fixings_store_under_the_canonical_key():
    fixings, day = zz.Fixings(), D(2025, 3, 12)
    assert fixings.get("EUR-EURIBOR-3M", day) is None
    fixings.set("EUR-EURIBOR-3M", day, 0.031)
    assert fixings.get("eur-euribor-3m", day) == 0.031
    assert fixings.get("EUR-EURIBOR-6M", day) is None  # another rate, another series
    fixings.set("eur-euribor-3m", day, 0.032)
    assert fixings.get("EUR-EURIBOR-3M", day) == 0.032
    fixings.set("USD-SOFR", day, 0.043)
    assert fixings.get("SOFR", day) == 0.043
    fixings.set("My Rate", day, 0.01)  # unknown to every registry: kept verbatim
    assert (fixings.get("My Rate", day), fixings.get("MY RATE", day)) == (0.01, None)


@pytest.mark.parametrize("call", [
    lambda f: f.set("EURIBOR", REF, 0.03),
    lambda f: f.get("EURIBOR", REF),
    lambda f: f.set_many("EURIBOR", [(REF, 0.03)]),
])
def test_fixings_refuse_a_name_several_indices_share(call):
    with pytest.raises(KorvaneError) as caught:
        call(zz.Fixings())
    assert str(caught.value) == ('index name "EURIBOR" is shared by several indices; name one by its code: '
                                 "EUR-EURIBOR-3M, EUR-EURIBOR-1M, EUR-EURIBOR-6M")


@pytest.mark.parametrize("value, rule", [(0.0, "is a price-index print and must be positive, got 0.0"),
                                         (-310.2, "is a price-index print and must be positive, got -310.2"),
                                         (math.nan, "must be a finite number, got nan"),
                                         (math.inf, "must be a finite number, got inf")])
def test_price_index_prints_must_be_finite_and_positive(value, rule):
    day, fixings, ctx = D(2024, 11, 1), zz.Fixings(), zz.MarketContext(REF)
    message = f'fixing of "US-CPI-U" on 2024-11-01 {rule}'
    for call in (lambda: fixings.set("US-CPI-U", day, value), lambda: ctx.set_fixing("US-CPI-U", day, value),
                 lambda: fixings.set_many("US-CPI-U", [(D(2024, 10, 1), 310.0), (day, value)])):
        with pytest.raises(KorvaneError) as caught:
            call()
        assert str(caught.value) == message
    assert (fixings.get("US-CPI-U", D(2024, 10, 1)), ctx.fixing("US-CPI-U", day)) == (None, None)
    ctx.set_fixing("USD-SOFR", day, -0.001)  # a rate may be negative
    assert ctx.fixing("USD-SOFR", day) == -0.001


def test_set_many_stores_all_or_nothing():
    fixings = zz.Fixings()
    assert fixings.set_many("SOFR", []) is None
    fixings.set_many("SOFR", [(D(2025, 1, 2), 0.04), (D(2025, 1, 3), 0.041), (D(2025, 1, 2), 0.042)])
    assert (fixings.get("SOFR", D(2025, 1, 2)), fixings.get("SOFR", D(2025, 1, 3))) == (0.042, 0.041)
    with pytest.raises(KorvaneError, match="must be a finite number"):
        fixings.set_many("SOFR", [(D(2025, 1, 6), 0.05), (D(2025, 1, 7), math.nan)])
    with pytest.raises(TypeError):
        fixings.set_many("SOFR", [(D(2025, 1, 8), 0.05), ("2025-01-09", 0.05)])
    with pytest.raises(KorvaneError, match="must be a finite number"):
        fixings.set("SOFR", D(2025, 1, 8), math.inf)
    assert [fixings.get("SOFR", D(2025, 1, d)) for d in (6, 7, 8)] == [None, None, None]


def test_standard_index_codes():
    codes = zz.standard_index_codes()
    assert (len(codes), codes[0], codes[-1]) == (37, "USD-SOFR", "FR-CPI")
    assert codes[:3] == ["USD-SOFR", "GBP-SONIA", "EUR-ESTR"]


@pytest.mark.parametrize("interp", ["linear", "loglinear"])
def test_inflation_curve_grows_at_its_last_segments_rate_beyond_its_last_node(interp):
    nodes = [(REF, 100.0), (D(2026, 1, 2), 104.0), (D(2027, 1, 2), 106.5)]
    infl = zz.InflationCurve(REF, nodes, interp=interp)
    yearly = 106.5 / 104.0  # the last segment spans 365 days
    assert infl.index_level(D(2030, 1, 1)) == pytest.approx(106.5 * yearly ** ((D(2030, 1, 1) - D(2027, 1, 2)).days
                                                                              / 365), rel=1e-13)
    assert infl.index_level(D(2027, 1, 3)) == pytest.approx(106.5 * yearly ** (1 / 365), rel=1e-13)
    assert infl.index_level(D(2020, 1, 1)) == pytest.approx(100.0, rel=1e-15)  # held flat before the first node


def test_a_past_index_month_without_its_print_is_refused_by_cashflows_as_by_npv():
    """With or without a rate curve, one answer for the flow: the prints, or the refusal naming the month."""
    v = D(2026, 11, 2)
    index = zz.PriceIndex("CPURNSA", 3, "Interpolated")
    disc = zz.DiscountCurve.from_zero_rates(v, [(D(2060, 1, 3), 0.035)])
    ctx, prints = zz.MarketContext(v), zz.Fixings()
    for month, level in ((D(2026, 6, 1), 329.344), (D(2026, 7, 1), 329.61), (D(2026, 8, 1), 330.02),
                         (D(2026, 9, 1), 330.69)):
        ctx.set_fixing("CPURNSA", month, level)
        prints.set("CPURNSA", month, level)
    us = zz.InflationCurve.from_zcis(v, disc, index, 330.02, [(D(2027, 11, 4), 0.0255), (D(2031, 11, 4), 0.0242)],
                                     interp="loglinear", fixings=ctx)
    leg = zz.CustomLeg([zz.IndexedCashFlow(D(2026, 11, 20), 1e6, index, 300.0, D(2026, 10, 15), us)], "USD")
    for call in (leg.cashflows, lambda: leg.cashflows(disc), lambda: leg.npv(disc)):
        with pytest.raises(KorvaneError, match="^no fixing for index CPURNSA on reset date 2026-07-01, which is "
                                               "already past"):
            call()
    # July and August interpolated at the 15th of October's observation: 1e6 * I / 300.
    expected = 1e6 * (329.61 + (330.02 - 329.61) * 14 / 31) / 300.0
    assert leg.cashflows(fixings=prints) == [(D(2026, 11, 20), pytest.approx(expected, rel=1e-12))]
    assert leg.cashflows(disc, prints) == leg.cashflows(fixings=prints)
