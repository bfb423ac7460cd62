"""A booked trade that reads the security master is valued with the entry the valuing context's master holds under
the trade's security id, whatever build an earlier valuation cached; a swap on a bond keeps its reset prices under
that id, the master's key, and its curves under the bond's own id."""

import concurrent.futures
import datetime as dt

import pytest

import zadezozad as zz
from test_one_price import CASES, GC_REPO, V, contexts, explain_target, zeros

P = zz.Product
D = dt.date


@pytest.fixture(scope="module")
def markets():
    """The one-price table's markets, the treasury's own repo curve added for its forward."""
    markets = contexts()
    markets["funded"].pin_repo("US91282CJJ18", zeros(*GC_REPO))
    return markets


def callable_2033(coupon):
    return zz.BondStatic("XS-CALLABLE-2033", "USD", coupon, "Fixed", "30/360", "6M", 100.0, D(2023, 11, 15),
                         D(2033, 11, 15), settlement_days=1).with_call_schedule(
        [zz.Callability.call(D(y, 11, 15), clean=100.0) for y in range(2027, 2033)])


def treasury(coupon):
    return zz.BondStatic("US91282CJJ18", "USD", coupon, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2023, 11, 15),
                         D(2033, 11, 15), calc_type=1, settlement_days=1)


def frn(spread):
    return zz.FloatingBondStatic("XS-FRN", "EUR-EURIBOR-3M", spread, 100.0, D(2025, 1, 15), D(2030, 1, 15))


# A corrected entry of each security the one-price table's bond trades read.
CORRECTIONS = {
    "US91282CJJ18": lambda ctx: ctx.insert_security("US91282CJJ18", treasury(0.0525)),
    "XS-CALLABLE-2033": lambda ctx: ctx.insert_security("XS-CALLABLE-2033", callable_2033(0.065)),
    "XS-FRN": lambda ctx: ctx.insert_floating_security("XS-FRN", frn(0.02)),
    "XS-FRN-ACME": lambda ctx: ctx.insert_floating_security("XS-FRN-ACME", frn(0.02).with_credit_entity("ACME")),
    "PIK1": lambda ctx: ctx.insert_security("PIK1", zz.BondStatic(
        "PIK1", "USD", 0.09, "Fixed", "30/360", "6M", 100.0, D(2024, 1, 15), D(2029, 1, 15)).paying_in_kind()),
    "TIPS-2035": lambda ctx: ctx.insert_inflation_security("TIPS-2035", zz.InflationBondStatic(
        "TIPS-2035", "USD", "CPURNSA", 315.21, 0.03, 3, "ACT/ACT.ICMA", "6M", 100.0, D(2025, 1, 15),
        D(2035, 1, 15)).with_calc_type(65001)),
}

BOND_FORWARD = ("bond forward", "funded", P(zz.BondRef("US91282CJJ18")).with_forward_start("3M").with_fixed_rate(99.5)
                .with_notional(1e6), V, "USD")
MASTER_CASES = [c for c in CASES if not isinstance(c[2], str) and (c[2].bond_isin is not None
                                                                   or c[0].startswith("bond total-return"))]
MASTER_CASES.append(BOND_FORWARD)


def security_of(product):
    return product.bond_isin or "US91282CJJ18"  # the swaps reference the treasury


def booked(product, trade_date, ccy):
    book = zz.Book("one", ccy)
    book.book(product, id="T", counterparty="BANK", trade_date=trade_date)
    return book


def paths(book, ctx):
    """Every door a booked trade is valued through, on `ctx`."""
    [trade] = book.trades
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    copy = zz.Book("copy", book.reporting_ccy)
    copy.add_trade(trade.duplicate("T2"))
    return {"book.npv": book.npv(ctx), "book.value": book.value(ctx).npv, "book.risk": book.risk(ctx).npv,
            "trade.npv": trade.npv(ctx), "trade.value": trade.value(ctx).npv, "portfolio.npv": portfolio.npv(ctx),
            "copy.npv": copy.npv(ctx), "scenario": book.npv(zz.Scenario("none").parallel("USD", 0.0).apply(ctx)),
            "explain": book.explain(ctx, explain_target(ctx)).npv_base(),
            "zero dv01": dict(book.value(ctx).measures([zz.Measure.zero_dv01()]))["ZERO_DV01"]}


@pytest.mark.parametrize("name, where, product, trade_date, ccy", MASTER_CASES, ids=[c[0] for c in MASTER_CASES])
def test_a_corrected_entry_values_as_a_fresh_booking_in_a_clone_and_in_place(markets, name, where, product,
                                                                             trade_date, ccy):
    ctx = markets[where].clone()
    book = booked(product, trade_date, ccy)
    before = paths(book, ctx)  # fills the cache from the first entry
    clone = book.trades[0]  # a copy that shares the cached build
    edited = ctx.clone()
    CORRECTIONS[security_of(product)](edited)
    fresh = paths(booked(product, trade_date, ccy), edited)
    assert fresh["book.npv"] != pytest.approx(before["book.npv"], rel=1e-6)
    assert paths(book, edited) == pytest.approx(fresh, rel=1e-12)
    assert clone.npv(edited) == pytest.approx(fresh["trade.npv"], rel=1e-12)
    # The unedited context still holds the first entry, and values it.
    assert paths(book, ctx) == pytest.approx(before, rel=1e-12)
    assert book.value(edited).theta(edited) == pytest.approx(booked(product, trade_date, ccy).value(edited)
                                                             .theta(edited), rel=1e-12)
    CORRECTIONS[security_of(product)](ctx)  # in place, over the entry the cache was built from
    assert paths(book, ctx) == pytest.approx(paths(booked(product, trade_date, ccy), ctx), rel=1e-12)
    assert clone.npv(ctx) == pytest.approx(fresh["trade.npv"], rel=1e-12)


def test_threads_valuing_a_bond_book_on_two_masters_each_read_their_own():
    """Valuations on two masters at once each price their own entry, however the cached build is replaced."""
    first = contexts()["plain"]
    second = first.clone()
    CORRECTIONS["US91282CJJ18"](second)
    book = zz.Book("bonds", "USD")
    for k in range(50):
        book.book(P(zz.BondRef("US91282CJJ18")).with_notional(1e6), id=f"B{k}", counterparty="BANK", trade_date=V)
    expected = {id(c): booked(P(zz.BondRef("US91282CJJ18")).with_notional(5e7), V, "USD").npv(c)
                for c in (first, second)}
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        work = [(c, pool.submit(book.npv, c)) for _ in range(10) for c in (first, second)]
        for c, done in work:
            assert done.result() == pytest.approx(expected[id(c)], rel=1e-12)


UST425 = zz.BondStatic("UST425", "USD", 0.0425, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2024, 11, 15),
                       D(2034, 11, 15), calc_type=1, settlement_days=1)
VALUED = D(2026, 4, 22)
STARTED = D(2026, 3, 23)


def keyed_market(key, priced=True):
    """UST425 in the master under `key` with its price of the swap's start stored there; the repo curve only under
    the static's own id."""
    ctx = zz.MarketContext(VALUED)
    curve = zz.DiscountCurve.from_zero_rates(VALUED, [(D(2027, 4, 22), 0.037), (D(2046, 4, 22), 0.037)])
    ctx.pin_discount("USD", curve)
    ctx.pin_projection("USD-SOFR", curve)
    ctx.pin_repo("UST425", curve)
    for k in range(1, 60):
        ctx.set_fixing("USD-SOFR", VALUED - dt.timedelta(days=k), 0.037)
    ctx.insert_security(key, UST425)
    if priced:
        ctx.set_fixing(key, STARTED, 99.0)
    return ctx


def swap_on(key):
    return P("TRS-FLOAT-FUNDING", "1Y").with_underlying(key).with_funding_spread(0.0).with_notional(1e7)


def test_a_swap_reads_and_requests_its_prices_under_the_masters_key_and_its_curves_under_the_bonds_id():
    ctx = keyed_market("XS-ALIAS")
    book = booked(swap_on("XS-ALIAS"), STARTED, "USD")
    value = book.npv(ctx)
    # The same bond keyed by its own id, at the same price: the same swap.
    assert value == pytest.approx(booked(swap_on("UST425"), STARTED, "USD").npv(keyed_market("UST425")), rel=1e-14)
    # Another entry and price under the static's own id change nothing.
    other = ctx.clone()
    other.insert_security("UST425", UST425)
    other.set_fixing("UST425", STARTED, 101.0)
    assert book.npv(other) == value
    assert book.risk(other).npv == value and book.value(other).theta(other) == book.value(ctx).theta(ctx)
    # Without the price under the master's key the swap is refused naming that key, whatever the static's id holds.
    unpriced = keyed_market("XS-ALIAS", priced=False)
    unpriced.insert_security("UST425", UST425)
    unpriced.set_fixing("UST425", STARTED, 99.0)
    with pytest.raises(zz.KorvaneError, match="no price of security XS-ALIAS is stored for 2026-03-23"):
        book.npv(unpriced)
    built = swap_on("XS-ALIAS").build_in(ctx)
    assert built.bond_id == "UST425"
    master = zz.Securities()
    master.insert("XS-ALIAS", UST425)
    request = book.market_data_request(VALUED, securities=master)
    assert (("XS-ALIAS", STARTED) in request.fixings, [f for f in request.fixings if f[0] == "UST425"]) == (True, [])
    spreads = [q for q in request.quotes if q[2] == "SecuritySpread"]
    assert spreads and all(q[3] == "UST425" for q in spreads)
