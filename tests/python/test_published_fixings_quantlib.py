"""Fixings as the market publishes them, against QuantLib: SOFR compounds the days it is published (no
Good Friday), and a fixing published on the valuation date is read once it is stored, projected before."""

import datetime as dt
import json

import pytest

import zadezozad as zz

ql = pytest.importorskip("QuantLib")
from test_products_quantlib import (NOTIONAL, SOFR_DAYS, TOL, USNY, Market, _quantlib_state,  # noqa: E402,F401
                                    dated_records, fixing_value, pd, qd, quantlib_euribor_swap)

GOOD_FRIDAYS = [dt.date(2022, 4, 15), dt.date(2023, 4, 7), dt.date(2024, 3, 29), dt.date(2025, 4, 18),
                dt.date(2026, 4, 3), dt.date(2027, 3, 26)]
LEVELS = [(0.041, -0.006), (0.043, -0.007)]


def published_days(calendar, start, end):
    """The days of [start, end) on which `calendar` (QuantLib's) publishes."""
    out, d = [], start
    while d < end:
        if calendar.isBusinessDay(qd(d)):
            out.append(d)
        d += dt.timedelta(days=1)
    return out


def quantlib_sofr_ois(trade_date, tenor, rate, index, discount, effective=None):
    """QuantLib's payer SOFR OIS as the market settles it, its dates of QuantLib's own making: from `effective`, or
    spot two business days after the trade date, annual ACT/360 on both legs, each period paid two business days
    after its end, on the days New York's banks are open and SOFR is published."""
    saved = ql.Settings.instance().evaluationDate
    ql.Settings.instance().evaluationDate = qd(trade_date)
    try:
        return ql.MakeOIS(swapTenor=ql.Period(tenor), overnightIndex=index, fixedRate=rate,
                          fwdStart=ql.Period(0, ql.Days), nominal=NOTIONAL, calendar=SOFR_DAYS,
                          paymentCalendar=SOFR_DAYS,
                          paymentLag=2, discountingTermStructure=discount, receiveFixed=False,
                          **({"settlementDays": 2} if effective is None else {"effectiveDate": qd(effective)}))
    finally:
        ql.Settings.instance().evaluationDate = saved


@pytest.mark.parametrize("good_friday", GOOD_FRIDAYS, ids=[d.isoformat() for d in GOOD_FRIDAYS])
@pytest.mark.parametrize("weeks_after", [2, 9])  # the coupon under way, then wholly realised
# Spanning Good Friday, or starting on it: its first days, to the Monday, compound nothing, and the
# rate is still annualised over the whole period.
@pytest.mark.parametrize("weeks_before", [6, 0], ids=["spans", "starts"])
def test_a_sofr_coupon_across_good_friday_compounds_the_published_days_as_quantlib(good_friday, weeks_after,
                                                                                  weeks_before):
    assert not zz.Calendar.center("USNY.SOFR").is_business_day(good_friday)
    assert zz.Calendar.center("USNY").is_business_day(good_friday)
    start, end = good_friday - dt.timedelta(weeks=weeks_before), good_friday + dt.timedelta(weeks=7)
    reference = good_friday + dt.timedelta(weeks=weeks_after)
    market = Market(reference, "USD", "USD-SOFR", LEVELS)
    index = ql.Sofr(market.ql_proj)
    index.clearFixings()
    try:
        # The history holds no fixing for Good Friday: nobody published one.
        fixings = zz.Fixings()
        for d in published_days(index.fixingCalendar(), start - dt.timedelta(days=7), reference):
            fixings.set("USD-SOFR", d, fixing_value(d))
            index.addFixing(qd(d), fixing_value(d))
        leg = zz.OvernightLeg([start, end], NOTIONAL, "USD-SOFR", payment_lag=2)
        ql_leg = ql.OvernightLeg(nominals=[NOTIONAL], schedule=ql.Schedule([qd(start), qd(end)]), index=index,
                                 paymentDayCounter=ql.Actual360(), paymentConvention=ql.Following,
                                 paymentCalendar=USNY, paymentLag=2)
        ((pay, amount),) = leg.cashflows(market.disc, market.proj, fixings)
        (theirs,) = list(ql_leg)
        assert pay == pd(theirs.date())
        assert amount == pytest.approx(theirs.amount(), rel=1e-12)
    finally:
        index.clearFixings()


# Its coupon under way across Good Friday 2025, or traded two days before it (spot on the Monday after).
@pytest.mark.parametrize("trade_date", [dt.date(2025, 3, 14), dt.date(2025, 4, 16)], ids=["spans", "spot after"])
def test_a_seasoned_sofr_swap_prices_from_a_history_without_good_friday(trade_date):
    # The book's pass and the trade alone value the swap as QuantLib's Sofr() does.
    reference = dt.date(2025, 6, 2)
    market = Market(reference, "USD", "USD-SOFR", LEVELS)
    index = ql.Sofr(market.ql_proj)
    index.clearFixings()
    try:
        market.fix("USD-SOFR", index, published_days(index.fixingCalendar(), dt.date(2025, 3, 1), reference))
        assert market.ctx.fixing("USD-SOFR", dt.date(2025, 4, 18)) is None
        product = zz.Product(zz.template_by_code("USD-SOFR-OIS"), "1Y").with_fixed_rate(0.04)
        theirs = quantlib_sofr_ois(trade_date, "1Y", 0.04, index, market.ql_disc)
        book = zz.Book("B", "USD")
        book.add_trade(zz.Trade("S", "", trade_date, zz.SwapSide.PAYER, NOTIONAL, product))
        assert book.npv(market.ctx) == pytest.approx(theirs.NPV(), abs=TOL)
        assert book.value(market.ctx).by_trade[0][2] == pytest.approx(theirs.NPV(), abs=TOL)
    finally:
        index.clearFixings()


def test_sofr_quotes_calibrated_across_good_friday_reprice_with_quantlibs_sofr():
    reference = dt.date(2026, 3, 25)  # the one-month swap accrues over Good Friday 2026
    tenors = ["1M", "2M", "3M", "6M", "1Y", "2Y"]
    quotes = {t: 0.043 - 0.001 * k for k, t in enumerate(tenors)}
    recipes = zz.CurveRecipes.from_json(json.dumps({"recipes": [{"key": "USD", "recipe": {
        "currency": "USD", "discount": [{"kind": "OIS", "curve_id": "USD-SOFR-OIS", "locator": t} for t in tenors],
        "projection": {"USD-SOFR": "discount"}}}]}))
    curves = zz.calibrate_curves("USD", reference, [("OIS", "USD-SOFR-OIS", t, q) for t, q in quotes.items()],
                                 recipes=recipes)
    curve = curves.discount()
    # QuantLib reads our curve at every day it may ask for, so both price on the same discount factors.
    days = [reference + dt.timedelta(days=k) for k in range(0, 800)]
    handle = ql.YieldTermStructureHandle(ql.DiscountCurve([qd(d) for d in days], [curve.discount(d) for d in days],
                                                          ql.Actual365Fixed()))
    ql.Settings.instance().evaluationDate = qd(reference)
    sofr = ql.Sofr(handle)
    for tenor, quote in quotes.items():
        theirs = quantlib_sofr_ois(reference, tenor, quote, sofr, handle)
        assert theirs.fairRate() == pytest.approx(quote, abs=1e-12), tenor


def _euribor_receiver(market, today_fixing):
    """The receiver of a 5Y EURIBOR 3M swap whose period under way fixed on 2025-12-29 and whose next fixes on
    the valuation date, ours and QuantLib's, with or without the day's published fixing."""
    built = zz.template_by_code("EUR-EURIBOR-3M-IRS").swap("5Y", notional=NOTIONAL, fixed_rate=0.0235,
                                                          side="receiver").build_in(zz.MarketContext(
                                                              dt.date(2025, 12, 29)))
    index = ql.Euribor3M(market.ql_proj)
    index.clearFixings()
    market.ctx.set_fixing("EUR-EURIBOR-3M", dt.date(2025, 12, 29), 0.02012)
    index.addFixing(qd(dt.date(2025, 12, 29)), 0.02012)
    if today_fixing is not None:
        market.ctx.set_fixing("EUR-EURIBOR-3M", market.reference, today_fixing)
        index.addFixing(qd(market.reference), today_fixing)
    records = dated_records(built)
    assert market.reference in records["fixing_date"]
    return built, quantlib_euribor_swap(market, records, "receiver", 0.0235, index), index


def test_todays_published_euribor_fixing_is_read_and_projected_without_it():
    values = []
    for today_fixing in [None, 0.0201, 0.05]:
        market = Market(dt.date(2026, 3, 27), "EUR", "EUR-EURIBOR-3M", [(0.021, 0.003), (0.021, 0.003)])
        ours, theirs, index = _euribor_receiver(market, today_fixing)
        try:
            assert ours.npv(market.ctx) == pytest.approx(theirs.NPV(), abs=TOL)
            book = zz.Book("B", "EUR")
            book.book(zz.template_by_code("EUR-EURIBOR-3M-IRS").swap("5Y", notional=NOTIONAL, fixed_rate=0.0235,
                                                                    side="receiver"),
                      id="S", counterparty="", trade_date=dt.date(2025, 12, 29))
            assert book.npv(market.ctx) == pytest.approx(theirs.NPV(), abs=TOL)
            values.append(theirs.NPV())
        finally:
            index.clearFixings()
    assert len({round(v, 2) for v in values}) == 3


def test_todays_fixing_once_stored_is_a_fixing_input_not_curve_risk():
    market = Market(dt.date(2026, 3, 27), "EUR", "EUR-EURIBOR-3M", [(0.021, 0.003), (0.021, 0.003)])
    ours, _, index = _euribor_receiver(market, None)
    index.clearFixings()
    projected = ours.risk_in(market.ctx)
    assert [row[1] for row in projected.reset_ladder()] == [dt.date(2025, 12, 29)]
    low = ours.npv(market.ctx)
    market.ctx.set_fixing("EUR-EURIBOR-3M", market.reference, 0.0201)
    fixed = ours.risk_in(market.ctx)
    high = ours.npv(market.ctx)
    market.ctx.set_fixing("EUR-EURIBOR-3M", market.reference, 0.0301)
    # The value is linear in the day's fixing; its row is that slope, and the curves no longer carry the reset.
    slope = (ours.npv(market.ctx) - high) / 0.01
    today_rows = [row for row in fixed.reset_ladder() if row[1] == market.reference]
    assert len(today_rows) == 1
    assert today_rows[0][2] == pytest.approx(slope, rel=1e-9) or today_rows[0][2] == pytest.approx(slope * 1e-4,
                                                                                                   rel=1e-9)
    assert fixed.npv == pytest.approx(high, abs=1e-9) and projected.npv == pytest.approx(low, abs=1e-9)
    assert sum(v for _, v in fixed.by_curve()) != pytest.approx(sum(v for _, v in projected.by_curve()), rel=1e-6)
    # The book's pass agrees row for row.
    market.ctx.set_fixing("EUR-EURIBOR-3M", market.reference, 0.0201)
    book = zz.Book("B", "EUR")
    book.book(zz.template_by_code("EUR-EURIBOR-3M-IRS").swap("5Y", notional=NOTIONAL, fixed_rate=0.0235,
                                                            side="receiver"),
              id="S", counterparty="", trade_date=dt.date(2025, 12, 29))
    in_book = book.risk(market.ctx)
    assert [(i, d) for i, d, _ in in_book.reset_ladder()] == [(i, d) for i, d, _ in fixed.reset_ladder()]
    assert [v for _, _, v in in_book.reset_ladder()] == pytest.approx([v for _, _, v in fixed.reset_ladder()],
                                                                      rel=1e-9)
    assert dict(in_book.by_curve()) == pytest.approx(dict(fixed.by_curve()), rel=1e-9, abs=1e-6)


@pytest.mark.parametrize("today_fixing", [None, 0.0612])
def test_todays_published_sofr_fixing_is_compounded_as_quantlib(today_fixing):
    reference, effective = dt.date(2025, 8, 6), dt.date(2025, 3, 14)
    market = Market(reference, "USD", "USD-SOFR", LEVELS)
    index = ql.Sofr(market.ql_proj)
    index.clearFixings()
    try:
        market.fix("USD-SOFR", index, published_days(index.fixingCalendar(), effective, reference))
        if today_fixing is not None:
            market.ctx.set_fixing("USD-SOFR", reference, today_fixing)
            index.addFixing(qd(reference), today_fixing)
        product = zz.template_by_code("USD-SOFR-OIS").swap("2Y", notional=NOTIONAL, fixed_rate=0.0375, side="payer")
        ours = product.with_effective_date(effective).build_in(market.ctx)
        theirs = quantlib_sofr_ois(effective, "2Y", 0.0375, index, market.ql_disc, effective=effective)
        assert ours.npv(market.ctx) == pytest.approx(theirs.NPV(), abs=TOL)
        # Enough trades on the index that the book's pass tables its fixings.
        copies = 9
        book = zz.Book("B", "USD")
        for k in range(copies):
            book.book(product.with_effective_date(effective), id=f"S{k}", counterparty="", trade_date=effective)
        assert book.npv(market.ctx) == pytest.approx(copies * theirs.NPV(), abs=copies * TOL)
        # The book's pass takes the same fixing rows as the trades alone, the day's own among them once stored.
        alone, in_book = ours.risk_in(market.ctx).reset_ladder(), book.risk(market.ctx).reset_ladder()
        assert [(i, d) for i, d, _ in in_book] == [(i, d) for i, d, _ in alone]
        assert [v for _, _, v in in_book] == pytest.approx([copies * v for _, _, v in alone], rel=1e-9, abs=1e-9)
        assert (alone[-1][1] == reference) == (today_fixing is not None)
    finally:
        index.clearFixings()


def test_a_rolls_synthesized_fixing_on_the_day_reads_as_the_projection_it_came_from():
    market = Market(dt.date(2026, 3, 27), "EUR", "EUR-EURIBOR-3M", [(0.021, 0.003), (0.021, 0.003)])
    ours, _, index = _euribor_receiver(market, None)
    index.clearFixings()
    projected = ours.npv(market.ctx)
    rolled = market.ctx.roll_to(dt.date(2026, 3, 30), "implied")
    synthesized = rolled.fixing("EUR-EURIBOR-3M", market.reference)
    assert synthesized is not None
    market.ctx.set_fixing("EUR-EURIBOR-3M", market.reference, synthesized)
    assert ours.npv(market.ctx) == pytest.approx(projected, abs=1e-8)


def test_the_explain_books_the_day_s_published_fixing_as_a_fixing_surprise():
    def market(day, published_today):
        m = Market(day, "EUR", "EUR-EURIBOR-3M", [(0.021, 0.003), (0.021, 0.003)])
        for d, value in [(dt.date(2025, 12, 29), 0.02012), (dt.date(2026, 3, 26), 0.021)]:
            if d < day:
                m.ctx.set_fixing("EUR-EURIBOR-3M", d, value)
        if published_today:
            m.ctx.set_fixing("EUR-EURIBOR-3M", day, 0.05)
        return m.ctx

    book = zz.Book("B", "EUR")
    book.book(zz.template_by_code("EUR-EURIBOR-3M-IRS").swap("5Y", notional=NOTIONAL, fixed_rate=0.0235,
                                                            side="receiver"),
              id="S", counterparty="", trade_date=dt.date(2025, 12, 29))
    base, day = market(dt.date(2026, 3, 26), False), dt.date(2026, 3, 27)
    quiet, published = book.explain(base, market(day, False)), book.explain(base, market(day, True))
    surprise = dict((rung, amount) for rung, _, amount in published.legs())["FIXING_SURPRISE"]
    assert surprise == pytest.approx(book.npv(market(day, True)) - book.npv(market(day, False)), rel=1e-12)
    assert surprise != 0.0
    assert published.legs()[:-1] == quiet.legs()[:-1]
    assert abs(published.tie_out_residual()) <= TOL


def test_a_roll_over_good_friday_synthesizes_sofr_on_the_days_it_is_published():
    thursday, monday = dt.date(2026, 4, 2), dt.date(2026, 4, 6)
    market = Market(thursday, "USD", "USD-SOFR", LEVELS)
    rolled = market.ctx.roll_to(monday, "implied")
    assert rolled.fixing("USD-SOFR", dt.date(2026, 4, 3)) is None
    forward = (market.proj.discount(thursday) / market.proj.discount(monday) - 1.0) / (4 / 360)
    assert rolled.fixing("USD-SOFR", thursday) == pytest.approx(forward, rel=1e-14)


def test_swaps_booked_today_value_the_day_s_euribor_fixing_in_the_book_as_alone():
    # A book's pass reads the day's stored fixing once for every coupon resetting today: each trade's value is
    # the one it has alone, to the last bits of the sum, and differs from the projected one.
    v = dt.date(2026, 3, 27)
    ctx = zz.MarketContext(v)
    ctx.pin_discount("EUR", zz.DiscountCurve.from_zero_rates(v, [(dt.date(2060, 1, 3), 0.021)]))
    ctx.pin_projection("EUR-EURIBOR-6M", zz.DiscountCurve.from_zero_rates(
        v, [(dt.date(2027, 3, 29), 0.022), (dt.date(2060, 1, 3), 0.026)]))
    projected = ctx.clone()
    ctx.set_fixing("EUR-EURIBOR-6M", v, 0.0311)
    template = zz.template_by_code("EUR-EURIBOR-6M-IRS")
    book = zz.Book("today", "EUR")
    for k, years in enumerate((1, 2, 5, 7, 10, 30)):
        book.book(template.swap(f"{years}Y", notional=1e6 * (k + 1), fixed_rate=0.024 + 0.001 * k,
                                side="payer" if k % 2 else "receiver"), id=f"S{k}", counterparty="", trade_date=v)
    total = 0.0
    for trade in book.trades:
        alone = zz.Book("one", "EUR")
        alone.add_trade(trade)
        expected = trade.npv(ctx)
        assert alone.npv(ctx) == pytest.approx(expected, rel=1e-15, abs=1e-15 * trade.notional)
        assert alone.value(ctx).npv == pytest.approx(expected, rel=1e-15, abs=1e-15 * trade.notional)
        assert abs(alone.npv(projected) - expected) > 1e-4 * trade.notional
        total += expected
    assert book.npv(ctx) == pytest.approx(total, rel=1e-15, abs=1e-15 * 21e6)
