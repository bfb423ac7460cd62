"""A roll stores every print a trade reads that the base does not hold but values (today's term print, a projected
past rate, FX reset or reset price) at the value the base gave it for that trade, so a rigid roll re-estimates no
print; and a book or portfolio whose trades would store different values for one key and day rolls one context per
group of trades whose prints agree, so its theta, explain carry and scenario rolls are the sum of its trades' in any
booking order."""

import concurrent.futures
import datetime as dt
import math

import pytest

import zadezozad as zz
from test_overnight_history_gaps import KINDS
from test_overnight_history_gaps import market as sofr_market
from test_rolled_fx_fixings import flat as fx_flat
from test_rolled_fx_fixings import market as fx_market

D = dt.date
DAY = dt.timedelta(days=1)
MODES = ("rigid", "implied")


def flat(day, r):
    return zz.DiscountCurve.from_zero_rates(day, [(D(day.year + 1, day.month, day.day), r),
                                                  (D(day.year + 10, day.month, day.day), r)])


def book_of(trades, name="b", ccy="USD"):
    b = zz.Book(name, ccy)
    for trade in trades:
        b.add_trade(trade)
    return b


def portfolio_of(*books):
    p = zz.Portfolio()
    for b in books:
        p.add_book(b)
    return p


def thetas(door, m, days=1):
    value = door.value(m)
    return [value.theta(m, days, mode) for mode in MODES]


def assert_sum_of_trades(trades, m, days, ccy):
    """Theta (both modes) of a book of one trade is the trade's own, and of a book in both booking orders and of a
    portfolio holding one book per trade (in both orders) the sum of the trades' own; returns the trades' own."""
    alone = [thetas(book_of([t], ccy=ccy), m, days) for t in trades]
    for t, own in zip(trades, alone):
        # The trade reports in its own currency, the book in its reporting one.
        rate = book_of([t], ccy=ccy).npv(m) / t.npv(m)
        assert [rate * x for x in thetas(t, m, days)] == pytest.approx(own, rel=1e-9, abs=1e-6)
    summed = [sum(column) for column in zip(*alone)]
    for order in (trades, trades[::-1]):
        assert thetas(book_of(order, ccy=ccy), m, days) == pytest.approx(summed, rel=1e-9, abs=1e-6)
    books = [book_of([t], name=f"b{k}", ccy=ccy) for k, t in enumerate(trades)]
    for order in (books, books[::-1]):
        assert thetas(portfolio_of(*order), m, days) == pytest.approx(summed, rel=1e-9, abs=1e-6)
    return alone


# 1. Two EUR/USD mark-to-market swaps under USD and EUR collateral, both resetting on 16 March, inside a five-day
# theta from 12 March: each reads the pair's FX fixing of that day under its own collateral.
def xccy_market(day):
    c = fx_market(day=day)
    c.pin_discount(("USD", "EUR"), fx_flat(0.041, day))
    return c


def mtm_swap(collateral):
    return zz.Trade(collateral, "C", D(2025, 3, 14), zz.SwapSide.PAYER, 5e7,
                    zz.Product("EUR-USD-ESTR-SOFR-BASIS", "2Y").with_fixed_rate(-0.0012)
                    .with_effective_date(D(2025, 3, 18)).with_collateral(collateral))


def fx_reset_of(trade_collateral, m, day):
    product = zz.Product("EUR-USD-ESTR-SOFR-BASIS", "2Y").with_notional(5e7).with_fixed_rate(-0.0012) \
        .with_effective_date(D(2025, 3, 18)).with_collateral(trade_collateral)
    return [r["rate"] for r in product.build_in(m).cashflows(m)
            if r["kind"] == "fx_reset" and r.get("fixing_date") == day][0]


def test_fx_resets_under_two_collaterals_roll_as_each_trade_alone():
    m = xccy_market(D(2026, 3, 12))
    trades = [mtm_swap("USD"), mtm_swap("EUR")]
    alone = assert_sum_of_trades(trades, m, 5, "USD")
    assert [a[0] for a in alone] == pytest.approx([-45_824.63, -45_049.84], abs=0.005)
    assert sum(a[0] for a in alone) == pytest.approx(-90_874.47, abs=0.01)
    # The base's forwards for the reset's value date differ by collateral, but a roll holds the spot: both trades'
    # theta is the one on the market holding the reset at the held spot.
    assert fx_reset_of("USD", m, D(2026, 3, 16)) != pytest.approx(fx_reset_of("EUR", m, D(2026, 3, 16)), rel=1e-6)
    for trade, own in zip(trades, alone):
        stored = xccy_market(D(2026, 3, 12))
        stored.set_fixing("FX-EURUSD", D(2026, 3, 16), 1.085)
        assert thetas(book_of([trade]), stored, 5) == pytest.approx(own, rel=1e-9)


# Mark-to-market swaps whose template holds the pair in its market orientation (FX-EURUSD) and the other way round
# (FX-CADUSD, a pair the market quotes as USD/CAD): (template, currency, its overnight index, rate, market spot).
MTM_PAIRS = {"EUR": ("EUR-USD-ESTR-SOFR-BASIS", "EUR-ESTR", 0.019, ("EUR", "USD", 1.085)),
             "CAD": ("CAD-USD-CORRA-SOFR-BASIS", "CAD-CORRA", 0.031, ("USD", "CAD", 1.37))}


def mtm_pair_market(day, ccy, reset=None):
    """Both currencies' curves, both collateral-keyed ones (so the pair's forward differs from its spot by
    collateral), the overnight histories and the pair's past prints under its market key, away from its spot;
    `reset` stores one more print, (key, day, rate)."""
    _, index, rate, (base, quote, spot) = MTM_PAIRS[ccy]
    c = zz.MarketContext(day)
    for own, projected, r in (("USD", "USD-SOFR", 0.036), (ccy, index, rate)):
        c.pin_discount(own, flat(day, r))
        c.pin_projection(projected, flat(day, r))
    c.pin_discount((ccy, "USD"), flat(day, rate - 0.0012))
    c.pin_discount(("USD", ccy), flat(day, 0.041))
    c.add_rate(zz.ExchangeRate(base, quote, spot))
    d = D(2025, 3, 1)
    while d < day:
        if d.weekday() < 5:
            for key, x in (("USD-SOFR", 0.036), (index, rate), (f"FX-{base}{quote}", spot * 1.01)):
                try:
                    c.set_fixing(key, d, x)
                except zz.KorvaneError:  # a day the index does not publish
                    pass
        d += DAY
    if reset:
        c.set_fixing(*reset)
    return c


@pytest.mark.parametrize("ccy", MTM_PAIRS)
@pytest.mark.parametrize("base_day, reset_day", [(D(2026, 3, 12), D(2026, 3, 16)),
                                                 (D(2026, 6, 15), D(2026, 6, 16))],  # over Juneteenth
                         ids=["march", "june"])
def test_a_trades_fx_reset_in_the_window_rolls_at_the_held_spot_in_either_orientation(ccy, base_day, reset_day):
    """Theta writes the swap's own print of a reset inside its window at the held spot, in the orientation of the
    swap's index (the reciprocal of USD/CAD's spot for FX-CADUSD), under either collateral: the same theta as on a
    market storing that print under either key. The base's forward for the reset (its own under each collateral)
    would move theta by some hundreds."""
    template, _, _, (base, quote, spot) = MTM_PAIRS[ccy]
    for collateral in ("USD", ccy):
        product = zz.Product(template, "2Y").with_fixed_rate(-0.0012).with_effective_date(D(2025, 3, 18)) \
            .with_collateral(collateral)
        b = book_of([zz.Trade(collateral, "C", D(2025, 3, 14), zz.SwapSide.PAYER, 5e7, product)])
        own = thetas(b, mtm_pair_market(base_day, ccy), 5)
        for reset in ((f"FX-{base}{quote}", reset_day, spot), (f"FX-{quote}{base}", reset_day, 1 / spot)):
            assert thetas(b, mtm_pair_market(base_day, ccy, reset), 5) == pytest.approx(own, rel=1e-9), reset


def test_a_scenario_roll_and_the_explain_carry_of_two_collaterals_are_the_sum_of_the_trades():
    m = xccy_market(D(2026, 3, 12))
    close = xccy_market(D(2026, 3, 19))
    trades = [mtm_swap("USD"), mtm_swap("EUR")]
    to = D(2026, 3, 19)

    def carry(door):
        legs = {leg: amount for leg, _, amount in door.explain(m, close).legs()}
        return legs["CARRY"]

    def rolled(door):
        cube = zz.run_scenarios([zz.Scenario("roll").translate(to)], door, m)
        return cube.npv("roll")

    def rolled_compact(door):
        rows = zz.run_scenarios_compact([zz.Scenario("roll").translate(to)], door, m)
        return rows[0].npv

    def rolled_twice(door):
        # The 16 March reset falls in the first roll; the second regroups each group's trades again.
        scenario = zz.Scenario("twice").translate(D(2026, 3, 17)).translate(to)
        return zz.run_scenarios([scenario], door, m).npv("twice")

    alone = [book_of([t]) for t in trades]
    for figure in (carry, rolled, rolled_compact, rolled_twice):
        summed = sum(figure(portfolio_of(b)) for b in alone)
        for order in (trades, trades[::-1]):
            assert figure(portfolio_of(book_of(order))) == pytest.approx(summed, rel=1e-9)
        assert figure(portfolio_of(*alone[::-1])) == pytest.approx(summed, rel=1e-9)
    # The scenario's recorded risk is the trades' summed, its rows in booking order.
    def risk(door):
        frame = zz.run_scenarios([zz.Scenario("roll").translate(to)], door, m).risk_frame("roll")
        rows = {}
        for row in [(k, v) for k, v in frame.by_curve()] + [((i, d), v) for i, d, v in frame.reset_ladder()]:
            rows[row[0]] = rows.get(row[0], 0.0) + row[1]
        return rows

    summed = {}
    for b in alone:
        for key, value in risk(portfolio_of(b)).items():
            summed[key] = summed.get(key, 0.0) + value
    for order in (trades, trades[::-1]):
        both = risk(portfolio_of(book_of(order)))
        assert both.keys() == summed.keys()
        assert [both[k] for k in summed] == pytest.approx([summed[k] for k in summed], rel=1e-9)
    report = portfolio_of(book_of(trades[::-1])).explain(m, close)
    carry = report.leg_by_trade("CARRY")
    assert [trade for trade, _ in carry] == ["EUR", "USD"]
    for (trade, amount), b in zip(carry, alone[::-1]):
        assert amount == pytest.approx(dict(b.explain(m, close).leg_by_trade("CARRY"))[trade], rel=1e-9)
    assert report.tie_out_residual() == pytest.approx(0.0, abs=1e-6)


# 2. Two EURIBOR swaps in single-curve mode under EUR and USD collateral, their 13 February print missing: each
# projects it off its own discount curve.
V2 = D(2026, 3, 13)


def slope_curve(r0, slope):
    return zz.DiscountCurve.from_discount_factors(V2, [(V2 + dt.timedelta(days=int(365 * y)),
                                                        math.exp(-(r0 + slope * y) * y))
                                                       for y in (0.25, 0.5, 1, 2, 5, 10)])


def single_curve_market(stored=None, projection=False):
    """With `projection`, EURIBOR 3M pinned on a curve of its own: the context's roll then prints it off the EUR
    discount curve, the one the EUR-collateralised swap projects off."""
    m = zz.MarketContext(V2)
    if projection:
        m.pin_projection("EUR-EURIBOR-3M", slope_curve(0.025, 0.002))
    m.pin_discount("EUR", slope_curve(0.02, 0.001))
    m.pin_discount(("EUR", "USD"), slope_curve(0.017, 0.001))
    m.pin_discount("USD", slope_curve(0.036, 0.0))
    for d in (D(2026, 3, 10), D(2026, 3, 11), D(2026, 3, 12)):
        m.set_fixing("EUR-EURIBOR-3M", d, 0.0221)
    if stored is not None:
        m.set_fixing("EUR-EURIBOR-3M", D(2026, 2, 13), stored)
    m.set_single_curve(True)
    m.allow_projected_past_resets()
    return m


def euribor_swap(collateral):
    return zz.Trade(collateral, "C", D(2026, 2, 13), zz.SwapSide.RECEIVER, 1e8,
                    zz.Product("EUR-EURIBOR-3M-IRS", "2Y").with_fixed_rate(0.023)
                    .with_effective_date(D(2026, 2, 17)).with_collateral(collateral))


def base_print(door, market_with):
    """The print the base values a missing fixing at for `door`: the print whose market values it alike (secant
    steps on the NPV, monotonic in the print)."""
    goal = door.npv(market_with(None))
    a, b = 0.0, 0.01
    fa, fb = door.npv(market_with(a)) - goal, door.npv(market_with(b)) - goal
    for _ in range(30):
        if fb == fa or fb == 0.0:
            break
        a, b, fa = b, b - fb * (b - a) / (fb - fa), fb
        fb = door.npv(market_with(b)) - goal
    return b


@pytest.mark.parametrize("projection", [False, True], ids=["no projection", "a projection pinned"])
def test_single_curve_past_prints_under_two_collaterals_roll_as_each_trade_alone(projection):
    def market_with(stored=None):
        return single_curve_market(stored, projection)

    m = market_with()
    trades = [euribor_swap("EUR"), euribor_swap("USD")]
    alone = assert_sum_of_trades(trades, m, 1, "EUR")
    assert [a[0] for a in alone] == pytest.approx([27.64, 108.38], abs=0.005)
    assert sum(a[0] for a in alone) == pytest.approx(136.02, abs=0.01)
    for trade, own in zip(trades, alone):
        door = book_of([trade], ccy="EUR")
        stored = market_with(base_print(door, market_with))
        assert thetas(door, stored) == pytest.approx(own, rel=1e-7)

    # A book a roll split in two, then edited, rolls as a book booked afresh.
    edited = book_of(trades, ccy="EUR")
    assert thetas(edited, m) == thetas(book_of(trades, ccy="EUR"), m)
    edited.remove_trade("EUR")
    assert thetas(edited, m) == alone[1]
    edited.add_trade(trades[0])
    assert thetas(edited, m) == thetas(book_of(trades[::-1], ccy="EUR"), m)


# 3. Single-curve mode: today's term print, not stored yet, rolls at the rate the base projects it at (off the
# trade's discount curve), not off the index's projection curve.
V3 = D(2027, 6, 1)


def fra_market(print_today=None, discount=True):
    c = zz.MarketContext(V3)
    if discount:
        c.pin_discount("EUR", zz.DiscountCurve.from_zero_rates(V3, [(D(2028, 6, 1), 0.02), (D(2040, 6, 1), 0.02)]))
    c.pin_discount(("EUR", "USD"), zz.DiscountCurve.from_zero_rates(V3, [(D(2028, 6, 1), 0.03), (D(2040, 6, 1), 0.03)]))
    c.pin_projection("EUR-EURIBOR-6M", zz.DiscountCurve.from_zero_rates(V3, [(D(2028, 6, 1), 0.025),
                                                                              (D(2040, 6, 1), 0.025)]))
    c.set_single_curve(True)
    if print_today is not None:
        c.set_fixing("EUR-EURIBOR-6M", V3, print_today)
    return c


def fra(collateral="EUR"):
    return zz.Trade("F" + collateral, "C", V3, zz.SwapSide.PAYER, 1e8,
                    zz.Product("EUR-EURIBOR-6M-FRA", "6M").with_fixed_rate(0.02).with_effective_date(D(2027, 6, 3))
                    .with_collateral(collateral))


def test_todays_single_curve_term_print_rolls_at_the_bases_rate():
    c = fra_market()
    door = book_of([fra()], ccy="EUR")
    assert door.npv(c) == pytest.approx(-8_793.07, abs=0.005)
    own = base_print(door, fra_market)
    assert own == pytest.approx(0.01982526, abs=5e-9)
    assert thetas(door, c)[0] == pytest.approx(-0.48, abs=0.01)
    assert thetas(door, c) == pytest.approx(thetas(door, fra_market(own)), rel=1e-7, abs=1e-6)
    # The context's own roll prints the index off its currency's discount curve: the base's rate.
    for mode in MODES:
        assert c.roll_to(D(2027, 6, 2), mode).fixing("EUR-EURIBOR-6M", V3) == pytest.approx(own, abs=1e-12)
    # With no such curve it writes no print, as with no projection curve.
    assert fra_market(discount=False).roll_to(D(2027, 6, 2), "rigid").fixing("EUR-EURIBOR-6M", V3) is None
    # A FRA under USD collateral projects today's print off its own curve; a book of both is the sum of the two.
    trades = [fra("EUR"), fra("USD")]
    alone = assert_sum_of_trades(trades, c, 1, "EUR")
    other = book_of([fra("USD")], ccy="EUR")
    assert alone[1] == pytest.approx(thetas(other, fra_market(base_print(other, fra_market))), rel=1e-7, abs=1e-6)


TODAYS_TERM_KINDS = {  # a product resetting on V3, and the index it reads
    "swap": (lambda: zz.Product("EUR-EURIBOR-6M-IRS", "2Y").with_fixed_rate(0.02)
             .with_effective_date(D(2027, 6, 3)), "EUR-EURIBOR-6M"),
    "zero-coupon swap": (lambda: zz.Product("EUR-EURIBOR-3M-ZCS", "2Y").with_fixed_rate(0.02)
                         .with_effective_date(D(2027, 6, 3)), "EUR-EURIBOR-3M"),
    "future": (lambda: zz.Product("EUR-EURIBOR-3M-FUT", "3M").with_fixed_rate(98.0).with_contracts(10)
               .with_effective_date(D(2027, 6, 3)), "EUR-EURIBOR-3M"),
}


def term_today_market(index, stored=None):
    c = fra_market()
    c.pin_projection("EUR-EURIBOR-3M", zz.DiscountCurve.from_zero_rates(V3, [(D(2028, 6, 1), 0.027),
                                                                              (D(2040, 6, 1), 0.027)]))
    if stored is not None:
        c.set_fixing(index, V3, stored)
    return c


@pytest.mark.parametrize("kind", TODAYS_TERM_KINDS)
def test_todays_single_curve_print_rolls_at_the_bases_rate_for_every_kind(kind):
    """Each kind resetting today in single-curve mode, under its currency's collateral and another: its theta is the
    one on the market holding today's print at the rate its base projects it at, and a book of both is their sum."""
    product, index = TODAYS_TERM_KINDS[kind]
    collaterals = ("EUR",) if kind == "future" else ("EUR", "USD")
    trades = []
    for collateral in collaterals:
        p = product() if kind == "future" else product().with_collateral(collateral)
        trade = zz.Trade(f"{kind}-{collateral}", "C", V3, zz.SwapSide.PAYER, 1e8, p)
        door = book_of([trade], ccy="EUR")
        own = base_print(door, lambda stored: term_today_market(index, stored))
        assert thetas(door, term_today_market(index)) == pytest.approx(
            thetas(door, term_today_market(index, own)), rel=1e-7, abs=1e-4)
        trades.append(trade)
    assert_sum_of_trades(trades, term_today_market(index), 1, "EUR")


# 4. A mark-to-market swap whose 27 March FX print is missing, past resets projected: the roll keeps the base's
# projection of it, and the explain's late print lands in FIXING_SURPRISE.
V4, MISSING = D(2026, 5, 27), D(2026, 3, 27)


def late_fx_market(fx_print=None):
    c = zz.MarketContext(V4)
    for ccy, ix, r in (("USD", "USD-SOFR", 0.04), ("EUR", "EUR-ESTR", 0.02)):
        c.pin_discount(ccy, flat(V4, r))
        c.pin_projection(ix, flat(V4, r))
    c.pin_discount(("EUR", "USD"), flat(V4, 0.019))
    c.add_rate(zz.ExchangeRate("EUR", "USD", 1.13))
    d = D(2025, 9, 1)
    while d < V4:
        if d.weekday() < 5:
            c.set_fixing("USD-SOFR", d, 0.04)
            c.set_fixing("EUR-ESTR", d, 0.02)
            if d != MISSING:
                c.set_fixing("FX-EURUSD", d, 1.13)
        d += DAY
    if fx_print is not None:
        c.set_fixing("FX-EURUSD", MISSING, fx_print)
    c.allow_projected_past_resets()
    return c


LATE_PRODUCT = zz.Product("EUR-USD-ESTR-SOFR-BASIS", "2Y").with_notional(5e7).with_fixed_rate(-0.0012) \
    .with_effective_date(D(2025, 9, 30))


def test_a_missing_past_fx_reset_rolls_at_the_bases_projection():
    m = late_fx_market()
    proj = [r["rate"] for r in LATE_PRODUCT.build_in(m).cashflows(m)
            if r["kind"] == "fx_reset" and r.get("fixing_date") == MISSING][0]
    s = late_fx_market(proj)
    trade = zz.Trade("M", "C", D(2025, 9, 26), zz.SwapSide.PAYER, 5e7, LATE_PRODUCT)
    for door in (book_of([trade]), portfolio_of(book_of([trade]), book_of([], name="empty"))):
        assert door.npv(m) == pytest.approx(door.npv(s), rel=1e-12)
        assert thetas(door, m) == pytest.approx(thetas(door, s), rel=1e-9)
    assert thetas(book_of([trade]), m)[0] == pytest.approx(9_826.10, abs=0.005)
    close = m.roll_to(D(2026, 5, 28), "rigid")
    for ix, v in (("USD-SOFR", 0.04), ("EUR-ESTR", 0.02), ("FX-EURUSD", 1.13)):
        close.set_fixing(ix, V4, v)
    close.set_fixing("FX-EURUSD", MISSING, 1.13)
    report = book_of([trade]).explain(m, close)
    legs = {leg: amount for leg, _, amount in report.legs()}
    assert legs["CARRY"] == pytest.approx(9_826.10, abs=0.005)
    assert legs["FIXING_SURPRISE"] != 0.0
    assert report.tie_out_residual() == pytest.approx(0.0, abs=1e-6)


# 5. A total-return swap whose 20 January reset price is missing, past resets projected.
def test_a_missing_reset_price_rolls_at_the_bases_projection():
    trs = zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying("UST425").with_funding_spread(0.0) \
        .with_notional(1e8).with_initial_price(101.0).with_effective_date(D(2025, 10, 20))
    trade = zz.Trade("T", "C", D(2025, 10, 16), zz.SwapSide.PAYER, 1e8, trs)
    m = sofr_market(flag=True)
    door = book_of([trade])
    own = base_print(door, lambda p: (lambda c: (c.set_fixing("UST425", D(2026, 1, 20), 100.0 + 100 * p)
                                                 if p is not None else None, c)[1])(sofr_market(flag=True)))
    own_price = 100.0 + 100 * own
    assert own_price == pytest.approx(101.487924, abs=5e-7)
    stored = sofr_market(flag=True)
    stored.set_fixing("UST425", D(2026, 1, 20), own_price)
    assert thetas(door, m) == pytest.approx(thetas(door, stored), rel=1e-7)
    assert thetas(door, m) == pytest.approx([-5.92, -5.92], abs=0.05)
    assert thetas(portfolio_of(door, book_of([], name="empty")), m) == pytest.approx(thetas(door, m), rel=1e-9)


# A roll finds the missing past prints of an overnight index once for every swap on it: a swap observing from an
# earlier day extends the days looked at, whichever is booked first.
def test_overnight_gaps_found_once_roll_every_swap_as_alone():
    from test_overnight_history_gaps import A_WEEK, STEEP

    older_gap = [D(2025, 10, 14), D(2025, 10, 15)]

    def ois(k, effective):
        return zz.Trade(f"T{k}", "C", effective - 3 * DAY, zz.SwapSide.PAYER, 1e8,
                        zz.Product("USD-SOFR-OIS", "2Y").with_effective_date(effective).with_notional(1e8)
                        .with_fixed_rate(0.04))

    trades = [ois(0, D(2026, 1, 12)), ois(1, D(2025, 9, 10))]
    gap = sofr_market(A_WEEK + older_gap, flag=True, sofr=STEEP)
    stored = sofr_market(A_WEEK + older_gap, filled=True, sofr=STEEP)
    alone = assert_sum_of_trades(trades, gap, 1, "USD")
    for trade, own in zip(trades, alone):
        assert thetas(book_of([trade]), stored) == pytest.approx(own, rel=1e-9)

    # A book rolled before an edit rolls after it as a book booked afresh: the swap added observes from further
    # back, and one removed no longer counts.
    edited = book_of(trades[:1])
    assert thetas(edited, gap) == alone[0]
    edited.add_trade(trades[1])
    assert thetas(edited, gap) == thetas(book_of(trades), gap)
    assert thetas(edited, gap) == pytest.approx(thetas(edited, stored), rel=1e-9)
    edited.remove_trade("T0")
    assert thetas(edited, gap) == thetas(book_of(trades[1:]), gap)


# A book's roll keeps what it learnt of its trades across rolls, and its trades settle their collateral from the
# valuing context's counterparty master: rolled under one master, then another, and from several threads under both
# at once, it rolls under each as a book booked afresh there. The future reads its past days from its own build.
def test_a_book_rolls_under_each_counterparty_master_as_booked_afresh():
    from test_overnight_history_gaps import A_WEEK, STEEP

    def market(csa):
        m = sofr_market(A_WEEK, flag=True, sofr=STEEP)
        m.pin_discount(("USD", "EUR"), flat(m.valuation_date, 0.025))
        m.insert_counterparty("BANK1", zz.CounterpartyStatic("BANK1", csa))
        return m

    def trades():
        ois = zz.Product("USD-SOFR-OIS", "2Y").with_effective_date(D(2026, 1, 12)).with_fixed_rate(0.04)
        return [zz.Trade("OIS", "BANK1", D(2026, 1, 8), zz.SwapSide.PAYER, 1e8, ois),
                zz.Trade("FUT", "BANK1", D(2026, 2, 17), zz.SwapSide.RECEIVER, 1.0, KINDS["started future"]())]

    dollars, euros = market("USD-SOFR"), market("EUR-ESTR")
    book = book_of(trades())
    before = thetas(book, dollars)
    after = thetas(book, euros)
    assert after == pytest.approx(thetas(book_of(trades()), euros), rel=1e-12)
    assert after[0] != pytest.approx(before[0], rel=1e-6)
    assert thetas(book, dollars) == pytest.approx(before, rel=1e-12)
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        work = [(expected, pool.submit(thetas, book, m)) for _ in range(6)
                for m, expected in ((dollars, before), (euros, after))]
        for expected, done in work:
            assert done.result() == pytest.approx(expected, rel=1e-12)


# A multi-curve roll lists a book's past term fixings per valuation date: the same book rolled from one base date,
# then another, then the first again, rolls each as its trades alone do, EURIBOR prints missing on either side of
# the first date.
def test_missing_term_prints_roll_every_swap_as_alone_from_each_base_date():
    def market(day):
        m = zz.MarketContext(day)
        m.pin_projection("EUR-EURIBOR-3M", zz.DiscountCurve.from_zero_rates(day, [(day + 30 * DAY, 0.018),
                                                                                   (day + 3650 * DAY, 0.03)]))
        m.pin_discount("EUR", flat(day, 0.02))
        d = D(2025, 3, 1)
        while d < day:
            if d.weekday() < 5 and d not in (D(2025, 12, 11), D(2026, 2, 12), D(2026, 3, 17)):
                m.set_fixing("EUR-EURIBOR-3M", d, 0.0221)
            d += DAY
        m.allow_projected_past_resets()
        return m

    trades = [zz.Trade(f"T{k}", "C", effective - 3 * DAY, zz.SwapSide.PAYER, 1e8,
                       zz.Product("EUR-EURIBOR-3M-IRS", "2Y").with_fixed_rate(0.023).with_effective_date(effective))
              for k, effective in enumerate((D(2025, 12, 15), D(2025, 9, 16), D(2025, 11, 14), D(2025, 12, 19)))]
    book = book_of(trades, ccy="EUR")
    for day in (V2, D(2026, 3, 20), V2):
        m = market(day)
        assert thetas(book, m) == thetas(book_of(trades, ccy="EUR"), m)
        assert thetas(book, m) == pytest.approx([sum(c) for c in zip(*(thetas(t, m) for t in trades))], rel=1e-9)


# A cross-currency swap on two term indices in single-curve mode projects each leg's index off that leg's own
# discount curve (the EUR leg under CZK collateral off EUR-in-CZK, the CZK leg off CZK-in-EUR): its prints of today
# roll at those rates, each index at its own leg's.
def xccy_term_market(prints=None):
    def curve(r, slope=0.0):
        return zz.DiscountCurve.from_zero_rates(V3, [(D(2028, 6, 1), r), (D(2040, 6, 1), r + slope)])

    c = zz.MarketContext(V3)
    for key, r, slope in (("EUR", 0.02, 0.005), ("CZK", 0.04, 0.003), ("USD", 0.045, 0.0),
                          (("CZK", "EUR"), 0.037, 0.002), (("EUR", "CZK"), 0.024, 0.001),
                          (("CZK", "USD"), 0.041, 0.002), (("EUR", "USD"), 0.03, 0.001)):
        c.pin_discount(key, curve(r, slope))
    c.pin_projection("EUR-EURIBOR-3M", curve(0.027))
    c.pin_projection("CZK-PRIBOR-3M", curve(0.045))
    c.add_rate(zz.ExchangeRate("EUR", "CZK", 25.0))
    c.set_single_curve(True)
    for index, value in (prints or {}).items():
        c.set_fixing(index, V3, value)
    return c


def test_a_cross_currency_swaps_single_curve_prints_roll_each_at_its_own_legs_rate():
    m = xccy_term_market()
    trades = [zz.Trade("X" + coll, "C", V3, zz.SwapSide.PAYER, 1e9,
                       zz.Product("CZK-EUR-PRIBOR-EURIBOR-BASIS", "2Y").with_effective_date(D(2027, 6, 3))
                       .with_collateral(coll).with_notional(1e9).with_fixed_rate(0.001))
              for coll in ("EUR", "CZK", "USD")]
    for trade in trades:
        door = book_of([trade], ccy="EUR")
        own = {index: base_print(door, lambda p, index=index: xccy_term_market({index: p} if p is not None else {}))
               for index in ("EUR-EURIBOR-3M", "CZK-PRIBOR-3M")}
        assert door.npv(xccy_term_market(own)) == pytest.approx(door.npv(m), abs=1e-6)
        assert thetas(door, m) == pytest.approx(thetas(door, xccy_term_market(own)), rel=1e-7, abs=1e-6)
    assert_sum_of_trades(trades, m, 1, "EUR")


# On a Friday, a one-day roll reaches Monday, when SOFR publishes Friday's rate: in single-curve mode a trade under
# another collateral reads Friday's print at its own rate, not the one the context's roll printed off cash(USD).
def friday_sofr_market(stored=None):
    from test_overnight_history_gaps import FLAT, STEEP, V

    m = sofr_market(sofr=STEEP)
    m.pin_discount(("USD", "EUR"), FLAT)
    m.set_single_curve(True)
    if stored is not None:
        m.set_fixing("USD-SOFR", V, stored)
    return m


def test_fridays_single_curve_overnight_print_rolls_at_each_trades_rate():
    from test_overnight_history_gaps import V

    assert V.weekday() == 4
    products = [KINDS["swap"]().with_collateral(c) for c in ("USD", "EUR")] + [KINDS["started future"]()]
    trades = [zz.Trade(f"T{k}", "C", D(2025, 12, 8), zz.SwapSide.PAYER, 1e8, p) for k, p in enumerate(products)]
    for trade in trades:
        door = book_of([trade])
        assert thetas(door, friday_sofr_market()) == pytest.approx(
            thetas(door, friday_sofr_market(base_print(door, friday_sofr_market))), rel=1e-7, abs=1e-6)
    assert_sum_of_trades(trades, friday_sofr_market(), 1, "USD")
