"""A trade lists as its own every print it reads that a roll stores, a total-return swap's funding-leg prints among
them, at the value its own valuation gives them: in a book it never rolls on another trade's print of the day, in
single- and multi-curve mode, on shocked contexts and with missing past prints projected. So a book's theta, explain
carry and scenario rolls are the sum of its trades' in every booking order, and each trade's theta is the one on a
market storing its prints at the values its base gave them."""

import datetime as dt
import itertools

import pytest

import zadezozad as zz
from test_explain_cash_every_kind import TABLE
from test_bond_trs_own_price import fx_value_date, reset_days
from test_one_price import V as V_KINDS
from test_one_price import YEAR_AGO, bermudan, contexts, zeros
from test_overnight_history_gaps import A_WEEK, FLAT, KINDS, V, gap_forward, next_print
from test_overnight_history_gaps import market as sofr_market
from test_rolls_keep_each_trades_prints import assert_sum_of_trades, book_of, portfolio_of, thetas

D = dt.date
DAY = dt.timedelta(days=1)


def overnight_forward(curve, day):
    """The overnight forward on `curve` from a SOFR day to the next: the print a roll fixes for that day."""
    end = next_print(day)
    return (curve.discount(day) / curve.discount(end) - 1.0) / ((end - day).days / 360.0)


def scenario_rolls(m, to):
    """A scenario's roll of a book to `to`, through the cube and the compact rows."""
    def rolled(door):
        return zz.run_scenarios([zz.Scenario("roll").translate(to)], portfolio_of(door), m).npv("roll")

    def rolled_compact(door):
        return zz.run_scenarios_compact([zz.Scenario("roll").translate(to)], portfolio_of(door), m)[0].npv

    return rolled, rolled_compact


def in_every_order(trades, figure, summed):
    for order in itertools.permutations(trades):
        assert figure(book_of(order)) == pytest.approx(summed, rel=1e-9, abs=1e-6), [t.id for t in order]


# 1. Single-curve, on a reset day of a total-return swap funded in cash dollars: its funding leg reads SOFR off
# cash(USD), the curve the context's roll prints SOFR off; a SOFR swap under EUR collateral reads it off USD-in-EUR.
RESET_DAY = D(2027, 6, 16)


def reset_day_curve(r):
    return zz.DiscountCurve.from_zero_rates(RESET_DAY, [(D(2028, 6, 16), r), (D(2037, 6, 16), r)])


CURVES_OF = {"USD": 0.0415, ("USD", "EUR"): 0.0440, "EUR": 0.0195, ("EUR", "USD"): 0.0170}
BUND = zz.BondStatic("BUND27", "EUR", 0.025, "Fixed", "ACT/ACT.ICMA", "1Y", 100.0, D(2024, 2, 15), D(2034, 2, 15),
                     settlement_days=2)


def reset_day_market(sofr_today=None):
    m = zz.MarketContext(RESET_DAY)
    for key, r in CURVES_OF.items():
        m.pin_discount(key, reset_day_curve(r))
    m.pin_projection("USD-SOFR", reset_day_curve(0.0415))
    m.add_rate(zz.ExchangeRate("EUR", "USD", 1.146))
    m.insert_security("BUND27", BUND)
    m.pin_repo("BUND27", reset_day_curve(0.018))
    d = D(2027, 1, 4)
    while d <= RESET_DAY:
        if d.weekday() < 5:
            if d < RESET_DAY:
                m.set_fixing("USD-SOFR", d, 0.0418)
            m.set_fixing("FX-EURUSD", d, 1.146)
            m.set_fixing("BUND27", d, 101.5)
        d += DAY
    if sofr_today is not None:
        m.set_fixing("USD-SOFR", RESET_DAY, sofr_today)
    m.set_single_curve(True)
    return m


def reset_day_trades():
    trs = zz.Trade("TRS", "C", D(2027, 3, 12), zz.SwapSide.PAYER, 2e7,
                   zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying("BUND27").with_funding_spread(0.0015)
                   .with_initial_price(99.2).with_effective_date(D(2027, 3, 16)))
    ois = zz.Trade("OIS", "C", D(2027, 3, 12), zz.SwapSide.PAYER, 1e8,
                   zz.Product("USD-SOFR-OIS", "2Y").with_effective_date(D(2027, 3, 16)).with_fixed_rate(0.04)
                   .with_collateral("EUR"))
    return [trs, ois]


def reset_day_swap_by_hand(ctx, today):
    """The total-return swap's value by hand on `ctx` (the reset day's market, or it rolled rigidly to `today`):
    the period starting on the reset day at its stored price and FX fixing, funded at the cash curve's growth
    (SOFR's print of the day at that curve's forward), each later one holding the Bund at its own price carried on
    repo; every other FX fixing the pair's forward for its value date, each flow discounted to `today`."""
    usd, repo = reset_day_curve(0.0415), reset_day_curve(0.018)
    bond = zz.FixedRateBond.from_static(BUND)

    def fx(day):
        if day == RESET_DAY:
            return 1.146
        return zz.FxForward("EUR", "USD", 1, 1, value_date=fx_value_date("EUR", day)).fair_forward_rate(ctx)

    value = 0.0
    schedule = reset_days("EUR", D(2027, 3, 16), "1Y")
    for s, e in zip(schedule, schedule[1:]):
        if e <= today:
            continue
        if s == RESET_DAY:
            start, end = 101.5 + bond.accrued_amount(s), bond.settlement_price_in(ctx, e, clean=False)[0]
        else:
            start = bond.settlement_price_in(ctx, s, clean=False)[0]
            end = start * repo.discount(s) / repo.discount(e)
        funded = usd.discount(s) / usd.discount(e) + 0.0015 * (e - s).days / 360
        value += usd.discount(e) / usd.discount(today) * (end * fx(e) - start * fx(s) * funded)
    return -2e7 / 100 * value  # the payer


def test_a_total_return_swap_rolls_on_its_own_funding_print_beside_a_swap_under_other_collateral():
    m = reset_day_market()
    trades = reset_day_trades()
    alone = assert_sum_of_trades(trades, m, 1, "USD")
    rolled = m.roll_to(RESET_DAY + DAY, "rigid")
    by_hand = reset_day_swap_by_hand(rolled, RESET_DAY + DAY) - reset_day_swap_by_hand(m, RESET_DAY)
    assert alone[0][0] == pytest.approx(by_hand, rel=1e-9)
    assert [a[0] for a in alone] == pytest.approx([-143.02, 96.18], abs=0.005)
    assert sum(a[0] for a in alone) == pytest.approx(-46.84, abs=0.005)
    # Each reads today's print at its own curve's overnight forward: the funding leg off cash(USD), the swap off
    # USD-in-EUR.
    for trade, own, key in zip(trades, alone, ("USD", ("USD", "EUR"))):
        stored = reset_day_market(overnight_forward(reset_day_curve(CURVES_OF[key]), RESET_DAY))
        assert thetas(book_of([trade]), stored) == pytest.approx(own, rel=1e-9, abs=1e-6)

    close = reset_day_market().roll_to(RESET_DAY + DAY, "rigid")
    close.set_fixing("USD-SOFR", RESET_DAY, close.fixing("USD-SOFR", RESET_DAY))  # published on the close

    def carry(door):
        return dict((leg, amount) for leg, _, amount in door.explain(m, close).legs())["CARRY"]

    for figure in (carry, *scenario_rolls(m, RESET_DAY + DAY)):
        in_every_order(trades, figure, sum(figure(book_of([t])) for t in trades))


# 2. Multi-curve, SOFR's history missing a week under the flag: the total-return swap compounds its funding leg off
# its funding curve, the other trades read SOFR off its own projection. A parallel shock to the dollar discount curve
# takes the funding curve off the projection; so does pinning them apart.
def shocked_gaps():
    return zz.Scenario("u").parallel("USD", 1.0).apply(sofr_market(A_WEEK, flag=True))


def test_a_shocked_total_return_swap_keeps_its_own_gap_and_window_prints_beside_a_future():
    sh = shocked_gaps()
    future = zz.Trade("FUT", "C", D(2026, 2, 17), zz.SwapSide.RECEIVER, 1.0, KINDS["started future"]())
    trs = zz.Trade("TRS", "C", D(2026, 1, 16), zz.SwapSide.PAYER, 1e8, KINDS["total-return swap"]())
    # The funding leg's days in the window roll at its own forwards, not the projection's (-144.33 before).
    alone = assert_sum_of_trades([trs, future], sh, 5, "USD")
    assert [a[0] for a in alone] == pytest.approx([-105.04, 0.0], abs=0.005)
    for figure in scenario_rolls(sh, V + 7 * DAY):
        in_every_order([trs, future], figure, figure(book_of([trs])) + figure(book_of([future])))


FUNDING = zz.DiscountCurve.from_zero_rates(V, [(D(2027, 3, 13), 0.0405), (D(2040, 3, 13), 0.0395)])
SOFR_IN_EUR = zz.DiscountCurve.from_zero_rates(V, [(D(2027, 3, 13), 0.043), (D(2040, 3, 13), 0.044)])


def apart_market(single_curve, stored_off=None, days=5):
    """SOFR's history missing a week, past prints projected; cash(USD) on a curve of its own, apart from SOFR's
    projection. With `stored_off`, every SOFR print the roll of `days` weekdays fixes and the missing week are stored
    as that curve projects them."""
    m = sofr_market(A_WEEK, flag=True)
    m.pin_discount("USD", FUNDING)
    m.pin_discount(("USD", "EUR"), SOFR_IN_EUR)
    if single_curve:
        m.set_single_curve(True)
    if stored_off is not None:
        for day in A_WEEK:
            m.set_fixing("USD-SOFR", day, gap_forward(day, stored_off))
        day = V
        while day < V + (days + 2) * DAY:
            m.set_fixing("USD-SOFR", day, overnight_forward(stored_off, day))
            day = next_print(day)
    return m


# Each SOFR reader, and the curve it projects SOFR off: single-curve, its discount curve; multi-curve, the index's
# projection, but the total-return swap's funding leg, off its funding curve.
READERS = {
    "swap": (lambda: KINDS["swap"]().with_collateral("USD"), FUNDING, FLAT),
    "swap under EUR collateral": (lambda: KINDS["swap"]().with_collateral("EUR"), SOFR_IN_EUR, FLAT),
    "started future": (KINDS["started future"], FUNDING, FLAT),
    "total-return swap": (KINDS["total-return swap"], FUNDING, FUNDING),
    # Discounted under EUR collateral, its funding leg still compounds off cash dollars.
    "total-return swap under EUR collateral": (lambda: KINDS["total-return swap"]().with_collateral("EUR"),
                                               FUNDING, FUNDING),
}


@pytest.mark.parametrize("single_curve", [False, True], ids=["multi-curve", "single-curve"])
def test_each_sofr_reader_rolls_on_its_own_prints_and_a_book_of_them_is_their_sum(single_curve):
    trades = []
    for name, (product, single_off, multi_off) in READERS.items():
        trade = zz.Trade(name, "C", D(2026, 1, 16), zz.SwapSide.PAYER, 1e8, product())
        trades.append(trade)
        own = apart_market(single_curve, single_off if single_curve else multi_off)
        for days in (1, 5):
            assert thetas(book_of([trade]), apart_market(single_curve), days) == pytest.approx(
                thetas(book_of([trade]), own, days), rel=1e-9, abs=1e-6), (name, days)
    m = apart_market(single_curve)
    alone = assert_sum_of_trades(trades, m, 5, "USD")
    in_every_order(trades, lambda b: thetas(b, m, 5), [sum(c) for c in zip(*alone)])


# 3. Every kind the builder makes (a bond forward too) beside a SOFR swap under EUR collateral and a EURIBOR swap
# under USD collateral, on a shocked market missing a week of every rate index's history (and one EURIBOR day) under
# the flag; cash dollars on the calibrated SOFR curve in both roles, or on a curve pinned apart from SOFR's projection.
GAP_DAYS = [D(2026, 2, 23) + k * DAY for k in range(5)] + [D(2026, 3, 12)]
RATES = {"USD-SOFR": 0.043, "EUR-ESTR": 0.02, "EUR-EURIBOR-3M": 0.0225, "EUR-EURIBOR-6M": 0.0235}
CPI = [(m, level) for m, level in enumerate((317.671, 319.082, 319.799, 320.795, 321.465, 322.561, 323.048, 323.976,
                                             324.800), start=1)]


def kinds_market(single_curve, apart):
    m = contexts(fixings=False)["funded"]
    if apart:
        usd = zeros(0.041, 0.0002)
        m.pin_discount("USD", usd)
        m.pin_projection("USD-SOFR", usd)
    m.pin_discount(("USD", "EUR"), zeros(0.044, 0.0002))
    day = YEAR_AGO - 10 * DAY
    while day < V_KINDS:
        if day not in GAP_DAYS:
            for index, rate in RATES.items():
                m.set_fixing(index, day, rate)
        day += DAY
    for month, level in CPI:
        m.set_fixing("CPURNSA", D(2025, month, 1), level)
    m.allow_projected_past_resets()
    if single_curve:
        m.set_single_curve(True)
    return zz.Scenario("u").parallel("USD", 1.0).parallel("EUR", -1.0).apply(m)


def booked(trade_id, product, trade_date):
    if isinstance(product, str):
        product = bermudan(product, trade_date)
    b = zz.Book("x", "USD")
    b.book(product, id=trade_id, counterparty="BANK", trade_date=trade_date)
    return b.trades[0]


BESIDE = [("SOFR swap under EUR", zz.Product("USD-SOFR-OIS", "2Y").with_notional(1e8).with_fixed_rate(0.04)
           .with_effective_date(D(2026, 1, 14)).with_collateral("EUR"), D(2026, 1, 12)),
          ("EURIBOR swap under USD", zz.Product("EUR-EURIBOR-6M-IRS", "5Y").with_notional(1e8).with_fixed_rate(0.025)
           .with_effective_date(D(2025, 9, 16)).with_collateral("USD"), D(2025, 9, 12))]
MARKETS = [(single, apart) for single in (False, True) for apart in (False, True)]
MARKET_IDS = [f"{'single' if single else 'multi'}-curve, USD {'apart' if apart else 'calibrated'}"
              for single, apart in MARKETS]


@pytest.fixture(scope="module")
def kinds_markets():
    return {key: kinds_market(*key) for key in MARKETS}


@pytest.mark.parametrize("market_key", MARKETS, ids=MARKET_IDS)
@pytest.mark.parametrize("name, where, product, trade_date, ccy", TABLE, ids=[c[0] for c in TABLE])
def test_every_kind_beside_trades_under_other_collateral_rolls_as_the_sum_of_the_trades(
        kinds_markets, market_key, name, where, product, trade_date, ccy):
    m = kinds_markets[market_key]
    trades = [booked(name, product, trade_date)] + [booked(*beside) for beside in BESIDE]
    summed = [sum(c) for c in zip(*(thetas(book_of([t]), m, 3) for t in trades))]
    in_every_order(trades, lambda b: thetas(b, m, 3), summed)
