"""A roll holds each pair's spot, so the FX print it writes for a day of its window is the rate the context rolled to
that day reads for the day's own value date: the held spot, in both modes and under any collateral. One roll and any
chain of shorter rolls then store the same FX prints, an option or non-deliverable forward fixing inside the window is
worth the same after either, and under a rigid roll a week's carry is the sum of its days'."""

import datetime as dt

import pytest

import zadezozad as zz

D = dt.date
MODES = ("rigid", "implied")
RATES = {"USD": 0.04, "EUR": 0.022, "GBP": 0.045, "JPY": 0.006}
# Easter 2027 (Good Friday 26 March, Easter Monday 29 March) and 4 July 2027, observed on Monday 5 July.
WINDOWS = {
    "easter": (D(2027, 3, 25), [D(2027, 3, 26), D(2027, 3, 29), D(2027, 3, 30), D(2027, 3, 31), D(2027, 4, 1)]),
    "july": (D(2027, 7, 1), [D(2027, 7, 2), D(2027, 7, 5), D(2027, 7, 6), D(2027, 7, 7)]),
}
PAIRS = [("EUR", "USD", 1.10), ("GBP", "USD", 1.27), ("USD", "JPY", 148.2)]


def flat(day, r):
    return zz.DiscountCurve.from_zero_rates(day, [(D(day.year + 10, day.month, day.day), r)])


def pair_market(day, base, quote, spot):
    """Both currencies' curves and both collateral-keyed ones, so the base's forwards differ by collateral and
    orientation; the pair's history stored under both keys."""
    c = zz.MarketContext(day)
    for ccy in (base, quote):
        c.pin_discount(ccy, flat(day, RATES[ccy]))
    c.pin_discount((base, quote), flat(day, RATES[base] - 0.0012))
    c.pin_discount((quote, base), flat(day, RATES[quote] + 0.004))
    c.add_rate(zz.ExchangeRate(base, quote, spot))
    for k in range(1, 8):
        d = day - dt.timedelta(days=k)
        if d.weekday() < 5:
            # Away from the spot, so a roll repeating the last print would show.
            c.set_fixing(f"FX-{base}{quote}", d, spot * 1.01)
            c.set_fixing(f"FX-{quote}{base}", d, 1 / (spot * 1.01))
    return c


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("window", WINDOWS)
@pytest.mark.parametrize("base, quote, spot", PAIRS)
def test_one_roll_and_daily_rolls_store_the_held_spot_for_every_day(base, quote, spot, window, mode):
    start, days = WINDOWS[window]
    c = pair_market(start, base, quote, spot)
    one = c.roll_to(days[-1], mode)
    daily = c
    for day in days:
        daily = daily.roll_to(day, mode)
    market_key, reversed_key = f"FX-{base}{quote}", f"FX-{quote}{base}"
    printed = []
    d = start
    while d < days[-1]:
        x, y = one.fixing(market_key, d), one.fixing(reversed_key, d)
        assert (x, y) == (daily.fixing(market_key, d), daily.fixing(reversed_key, d)), d
        if x is not None:
            assert x == spot and y == 1 / spot, d
            printed.append(d)
        d += dt.timedelta(days=1)
    # Every day the pair publishes from the base date on: a European pair none on Good Friday and Easter Monday.
    closed = {D(2027, 3, 26), D(2027, 3, 29)} if window == "easter" and base != "USD" else set()
    assert printed == [d for d in [start] + days[:-1] if d not in closed]


def option_market(history=True):
    V, L = D(2027, 3, 25), D(2037, 3, 25)
    c = zz.MarketContext(V)
    c.pin_discount("USD", zz.DiscountCurve.from_zero_rates(V, [(L, 0.04)]))
    c.pin_discount(("EUR", "USD"), zz.DiscountCurve.from_zero_rates(V, [(L, 0.022)]))
    c.add_rate(zz.ExchangeRate("EUR", "USD", 1.10))
    if history:
        c.set_fixing("FX-EURUSD", D(2027, 3, 24), 1.10)
    smile = zz.FxDeltaVolSmile.from_quotes(0.075, [(0.25, -0.006, 0.0025)], "forward")
    c.pin_fx_vols("EUR", "USD", zz.FxDeltaVolSurface(V, [(D(2027, 4, 22), smile)]))
    return c


@pytest.mark.parametrize("history", [True, False], ids=["history", "no-history"])
@pytest.mark.parametrize("mode", MODES)
def test_an_option_and_a_non_deliverable_forward_fixing_in_the_window_value_alike_after_one_roll_or_daily_rolls(
        mode, history):
    """The pair the book quotes gets its prints whether or not the store holds its history."""
    c = option_market(history)
    one = c.roll_to(D(2027, 3, 31), mode)
    daily = c
    for d in (D(2027, 3, 26), D(2027, 3, 29), D(2027, 3, 30), D(2027, 3, 31)):
        daily = daily.roll_to(d, mode)
    assert one.fixing("FX-EURUSD", D(2027, 3, 30)) == daily.fixing("FX-EURUSD", D(2027, 3, 30)) == 1.10
    # Struck at the spot and fixing on 30 March at the held spot, both expire worthless.
    option = zz.FxOption("EUR", "USD", 1e7, True, D(2027, 3, 30), 1.10, collateral="USD")
    ndf = zz.FxForward("EUR", "USD", 1e7, 1.10, value_date=D(2027, 4, 1), collateral="USD").cash_settled("USD")
    for instrument in (option, ndf):
        assert instrument.npv(one) == instrument.npv(daily) == 0.0


def quoted_market(rates, stored=()):
    """USD, EUR and JPY curves, the FX book's `rates` (base, quote, rate) and one published print per stored key on
    the day before the base date."""
    V, L = D(2027, 3, 25), D(2037, 3, 25)
    c = zz.MarketContext(V)
    for ccy in ("USD", "EUR", "JPY"):
        c.pin_discount(ccy, zz.DiscountCurve.from_zero_rates(V, [(L, RATES[ccy])]))
    for base, quote, rate in rates:
        c.add_rate(zz.ExchangeRate(base, quote, rate))
    for key, rate in stored:
        c.set_fixing(key, D(2027, 3, 24), rate)
    return c


# Each case: the book's rates, the prints stored the day before, then what the rolled market holds on 30 March
# under FX-EURUSD, FX-USDEUR and FX-EURJPY.
QUOTED = {
    # Quoted both ways, the market orientation's quote is the print; the reversed key is written only where the
    # store holds that series, as the exact inverse.
    "both ways": ([("EUR", "USD", 1.10), ("USD", "EUR", 0.92)], [], (1.10, None, None)),
    "both ways, reversed history": ([("EUR", "USD", 1.10), ("USD", "EUR", 0.92)], [("FX-USDEUR", 0.91)],
                                    (1.10, 1 / 1.10, None)),
    # Quoted only the other way: the inverse of that quote, under the market key.
    "reversed quote": ([("USD", "EUR", 0.8)], [], (1.25, None, None)),
    # A cross the book does not quote directly gets no print without its series, and the held cross with one.
    "cross": ([("EUR", "USD", 1.10), ("USD", "JPY", 150.0)], [], (1.10, None, None)),
    "cross with history": ([("EUR", "USD", 1.10), ("USD", "JPY", 150.0)], [("FX-EURJPY", 164.0)],
                           (1.10, None, pytest.approx(165.0, rel=1e-15))),
}


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("case", QUOTED)
def test_a_roll_prints_every_pair_the_book_quotes_directly(case, mode):
    rates, stored, (market, reversed_, cross) = QUOTED[case]
    c = quoted_market(rates, stored)
    for rolled in (c.roll_to(D(2027, 3, 31), mode), c.roll_to(D(2027, 3, 30), mode).roll_to(D(2027, 3, 31), mode)):
        held = [rolled.fixing(key, D(2027, 3, 30)) for key in ("FX-EURUSD", "FX-USDEUR", "FX-EURJPY")]
        assert held == [market, reversed_, cross]
        assert rolled.fixing("FX-USDJPY", D(2027, 3, 30)) == (150.0 if ("USD", "JPY", 150.0) in rates else None)


def test_a_print_already_stored_is_kept_and_a_pair_without_an_fx_index_is_left_as_it_stands():
    # XAU settles in no centre the library knows, so USD/XAU has no FX index: quoted, it gets no print.
    c = quoted_market([("EUR", "USD", 1.10), ("USD", "XAU", 0.0005)], [("FX-USDEUR", 0.9)])
    c.set_fixing("FX-USDEUR", D(2027, 3, 30), 0.905)
    rolled = c.roll_to(D(2027, 4, 1), "rigid")
    assert rolled.fixing("FX-USDEUR", D(2027, 3, 30)) == 0.905
    assert rolled.fixing("FX-EURUSD", D(2027, 3, 30)) is None
    assert (rolled.fixing("FX-EURUSD", D(2027, 3, 31)), rolled.fixing("FX-USDEUR", D(2027, 3, 31))) == (1.10, 1 / 1.10)
    assert [rolled.fixing(key, D(2027, 3, 31)) for key in ("FX-USDXAU", "FX-XAUUSD")] == [None, None]


def basis_market():
    V, L = D(2027, 3, 25), D(2037, 3, 25)
    c = zz.MarketContext(V)
    for ccy, ix, r in (("USD", "USD-SOFR", 0.04), ("EUR", "EUR-ESTR", 0.022)):
        c.pin_discount(ccy, zz.DiscountCurve.from_zero_rates(V, [(L, r)]))
        c.pin_projection(ix, zz.DiscountCurve.from_zero_rates(V, [(L, r)]))
    c.pin_discount(("EUR", "USD"), zz.DiscountCurve.from_zero_rates(V, [(L, 0.0218)]))
    c.add_rate(zz.ExchangeRate("EUR", "USD", 1.10))
    d = D(2026, 12, 1)
    while d < V:
        if d.weekday() < 5:
            for key, x in (("USD-SOFR", 0.0405), ("EUR-ESTR", 0.0215), ("FX-EURUSD", 1.10)):
                try:
                    c.set_fixing(key, d, x)
                except zz.KorvaneError:  # a day the index does not publish
                    pass
        d += dt.timedelta(days=1)
    return c


def test_a_mark_to_market_swaps_weekly_carry_is_the_sum_of_its_daily_carries():
    """The swap resets on 30 March, inside the week: one rigid roll and five daily ones store the same prints."""
    c = basis_market()
    b = zz.Book("b", "USD")
    b.book(zz.Product("EUR-USD-ESTR-SOFR-BASIS", "2Y").with_notional(1e8).with_effective_date(D(2027, 1, 1)),
           id="X", counterparty="C", trade_date=D(2026, 12, 29))
    days = [D(2027, 3, 26), D(2027, 3, 29), D(2027, 3, 30), D(2027, 3, 31), D(2027, 4, 1)]
    pf = zz.Portfolio()
    pf.add_book(b)
    chain = zz.Scenario("daily")
    for day in days:
        chain = chain.translate(day)
    cube = zz.run_scenarios([zz.Scenario("weekly").translate(days[-1]), chain], pf, c)
    base = b.npv(c)
    weekly, daily = cube.npv("weekly") - base, cube.npv("daily") - base
    assert weekly == pytest.approx(-478_435.27, rel=1e-6)
    assert daily == pytest.approx(weekly, rel=1e-9)
    # Theta over the same five business days and a chain of context rolls agree with the scenarios.
    assert b.value(c).theta(c, 5, "rigid") * 5 == pytest.approx(weekly, rel=1e-9)
    rolled = c
    for day in days:
        rolled = rolled.roll_to(day, "rigid")
    assert b.npv(rolled) - base == pytest.approx(weekly, rel=1e-9)
