"""A total-return swap holds its bond as bought for settlement on the swap's start: the first period starts at
that day's dirty price and receives only the coupons that settlement is entitled to. A swap starting in a coupon's
ex period (or, without one, on the coupon date) leaves that coupon with the seller, long or short, in its value and
in the cash it pays."""

import calendar
import datetime as dt

import pytest

import zadezozad as zz

D = dt.date
DAY = dt.timedelta(days=1)
FX = 1.25  # USD a pound
PRICE = 100.5  # the clean price every swap trades at
NOTIONAL = 2e7

# The gilt pays 7 Sep 2026, ex from 26 Aug (seven business days, the 31 Aug bank holiday skipped); the Treasury
# pays 31 Aug 2026 with no ex period, so the swap starting on the coupon date is the one that misses it.
GILT = zz.BondStatic("UKT34", "GBP", 0.045, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2023, 9, 7), D(2034, 9, 7),
                     settlement_days=1).with_ex_div(7, "Business")
UST = zz.BondStatic("UST30", "USD", 0.04125, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2023, 8, 31), D(2030, 8, 31),
                    settlement_days=1).with_end_of_month(True)
# (security, static, bond ccy, FX to USD, start cum (the business day before ex), start ex, coupon paid,
#  coupon per 100)
CASES = {
    "gilt": ("UKT34", GILT, "GBP", FX, D(2026, 8, 25), D(2026, 8, 26), D(2026, 9, 7), 2.25),
    "treasury": ("UST30", UST, "USD", 1.0, D(2026, 8, 28), D(2026, 8, 31), D(2026, 8, 31), 2.0625),
}


def flat(day, rate):
    return zz.DiscountCurve.from_zero_rates(day, [(D(2027, 8, 31), rate), (D(2036, 8, 31), rate)])


def context(day, security, static, ccy, rate):
    """One flat curve discounts both currencies, their pair, the funding and the bond's repo, so the pair's FX
    forward is the spot on every date."""
    ctx = zz.MarketContext(day)
    curve = flat(day, rate)
    ctx.insert_security(security, static)
    for key in {"USD", ccy, (ccy, "USD")} - {("USD", "USD")}:
        ctx.pin_discount(key, curve)
    ctx.pin_projection("USD-SOFR", curve)
    ctx.pin_repo(security, curve)
    if ccy != "USD":
        ctx.add_rate(zz.ExchangeRate(ccy, "USD", FX))
    return ctx


def product(security, start=None):
    p = zz.Product("TRS-FLOAT-FUNDING", "3M").with_underlying(security).with_funding_spread(0.0)
    p = p.with_initial_price(PRICE).with_notional(NOTIONAL)
    return p if start is None else p.with_effective_date(start)


@pytest.mark.parametrize("kind", CASES)
def test_the_first_period_holds_what_the_bond_bought_on_its_start_settles_into(kind):
    """Valued before it starts, on one flat curve, the receiver is worth the bond held from its start less the
    dirty price it pays that day; the payer exactly the opposite."""
    security, static, ccy, fx, cum, ex, paid, coupon = CASES[kind]
    today = D(2026, 8, 21)
    ctx = context(today, security, static, ccy, 0.04)
    curve = flat(today, 0.04)
    bond = zz.FixedRateBond.from_static(static)
    misses = {}
    for start in (cum, ex):
        receiver = product(security, start).receiver().build_in(ctx)
        payer = product(security, start).payer().build_in(ctx)
        dirty = PRICE + bond.accrued_amount(start)
        assert receiver.funded_notional == pytest.approx(NOTIONAL / 100 * dirty * fx, rel=1e-14)
        expected = NOTIONAL / 100 * fx * (bond.dirty_price(curve, start) - dirty) * curve.discount(start)
        assert receiver.npv(ctx) == pytest.approx(expected, abs=1e-6)
        assert payer.npv(ctx) == -receiver.npv(ctx)
        assert receiver.risk_in(ctx).npv == pytest.approx(receiver.npv(ctx), rel=1e-14)
        misses[start] = bond.is_ex_div(start) or start >= paid
    assert misses == {cum: False, ex: True}
    # The swap starting ex pays a dirty price short of the coupon (less the days between the two starts, in a
    # coupon period of 184 days) and receives none.
    apart = (ex - cum).days
    missed = bond.accrued_amount(cum) - bond.accrued_amount(ex)
    assert missed == pytest.approx(coupon * (1 - apart / 184), rel=1e-12)


def still_market(security, static, ccy, start):
    """Every curve flat at zero from `start`, every fixing of the swaps' lives published (SOFR at 0, the pair at
    the spot, the bond's clean price for its own day), so a roll carries forward what the market was."""
    ctx = context(start, security, static, ccy, 0.0)
    bond = zz.FixedRateBond.from_static(static)
    day = start - 30 * DAY
    while day <= D(2027, 1, 31):
        ctx.set_fixing("USD-SOFR", day, 0.0)
        if ccy != "USD":
            ctx.set_fixing(f"FX-{ccy}USD", day, FX)
        ctx.set_fixing(security, day, bond.clean_price(flat(day, 0.0), day))
        day += DAY
    return ctx


@pytest.mark.parametrize("kind", CASES)
def test_the_explain_pays_the_period_the_value_held(kind):
    """On a still market the swaps' value turns into cash only as they pay: explained across the coupon date and
    across the period end, the total P&L is nil, and the period's payment is the bond's dirty value at the end
    less the dirty price paid on the start plus the coupon only for the swap that started cum."""
    security, static, ccy, fx, cum, ex, paid, coupon = CASES[kind]
    base = still_market(security, static, ccy, cum - 3 * DAY)
    memo = {}

    def at(day):
        if day not in memo:
            memo[day] = base.roll_to(day, "rigid")
        return memo[day]

    bond = zz.FixedRateBond.from_static(static)
    zero = flat(base.valuation_date, 0.0)
    for start in (cum, ex):
        long, short = zz.Book("l", "USD"), zz.Book("s", "USD")
        long.book(product(security).receiver(), id="T", counterparty="C", trade_date=start)
        short.book(product(security).payer(), id="T", counterparty="C", trade_date=start)
        # The swap's one period: three months on, the month's last day for a start on a later day, then a weekday.
        end = start.replace(day=1, month=start.month + 3)
        end = end.replace(day=min(start.day, calendar.monthrange(end.year, end.month)[1]))
        while end.weekday() >= 5:
            end += DAY
        for first, last in ((start + DAY, paid + 2 * DAY), (end - 2 * DAY, end + DAY)):
            report = long.explain(at(first), at(last))
            assert report.total_pnl() == pytest.approx(0.0, abs=1e-8 * NOTIONAL)
            assert short.explain(at(first), at(last)).cash_amount() == -report.cash_amount()
            if last < end:
                assert report.cash_amount() == 0.0  # the coupon is paid with the period
                continue
            got = coupon if start == cum else 0.0
            dirty_end = bond.dirty_price(zero, end)
            payment = NOTIONAL / 100 * fx * (dirty_end + got - PRICE - bond.accrued_amount(start))
            assert report.cash_amount() == pytest.approx(payment, abs=1e-8 * NOTIONAL)


def test_a_first_period_shorter_than_the_settlement_lag_holds_the_bond_over_it():
    """Whatever the bond's lag, the swap holds it from its start: a swap over one weekend on a T+1 or T+2 gilt,
    built at the bond's own price on one curve, is worth nothing."""
    friday = D(2026, 8, 21)
    one_day = zz.Product("TRS-FLOAT-FUNDING", "1D").with_underlying("UKT34").with_funding_spread(0.0).payer()
    for static in (GILT, GILT.with_settlement_days(2)):
        ctx = context(friday, "UKT34", static, "GBP", 0.04)
        swap = one_day.build_in(ctx)  # ends Monday, before either bond bought on Friday would settle
        own = zz.FixedRateBond.from_static(static).settlement_price_in(ctx, friday, clean=True)[0]
        assert swap.initial_price == pytest.approx(own, rel=1e-14)
        assert swap.npv(ctx) == pytest.approx(0.0, abs=1e-6)
