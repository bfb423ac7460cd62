"""A bond total-return swap over its life: funding in another currency, reset prices stored as fixings of the
bond, and booked swaps that roll, take theta and explain."""

import datetime as dt
import math

import pytest

import zadezozad as zz
from test_bond_trs_own_price import fx_value_date, reset_days, struck_at_own_price
from zadezozad import KorvaneError

D = dt.date
D0 = D(2026, 3, 23)  # a Monday
D1 = D(2026, 3, 24)
UST = zz.BondStatic("UST425", "USD", 0.0425, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2024, 11, 15),
                    D(2034, 11, 15), calc_type=1, settlement_days=1)


def flat(today, rate=0.037):
    return zz.DiscountCurve.from_discount_factors(
        today, [(today + dt.timedelta(days=int(365 * t)), math.exp(-rate * t)) for t in (0.25, 1, 2, 5, 10, 30)])


def market(today, fixed_today=True):
    """One flat curve discounts, projects SOFR and finances the bond; SOFR fixed at 3.7% on every past day
    (and today)."""
    m = zz.MarketContext(today)
    m.pin_discount("USD", flat(today))
    m.pin_projection("USD-SOFR", flat(today))
    m.pin_repo("UST425", flat(today))
    m.insert_security("UST425", UST)
    for k in range(0 if fixed_today else 1, 200):
        m.set_fixing("USD-SOFR", today - dt.timedelta(days=k), 0.037)
    return m


def product(price=None):
    p = zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying("UST425").with_funding_spread(0.0).with_notional(1e7)
    return p if price is None else p.with_initial_price(price)


def book_of(p):
    book = zz.Book("trs", "USD")
    book.book(p, id="T", counterparty="C", trade_date=D0)
    return book


def start_price():
    """The bond's clean price at the start on the trade date's curves, as the swap built there trades it: its dirty
    price less the accrued of the bond bought for settlement that day."""
    bond = zz.FixedRateBond.from_static(UST)
    return product().build_in(market(D0)).funded_notional / 1e5 - bond.accrued_amount(D0)


@pytest.mark.parametrize("bond_ccy, rate", [("EUR", 0.037), ("GBP", 0.025)])
@pytest.mark.parametrize("spot", [1.0, 1.10, 1.50])
def test_cross_currency_funding_lends_the_bonds_value_in_the_funding_currency(bond_ccy, rate, spot):
    """A bond financed on repo at its own currency's discount rate replicates the swap whatever the FX rate:
    the funding leg lends the dirty value of the bond bought for settlement on the start converted at the start's
    FX fixing, from the day it is paid for, so the swap is worth nothing but the two currencies' carry between
    its reset days and their fixings' value dates (nothing at one rate in both)."""
    ctx = zz.MarketContext(D0)
    ctx.pin_discount("USD", flat(D0))
    ctx.pin_discount(bond_ccy, flat(D0, rate))
    ctx.pin_discount((bond_ccy, "USD"), flat(D0, rate))
    ctx.add_rate(zz.ExchangeRate(bond_ccy, "USD", spot))
    bund = zz.BondStatic("BUND", bond_ccy, 0.0425, "Fixed", "ACT/ACT.ICMA", "1Y", 100.0, D(2024, 11, 15),
                         D(2034, 11, 15), settlement_days=2)
    ctx.insert_security("BUND", bund)
    ctx.pin_repo("BUND", flat(D0, rate))
    p = zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying("BUND").with_notional(1e7)
    trs = p.with_funding_spread(0.0).build_in(ctx)
    assert trs.pay_total_return
    carry, annuity, forward = struck_at_own_price(ctx, bund, flat(D0), flat(D0, rate), reset_days(bond_ccy, D0, "1Y"),
                                                  1e7)
    assert (abs(carry) < 1e-6) == (rate == 0.037)
    assert trs.npv(ctx) == pytest.approx(-carry, rel=1e-9, abs=1e-6)
    assert 1e4 * trs.fair_margin(ctx) == pytest.approx(1e4 * carry / annuity, rel=1e-9, abs=1e-6)
    # In USD: the bond's dirty value today times the day's fixing, the forward for its value date: the spot
    # date, so the spot itself.
    dirty = zz.FixedRateBond.from_static(bund).dirty_price(flat(D0, rate), D0)
    assert fx_value_date(bond_ccy, D0) == D(2026, 3, 25)
    assert trs.funded_notional == pytest.approx(1e5 * dirty * forward, rel=1e-13)
    assert forward == pytest.approx(spot, rel=1e-12)
    book = zz.Book("b", "USD")
    book.book(p.with_funding_spread(0.0), id="T", counterparty="C", trade_date=D0)
    # The booked trade rolls a day; with one rate in both currencies the FX forward does not move with the
    # roll, and the funding of the day run grows on the curve as the bond is carried on it: still nothing.
    theta = book.value(ctx).theta(ctx, 1, "rigid")
    assert math.isfinite(theta)
    if rate == 0.037:
        assert theta == pytest.approx(0.0, abs=1e-8 * 1e7)


def test_a_security_price_is_a_fixing_of_its_own():
    ctx = market(D0)
    ctx.set_fixing("UST425", D(2026, 3, 20), 101.25)
    assert ctx.fixing("UST425", D(2026, 3, 20)) == 101.25
    assert ctx.fixing("USD-SOFR", D(2026, 3, 20)) == 0.037  # the index's series is untouched
    refusals = [
        ("UST425", 0.0, "price of security \"UST425\" on 2026-03-19 must be a positive finite clean price"),
        ("UST425", -1.0, "must be a positive finite"),
        ("UST425", math.nan, "must be a positive finite"),
        ("UST425", math.inf, "must be a positive finite"),
    ]
    for security, value, text in refusals:
        with pytest.raises(KorvaneError, match=text):
            ctx.set_fixing(security, D(2026, 3, 19), value)
        assert ctx.fixing(security, D(2026, 3, 19)) is None
    # A security whose id is also an index name or code would file its prices under the index.
    for ambiguous in ("SOFR", "USD-SOFR", "FX-EURUSD"):
        ctx.insert_security(ambiguous, UST)
        with pytest.raises(KorvaneError, match=f"security id \"{ambiguous}\" is also an index name or code"):
            ctx.set_fixing(ambiguous, D(2026, 3, 19), 101.0)
    assert ctx.fixing("USD-SOFR", D(2026, 3, 19)) == 0.037
    # Text that is neither a security of the master nor an index is refused as before.
    with pytest.raises(KorvaneError, match="not a registered index"):
        ctx.set_fixing("UST999", D(2026, 3, 19), 101.0)


def test_a_booked_swap_without_its_price_lives_on_its_stored_reset_prices():
    price = start_price()
    without, traded = book_of(product()), book_of(product(price))
    assert without.npv(market(D0)) == traded.npv(market(D0))
    later = market(D(2026, 4, 22))
    with pytest.raises(KorvaneError, match=r"no price of security UST425 is stored for 2026-03-23"):
        without.npv(later)
    later.set_fixing("UST425", D0, price)
    assert without.npv(later) == pytest.approx(traded.npv(later), abs=1e-9)
    # The stored price is a risk input like any fixing: its recorded row is the central bump's.
    bumped = []
    for h in (1e-4, -1e-4):
        ctx = market(D(2026, 4, 22))
        ctx.set_fixing("UST425", D0, price + h)
        bumped.append(without.npv(ctx))
    rows = [row for row in without.value(later).risk_frame().reset_ladder() if row[0] == "UST425"]
    assert rows == [("UST425", D0, pytest.approx((bumped[0] - bumped[1]) / 2e-4, rel=1e-7))]
    # A price stored on the valuation date is the one a swap resetting that day starts at.
    today = market(D0)
    today.set_fixing("UST425", D0, price + 1.0)
    assert without.npv(today) == pytest.approx(book_of(product(price + 1.0)).npv(market(D0)), abs=1e-9)
    # Once through its first reset, the second period starts at the price stored for it.
    seasoned = market(D(2026, 7, 22))
    seasoned.set_fixing("UST425", D0, price)
    with pytest.raises(KorvaneError, match=r"no price of security UST425 is stored for 2026-06-23"):
        without.npv(seasoned)
    seasoned.set_fixing("UST425", D(2026, 6, 23), 99.0)
    assert without.npv(seasoned) == pytest.approx(traded.npv(seasoned), abs=1e-9)
    projected = market(D(2026, 4, 22))
    projected.allow_projected_past_resets()
    assert math.isfinite(without.npv(projected))


def test_theta_scenarios_and_the_explain_carry_a_swaps_reset_prices():
    base = market(D0)
    book = book_of(product())
    price = start_price()
    # Theta rolls the curves and fixes the start price as the trade date's curves forward it.
    rolled = base.roll_to(D1, "rigid")
    rolled.set_fixing("UST425", D0, price)
    expected = book.npv(rolled) - book.npv(base)
    assert book.value(base).theta(base, 1, "rigid") == pytest.approx(expected, abs=1e-8)
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    cube = zz.run_scenarios([zz.Scenario("carry").translate(D1)], portfolio, base)
    assert cube.npv("carry") == pytest.approx(book.npv(rolled), abs=1e-8)
    # A plain roll has no trades to read: the swap priced on it is refused naming the missing price.
    with pytest.raises(KorvaneError, match="no price of security UST425 is stored for 2026-03-23"):
        book.npv(base.roll_to(D1, "rigid"))
    # The target publishes the start price 1.00 above the carry's (and no other fixing the carry did not
    # have): the surprise is that of rebooking at it.
    target = market(D1, fixed_today=False)
    target.set_fixing("UST425", D0, price + 1.0)
    report = book.explain(base, target)
    legs = {name: amount for name, _, amount in report.legs()}
    assert abs(report.tie_out_residual()) < 1e-6
    rebooked = book_of(product(price + 1.0)).npv(target) - book_of(product(price)).npv(target)
    assert legs["FIXING_SURPRISE"] == pytest.approx(rebooked, rel=1e-9)
    assert abs(rebooked) > 1e4


def test_a_book_crossing_a_reset_takes_theta_and_explains():
    """Rolled over its first reset, the swap starts its second period at the price the base forwards there."""
    base, target = market(D(2026, 6, 22)), market(D(2026, 6, 24), fixed_today=False)
    for ctx in (base, target):
        ctx.set_fixing("UST425", D0, start_price())
    target.set_fixing("UST425", D(2026, 6, 23), 99.5)
    book = book_of(product())
    assert math.isfinite(book.value(base).theta(base, 2, "rigid"))
    with pytest.raises(KorvaneError, match="no price of security UST425 is stored for 2026-06-23"):
        book.npv(base.roll_to(D(2026, 6, 24), "rigid"))
    report = book.explain(base, target)
    assert abs(report.tie_out_residual()) < 1e-6
    assert report.npv_target() == book.npv(target)




def bund(ccy):
    return zz.BondStatic("BUND", ccy, 0.0425, "Fixed", "ACT/ACT.ICMA", "1Y", 100.0, D(2024, 11, 15), D(2034, 11, 15),
                         settlement_days=2)


def cross_currency(bond_ccy, today, stored=()):
    """A bond in `bond_ccy` funded in USD at 1.25 USD a unit, its curves under USD's, the pair's fixings `stored`
    as (key, date, value)."""
    ctx = zz.MarketContext(today)
    ctx.pin_discount("USD", flat(today))
    ctx.pin_discount(bond_ccy, flat(today, 0.022))
    ctx.pin_discount((bond_ccy, "USD"), flat(today, 0.022))
    ctx.pin_repo("BUND", flat(today, 0.022))
    ctx.add_rate(zz.ExchangeRate(bond_ccy, "USD", 1.25))
    ctx.insert_security("BUND", bund(bond_ccy))
    for key, day, value in stored:
        ctx.set_fixing(key, day, value)
    return ctx


XCCY = zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying("BUND").with_funding_spread(0.0).with_initial_price(
    100.0).with_notional(1e7)


@pytest.mark.parametrize("bond_ccy", ["EUR", "GBP"])
def test_a_reset_today_converts_at_the_days_fx_fixing_once_stored(bond_ccy):
    """The start of a swap resetting today converts the bond's dirty value at the day's FX fixing when one is
    stored, under the pair or the reversed pair, else at the pair's forward for the fixing's value date: the spot
    date, so at the spot, not at the forward carried back to today."""
    pair, inverse = f"FX-{bond_ccy}USD", f"FX-USD{bond_ccy}"
    dirty = 100.0 + zz.FixedRateBond.from_static(bund(bond_ccy)).accrued_amount(D0)  # bought for settlement today
    # The fixing settles two business days on, on the spot date.
    spot_date, usd, local = D(2026, 3, 25), flat(D0), flat(D0, 0.022)
    to_today = 1.25 * (local.discount(D0) / local.discount(spot_date)) / (usd.discount(D0) / usd.discount(spot_date))
    assert to_today != pytest.approx(1.25, rel=1e-6)
    forward = 1.25
    cases = [((), forward), (((pair, D0, 1.31),), 1.31), (((inverse, D0, 1 / 1.31),), 1.31),
             (((pair, D0, 1.31), (inverse, D0, 1 / 1.31)), 1.31)]
    for stored, fx in cases:
        ctx = cross_currency(bond_ccy, D0, stored)
        assert XCCY.build_in(ctx).funded_notional == pytest.approx(1e5 * dirty * fx, rel=1e-13), stored
    # The two series disagreeing: the day's fixing is not one number, and the swap is refused naming both.
    split = cross_currency(bond_ccy, D0, [(pair, D0, 1.31), (inverse, D0, 1 / 1.2)])
    with pytest.raises(KorvaneError, match=f"disagree: {pair} holds 1.31 and {inverse} holds"):
        XCCY.build_in(split).npv(split)
    # The valuation converts at the same rate: the swap is worth what the unfixed one is with the forward
    # stored as the day's fixing, whichever series holds it.
    without = XCCY.build_in(cross_currency(bond_ccy, D0))
    npv = without.npv(cross_currency(bond_ccy, D0))
    for stored in ([(pair, D0, forward)], [(inverse, D0, 1 / forward)]):
        assert without.npv(cross_currency(bond_ccy, D0, stored)) == pytest.approx(npv, rel=1e-12, abs=1e-6)
    fixed = [without.npv(cross_currency(bond_ccy, D0, stored)) for stored in ([(pair, D0, 1.31)],
                                                                            [(inverse, D0, 1 / 1.31)])]
    assert fixed[0] == pytest.approx(fixed[1], rel=1e-12) and abs(fixed[0] - npv) > 1e3
    # The stored fixing is a risk input like any other: its row is the central bump's.
    book = zz.Book("x", "USD")
    book.book(XCCY, id="T", counterparty="C", trade_date=D0)
    bumped = [book.npv(cross_currency(bond_ccy, D0, [(pair, D0, 1.31 + h)])) for h in (1e-5, -1e-5)]
    rows = [row for row in book.value(cross_currency(bond_ccy, D0, [(pair, D0, 1.31)])).risk_frame().reset_ladder()
            if row[0] == pair]
    assert rows == [(pair, D0, pytest.approx((bumped[0] - bumped[1]) / 2e-5, rel=1e-6))]


@pytest.mark.parametrize("bond_ccy", ["EUR", "GBP"])
def test_a_past_reset_reads_the_pairs_fixing_from_either_series(bond_ccy):
    pair, inverse = f"FX-{bond_ccy}USD", f"FX-USD{bond_ccy}"
    swap = XCCY.build_in(cross_currency(bond_ccy, D0))
    values = [swap.npv(cross_currency(bond_ccy, D1, [(key, D0, value), ("USD-SOFR", D0, 0.037)]))
              for key, value in ((pair, 1.31), (inverse, 1 / 1.31))]
    assert values[0] == pytest.approx(values[1], rel=1e-12)
    with pytest.raises(KorvaneError, match=pair):
        swap.npv(cross_currency(bond_ccy, D1, [("USD-SOFR", D0, 0.037)]))


def test_a_swap_resetting_today_asks_for_the_days_fx_fixing():
    master = zz.Securities()
    master.insert("BUND", bund("EUR"))
    book = zz.Book("x", "USD")
    book.book(XCCY, id="T", counterparty="C", trade_date=D0)
    assert book.market_data_request(D0, securities=master).fixings == [("FX-EURUSD", D0)]


def test_a_start_fx_fixing_near_the_largest_double_funds_a_finite_notional_or_is_refused_by_name():
    """The funded notional is sized as the funding leg sizes it: finite wherever the valuation is, and past the
    doubles refused naming the pair's fixing and its date, by the build, the swap and its book alike."""
    dirty = 100.0 + zz.FixedRateBond.from_static(bund("EUR")).accrued_amount(D0)  # bought for settlement today
    ctx = cross_currency("EUR", D0, [("FX-EURUSD", D0, 1e300)])
    assert XCCY.build_in(ctx).funded_notional == pytest.approx(1e5 * dirty * 1e300, rel=1e-13)
    assert math.isfinite(XCCY.build_in(ctx).npv(ctx))
    swap = XCCY.build_in(cross_currency("EUR", D0))
    book = book_of(XCCY)
    for fx in (1e306, 1.7e308):
        ctx = cross_currency("EUR", D0, [("FX-EURUSD", D0, fx)])
        text = f"FX-EURUSD rate {fx:g} on 2026-03-23 funds".replace("e+", "e\\+")
        for value in (lambda: XCCY.build_in(ctx), lambda: swap.npv(ctx), lambda: book.npv(ctx)):
            with pytest.raises(KorvaneError, match=text):
                value()


def test_a_cross_currency_swap_converts_at_the_pairs_fx_forward():
    """A Bund funded in dollars converts at the forward FxForward reads off the pair's collateral-keyed curves (not
    off the Bund's own EUR curve), so the swap carries that forward's risk to EUR collateralised in USD."""
    v, start = D(2026, 11, 9), D(2027, 2, 9)

    def level(r):
        return zz.DiscountCurve.from_zero_rates(v, [(D(2027, 1, 1), r), (D(2040, 1, 1), r)])

    ctx = zz.MarketContext(v)
    ctx.pin_discount("USD", level(0.036))
    ctx.pin_projection("USD-SOFR", level(0.036))
    ctx.pin_discount("EUR", level(0.019))
    ctx.pin_discount(("EUR", "USD"), level(0.0178))
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.16))
    static = zz.BondStatic("BUND", "EUR", 0.025, "Fixed", "ACT/ACT.ICMA", "1Y", 100.0, D(2025, 2, 15),
                           D(2035, 2, 15), settlement_days=2)
    ctx.insert_security("BUND", static)
    ctx.pin_repo("BUND", level(0.019))
    trs = (zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying("BUND").with_funding_spread(0.0).with_notional(1e7)
           .with_effective_date(start).build_in(ctx))
    bond = zz.FixedRateBond.from_static(static)
    converted = trs.funded_notional / (1e5 * bond.dirty_price(level(0.019), start))
    # The start's fixing settles on Thursday 11 February.
    forward = zz.FxForward("EUR", "USD", 1, 1, value_date=D(2027, 2, 11)).fair_forward_rate(ctx)
    assert converted == pytest.approx(forward, rel=1e-14, abs=0.0)
    # Spot is 12 Nov, Veterans Day closing New York on the 11th: the pair's carry over the 91 days to the start's
    # value date.
    assert forward == pytest.approx(1.16 * math.exp((0.036 - 0.0178) * 91 / 365), rel=1e-12)
    row = dict(trs.risk_in(ctx).by_curve())["discount:EUR-in-USD"]
    up, down = (trs.npv(zz.Scenario("s").parallel("EUR-in-USD", bp).apply(ctx)) for bp in (1.0, -1.0))
    assert abs(up - trs.npv(ctx)) > 100.0
    assert (up - down) / 2 == pytest.approx(row * 1e-4, rel=1e-6)


def test_projecting_past_resets_reads_every_stored_sofr_print_and_projects_only_a_missing_one():
    """Thirty days into its period, a swap funded at SOFR's own rate compounds the stored prints whether or not
    past resets may project; allowed to, only a print the store lacks is projected."""
    valued = D(2026, 4, 22)
    m = market(valued, fixed_today=False)
    book = book_of(product(101.0))
    flagged = m.clone()
    flagged.allow_projected_past_resets()
    # The payer owes the bond held to its next settlement less the dirty price it funded from the start, grown
    # at the stored prints compounded over the publication days.
    bond = zz.FixedRateBond.from_static(UST)
    funded = 1e5 * (101.0 + bond.accrued_amount(D0))
    published = zz.Calendar.center("USNY.SOFR")
    grown, day = funded, D0
    while day < valued:
        following = day + dt.timedelta(days=1)
        while not published.is_business_day(following):
            following += dt.timedelta(days=1)
        grown *= 1.0 + 0.037 * (following - day).days / 360.0
        day = following
    settles = bond.settlement_date(valued)
    held = 1e5 * bond.dirty_price(flat(valued), settles) * flat(valued).discount(settles)
    assert book.npv(m) == book.npv(flagged) == pytest.approx(grown - held, rel=1e-12)
    moved = flagged.clone()
    moved.set_fixing("USD-SOFR", D(2026, 4, 1), 0.08)
    assert book.npv(moved) - book.npv(flagged) > 1000.0
    # A missing print is refused without the flag and projected with it.
    gap = zz.MarketContext(valued)
    gap.pin_discount("USD", flat(valued))
    gap.pin_projection("USD-SOFR", flat(valued))
    gap.pin_repo("UST425", flat(valued))
    gap.insert_security("UST425", UST)
    for k in range(1, 200):
        if valued - dt.timedelta(days=k) != D(2026, 4, 1):
            gap.set_fixing("USD-SOFR", valued - dt.timedelta(days=k), 0.037)
    with pytest.raises(KorvaneError, match="no fixing for index SOFR on reset date 2026-04-01"):
        book.npv(gap)
    gap.allow_projected_past_resets()
    assert math.isfinite(book.npv(gap)) and book.npv(gap) != book.npv(flagged)
