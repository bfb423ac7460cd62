"""A booked trade whose collateral its counterparty's CSA settles is discounted as the valuing context's counterparty
master says, whatever build an earlier valuation cached: after an edit in place, on a second context, through a copy
of the trade and from several threads at once, on the book's compiled pass and on each trade's own path."""

import concurrent.futures
import datetime as dt

import pytest

import zadezozad as zz

D = dt.date
V = D(2026, 3, 16)
P = zz.Product


def curve(rate):
    return zz.DiscountCurve.from_zero_rates(V, [(D(2027, 3, 16), rate), (D(2036, 3, 16), rate)])


def market():
    """USD discounted on its own curve or, collateralised in EUR, on a lower one; BANK1 posts dollars."""
    ctx = zz.MarketContext(V)
    ctx.pin_discount("USD", curve(0.03))
    ctx.pin_discount(("USD", "EUR"), curve(0.025))
    ctx.pin_projection("USD-SOFR", curve(0.031))
    ctx.pin_swaption_vols("USD", zz.SwaptionVolSurface([1.0, 5.0], [5.0, 10.0], [[0.009, 0.0095], [0.0094, 0.0099]],
                                                       "normal"))
    ctx.pin_credit("ACME", zz.FlatHazardCurve(V, 0.016))
    ctx.pin_recovery("ACME", 0.4)
    ctx.insert_counterparty("BANK1", zz.CounterpartyStatic("BANK1", "USD-SOFR"))
    return ctx


# A compiled swap, an option the pass leaves to the trade's own path, and a CDS valued from shared integrals.
PRODUCTS = {
    "OIS": zz.template_by_code("USD-SOFR-OIS").swap("5Y", fixed_rate=0.03, notional=1e7),
    "SWAPTION": P("USD-SOFR-SWAPTION", "1y5y").with_fixed_rate(0.031).with_notional(1e7),
    "CDS": P("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7),
}


def booked():
    book = zz.Book("b", "USD")
    for trade_id, product in PRODUCTS.items():
        book.book(product, id=trade_id, counterparty="BANK1", trade_date=V)
    return book


def values(book, ctx):
    """The compiled pass's total, plain and recorded, then each trade valued alone."""
    return [book.npv(ctx), book.value(ctx).npv] + [t.npv(ctx) for t in book.trades]


def test_a_booked_trade_is_collateralised_as_the_valuing_contexts_master_says():
    ctx = market()
    book = booked()
    before = values(book, ctx)  # fills the cache under a dollar CSA
    assert before[2] == pytest.approx(48_906.87, abs=0.005)
    clone = book.trades[0]  # a copy that shares the cached builds
    second = ctx.clone()
    second.insert_counterparty("BANK1", zz.CounterpartyStatic("BANK1", "EUR-ESTR"))
    fresh = values(booked(), second)
    assert fresh[2] == pytest.approx(49_635.54, abs=0.005)
    assert all(f != pytest.approx(b, rel=1e-9) for f, b in zip(fresh, before))
    assert values(book, second) == pytest.approx(fresh, rel=1e-12)
    assert clone.npv(second) == pytest.approx(fresh[2], rel=1e-12)
    # The first context still holds the dollar CSA, and values it.
    assert values(book, ctx) == pytest.approx(before, rel=1e-12)
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        work = [(expected, pool.submit(book.npv, c))
                for _ in range(10) for c, expected in ((ctx, before[0]), (second, fresh[0]))]
        for expected, done in work:
            assert done.result() == pytest.approx(expected, rel=1e-12)
    ctx.insert_counterparty("BANK1", zz.CounterpartyStatic("BANK1", "EUR-ESTR"))  # in place
    assert values(book, ctx) == pytest.approx(fresh, rel=1e-12)
    assert clone.npv(ctx) == pytest.approx(fresh[2], rel=1e-12)
