"""A rolled context fixes the FX pairs whose fixing series its store holds.

Each publication day from the base date up to the target that the store lacks fixes at the rate a reset on that day
reads at the base: the pair's forward for the fixing's value date, collateralised in the quote currency. A stored
print is kept, and a pair whose store holds no series is left as it was, so a seasoned mark-to-market swap values and
explains on a rolled context as theta on the same book does."""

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
            if fx_key:
                c.set_fixing(fx_key, d, 1.085 if fx_key == "FX-EURUSD" else 1 / 1.085)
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
def test_a_roll_fixes_each_publication_day_at_the_pairs_forward_for_its_value_date(mode):
    c = market()
    t = c.roll_to(D(2026, 3, 20), mode)
    # EUR/USD settles two days after it fixes; no holiday falls in the week.
    for day, value_date in ((V, D(2026, 3, 18)), (D(2026, 3, 17), D(2026, 3, 19)), (D(2026, 3, 19), D(2026, 3, 23))):
        assert t.fixing("FX-EURUSD", day) == pytest.approx(forward(c, value_date), rel=1e-12), day
    assert t.fixing("FX-EURUSD", V) == pytest.approx(1.085, rel=1e-12)  # today's fixing settles on the spot date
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
    assert t.fixing("FX-USDEUR", D(2026, 3, 17)) == pytest.approx(1 / forward(c, D(2026, 3, 19)), rel=1e-12)
    assert t.fixing("FX-EURUSD", D(2026, 3, 17)) is None
    # A store without the pair's series gets none of its prints.
    assert market(fx_key=None).roll_to(D(2026, 3, 18), mode).fixing("FX-EURUSD", V) is None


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
    """The store holds the reversed pair's series, whose quote-currency forward (USD in EUR) is not the swap's (EUR
    in USD): theta over the swap's reset on 16 March (for value past the base's spot date) writes the swap's print
    of the day, and the roll's under the other key gives way to it."""
    b = book()
    base = D(2026, 3, 12)
    thetas = []
    for key in ("FX-EURUSD", "FX-USDEUR"):
        c = market(key, day=base)
        c.pin_discount(("USD", "EUR"), flat(0.041, base))
        assert c.roll_to(V + DAY, mode).fixing(key, V) is not None
        thetas.append(b.value(c).theta(c, 5, mode))
    assert thetas[1] == pytest.approx(thetas[0], rel=1e-12)


@pytest.mark.parametrize("mode", MODES)
def test_a_roll_over_easter_fixes_only_the_days_the_pair_publishes(mode):
    """Good Friday, the weekend and Easter Monday publish no EUR/USD fixing: the roll writes none for them, and the
    days either side fix for value two publication days on, past the holidays."""
    base = D(2026, 4, 2)  # the Thursday before Easter
    c = market(day=base)
    t = c.roll_to(D(2026, 4, 8), mode)
    for day in (D(2026, 4, 3), D(2026, 4, 4), D(2026, 4, 5), D(2026, 4, 6)):
        assert t.fixing("FX-EURUSD", day) is None, day
    for day, value_date in ((base, D(2026, 4, 8)), (D(2026, 4, 7), D(2026, 4, 9))):
        assert t.fixing("FX-EURUSD", day) == pytest.approx(forward(c, value_date), rel=1e-12), day
    # A value date counted in weekdays (Monday the 6th) would be another forward.
    assert forward(c, D(2026, 4, 6)) != pytest.approx(forward(c, D(2026, 4, 8)), rel=1e-9)
