"""The carry leg of seasoned swaps against QuantLib revaluing them a day later on implied term structures."""

import datetime as dt

import pytest

import zadezozad as zz

ql = pytest.importorskip("QuantLib")
from test_products_quantlib import (NOTIONAL, SEASONED_TRADES, TOL, USNY, Market, _quantlib_state,  # noqa: E402,F401
                                    dated_records, fixing_value, legs_of, pd, qd, quantlib_euribor_swap,
                                    quantlib_ois)

D0 = dt.date(2025, 11, 19)
D1 = dt.date(2025, 11, 20)


class Implied:
    """The market's QuantLib curves seen from D1: DF(T) / DF(D1), what the rigid roll pins."""

    def __init__(self, market):
        self.ql_disc = ql.YieldTermStructureHandle(ql.ImpliedTermStructure(market.ql_disc, qd(D1)))
        self.ql_proj = ql.YieldTermStructureHandle(ql.ImpliedTermStructure(market.ql_proj, qd(D1)))


@pytest.mark.parametrize("code, trade_date, tenor, side, rate", SEASONED_TRADES)
def test_carry_leg_is_quantlibs_revaluation_on_implied_curves(code, trade_date, tenor, side, rate):
    key = code[:-4]
    market = Market(D0, code[:3], key, [(0.041, -0.006), (0.043, -0.007)])
    overnight = code.endswith("-OIS")

    def index_on(handle):
        if overnight:
            return ql.Sofr(handle)
        return ql.Euribor6M(handle)

    index = index_on(market.ql_proj)
    index.clearFixings()
    try:
        product = zz.Product(zz.template_by_code(code), tenor).with_fixed_rate(rate)
        built = product.with_notional(NOTIONAL).build_in(zz.MarketContext(trade_date))
        records = dated_records(built)
        if overnight:
            days = [pd(d) for d in ql.Schedule(qd(trade_date), qd(D0), ql.Period(1, ql.Days), index.fixingCalendar(),
                                                ql.Following, ql.Following, ql.DateGeneration.Forward, False)]
            market.fix(key, index, days)
        else:
            market.fix(key, index, [records["fixing_date"][i] for i in legs_of(records)[1]])
        trade = zz.Trade("S", "", trade_date, zz.SwapSide.PAYER if side == "payer" else zz.SwapSide.RECEIVER,
                         NOTIONAL, product)
        book = zz.Book("B", code[:3])
        book.add_trade(trade)
        # The target is the base rolled rigidly, its synthesized fixings published: all of the move is carry.
        target = market.ctx.roll_to(D1, "rigid")
        if (synthesized := target.fixing(key, D0)) is not None:
            target.set_fixing(key, D0, synthesized)
            index.addFixing(qd(D0), synthesized)
        report = book.explain(market.ctx, target)
        ql.Settings.instance().evaluationDate = qd(D1)
        implied = Implied(market)
        later = index_on(implied.ql_proj)
        if overnight:
            theirs = quantlib_ois(implied, records, side, rate, later, ql.Actual360(), 2, USNY)
        else:
            theirs = quantlib_euribor_swap(implied, records, side, rate, later)
        carry = report.legs()[0]
        assert carry[0] == "CARRY"
        assert report.npv_base() + carry[2] == pytest.approx(theirs.NPV(), abs=TOL)
        assert abs(report.tie_out_residual()) <= TOL
    finally:
        index.clearFixings()


SOFR_CALENDAR = ql.UnitedStates(ql.UnitedStates.SOFR)


def publish(ctx, code, start, end, value):
    """Every calendar day of [start, end) gets `value(day)`: weekends and holidays are never read."""
    d = start
    while d < end:
        ctx.set_fixing(code, d, value(d))
        d += dt.timedelta(days=1)


def window_rows(records, leg, start, end):
    return [i for i, kind in enumerate(records["leg"]) if kind == leg and start < records["pay_date"][i] <= end]


def explain_payer(base, target, code, tenor, rate, trade_date):
    """The explain of one payer swap booked on `trade_date`, and the swap's dated rows."""
    product = zz.Product(zz.template_by_code(code), tenor).with_fixed_rate(rate)
    book = zz.Book("B", code[:3])
    book.add_trade(zz.Trade("S", "", trade_date, zz.SwapSide.PAYER, NOTIONAL, product))
    records = dated_records(product.with_notional(NOTIONAL).build_in(zz.MarketContext(trade_date)))
    return book.explain(base.ctx, target.ctx), records


@pytest.mark.parametrize("base_date, target_date, trade_date", [
    # A six-month coupon from May to November 2025: USNY and the SOFR calendar close on the same days there.
    (dt.date(2025, 11, 14), dt.date(2025, 11, 25), dt.date(2025, 5, 16)),
    # One from October 2025 to April 2026 over Good Friday, which USNY keeps open and SOFR does not publish:
    # the fixing every calendar day carries is never compounded that day.
    (dt.date(2026, 3, 30), dt.date(2026, 4, 13), dt.date(2025, 10, 6)),
])
def test_realised_cash_of_an_overnight_coupon_compounds_the_fixings_the_target_publishes(base_date, target_date,
                                                                                         trade_date):
    levels = [(0.041, -0.006), (0.043, -0.007)]
    base, target = Market(base_date, "USD", "USD-SOFR", levels), Market(target_date, "USD", "USD-SOFR", levels)

    def published(d):  # the window's fixings sit far from the base curve's forwards
        return fixing_value(d) if d < base_date else 0.0512 + 0.0003 * (d.toordinal() % 3)

    publish(base.ctx, "USD-SOFR", trade_date, base_date, published)
    publish(target.ctx, "USD-SOFR", trade_date, target_date, published)
    report, records = explain_payer(base, target, "USD-SOFR-OIS", "6M", 0.04, trade_date)
    (floating,) = window_rows(records, "Float", base_date, target_date)
    (fixed,) = window_rows(records, "Fixed", base_date, target_date)
    growth, day = 1.0, qd(records["accrual_start"][floating])
    while day < qd(records["accrual_end"][floating]):
        following = SOFR_CALENDAR.advance(day, 1, ql.Days)
        growth *= 1.0 + published(pd(day)) * (following - day) / 360.0
        day = following
    start, end = records["accrual_start"][fixed], records["accrual_end"][fixed]
    expected = NOTIONAL * (growth - 1.0) - NOTIONAL * 0.04 * (end - start).days / 360.0
    assert report.cash_by_trade() == [("S", pytest.approx(expected, rel=1e-12))]
    assert report.cash_amount() == report.cash_by_trade()[0][1]
    assert abs(report.tie_out_residual()) <= TOL


def test_realised_cash_of_an_ibor_coupon_is_its_published_fixing():
    base_date, target_date = dt.date(2025, 3, 14), dt.date(2025, 9, 19)
    levels = [(0.022, 0.008), (0.026, 0.009)]
    base, target = Market(base_date, "EUR", "EUR-EURIBOR-6M", levels), Market(target_date, "EUR", "EUR-EURIBOR-6M",
                                                                                levels)
    publish(target.ctx, "EUR-EURIBOR-6M", base_date, target_date, lambda d: 0.0417 + 1e-5 * (d.toordinal() % 7))
    report, records = explain_payer(base, target, "EUR-EURIBOR-6M-IRS", "5Y", 0.027, base_date)
    (coupon,) = window_rows(records, "Float", base_date, target_date)
    assert window_rows(records, "Fixed", base_date, target_date) == []
    fixing_date = records["fixing_date"][coupon]
    assert base_date <= fixing_date < target_date  # fixed inside the window: the base had only a forward
    published = target.ctx.fixing("EUR-EURIBOR-6M", fixing_date)
    accrual = (records["accrual_end"][coupon] - records["accrual_start"][coupon]).days / 360.0
    assert report.cash_by_trade() == [("S", pytest.approx(NOTIONAL * published * accrual, rel=1e-12))]
    assert abs(report.tie_out_residual()) <= TOL
