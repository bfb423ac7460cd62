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


# Each desk curve by the (cashflow, collateral) key a request's quote names.
DESK_CURVES = {("USD", "USD"): 0.03, ("USD", "EUR"): 0.025, ("EUR", "EUR"): 0.02}
CSAS = {"BANK1": "USD-SOFR", "XBANK": "EUR-ESTR"}


def market_from(request, csas):
    """A market holding only the curves the request asks quotes for, and the counterparties it was asked under."""
    ctx = zz.MarketContext(V)
    for cashflow, collateral in {q[:2] for q in request.quotes}:
        ctx.pin_discount(cashflow if cashflow == collateral else (cashflow, collateral),
                         curve(DESK_CURVES[cashflow, collateral]))
    if any(q[3] == "USD-SOFR-OIS" for q in request.quotes):
        ctx.pin_projection("USD-SOFR", curve(0.031))
    for name, csa in csas.items():
        ctx.insert_counterparty(name, zz.CounterpartyStatic(name, csa))
    return ctx


@pytest.mark.parametrize("trade_cp, product_cp, value", [
    ("XBANK", "BANK1", 49_635.54),   # the trade's counterparty first
    ("BANK1", "XBANK", 48_906.87),
    ("XBANK", "NOBODY", 49_635.54),  # the product's is not read once the trade's settles
    ("NOBODY", "XBANK", 49_635.54),  # an acronym the master lacks is passed over
    ("NOBODY", None, 48_906.87),     # and with nothing behind it the trade's own currency settles
    ("XBANK", None, 49_635.54),
])
def test_a_request_settles_the_collateral_pricing_settles(trade_cp, product_cp, value):
    master = zz.Counterparties()
    for name, csa in CSAS.items():
        master.insert(name, zz.CounterpartyStatic(name, csa))
    swap = PRODUCTS["OIS"] if product_cp is None else PRODUCTS["OIS"].with_counterparty(product_cp)
    book = zz.Book("b", "USD")
    book.book(swap, id="T", counterparty=trade_cp, trade_date=V)
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    for container in (book.trades[0], book, portfolio):
        request = container.market_data_request(V, counterparties=master)
        ctx = market_from(request, CSAS)
        assert container.npv(ctx) == pytest.approx(value, abs=0.005)
    # Without a master every acronym is passed over, as pricing on a market without counterparties does.
    if product_cp is None:
        assert book.npv(market_from(book.market_data_request(V), {})) == pytest.approx(48_906.87, abs=0.005)


def test_a_product_counterparty_no_master_holds_is_refused_by_the_request_as_by_pricing():
    master = zz.Counterparties()
    master.insert("BANK1", zz.CounterpartyStatic("BANK1", "USD-SOFR"))
    book = zz.Book("b", "USD")
    book.book(PRODUCTS["OIS"].with_counterparty("NOBODY"), id="T", counterparty="ELSEWHERE", trade_date=V)
    for request in (lambda: book.market_data_request(V, counterparties=master), lambda: book.market_data_request(V),
                    lambda: book.npv(market())):
        with pytest.raises(zz.KorvaneError, match="NOBODY"):
            request()
