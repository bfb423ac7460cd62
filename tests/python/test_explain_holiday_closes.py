"""The explain across a close on which an overnight index does not publish: a print still to come at a close is
projected in the ladder as that close's own valuation projects it, and is a fixing surprise once it arrives."""

import datetime as dt
import math

import pytest

import zadezozad as zz

D = dt.date
PUBLISHES = {"USD-SOFR": zz.Calendar.center("USNY.SOFR"), "EUR-ESTR": zz.Calendar.center("EUTA")}
UST = zz.BondStatic("UST425", "USD", 0.0425, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2024, 11, 15), D(2034, 11, 15),
                    calc_type=1, settlement_days=1)
# (the day before, the close, the day after): Thanksgiving closes New York; on Good Friday SOFR and ESTR do not
# publish, so the Thursday's prints come out on the Monday.
CLOSES = {"thanksgiving": (D(2026, 11, 25), D(2026, 11, 26), D(2026, 11, 27)),
          "good friday": (D(2026, 4, 2), D(2026, 4, 3), D(2026, 4, 6))}
KINDS = {
    "swap": lambda start: zz.Product("USD-SOFR-OIS", "1Y").with_notional(1e7).with_fixed_rate(0.036)
    .with_effective_date(start),
    "total-return swap": lambda start: zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying("UST425")
    .with_funding_spread(0.0).with_notional(1e7).with_initial_price(101.0).with_effective_date(start),
    "cross-currency swap": lambda start: zz.Product("EUR-USD-ESTR-SOFR-BASIS", "2Y").with_notional(1e7)
    .with_fixed_rate(-0.0012).with_effective_date(start),
}


def flat(v, r):
    return zz.DiscountCurve.from_discount_factors(v, [(v + dt.timedelta(days=int(365 * y)), math.exp(-r * y))
                                                      for y in (0.25, 1, 2, 5, 10)])


def published_by(index, day, close):
    """Whether the lag-one print of `day` is out by `close`: it comes on the next publication day."""
    calendar = PUBLISHES[index]
    out = day + dt.timedelta(days=1)
    while not calendar.is_business_day(out):
        out += dt.timedelta(days=1)
    return out <= close


def market(v, level):
    """Curves at `v` (`level` moves them from close to close) and every print published by its close."""
    m = zz.MarketContext(v)
    m.pin_discount("USD", flat(v, 0.037 + level))
    m.pin_projection("USD-SOFR", flat(v, 0.037 + level))
    m.pin_discount("EUR", flat(v, 0.021 + level))
    m.pin_projection("EUR-ESTR", flat(v, 0.021 + level))
    m.pin_discount(("EUR", "USD"), flat(v, 0.0205 + level))
    m.add_rate(zz.ExchangeRate("EUR", "USD", 1.16 + 10 * level))
    m.pin_repo("UST425", flat(v, 0.036 + level))
    m.insert_security("UST425", UST)
    d = v - dt.timedelta(days=120)
    while d < v - dt.timedelta(days=14):  # the pair's, for the cross-currency swap's resets (none in the window)
        m.set_fixing("FX-EURUSD", d, 1.16)
        d += dt.timedelta(days=1)
    for index, calendar in PUBLISHES.items():
        d = v - dt.timedelta(days=120)
        while d < v:
            if calendar.is_business_day(d) and published_by(index, d, v):
                m.set_fixing(index, d, (0.0365 if index == "USD-SOFR" else 0.0195) + 1e-5 * (d.toordinal() % 7))
            d += dt.timedelta(days=1)
    return m


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("holiday", CLOSES)
def test_the_explain_into_and_out_of_a_close_without_its_prints_ties_out(kind, holiday):
    before, close, after = CLOSES[holiday]
    book = zz.Book("closes", "USD")
    book.book(KINDS[kind](before - dt.timedelta(days=40)), id="T", counterparty="C",
              trade_date=before - dt.timedelta(days=42))
    markets = {before: market(before, 0.0), close: market(close, 0.0004), after: market(after, -0.0003)}
    for base, target in ((before, close), (close, after)):
        report = book.explain(markets[base], markets[target])
        assert report.npv_base() == pytest.approx(book.npv(markets[base]), rel=1e-12, abs=1e-6)
        assert report.npv_target() == pytest.approx(book.npv(markets[target]), rel=1e-12, abs=1e-6)
        assert abs(report.tie_out_residual()) < 1e-6
    # Out of the close, the prints it lacked arrive: their surprise is the target valued on them against the
    # target valued on the rates the carry fixed them at.
    rolled = markets[close].roll_to(after, "rigid")
    at_rolled = markets[after].clone()
    for index in PUBLISHES:
        for k in range(8):
            day = close - dt.timedelta(days=k)
            if markets[close].fixing(index, day) is None and markets[after].fixing(index, day) is not None:
                at_rolled.set_fixing(index, day, rolled.fixing(index, day))
    legs = {name: amount for name, _, amount in book.explain(markets[close], markets[after]).legs()}
    assert legs["FIXING_SURPRISE"] == pytest.approx(book.npv(markets[after]) - book.npv(at_rolled), rel=1e-6,
                                                     abs=1e-6)
