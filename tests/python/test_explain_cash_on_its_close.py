"""Cash the market sets on the day it pays is valued on that day's close: a bond forward delivers at the bond's own
clean price on the delivery close (the target's on the target date, the price published for an earlier day of the
window), a total-return swap pays the return of a period ending on the target date at the target's price, and a
foreign amount is worth, at the end of the window, its amount at the target close's FX rate. The explain's legs and
tie-out do not move: only the cash, and with it the total P&L."""

import datetime as dt
import math

import pytest

import zadezozad as zz

D = dt.date
V = D(2027, 6, 3)
DELIVERY = D(2027, 6, 4)  # a Friday: the forward struck on 3 May for one month plus the bond's settlement day
STRIKE = 102.05
FACE = 2.5e7
UST = zz.BondStatic("UST29", "USD", 0.045, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2024, 5, 31), D(2029, 5, 31),
                    settlement_days=1).with_end_of_month(True)
BOND = zz.FixedRateBond.from_static(UST)


def flat(day, rate):
    return zz.DiscountCurve.from_zero_rates(day, [(day + dt.timedelta(days=366), rate),
                                                 (day + dt.timedelta(days=366 * 13), rate)])


def treasury_market(day):
    ctx = zz.MarketContext(day)
    ctx.pin_discount("USD", flat(day, 0.033))
    ctx.insert_security("UST29", UST)
    ctx.pin_repo("UST29", flat(day, 0.033))
    ctx.pin_security_spread("UST29", 0.02)
    return ctx


def forward_book(side=1.0):
    book = zz.Book("b", "USD")
    product = zz.Product(zz.BondRef("UST29")).with_notional(side * FACE).with_fixed_rate(STRIKE)
    book.book(product.with_forward_start("1M"), id="F", counterparty="C", trade_date=D(2027, 5, 3))
    return book


def closes(base):
    """The delivery close rolled from `base` as it was (still) and 25 bp up (moved)."""
    still = base.roll_to(DELIVERY, "rigid")
    return {"still": still, "moved": zz.Scenario("up").parallel("USD", 25.0).apply(still)}


def delivered(close, side):
    """The delivery by hand: the bond's own clean price for settlement on the delivery close, less the strike."""
    return side * FACE / 100.0 * (BOND.settlement_price_in(close, DELIVERY, clean=True)[0] - STRIKE)


@pytest.mark.parametrize("side", [1.0, -1.0], ids=["long", "short"])
def test_a_forward_delivers_at_the_delivery_close_price(side):
    base = treasury_market(V)
    book = forward_book(side)
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    reports = {}
    for name, close in closes(base).items():
        for door in (book, book.trades[0], portfolio):
            report = door.explain(base, close)
            assert report.cash_amount() == pytest.approx(delivered(close, side), rel=1e-12)
        reports[name] = book.explain(base, close)
    moved, still = reports["moved"], reports["still"]
    assert side * moved.cash_amount() == pytest.approx(-1_039_949.41, abs=0.005)
    assert side * still.cash_amount() == pytest.approx(-921_769.39, abs=0.005)
    # The move of the delivery close shows in the cash and the total, never in a leg or the tie-out.
    assert moved.legs() == still.legs()
    assert moved.tie_out_residual() == still.tie_out_residual() == 0.0
    assert moved.total_pnl() - still.total_pnl() == pytest.approx(moved.cash_amount() - still.cash_amount(),
                                                                  rel=1e-12)
    # A price published for the delivery close is the close's own.
    published = closes(base)["moved"]
    published.set_fixing("UST29", DELIVERY, 99.5)
    assert book.explain(base, published).cash_amount() == pytest.approx(side * FACE / 100.0 * (99.5 - STRIKE),
                                                                        rel=1e-12)


def test_a_delivery_inside_the_window_reads_the_price_published_for_its_day():
    """Ten days across the delivery: the cash is the delivery at the price published for the delivery day, and
    without one the explain refuses naming that day rather than pay the base's forecast of it."""
    base = treasury_market(D(2027, 5, 28))
    target = base.roll_to(D(2027, 6, 7), "rigid")
    book, short = forward_book(), forward_book(-1.0)
    with pytest.raises(zz.KorvaneError, match="2027-06-04"):
        book.explain(base, target)
    target.set_fixing("UST29", DELIVERY, 101.4)
    report = book.explain(base, target)
    assert report.cash_amount() == pytest.approx(FACE / 100.0 * (101.4 - STRIKE), rel=1e-12)
    assert short.explain(base, target).cash_amount() == -report.cash_amount()
    # A window that ends before the delivery has nothing to read, and one starting on it nothing to pay.
    assert book.explain(base, base.roll_to(D(2027, 6, 3), "rigid")).cash_amount() == 0.0
    assert book.explain(treasury_market(DELIVERY), target).cash_amount() == 0.0


def refused_on_book_and_portfolio(price, forwards, refused):
    """A book of forwards (id, side, strike) struck on 3 May, explained to a delivery close that publishes `price`:
    the book and its portfolio refuse with `refused`. Returns the book and the two markets."""
    base = treasury_market(V)
    close = base.roll_to(DELIVERY, "rigid")
    close.set_fixing("UST29", DELIVERY, price)
    book = zz.Book("b", "USD")
    for trade_id, side, strike in forwards:
        product = zz.Product(zz.BondRef("UST29")).with_notional(side * FACE).with_fixed_rate(strike)
        book.book(product.with_forward_start("1M"), id=trade_id, counterparty="C", trade_date=D(2027, 5, 3))
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    for door in (book, portfolio):
        with pytest.raises(zz.KorvaneError) as refusal:
            door.explain(base, close)
        assert refused in str(refusal.value)
    return book, base, close


@pytest.mark.parametrize("price, sides, refused", [
    (1e304, [1.0], "trade F's cash values to inf, not a finite number"),
    (1e304, [-1.0], "trade F's cash values to -inf, not a finite number"),
    (5e302, [1.0, 1.0], "the explain's cash values to inf, not a finite number: each trade's cash is finite and "
                        "their sum leaves the doubles"),
], ids=["long", "short", "sum"])
def test_a_delivery_out_of_the_doubles_is_refused_on_every_door(price, sides, refused):
    """A published price near the top of the doubles (a positive finite price, so accepted) takes the delivered
    cash, or the book's sum of it, out of them: the explain refuses naming the trade or the sum and the amount."""
    book, base, close = refused_on_book_and_portfolio(price, [("FG"[n], side, STRIKE) for n, side in enumerate(sides)],
                                                      refused)
    for trade in book.trades:
        if len(sides) == 1:
            with pytest.raises(zz.KorvaneError, match=refused):
                trade.explain(base, close)
        else:  # each trade's own cash is in the doubles
            assert trade.explain(base, close).cash_amount() == pytest.approx(FACE / 100.0 * (price - STRIKE))


@pytest.mark.parametrize("side, refused", [
    (1.0, "the explain's total P&L values to inf, not a finite number: npv target - npv base + cash leaves the doubles"),
    (-1.0, "the explain's total P&L values to -inf, not a finite number: npv target - npv base + cash leaves the "
           "doubles"),
], ids=["long", "short"])
def test_a_total_out_of_the_doubles_from_finite_cash_and_values_is_refused(side, refused):
    """Two forwards delivered in the window: F at the usual strike takes in nearly the top of the doubles in cash,
    G, struck at the delivery price, is worth nearly minus that at the base and delivers nothing. The book's values
    and cash are each in the doubles, its total (the cash plus G's change in value) is not: the book and portfolio
    refuse naming the total and the amount, while each trade's own explain is in the doubles."""
    price = 4.8e302
    book, base, close = refused_on_book_and_portfolio(price, [("F", side, STRIKE), ("G", side, price)], refused)
    f, g = (trade.explain(base, close) for trade in book.trades)
    assert f.cash_amount() == pytest.approx(side * FACE / 100.0 * (price - STRIKE))
    assert g.cash_amount() == 0.0 and g.npv_base() == pytest.approx(-side * FACE / 100.0 * price, rel=1e-3)
    for report in (f, g):
        assert report.total_pnl() == report.npv_target() - report.npv_base() + report.cash_amount()
        assert all(math.isfinite(amount) for _, _, amount in report.legs())


def sofr_funded_market(day):
    ctx = treasury_market(day)
    ctx.pin_projection("USD-SOFR", flat(day, 0.033))
    d = D(2027, 2, 20)
    while d <= day:
        ctx.set_fixing("USD-SOFR", d, 0.033)
        d += dt.timedelta(days=1)
    return ctx


def test_a_total_return_swap_pays_its_last_return_at_the_price_of_the_close_it_ends_on():
    """Its last period ends on the delivery day: on the target close at the target's price of the bond, inside a
    longer window at the price published for the day, refused without one."""
    book = zz.Book("b", "USD")
    book.book(zz.Product("TRS-FLOAT-FUNDING", "3M").with_underlying("UST29").with_notional(1e7)
              .with_funding_spread(0.0).with_effective_date(D(2027, 3, 4)).with_initial_price(101.0).receiver(),
              id="T", counterparty="C", trade_date=D(2027, 3, 2))
    base = sofr_funded_market(V)
    cash = {name: book.explain(base, close).cash_amount() for name, close in closes(base).items()}
    price = {name: BOND.settlement_price_in(close, DELIVERY, clean=True)[0] for name, close in closes(base).items()}
    assert abs(cash["moved"] - cash["still"]) > 1e4
    assert cash["moved"] - cash["still"] == pytest.approx(1e7 / 100.0 * (price["moved"] - price["still"]), rel=1e-9)

    base = sofr_funded_market(D(2027, 5, 28))
    target = sofr_funded_market(D(2027, 6, 7))
    with pytest.raises(zz.KorvaneError, match="period ending 2027-06-04"):
        book.explain(base, target)
    paid = {}
    for published in (100.5, 101.5):
        target.set_fixing("UST29", DELIVERY, published)
        paid[published] = book.explain(base, target).cash_amount()
    assert paid[101.5] - paid[100.5] == pytest.approx(1e7 / 100.0, rel=1e-9)


EUR_CURVE = [(D(2028, 6, 5), 0.022), (D(2040, 6, 4), 0.022)]
DBR = zz.BondStatic("DBR35", "EUR", 0.026, "Fixed", "ACT/ACT.ICMA", "1Y", 100.0, D(2024, 6, 4), D(2035, 6, 4),
                    settlement_days=2)


@pytest.mark.parametrize("reporting, base_rate, close_rate, coupon", [
    ("USD", zz.ExchangeRate("EUR", "USD", 1.1652), zz.ExchangeRate("EUR", "USD", 1.20), 624_000.00),
    ("USD", zz.ExchangeRate("EUR", "USD", 1.1652), zz.ExchangeRate("EUR", "USD", 1.1652), 605_904.00),
    ("GBP", zz.ExchangeRate("GBP", "EUR", 1.17), zz.ExchangeRate("GBP", "EUR", 1.25), 416_000.00),
], ids=["EUR into USD, moved", "EUR into USD, still", "EUR into GBP, quoted the other way"])
def test_a_foreign_coupon_converts_at_the_target_close_rate(reporting, base_rate, close_rate, coupon):
    base = zz.MarketContext(V)
    base.pin_discount("EUR", zz.DiscountCurve.from_zero_rates(V, EUR_CURVE))
    base.insert_security("DBR35", DBR)
    base.add_rate(base_rate)
    target = base.roll_to(DELIVERY, "rigid")
    target.add_rate(close_rate)
    for side, sign in ((zz.SwapSide.RECEIVER, 1.0), (zz.SwapSide.PAYER, -1.0)):
        trade = zz.Trade("B", "C", D(2027, 5, 20), side, 2e7, zz.Product(zz.BondRef("DBR35")))
        book = zz.Book("b", reporting)
        book.add_trade(trade)
        portfolio = zz.Portfolio()
        portfolio.add_book(book)
        for door in (book, portfolio):
            report = door.explain(base, target)
            assert report.cash_amount() == pytest.approx(sign * coupon, abs=0.005)
            assert report.tie_out_residual() == pytest.approx(0.0, abs=1e-6)
        # A trade alone reports in its own currency.
        assert trade.explain(base, target).cash_amount() == pytest.approx(sign * 520_000.0, abs=1e-6)


def test_a_cross_currency_swap_ending_on_the_target_close_converts_at_that_close():
    """A EUR bond's return funded in USD: the period ending on the target date converts at the close's FX fixing
    of the day, which, unpublished, is the pair's forward for the fixing's value date: the spot date, so the
    target's spot itself, not the spot carried back to the day on the target's curves."""
    def market(day, spot, fixing=None):
        ctx = sofr_funded_market(day)
        for key in ("EUR", ("EUR", "USD")):
            ctx.pin_discount(key, flat(day, 0.022))
        ctx.insert_security("DBR35", DBR)
        ctx.pin_repo("DBR35", flat(day, 0.022))
        ctx.add_rate(zz.ExchangeRate("EUR", "USD", spot))
        ctx.set_fixing("FX-EURUSD", D(2027, 3, 4), 1.15)
        if fixing is not None:
            ctx.set_fixing("FX-EURUSD", day, fixing)
        return ctx

    book = zz.Book("b", "USD")
    book.book(zz.Product("TRS-FLOAT-FUNDING", "3M").with_underlying("DBR35").with_notional(1e7)
              .with_funding_spread(0.0).with_effective_date(D(2027, 3, 4)).with_initial_price(100.0).receiver(),
              id="T", counterparty="C", trade_date=D(2027, 3, 2))
    base = market(V, 1.1652)
    spot_date, eur, usd = D(2027, 6, 8), flat(DELIVERY, 0.022), flat(DELIVERY, 0.033)
    carried_back = 1.20 * (eur.discount(DELIVERY) / eur.discount(spot_date)) / (usd.discount(DELIVERY) /
                                                                               usd.discount(spot_date))
    unpublished = book.explain(base, market(DELIVERY, 1.20)).cash_amount()
    assert unpublished == pytest.approx(book.explain(base, market(DELIVERY, 1.20, 1.20)).cash_amount(), rel=1e-12)
    assert abs(unpublished - book.explain(base, market(DELIVERY, 1.20, carried_back)).cash_amount()) > 100.0
    assert abs(unpublished - book.explain(base, market(DELIVERY, 1.1652)).cash_amount()) > 1e4
