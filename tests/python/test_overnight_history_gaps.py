"""A gap in an index's published history, with projected past resets allowed: each missing overnight day
compounds at the curve's overnight forward over a window as long as its own from the curve's date, and a missing
term fixing is the index's fixing of the curve's date, never at nothing, for every kind that reads the index and on
the book's compiled pass as on the trade's own."""

import datetime as dt
import math

import pytest

import zadezozad as zz

D = dt.date
V = D(2026, 3, 13)
SOFR_DAYS = zz.Calendar.center("USNY.SOFR")
TARGET_DAYS = zz.Calendar.center("EUTA")
FLAT = zz.DiscountCurve.from_zero_rates(V, [(D(2027, 3, 13), 0.04), (D(2040, 3, 13), 0.04)])
UST = zz.BondStatic("UST425", "USD", 0.0425, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2024, 11, 15), D(2034, 11, 15),
                    calc_type=1, settlement_days=1)
ONE_DAY = [D(2026, 3, 3)]
A_WEEK = [D(2026, 2, 23) + dt.timedelta(days=k) for k in range(5)]


def next_print(day):
    e = day + dt.timedelta(days=1)
    while not SOFR_DAYS.is_business_day(e):
        e += dt.timedelta(days=1)
    return e


def gap_forward(day, curve=FLAT):
    """The curve's overnight forward over as many days as the missing day's window, from the curve's date."""
    days = (next_print(day) - day).days
    return (1.0 / curve.discount(V + dt.timedelta(days=days)) - 1.0) / (days / 360.0)


def market(missing=(), filled=False, flag=False, sofr=FLAT):
    """SOFR at 4% on every publication day before V but `missing`, which holds its gap forward when `filled`, and
    projected and discounted on `sofr`; ESTR at 2%."""
    c = zz.MarketContext(V)
    c.pin_discount("USD", sofr)
    c.pin_projection("USD-SOFR", sofr)
    c.pin_discount("EUR", FLAT)
    c.pin_discount(("EUR", "USD"), FLAT)
    c.pin_projection("EUR-ESTR", FLAT)
    c.add_rate(zz.ExchangeRate("EUR", "USD", 1.1))
    c.pin_repo("UST425", FLAT)
    c.insert_security("UST425", UST)
    d = D(2025, 3, 1)
    while d < V:
        if TARGET_DAYS.is_business_day(d):
            c.set_fixing("EUR-ESTR", d, 0.02)
        if SOFR_DAYS.is_business_day(d):
            if d not in missing:
                c.set_fixing("USD-SOFR", d, 0.04)
            elif filled:
                c.set_fixing("USD-SOFR", d, gap_forward(d, sofr))
        d += dt.timedelta(days=1)
    if flag:
        c.allow_projected_past_resets()
    return c


def xccy_dates(start, quarters):
    return [D(start.year + (start.month - 1 + 3 * q) // 12, (start.month - 1 + 3 * q) % 12 + 1, start.day)
            for q in range(quarters + 1)]


KINDS = {
    "swap": lambda: zz.Product("USD-SOFR-OIS", "1Y").with_effective_date(D(2025, 12, 10)).with_notional(1e8)
    .with_fixed_rate(0.04),
    "total-return swap": lambda: zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying("UST425")
    .with_funding_spread(0.0).with_notional(1e8).with_initial_price(101.0).with_effective_date(D(2026, 1, 20)),
    "started future": lambda: zz.Product("USD-SOFR-3M-FUT", "3M").with_fixed_rate(96.0).with_contracts(100)
    .receiver(),
}


def trade_of(kind):
    if kind == "cross-currency swap":
        dates = xccy_dates(D(2026, 1, 13), 8)
        return zz.CrossCurrencySwap(dates, dates, 1.1e8, 1e8, "USD", "EUR", 1 / 1.1, "ACT/360", "ACT/360",
                                    pay_index="SOFR", recv_index="EUR-ESTR")
    built = D(2026, 2, 17) if kind == "started future" else V
    return KINDS[kind]().build_in(market() if built == V else zz.MarketContext(built))


@pytest.mark.parametrize("kind", [*KINDS, "cross-currency swap"])
@pytest.mark.parametrize("missing", [ONE_DAY, A_WEEK], ids=["a day", "a week"])
def test_a_missing_print_compounds_at_the_curves_forward_over_its_own_length(kind, missing):
    trade = trade_of(kind)
    full, gap = trade.npv(market()), trade.npv(market(missing, flag=True))
    assert trade.npv(market(missing, filled=True)) == pytest.approx(gap, rel=1e-12, abs=1e-6)
    # A day at nothing would move 1e8 by about 11,000 a day; at the forward, a few percent of that.
    assert gap == pytest.approx(full, abs=len(missing) * 1e8 * 0.004 / 360)
    with pytest.raises(zz.KorvaneError, match=f"no fixing for index SOFR on reset date {missing[0].isoformat()}"):
        trade.npv(market(missing))


@pytest.mark.parametrize("kind", KINDS)
def test_the_books_compiled_pass_fills_a_gap_as_the_trade_does(kind):
    # Ten trades share the index, so the pass tables its prints and runs its realised products.
    book = zz.Book("gaps", "USD")
    for k in range(10):
        book.book(KINDS[kind](), id=f"T{k}", counterparty="C", trade_date=D(2025, 12, 9) if kind != "started future"
                  else D(2026, 2, 17))
    single = zz.Book("one", "USD")
    single.book(KINDS[kind](), id="T", counterparty="C", trade_date=D(2025, 12, 9) if kind != "started future"
                else D(2026, 2, 17))
    for missing in (ONE_DAY, A_WEEK):
        gap, filled = market(missing, flag=True), market(missing, filled=True)
        expected = single.npv(filled)
        assert single.npv(gap) == pytest.approx(expected, rel=1e-12, abs=1e-6)
        assert book.npv(gap) == pytest.approx(10 * expected, rel=1e-12, abs=1e-5)
        assert book.value(gap).npv == pytest.approx(10 * expected, rel=1e-12, abs=1e-5)
        assert math.isfinite(book.value(gap).theta(gap, 1, "rigid"))


# EURIBOR 3M fixed on V runs from two TARGET days on for three months: what a missing past fixing is taken at. Clamped
# to the curve's date instead, the coupon under way would accrue its elapsed days at nothing.
EURIBOR_ZEROS = [(D(2026, 4, 13), 0.018), (D(2027, 3, 13), 0.025), (D(2040, 3, 13), 0.027)]
EURIBOR = zz.DiscountCurve.from_zero_rates(V, EURIBOR_ZEROS)


def fixing_of_v(curve, start, end, year=360.0):
    """A term index's fixing of V on `curve`: the simple forward over the period it is the rate for."""
    return (curve.discount(start) / curve.discount(end) - 1.0) / ((end - start).days / year)


def euribor_of_v(curve=EURIBOR):
    return fixing_of_v(curve, D(2026, 3, 17), D(2026, 6, 17))


NOTE = zz.FloatingBondStatic("XS-FRN", "EUR-EURIBOR-3M", 0.004, 100.0, D(2025, 1, 15), D(2029, 1, 15))


def term_market(fixing=None, flag=False, curve=EURIBOR):
    """market() with EURIBOR 3M projected on a curve of its own, the note in the master, and `fixing` (a day and
    its rate) the only EURIBOR print stored."""
    c = market(flag=flag)
    c.pin_projection("EUR-EURIBOR-3M", curve)
    c.insert_floating_security("XS-FRN", NOTE)
    if fixing is not None:
        c.set_fixing("EUR-EURIBOR-3M", *fixing)
    return c


TERM_KINDS = {  # the product and the one past fixing it reads
    "swap": (zz.Product("EUR-EURIBOR-3M-IRS", "1Y").with_fixed_rate(0.025).with_effective_date(D(2026, 2, 18)),
             D(2026, 2, 16)),
    # A year into its life: the periods paid read nothing, the one under way its fixing of 16 February.
    "seasoned swap": (zz.Product("EUR-EURIBOR-3M-IRS", "2Y").with_fixed_rate(0.025)
                      .with_effective_date(D(2025, 2, 18)), D(2026, 2, 16)),
    # Reset on 12 March for a period from 16 March: the fixing is past though the period is still ahead.
    "FRA": (zz.Product("EUR-EURIBOR-3M-FRA", "3M").with_fixed_rate(0.025).with_effective_date(D(2026, 3, 16)),
            D(2026, 3, 12)),
    "zero-coupon swap": (zz.Product("EUR-EURIBOR-3M-ZCS", "1Y").with_fixed_rate(0.025)
                         .with_effective_date(D(2026, 2, 18)), D(2026, 2, 16)),
    "floating-rate note": (zz.Product(zz.BondRef("XS-FRN")), D(2026, 1, 13)),
}
MISSING = "no fixing for index EUR-EURIBOR-3M on reset date {}, which is already past"


def term_trade(kind, side, k=0):
    return zz.Trade(f"T{k}", "C", V, side, 1e8, TERM_KINDS[kind][0])


@pytest.mark.parametrize("kind", TERM_KINDS)
def test_a_missing_past_term_fixing_is_the_index_fixing_of_the_curves_date(kind):
    """Trade and book (ten trades, the compiled pass) alike: with the flag the value is the one with the index's
    fixing of today stored by hand; a short is minus the long; without the flag the fixing is refused by its date,
    and a stored one reads the same either way."""
    day = TERM_KINDS[kind][1]
    gap, filled = term_market(flag=True), term_market((day, euribor_of_v()))
    long, short = term_trade(kind, zz.SwapSide.RECEIVER), term_trade(kind, zz.SwapSide.PAYER)
    expected = long.npv(filled)
    assert long.npv(gap) == pytest.approx(expected, rel=1e-12, abs=1e-6)
    assert short.npv(gap) == -long.npv(gap)
    book = zz.Book("term gaps", "EUR")
    for k in range(10):
        book.add_trade(term_trade(kind, zz.SwapSide.RECEIVER, k))
    assert book.npv(gap) == pytest.approx(10 * expected, rel=1e-12, abs=1e-5)
    book.add_trade(term_trade(kind, zz.SwapSide.PAYER, 10))
    assert book.npv(gap) == pytest.approx(9 * expected, rel=1e-12, abs=1e-5)
    for door in (long.npv, book.npv):
        with pytest.raises(zz.KorvaneError, match=MISSING.format(day)):
            door(term_market())
        stored, flagged = term_market((day, 0.031)), term_market((day, 0.031), flag=True)
        assert door(flagged) == door(stored)


def test_a_cross_currency_term_leg_projects_its_missing_fixing_as_the_index_does():
    dates = xccy_dates(D(2026, 1, 13), 8)
    swap = zz.CrossCurrencySwap(dates, dates, 1.1e8, 1e8, "USD", "EUR", 1 / 1.1, "ACT/360", "ACT/360",
                                pay_index="SOFR", recv_index="EUR-EURIBOR-3M")
    day = D(2026, 1, 9)
    assert swap.npv(term_market(flag=True)) == pytest.approx(swap.npv(term_market((day, euribor_of_v()))),
                                                             rel=1e-12, abs=1e-6)
    with pytest.raises(zz.KorvaneError, match=MISSING.format(day)):
        swap.npv(term_market())
    assert swap.npv(term_market((day, 0.031), flag=True)) == swap.npv(term_market((day, 0.031)))


@pytest.mark.parametrize("kind", ["swap", "floating-rate note"])
def test_the_risk_of_a_projected_term_fixing_is_the_curves(kind):
    """The projected fixing moves with the curve: the recorded EURIBOR rows of the trade and of the book's compiled
    pass are the central bumps of the curve's zero rates."""
    book = zz.Book("term gaps", "EUR")
    for k in range(10):
        book.add_trade(term_trade(kind, zz.SwapSide.RECEIVER, k))
    trade = term_trade(kind, zz.SwapSide.RECEIVER)
    gap = term_market(flag=True)
    h = 1e-7

    def bumped(i, step):
        curve = zz.DiscountCurve.from_zero_rates(V, [(d, z + (step if k == i else 0.0))
                                                     for k, (d, z) in enumerate(EURIBOR_ZEROS)])
        return trade.npv(term_market(flag=True, curve=curve))

    for door, scale in ((trade, 1.0), (book, 10.0)):
        rows = {node: value for role, key, node, _, value in door.risk(gap).pillars()
                if (role, key) == ("projection", "EUR-EURIBOR-3M")}
        for i in range(len(EURIBOR_ZEROS)):
            expected = scale * (bumped(i, h) - bumped(i, -h)) / (2 * h)
            assert rows.get(i, 0.0) == pytest.approx(expected, rel=1e-6, abs=1e-3)


# Where each missing print lies: a week within the coupons' windows; SOFR's last print before Good Friday, valued on
# Easter Monday (its window spans the closure and ends after the valuation date); SONIA's print of Christmas Eve, on
# a London holiday the day after, when it is not yet published and projected as the day's own.
OVERNIGHT_GAPS = {
    "a week": ("USD-SOFR-OIS", "USD", "USD-SOFR", SOFR_DAYS, V, A_WEEK),
    "before Good Friday": ("USD-SOFR-OIS", "USD", "USD-SOFR", SOFR_DAYS, D(2026, 4, 6), [D(2026, 4, 2)]),
    "unpublished": ("GBP-SONIA-OIS", "GBP", "GBP-SONIA", zz.Calendar.center("GBLO"), D(2026, 12, 28),
                    [D(2026, 12, 24)]),
}


@pytest.mark.parametrize("case", OVERNIGHT_GAPS)
def test_the_risk_of_a_projected_overnight_day_is_the_curves(case):
    """A missing overnight print compounds at a forward of the projection curve: the book's recorded rows of that
    curve are the central bumps of its zero rates, wherever the day lies."""
    code, ccy, index, calendar, valued, missing = OVERNIGHT_GAPS[case]
    zeros = [(valued + dt.timedelta(days=days), z) for days, z in ((3, 0.02), (31, 0.03), (365, 0.04), (3650, 0.05))]

    def gap_market(i=None, step=0.0):
        c = zz.MarketContext(valued)
        c.pin_discount(ccy, zz.DiscountCurve.from_zero_rates(valued, [(valued + dt.timedelta(days=3650), 0.035)]))
        c.pin_projection(index, zz.DiscountCurve.from_zero_rates(
            valued, [(d, z + (step if k == i else 0.0)) for k, (d, z) in enumerate(zeros)]))
        d = valued - dt.timedelta(days=400)
        while d < valued:
            if calendar.is_business_day(d) and d not in missing:
                c.set_fixing(index, d, 0.04 + 1e-5 * (d.toordinal() % 11))
            d += dt.timedelta(days=1)
        c.allow_projected_past_resets()
        return c

    # Ten swaps whose first coupons are under way over the missing days, so the pass tables their prints.
    book = zz.Book("overnight gaps", ccy)
    for k in range(10):
        start = valued - dt.timedelta(days=20 + 9 * k)
        book.book(zz.Product(code, f"{1 + k % 3}Y").with_effective_date(start).with_notional(1e8)
                  .with_fixed_rate(0.04), id=f"T{k}", counterparty="C", trade_date=start - dt.timedelta(days=2))
    rows = {node: value for role, key, node, _, value in book.risk(gap_market()).pillars()
            if role == "projection"}
    h = 1e-7
    for i in range(len(zeros)):
        expected = (book.npv(gap_market(i, h)) - book.npv(gap_market(i, -h))) / (2 * h)
        assert rows.get(i, 0.0) == pytest.approx(expected, rel=1e-6, abs=1e-2), i


# A SOFR curve steep from its first day: rolled rigidly, its overnight forward from the new date is not the one
# from V.
STEEP = zz.DiscountCurve.from_zero_rates(V, [(D(2026, 3, 14), 0.02), (D(2026, 4, 13), 0.03), (D(2027, 3, 13), 0.04),
                                             (D(2040, 3, 13), 0.05)])
CLOSE = D(2026, 3, 16)


def carried(door, base, close):
    """The theta of each roll mode, the explain's carry and, for a book, a scenario's roll to the close: what the
    rolls of `base` report."""
    value = door.value(base)
    carry = dict((leg, amount) for leg, _, amount in door.explain(base, close).legs())["CARRY"]
    figures = [value.theta(base, 1, "rigid"), value.theta(base, 1, "implied"), carry]
    if isinstance(door, zz.Book):
        portfolio = zz.Portfolio()
        portfolio.add_book(door)
        figures.append(zz.run_scenarios([zz.Scenario("roll").translate(CLOSE)], portfolio, base).npv("roll"))
    return figures


def a_book(trades):
    book = zz.Book("rolled", "EUR")
    for trade in trades:
        book.add_trade(trade)
    return book


def with_fx_reset(c):
    """The market with the pair's fixing of the basis swap's first notional reset stored."""
    c.set_fixing("FX-EURUSD", D(2026, 1, 12), 1.1)
    return c


# EURIBOR 6M and HIBOR 3M on curves of their own, for the Bermudan swaption and the HIBOR/SOFR basis swap, and the
# fixings of V they take a missing past print at (HIBOR fixes for today's value date, to 15 June, ACT/365F).
EURIBOR_6M = zz.DiscountCurve.from_zero_rates(V, [(D(2026, 4, 13), 0.019), (D(2027, 3, 13), 0.026),
                                                  (D(2040, 3, 13), 0.029)])
HIBOR = zz.DiscountCurve.from_zero_rates(V, [(D(2026, 4, 13), 0.03), (D(2027, 3, 13), 0.036), (D(2040, 3, 13), 0.04)])
EURIBOR_6M_OF_V = fixing_of_v(EURIBOR_6M, D(2026, 3, 17), D(2026, 9, 17))
HIBOR_OF_V = fixing_of_v(HIBOR, V, D(2026, 6, 15), 365.0)


def option_market(fixing=None, flag=False):
    """term_market() with EURIBOR 6M, the swaption models, the underlying's earlier prints and `fixing`."""
    c = term_market(flag=flag)
    c.pin_projection("EUR-EURIBOR-6M", EURIBOR_6M)
    c.pin_hull_white("EUR", 0.03, 0.009)
    c.pin_swaption_vols("EUR", zz.SwaptionVolSurface([1, 2, 5, 10], [1, 5, 10], [[0.0100, 0.0097, 0.0094]] * 4,
                                                     "normal"))
    for day in (D(2025, 3, 12), D(2025, 9, 12)):
        c.set_fixing("EUR-EURIBOR-6M", day, 0.02)
    if fixing is not None:
        c.set_fixing("EUR-EURIBOR-6M", *fixing)
    return c


def hibor_market(fixing=None, flag=False):
    c = market(flag=flag, sofr=STEEP)
    c.pin_discount(("HKD", "USD"), HIBOR)
    c.pin_projection("HKD-HIBOR-3M", HIBOR)
    c.add_rate(zz.ExchangeRate("USD", "HKD", 7.8))
    if fixing is not None:
        c.set_fixing("HKD-HIBOR-3M", *fixing)
    return c


def future(code, k):
    return zz.Trade(f"T{k}", "C", D(2026, 2, 18), zz.SwapSide.RECEIVER, 1e6, zz.Product(code, "3M")
                    .with_fixed_rate(96.5).with_contracts(7).with_effective_date(D(2026, 2, 18)))


# Struck in the money and exercisable on 16 March, into a swap whose coupon from that day fixed on 12 March.
BERMUDAN = zz.Product("EUR-EURIBOR-6M-SWAPTION", "5Y").with_notional(1e7).with_fixed_rate(0.012) \
    .with_effective_date(D(2025, 3, 16)).with_exercise_dates([D(2026, 3, 16), D(2027, 3, 16), D(2028, 3, 16)])
# Expiring on 16 March into a swap whose first coupon fixed on 12 March.
EUROPEAN = zz.Product("EUR-EURIBOR-6M-SWAPTION", "5Y").with_notional(1e7).with_fixed_rate(0.025) \
    .with_effective_date(D(2026, 3, 16))
HIBOR_BASIS = zz.Product("HKD-USD-HIBOR-SOFR-BASIS", "2Y").with_fixed_rate(0.001) \
    .with_fx_rate(zz.ExchangeRate("USD", "HKD", 7.8)).with_effective_date(D(2026, 1, 13))

ROLLED_GAPS = {  # the market with a past print missing and the flag on, the market with that print stored at the
    # projection the first values it at, and the trade
    "EURIBOR swap": (lambda: term_market(flag=True), lambda: term_market((D(2026, 2, 16), euribor_of_v())),
                     lambda k: term_trade("swap", zz.SwapSide.RECEIVER, k)),
    "EURIBOR note": (lambda: term_market(flag=True), lambda: term_market((D(2026, 1, 13), euribor_of_v())),
                     lambda k: term_trade("floating-rate note", zz.SwapSide.RECEIVER, k)),
    "SOFR OIS": (lambda: market(A_WEEK, flag=True, sofr=STEEP), lambda: market(A_WEEK, filled=True, sofr=STEEP),
                 lambda k: zz.Trade(f"T{k}", "C", D(2025, 12, 9), zz.SwapSide.PAYER, 1e8, KINDS["swap"]())),
    "SOFR/ESTR cross-currency basis": (
        lambda: with_fx_reset(market(A_WEEK, flag=True, sofr=STEEP)),
        lambda: with_fx_reset(market(A_WEEK, filled=True, sofr=STEEP)),
        lambda k: zz.Trade(f"T{k}", "C", D(2026, 1, 12), zz.SwapSide.PAYER, 1e8,
                           zz.Product("EUR-USD-ESTR-SOFR-BASIS", "2Y").with_effective_date(D(2026, 1, 14)))),
    "SOFR-funded total-return swap": (
        lambda: market(A_WEEK, flag=True, sofr=STEEP), lambda: market(A_WEEK, filled=True, sofr=STEEP),
        lambda k: zz.Trade(f"T{k}", "C", D(2026, 1, 20), zz.SwapSide.RECEIVER, 1e8, KINDS["total-return swap"]())),
    "EURIBOR zero-coupon swap": (lambda: term_market(flag=True), lambda: term_market((D(2026, 2, 16), euribor_of_v())),
                                 lambda k: term_trade("zero-coupon swap", zz.SwapSide.RECEIVER, k)),
    "EURIBOR FRA fixed, not started": (
        lambda: term_market(flag=True), lambda: term_market((D(2026, 3, 12), euribor_of_v())),
        lambda k: term_trade("FRA", zz.SwapSide.RECEIVER, k)),
    "EURIBOR future": (lambda: term_market(flag=True), lambda: term_market((D(2026, 2, 16), euribor_of_v())),
                       lambda k: future("EUR-EURIBOR-3M-FUT", k)),
    "SOFR future": (lambda: market(A_WEEK, flag=True, sofr=STEEP), lambda: market(A_WEEK, filled=True, sofr=STEEP),
                    lambda k: future("USD-SOFR-3M-FUT", k)),
    "HIBOR/SOFR cross-currency basis": (
        lambda: hibor_market(flag=True), lambda: hibor_market((D(2026, 1, 13), HIBOR_OF_V)),
        lambda k: zz.Trade(f"T{k}", "C", D(2026, 1, 9), zz.SwapSide.PAYER, 1e8, HIBOR_BASIS)),
    "EURIBOR Bermudan swaption": (
        lambda: option_market(flag=True), lambda: option_market((D(2026, 3, 12), EURIBOR_6M_OF_V)),
        lambda k: zz.Trade(f"T{k}", "C", D(2025, 3, 12), zz.SwapSide.PAYER, 1e8, BERMUDAN)),
    "EURIBOR European swaption": (
        lambda: option_market(flag=True), lambda: option_market((D(2026, 3, 12), EURIBOR_6M_OF_V)),
        lambda k: zz.Trade(f"T{k}", "C", D(2026, 3, 12), zz.SwapSide.PAYER, 1e7, EUROPEAN)),
}


@pytest.mark.parametrize("case", ROLLED_GAPS)
def test_a_roll_keeps_the_rate_the_base_projected_a_missing_past_print_at(case):
    """Theta, rigid and implied, and the explain's carry of a trade and of a book of ten (the compiled pass) on the
    market missing a past print are those on the market holding it at the base's own projection: the roll does not
    re-estimate a fixing set before the base date from its own date."""
    gap_market, stored_market, trade = ROLLED_GAPS[case]
    gap, stored = gap_market(), stored_market()
    close = stored.roll_to(CLOSE, "rigid")
    # The close publishes what the roll fixed.
    for index in ("EUR-EURIBOR-3M", "EUR-EURIBOR-6M", "HKD-HIBOR-3M", "USD-SOFR", "EUR-ESTR"):
        for day in (V, V + dt.timedelta(days=1), V + dt.timedelta(days=2)):
            if close.fixing(index, day) is not None:
                close.set_fixing(index, day, close.fixing(index, day))
    for door in (trade(0), a_book([trade(k) for k in range(10)])):
        assert door.npv(gap) == pytest.approx(door.npv(stored), rel=1e-12, abs=1e-6)
        assert carried(door, gap, close) == pytest.approx(carried(door, stored, close), rel=1e-9, abs=1e-6)


def test_the_issues_term_gap_rolls_as_its_stored_print():
    """A receiver's EURIBOR swap valued on Friday 13 March, its 13 February print missing: its theta is the one with
    the print stored at the base's projection, which interpolating two stored prints recovers."""
    def steep(r0, slope):
        return zz.DiscountCurve.from_discount_factors(V, [(V + dt.timedelta(days=int(365 * y)),
                                                           math.exp(-(r0 + slope * y) * y))
                                                          for y in (0.25, 0.5, 1, 2, 5, 10)])

    def euribor(stored=None):
        c = zz.MarketContext(V)
        c.pin_discount("EUR", steep(0.02, 0.001))
        c.pin_projection("EUR-EURIBOR-3M", steep(0.022, 0.001))
        for d in (D(2026, 3, 10), D(2026, 3, 11), D(2026, 3, 12)):
            c.set_fixing("EUR-EURIBOR-3M", d, 0.0221)
        if stored is not None:
            c.set_fixing("EUR-EURIBOR-3M", D(2026, 2, 13), stored)
        c.allow_projected_past_resets()
        return c

    book = zz.Book("b", "EUR")
    book.book(zz.Product("EUR-EURIBOR-3M-IRS", "2Y").with_fixed_rate(0.023).with_notional(1e8)
              .with_effective_date(D(2026, 2, 17)).receiver(), id="S", counterparty="C", trade_date=D(2026, 2, 13))
    gap = euribor()
    n0, n1 = book.npv(euribor(0.0)), book.npv(euribor(0.01))
    stored = euribor((book.npv(gap) - n0) / (n1 - n0) * 0.01)
    for mode, figure in (("rigid", -38.01), ("implied", 2141.34)):
        assert book.value(gap).theta(gap, 1, mode) == pytest.approx(book.value(stored).theta(stored, 1, mode),
                                                                     rel=1e-9)
        assert book.value(gap).theta(gap, 1, mode) == pytest.approx(figure, abs=0.005)
