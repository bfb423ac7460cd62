"""The reconciliation against the predicted P&L on a USD and a EUR calibration: the two quote the same tenors and on
this day share most pillar dates, yet each quote pairs with its own calibration's move and its own par delta, in
either pin order, whichever currency moves."""

import datetime as dt
import itertools
import json

import pytest

import zadezozad as zz

BASE, TARGET = dt.date(2026, 4, 30), dt.date(2026, 5, 1)
TENORS = ["1M", "3M", "6M", "9M", "1Y", "18M", "2Y", "3Y", "4Y", "5Y", "6Y", "7Y", "8Y", "9Y", "10Y", "12Y", "15Y", "20Y",
          "25Y", "30Y"]
CODES = {"USD": ("USD-SOFR-OIS", "USD-SOFR", 0.043, -0.0003), "EUR": ("EUR-ESTR-OIS", "EUR-ESTR", 0.019, 0.0003)}
# Pillars by tenor on both sides, as a desk quotes them (16 of the 20 pay on a day the other currency's pillar pays);
# or a EUR pillar located by date that pays on 8 June, as the USD 1M pillar does, beside tenors USD does not quote.
PILLARS = {
    "same tenors": ({"USD": TENORS, "EUR": TENORS}, 16),
    "a dated pillar on a USD date": ({"USD": ["1M", "2Y", "5Y", "10Y", "30Y"], "EUR": ["2026-06-05", "3Y", "7Y", "15Y"]},
                                     1),
}
SHIFT = 0.0005
LADDER = zz.Measure.par_dv01_bucketed()


def recipes(pillars):
    return zz.CurveRecipes.from_json(json.dumps({"recipes": [
        {"key": ccy, "recipe": {"currency": ccy, "projection": {index: "discount"},
                                "discount": [{"kind": "OIS", "curve_id": code, "locator": p} for p in pillars[ccy]]}}
        for ccy, (code, index, _, _) in CODES.items()]}))


def market(day, pillars, order, moved=None):
    book = recipes(pillars)
    quotes = [("OIS", code, p, start + step * k + (SHIFT if ccy == moved else 0.0))
              for ccy, (code, _, start, step) in CODES.items() for k, p in enumerate(pillars[ccy])]
    ctx = zz.MarketContext(day, recipes=book)
    for ccy in order:
        ctx.pin_calibrated(ccy, *zz.calibrate_curves(ccy, day, quotes, recipes=book, jacobian=True))
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.08))
    return ctx


def swaps():
    """A USD and a EUR swap, each also in a dollar book of its own, whose ladder holds only its currency's quotes."""
    book, singles = zz.Book("desk", "USD"), {}
    for ccy, tenor, rate in (("USD", "10Y", 0.038), ("EUR", "7Y", 0.022)):
        book.book(zz.template_by_code(CODES[ccy][0]).swap(tenor, notional=1e8, fixed_rate=rate), id=ccy,
                  counterparty="X", trade_date=BASE)
        singles[ccy] = zz.Book(ccy, "USD")
        singles[ccy].add_trade(book.trades[-1])
    return book, singles


@pytest.mark.parametrize("case", PILLARS)
def test_each_quote_pairs_with_its_own_calibrations_move_and_delta(case):
    pillars, shared = PILLARS[case]
    book, singles = swaps()
    orders = list(itertools.permutations(CODES))
    for base_order, target_order, moved in itertools.product(orders, orders, CODES):
        base, target = market(BASE, pillars, base_order), market(TARGET, pillars, target_order, moved)
        # (maturity, currency, par delta, move) per quote: ties on a date come out by the calibration's key.
        expected = sorted((dt.date.fromisoformat(label.split(":")[1]), ccy, value * 1e4, SHIFT if ccy == moved else 0.0)
                          for ccy, single in singles.items()
                          for label, value in single.value(base).measures([LADDER])["PAR_DV01_BUCKETED"])
        assert len(expected) == sum(len(p) for p in pillars.values())
        assert len(expected) - len({day for day, *_ in expected}) == shared
        rows = zz.market_quote_diff(base, target)
        assert [(r[0], r[1], r[4]) for r in rows] == [("DISCOUNT", day.isoformat(), pytest.approx(move, abs=1e-15))
                                                      for day, _, _, move in expected]
        report = book.explain(base, target)
        reconciled = zz.reconcile_explain(report, book.risk(base), base, target)
        entries = reconciled.predicted_entries()
        assert [(e[1], e[2], e[3]) for e in entries] == [
            (day.isoformat(), pytest.approx(delta, rel=1e-9, abs=1e-6), pytest.approx(move, abs=1e-15))
            for day, _, delta, move in expected]
        # Two RATES legs: the discount quotes map to neither, yet the prediction explains the move up to its convexity.
        factors = {leg_id: predicted for leg_id, _, predicted in reconciled.factors()}
        assert factors["RATES:cash(EUR)"] is None and factors["RATES:cash(USD)"] is None
        actual = report.npv_target() - report.npv_base() - reconciled.time_term()
        assert abs(actual) > 1e5
        assert abs(reconciled.unexplained_residual()) < 0.01 * abs(actual)

