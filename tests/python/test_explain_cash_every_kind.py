"""Every kind's payments through the explain: on a still market (zero rates, zero hazard, every fixing known) a
position's value only turns into cash as its flows pay, so over any window around a payment the total P&L is zero,
the flow counted once, in the value or in the cash. On a market that moves (rates per currency, prints off the
curves, a hazard, the FX rate from one close to the next) the same windows pay a short minus the long, and a kind
whose report lists its flows pays what the report lists. The trades are those of the one-price table."""

import datetime as dt

import pytest

import zadezozad as zz
from test_one_price import CASES, HAZARDS, TREASURY, V, YEAR_AGO, bermudan, pin_credit_and_models

DAY = dt.timedelta(days=1)
HORIZON = dt.date(2035, 3, 1)  # after every kind's last payment
TREASURY_MATURITY = dt.date(2033, 11, 15)
START = V - 7 * DAY  # the still market's first day, a window's start before a payment close to V
FX = 1.085
CPI_LEVEL = 324.8
# Kinds that list no dated flow: the future's value is its margin, a swaption pays nothing until exercised.
UNCOVERED = ("future", "european", "bermudan")
BOND_FORWARD = ("bond forward", "funded",
                zz.Product(zz.BondRef("US91282CJJ18")).with_forward_start("3M").with_fixed_rate(99.0)
                .with_notional(1e6), V, "USD")
TABLE = CASES + [BOND_FORWARD]


def flat(day):
    return zz.DiscountCurve.from_zero_rates(day, [(day + dt.timedelta(days=365 * y), 0.0) for y in (1, 5, 30)])


def days(start, end):
    d = start
    while d <= end:
        yield d
        d += DAY


def still_market():
    """Every curve flat at zero from V, every fixing of the window published (rates 0, EUR/USD 1.085, the price
    index flat), so what a roll carries forward is what the market was."""
    ctx = zz.MarketContext(START)
    z = flat(START)
    for ccy in ("USD", "EUR", ("EUR", "USD")):
        ctx.pin_discount(ccy, z)
    for index in ("USD-SOFR", "EUR-ESTR", "EUR-EURIBOR-3M", "EUR-EURIBOR-6M"):
        ctx.pin_projection(index, z)
        for d in days(YEAR_AGO - 10 * DAY, HORIZON):
            ctx.set_fixing(index, d, 0.0)
    for d in days(YEAR_AGO - 10 * DAY, HORIZON):
        ctx.set_fixing("FX-EURUSD", d, FX)
    ctx.pin_repo("GC:USD", z)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", FX))
    pin_credit_and_models(ctx, START, [(name, 0.0) for name, _ in HAZARDS])
    # The Treasury's clean price on every day, what the bond forward settles at and the total-return swap
    # resets at: its flows still to be paid, less the accrued.
    treasury = zz.FixedRateBond.from_static(TREASURY)
    for d in days(YEAR_AGO - 10 * DAY, TREASURY_MATURITY - DAY):
        ctx.set_fixing("US91282CJJ18", d, treasury.clean_price(flat(d), d))
    for year in range(2024, 2046):
        for month in range(1, 13):
            ctx.set_fixing("CPURNSA", dt.date(year, month, 1), CPI_LEVEL)
    ctx.pin_inflation("CPURNSA", zz.InflationCurve(START, [(dt.date(2025, 9, 1), CPI_LEVEL),
                                                       (dt.date(2045, 9, 1), CPI_LEVEL)]))
    return ctx


@pytest.fixture(scope="module")
def still():
    base = still_market()
    memo = {START: base}

    def at(day):
        if day not in memo:
            memo[day] = base.roll_to(day, "rigid")
        return memo[day]

    return at


def booked(product, trade_date, ccy, notional_sign=1.0):
    book = zz.Book("b", ccy)
    if notional_sign < 0:
        long_trade = booked(product, trade_date, ccy).trades[0]
        product = product.with_notional(-long_trade.notional)
    book.book(product, id="T", counterparty="BANK", trade_date=trade_date)
    return book


def drop_day(book, still, notional, flat_from_start):
    """The first valuation date whose value no longer holds the first flow (or, with `flat_from_start` false, the
    last): the value is flat between payments (a callable's lattice drifts by less than 1e-9 of its notional)."""
    start = book.npv(still(V))
    lo, hi = V, HORIZON
    assert book.npv(still(hi)) == pytest.approx(0.0, abs=1e-9 * notional)

    def unchanged(day):
        return book.npv(still(day)) == pytest.approx(start if flat_from_start else 0.0, abs=1e-6 * notional)

    while hi - lo > DAY:
        mid = lo + (hi - lo) // 2
        if unchanged(mid) == flat_from_start:
            lo = mid
        else:
            hi = mid
    return hi


def long_short_and_payment(still, product, trade_date, ccy, first):
    """The position both ways, its notional and the day its first (or last) payment leaves its value."""
    book = booked(product, trade_date, ccy)
    short = booked(product, trade_date, ccy, -1.0)
    notional = abs(book.trades[0].notional)
    return book, short, notional, drop_day(book, still, notional, first)


WINDOWS = [(-3, -1), (-3, 0), (-1, 0), (-1, 3), (0, 3), (-3, 3)]
COVERED = [c for c in TABLE if not c[0].startswith(UNCOVERED)]


@pytest.mark.parametrize("first", [True, False], ids=["first payment", "last payment"])
@pytest.mark.parametrize("name, where, product, trade_date, ccy", COVERED, ids=[c[0] for c in COVERED])
def test_a_payment_turns_value_into_cash_once(still, name, where, product, trade_date, ccy, first):
    book, short, notional, paid = long_short_and_payment(still, product, trade_date, ccy, first)
    drop = book.npv(still(paid - DAY)) - book.npv(still(paid))
    assert abs(drop) > 1e-6 * notional
    for before, after in WINDOWS:
        base, target = still(paid + before * DAY), still(paid + after * DAY)
        report = book.explain(base, target)
        assert report.cash_uncovered() == []
        # Nothing happened but flows turning from value into cash (a CDS premium leaves the value the day
        # before it is paid, when a buyer stepping in no longer receives it).
        assert report.total_pnl() == pytest.approx(0.0, abs=1e-8 * notional)
        if before < 0 <= after:
            assert abs(report.cash_amount()) > 1e-6 * notional
        assert short.explain(base, target).cash_amount() == -report.cash_amount()


@pytest.mark.parametrize("name, where, product, trade_date, ccy", [c for c in TABLE if c[0].startswith(UNCOVERED)],
                         ids=[c[0] for c in TABLE if c[0].startswith(UNCOVERED)])
def test_kinds_without_dated_flows_are_named_uncovered(still, name, where, product, trade_date, ccy):
    if isinstance(product, str):
        product = bermudan(product, trade_date)
    report = booked(product, trade_date, ccy).explain(still(V), still(V + 30 * DAY))
    assert report.cash_uncovered() == ["T"]
    assert report.cash_amount() == 0.0


# A market that moves: rates per currency away from zero and from each other, prints off the curves, a hazard,
# and a EUR/USD rate that moves from one close to the next.
MOVING_DISCOUNT = {"USD": 0.041, "EUR": 0.024, ("EUR", "USD"): 0.022}
MOVING_PROJECTION = {"USD-SOFR": 0.042, "EUR-ESTR": 0.025, "EUR-EURIBOR-3M": 0.027, "EUR-EURIBOR-6M": 0.028}
MOVING_PRINTS = {"USD-SOFR": 0.0437, "EUR-ESTR": 0.0233, "EUR-EURIBOR-3M": 0.0281, "EUR-EURIBOR-6M": 0.0262}
MOVING_FX = {"from": 1.085, "to": 1.093}


def level(day, rate):
    return zz.DiscountCurve.from_zero_rates(day, [(day + dt.timedelta(days=365 * y), rate) for y in (1, 5, 30)])


def moving_market(day, fx):
    ctx = zz.MarketContext(day)
    for ccy, rate in MOVING_DISCOUNT.items():
        ctx.pin_discount(ccy, level(day, rate))
    for index, rate in MOVING_PROJECTION.items():
        ctx.pin_projection(index, level(day, rate))
    for d in days(YEAR_AGO - 10 * DAY, day - DAY):
        for index, rate in MOVING_PRINTS.items():
            ctx.set_fixing(index, d, rate)
        ctx.set_fixing("FX-EURUSD", d, FX)
    ctx.pin_repo("GC:USD", level(day, 0.039))
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", fx))
    pin_credit_and_models(ctx, day, [(name, 0.02) for name, _ in HAZARDS])
    treasury = zz.FixedRateBond.from_static(TREASURY)
    for d in days(YEAR_AGO - 10 * DAY, min(day, TREASURY_MATURITY) - DAY):
        ctx.set_fixing("US91282CJJ18", d, treasury.clean_price(flat(d), d))
    for year in range(2024, 2046):
        for month in range(1, 13):
            ctx.set_fixing("CPURNSA", dt.date(year, month, 1), CPI_LEVEL)
    ctx.pin_inflation("CPURNSA", zz.InflationCurve(day, [(dt.date(2025, 9, 1), CPI_LEVEL),
                                                     (dt.date(2045, 9, 1), CPI_LEVEL * 1.02 ** 20)]))
    return ctx


@pytest.fixture(scope="module")
def moving():
    memo = {}

    def at(day, close):
        if (day, close) not in memo:
            memo[(day, close)] = moving_market(day, MOVING_FX[close])
        return memo[(day, close)]

    return at


# The index a rate kind's floating flows read; its report takes the curves and the prints a close has published.
REPORTED_INDEX = {"sofr ois": "USD-SOFR", "estr ois": "EUR-ESTR", "euribor irs": "EUR-EURIBOR-6M",
                  "zero coupon swap": "EUR-EURIBOR-3M", "fra": "EUR-EURIBOR-3M"}


def published(close):
    """The prints the moving market holds on `close`, as a store of their own."""
    store = zz.Fixings()
    for index, rate in MOVING_PRINTS.items():
        store.set_many(index, [(d, rate) for d in days(YEAR_AGO - 10 * DAY, close - DAY)])
    return store


def rate_kind_flows(name, product, trade_date, last):
    """The rate kind's (pay date, signed amount) on the `last` close's curves, every reset before it at its print."""
    index = REPORTED_INDEX[name.removesuffix(" seasoned")]
    built = product.build_in(zz.MarketContext(trade_date))
    fwd, store = level(last, MOVING_PROJECTION[index]), published(last)
    if name == "fra":
        return built.cashflows(fwd, fixings=store)
    return built.cashflows(level(last, MOVING_DISCOUNT[built.currency]), fwd, fixings=store)


def reported_cash(name, product, trade_date, ccy, base, target, first, last):
    """The window's cash from the kind's own report, for the kinds whose report lists every flow at what it pays;
    None for the others. A flow that fixes inside the window is read where it has been paid, on the `last` close,
    at the prints published by then: the `first` close could only project them. Amounts convert at the `last`
    close's rate: a balance held to that close is worth its amount there."""
    if name.removesuffix(" seasoned") in REPORTED_INDEX:
        return sum(a for d, a in rate_kind_flows(name, product, trade_date, last) if first < d <= last)
    if name == "fixed-rate bond":
        records = product.build_in(base).cashflow_records(None)
        return sum(a for a, d in zip(records["amount"], records["pay_date"]) if first < d <= last)
    if name.startswith("cross-currency"):
        at_trade = zz.MarketContext(trade_date)  # the book's build: the trade's dates, the valuing close's spot
        at_trade.add_rate(zz.ExchangeRate("EUR", "USD", MOVING_FX["from"]))
        rows = product.build_in(at_trade).cashflows(target)
        usd_per = {"USD": 1.0, "EUR": MOVING_FX["to"]}
        return sum((r["amount"] if r["leg"] == "receive" else -r["amount"]) * usd_per[r["currency"]] / usd_per[ccy]
                   for r in rows if first < r["payment_date"] <= last)
    return None


@pytest.mark.parametrize("name, where, product, trade_date, ccy", COVERED, ids=[c[0] for c in COVERED])
def test_a_moving_market_pays_each_kind_its_own_flows(still, moving, name, where, product, trade_date, ccy):
    book, short, notional, paid = long_short_and_payment(still, product, trade_date, ccy, True)
    for before, after in ((-1, 0), (-3, 3), (1, 3)):
        first, last = paid + before * DAY, paid + after * DAY
        base, target = moving(first, "from"), moving(last, "to")
        report = book.explain(base, target)
        assert report.cash_uncovered() == []
        if before < 0 <= after:
            assert abs(report.cash_amount()) > 1e-6 * notional
        assert short.explain(base, target).cash_amount() == -report.cash_amount()
        expected = reported_cash(name, product, trade_date, ccy, base, target, first, last)
        if expected is not None:
            assert report.cash_amount() == pytest.approx(expected, rel=1e-12, abs=1e-9 * notional)
