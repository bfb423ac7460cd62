"""A bond position holds the coupons its trade settles into: a trade settling in a coupon's ex period (or, without
one, on or after the coupon date) leaves that coupon with the seller, long or short, whatever door values it."""

import datetime as dt
import math

import pytest

import zadezozad as zz

D = dt.date
CLOSE = D(2026, 8, 28)
PAYER, RECEIVER = zz.SwapSide.PAYER, zz.SwapSide.RECEIVER
FACE = 2e7


def flat(ccy_date=CLOSE, rate=0.04):
    return zz.DiscountCurve.from_zero_rates(ccy_date, [(D(2027, 8, 31), rate), (D(2036, 8, 31), rate)])


# The gilt pays 7 Sep 2026, ex from 26 Aug (seven business days); the Treasury pays 31 Aug 2026 with no ex period,
# so a trade settling on the coupon date is the one that misses it.
GILT = zz.BondStatic("UKT34", "GBP", 0.045, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2023, 9, 7), D(2034, 9, 7),
                     settlement_days=1).with_ex_div(7, "Business")
UST = zz.BondStatic("UST30", "USD", 0.04125, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2023, 8, 31), D(2030, 8, 31),
                    settlement_days=1).with_end_of_month(True)
# A gilt in its last coupon's ex period: the redemption is held whenever the trade settles before it.
SHORT_GILT = zz.BondStatic("UKT26", "GBP", 0.03, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2021, 9, 7), D(2026, 9, 7),
                           settlement_days=1).with_ex_div(7, "Business")
CALLABLE = GILT.with_call_schedule([zz.Callability.call(D(y, 9, 7), clean=100.0) for y in range(2029, 2034)])

# (security, static, ccy, cum trade date, ex trade date, coupon paid, coupon per 100)
CASES = {
    "gilt": ("UKT34", GILT, "GBP", D(2026, 8, 21), D(2026, 8, 27), D(2026, 9, 7), 2.25),
    "treasury": ("UST30", UST, "USD", D(2026, 8, 27), D(2026, 8, 28), D(2026, 8, 31), 2.0625),
    "last coupon": ("UKT26", SHORT_GILT, "GBP", D(2026, 8, 21), D(2026, 8, 27), D(2026, 9, 7), 1.5),
    "callable": ("UKT34C", CALLABLE, "GBP", D(2026, 8, 21), D(2026, 8, 27), D(2026, 9, 7), 2.25),
}


def context(security, static, ccy):
    ctx = zz.MarketContext(CLOSE)
    ctx.insert_security(security, static)
    ctx.pin_discount(ccy, flat())
    ctx.pin_hull_white(ccy, 0.03, 0.01)
    return ctx


def book_of(security, ccy, trades):
    book = zz.Book("b", ccy)
    for trade_id, traded, side in trades:
        book.add_trade(zz.Trade(trade_id, "S", traded, side, FACE, zz.Product(zz.BondRef(security))))
    return book


def by_trade(book, ctx):
    cols = book.value(ctx).by_trade_columns()
    return dict(zip(cols["trade_id"], cols["npv_local"]))


@pytest.mark.parametrize("kind", CASES)
def test_a_position_settled_into_the_ex_period_does_not_hold_the_coupon(kind):
    security, static, ccy, cum, ex, paid, coupon = CASES[kind]
    ctx = context(security, static, ccy)
    book = book_of(security, ccy, [("cum", cum, RECEIVER), ("ex", ex, RECEIVER),
                                   ("cum short", cum, PAYER), ("ex short", ex, PAYER)])
    v = by_trade(book, ctx)
    worth = FACE * coupon / 100.0 * flat().discount(paid)
    tolerance = worth * 1e-7 if kind == "callable" else 1e-6  # the lattice discounts at its own nodes
    assert v["cum"] - v["ex"] == pytest.approx(worth, abs=tolerance)
    assert (v["cum short"], v["ex short"]) == (-v["cum"], -v["ex"])
    # Long bought cum and short sold ex: the book is worth the coupon it is owed.
    hedged = book_of(security, ccy, [("L", cum, RECEIVER), ("S", ex, PAYER)])
    assert hedged.npv(ctx) == pytest.approx(worth, abs=tolerance)
    # A product built on a date is traded on it: the same positions, whichever door.
    for traded, held in ((cum, v["cum"]), (ex, v["ex"])):
        at = zz.MarketContext(traded)
        at.insert_security(security, static)
        built = zz.Product(zz.BondRef(security)).with_notional(FACE).build_in(at)
        assert built.npv(ctx) == pytest.approx(held, rel=1e-14, abs=1e-6)


def test_an_inflation_linked_position_follows_its_settlement():
    linker = zz.InflationBondStatic("UKTI34", "GBP", "CPURNSA", 300.0, 0.0125, 3, "ACT/ACT.ICMA", "6M", 100.0,
                                    D(2024, 9, 7), D(2034, 9, 7)).with_ex_div(7, "Business").with_calc_type(65001)
    months = [D(2024 + (m - 1) // 12, (m - 1) % 12 + 1, 1) for m in range(1, 12 * 12)]
    level = {d: 300.0 * 1.03 ** ((d - D(2024, 6, 1)).days / 365.0) for d in months}
    ctx = zz.MarketContext(CLOSE)
    ctx.insert_inflation_security("UKTI34", linker)
    ctx.pin_discount("GBP", flat())
    ctx.pin_inflation("CPURNSA", zz.InflationCurve(CLOSE, [(d, x) for d, x in level.items() if d >= D(2026, 8, 1)]))
    for d, x in level.items():
        if d < D(2026, 8, 1):
            ctx.set_fixing("CPURNSA", d, x)
    book = book_of("UKTI34", "GBP", [("cum", D(2026, 8, 21), RECEIVER), ("ex", D(2026, 8, 27), RECEIVER),
                                     ("ex short", D(2026, 8, 27), PAYER)])
    v = by_trade(book, ctx)
    paid = D(2026, 9, 7)
    ratio = zz.InflationLinkedBond.from_static(linker).index_ratio(paid, ctx)  # rounded to five decimals
    assert v["cum"] - v["ex"] == pytest.approx(FACE * 0.0125 / 2 * ratio * flat().discount(paid), rel=5e-6)
    assert v["ex short"] == -v["ex"]
