"""A single-curve roll onto a day its index does not publish (SOFR on 5 July and Columbus Day, SONIA on the UK summer
bank holiday, ESTR and SOFR on Good Friday) keeps each trade's print of the days before it at the value the base gave
it for that trade: on the target those rates are still to be published and the rolled valuation reads them as
today's, at the print the roll stores. So each trade's theta, whatever its collateral and however many days it rolls,
is the theta on a market storing its own prints at the base's values, and the explain's carry is that theta."""

import datetime as dt

import pytest

import zadezozad as zz
from test_rolls_keep_each_trades_prints import assert_sum_of_trades, book_of, portfolio_of, thetas

D = dt.date
DAY = dt.timedelta(days=1)
# Each index: the calendar of its publication days and its day-count basis.
INDICES = {"USD-SOFR": ("USNY.SOFR", 360.0), "EUR-ESTR": ("EUTA", 360.0), "GBP-SONIA": ("GBLO", 365.0)}
CURVES = {"USD": 0.043, ("USD", "EUR"): 0.019, ("USD", "GBP"): 0.024, "EUR": 0.020, ("EUR", "USD"): 0.021,
          "GBP": 0.047, ("GBP", "USD"): 0.044}
OWN_CURVE = {"USD-SOFR": "USD", "EUR-ESTR": "EUR", "GBP-SONIA": "GBP"}


def flat(day, r):
    return zz.DiscountCurve.from_zero_rates(day, [(D(day.year + 1, day.month, day.day), r),
                                                  (D(day.year + 10, day.month, day.day), r)])


def next_print(index, day):
    calendar = zz.Calendar.center(INDICES[index][0])
    day += DAY
    while not calendar.is_business_day(day):
        day += DAY
    return day


def overnight_forward(index, curve, day):
    """The rate a valuation projects `index`'s print of `day` at off `curve`: its forward to the next print."""
    end = next_print(index, day)
    return (curve.discount(day) / curve.discount(end) - 1.0) / ((end - day).days / INDICES[index][1])


def market(v, own=None, target=None, printed_to=None):
    """Single curve on `v`, every index printed at 4.28%, 1.98% and 4.66% on its publication days before `v` (or
    `printed_to`); with `own` (index: the curve key a trade projects it off), each index's prints from `v` to `target`
    stored at the values that curve projects them at."""
    m = zz.MarketContext(v)
    for key, r in CURVES.items():
        m.pin_discount(key, flat(v, r))
    for index, key in OWN_CURVE.items():
        m.pin_projection(index, flat(v, CURVES[key]))
    m.add_rate(zz.ExchangeRate("EUR", "USD", 1.16))
    m.add_rate(zz.ExchangeRate("GBP", "USD", 1.27))
    calendars = {index: zz.Calendar.center(code) for index, (code, _) in INDICES.items()}
    printed = {"USD-SOFR": 0.0428, "EUR-ESTR": 0.0198, "GBP-SONIA": 0.0466}
    d = D(2026, 10, 1)
    while d < (printed_to or v):
        for index, calendar in calendars.items():
            if calendar.is_business_day(d):
                m.set_fixing(index, d, printed[index])
        if d.weekday() < 5:
            m.set_fixing("FX-EURUSD", d, 1.16)
            m.set_fixing("FX-GBPUSD", d, 1.27)
        d += DAY
    for index, key in (own or {}).items():
        curve = flat(v, CURVES[key])
        d = v
        while d < target:
            if calendars[index].is_business_day(d):
                m.set_fixing(index, d, overnight_forward(index, curve, d))
            d += DAY
    m.set_single_curve(True)
    return m


def weekdays_before(day, n):
    while n:
        day -= DAY
        n -= day.weekday() < 5
    return day


def under(key, collateral):
    return key if key == collateral else (key, collateral)


def ois(code, ccy, collateral, effective):
    product = zz.Product(code, "5Y").with_notional(5e7).with_fixed_rate(0.038).with_effective_date(effective) \
        .with_collateral(collateral)
    return zz.Trade(f"{code} under {collateral}", "C", effective - 4 * DAY, zz.SwapSide.PAYER, 5e7, product)


def basis(code, collateral, effective):
    product = zz.Product(code, "2Y").with_fixed_rate(-0.0012).with_effective_date(effective) \
        .with_collateral(collateral)
    return zz.Trade(f"{code} under {collateral}", "C", effective - 4 * DAY, zz.SwapSide.PAYER, 5e7, product)


def sofr_future(start):
    product = zz.Product("USD-SOFR-3M-FUT", "3M").with_fixed_rate(95.8).with_contracts(40).with_effective_date(start)
    return zz.Trade("SOFR future", "C", start, zz.SwapSide.RECEIVER, 1e6, product)


# Each trade and the curve key it projects each index it reads off on a single-curve market.
def sofr_readers(effective, future_start):
    return [(ois("USD-SOFR-OIS", "USD", "USD", effective), {"USD-SOFR": "USD"}),
            (ois("USD-SOFR-OIS", "USD", "EUR", effective), {"USD-SOFR": ("USD", "EUR")}),
            (basis("EUR-USD-ESTR-SOFR-BASIS", "USD", effective), {"USD-SOFR": "USD", "EUR-ESTR": ("EUR", "USD")}),
            (basis("EUR-USD-ESTR-SOFR-BASIS", "EUR", effective), {"USD-SOFR": ("USD", "EUR"), "EUR-ESTR": "EUR"}),
            (sofr_future(future_start), {"USD-SOFR": "USD"})]


HOLIDAYS = {
    # SOFR shut, the desk (weekdays) open.
    "5 July 2027 (SOFR)": (D(2027, 7, 5), lambda: sofr_readers(D(2027, 5, 18), D(2027, 6, 16))),
    "Columbus Day 2027 (SOFR)": (D(2027, 10, 11), lambda: sofr_readers(D(2027, 8, 18), D(2027, 9, 15))),
    "30 August 2027 (SONIA)": (D(2027, 8, 30), lambda: [
        (ois("GBP-SONIA-OIS", "GBP", "GBP", D(2027, 5, 18)), {"GBP-SONIA": "GBP"}),
        (ois("GBP-SONIA-OIS", "GBP", "USD", D(2027, 5, 18)), {"GBP-SONIA": ("GBP", "USD")}),
        (basis("GBP-USD-SONIA-SOFR-BASIS", "USD", D(2027, 5, 18)), {"USD-SOFR": "USD", "GBP-SONIA": ("GBP", "USD")}),
        (basis("GBP-USD-SONIA-SOFR-BASIS", "GBP", D(2027, 5, 18)),
         {"USD-SOFR": ("USD", "GBP"), "GBP-SONIA": "GBP"})]),
    # ESTR and SOFR shut.
    "Good Friday 2027 (ESTR)": (D(2027, 3, 26), lambda: [
        (ois("EUR-ESTR-OIS", "EUR", "EUR", D(2027, 2, 18)), {"EUR-ESTR": "EUR"}),
        (ois("EUR-ESTR-OIS", "EUR", "USD", D(2027, 2, 18)), {"EUR-ESTR": ("EUR", "USD")}),
        *sofr_readers(D(2027, 2, 18), D(2027, 3, 17))[2:]]),
}


@pytest.mark.parametrize("days", [1, 2, 5])
@pytest.mark.parametrize("holiday", HOLIDAYS)
def test_each_trade_rolls_onto_an_unpublished_day_on_its_own_prints(holiday, days):
    target, readers = HOLIDAYS[holiday]
    v = weekdays_before(target, days)
    m = market(v)
    for trade, reads in readers():
        own = market(v, reads, target)
        assert thetas(book_of([trade]), m, days) == pytest.approx(thetas(book_of([trade]), own, days),
                                                                  rel=1e-9, abs=1e-6), trade.id


@pytest.mark.parametrize("holiday", HOLIDAYS)
def test_a_book_rolling_onto_an_unpublished_day_is_the_sum_of_its_trades(holiday):
    target, readers = HOLIDAYS[holiday]
    v = weekdays_before(target, 1)
    assert_sum_of_trades([trade for trade, _ in readers()], market(v), 1, "USD")


# The desk's case: Friday 2 July 2027 to Monday 5 July, a SOFR swap under EUR collateral, whose base values its
# 2 July print off USD-in-EUR where the context's roll prints it off cash(USD).
V, MON = D(2027, 7, 2), D(2027, 7, 5)


def desk_book():
    book = zz.Book("b", "USD")
    book.book(zz.Product("USD-SOFR-OIS", "5Y").with_notional(5e7).with_fixed_rate(0.038)
              .with_effective_date(D(2027, 5, 18)).with_collateral("EUR"), id="S", counterparty="C",
              trade_date=D(2027, 5, 14))
    return book


def test_the_desks_swap_rolls_onto_5_july_on_the_print_its_base_valued():
    m, book = market(V), desk_book()
    stored = market(V, {"USD-SOFR": ("USD", "EUR")}, MON)
    assert book.npv(stored) == pytest.approx(book.npv(m), abs=1e-6)
    theta = book.value(m).theta(m, 1, "rigid")
    assert theta == pytest.approx(-692.49, abs=0.005)  # 12,529.78 on cash(USD)'s print
    assert theta == pytest.approx(book.npv(stored.roll_to(MON, "rigid")) - book.npv(m), rel=1e-9)
    # The close on 5 July has not had SOFR's 2 July rate published: the carry keeps the base's print.
    legs = {leg: amount for leg, _, amount in book.explain(m, market(MON, printed_to=V)).legs()}
    assert legs["CARRY"] == pytest.approx(theta, rel=1e-9)
    rolled = [zz.Scenario("roll").translate(MON)]
    assert zz.run_scenarios_compact(rolled, portfolio_of(book), m)[0].npv == pytest.approx(
        book.npv(stored.roll_to(MON, "rigid")), rel=1e-12)
