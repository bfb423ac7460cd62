"""Closes on a day an overnight index does not publish.

SOFR's rate for a day is published on the next SOFR publication day. On Veterans Day 2026 (USNY closed) and on
Good Friday 2026 (USNY open, SOFR not published) the previous day's rate is still to come: it is read when stored
and otherwise projected, as today's is, and is not requested; on the next publication day it is due again."""

import datetime as dt
import math

import pytest

import zadezozad as zz

D = dt.date
SOFR_DAYS = zz.Calendar.center("USNY.SOFR")
UST = zz.BondStatic("UST425", "USD", 0.0425, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2024, 11, 15), D(2034, 11, 15),
                    calc_type=1, settlement_days=1)

# (close, the day whose rate is still to come, the next publication day)
CLOSES = [(D(2026, 11, 11), D(2026, 11, 10), D(2026, 11, 12)),  # Veterans Day
          (D(2026, 4, 3), D(2026, 4, 2), D(2026, 4, 6))]  # Good Friday
KINDS = {
    "sofr swap": lambda v: zz.Product("USD-SOFR-OIS", "1Y").with_notional(1e7).with_fixed_rate(0.036)
    .with_effective_date(v - dt.timedelta(days=25)),
    "float-funded total-return swap": lambda v: zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying("UST425")
    .with_funding_spread(0.0).with_notional(1e7).with_initial_price(101.0)
    .with_effective_date(v - dt.timedelta(days=25)),
}


def flat(v, r):
    return zz.DiscountCurve.from_discount_factors(v, [(v + dt.timedelta(days=int(365 * y)), math.exp(-r * y))
                                                      for y in (0.25, 1, 2, 5, 10)])


def market(v, prints_before):
    """Curves at `v` and a SOFR print for every publication day before `prints_before`."""
    m = zz.MarketContext(v)
    m.pin_discount("USD", flat(v, 0.037))
    m.pin_projection("USD-SOFR", flat(v, 0.037))
    m.pin_repo("UST425", flat(v, 0.036))
    m.insert_security("UST425", UST)
    d = v - dt.timedelta(days=120)
    while d < prints_before:
        if SOFR_DAYS.is_business_day(d):
            m.set_fixing("USD-SOFR", d, 0.0365 + 1e-5 * (d.toordinal() % 7))
        d += dt.timedelta(days=1)
    return m


def booked(kind, v):
    book = zz.Book("close", "USD")
    product = KINDS[kind](v)
    book.book(product, id="T", counterparty="C", trade_date=v - dt.timedelta(days=27))
    return book, product


@pytest.mark.parametrize("close, pending, next_day", CLOSES, ids=["veterans day", "good friday"])
@pytest.mark.parametrize("kind", KINDS)
def test_a_close_without_the_pending_print_values_and_the_next_publication_day_requires_it(kind, close, pending,
                                                                                         next_day):
    book, product = booked(kind, close)
    m = market(close, pending)
    value = book.npv(m)
    assert math.isfinite(value) and value != 0.0
    if kind == "sofr swap":  # the instrument's own path agrees with the book's compiled pass
        assert product.build_in(m).npv(m) == pytest.approx(value, rel=1e-12)
    # The pending rate is projected, and the roll to the next publication day fixes it at that projection: storing
    # that print changes nothing, storing another one is read.
    rolled = m.roll_to(next_day, "rigid")
    projected = rolled.fixing("USD-SOFR", pending)
    assert projected is not None and abs(projected - 0.037) < 1e-3
    stored = m.clone()
    stored.set_fixing("USD-SOFR", pending, projected)
    assert book.npv(stored) == pytest.approx(value, rel=1e-12, abs=1e-6)
    stored.set_fixing("USD-SOFR", pending, projected + 0.01)
    assert abs(book.npv(stored) - value) > 1.0
    assert math.isfinite(book.npv(rolled))
    # Not requested on the close; requested, and required, on the next publication day.
    master = zz.Securities()
    master.insert("UST425", UST)
    days = lambda on: {day for _, day in book.market_data_request(on, securities=master).fixings}
    assert pending not in days(close) and pending - dt.timedelta(days=1) in days(close)
    assert pending in days(next_day)
    with pytest.raises(zz.KorvaneError, match=f"no fixing for index SOFR on reset date {pending.isoformat()}"):
        book.npv(market(next_day, pending))
    assert math.isfinite(book.npv(market(next_day, next_day)))


@pytest.mark.parametrize("kind", KINDS)
def test_the_explain_to_the_next_publication_day_books_the_pending_print_as_a_surprise(kind):
    close, pending, next_day = CLOSES[0]
    book, _ = booked(kind, close)
    base = market(close, pending)
    # The target holds the pending print 1% above the rate that projected it.
    target = market(next_day, next_day)
    projected = base.roll_to(next_day, "rigid").fixing("USD-SOFR", pending)
    target.set_fixing("USD-SOFR", pending, projected + 0.01)
    report = book.explain(base, target)
    legs = {name: amount for name, _, amount in report.legs()}
    assert abs(report.tie_out_residual()) < 1e-6
    at_projection = target.clone()
    at_projection.set_fixing("USD-SOFR", pending, projected)
    assert legs["FIXING_SURPRISE"] == pytest.approx(book.npv(target) - book.npv(at_projection), rel=1e-6)
    assert abs(legs["FIXING_SURPRISE"]) > 1.0


def sonia_market(v, last_print):
    """A flat SONIA curve at `v` and a print for every London business day from June to `last_print`."""
    c = zz.MarketContext(v)
    curve = flat(v, 0.038)
    c.pin_discount("GBP", curve)
    c.pin_projection("GBP-SONIA", curve)
    london, d = zz.Calendar.center("GBLO"), D(2026, 6, 1)
    while d <= last_print:
        if london.is_business_day(d):
            c.set_fixing("GBP-SONIA", d, 0.038)
        d += dt.timedelta(days=1)
    return c


def test_sonia_is_published_on_the_next_london_business_day():
    # London is closed on 25 and 28 December 2026: the 24th's print comes out on the 29th.
    close = D(2026, 12, 28)
    m = sonia_market(close, D(2026, 12, 23))
    book = zz.Book("sonia", "GBP")
    swap = zz.Product("GBP-SONIA-OIS", "1Y").with_effective_date(D(2026, 6, 15)).with_notional(1e8) \
        .with_fixed_rate(0.038)
    book.book(swap, id="S", counterparty="C", trade_date=D(2026, 6, 11))
    value = book.npv(m)
    assert math.isfinite(value)
    # Within 1e-12 of the notional: the book compounds the prints through its running products.
    assert swap.build_in(m).npv(m) == pytest.approx(value, rel=1e-12, abs=1e-4)
    with pytest.raises(zz.KorvaneError, match="no fixing for index SONIA on reset date 2026-12-24"):
        book.npv(sonia_market(D(2026, 12, 29), D(2026, 12, 23)))
    # On an ordinary London close the day's own print is still to come, so it is not asked for.
    ordinary = D(2026, 12, 16)
    recipes = zz.CurveRecipes.with_defaults()
    recipes.insert("GBP", zz.CurveRecipe("GBP").discount("GBP-SONIA-OIS", ["1Y", "2Y"]).self_discounting("SONIA"))
    days = {day for _, day in book.market_data_request(ordinary, recipes=recipes).fixings}
    assert D(2026, 12, 15) in days and ordinary not in days
    assert math.isfinite(book.npv(sonia_market(ordinary, D(2026, 12, 15))))
