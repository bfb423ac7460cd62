"""Cross-currency swaps that start on a month's last business day (not the month's last day).

Where both legs roll on month ends, each period ends on a month end and so does the swap: the tenor's end is the
month end of its month, even when the plain tenor end would adjust to an earlier day of that month. The basis helper,
`Product.build_in` and booking share the leg's schedule."""

import datetime as dt

import pytest
import QuantLib as ql

import zadezozad as zz
from test_xccy_quantlib import CALENDAR, _pd, _qd, calibrate_eur_in_usd

D = dt.date
TODAY = D(2027, 5, 26)  # spot Friday 28 May 2027, the month's last business day (31 May is Memorial Day)
SPOT = 1.0875


def _flat(day, rate):
    return zz.DiscountCurve.from_zero_rates(day, [(day + dt.timedelta(days=365), rate),
                                                  (day + dt.timedelta(days=15000), rate)])


def test_the_helper_builds_and_the_swap_books_from_a_month_end_start():
    zz.XccyBasisHelper("EUR-USD-ESTR-SOFR-BASIS", "EUR", TODAY, "2Y", -0.001)

    trade_date, effective = D(2025, 11, 26), D(2025, 11, 28)
    product = (zz.Product("CNH-USD-CCS", "7Y").with_notional(3.5e8).with_fixed_rate(0.021)
               .with_effective_date(effective).with_fx_rate(zz.ExchangeRate("USD", "CNH", 7.08)))
    book = zz.Book("x", "USD")
    book.book(product, id="C1", counterparty="C", trade_date=trade_date)

    ctx = zz.MarketContext(trade_date)
    ctx.pin_discount("USD", _flat(trade_date, 0.036))
    ctx.pin_projection("USD-SOFR", _flat(trade_date, 0.036))
    ctx.pin_discount(("CNH", "USD"), _flat(trade_date, 0.017))
    ctx.add_rate(zz.ExchangeRate("USD", "CNH", 7.1))
    swap = product.build_in(ctx)
    coupons = [r for r in swap.cashflows(ctx) if r["kind"] == "coupon"]
    for leg in {r["leg"] for r in coupons}:
        ends = [r["payment_date"] for r in coupons if r["leg"] == leg]
        # 28 November 2032 is a Sunday; the swap ends on the month end, Tuesday the 30th, as every quarter before it.
        assert ends[-2:] == [D(2032, 8, 31), D(2032, 11, 30)]
        assert ends == sorted(set(ends))
    assert book.value(ctx).npv == pytest.approx(swap.npv(ctx) * ctx.convert(1.0, "CNH", "USD"), rel=1e-12)


BASIS = [("1Y", -0.0011), ("2Y", -0.0012), ("3Y", -0.0013), ("5Y", -0.0015), ("7Y", -0.0016), ("10Y", -0.0017)]


def test_a_basis_curve_on_a_month_end_spot_keeps_every_pillar_and_reprices_each_quote():
    helpers = [zz.XccyBasisHelper("EUR-USD-ESTR-SOFR-BASIS", "EUR", TODAY, tenor, quote) for tenor, quote in BASIS]
    basis, ctx = calibrate_eur_in_usd(TODAY, helpers, _flat(TODAY, 0.021), _flat(TODAY, 0.036), SPOT)

    # Each pillar is the swap's maturity: the month end of its tenor's month, as QuantLib advances a month-end start
    # with the month-end rule. The 2Y ends on Thursday 31 May 2029, not the 29th; the 5Y on Friday 28 May 2032 (the
    # 31st is Memorial Day, the 29th and 30th a weekend).
    spot = CALENDAR.advance(_qd(TODAY), 2, ql.Days)
    expected = [_pd(CALENDAR.advance(spot, ql.Period(t), ql.ModifiedFollowing, True)) for t, _ in BASIS]
    assert [d for d, _ in basis.pillars()][1:] == expected
    assert expected[1] == D(2029, 5, 31) and expected[3] == D(2032, 5, 28)

    for tenor, quote in BASIS:
        swap = zz.Product("EUR-USD-ESTR-SOFR-BASIS", tenor).with_notional(1e7).build_in(ctx)
        assert swap.fair_basis_spread(ctx) == pytest.approx(quote, abs=1e-9), tenor
