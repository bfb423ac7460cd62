"""The explain across a close on which an overnight index does not publish: a print still to come at that close is
read on every rung before the fixing surprise as the base valued it, as a print a close lacks under projected past
resets is, and the surprise moves it to the close's projection, so the carry is the theta to the close's date; once
the print arrives, the surprise moves it to what was published."""

import datetime as dt
import json
import math

import pytest

import zadezozad as zz

D = dt.date
PUBLISHES = {"USD-SOFR": zz.Calendar.center("USNY.SOFR"), "EUR-ESTR": zz.Calendar.center("EUTA"),
             "GBP-SONIA": zz.Calendar.center("GBLO")}
LEVELS = {"USD-SOFR": (0.037, 0.0365), "EUR-ESTR": (0.021, 0.0195), "GBP-SONIA": (0.039, 0.0385)}  # curve, prints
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


def market(v, level, missing=(), flag=False):
    """Curves at `v` (`level` moves them from close to close) and every print published by its close but those of
    the days `missing`; `flag` allows projected past resets."""
    m = zz.MarketContext(v)
    for (index, (rate, _)), ccy in zip(LEVELS.items(), ("USD", "EUR", "GBP")):
        m.pin_discount(ccy, flat(v, rate + level))
        m.pin_projection(index, flat(v, rate + level))
    m.pin_discount(("EUR", "USD"), flat(v, 0.0205 + level))
    m.pin_discount(("GBP", "USD"), flat(v, 0.0392 + level))
    m.add_rate(zz.ExchangeRate("EUR", "USD", 1.16 + 10 * level))
    m.add_rate(zz.ExchangeRate("GBP", "USD", 1.27 + 10 * level))
    m.pin_repo("UST425", flat(v, 0.036 + level))
    m.insert_security("UST425", UST)
    d = v - dt.timedelta(days=120)
    while d < v - dt.timedelta(days=14):  # the pairs', for the cross-currency swaps' resets (none in the window)
        m.set_fixing("FX-EURUSD", d, 1.16)
        m.set_fixing("FX-GBPUSD", d, 1.27)
        d += dt.timedelta(days=1)
    for index, calendar in PUBLISHES.items():
        d = v - dt.timedelta(days=120)
        while d < v:
            if calendar.is_business_day(d) and published_by(index, d, v) and d not in missing:
                m.set_fixing(index, d, LEVELS[index][1] + 1e-5 * (d.toordinal() % 7))
            d += dt.timedelta(days=1)
    if flag:
        m.allow_projected_past_resets()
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
    # Into the close and out of it, each print the base lacks is read at the rate the carry fixed it at until the
    # surprise, which moves the trade to the target's print: the one it publishes, or its projection of one still to
    # come (Easter Monday's ESTR print of the Thursday before).
    for base, target in ((before, close), (close, after)):
        rolled = markets[base].roll_to(target, "rigid")
        at_rolled = markets[target].clone()
        for index in PUBLISHES:
            for k in range(8):
                day = base - dt.timedelta(days=k)
                if markets[base].fixing(index, day) is None and rolled.fixing(index, day) is not None:
                    at_rolled.set_fixing(index, day, rolled.fixing(index, day))
        legs = {name: amount for name, _, amount in book.explain(markets[base], markets[target]).legs()}
        assert legs["FIXING_SURPRISE"] == pytest.approx(book.npv(markets[target]) - book.npv(at_rolled), rel=1e-6,
                                                         abs=1e-6)


# A close its index does not publish on, the desk open: the print of the day before (the base) comes out the day after
# the close, so the close projects it.
HOLIDAYS = {  # the index shut, the base, the close
    "Independence Day": ("USD-SOFR", D(2027, 7, 2), D(2027, 7, 5)),
    "Columbus Day": ("USD-SOFR", D(2027, 10, 8), D(2027, 10, 11)),
    "summer bank holiday": ("GBP-SONIA", D(2027, 8, 27), D(2027, 8, 30)),
}
READERS = {  # each index's readers, by the day they start (the future's contract is the one under way)
    "USD-SOFR": {
        "swap": (lambda start: zz.Product("USD-SOFR-OIS", "1Y").with_notional(1e8).with_fixed_rate(0.036)
                 .with_effective_date(start)),
        "total-return swap": (lambda start: zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying("UST425")
                              .with_funding_spread(0.0).with_notional(1e8).with_initial_price(101.0)
                              .with_effective_date(start)),
        "started future": (lambda start: zz.Product("USD-SOFR-3M-FUT", "3M").with_fixed_rate(96.0)
                           .with_contracts(100).receiver()),
        "euro basis swap": (lambda start: zz.Product("EUR-USD-ESTR-SOFR-BASIS", "2Y").with_notional(1e8)
                            .with_fixed_rate(-0.0012).with_effective_date(start)),
        "sterling basis swap": (lambda start: zz.Product("GBP-USD-SONIA-SOFR-BASIS", "2Y").with_notional(1e8)
                                .with_fixed_rate(0.0008).with_effective_date(start)),
    },
}
READERS["GBP-SONIA"] = {
    "swap": lambda start: zz.Product("GBP-SONIA-OIS", "1Y").with_notional(1e8).with_fixed_rate(0.039)
    .with_effective_date(start),
    "sterling basis swap": READERS["USD-SOFR"]["sterling basis swap"],
}
DAY_BASIS = {"USD-SOFR": 360.0, "EUR-ESTR": 360.0, "GBP-SONIA": 365.0}


def next_publication(index, day):
    out = day + dt.timedelta(days=1)
    while not PUBLISHES[index].is_business_day(out):
        out += dt.timedelta(days=1)
    return out


def as_valued(curve, on, index, day):
    """The rate a market of date `on` projecting `index` on `curve` gives a print of `day` it lacks (its own day's, or
    a past one under projected past resets): the curve's overnight forward from `on` over the days the print spans."""
    days = (next_publication(index, day) - day).days
    return (1.0 / curve.discount(on + dt.timedelta(days=days)) - 1.0) / (days / DAY_BASIS[index])


def holiday_book(index, base):
    """Every kind reading `index`, each started 40 days before `base`, in one dollar book."""
    book = zz.Book("holiday", "USD")
    start = base - dt.timedelta(days=40)
    for kind, product in READERS[index].items():
        book.book(product(start), id=kind, counterparty="C", trade_date=start - dt.timedelta(days=2))
    return book


@pytest.mark.parametrize("single_curve", [False, True], ids=["multi-curve", "single-curve"])
@pytest.mark.parametrize("flag", [False, True], ids=["stored history", "late print"])
@pytest.mark.parametrize("holiday", HOLIDAYS)
def test_a_print_the_close_has_yet_to_publish_keeps_the_bases_value_until_the_surprise(holiday, flag, single_curve):
    """The carry is the theta to the close's date and the surprise the close valued on its prints against the close
    valued on the base's: today's print of the base, which the shut index has yet to publish, and (with projected past
    resets allowed) a past print neither market holds, on one rule. A single-curve market values each trade's prints
    off its own discount curve, so there the surprise is checked to move every trade."""
    index, base_day, close_day = HOLIDAYS[holiday]
    missing = [base_day - dt.timedelta(days=9)] if flag else []
    base, close = market(base_day, 0.0, missing, flag), market(close_day, 0.001, missing, flag)
    at_base_prints, stored = close.clone(), base.clone()
    for name, (rate, _) in LEVELS.items():
        for day in (base_day, *missing):
            value = as_valued(flat(base_day, rate), base_day, name, day)
            at_base_prints.set_fixing(name, day, value)
            stored.set_fixing(name, day, value)
    for m in (base, close):
        m.set_single_curve(single_curve)
    book = holiday_book(index, base_day)
    if not single_curve:  # the base's values, as it gives them
        assert book.npv(stored) == pytest.approx(book.npv(base), rel=1e-12, abs=1e-6)
    theta = {}  # each trade's, in the book's currency
    for trade in book.trades:
        alone = zz.Book("alone", "USD")
        alone.add_trade(trade)
        theta[trade.id] = alone.value(base).theta(base, 1, "rigid")
    for door in (book, *book.trades):
        report = door.explain(base, close)
        legs = {name: amount for name, _, amount in report.legs()}
        assert abs(report.tie_out_residual()) < 1e-6
        assert legs["CARRY"] == pytest.approx(door.value(base).theta(base, 1, "rigid"), rel=1e-8, abs=1e-8)
        if not single_curve:
            assert legs["FIXING_SURPRISE"] == pytest.approx(door.npv(close) - door.npv(at_base_prints), rel=1e-9,
                                                             abs=1e-6)
        assert abs(legs["FIXING_SURPRISE"]) > 1.0
    report = book.explain(base, close)
    assert dict(report.leg_by_trade("CARRY")) == pytest.approx(theta, rel=1e-8, abs=1e-8)
    # The memo's roll-down keeps the base's prints as the carry does: it is the implied theta less the rigid one.
    valued = book.value(base)
    assert report.rolldown_memo() == pytest.approx(valued.theta(base, 1, "implied") - valued.theta(base, 1, "rigid"),
                                                   rel=1e-8, abs=1e-8)


def sofr_close(day, curve):
    """A SOFR market at `day` on `curve` holding each print published by its close (the next SOFR business day)."""
    c = zz.MarketContext(day)
    c.pin_discount("USD", curve)
    c.pin_projection("USD-SOFR", curve)
    d = D(2027, 3, 1)
    while d < day:
        if PUBLISHES["USD-SOFR"].is_business_day(d) and next_publication("USD-SOFR", d) <= day:
            c.set_fixing("USD-SOFR", d, 0.043)
        d += dt.timedelta(days=1)
    return c


def test_independence_day_carries_the_theta_and_moves_fridays_print_under_the_surprise():
    def zero(day):
        return zz.DiscountCurve.from_zero_rates(day, [(D(2028, 7, 1), 0.043), (D(2037, 7, 1), 0.043)])

    book = zz.Book("b", "USD")
    book.book(zz.Product("USD-SOFR-OIS", "3M").with_effective_date(D(2027, 4, 7)).with_notional(2e8)
              .with_fixed_rate(0.0425), id="S", counterparty="C", trade_date=D(2027, 4, 5))
    base, close = sofr_close(D(2027, 7, 2), zero(D(2027, 7, 2))), sofr_close(D(2027, 7, 5), zero(D(2027, 7, 5)))
    assert book.value(base).theta(base, 1, "rigid") == pytest.approx(12.4452, abs=5e-5)
    report = book.explain(base, close)
    assert [(name, round(amount, 4)) for name, _, amount in report.legs()] == [
        ("CARRY", 12.4452), ("RATES:cash(USD)", 0.0), ("BASIS:SOFR", 0.0), ("FX", 0.0), ("FIXING_SURPRISE", -16.8238)]
    assert report.tie_out_residual() == pytest.approx(0.0, abs=1e-9)


SOFR_PILLARS = ["1M", "3M", "6M", "1Y", "2Y", "5Y", "10Y"]
SOFR_RECIPES = zz.CurveRecipes.from_json(json.dumps({"recipes": [{"key": "USD", "recipe": {
    "currency": "USD", "projection": {"USD-SOFR": "discount"},
    "discount": [{"kind": "OIS", "curve_id": "USD-SOFR-OIS", "locator": p} for p in SOFR_PILLARS]}}]}))


def calibrated_close(day, shift):
    quotes = [("OIS", "USD-SOFR-OIS", p, 0.043 - 0.0006 * k + shift) for k, p in enumerate(SOFR_PILLARS)]
    curves, jacobian = zz.calibrate_curves("USD", day, quotes, recipes=SOFR_RECIPES, jacobian=True)
    c = sofr_close(day, curves.discount())
    c.pin_calibrated("USD", curves, jacobian)
    return c, curves.discount()


def test_on_a_calibrated_market_the_curve_rungs_leave_fridays_print_to_the_surprise():
    book = zz.Book("b", "USD")
    for trade_id, tenor, start, rate in (("S", "3M", D(2027, 4, 7), 0.0425), ("L", "2Y", D(2027, 6, 9), 0.041)):
        book.book(zz.Product("USD-SOFR-OIS", tenor).with_effective_date(start).with_notional(2e8)
                  .with_fixed_rate(rate), id=trade_id, counterparty="C", trade_date=start - dt.timedelta(days=2))
    (base, curve), (close, _) = calibrated_close(D(2027, 7, 2), 0.0), calibrated_close(D(2027, 7, 5), 0.0003)
    friday = as_valued(curve, D(2027, 7, 2), "USD-SOFR", D(2027, 7, 2))
    stored = base.clone()
    stored.set_fixing("USD-SOFR", D(2027, 7, 2), friday)
    assert book.npv(stored) == pytest.approx(book.npv(base), rel=1e-12, abs=1e-6)
    at_base_print = close.clone()
    at_base_print.set_fixing("USD-SOFR", D(2027, 7, 2), friday)
    for door in (book, *book.trades):
        report = door.explain(base, close)
        legs = {name: amount for name, _, amount in report.legs()}
        assert abs(report.tie_out_residual()) < 1e-6
        assert legs["CARRY"] == pytest.approx(door.value(base).theta(base, 1, "rigid"), rel=1e-9, abs=1e-8)
        # The curve rungs move the trades on the base's print; the print's move to the close's projection is the
        # surprise's alone.
        assert legs["RATES:cash(USD)"] == pytest.approx(door.npv(at_base_print) - door.npv(base) - legs["CARRY"],
                                                        rel=1e-9, abs=1e-6)
        assert legs["FIXING_SURPRISE"] == pytest.approx(door.npv(close) - door.npv(at_base_print), rel=1e-9, abs=1e-6)
        assert abs(legs["FIXING_SURPRISE"]) > 10.0
