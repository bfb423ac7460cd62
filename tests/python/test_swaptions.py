"""Swaption vol surfaces, Hull-White pins and calibration, and the swaption classes."""

import datetime as dt
import math

import pytest

import zadezozad as zz

REF = dt.date(2025, 3, 12)
PILLARS = [(dt.date(2026, 3, 12), 0.97), (dt.date(2030, 3, 12), 0.85), (dt.date(2036, 3, 12), 0.70)]


def surface(convention="normal"):
    vols = [[0.009, 0.0085], [0.0082, 0.0078]] if convention == "normal" else [[0.3, 0.28], [0.26, 0.25]]
    return zz.SwaptionVolSurface([1, 5], [1, 10], vols, convention)


@pytest.fixture
def ctx():
    context = zz.MarketContext(REF)
    curve = zz.DiscountCurve.from_discount_factors(REF, PILLARS)
    context.pin_discount("EUR", curve)
    context.pin_projection("EUR-EURIBOR-6M", zz.DiscountCurve.from_discount_factors(
        REF, [(d, df * 0.999) for d, df in PILLARS]))
    context.pin_swaption_vols("EUR", surface())
    context.pin_hull_white("EUR", 0.03, 0.009)
    return context


def fixed_dates(ctx):
    """Accrual dates of the 1y5y EURIBOR swap's annual fixed leg (every other 6M date)."""
    swap = zz.Product("EUR-EURIBOR-6M-IRS", "1y5y").build_in(ctx)
    curve = zz.DiscountCurve.from_discount_factors(REF, PILLARS)
    float_ends = sorted({d for d, _ in swap.cashflows(curve)})
    return swap, [swap.effective_date] + float_ends[1::2]


# --- SwaptionVolSurface ---

GRID = zz.SwaptionVolSurface([1, 2], [5, 10], [[0.20, 0.22], [0.24, 0.26]], "Normal")


@pytest.mark.parametrize("expiry, tenor, vol", [
    (1, 5, 0.20), (1, 7.5, 0.21), (0.5, 5, 0.20), (3, 10, 0.26),
    (1.5, 5, math.sqrt((0.5 * 1 * 0.04 + 0.5 * 2 * 0.0576) / 1.5)),  # total variance, not the linear 0.22
])
def test_surface_interpolates_vol_across_tenor_and_variance_across_expiry(expiry, tenor, vol):
    assert GRID.vol(expiry, tenor) == pytest.approx(vol, abs=1e-15)


@pytest.mark.parametrize("args, text", [
    (([2, 1], [], [[1.0]], "normal"), "empty vol pillars"),
    (([2, 1], [5], [[1.0], [1.0]], "normal"), "expiry pillars must be strictly ascending"),
    (([1], [5, 5], [[1.0, 1.0]], "normal"), "tenor pillars must be strictly ascending"),
    (([1, 2], [5], [[1.0]], "normal"), "vol rows must match expiry pillars"),
    (([1, 2], [5, 10], [[1.0, 1.0], [1.0]], "normal"), "vol cols must match tenor pillars"),
    (([1], [5], [[1.0]], "smile"), "smile"),
])
def test_surface_refuses_malformed_grids(args, text):
    with pytest.raises(zz.KorvaneError, match=text):
        zz.SwaptionVolSurface(*args)


def test_surface_conventions_bumps_and_argument_types():
    for text, name in [("Normal", "normal"), ("normal", "normal"), ("bachelier", "normal"), ("black", "lognormal")]:
        assert zz.SwaptionVolSurface([1], [1], [[0.2]], text).convention == name
    one = zz.SwaptionVolSurface([1], [1], [[0.2]], zz.VolConvention.NORMAL)
    assert one.vol(30, 0.1) == 0.2
    bumped = GRID.bumped(0.01)
    assert bumped.vol(1, 5) == pytest.approx(0.21) and GRID.vol(1, 5) == 0.20
    with pytest.raises(TypeError, match="convention"):
        zz.SwaptionVolSurface([1], [1], [[0.2]], 1)
    with pytest.raises(TypeError, match="expiries"):
        zz.SwaptionVolSurface("12", [1], [[0.2]], "normal")
    with pytest.raises(zz.KorvaneError, match="expiry must be a number"):
        GRID.vol(math.nan, 5)


@pytest.mark.parametrize("vols, convention, text", [
    ([[0.009, -0.001]], "normal", r"vols must not be negative; got -0.001 in row 0, col 1"),
    ([[-0.2, 0.3]], "lognormal", r"vols must not be negative; got -0.2 in row 0, col 0"),
    ([[85.0, 0.0085]], "normal", r"vol 85 in row 0, col 0 is above 0.5 \(normal convention\)"),
    ([[0.3, 30.0]], "lognormal", r"vol 30 in row 0, col 1 is above 5 \(lognormal convention\)"),
])
def test_surface_refuses_negative_vols_and_vols_not_given_as_decimals(vols, convention, text):
    with pytest.raises(zz.KorvaneError, match=text):
        zz.SwaptionVolSurface([1], [1, 5], vols, convention)


# --- pins and calibration ---

def test_pins_copy_the_surface_and_refuse_nonsense_model_parameters(ctx):
    with pytest.raises(TypeError, match="surface"):
        ctx.pin_swaption_vols("EUR", "flat")
    for a, sigma, text in [(0.03, 0.0, "Hull-White sigma must be positive, got 0"),
                           (0.03, -0.01, "Hull-White sigma must be positive, got -0.01"),
                           (math.nan, 0.01, "Hull-White a must be a finite number"),
                           (math.inf, 0.01, "Hull-White a must be a finite number"),
                           (0.03, math.inf, "Hull-White sigma must be a finite number")]:
        with pytest.raises(zz.KorvaneError, match=text):
            ctx.pin_hull_white("EUR", a, sigma)
    ctx.pin_hull_white("EUR", -0.01, 0.01)  # a negative mean reversion is a model


def test_calibrate_hull_white_checks_in_order_then_fits_and_pins():
    context = zz.MarketContext(REF)
    for kwargs in ({}, {"strip": None, "bond": None}):
        with pytest.raises(zz.KorvaneError, match="pass exactly one of bond= or strip="):
            context.calibrate_hull_white("EUR", **kwargs)
    with pytest.raises(TypeError, match="strip"):
        context.calibrate_hull_white("EUR", strip="1y5y")
    with pytest.raises(zz.KorvaneError, match=r"^hull-white calibration: no discount curve pinned for collateral"):
        context.calibrate_hull_white("EUR", strip=[(1, 5)])
    context.pin_discount("EUR", zz.DiscountCurve.from_discount_factors(REF, PILLARS))
    with pytest.raises(zz.KorvaneError, match="hull-white calibration: no swaption vol surface pinned for EUR"):
        context.calibrate_hull_white("EUR", strip=[(1, 5)])
    context.pin_swaption_vols("EUR", surface())
    with pytest.raises(zz.KorvaneError, match="empty swaption strip"):
        context.calibrate_hull_white("EUR", strip=[])
    # The strip is the template's products, which project on their index's curve.
    with pytest.raises(zz.KorvaneError, match="hull-white calibration: no projection curve pinned for index "
                                              "EUR-EURIBOR-6M"):
        context.calibrate_hull_white("EUR", strip=[(1, 5)])
    context.pin_projection("EUR-EURIBOR-6M", zz.DiscountCurve.from_discount_factors(REF, PILLARS))
    with pytest.raises(zz.KorvaneError, match="no interior minimum"):
        context.pin_swaption_vols("USD", zz.SwaptionVolSurface([1], [1], [[0.5]], "normal"))
        context.pin_discount("USD", zz.DiscountCurve.from_discount_factors(REF, PILLARS))
        context.pin_projection("SOFR", zz.DiscountCurve.from_discount_factors(REF, PILLARS))
        context.calibrate_hull_white("USD", strip=[(1, 5)])
    with pytest.raises(zz.KorvaneError, match="hull-white calibration: .*no swaption template for currency JPY"):
        context.pin_swaption_vols("JPY", surface())
        context.pin_discount("JPY", zz.DiscountCurve.from_discount_factors(REF, PILLARS))
        context.calibrate_hull_white("JPY", strip=[(1, 5)])
    report = context.calibrate_hull_white("EUR", strip=[(1, 5), (2, 4)])
    assert report.a == 0.03 and 0.001 < report.sigma < 0.05
    assert repr(report) == f"HullWhiteCalibration(a=0.03, sigma={report.sigma!r}, instruments=2)"
    assert [row[:2] for row in report.fits] == [(1.0, 5.0), (2.0, 4.0)]
    with pytest.raises(TypeError):
        zz.HullWhiteCalibration()
    # The fitted pair is pinned: a Bermudan now prices with it.
    swap, dates = fixed_dates(context)
    option = zz.BermudanSwaption(swap, dates[:-1], 0.03, "payer")
    assert option.npv(context) > 0


# --- EuropeanSwaption ---

def test_european_swaption_builds_prints_and_prices_with_its_risk(ctx):
    atm = zz.Product("EUR-EURIBOR-6M-SWAPTION", "1y5y").build_in(ctx)
    assert isinstance(atm, zz.EuropeanSwaption)
    assert atm.strike is None and atm.is_payer
    assert repr(atm) == f"EuropeanSwaption(expiry={atm.expiry:%Y-%m-%d}, strike=atm, payer=true)"
    struck = zz.Product("EUR-EURIBOR-6M-SWAPTION", "1y5y").with_fixed_rate(0.035).build_in(ctx)
    assert repr(struck).endswith("strike=0.035, payer=true)")
    frame = struck.risk_in(ctx)
    assert frame.npv == struck.npv(ctx)
    roles = {row[0] for row in frame.pillars()}
    assert roles == {"discount", "projection", "swaption_vol"}
    with pytest.raises(TypeError):
        zz.EuropeanSwaption()


@pytest.mark.parametrize("convention", ["normal", "lognormal"])
def test_payer_less_receiver_is_the_forward_swap(ctx, convention):
    ctx.pin_swaption_vols("EUR", surface(convention))
    swap = zz.Product("EUR-EURIBOR-6M-IRS", "1y5y").build_in(ctx)
    forward, annuity = swap.par_rate(ctx), swap.bpv_with(zz.DiscountCurve.from_discount_factors(REF, PILLARS)) * 1e4
    product = zz.Product("EUR-EURIBOR-6M-SWAPTION", "1y5y").with_fixed_rate(0.03)
    payer = product.build_in(ctx).npv(ctx)
    receiver = product.receiver().build_in(ctx).npv(ctx)
    assert payer - receiver == pytest.approx(annuity * (forward - 0.03), rel=1e-10)


def test_european_swaption_refusals(ctx):
    option = zz.Product("EUR-EURIBOR-6M-SWAPTION", "1y5y").with_fixed_rate(-0.01).build_in(ctx)
    ctx.pin_swaption_vols("EUR", surface("lognormal"))
    with pytest.raises(zz.KorvaneError, match="Black-76 needs a positive forward and a non-negative strike"):
        option.npv(ctx)
    ctx.pin_swaption_vols("EUR", surface().bumped(-0.01))
    with pytest.raises(zz.KorvaneError, match=r"the surface gives a negative vol -0\.00\d+ at expiry"):
        option.npv(ctx)
    with pytest.raises(zz.KorvaneError, match=r"no discount curve pinned for collateral cash\(USD\)"):
        zz.Product("USD-SOFR-SWAPTION", "1y5y").build_in(ctx).npv(ctx)


# --- BermudanSwaption ---

def test_bermudan_constructor_validates_in_order(ctx):
    swap, dates = fixed_dates(ctx)
    option = zz.BermudanSwaption(swap, [dates[2], dates[0], dates[2]], 0.03, "PAYER")
    assert option.exercise_dates == [dates[2], dates[0], dates[2]] and option.is_payer
    assert repr(option) == "BermudanSwaption(exercises=3, strike=0.03, payer=true)"
    cases = [
        ((swap, dates, 0.03, " payer"), zz.KorvaneError, 'kind must be "payer" or "receiver", got " payer"'),
        (("swap", dates, 0.03, "payer"), zz.KorvaneError, "underlying must be an OvernightIndexedSwap or a VanillaSwap"),
        ((swap, [], 0.03, "payer"), zz.KorvaneError, "bermudan swaption has no exercise dates"),
        ((swap, [dates[-1]], 0.03, "payer"), zz.KorvaneError, f"exercise date {dates[-1]} is at or after"),
        ((swap, [dates[1] + dt.timedelta(days=1)], 0.03, "payer"), zz.KorvaneError, "is not an accrual date"),
        ((swap, dates, "x", "payer"), TypeError, "strike"),
        ((swap, "2026", 0.03, "payer"), TypeError, "exercise_dates"),
    ]
    for args, error, text in cases:
        with pytest.raises(error, match=text):
            zz.BermudanSwaption(*args)


def test_bermudan_prices_on_the_lattice_with_risk_on_both_curves_only(ctx):
    swap, dates = fixed_dates(ctx)
    option = zz.BermudanSwaption(swap, dates[:-1], 0.03, "receiver")
    value = option.npv(ctx)
    assert value > 0 and value == option.npv(ctx, 50) != option.npv(ctx, 100)
    frame = option.risk_in(ctx)
    assert frame.npv == value
    assert {row[0] for row in frame.pillars()} == {"discount", "projection"}
    with pytest.raises(zz.KorvaneError, match="steps_per_year must be at least 1, got 0"):
        option.npv(ctx, 0)
    with pytest.raises(OverflowError):
        option.npv(ctx, -1)
    with zz.tape():
        with pytest.raises(zz.KorvaneError):
            option.risk_in(ctx)
    built = zz.Product("EUR-EURIBOR-6M-SWAPTION", "1y5y").with_fixed_rate(0.03).receiver() \
        .with_exercise_dates(dates[:-1]).build_in(ctx)
    assert isinstance(built, zz.BermudanSwaption) and built.npv(ctx) == pytest.approx(value, rel=1e-12)
    bare = ctx.clone()
    bare.pin_hull_white("USD", 0.03, 0.01)
    without = zz.MarketContext(REF)
    without.pin_discount("EUR", zz.DiscountCurve.from_discount_factors(REF, PILLARS))
    with pytest.raises(zz.KorvaneError, match="no projection curve pinned for index EUR-EURIBOR-6M"):
        option.npv(without)
    without.pin_projection("EUR-EURIBOR-6M", zz.DiscountCurve.from_discount_factors(REF, PILLARS))
    with pytest.raises(zz.KorvaneError, match="no Hull-White parameters pinned for EUR"):
        option.npv(without)


@pytest.mark.parametrize("basis", [0.999, 1.0], ids=["two-curves", "one-curve"])
def test_bermudan_vega_is_the_revaluation_after_recalibrating_to_the_product_strip(ctx, basis):
    ctx.pin_projection("EUR-EURIBOR-6M", zz.DiscountCurve.from_discount_factors(
        REF, [(d, df * basis) for d, df in PILLARS]))
    swap, dates = fixed_dates(ctx)
    option = zz.BermudanSwaption(swap, dates[:-1], 0.03, "payer")
    # The co-terminal products of the yearly exercises into the 6y maturity.
    strip = [(float(e), 6.0 - e) for e in range(1, 6)]
    vega = option.vega(ctx)

    def npv_calibrated_on(vols):
        bumped = ctx.clone()
        bumped.pin_swaption_vols("EUR", vols)
        bumped.calibrate_hull_white("EUR", strip=strip, mean_reversion=0.03)
        return option.npv(bumped)

    by_hand = npv_calibrated_on(surface().bumped(1e-4)) - npv_calibrated_on(surface())
    assert by_hand > 0
    assert vega == pytest.approx(by_hand, rel=1e-10)


def test_bermudan_vega_recalibrates_on_the_surface(ctx):
    swap, dates = fixed_dates(ctx)
    option = zz.BermudanSwaption(swap, dates[:-1], 0.03, "payer")
    ctx.pin_hull_white("EUR", 0.03, 0.5)  # not used by vega
    with zz.tape():  # detached, so it works inside a tape block
        vega = option.vega(ctx)
    assert 0 < vega < 1e-3
    assert option.vega(ctx, mean_reversion=0.1) != vega
    late = zz.MarketContext(dates[-1] - dt.timedelta(days=1))
    late.pin_discount("EUR", zz.DiscountCurve.from_discount_factors(late.valuation_date, [(dates[-1], 0.99)]))
    late.pin_projection("EUR-EURIBOR-6M", zz.DiscountCurve.from_discount_factors(late.valuation_date,
                                                                              [(dates[-1], 0.99)]))
    late.pin_swaption_vols("EUR", surface())
    with pytest.raises(zz.KorvaneError, match="hull-white calibration: empty swaption strip"):
        option.vega(late)


LIMIT_DATE = dt.date(2026, 3, 16)
LIMIT_ZEROS = [(1, 0.0405), (3, 0.0372), (7, 0.0366), (15, 0.0378)]


@pytest.mark.parametrize("template, swap_template, ccy, index", [
    ("USD-SOFR-SWAPTION", "USD-SOFR-OIS", "USD", "USD-SOFR"),  # pays two business days after each accrual end
    ("EUR-EURIBOR-6M-SWAPTION", "EUR-EURIBOR-6M-IRS", "EUR", "EUR-EURIBOR-6M"),  # pays on the accrual end
])
@pytest.mark.parametrize("basis", [0.0, 0.004], ids=["one-curve", "two-curves"])
def test_bermudan_without_volatility_is_its_best_exercise_in_every_path(template, swap_template, ccy, index, basis):
    pillars = [(LIMIT_DATE + dt.timedelta(days=round(365.25 * y)), z) for y, z in LIMIT_ZEROS]
    discount = zz.DiscountCurve.from_zero_rates(LIMIT_DATE, pillars)
    projection = zz.DiscountCurve.from_zero_rates(LIMIT_DATE, [(d, z + basis) for d, z in pillars]) \
        if basis else discount
    ctx = zz.MarketContext(LIMIT_DATE)
    ctx.pin_discount(ccy, discount)
    ctx.pin_projection(index, projection)  # one curve: the same object in both roles
    ctx.pin_hull_white(ccy, 0.03, 1e-7)
    notional = 1e8
    strike = 0.039 + basis
    for side in ("payer", "receiver"):
        swap = zz.Product(swap_template, "2y8y").with_notional(notional).with_fixed_rate(strike)
        swap = (swap.payer() if side == "payer" else swap.receiver()).build_in(ctx)
        records = swap.cashflow_records(discount, projection)
        starts = sorted({s for s, leg in zip(records["accrual_start"], records["leg"]) if leg == "Fixed"})
        best = max(0.0, *(sum(pv for s, pv in zip(records["accrual_start"], records["pv"]) if s >= e)
                          for e in starts))
        assert best > 1e4
        product = zz.Product(template, "2y8y").with_notional(notional).with_fixed_rate(strike)
        option = (product.payer() if side == "payer" else product.receiver()).with_exercise_dates(starts).build_in(ctx)
        assert option.npv(ctx) == pytest.approx(best, abs=1e-9 * notional)
        assert option.risk_in(ctx).npv == pytest.approx(best, abs=1e-9 * notional)


SEASONED_TRADE = dt.date(2026, 3, 12)  # a spot 5Y swap starting 2026-03-16, its first coupon fixing today


def seasoned_market(valuation, fixing):
    pillars = [(valuation + dt.timedelta(days=round(365.25 * y)), z) for y, z in LIMIT_ZEROS]
    discount = zz.DiscountCurve.from_zero_rates(valuation, pillars)
    projection = zz.DiscountCurve.from_zero_rates(valuation, [(d, z + 0.004) for d, z in pillars])
    ctx = zz.MarketContext(valuation)
    ctx.pin_discount("EUR", discount)
    ctx.pin_projection("EUR-EURIBOR-6M", projection)
    ctx.pin_hull_white("EUR", 0.03, 1e-7)
    if fixing is not None:
        ctx.set_fixing("EUR-EURIBOR-6M", SEASONED_TRADE, fixing)
    return ctx, discount, projection


def seasoned(code, tenor, side, exercise_dates=None, notional=1e8):
    product = zz.Product(code, tenor).with_notional(notional).with_fixed_rate(0.041)
    if exercise_dates is not None:
        product = product.with_exercise_dates(exercise_dates)
    return (product.payer() if side == "payer" else product.receiver()).build_in(zz.MarketContext(SEASONED_TRADE))


# Fixed on the trade date: today's stored fixing (valued that day), then a past one, before and on the first exercise.
@pytest.mark.parametrize("valuation", [SEASONED_TRADE, dt.date(2026, 3, 13), dt.date(2026, 3, 16)])
def test_seasoned_bermudan_without_volatility_reads_its_fixed_coupon_from_the_store(valuation):
    ctx, discount, projection = seasoned_market(valuation, 0.05)  # far above the ~4.4% forward
    for side in ("payer", "receiver"):
        swap = seasoned("EUR-EURIBOR-6M-IRS", "5Y", side)
        # The swap after its first exercise fixes nothing yet: its records value every later exercise.
        tail = seasoned("EUR-EURIBOR-6M-IRS", "1y4y", side).cashflow_records(discount, projection)
        later = sorted({s for s, leg in zip(tail["accrual_start"], tail["leg"]) if leg == "Fixed"})
        values = [swap.npv(ctx)] + [sum(pv for s, pv in zip(tail["accrual_start"], tail["pv"]) if s >= e)
                                    for e in later]
        best = max(0.0, *values)
        assert best > 1e5
        option = seasoned("EUR-EURIBOR-6M-SWAPTION", "5Y", side, [swap.effective_date] + later)
        assert option.npv(ctx) == pytest.approx(best, abs=1e-9 * 1e8)
        assert option.risk_in(ctx).npv == pytest.approx(best, abs=1e-9 * 1e8)


# The European into the same swap expires on its start, 16 March, after its first coupon fixed on 12 March.
def seasoned_european(side, notional=1e8):
    return seasoned("EUR-EURIBOR-6M-SWAPTION", "5Y", side, notional=notional)


def with_vols(ctx, vol):
    ctx.pin_swaption_vols("EUR", zz.SwaptionVolSurface([1, 5], [1, 10], [[vol, vol], [vol, vol]], "normal"))
    return ctx


# Without volatility the option is its swap when that is worth having, and the swap holds the print.
@pytest.mark.parametrize("valuation", [SEASONED_TRADE, dt.date(2026, 3, 13), dt.date(2026, 3, 16)])
def test_seasoned_european_without_volatility_reads_its_fixed_coupon_from_the_store(valuation):
    ctx = with_vols(seasoned_market(valuation, 0.05)[0], 0.0)  # far above the ~4.4% forward
    for side in ("payer", "receiver"):
        swap, option = seasoned("EUR-EURIBOR-6M-IRS", "5Y", side), seasoned_european(side)
        assert option.expiry == swap.effective_date == dt.date(2026, 3, 16)
        assert option.npv(ctx) == pytest.approx(max(swap.npv(ctx), 0.0), abs=1e-9 * 1e8)
        assert option.risk_in(ctx).npv == option.npv(ctx)
    assert seasoned_european("payer").npv(ctx) > 1e5


# A market moved off the fixing day by a roll, a translation, a shock or to a Saturday keeps the print, and the
# option reads it there as its swap does.
@pytest.mark.parametrize("derive", [
    lambda ctx: ctx.roll_to(dt.date(2026, 3, 13), "rigid"),
    lambda ctx: zz.Scenario("carry").translate(dt.date(2026, 3, 13)).apply(ctx),
    lambda ctx: zz.Scenario("up").parallel("projection:EUR-EURIBOR-6M", 25.0).apply(ctx),
    lambda ctx: ctx.roll_to(dt.date(2026, 3, 14), "rigid"),
], ids=["roll", "translation", "shock", "saturday"])
def test_a_european_on_a_derived_market_reads_the_print_its_swap_reads(derive):
    ctx = derive(with_vols(seasoned_market(SEASONED_TRADE, 0.05)[0], 0.0))
    for side in ("payer", "receiver"):
        swap, option = seasoned("EUR-EURIBOR-6M-IRS", "5Y", side), seasoned_european(side)
        assert option.npv(ctx) == pytest.approx(max(swap.npv(ctx), 0.0), abs=1e-9 * 1e8)
    assert seasoned_european("payer").npv(ctx) > 1e5


@pytest.mark.parametrize("valuation", [dt.date(2026, 3, 13), dt.date(2026, 3, 16)])
@pytest.mark.parametrize("kind", ["bermudan", "european"])
def test_seasoned_swaption_refuses_a_missing_past_fixing_as_its_swap_does(kind, valuation):
    ctx = with_vols(seasoned_market(valuation, None)[0], 0.0)
    swap = seasoned("EUR-EURIBOR-6M-IRS", "5Y", "payer")
    option = seasoned_european("payer") if kind == "european" else \
        seasoned("EUR-EURIBOR-6M-SWAPTION", "5Y", "payer", [swap.effective_date, dt.date(2027, 3, 16)])
    for method in ("npv", "risk_in"):
        with pytest.raises(zz.KorvaneError) as refused:
            getattr(swap, method)(ctx)
        assert "no fixing for index EUR-EURIBOR-6M on reset date 2026-03-12, which is already past" \
            in str(refused.value)
        with pytest.raises(zz.KorvaneError) as caught:
            getattr(option, method)(ctx)
        assert str(caught.value) == str(refused.value)
    ctx.allow_projected_past_resets()
    assert option.npv(ctx) == pytest.approx(max(swap.npv(ctx), 0.0), abs=1e-9 * 1e8)


def european_book(*notionals):
    book = zz.Book("options", "EUR")
    for k, notional in enumerate(notionals):
        book.book(zz.Product("EUR-EURIBOR-6M-SWAPTION", "5Y").with_notional(notional).with_fixed_rate(0.041),
                  id=f"E{k}", counterparty="C", trade_date=SEASONED_TRADE)
    return book


def test_the_print_of_a_european_is_a_risk_input_and_a_short_is_minus_the_long():
    ctx = with_vols(seasoned_market(dt.date(2026, 3, 13), 0.05)[0], 0.01)
    long, short = seasoned_european("payer"), seasoned_european("payer", -1e8)
    assert short.npv(ctx) == -long.npv(ctx)
    ladder = long.risk_in(ctx).reset_ladder()
    assert [(index, day) for index, day, _ in ladder] == [("EUR-EURIBOR-6M", SEASONED_TRADE)]
    bumped = [long.npv(with_vols(seasoned_market(dt.date(2026, 3, 13), 0.05 + h)[0], 0.01)) for h in (-1e-5, 1e-5)]
    assert ladder[0][2] == pytest.approx((bumped[1] - bumped[0]) / 2e-5, rel=1e-6)
    assert [(i, d, -v) for i, d, v in ladder] == short.risk_in(ctx).reset_ladder()
    result = european_book(1e8).value(ctx)
    assert (result.npv, result.risk_frame().reset_ladder()) == (long.npv(ctx), ladder)
    both = european_book(1e8, -1e8).value(ctx)
    assert (both.npv, both.risk_frame().reset_ladder()) == (0.0, [])


def test_a_europeans_request_lists_its_fixed_coupon_and_values_it():
    recipes = zz.CurveRecipes.with_defaults()
    recipes.insert("EUR", zz.CurveRecipe("EUR").discount("EUR-ESTR-OIS", ["1Y", "5Y"]).self_discounting("EUR-ESTR")
                   .projection("EUR-EURIBOR-6M", "EUR-EURIBOR-6M-IRS", ["1Y", "5Y"]))
    book = european_book(1e8)
    # Before its coupon fixes it reads no print; expired, none either, on the next coupon's fixing day.
    for quiet in (dt.date(2026, 3, 11), dt.date(2026, 9, 14)):
        assert book.market_data_request(quiet, recipes=recipes).fixings == []
    for valuation in (SEASONED_TRADE, dt.date(2026, 3, 13)):
        request = book.market_data_request(valuation, recipes=recipes)
        assert request.fixings == [("EUR-EURIBOR-6M", SEASONED_TRADE)]
        full = with_vols(seasoned_market(valuation, 0.05)[0], 0.01)
        only = with_vols(seasoned_market(valuation, None)[0], 0.01)
        for index, day in request.fixings:
            only.set_fixing(index, day, full.fixing(index, day))
        assert book.npv(only) == book.npv(full)


def test_the_explain_carries_a_europeans_fixing_day_and_surprises_its_print():
    base = with_vols(seasoned_market(SEASONED_TRADE, None)[0], 0.01)
    carried = base.roll_to(dt.date(2026, 3, 13), "rigid")
    target = carried.clone()
    surprise = 0.05 - carried.fixing("EUR-EURIBOR-6M", SEASONED_TRADE)
    target.set_fixing("EUR-EURIBOR-6M", SEASONED_TRADE, 0.05)
    book = european_book(1e8)
    report = book.explain(base, target)
    legs = {name: amount for name, _, amount in report.legs()}
    assert abs(report.tie_out_residual()) < 1e-6
    assert legs["FIXING_SURPRISE"] == pytest.approx(book.npv(target) - book.npv(carried), rel=1e-9)
    assert surprise > 0.005 and legs["FIXING_SURPRISE"] > 1e5
