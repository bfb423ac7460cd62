"""One calibrated curve held under several keys (its currency's, a cross-collateral key, its self-discounting index):
each key's RATES rung moves that key's role alone, the index rides on its own currency's cash key, and its BASIS
rung carries only a split the close makes. A trade's explain rows are the same alone, beside other trades, and in a
portfolio of one-trade books."""

import datetime as dt

import pytest

import zadezozad as zz

V, V1 = dt.date(2026, 5, 21), dt.date(2026, 5, 22)
LONG = dt.date(2036, 5, 21)
CROSS = ("USD", "EUR")


def recipes():
    rec = zz.CurveRecipes.with_defaults()
    rec.insert("USD", zz.CurveRecipe("USD").discount("USD-SOFR-OIS", ["1Y", "2Y", "5Y", "10Y"])
               .self_discounting("USD-SOFR"))
    rec.insert("EUR", zz.CurveRecipe("EUR").discount("EUR-ESTR-OIS", ["1Y", "2Y", "5Y", "10Y"])
               .self_discounting("EUR-ESTR"))
    return rec


REC = recipes()


def calibrated(ccy, day, level):
    code = {"USD": "USD-SOFR-OIS", "EUR": "EUR-ESTR-OIS"}[ccy]
    quotes = [("OIS", code, t, level + d) for t, d in (("1Y", 0.001), ("2Y", 0.0), ("5Y", -0.001), ("10Y", -0.0015))]
    return zz.calibrate_curves(ccy, day, quotes, recipes=REC, jacobian=True)


def flat(day, rate):
    return zz.DiscountCurve.from_zero_rates(day, [(LONG, rate)])


def usd_market(day, level, cross=None, sofr=None):
    """The USD calibration pinned under USD and, unless `cross` is given, under the cross key too; `sofr` splits the
    SOFR projection off it. Returns the context and the curve pinned under the cross key."""
    usd, jacobian = calibrated("USD", day, level)
    ctx = zz.MarketContext(day, recipes=REC)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.085))
    ctx.pin_discount("EUR", flat(day, 0.02))
    ctx.pin_calibrated("USD", usd, jacobian)
    cross = cross or usd.discount()
    ctx.pin_discount(CROSS, cross)
    if sofr is not None:
        ctx.pin_projection("USD-SOFR", sofr)
    ctx.pin_projection("USD-EFFR", flat(day, level - 0.0002))
    if day == V1:
        ctx.set_fixing("USD-SOFR", V, 0.041)
        ctx.set_fixing("USD-EFFR", V, 0.0408)
    return ctx, cross


BASES = {"shared": usd_market(V, 0.040), "cross split": usd_market(V, 0.040, cross=flat(V, 0.0395))}
CLOSES = {
    "shared": usd_market(V1, 0.0405),
    "cross split": usd_market(V1, 0.0405, cross=flat(V1, 0.0412)),
    "SOFR split": usd_market(V1, 0.0405, sofr=calibrated("USD", V1, 0.0411)[0].discount()),
}
# A SOFR swap under USD collateral (cash(USD) and SOFR), one under EUR collateral (the cross key and SOFR), and an
# EFFR swap under EUR collateral (the cross key and EFFR's own curve: no SOFR).
TRADES = {
    "S": zz.Product("USD-SOFR-OIS", "10Y").with_notional(1e8).with_fixed_rate(0.036),
    "E": zz.Product("USD-SOFR-OIS", "5Y").with_notional(1e8).with_fixed_rate(0.039).with_collateral("EUR"),
    "F": zz.Product("USD-EFFR-OIS", "7Y").with_notional(1e8).with_fixed_rate(0.038).with_collateral("EUR"),
}


def book_of(ids, name="b"):
    book = zz.Book(name, "USD")
    for trade_id in ids:
        book.book(TRADES[trade_id], id=trade_id, counterparty="C", trade_date=V)
    return book


def rows(report, trade_id):
    return {leg: dict(report.leg_by_trade(leg))[trade_id] for leg, _, _ in report.legs()}


def cross_alone(base, close_cross, trade_id):
    """A trade's change when only the cross key's curve is replaced by the close's after the carry."""
    carried = base.roll_to(V1, "rigid")
    book = book_of([trade_id])
    before = book.npv(carried)
    carried.pin_discount(CROSS, close_cross)
    return book.npv(carried) - before


@pytest.mark.parametrize("base_name", BASES)
@pytest.mark.parametrize("close_name", CLOSES)
def test_a_trades_rows_are_its_rows_alone_in_any_container(base_name, close_name):
    (base, _), (close, close_cross) = BASES[base_name], CLOSES[close_name]
    alone = {t: rows(book_of([t]).explain(base, close), t) for t in TRADES}
    portfolio = zz.Portfolio()
    for t in TRADES:
        portfolio.add_book(book_of([t], name=t))
    reports = {"all in one book": book_of(TRADES).explain(base, close), "portfolio": portfolio.explain(base, close)}
    for order in (["S", "E"], ["E", "S"]):
        reports["book " + "".join(order)] = book_of(order).explain(base, close)
    for name, report in reports.items():
        assert abs(report.tie_out_residual()) < 1e-6, name
        for t in TRADES:
            if t not in dict(report.leg_by_trade("CARRY")):
                continue
            got = rows(report, t)
            for leg, value in got.items():
                assert value == pytest.approx(alone[t].get(leg, 0.0), rel=1e-12, abs=1e-6), (name, t, leg)
            assert set(alone[t]) <= set(got), (name, t)
    # S reads cash(USD) and SOFR: all its curve move is on cash(USD)'s rung, but for the split a SOFR close makes.
    s_curves = {leg: v for leg, v in alone["S"].items() if leg.startswith(("RATES:", "BASIS:"))}
    assert set(s_curves) == {"RATES:cash(USD)"} | ({"BASIS:SOFR"} if close_name == "SOFR split" else set())
    # The cross key's rung is the move of that key alone after the carry, for E and F alike. F reads no SOFR: where
    # the base holds SOFR's curve under the cross key it still meets the rung SOFR rides on, at 0.
    for t in ("E", "F"):
        assert alone[t]["RATES:USD-in-EUR"] == pytest.approx(cross_alone(base, close_cross, t), rel=1e-9, abs=1e-6)
    assert alone["F"].get("RATES:cash(USD)") == (0.0 if base_name == "shared" else None)
    assert "BASIS:SOFR" not in alone["F"]


def test_the_issues_figures():
    base, close = BASES["shared"][0], CLOSES["cross split"][0]
    for c in (close, CLOSES["shared"][0]):
        for book in (book_of(["S"]), book_of(["S", "E"])):
            s = rows(book.explain(base, c), "S")
            assert s["RATES:cash(USD)"] == pytest.approx(407102.55, abs=0.005)
            assert all(v == 0.0 for leg, v in s.items() if leg.startswith(("RATES:", "BASIS:")) and
                       leg != "RATES:cash(USD)")
    for book in (book_of(["E"]), book_of(["S", "E"])):
        e = rows(book.explain(base, close), "E")
        assert e["RATES:USD-in-EUR"] == pytest.approx(1662.68, abs=0.005)
        assert "BASIS:SOFR" not in e


def estr_market(day, level):
    eur, jacobian = calibrated("EUR", day, level)
    ctx = zz.MarketContext(day, recipes=REC)
    ctx.pin_calibrated("EUR", eur, jacobian)
    ctx.pin_discount("USD", flat(day, 0.04))
    ctx.pin_discount(("EUR", "USD"), flat(day, level - 0.002))
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.10))
    if day == V1:
        ctx.set_fixing("EUR-ESTR", V, 0.02)
    return ctx


def test_a_self_discounting_index_read_without_its_key_rides_on_the_keys_rung():
    """An ESTR OIS under USD collateral reads ESTR off the EUR calibration's curve, never cash(EUR): the ESTR move is
    RATES:cash(EUR)'s alone and beside an ESTR OIS under EUR collateral."""
    base, close = estr_market(V, 0.020), estr_market(V1, 0.0205)
    usd_csa = zz.Product("EUR-ESTR-OIS", "10Y").with_notional(1e8).with_fixed_rate(0.019).with_collateral("USD")
    alone, beside = zz.Book("a", "EUR"), zz.Book("b", "EUR")
    for book in (alone, beside):
        book.book(usd_csa, id="S", counterparty="C", trade_date=V)
    beside.book(zz.Product("EUR-ESTR-OIS", "5Y").with_notional(1e8).with_fixed_rate(0.02), id="E", counterparty="C",
                trade_date=V)
    for book in (alone, beside):
        s = rows(book.explain(base, close), "S")
        assert [leg for leg in s if leg.startswith(("RATES:", "BASIS:"))] == ["RATES:EUR-in-USD", "RATES:cash(EUR)"]
        assert s["RATES:cash(EUR)"] == pytest.approx(458733.67, abs=0.005)
        assert s["RATES:EUR-in-USD"] == pytest.approx(2131.18, abs=0.005)
