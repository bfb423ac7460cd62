"""Products built from templates, priced against QuantLib on the same dates and
curves: SOFR and SONIA OIS, the EURIBOR 6M swap, the EURIBOR 3M zero-coupon
swap, FRAs and futures; and the OIS and vanilla-swap builds against MakeOIS and
MakeVanillaSwap with the templates' conventions.

Curves are log-linear discount factors on ACT/365.FIXED time, distinct for
discounting and projection; QuantLib's schedules are made from our dates;
realised fixings go into the context and into QuantLib's index (none on the
reference date)."""

import datetime as dt
import math

import pytest

import zadezozad as zz

ql = pytest.importorskip("QuantLib")
if ql.__version__ != "1.42.1":
    pytest.skip("the reference figures need QuantLib 1.42.1", allow_module_level=True)

TARGET = ql.TARGET()
USNY = ql.UnitedStates(ql.UnitedStates.Settlement)
# A SOFR swap settles on the days New York's banks are open and SOFR is published.
SOFR_DAYS = ql.JointCalendar(USNY, ql.UnitedStates(ql.UnitedStates.SOFR))
GBLO = ql.UnitedKingdom()
NOTIONAL = 1_000_000.0
TOL = 1e-10 * NOTIONAL  # per unit notional


def qd(d):
    return ql.Date(d.day, d.month, d.year)


def pd(d):
    return dt.date(d.year(), d.month(), d.dayOfMonth())


def pillars(reference, level, slope):
    months = [1, 3, 6, 9, 12, 18, 24, 36, 48, 60, 72, 84, 96, 108, 120, 132, 144, 156, 168, 180, 204, 228, 240,
              264, 288, 300, 324, 348, 360, 384]
    out = []
    for m in months:
        d = pd(qd(reference) + ql.Period(m, ql.Months))
        t = (d - reference).days / 365.0
        out.append((d, math.exp(-(level + slope * (1.0 - math.exp(-t / 4.0)) + 0.002 * math.sin(t)) * t)))
    return out


def curve_pair(reference, nodes):
    ours = zz.DiscountCurve.from_discount_factors(reference, nodes)
    theirs = ql.DiscountCurve([qd(reference)] + [qd(d) for d, _ in nodes], [1.0] + [df for _, df in nodes],
                              ql.Actual365Fixed())
    return ours, ql.YieldTermStructureHandle(theirs)


def fixing_value(d):
    return 0.03 + 0.0005 * math.sin(d.toordinal() / 7.0)


class Market:
    """Discount and projection curves at `reference`, ours in a context and QuantLib's."""

    def __init__(self, reference, currency, index, levels):
        ql.Settings.instance().evaluationDate = qd(reference)
        self.reference = reference
        self.disc, self.ql_disc = curve_pair(reference, pillars(reference, *levels[0]))
        self.proj, self.ql_proj = curve_pair(reference, pillars(reference, *levels[1]))
        self.ctx = zz.MarketContext(reference)
        self.ctx.pin_discount(currency, self.disc)
        self.ctx.pin_projection(index, self.proj)

    def fix(self, code, ql_index, dates):
        for d in dates:
            if d < self.reference:
                self.ctx.set_fixing(code, d, fixing_value(d))
                ql_index.addFixing(qd(d), fixing_value(d))


@pytest.fixture(autouse=True)
def _quantlib_state():
    """Our coupons fix on their own reset dates: QuantLib's indexed coupons, not its par ones."""
    ql.IborCoupon.createIndexedCoupons()


def dated_records(swap):
    """A swap's rows on a flat curve dated before its first reset: its dates, with no past reset to refuse (on
    explicit curves a seasoned swap's realised resets have no fixing)."""
    start = swap.effective_date - dt.timedelta(days=40)
    flat = zz.DiscountCurve.from_zero_rates(start, [(start + dt.timedelta(days=365 * 60), 0.03)])
    return swap.cashflow_records(flat, flat)


def legs_of(records):
    fixed = [i for i, leg in enumerate(records["leg"]) if leg == "Fixed"]
    floating = [i for i, leg in enumerate(records["leg"]) if leg == "Float"]
    return fixed, floating


def schedule_of(records, rows):
    return [records["accrual_start"][rows[0]]] + [records["accrual_end"][i] for i in rows]


def leg_pv(records, rows):
    return sum(records["pv"][i] or 0.0 for i in rows)


def ql_side(side):
    return ql.Swap.Payer if side == "payer" else ql.Swap.Receiver


def quantlib_ois(market, records, side, rate, index, day_count, lag, calendar):
    """QuantLib's OIS on our fixed schedule, discounted on the market's curve."""
    fixed_rows, _ = legs_of(records)
    schedule = ql.Schedule([qd(d) for d in schedule_of(records, fixed_rows)])
    swap = ql.OvernightIndexedSwap(ql_side(side), NOTIONAL, schedule, rate, day_count, index, 0.0, lag,
                                   ql.Following, calendar)
    swap.setPricingEngine(ql.DiscountingSwapEngine(market.ql_disc))
    return swap


def quantlib_euribor_swap(market, records, side, rate, index):
    """QuantLib's EURIBOR swap (30/360 fixed, ACT/360 floating) on our schedules."""
    fixed_rows, float_rows = legs_of(records)
    swap = ql.VanillaSwap(ql_side(side), NOTIONAL, ql.Schedule([qd(d) for d in schedule_of(records, fixed_rows)]),
                          rate, ql.Thirty360(ql.Thirty360.BondBasis),
                          ql.Schedule([qd(d) for d in schedule_of(records, float_rows)]), index, 0.0, ql.Actual360())
    swap.setPricingEngine(ql.DiscountingSwapEngine(market.ql_disc))
    return swap


def assert_swap(ours, market, theirs, float_npv, seasoned):
    npv = ours.npv(market.ctx)
    assert npv == pytest.approx(theirs.NPV(), abs=TOL)
    assert ours.par_rate(market.ctx) == pytest.approx(theirs.fairRate(), abs=1e-10)
    assert ours.bpv_with(market.disc) == pytest.approx(abs(theirs.fixedLegBPS()), abs=TOL)
    if seasoned:
        # Explicit curves hold no fixings: a realised reset is refused there, never projected.
        with pytest.raises(zz.KorvaneError, match="which is already past .*price in a MarketContext"):
            ours.cashflow_records(market.disc, market.proj)
        with pytest.raises(zz.KorvaneError, match="which is already past"):
            ours.npv_with(market.disc, market.proj)
        fixed_npv = theirs.fixedLegNPV()
    else:
        records = ours.cashflow_records(market.disc, market.proj)
        fixed_rows, _ = legs_of(records)
        fixed_npv = leg_pv(records, fixed_rows)
        assert fixed_npv == pytest.approx(theirs.fixedLegNPV(), abs=TOL)
        assert ours.npv_with(market.disc, market.proj) == pytest.approx(npv, abs=1e-9)
    assert npv - fixed_npv == pytest.approx(float_npv, abs=TOL)


OIS_CASES = [
    # code, QuantLib calendar, reference, tenor, effective date, side, rate
    ("USD-SOFR", USNY, dt.date(2025, 3, 12), "10Y", None, "payer", 0.0375),
    ("USD-SOFR", USNY, dt.date(2025, 3, 12), "10Y", None, "receiver", 0.0375),
    ("USD-SOFR", USNY, dt.date(2025, 3, 12), "5y5y", None, "payer", 0.04),
    ("USD-SOFR", USNY, dt.date(2025, 8, 6), "2Y", dt.date(2025, 3, 14), "payer", 0.0375),
    ("GBP-SONIA", GBLO, dt.date(2025, 3, 12), "7Y", None, "receiver", 0.04),
    ("GBP-SONIA", GBLO, dt.date(2025, 11, 5), "3Y", dt.date(2025, 3, 12), "payer", 0.04),
]


@pytest.mark.parametrize("code, calendar, reference, tenor, effective, side, rate", OIS_CASES)
def test_ois_matches_quantlib(code, calendar, reference, tenor, effective, side, rate):
    template = zz.template_by_code(f"{code}-OIS")
    market = Market(reference, code[:3], code, [(0.041, -0.006), (0.043, -0.007)])
    if code == "USD-SOFR":
        index = ql.Sofr(market.ql_proj)  # fixes on the days SOFR is published
        day_count = ql.Actual360()
    else:
        index = ql.Sonia(market.ql_proj)
        day_count = ql.Actual365Fixed()
    index.clearFixings()
    try:
        product = template.swap(tenor, notional=NOTIONAL, fixed_rate=rate, side=side)
        if effective:
            product = product.with_effective_date(effective)
            d = effective - dt.timedelta(days=10)
            days = []
            while d < reference:
                if index.fixingCalendar().isBusinessDay(qd(d)):
                    days.append(d)
                d += dt.timedelta(days=1)
            market.fix(code, index, days)
        ours = product.build_in(market.ctx)
        assert type(ours) is zz.OvernightIndexedSwap
        records = dated_records(ours) if effective else ours.cashflow_records(market.disc, market.proj)
        fixed_rows, float_rows = legs_of(records)
        assert schedule_of(records, float_rows) == schedule_of(records, fixed_rows)
        theirs = quantlib_ois(market, records, side, rate, index, day_count, template.to_dict()["payment_lag"],
                              calendar)
        assert [pd(cf.date()) for cf in theirs.fixedLeg()] == [records["pay_date"][i] for i in fixed_rows]
        assert_swap(ours, market, theirs, theirs.overnightLegNPV(), effective is not None)
    finally:
        index.clearFixings()


IRS_CASES = [
    (dt.date(2025, 3, 12), "10Y", None, "payer", 0.0275),
    (dt.date(2025, 3, 12), "10Y", None, "receiver", 0.0275),
    (dt.date(2025, 3, 12), "2y5y", None, "payer", 0.03),
    (dt.date(2026, 1, 21), "10Y", dt.date(2025, 3, 14), "receiver", 0.0275),
]


@pytest.mark.parametrize("reference, tenor, effective, side, rate", IRS_CASES)
def test_euribor_swap_matches_quantlib(reference, tenor, effective, side, rate):
    market = Market(reference, "EUR", "EUR-EURIBOR-6M", [(0.022, 0.008), (0.026, 0.009)])
    index = ql.Euribor6M(market.ql_proj)
    index.clearFixings()
    try:
        product = zz.template_by_code("EUR-EURIBOR-6M-IRS").swap(tenor, notional=NOTIONAL, fixed_rate=rate,
                                                                   side=side)
        if effective:
            product = product.with_effective_date(effective)
        ours = product.build_in(market.ctx)
        assert type(ours) is zz.VanillaSwap
        records = dated_records(ours) if effective else ours.cashflow_records(market.disc, market.proj)
        _, float_rows = legs_of(records)
        market.fix("EUR-EURIBOR-6M", index, [records["fixing_date"][i] for i in float_rows])
        theirs = quantlib_euribor_swap(market, records, side, rate, index)
        fixings = [pd(cf.fixingDate()) for cf in map(ql.as_floating_rate_coupon, theirs.floatingLeg())]
        assert fixings == [records["fixing_date"][i] for i in float_rows]
        assert_swap(ours, market, theirs, theirs.floatingLegNPV(), effective is not None)
    finally:
        index.clearFixings()


SEASONED_TRADES = [
    # template, trade date, tenor, side, fixed rate; valued on 2025-11-19
    ("USD-SOFR-OIS", dt.date(2023, 10, 11), "3Y", "payer", 0.045),
    ("USD-SOFR-OIS", dt.date(2024, 11, 20), "5Y", "receiver", 0.041),
    ("EUR-EURIBOR-6M-IRS", dt.date(2023, 3, 22), "10Y", "payer", 0.031),
    ("EUR-EURIBOR-6M-IRS", dt.date(2024, 9, 17), "5Y", "receiver", 0.0275),
]


@pytest.mark.parametrize("code, trade_date, tenor, side, rate", SEASONED_TRADES)
def test_seasoned_trades_value_like_quantlib_fed_the_same_fixings(code, trade_date, tenor, side, rate):
    """A trade builds at its trade date: paid coupons count nothing, current ones read the stored fixings."""
    reference = dt.date(2025, 11, 19)
    key = code[:-4]
    market = Market(reference, code[:3], key, [(0.041, -0.006), (0.043, -0.007)])
    overnight = code.endswith("-OIS")
    if overnight:
        index = ql.Sofr(market.ql_proj)
    else:
        index = ql.Euribor6M(market.ql_proj)
    index.clearFixings()
    try:
        product = zz.Product(zz.template_by_code(code), tenor).with_fixed_rate(rate)
        if overnight:
            days = [pd(d) for d in ql.Schedule(qd(trade_date), qd(reference), ql.Period(1, ql.Days),
                                                index.fixingCalendar(),
                                                ql.Following, ql.Following, ql.DateGeneration.Forward, False)]
            market.fix(key, index, days)
        built = product.with_notional(NOTIONAL).build_in(zz.MarketContext(trade_date))
        records = dated_records(built)
        if overnight:
            theirs = quantlib_ois(market, records, side, rate, index, ql.Actual360(), 2, USNY)
        else:
            _, float_rows = legs_of(records)
            market.fix(key, index, [records["fixing_date"][i] for i in float_rows])
            theirs = quantlib_euribor_swap(market, records, side, rate, index)
        trade = zz.Trade("S", "", trade_date, zz.SwapSide.PAYER if side == "payer" else zz.SwapSide.RECEIVER,
                         NOTIONAL, product)
        book = zz.Book("B", code[:3])
        book.add_trade(trade)
        assert trade.npv(market.ctx) == pytest.approx(theirs.NPV(), abs=TOL)
        assert book.value(market.ctx).npv == pytest.approx(theirs.NPV(), abs=TOL)
    finally:
        index.clearFixings()


@pytest.mark.parametrize("years, side, rate", [(10, "payer", 0.03), (5, "receiver", 0.025)])
def test_zero_coupon_swap_matches_quantlib(years, side, rate):
    reference = dt.date(2025, 3, 12)
    market = Market(reference, "EUR", "EUR-EURIBOR-3M", [(0.022, 0.008), (0.026, 0.009)])
    index = ql.Euribor3M(market.ql_proj)
    ours = zz.template_by_code("EUR-EURIBOR-3M-ZCS").swap(f"{years}Y", notional=NOTIONAL, fixed_rate=rate,
                                                           side=side).build_in(market.ctx)
    theirs = ql.ZeroCouponSwap(ql_side(side), NOTIONAL, qd(ours.effective_date), qd(ours.maturity_date), rate,
                               ql.Thirty360(ql.Thirty360.BondBasis), index, TARGET)
    theirs.setPricingEngine(ql.DiscountingSwapEngine(market.ql_disc))
    sub = ql.Schedule(qd(ours.effective_date), qd(ours.maturity_date), index.tenor(), index.fixingCalendar(),
                      index.businessDayConvention(), index.businessDayConvention(), ql.DateGeneration.Forward,
                      index.endOfMonth())
    assert ours.float_fixing_dates() == [pd(index.fixingDate(d)) for d in list(sub)[:-1]]
    assert ours.npv(market.ctx) == pytest.approx(theirs.NPV(), abs=TOL)
    assert ours.npv_with(market.disc, market.proj) == pytest.approx(theirs.NPV(), abs=TOL)
    par = ours.par_rate(market.ctx)
    assert par == pytest.approx(theirs.fairFixedRate(ql.Thirty360(ql.Thirty360.BondBasis)), abs=1e-10)
    # Closed form: s N DF (G - g(K)) with g(K) = (1 + K)^T - 1 and G the floating growth.
    t = ql.Thirty360(ql.Thirty360.BondBasis).yearFraction(qd(ours.effective_date), qd(ours.maturity_date))
    df = market.disc.discount(ours.maturity_date)
    growth = (1 + par) ** t
    s = 1 if side == "payer" else -1
    assert ours.npv_with(market.disc, market.proj) == pytest.approx(s * NOTIONAL * df * (growth - (1 + rate) ** t),
                                                                    abs=TOL)


@pytest.mark.parametrize("code, months, side, rate, reference", [
    ("EUR-EURIBOR-3M-FRA", "3m3m", "payer", 0.027, dt.date(2025, 3, 12)),
    ("EUR-EURIBOR-3M-FRA", "6m3m", "receiver", 0.025, dt.date(2025, 3, 12)),
    ("EUR-EURIBOR-6M-FRA", "1m6m", "payer", 0.028, dt.date(2025, 3, 12)),
    ("EUR-EURIBOR-3M-FRA", "3M", "payer", 0.027, dt.date(2025, 3, 12)),
    # Spot on 30 September, the month's last business day: the index's month-end rule ends the period on a
    # month end (31 December, 31 March), not on the 30th.
    ("EUR-EURIBOR-3M-FRA", "3M", "receiver", 0.027, dt.date(2025, 9, 26)),
    ("EUR-EURIBOR-6M-FRA", "6M", "payer", 0.028, dt.date(2025, 9, 26)),
])
def test_fra_matches_quantlib(code, months, side, rate, reference):
    key = code[:-4]
    market = Market(reference, "EUR", key, [(0.022, 0.008), (0.026, 0.009)])
    index = ql.Euribor3M(market.ql_proj) if "3M" in code else ql.Euribor6M(market.ql_proj)
    product = zz.Product(code, months).with_notional(NOTIONAL).with_fixed_rate(rate)
    ours = (product.receiver() if side == "receiver" else product).build_in(market.ctx)
    assert ours.index == key
    spot = TARGET.advance(qd(reference), 2, ql.Days)
    forward = months[:-2] if len(months) > 3 else "0D"
    assert ours.accrual_start == pd(TARGET.advance(spot, ql.Period(forward), ql.ModifiedFollowing))
    assert ours.accrual_end == pd(index.maturityDate(qd(ours.accrual_start)))
    position = ql.Position.Long if side == "payer" else ql.Position.Short
    theirs = ql.ForwardRateAgreement(index, qd(ours.accrual_start), qd(ours.accrual_end), position, rate, NOTIONAL,
                                     market.ql_disc)
    assert ours.npv(market.ctx) == pytest.approx(theirs.NPV(), abs=1e-12 * NOTIONAL)
    assert ours.par_rate(market.ctx) == pytest.approx(theirs.forwardRate().rate(), abs=1e-12)
    assert ours.fixing_date == pd(index.fixingDate(qd(ours.accrual_start)))
    tau = (ours.accrual_end - ours.accrual_start).days / 360.0
    f = ours.par_rate_with(market.proj)
    s = 1 if side == "payer" else -1
    closed = s * NOTIONAL * tau * (f - rate) / (1 + tau * f) * market.disc.discount(ours.accrual_start)
    assert ours.npv_with(market.disc, market.proj) == pytest.approx(closed, abs=1e-12 * NOTIONAL)


@pytest.mark.parametrize("code, index_code", [("USD-SOFR-3M-FUT", "USD-SOFR"), ("EUR-EURIBOR-3M-FUT",
                                                                                 "EUR-EURIBOR-3M")])
def test_future_price_and_point_values(code, index_code):
    reference = dt.date(2025, 3, 12)
    market = Market(reference, code[:3], index_code, [(0.041, -0.006), (0.043, -0.007)])
    template = zz.template_by_code(code)
    # Forward-started, so the price is the forward's: a contract in its period settles on published prints.
    future = (zz.Product(code, "6M").with_fixed_rate(96.0).with_contracts(3).receiver().with_forward_start("1M")
              .build_in(market.ctx))
    forward = market.ql_proj.forwardRate(qd(future.accrual_start), qd(future.accrual_end), ql.Actual360(),
                                         ql.Simple).rate()
    assert future.rate_with(market.proj) == pytest.approx(forward, abs=1e-13)
    price = 100 * (1 - forward)
    assert future.price_with(market.proj) == pytest.approx(price, abs=1e-11)
    ppv = template.contract_notional * template.contract_accrual * 0.01
    assert (future.price_point_value, future.basis_point_value) == (ppv, 3 * ppv * 0.01)
    assert future.npv(market.ctx) == pytest.approx(3 * ppv * (price - 96.0), abs=1e-8)


# ---------------------------------------------------------------------------
# Builds against QuantLib's swap factories.

VALUATION_DATES = [dt.date(2024, 12, 24), dt.date(2025, 1, 31), dt.date(2025, 2, 27), dt.date(2025, 2, 28),
                   dt.date(2025, 4, 17), dt.date(2025, 5, 23), dt.date(2025, 6, 30), dt.date(2025, 7, 3),
                   dt.date(2025, 8, 29), dt.date(2025, 10, 31), dt.date(2025, 11, 26), dt.date(2025, 12, 29),
                   dt.date(2026, 3, 31), dt.date(2028, 2, 25)]
# Spot on a leap day (2028-02-29), 10Y maturity adjusted off a Sunday: our swap schedules step forward from the
# start with a short final stub (2028-08-29 ... 2036-02-29), while QuantLib's backward rule steps back from the
# unadjusted termination 2038-02-28 (2028-08-28 ... 2036-02-28). The forward grid is the product builds' rule
# (the templates' date generation is not consulted); it is checked against QuantLib's Forward rule below. Only
# the tenors whose schedules differ are expected to fail, strictly, so the others still check something.
LEAP_SPOT = dt.date(2028, 2, 25)


def expect_leap_day_difference(request, valuation, tenor, differing):
    if valuation == LEAP_SPOT and tenor in differing:
        request.applymarker(pytest.mark.xfail(
            strict=True, reason="our schedules run forward from a leap-day start, QuantLib's backward"))


def float_and_fixed_schedules(swap, disc):
    records = swap.cashflow_records(disc)
    fixed_rows, float_rows = legs_of(records)
    return schedule_of(records, fixed_rows), schedule_of(records, float_rows)


@pytest.mark.parametrize("valuation", VALUATION_DATES)
@pytest.mark.parametrize("tenor", ["2Y", "10Y"])
def test_ois_build_matches_make_ois(request, valuation, tenor):
    expect_leap_day_difference(request, valuation, tenor, {"10Y"})
    ql.Settings.instance().evaluationDate = qd(valuation)
    index = ql.Sofr()
    theirs = ql.MakeOIS(ql.Period(tenor), index, 0.03, settlementDays=2, paymentLag=2, calendar=SOFR_DAYS,
                        paymentCalendar=SOFR_DAYS, fixedLegDayCount=ql.Actual360(), paymentFrequency=ql.Annual,
                        convention=ql.ModifiedFollowing, terminationDateConvention=ql.ModifiedFollowing,
                        dateGenerationRule=ql.DateGeneration.Backward, endOfMonth=False)
    ours = zz.template_by_code("USD-SOFR-OIS").swap(tenor, fixed_rate=0.03).build_in(zz.MarketContext(valuation))
    disc = zz.DiscountCurve.from_discount_factors(valuation, [(valuation + dt.timedelta(days=6000), 0.5)])
    fixed, floating = float_and_fixed_schedules(ours, disc)
    assert (ours.effective_date, ours.maturity_date) == (pd(theirs.startDate()), pd(theirs.maturityDate()))
    assert fixed == [pd(d) for d in theirs.fixedSchedule()] == floating


@pytest.mark.parametrize("valuation", [dt.date(2028, 2, 25), dt.date(2025, 8, 27), dt.date(2025, 12, 29)])
@pytest.mark.parametrize("code, calendar, fixed, floating", [("USD-SOFR-OIS", SOFR_DAYS, "1Y", "1Y"),
                                                             ("EUR-EURIBOR-6M-IRS", TARGET, "1Y", "6M")])
def test_swap_schedules_step_forward_from_the_start(valuation, code, calendar, fixed, floating):
    # Each date is the start plus k periods, rolled ModifiedFollowing, then the maturity: QuantLib's Forward rule
    # between our start and maturity, also from a leap-day or month-end start.
    ours = zz.template_by_code(code).swap("10Y", fixed_rate=0.03).build_in(zz.MarketContext(valuation))
    disc = zz.DiscountCurve.from_discount_factors(valuation, [(valuation + dt.timedelta(days=6000), 0.5)])
    fixed_dates, float_dates = float_and_fixed_schedules(ours, disc)

    def forward(tenor):
        return [pd(d) for d in ql.Schedule(qd(ours.effective_date), qd(ours.maturity_date), ql.Period(tenor), calendar,
                                           ql.ModifiedFollowing, ql.ModifiedFollowing, ql.DateGeneration.Forward,
                                           False)]
    assert (fixed_dates, float_dates) == (forward(fixed), forward(floating))


@pytest.mark.parametrize("valuation", VALUATION_DATES)
@pytest.mark.parametrize("tenor", ["2Y", "10Y", "5y5y"])
def test_vanilla_build_matches_make_vanilla_swap(request, valuation, tenor):
    expect_leap_day_difference(request, valuation, tenor, {"2Y", "10Y"})
    ql.Settings.instance().evaluationDate = qd(valuation)
    ours = zz.template_by_code("EUR-EURIBOR-6M-IRS").swap(tenor, fixed_rate=0.03).build_in(
        zz.MarketContext(valuation))
    options = dict(settlementDays=2, fixedLegTenor=ql.Period("1Y"), fixedLegCalendar=TARGET,
                   fixedLegConvention=ql.ModifiedFollowing, fixedLegTerminationDateConvention=ql.ModifiedFollowing,
                   fixedLegDateGenRule=ql.DateGeneration.Backward, fixedLegEndOfMonth=False,
                   fixedLegDayCount=ql.Thirty360(ql.Thirty360.BondBasis), floatingLegCalendar=TARGET,
                   floatingLegConvention=ql.ModifiedFollowing,
                   floatingLegTerminationDateConvention=ql.ModifiedFollowing,
                   floatingLegDateGenRule=ql.DateGeneration.Backward, floatingLegEndOfMonth=False)
    length = tenor
    if tenor == "5y5y":
        # QuantLib rolls its forward start Following, the template ModifiedFollowing: hand it our start.
        options["effectiveDate"] = qd(ours.effective_date)
        del options["settlementDays"]
        length = "5Y"
    theirs = ql.MakeVanillaSwap(ql.Period(length), ql.Euribor6M(), 0.03, **options)
    disc = zz.DiscountCurve.from_discount_factors(valuation, [(valuation + dt.timedelta(days=8000), 0.5)])
    fixed, floating = float_and_fixed_schedules(ours, disc)
    assert (ours.effective_date, ours.maturity_date) == (pd(theirs.startDate()), pd(theirs.maturityDate()))
    assert fixed == [pd(d) for d in theirs.fixedSchedule()]
    assert floating == [pd(d) for d in theirs.floatingSchedule()]
