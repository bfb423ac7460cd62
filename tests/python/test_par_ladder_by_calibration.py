"""Quote risk is read through the Jacobian of the calibration that made each curve: a currency's pillars join its own
calibration's quotes even on days its pillar dates coincide with another currency's, so the ladder is the same in
every pin order and equals bump-and-recalibrate of each quote, on one trade, a book and a portfolio."""

import datetime as dt
import itertools
import json

import pytest

import zadezozad as zz

TENORS = ["1M", "3M", "6M", "9M", "1Y", "18M", "2Y", "3Y", "4Y", "5Y", "6Y", "7Y", "8Y", "9Y", "10Y", "12Y", "15Y", "20Y",
          "25Y", "30Y"]
# currency, quote template, index, quotes as start + step per tenor
CURRENCIES = {"USD": ("USD-SOFR-OIS", "USD-SOFR", 0.043, -0.0003), "EUR": ("EUR-ESTR-OIS", "EUR-ESTR", 0.019, 0.0003),
              "GBP": ("GBP-SONIA-OIS", "GBP-SONIA", 0.04, -0.0001)}
RECIPES = zz.CurveRecipes.from_json(json.dumps({"recipes": [
    {"key": ccy, "recipe": {"currency": ccy, "projection": {index: "discount"},
                            "discount": [{"kind": "OIS", "curve_id": code, "locator": t} for t in TENORS]}}
    for ccy, (code, index, _, _) in CURRENCIES.items()]}))
QUOTES = [("OIS", code, t, start + step * k)
          for code, _, start, step in CURRENCIES.values() for k, t in enumerate(TENORS)]
LADDER = zz.Measure.par_dv01_bucketed()
H = 3e-6  # the central bump of a quote, per unit: below the curvature and the solver tolerance's kinks


def calibrated(currencies, valued, quotes=QUOTES):
    return {ccy: zz.calibrate_curves(ccy, valued, quotes, recipes=RECIPES, jacobian=True) for ccy in currencies}


def market(valued, bundles, order, fixings=()):
    ctx = zz.MarketContext(valued, recipes=RECIPES)
    for ccy in order:
        ctx.pin_calibrated(ccy, *bundles[ccy])
    for index, day, rate in fixings:
        ctx.set_fixing(index, day, rate)
    for ccy, spot in (("EUR", 1.08), ("GBP", 1.27)):
        ctx.add_rate(zz.ExchangeRate(ccy, "USD", spot))
    return ctx


def ladder(container, ctx):
    return container.value(ctx).measures([LADDER])["PAR_DV01_BUCKETED"]


def bumped_ladder(container, valued, currencies, fixings=()):
    """Each quote of the currencies, per bp, by bumping it both ways and recalibrating its currency."""
    base = calibrated(currencies, valued)
    rows = []
    for ccy in sorted(currencies):
        code = CURRENCIES[ccy][0]
        for k in (k for k, q in enumerate(QUOTES) if q[1] == code):
            npvs = []
            for h in (H, -H):
                quotes = list(QUOTES)
                quotes[k] = quotes[k][:3] + (quotes[k][3] + h,)
                bundles = dict(base, **calibrated([ccy], valued, quotes))
                npvs.append(container.npv(market(valued, bundles, sorted(currencies), fixings)))
            rows.append((npvs[0] - npvs[1]) / (2 * H) * 1e-4)
    return rows


def assert_rows_match(rows, expected):
    """Each row within 1e-6 of its bump, or, for a row near zero, within 1e-9 of the whole ladder."""
    scale = sum(abs(value) for value in expected)
    assert [value for _, value in rows] == pytest.approx(expected, rel=1e-6, abs=1e-9 * scale)


def test_a_swap_on_a_two_currency_market_reads_its_own_currencys_quotes_in_either_pin_order():
    valued = dt.date(2026, 4, 30)  # USD and EUR pillars share dates
    swap = zz.template_by_code("USD-SOFR-OIS").swap("10Y", notional=1e8, fixed_rate=0.038)
    book = zz.Book("b", "USD")
    book.book(swap, id="U", counterparty="X", trade_date=valued)
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    bundles = calibrated(["USD", "EUR"], valued)
    expected = bumped_ladder(book, valued, ["USD"])
    for order in (("USD", "EUR"), ("EUR", "USD")):
        ctx = market(valued, bundles, order)
        # The instrument's own frame, the trade's, the book's compiled pass and the portfolio's.
        frames = [swap.build_in(ctx).risk_in(ctx)] + [c.value(ctx) for c in (book.trades[0], book, portfolio)]
        for frame in frames:
            rows = frame.measures([LADDER])["PAR_DV01_BUCKETED"]
            assert len(rows) == 20
            assert sum(v for _, v in rows) == pytest.approx(81_822.0925, abs=1e-3)
            assert rows[0][1] == pytest.approx(-0.727572, abs=1e-6)
            assert_rows_match(rows, expected)


def overnight_prints(valued, start):
    """Every index's print on each weekday from `start` to the day before `valued`."""
    days = (start + dt.timedelta(days=n) for n in range((valued - start).days))
    return [(index, day, rate) for day in days if day.weekday() < 5
            for index, rate in (("USD-SOFR", 0.0425), ("EUR-ESTR", 0.0195), ("GBP-SONIA", 0.0395))]


def test_a_seasoned_three_currency_book_reads_each_currencys_quotes_in_every_pin_order():
    valued = dt.date(2026, 3, 25)  # USD and EUR pillars share two dates, EUR and GBP one
    struck = dt.date(2025, 9, 15)
    book = zz.Book("desk", "USD")
    for trade_id, code, tenor, rate in (("U", "USD-SOFR-OIS", "10Y", 0.038), ("E", "EUR-ESTR-OIS", "7Y", 0.022),
                                        ("G", "GBP-SONIA-OIS", "5Y", 0.041)):
        book.book(zz.template_by_code(code).swap(tenor, notional=1e8, fixed_rate=rate), id=trade_id,
                  counterparty="X", trade_date=struck)
    # Each trade in its own book, so every ladder row belongs to one currency's quotes.
    singles = {}
    for trade, ccy in zip(book.trades, ("USD", "EUR", "GBP")):
        singles[trade.id] = zz.Book(trade.id, ccy)
        singles[trade.id].add_trade(trade)
    fixings = overnight_prints(valued, dt.date(2025, 9, 1))
    bundles = calibrated(CURRENCIES, valued)
    expected = {trade_id: bumped_ladder(singles[trade_id], valued, [ccy], fixings)
                for trade_id, ccy in (("U", "USD"), ("E", "EUR"), ("G", "GBP"))}
    for order in itertools.permutations(CURRENCIES):
        ctx = market(valued, bundles, order, fixings)
        for trade_id, single in singles.items():
            assert_rows_match(ladder(single, ctx), expected[trade_id])
        # The book's rows in dollars, per calibration in key order whatever the pin order.
        assert_rows_match(ladder(book, ctx), [v * fx for ccy, fx in (("E", 1.08), ("G", 1.27), ("U", 1.0))
                                              for v in expected[ccy]])
