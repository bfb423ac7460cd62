"""Each explain rung moves the trades that read what it replaces, and only those.

A book of mark-to-market EUR-USD basis swaps spread over five collaterals, with a SOFR swap beside them: a trade's
row on a rung is what the same rung gives it in a book of its own, to the bit, and exactly 0.0 on every rung that
book's explain does not have (a curve it does not read). The same holds when each index projects off its discount curve,
so a discount rung moves the index with it, and through a portfolio."""

import datetime as dt
import math

import pytest

import zadezozad as zz

D = dt.date
BASE = D(2026, 3, 12)
CLOSE = BASE + dt.timedelta(days=5)
RATES = {"USD": 0.036, "EUR": 0.019, "GBP": 0.039, "JPY": 0.005, "CHF": 0.009}
SPOTS = {"EUR": 1.085, "GBP": 1.33, "JPY": 1 / 150, "CHF": 1.12}


def flat(rate, day):
    return zz.DiscountCurve.from_discount_factors(
        day, [(day + dt.timedelta(days=int(365 * y)), math.exp(-rate * y)) for y in (0.25, 1, 2, 5, 10, 15)])


def market(day, self_discounting, move=0.0):
    """Every collateral's curves; on the close each key moves by its own amount and the spots by 0.5%."""
    ctx = zz.MarketContext(day)
    curves = {}
    for k, (key, rate) in enumerate(RATES.items()):
        curves[key] = flat(rate + move * (k + 1), day)
        ctx.pin_discount(key, curves[key])
    for index, key in (("USD-SOFR", "USD"), ("EUR-ESTR", "EUR")):
        ctx.pin_projection(index, curves[key] if self_discounting else flat(RATES[key] + 2 * move, day))
    for k, key in enumerate(("USD", "EUR")):
        for j, collateral in enumerate(RATES):
            if collateral != key:
                ctx.pin_discount((key, collateral), flat(RATES[key] - 0.001 + move * (k + j), day))
    for ccy, spot in SPOTS.items():
        ctx.add_rate(zz.ExchangeRate(ccy, "USD", spot * (1 + 0.5 * move / 0.0005 * 0.005)))
    first = D(2025, 1, 1)
    for d in (first + dt.timedelta(days=n) for n in range((day - first).days)):
        prints = {"USD-SOFR": 0.036, "EUR-ESTR": 0.019, "FX-EURUSD": 1.085 * (1 + 0.01 * math.sin(d.toordinal() / 9))}
        for index, value in prints.items() if d.weekday() < 5 else ():
            ctx.set_fixing(index, d, value)
    return ctx


def book():
    out = zz.Book("g", "USD")
    for k in range(10):
        effective = D(2025, 3, 18) + dt.timedelta(days=(k % 4) * 7)
        product = (zz.Product("EUR-USD-ESTR-SOFR-BASIS", f"{2 + k % 3}Y").with_notional(5e7)
                   .with_fixed_rate(-0.0012 + 1e-5 * k).with_effective_date(effective)
                   .with_collateral(list(RATES)[k % 5]))
        out.book(product, id=f"X{k}", counterparty="C", trade_date=effective - dt.timedelta(days=4))
    out.book(zz.Product("USD-SOFR-OIS", "5Y").with_notional(1e8).with_fixed_rate(0.035)
             .with_effective_date(D(2025, 6, 2)), id="OIS", counterparty="C", trade_date=D(2025, 5, 29))
    return out


@pytest.fixture(scope="module", params=[False, True], ids=["own projections", "self-discounting"])
def explained(request):
    base, close = market(BASE, request.param), market(CLOSE, request.param, move=0.0005)
    b = book()
    return b, base, close, b.explain(base, close)


def test_a_trades_rows_are_its_own_explain_and_zero_on_rungs_it_does_not_read(explained):
    b, base, close, report = explained
    legs = [leg for leg, _, _ in report.legs()]
    assert len(legs) > 7  # a rung per collateral's curves
    moved_by = {leg: 0 for leg in legs}
    for trade in b.trades:
        alone = zz.Book("alone", "USD")
        alone.add_trade(trade)
        own = alone.explain(base, close)
        own_legs = {leg: amount for leg, _, amount in own.legs()}
        for leg in legs:
            row = dict(report.leg_by_trade(leg))[trade.id]
            if leg not in own_legs:
                assert row == 0.0 and math.copysign(1.0, row) == 1.0, (trade.id, leg)
            elif trade.id != "OIS":  # valued one by one in the book too
                assert row == own_legs[leg], (trade.id, leg)
            else:  # valued through the tables each book makes
                assert row == pytest.approx(own_legs[leg], rel=1e-9, abs=1e-6), (trade.id, leg)
            moved_by[leg] += row != 0.0
    # Every rung moves some trade, and the FX rung moves every swap whose build reads the rates.
    assert all(moved_by.values()), moved_by
    assert moved_by["FX"] >= 10
    amounts = [amount for _, _, amount in report.legs()]
    assert sum(amounts) == pytest.approx(report.npv_target() - report.npv_base(), abs=1e-6)


def test_a_portfolio_explains_its_book_to_the_bit(explained):
    b, base, close, report = explained
    portfolio = zz.Portfolio()
    portfolio.add_book(b)
    through = portfolio.explain(base, close)
    assert through.legs() == report.legs()
    for leg, _, _ in report.legs():
        assert through.leg_by_trade(leg) == report.leg_by_trade(leg)
    assert (through.npv_base(), through.npv_target(), through.rolldown_memo()) == (
        report.npv_base(), report.npv_target(), report.rolldown_memo())


def test_every_kind_ends_the_ladder_on_its_target_value_when_fx_and_prints_stand_still():
    """Every curve key moves by its own amount while the FX rate and the prints stand still, so the FX and fixing
    rungs move nothing and keep every row: a trade passed over on a rung of a curve it reads, directly or through a
    composed repo curve, a credit curve, a swaption's vols or a model, would end the ladder off its target value."""
    import test_explain_cash_every_kind as every
    from test_one_price import HAZARDS, V

    day = dt.timedelta(days=1)

    def still_fx_market(on, bump):
        ctx = zz.MarketContext(on)
        for j, (ccy, rate) in enumerate(every.MOVING_DISCOUNT.items()):
            ctx.pin_discount(ccy, every.level(on, rate + bump * (j + 1)))
        for j, (index, rate) in enumerate(every.MOVING_PROJECTION.items()):
            ctx.pin_projection(index, every.level(on, rate + bump * (j + 5)))
        every.pin_credit_and_models(ctx, on, [(name, 0.02 + bump * (j + 2)) for j, (name, _) in enumerate(HAZARDS)])
        treasury = zz.FixedRateBond.from_static(every.TREASURY)
        for d in every.days(every.YEAR_AGO - 10 * day, V + 10 * day):
            for index, rate in every.MOVING_PRINTS.items():
                ctx.set_fixing(index, d, rate)
            ctx.set_fixing("FX-EURUSD", d, every.FX)
            ctx.set_fixing("US91282CJJ18", d, treasury.clean_price(every.flat(d), d))
        ctx.pin_repo_spread("GC:USD", every.level(on, 0.001 + 3 * bump), "USD")
        ctx.add_rate(zz.ExchangeRate("EUR", "USD", every.FX))
        for year in range(2024, 2046):
            for month in range(1, 13):
                ctx.set_fixing("CPURNSA", D(year, month, 1), every.CPI_LEVEL)
        ctx.pin_inflation("CPURNSA", zz.InflationCurve(on, [(D(2025, 9, 1), every.CPI_LEVEL),
                                                            (D(2045, 9, 1), every.CPI_LEVEL * 1.02 ** 20)]))
        return ctx

    base, close = still_fx_market(V, 0.0), still_fx_market(V + 3 * day, 0.0007)
    b = zz.Book("every kind", "USD")
    for k, (name, _, product, trade_date, _) in enumerate(every.TABLE):
        if isinstance(product, zz.Product):
            b.book(product, id=f"{k}:{name}", counterparty="BANK", trade_date=trade_date)
    report = b.explain(base, close)
    rows = {leg: dict(report.leg_by_trade(leg)) for leg, _, _ in report.legs()}
    assert rows["FX"] and not any(rows["FX"].values()) and not any(rows["FIXING_SURPRISE"].values())
    for trade in b.trades:
        alone = zz.Book("alone", "USD")
        alone.add_trade(trade)
        moved = sum(by_trade[trade.id] for by_trade in rows.values())
        assert moved == pytest.approx(alone.npv(close) - alone.npv(base), rel=1e-9, abs=1e-6), trade.id


def test_a_portfolio_of_several_books_gives_each_trade_its_own_books_rows(explained):
    """The trades split over three books, the EUR-USD swaps booked in both orders: each trade's row on every rung is
    the one its own book's explain gives it, and the portfolio's total on each rung the sum of its trades' rows."""
    b, base, close, _ = explained
    trades = list(b.trades)
    books = []
    for k, part in enumerate((trades[:4], trades[4:8][::-1], trades[8:])):
        book_k = zz.Book(f"b{k}", "USD")
        for trade in part:
            book_k.add_trade(trade)
        books.append(book_k)
    portfolio = zz.Portfolio()
    for book_k in books:
        portfolio.add_book(book_k)
    report = portfolio.explain(base, close)
    own = {}
    for book_k in books:
        by_book = book_k.explain(base, close)
        for leg, _, _ in by_book.legs():
            own.setdefault(leg, {}).update(dict(by_book.leg_by_trade(leg)))
    for leg, _, amount in report.legs():
        rows = dict(report.leg_by_trade(leg))
        assert sorted(rows) == sorted(trade.id for trade in trades), leg
        for trade_id, row in rows.items():
            expected = own.get(leg, {}).get(trade_id, 0.0)
            if trade_id == "OIS":  # valued through the tables each pass makes
                assert row == pytest.approx(expected, rel=1e-9, abs=1e-6), (leg, trade_id)
            else:
                assert row == expected, (leg, trade_id)
        assert amount == pytest.approx(sum(rows.values()), rel=1e-12, abs=1e-6), leg
