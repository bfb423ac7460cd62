"""A rolled context fixes the FX pairs its FX book quotes and those whose fixing series its store holds.

Each publication day from the base date up to the target that the store lacks fixes at the held spot: a roll holds
the pair's spot, so the context rolled to that day reads it for the day's own value date, in either mode and under
any collateral. It is the spot in the pair's market orientation (EUR/USD), one rate per pair and day whichever keys
the store holds it under; a key stored the other way holds its exact reciprocal. A stored print is kept, and a pair
the book quotes is printed under its market key whether or not the store holds its series, so a seasoned mark-to-market swap values and explains on a rolled context as theta on the same book does."""

import datetime as dt

import pytest

import zadezozad as zz

D = dt.date
DAY = dt.timedelta(days=1)
V = D(2026, 3, 16)  # a Monday
MODES = ["rigid", "implied"]


def flat(r, day=V):
    return zz.DiscountCurve.from_zero_rates(day, [(D(2027, 3, 16), r), (D(2036, 3, 16), r)])


def market(fx_key="FX-EURUSD", day=V):
    """A EUR/USD market whose store holds the pair's past prints under `fx_key`, or under each key of a tuple."""
    keys = (fx_key,) if isinstance(fx_key, str) else fx_key or ()
    c = zz.MarketContext(day)
    for ccy, ix, r in (("USD", "USD-SOFR", 0.036), ("EUR", "EUR-ESTR", 0.019)):
        c.pin_discount(ccy, flat(r, day))
        c.pin_projection(ix, flat(r, day))
    c.pin_discount(("EUR", "USD"), flat(0.0178, day))
    c.add_rate(zz.ExchangeRate("EUR", "USD", 1.085))
    d = D(2025, 3, 1)
    while d < day:
        if d.weekday() < 5:
            c.set_fixing("USD-SOFR", d, 0.036)
            c.set_fixing("EUR-ESTR", d, 0.019)
            for key in keys:
                c.set_fixing(key, d, 1.085 if key == "FX-EURUSD" else 1 / 1.085)
        d += DAY
    return c


def book():
    b = zz.Book("x", "USD")
    b.book(zz.Product("EUR-USD-ESTR-SOFR-BASIS", "2Y").with_notional(5e7).with_fixed_rate(-0.0012)
           .with_effective_date(D(2025, 3, 18)), id="X", counterparty="C", trade_date=D(2025, 3, 14))
    return b


def forward(c, value_date):
    """The EUR/USD outright for `value_date` under USD collateral, as an FX forward on the base reads it."""
    return zz.FxForward("EUR", "USD", 1.0, 1.0, value_date=value_date, collateral="USD").fair_forward_rate(c)


@pytest.mark.parametrize("mode", MODES)
def test_a_roll_fixes_each_publication_day_at_the_held_spot(mode):
    c = market()
    t = c.roll_to(D(2026, 3, 20), mode)
    # Not the base's forward for the day's value date: the context rolled to the day reads the held spot there.
    for day, value_date in ((V, D(2026, 3, 18)), (D(2026, 3, 17), D(2026, 3, 19)), (D(2026, 3, 19), D(2026, 3, 23))):
        assert t.fixing("FX-EURUSD", day) == 1.085, day
        assert forward(c.roll_to(day, mode) if day > V else c, value_date) == pytest.approx(1.085, rel=1e-12), day
    assert forward(c, D(2026, 3, 23)) != pytest.approx(1.085, rel=1e-6)
    assert t.fixing("FX-EURUSD", D(2026, 3, 20)) is None  # the target's own is published at its close
    assert t.fixing("FX-GBPUSD", V) is None and t.fixing("FX-EURUSD", D(2026, 3, 13)) == 1.085
    # The base is left as it was.
    assert c.fixing("FX-EURUSD", V) is None


@pytest.mark.parametrize("mode", MODES)
def test_a_stored_print_is_kept_and_a_reversed_series_is_fixed_under_its_own_key(mode):
    c = market()
    c.set_fixing("FX-EURUSD", V, 1.09)
    assert c.roll_to(D(2026, 3, 18), mode).fixing("FX-EURUSD", V) == 1.09
    reversed_only = market("FX-USDEUR")
    t = reversed_only.roll_to(D(2026, 3, 18), mode)
    assert t.fixing("FX-USDEUR", D(2026, 3, 17)) == 1 / 1.085
    # The book quotes EUR/USD, so its market key is printed too (this once read None: a roll printed only the keys
    # the store held), and without the pair's series only that key: as a roll prints every index it projects.
    assert t.fixing("FX-EURUSD", D(2026, 3, 17)) == 1.085
    no_series = market(fx_key=None).roll_to(D(2026, 3, 18), mode)
    assert (no_series.fixing("FX-EURUSD", V), no_series.fixing("FX-USDEUR", V)) == (1.085, None)


@pytest.mark.parametrize("mode", MODES)
def test_a_seasoned_mark_to_market_swap_values_and_explains_on_a_rolled_context(mode):
    c, b = market(), book()
    t = c.roll_to(D(2026, 3, 17), mode)
    assert t.fixing("USD-SOFR", V) is not None and t.fixing("FX-EURUSD", V) == pytest.approx(1.085, rel=1e-12)
    rolled = b.npv(t)
    # Theta on the same book writes the swap's own print of the day: its figure is the rolled value's.
    theta = b.value(c).theta(c, 1, mode)
    assert theta == pytest.approx(rolled - b.npv(c), rel=1e-9)
    if mode == "rigid":
        assert round(theta, 2) == 2741.59  # as before rolls stored FX prints
    # An explain from the rolled context carries it on by a roll of its own, onto a close that publishes the
    # prints the rolls wrote (FX moved).
    close = t.roll_to(D(2026, 3, 18), mode)
    for key, rate in (("USD-SOFR", 0.0361), ("EUR-ESTR", 0.0191), ("FX-EURUSD", 1.09)):
        for day in (V, D(2026, 3, 17)):
            close.set_fixing(key, day, rate)
    close.add_rate(zz.ExchangeRate("EUR", "USD", 1.09))
    report = b.explain(t, close)
    assert abs(report.tie_out_residual()) < 1e-6
    assert report.total_pnl() == pytest.approx(b.npv(close) - rolled + report.cash_amount(), abs=1e-6)


@pytest.mark.parametrize("mode", MODES)
def test_a_trades_own_print_stands_over_the_rolls_under_either_key(mode):
    """The store holds the pair's series under one key, the other or both: theta over the swap's reset on 16 March
    (for value past the base's spot date) writes the swap's print of the day, and the roll's under the other key
    gives way to it."""
    b = book()
    base = D(2026, 3, 12)
    thetas = []
    for key in ("FX-EURUSD", "FX-USDEUR", ("FX-EURUSD", "FX-USDEUR")):
        c = market(key, day=base)
        c.pin_discount(("USD", "EUR"), flat(0.041, base))
        assert c.roll_to(V + DAY, mode).fixing("FX-USDEUR" if key == "FX-USDEUR" else "FX-EURUSD", V) is not None
        thetas.append(b.value(c).theta(c, 5, mode))
    assert thetas[1] == pytest.approx(thetas[0], rel=1e-12)
    assert thetas[2] == pytest.approx(thetas[0], rel=1e-12)


BOTH = ("FX-EURUSD", "FX-USDEUR")


def both_collaterals(keys):
    """The market with EUR/USD's two collateral curves pinned, whose two forwards of the pair are not inverse."""
    c = market(keys)
    c.pin_discount(("USD", "EUR"), flat(0.041))
    return c


@pytest.mark.parametrize("mode", MODES)
def test_a_store_holding_both_keys_rolls_one_rate_per_day_and_the_swap_values(mode):
    """Each key priced under its own quote currency's collateral would give two prints of a day whose product is
    0.99904, which pricing refuses; the roll writes the pair's one rate, the held spot, and its reciprocal."""
    c, b = both_collaterals(BOTH), book()
    target = D(2026, 6, 22)
    t = c.roll_to(target, mode)
    d, printed = V, 0
    while d < target:
        x, y = t.fixing("FX-EURUSD", d), t.fixing("FX-USDEUR", d)
        assert (x is None) == (y is None), d
        if x is not None:
            assert y == 1 / x and abs(x * y - 1) <= 1e-15, d
            printed += 1
        d += DAY
    assert printed > 60
    assert t.fixing("FX-EURUSD", D(2026, 6, 16)) == 1.085
    rolled = b.npv(t)
    # The June reset sizes its notional at the held spot, not at the base's forward for 18 June (266,245.78).
    assert rolled == pytest.approx(16684.46, abs=0.01)
    # As on a roll of the store holding the market key only, and as theta and a scenario roll over the same days,
    # which write the swap's own prints, carry the swap.
    assert rolled == pytest.approx(b.npv(both_collaterals("FX-EURUSD").roll_to(target, mode)), rel=1e-12)
    assert b.value(c).theta(c, 70, mode) * 70 == pytest.approx(rolled - b.npv(c), rel=1e-9)
    portfolio = zz.Portfolio()
    portfolio.add_book(b)
    scenario = zz.Scenario("roll")
    scenario = scenario.translate(target) if mode == "rigid" else scenario.static_shape(target)
    assert zz.run_scenarios([scenario], portfolio, c).npv("roll") == pytest.approx(rolled, rel=1e-12)


@pytest.mark.parametrize("mode", MODES)
def test_every_key_a_store_holds_takes_the_market_pairs_rate_or_its_reciprocal(mode):
    """One key, the other or both: the print under EURUSD is EUR/USD's held spot, whichever collateral's curves the
    context holds, the print under USDEUR its reciprocal (exact beside the other key's), not USD/EUR's own forward
    under EUR collateral; the swap values alike on the three rolled contexts."""
    day, value_date, target = D(2026, 3, 17), D(2026, 3, 19), D(2026, 3, 20)
    values = []
    for keys in (("FX-EURUSD",), ("FX-USDEUR",), BOTH):
        c = both_collaterals(keys)
        market_rate = 1.085
        t = c.roll_to(target, mode)
        x, y = t.fixing("FX-EURUSD", day), t.fixing("FX-USDEUR", day)
        # The book quotes EUR/USD, so EURUSD is printed whatever the store holds (once only where it held that key);
        # USDEUR only where the store holds that series.
        assert x is not None and (y is None) == ("FX-USDEUR" not in keys), keys
        if x is not None:
            assert x == market_rate
        if y is not None:
            assert y == 1 / market_rate
            own = zz.FxForward("USD", "EUR", 1.0, 1.0, value_date=value_date, collateral="EUR").fair_forward_rate(c)
            assert y != pytest.approx(own, rel=1e-6)
        if keys == BOTH:
            assert y == 1 / x
        values.append(book().npv(t))
    assert values[1] == pytest.approx(values[0], rel=1e-12) and values[2] == pytest.approx(values[0], rel=1e-12)


# Every pair in its market orientation (the conventions' base and quote, else alphabetical), with its spot: a pair
# quoted in USD, one quoted against it, the offshore yuan, a cross without USD and a pair no convention orders.
PAIRS = [("EUR", "USD", 1.085), ("USD", "JPY", 150.2), ("GBP", "USD", 1.27), ("USD", "CNH", 7.1),
         ("EUR", "GBP", 0.855), ("GBP", "JPY", 190.7)]
RATES = {"USD": 0.036, "EUR": 0.019, "JPY": 0.005, "GBP": 0.042, "CNH": 0.017}


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("base, quote, spot", PAIRS)
def test_a_pair_with_a_spot_fixes_at_it_with_or_without_curves_and_one_without_a_spot_is_not_fixed(base, quote,
                                                                                                  spot, mode):
    """The held spot needs no curve of the pair: with both currencies' curves, with none, or with the spot quoted
    the other way round, both keys fix at the market orientation's spot and its reciprocal. A book holding no spot
    of the pair gives neither key a print."""
    market_key, reversed_key = f"FX-{base}{quote}", f"FX-{quote}{base}"

    def store(readable, quoted=True, reversed_quote=False):
        c = zz.MarketContext(V)
        if readable:
            c.pin_discount(base, flat(RATES[base]))
            c.pin_discount((quote, base), flat(RATES[quote] + 0.004))
        if quoted:
            c.add_rate(zz.ExchangeRate(quote, base, 1 / spot) if reversed_quote else zz.ExchangeRate(base, quote, spot))
        # The last print away from the spot: the roll holds the spot, not the print.
        c.set_fixing(market_key, D(2026, 3, 13), spot * 1.01)
        c.set_fixing(reversed_key, D(2026, 3, 13), 1 / (spot * 1.01))
        return c

    day = D(2026, 3, 17)
    for c in (store(True), store(False), store(False, reversed_quote=True)):
        t = c.roll_to(D(2026, 3, 18), mode)
        x, y = t.fixing(market_key, day), t.fixing(reversed_key, day)
        assert x == pytest.approx(spot, rel=1e-15) and y == 1 / x
    t = store(True, quoted=False).roll_to(D(2026, 3, 18), mode)
    assert t.fixing(market_key, day) is None and t.fixing(reversed_key, day) is None


@pytest.mark.parametrize("mode", MODES)
def test_a_roll_over_easter_fixes_only_the_days_the_pair_publishes(mode):
    """Good Friday, the weekend and Easter Monday publish no EUR/USD fixing: the roll writes none for them, and the
    days either side fix at the held spot."""
    base = D(2026, 4, 2)  # the Thursday before Easter
    c = market(day=base)
    t = c.roll_to(D(2026, 4, 8), mode)
    for day in (D(2026, 4, 3), D(2026, 4, 4), D(2026, 4, 5), D(2026, 4, 6)):
        assert t.fixing("FX-EURUSD", day) is None, day
    for day in (base, D(2026, 4, 7)):
        assert t.fixing("FX-EURUSD", day) == 1.085, day


def pair_market(base, quote, spot, keys):
    """Both currencies' curves and both collateral-keyed curves, so the pair's forward under the quote currency's
    collateral is not the inverse of the reversed pair's under the base's; past prints under `keys`."""
    c = zz.MarketContext(V)
    for ccy in (base, quote):
        c.pin_discount(ccy, flat(RATES[ccy]))
    c.pin_discount((base, quote), flat(RATES[base] - 0.0012))
    c.pin_discount((quote, base), flat(RATES[quote] + 0.004))
    c.add_rate(zz.ExchangeRate(base, quote, spot))
    d = D(2026, 2, 2)
    while d < V:
        if d.weekday() < 5:
            for key in keys:
                # Away from the spot, so a roll repeating the last print would show.
                c.set_fixing(key, d, spot * 1.01 if key == f"FX-{base}{quote}" else 1 / (spot * 1.01))
        d += DAY
    return c


def mark_to_market_swap(base, quote, spot, index):
    """A swap starting after the roll's target whose first notional resets inside the rolled window."""
    dates = [D(2026, 3, 20), D(2026, 6, 22), D(2026, 9, 21)]
    return zz.CrossCurrencySwap(dates, dates, 1.01e6 * spot, 1e6, quote, base, spot, "ACT/360", "ACT/360",
                                collateral=quote, pay_spread=0.002, mtm_resetting=True, fx_index=index)


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("base, quote, spot", PAIRS)
def test_every_pair_rolls_its_market_orientations_spot_under_either_key_and_its_swaps_value(base, quote, spot,
                                                                                              mode):
    market_key, reversed_key = f"FX-{base}{quote}", f"FX-{quote}{base}"
    target = D(2026, 3, 19)
    swaps = [mark_to_market_swap(base, quote, spot, zz.FxIndex(*pair, "USNY")) for pair in ((base, quote), (quote, base))]
    values = []
    for keys in ((market_key,), (reversed_key,), (market_key, reversed_key)):
        c = pair_market(base, quote, spot, keys)
        t = c.roll_to(target, mode)
        d = V
        while d < target:
            rate = spot
            x, y = t.fixing(market_key, d), t.fixing(reversed_key, d)
            # The book quotes the pair, so its market key is printed whatever the store holds (once only where it
            # held that key); the reversed key only where the store holds that series.
            assert (x is None, y is None) == (False, reversed_key not in keys), (keys, d)
            if x is not None:
                assert x == rate, (keys, d)
            if y is not None:
                assert y == 1 / rate, (keys, d)
            d += DAY
        values.append([swap.npv(t) for swap in swaps])
    for swap_values in zip(*values):
        assert abs(swap_values[0]) > 100.0
        assert swap_values[1] == pytest.approx(swap_values[0], rel=1e-12)
        assert swap_values[2] == pytest.approx(swap_values[0], rel=1e-12)
