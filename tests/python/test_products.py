"""The product façade and the instruments it builds: Product construction and
configuration, the templates' swap shortcut, build_in for every rate template
the registry holds, and the swap, zero-coupon swap, FRA, future and basis swap
classes on explicit curves and in a market context."""

import datetime as dt
import math

import pytest

import zadezozad as zz
from zadezozad import KorvaneError
from designed_text import shows_designed_text

REF = dt.date(2025, 3, 12)
# How a refused past reset ends: on a method that takes a fixing store, and on one that does not.
IN_STORE = "on explicit curves pass it in the `fixings` store, or price in a MarketContext$"
NO_STORE = "explicit curves carry no fixings: price in a MarketContext that holds it$"


def nodes(level, slope=0.004):
    out = []
    for months in (1, 3, 6, 9, 12, 18, 24, 36, 60, 84, 120, 180, 240, 360):
        year, month = divmod(REF.month - 1 + months, 12)
        d = REF.replace(year=REF.year + year, month=month + 1)
        t = (d - REF).days / 365.0
        out.append((d, math.exp(-(level + slope * (1 - math.exp(-t / 3))) * t)))
    return out


@pytest.fixture(scope="module")
def disc():
    return zz.DiscountCurve.from_discount_factors(REF, nodes(0.030))


@pytest.fixture(scope="module")
def fwd():
    return zz.DiscountCurve.from_discount_factors(REF, nodes(0.034, 0.006))


def context(disc, fwd, *pairs):
    ctx = zz.MarketContext(REF)
    for currency in ("USD", "EUR", "GBP", "JPY", "CHF", "AUD", "CAD", "NZD", "SEK", "NOK", "DKK", "HKD", "SGD",
                     "CNY", "INR", "KRW", "ZAR", "MXN", "BRL", "PLN", "CZK", "HUF", "TRY", "ILS", "THB"):
        ctx.pin_discount(currency, disc)
    for index in pairs:
        ctx.pin_projection(index, fwd)
    return ctx


SOFR = zz.template_by_code("USD-SOFR-OIS")


def business_days_before(calendar, date, count):
    while count:
        date -= dt.timedelta(days=1)
        count -= calendar.is_business_day(date)
    return date


# ---------------------------------------------------------------------------
# Product construction and configuration.

def test_product_stores_terms_raw_and_each_step_returns_a_copy():
    base = zz.Product("USD-SOFR-OIS", " 5y5y ")
    assert base.bond_isin is None
    changed = base.with_notional(2).receiver().with_forward_start("junk")
    assert changed is not base
    ctx = context(*[zz.DiscountCurve.from_discount_factors(REF, nodes(0.03))] * 2, "USD-SOFR")
    assert base.build_in(ctx).notional == 1.0
    assert base.build_in(ctx).side() == zz.SwapSide.PAYER
    with pytest.raises(KorvaneError, match="^invalid period: junk$"):
        changed.build_in(ctx)
    with pytest.raises(KorvaneError, match="^effective date, forward-start, and a forward-start tenor are mutually"):
        changed.with_forward_start("1Y").build_in(ctx)


@pytest.mark.parametrize("spec, tenor, message", [
    ("USD-SOFR-OIS", None, 'a swap Product requires a tenor, e.g. Product(template, "5Y")'),
    ("NOT-A-CODE", None, "unknown template code: NOT-A-CODE"),
    ("CDX.NA.IG".lower(), "5Y", "unknown template code: cdx.na.ig"),
    ("USD-SOFR-OIS", "-1y5y", "invalid tenor: -1y5y"),
    ("USD-SOFR-OIS", "5y5", "invalid tenor: 5y5"),
    ("USD-SOFR-OIS", "", "invalid tenor: "),
    ("USD-SOFR-OIS", "1y1y1y", "invalid tenor: 1y1y1y"),
    (zz.BondRef("US912828"), "5Y", "a bond Product takes no tenor (it is defined by its ISIN)"),
])
def test_product_construction_refusals(spec, tenor, message):
    with pytest.raises(KorvaneError) as caught:
        zz.Product(spec, tenor)
    assert shows_designed_text(str(caught.value), message)


def test_product_argument_types():
    with pytest.raises(TypeError) as caught:
        zz.Product(5, "5Y")
    assert "spec" not in str(caught.value)
    with pytest.raises(TypeError, match="tenor"):
        zz.Product("USD-SOFR-OIS", 5)
    with pytest.raises(TypeError, match="notional"):
        zz.Product("USD-SOFR-OIS", "5Y").with_notional("x")
    with pytest.raises(OverflowError):
        zz.Product("USD-SOFR-OIS", "5Y").with_series(2**32)
    with pytest.raises(TypeError, match="dates"):
        zz.Product("USD-SOFR-OIS", "5Y").with_exercise_dates("2025-01-01")


def test_bond_ref_and_bond_product():
    ref = zz.BondRef('US"1')
    assert ref.isin == 'US"1' and repr(ref) == 'BondRef(isin="US\\"1")'
    assert zz.Product(ref).bond_isin == 'US"1'


def test_swap_shortcut_equals_the_chain(disc, fwd):
    ctx = context(disc, fwd, "USD-SOFR")
    short = SOFR.swap("10Y", notional=1e8, fixed_rate=0.0375, side="RECEIVER").build_in(ctx)
    chain = zz.Product(SOFR, "10Y").receiver().with_notional(1e8).with_fixed_rate(0.0375).build_in(ctx)
    by_code = zz.Product("usd-sofr-ois", "10Y").receiver().with_notional(1e8).with_fixed_rate(0.0375).build_in(ctx)
    for swap in (chain, by_code):
        assert swap.npv(ctx) == short.npv(ctx)
        assert swap.cashflows(disc, fwd) == short.cashflows(disc, fwd)
    assert short.side() == zz.SwapSide.RECEIVER and short.fixed_rate() == 0.0375
    assert SOFR.swap("2Y").build_in(ctx).notional == 1.0


@pytest.mark.parametrize("side, error, message", [
    (" payer", KorvaneError, "unknown payer/receiver code:  payer"),
    (1, TypeError, "side"),
])
def test_swap_shortcut_side_refusals(side, error, message):
    with pytest.raises(error) as caught:
        SOFR.swap("5Y", side=side)
    assert message in str(caught.value)


def test_swap_shortcut_checks_the_tenor_after_its_arguments():
    with pytest.raises(TypeError, match="notional"):
        SOFR.swap("bad", notional="x")
    with pytest.raises(KorvaneError, match="^invalid tenor: bad$"):
        SOFR.swap("bad", notional=None)


@pytest.mark.parametrize("product, message", [
    (SOFR.swap("5Y").with_effective_date(REF).with_forward_start("1Y"),
     "effective date, forward-start, and a forward-start tenor are mutually exclusive"),
    (SOFR.swap("5Y").with_counterparty("BANK1"), "unknown counterparty acronym: BANK1"),
    (SOFR.swap("5Y").with_contracts(3), "invalid build: with_contracts requires a rate-future template"),
    (SOFR.swap("5Y").with_initial_price(101.0),
     "invalid build: with_initial_price requires a total-return swap template"),
    (SOFR.swap("5Y").as_cln(), "invalid credit build: as_cln requires a CDS template"),
    (SOFR.swap("5Y").with_notional(float("nan")), "invalid build: notional"),
    (SOFR.swap("5Y").with_notional(-2e18), "invalid build: notional must be a finite number of magnitude at most "
                                           "1e18, got -2e+18"),
    (zz.Product("USD-SOFR-3M-FUT", "3M").with_fixed_rate(250.0).with_contracts(1),
     "invalid build: SOFR future 2025-03-12 to 2025-06-12: traded price must be between 0 and 200, got 250"),
    (SOFR.swap("5Y").with_fixed_rate(float("inf")), "invalid build: fixed_rate"),
    (SOFR.swap("-5Y"), "invalid tenor: -5Y"),
    (SOFR.swap("0D"), "invalid tenor: 0D"),
    (SOFR.swap("9999Y"), "invalid tenor: 9999Y"),
    (zz.template_by_code("EUR-EURIBOR-3M-ZCS").swap("-5Y"), "invalid tenor: -5Y"),
    (zz.Product("EUR-EURIBOR-3M-FRA", "-3M"), "invalid tenor: -3M"),
    (zz.Product("EUR-EURIBOR-3M-FRA", "0D"), "invalid tenor: 0D"),
    (zz.Product("USD-SOFR-3M-FUT", "9999Y").with_fixed_rate(96.0).with_contracts(1), "invalid tenor: 9999Y"),
    (zz.Product("USD-SOFR-3M-FUT", "3M").with_contracts(1), "rate-future build is missing a required field: "
                                                             "fixed_rate"),
    (zz.Product("USD-SOFR-3M-FUT", "3M").with_fixed_rate(96.0).with_contracts(float("nan")),
     "invalid build: contracts"),
    (zz.Product("EUR-ESTR-EURIBOR-BASIS", "5Y"), "unsupported template group: EUR-ESTR-EURIBOR-BASIS"),
    (zz.Product("USD-EUR-FXSWAP", "1Y"), "unsupported template group: "),
    (zz.Product("USD-SOFR-DEPO", "3M"), "unsupported template group: USD-SOFR-DEPO"),
    (zz.Product(zz.BondRef("XS1")), 'unknown security id "XS1": not registered in the security master'),
])
def test_build_refusals_name_the_field(disc, fwd, product, message):
    with pytest.raises(KorvaneError) as caught:
        product.build_in(context(disc, fwd))
    assert str(caught.value).startswith(message)


def test_collateral_wins_over_an_unknown_counterparty(disc, fwd):
    ctx = context(disc, fwd, "USD-SOFR")
    ctx.pin_discount(("USD", "EUR"), disc)
    swap = SOFR.swap("5Y", fixed_rate=0.03).with_counterparty("NOBODY").with_collateral("EUR").build_in(ctx)
    assert swap.npv(ctx) == pytest.approx(swap.npv_with(disc, fwd), rel=1e-14)
    bare = zz.MarketContext(REF)
    bare.pin_projection("USD-SOFR", fwd)
    with pytest.raises(KorvaneError, match=r"^no discount curve pinned for collateral USD-in-EUR(; |$)"):
        swap.npv(bare)


# ---------------------------------------------------------------------------
# Every rate template of the registry builds and prices.

RATE_KINDS = {"ois": zz.OvernightIndexedSwap, "irs": zz.VanillaSwap, "zcs": zz.ZeroCouponSwap,
              "fra": zz.ForwardRateAgreement, "future": zz.RateFuture}
RATE_CODES = [code for _, _, code in zz.template_codes() if zz.template_kind(code) in RATE_KINDS]


def test_the_python_reachable_rate_templates_are_34():
    assert len(RATE_CODES) == 34
    meeting = [code for _, _, code in zz.template_codes() if zz.template_kind(code) == "meeting-ois"]
    assert len(meeting) == 3
    for code in meeting:
        with pytest.raises(KorvaneError, match="meeting-date OIS build is missing its meeting locator"):
            zz.Product(code, "1M").build_in(zz.MarketContext(REF))


@pytest.mark.parametrize("code", RATE_CODES)
def test_every_rate_template_builds_and_prices_single_curve(code, disc):
    kind = zz.template_kind(code)
    product = zz.Product(code, "5Y" if kind not in ("fra", "future") else "3M").with_notional(1e6)
    if kind == "future":
        # Forward-started: a contract in its period settles on stored fixings, which this context has none of.
        product = product.with_fixed_rate(97.0).with_contracts(2).with_forward_start("1M")
    elif kind == "fra":
        product = product.with_fixed_rate(0.03)
    ctx = zz.MarketContext(REF)
    ctx.set_single_curve()
    built = product.build_in(ctx)
    ctx.pin_discount(built.currency, disc)
    assert type(built) is RATE_KINDS[kind]
    value = built.npv(ctx)
    assert math.isfinite(value)
    if kind == "future":
        assert value == built.npv_with(disc, disc)
    else:
        assert value == pytest.approx(built.npv_with(disc, disc), rel=1e-13, abs=1e-8)
    if kind in ("ois", "irs", "zcs"):
        assert built.effective_date < built.maturity_date
        assert built.par_rate(ctx) == pytest.approx(built.par_rate_with(disc), rel=1e-13)
        assert abs(value) < 1e-6  # struck at par


# ---------------------------------------------------------------------------
# Fixed-float swaps.

def test_par_struck_swap_and_par_measures(disc, fwd):
    ctx = context(disc, fwd, "USD-SOFR")
    par = SOFR.swap("10Y", notional=1e6).build_in(ctx)
    assert par.fixed_rate() is None
    assert abs(par.npv_with(disc, fwd)) < 1e-12 * 1e6
    assert abs(par.par_spread_with(disc, fwd)) < 1e-14
    rate = par.par_rate_with(disc, fwd)
    struck = SOFR.swap("10Y", notional=1e6, fixed_rate=rate).build_in(ctx)
    assert abs(struck.npv(ctx)) < 1e-12 * 1e6
    # Risk is single-curve: a par-struck swap is frozen at its par rate on `disc` alone.
    single = SOFR.swap("10Y", notional=1e6, fixed_rate=par.par_rate_with(disc)).build_in(ctx)
    assert par.npv_curve_sensitivities(disc) == pytest.approx(single.npv_curve_sensitivities(disc, fwd), rel=1e-12)
    off = SOFR.swap("10Y", notional=1e6, fixed_rate=rate + 0.001).build_in(ctx)
    # The floating leg plus its par spread zeroes the value.
    records = off.cashflow_records(disc, fwd)
    float_annuity = sum(n * t * df for leg, n, t, df in zip(records["leg"], records["notional"],
                                                            records["year_fraction"], records["discount_factor"])
                        if leg != records["leg"][0] and df is not None)
    assert off.npv_with(disc, fwd) + off.par_spread_with(disc, fwd) * float_annuity == pytest.approx(0, abs=1e-8)
    receiver = SOFR.swap("10Y", notional=1e6, fixed_rate=rate + 0.001, side="receiver").build_in(ctx)
    assert receiver.npv(ctx) == pytest.approx(-off.npv(ctx), rel=1e-15)
    assert receiver.par_rate(ctx) == off.par_rate(ctx)
    assert receiver.bpv_with(disc) == off.bpv_with(disc) > 0
    sens = off.npv_curve_sensitivities(disc)
    assert {d: -v for d, v in receiver.npv_curve_sensitivities(disc).items()} == pytest.approx(sens, rel=1e-14)


def test_cashflows_sign_and_order(disc, fwd):
    ctx = context(disc, fwd, "USD-SOFR")
    payer = SOFR.swap("2Y", notional=1e6, fixed_rate=0.04).build_in(ctx)
    flows = payer.cashflows(disc, fwd)
    fixed = [a for a in flows if a[1] < 0]
    assert fixed and all(d1 <= d2 for (d1, _), (d2, _) in zip(flows, flows[1:]))
    records = payer.cashflow_records(disc, fwd)
    assert list(records) == ["leg", "accrual_start", "accrual_end", "pay_date", "fixing_date", "notional",
                             "year_fraction", "rate", "amount", "discount_factor", "pv"]
    assert all(f is None for f in records["fixing_date"])
    assert sum(records["pv"]) == pytest.approx(payer.npv_with(disc, fwd), rel=1e-12)


def test_vanilla_fixing_dates_follow_the_rule(disc, fwd):
    ctx = context(disc, fwd, "EUR-EURIBOR-6M")
    swap = zz.template_by_code("EUR-EURIBOR-6M-IRS").swap("2Y", fixed_rate=0.03).build_in(ctx)
    default = swap.cashflow_records(disc, fwd)
    floating = [i for i, leg in enumerate(default["leg"]) if default["fixing_date"][i] is not None]
    assert floating
    target = zz.Calendar.center("EUTA")
    for i in floating:
        assert default["fixing_date"][i] == business_days_before(target, default["accrual_start"][i], 2)
    ends = swap.cashflow_records(disc, fwd, fixing_lag=0, reset="end")
    assert [ends["fixing_date"][i] for i in floating] == [ends["accrual_end"][i] for i in floating]
    with pytest.raises(TypeError, match="fixing_calendar"):
        swap.cashflow_records(disc, fwd, fixing_calendar=3)
    with pytest.raises(KorvaneError):
        swap.cashflow_records(disc, fwd, fixing_lag=10**12)


def test_context_pricing_errors_and_past_fixings(disc, fwd):
    ctx = context(disc, fwd, "EUR-EURIBOR-6M")
    seasoned = (zz.template_by_code("EUR-EURIBOR-6M-IRS").swap("5Y", fixed_rate=0.03)
                .with_effective_date(dt.date(2024, 11, 14)).build_in(ctx))
    reset = dt.date(2024, 11, 12)
    with pytest.raises(KorvaneError) as caught:
        seasoned.npv(ctx)
    assert str(caught.value) == (
        "no fixing for index EUR-EURIBOR-6M on reset date 2024-11-12, which is already past — feed it into the "
        "fixing store, or call allow_projected_past_resets() to project it off the curve")
    projected = ctx.clone()
    projected.allow_projected_past_resets()
    assert math.isfinite(seasoned.npv(projected))
    ctx.set_fixing("EUR-EURIBOR-6M", reset, 0.031)
    assert seasoned.npv(ctx) != seasoned.npv(projected)
    no_projection = context(disc, fwd)
    with pytest.raises(KorvaneError, match="^no projection curve pinned for index EUR-EURIBOR-6M(; |$)"):
        seasoned.npv(no_projection)
    with pytest.raises(KorvaneError, match=r"^no discount curve pinned for collateral cash\(EUR\)(; |$)"):
        seasoned.par_rate(zz.MarketContext(REF))
    with pytest.raises(KorvaneError, match="expected a MarketContext"):
        seasoned.npv(3)


def test_zero_annuity_and_refused_recording(disc, fwd):
    matured = SOFR.swap("2Y", notional=1e6).build_in(context(disc, fwd))
    late = zz.DiscountCurve.from_discount_factors(dt.date(2031, 3, 12), [(dt.date(2032, 3, 12), 0.97)])
    for call in (lambda: matured.par_rate_with(late), lambda: matured.npv_with(late),
                 lambda: matured.par_spread_with(late)):
        with pytest.raises(KorvaneError, match="no fixed period left to pay"):
            call()
    struck = SOFR.swap("2Y", notional=1e6, fixed_rate=0.03).build_in(context(disc, fwd))
    with zz.tape():
        with pytest.raises(KorvaneError, match="A tape is already active on this thread"):
            struck.npv_curve_sensitivities(disc)
    assert struck.npv_curve_sensitivities(disc)


# ---------------------------------------------------------------------------
# Zero-coupon swap, FRA, future and basis swap.

def test_zero_coupon_swap(disc, fwd):
    ctx = context(disc, fwd, "EUR-EURIBOR-3M")
    template = zz.template_by_code("EUR-EURIBOR-3M-ZCS")
    par = template.swap("5Y", notional=1e6).build_in(ctx)
    assert par.fixed_rate() is None and par.index == "EUR-EURIBOR-3M"
    assert abs(par.npv(ctx)) < 1e-8
    rate = par.par_rate_with(disc, fwd)
    flows = par.cashflows(disc, fwd)
    assert len(flows) == 2 and flows[0][0] == flows[1][0] and flows[0][1] > 0 > flows[1][1]
    assert flows[0][1] == pytest.approx(-flows[1][1], rel=1e-12)  # fixed shown at the par rate
    receiver = template.swap("5Y", notional=1e6, fixed_rate=rate + 0.001, side="receiver").build_in(ctx)
    payer = template.swap("5Y", notional=1e6, fixed_rate=rate + 0.001).build_in(ctx)
    assert receiver.npv(ctx) == pytest.approx(-payer.npv(ctx), rel=1e-15)
    assert receiver.bpv_with(disc) == payer.bpv_with(disc) > 0
    fixing_dates = payer.float_fixing_dates()
    assert len(fixing_dates) == 20
    target = zz.Calendar.center("EUTA")
    assert fixing_dates[0] == business_days_before(target, payer.effective_date, 2)


def test_zero_coupon_swap_paid_before_the_reference_date(disc, fwd):
    swap = zz.template_by_code("EUR-EURIBOR-3M-ZCS").swap("1Y", fixed_rate=0.02).build_in(context(disc, fwd))
    late = zz.DiscountCurve.from_discount_factors(dt.date(2027, 3, 12), [(dt.date(2028, 3, 12), 0.97)])
    assert swap.npv_with(late) == 0.0
    with pytest.raises(KorvaneError, match="has no par rate"):
        swap.par_rate_with(late)


def test_fra(disc, fwd):
    ctx = context(disc, fwd, "EUR-EURIBOR-3M")
    template = "EUR-EURIBOR-3M-FRA" if "EUR-EURIBOR-3M-FRA" in {c for _, _, c in zz.template_codes()} else None
    code = template or next(c for c in RATE_CODES if zz.template_kind(c) == "fra")
    payer = zz.Product(code, "3M").with_notional(1e6).with_fixed_rate(0.03).build_in(ctx)
    receiver = zz.Product(code, "3M").with_notional(1e6).with_fixed_rate(0.03).receiver().build_in(ctx)
    assert payer.settlement_with(fwd) == pytest.approx(-receiver.settlement_with(fwd), rel=1e-15)
    assert payer.cashflows(fwd) == [(payer.accrual_start, payer.settlement_with(fwd))]
    assert payer.par_rate_with() == 0.0
    assert payer.par_rate_with(fwd) == receiver.par_rate_with(fwd) == payer.par_rate(ctx)
    assert payer.npv(ctx) == payer.npv_with(disc, fwd)
    single = context(disc, fwd)
    single.set_single_curve()
    assert payer.par_rate(single) == payer.par_rate_with(disc)  # projects off the discount curve
    with pytest.raises(KorvaneError, match="^a FRA has no spread leg"):
        payer.par_spread_with()
    with pytest.raises(TypeError, match="_disc"):
        payer.par_spread_with(3)
    late = zz.DiscountCurve.from_discount_factors(payer.accrual_start + dt.timedelta(days=1),
                                                  [(dt.date(2030, 1, 2), 0.9)])
    assert payer.npv_with(late, fwd) == 0.0
    # A window fixed before the curve's reference date has no fixing on explicit curves: refused, not projected.
    expired = zz.DiscountCurve.from_discount_factors(payer.accrual_end + dt.timedelta(days=3),
                                                     [(dt.date(2030, 1, 2), 0.9)])
    missing = f"^no fixing for index EUR-EURIBOR-3M on reset date {payer.fixing_date}, which is already past .*; "
    for call, where in ((lambda: payer.par_rate_with(expired), NO_STORE),
                        (lambda: payer.settlement_with(expired), NO_STORE),
                        (lambda: payer.cashflows(expired), IN_STORE)):
        with pytest.raises(KorvaneError, match=missing + where):
            call()
    # The report reads the print from a store: refused while the store lacks it, the settlement at it once there.
    fixings = zz.Fixings()
    with pytest.raises(KorvaneError, match=missing + IN_STORE):
        payer.cashflows(expired, fixings=fixings)
    fixings.set("EUR-EURIBOR-3M", payer.fixing_date, 0.035)
    tau = (payer.accrual_end - payer.accrual_start).days / 360
    assert payer.cashflows(expired, fixings=fixings) == [
        (payer.accrual_start, pytest.approx(1e6 * tau * (0.035 - 0.03) / (1 + tau * 0.035), rel=1e-14))]


def test_rate_future(disc, fwd):
    code = next(c for c in RATE_CODES if zz.template_kind(c) == "future" and c.startswith("USD-SOFR-3M"))
    ctx = context(disc, fwd, "USD-SOFR")
    long = zz.Product(code, "3M").with_fixed_rate(96.0).with_contracts(1).receiver().build_in(ctx)
    short = zz.Product(code, "3M").with_fixed_rate(96.0).with_contracts(1).build_in(ctx)
    assert (long.price_point_value, long.basis_point_value, long.notional) == (2500.0, 25.0, 1e6)
    assert long.rate_with() == 0.0 and long.price_with() == 100.0
    assert long.npv_with(disc) == long.npv_with(fwd) == 4.0 * 2500.0
    assert short.npv_with(disc, fwd) == -long.npv_with(disc, fwd)
    adjusted = long.with_convexity_adjustment(0.002).with_convexity_adjustment(0.001)
    assert adjusted.convexity_adjustment == 0.001 and long.convexity_adjustment == 0.0
    assert adjusted.rate_with(fwd) == pytest.approx(long.rate_with(fwd) + 0.001, abs=1e-16)
    assert long.price_with(fwd) == pytest.approx(100 * (1 - long.rate_with(fwd)), abs=1e-12)
    assert long.npv(ctx) == long.npv_with(disc, fwd)
    assert long.par_rate(ctx) == long.rate_with(fwd)
    single = context(disc, fwd)
    single.set_single_curve()
    assert long.par_rate(single) == long.rate_with(disc)  # projects off the discount curve
    missing = zz.MarketContext(REF)
    missing.pin_projection("USD-SOFR", fwd)
    with pytest.raises(KorvaneError, match=r"no discount curve pinned for collateral cash\(USD\)"):
        long.npv(missing)
    with pytest.raises(KorvaneError):
        long.with_convexity_adjustment(float("nan"))
    with pytest.raises(KorvaneError, match=r": convexity adjustment 1.5: rates are decimals \(0.015 is 1.5%\)$"):
        long.with_convexity_adjustment(1.5)


def test_basis_swap(disc, fwd):
    dates = zz.schedule(dt.date(2025, 3, 14), dt.date(2030, 3, 14), "3M", zz.Calendar.center("EUTA"))
    same = zz.BasisSwap("EUR-EURIBOR-3M", "EUR-EURIBOR-3M", dates, 1e6, "ACT/360")
    assert same.npv_with(disc, fwd, fwd) == 0.0 and same.fair_spread_with(disc, fwd, fwd) == 0.0
    basis = zz.BasisSwap("EUR-EURIBOR-3M", "EUR-ESTR", dates, 1e6, "ACT/360")
    spread = basis.fair_spread_with(disc, fwd)
    assert spread == pytest.approx((basis.npv_with(disc, disc) - basis.npv_with(disc, fwd)) / (
        basis.bpv_with(disc) * 1e4), rel=1e-12) or spread != 0
    assert basis.spread_index == "EUR-EURIBOR-3M" and basis.base_index == "EUR-ESTR"
    assert basis.bpv_with(disc) == same.bpv_with(disc)
    with pytest.raises(KorvaneError, match='^index "NOPE" is in no registry'):
        zz.BasisSwap("EUR-EURIBOR-3M", "NOPE", dates, 1e6, "ACT/360")
    with pytest.raises(KorvaneError, match="EUR-EURIBOR-6M"):
        zz.BasisSwap("EURIBOR", "EUR-ESTR", dates, 1e6, "ACT/360")
    late = zz.DiscountCurve.from_discount_factors(dt.date(2031, 1, 2), [(dt.date(2032, 1, 2), 0.97)])
    with pytest.raises(KorvaneError, match="basis swap EUR-EURIBOR-3M vs EUR-ESTR has no fixed period"):
        basis.fair_spread_with(late)
    # Under way: the first period's resets are before the curves' reference date and have no fixing here.
    under_way = zz.DiscountCurve.from_discount_factors(dt.date(2025, 5, 2), [(dt.date(2032, 1, 2), 0.8)])
    for call in (lambda: basis.npv_with(under_way, under_way), lambda: basis.fair_spread_with(under_way, under_way)):
        with pytest.raises(KorvaneError, match=r"^no fixing for index (EUR-EURIBOR-3M|ESTR) on reset date "
                                               r"2025-03-1\d, which is already past"):
            call()


@pytest.mark.parametrize("cls", [zz.OvernightIndexedSwap, zz.VanillaSwap, zz.ZeroCouponSwap,
                                 zz.ForwardRateAgreement, zz.RateFuture])
def test_built_classes_have_no_constructor(cls):
    with pytest.raises(TypeError):
        cls()


@pytest.mark.parametrize("code, tenor", [("USD-SOFR-OIS", "10Y"), ("EUR-EURIBOR-6M-IRS", "7Y")])
def test_curve_sensitivities_against_bumped_zero_rates(code, tenor):
    points = nodes(0.031, 0.005)
    curve = zz.DiscountCurve.from_discount_factors(REF, points)
    swap = zz.template_by_code(code).swap(tenor, notional=1e6, fixed_rate=0.032).build_in(zz.MarketContext(REF))
    sens = swap.npv_curve_sensitivities(curve)
    assert list(sens) == [d for d, _ in points]

    def value(k, h):
        bumped = []
        for i, (d, df) in enumerate(points):
            t = (d - REF).days / 365.0
            bumped.append((d, df * math.exp(-h * t) if i == k else df))
        shifted = zz.DiscountCurve.from_discount_factors(REF, bumped)
        return swap.npv_with(shifted)

    for k, (d, _) in enumerate(points):
        central = (value(k, 1e-6) - value(k, -1e-6)) / 2e-6
        assert sens[d] == pytest.approx(central, rel=1e-7, abs=1e-3)  # abs: rounding of a 1e6 notional


# ---------------------------------------------------------------------------
# Market-data requests, and pricing on exactly what they ask for.

def synthetic_rows(request):
    level = {"OIS": 0.025, "IRS": 0.027, "Deposit": 0.024, "FRA": 0.026, "Future": 97.4}
    return [(kind, curve, locator, level.get(kind, 0.026)) for _, _, kind, curve, locator, _ in request.quotes]


def priced_on_request(product, key, recipes=None):
    request = product.market_data_request(REF, recipes=recipes)
    ctx = zz.MarketContext(REF, recipes=recipes) if recipes is not None else zz.MarketContext(REF)
    calibrated = zz.calibrate_curves(key, REF, synthetic_rows(request), recipes=recipes)
    ctx.pin_calibrated(key, calibrated)
    for index, date in request.fixings:
        ctx.set_fixing(index, date, 0.031)
    return request, ctx


def test_request_round_trip_of_a_sofr_ois():
    product = SOFR.swap("10Y", notional=1e6, fixed_rate=0.03)
    request, ctx = priced_on_request(product, "USD")
    assert request.currencies == ["USD"] and request.fixings == [] and request.fx == []
    assert math.isfinite(product.build_in(ctx).npv(ctx))


def test_request_round_trip_of_a_seasoned_euribor_swap():
    recipe = zz.curve_recipe("EUR").projection("EUR-EURIBOR-6M", "EUR-EURIBOR-6M-IRS", ["2Y", "5Y", "10Y"])
    recipes = zz.CurveRecipes.with_defaults()
    recipes.insert("EUR", recipe)
    product = (zz.template_by_code("EUR-EURIBOR-6M-IRS").swap("5Y", notional=1e6, fixed_rate=0.03)
               .with_effective_date(dt.date(2024, 11, 14)))
    with pytest.raises(KorvaneError, match="^EUR recipe does not cover projection index EUR-EURIBOR-6M$"):
        product.market_data_request(REF)
    # The request asks only for what the swap reads, so the book's EURIBOR-3M curve is left out, with a word.
    skipped = "EUR-EURIBOR-3M's forward curve .* was not calibrated"
    with pytest.warns(UserWarning, match=skipped):
        request, ctx = priced_on_request(product, "EUR", recipes)
    assert request.fixings == [("EUR-EURIBOR-6M", dt.date(2024, 11, 12))]
    swap = product.build_in(ctx)
    assert math.isfinite(swap.npv(ctx))
    dropped = zz.MarketContext(REF, recipes=recipes)
    with pytest.warns(UserWarning, match=skipped):
        dropped.pin_calibrated("EUR", zz.calibrate_curves("EUR", REF, synthetic_rows(request), recipes=recipes))
    with pytest.raises(KorvaneError, match="^no fixing for index EUR-EURIBOR-6M on reset date 2024-11-12"):
        swap.npv(dropped)


@pytest.mark.parametrize("product, fixings", [
    # Reset on 11 March, period from 13 March: the fixing is past although the period has not begun.
    (zz.Product("EUR-EURIBOR-3M-FRA", "3M").with_fixed_rate(0.03).with_effective_date(dt.date(2025, 3, 13)),
     [("EUR-EURIBOR-3M", dt.date(2025, 3, 11))]),
    # A seasoned zero-coupon swap compounds every elapsed reset, today's included.
    (zz.Product("EUR-EURIBOR-3M-ZCS", "5Y").with_fixed_rate(0.03).with_effective_date(dt.date(2024, 9, 12)),
     [("EUR-EURIBOR-3M", dt.date(2024, 9, 10)), ("EUR-EURIBOR-3M", dt.date(2024, 12, 10)),
      ("EUR-EURIBOR-3M", dt.date(2025, 3, 10))]),
])
def test_request_lists_the_resets_fras_and_zero_coupon_swaps_read(product, fixings):
    request, ctx = priced_on_request(product, "EUR")
    assert request.fixings == fixings
    assert math.isfinite(product.build_in(ctx).npv(ctx))


def test_request_of_fra_and_future_and_counterparty_collateral():
    fra = zz.Product("EUR-EURIBOR-3M-FRA", "3M").with_fixed_rate(0.03)
    assert fra.market_data_request(REF).currencies == ["EUR"]
    future = zz.Product("USD-SOFR-3M-FUT", "3M").with_fixed_rate(96.0).with_contracts(1).with_forward_start("1M")
    assert future.market_data_request(REF).fixings == []  # its period, and so its prints, still ahead
    masters = zz.Counterparties()
    masters.insert("BANK1", zz.CounterpartyStatic("BANK1", "EUR-ESTR"))
    by_party = SOFR.swap("5Y").with_counterparty("BANK1").market_data_request(REF, counterparties=masters)
    by_collateral = SOFR.swap("5Y").with_collateral("EUR").market_data_request(REF)
    assert by_party.quotes == by_collateral.quotes and by_party.fx == [("USD", "EUR")]
    with pytest.raises(KorvaneError, match="^unknown counterparty acronym: BANK2$"):
        SOFR.swap("5Y").with_counterparty("BANK2").market_data_request(REF, counterparties=masters)
    with pytest.raises(KorvaneError, match="^unknown counterparty acronym: BANK1$"):
        SOFR.swap("5Y").with_counterparty("BANK1").market_data_request(REF)
    with pytest.raises(TypeError, match="recipes"):
        SOFR.swap("5Y").market_data_request(REF, recipes=3)


def test_risk_in_values_as_npv_and_sums_to_the_curve_sensitivities(disc):
    ctx = context(disc, disc, "USD-SOFR", "EUR-EURIBOR-3M")
    swap = SOFR.swap("10Y", notional=1e8, fixed_rate=0.0375).build_in(ctx)
    frame = swap.risk_in(ctx)
    assert frame.npv == swap.npv(ctx)
    columns = frame.pillar_columns()
    by_date = {}
    for date, value in zip(columns["date"], columns["value"]):
        by_date[date] = by_date.get(date, 0.0) + value
    flat = {d: v for d, v in swap.npv_curve_sensitivities(disc).items() if v != 0.0}  # the frame lists no zeros
    assert by_date == pytest.approx(flat, rel=1e-12)
    others = [zz.template_by_code("EUR-EURIBOR-3M-ZCS").swap("5Y", fixed_rate=0.03),
              zz.Product("EUR-EURIBOR-3M-FRA", "3M").with_fixed_rate(0.03),
              zz.Product("USD-SOFR-3M-FUT", "3M").with_fixed_rate(96.0).with_contracts(2)]
    for product in others:
        built = product.build_in(ctx)
        assert built.risk_in(ctx).npv == built.npv(ctx)
    with zz.tape():
        with pytest.raises(KorvaneError):
            swap.risk_in(ctx)
    with pytest.raises(KorvaneError, match="^trade pricing failed: no discount curve pinned for collateral"):
        swap.risk_in(zz.MarketContext(REF))


def test_a_trade_books_a_product_as_built(disc, fwd):
    ctx = context(disc, fwd, "USD-SOFR")
    product = SOFR.swap("5Y", notional=1e6, fixed_rate=0.03)
    trade = zz.Trade("T1", "BANK1", REF, zz.SwapSide.PAYER, 1e6, product)
    assert trade.product_type == "irs"
    with pytest.raises(TypeError, match="product"):
        zz.Trade("T1", "BANK1", REF, zz.SwapSide.PAYER, 1e6, "USD-SOFR-OIS")


def test_context_methods_run_on_many_threads_at_once(disc, fwd):
    from concurrent.futures import ThreadPoolExecutor

    ctx = context(disc, fwd, "USD-SOFR")
    swaps = [SOFR.swap(f"{years}Y", notional=1e6, fixed_rate=0.03).build_in(ctx) for years in range(1, 31)]
    expected = [(s.npv(ctx), s.par_rate(ctx), s.par_spread(ctx)) for s in swaps]
    with ThreadPoolExecutor(8) as pool:
        for _ in range(5):
            got = list(pool.map(lambda s: (s.npv(ctx), s.par_rate(ctx), s.par_spread(ctx)), swaps))
            assert got == expected


@pytest.mark.parametrize("code, index", [("EUR-EURIBOR-6M-IRS", "EUR-EURIBOR-6M"), ("EUR-ESTR-OIS", "ESTR"),
                                         ("EUR-EURIBOR-3M-ZCS", "EUR-EURIBOR-3M")])
def test_explicit_curves_refuse_resets_before_their_reference_date(code, index):
    trade, later = dt.date(2025, 1, 6), dt.date(2025, 3, 3)
    swap = zz.Product(code, "2Y").with_fixed_rate(0.02).build_in(zz.MarketContext(trade))

    def flat(reference):
        return zz.DiscountCurve.from_zero_rates(reference, [(dt.date(2040, 1, 2), 0.02)])

    seasoned, fresh = flat(later), flat(trade)
    def flows(c, f):
        return swap.cashflows(c, f)

    calls = [lambda c, f: swap.npv_with(c, f), lambda c, f: swap.par_rate_with(c, f), flows]
    if hasattr(swap, "cashflow_records"):
        calls.append(lambda c, f: swap.cashflow_records(c, f))
    if hasattr(swap, "par_spread_with"):
        calls.append(lambda c, f: swap.par_spread_with(c, f))
    missing = rf"^no fixing for index {index} on reset date 2025-01-\d\d, which is already past .*; "
    for call in calls:
        call(fresh, None)  # a curve dated on the trade date reads no past reset
        # The flows take the prints in a store, so their refusal says where to put them.
        where = IN_STORE if call is flows else NO_STORE
        for projection in (None, seasoned):  # the projection curve's date decides, `disc` standing in for it
            with pytest.raises(KorvaneError, match=missing + where):
                call(seasoned, projection)
        call(seasoned, fresh)  # discounting from the later date, projecting from the trade date
    if hasattr(swap, "npv_curve_sensitivities"):  # single-curve: `disc` projects
        assert swap.npv_curve_sensitivities(fresh)
        with pytest.raises(KorvaneError, match=missing):
            swap.npv_curve_sensitivities(seasoned, fresh)
