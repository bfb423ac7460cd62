"""A constant-notional cross-currency swap is booked at the FX rate it was struck at.

Its second notional is a term of the trade: the booked swap is the swap sized at that rate on every market, so its
value carries the principal's FX exposure and its FX risk row is the derivative of that value. A product without the
rate is refused at booking; `build_in` without it still sizes at the context's spot."""

import datetime as dt

import pytest

import zadezozad as zz

D = dt.date
DAY = dt.timedelta(days=1)
V = D(2026, 11, 19)
TRADE_DATE, EFFECTIVE = D(2026, 8, 18), D(2026, 8, 20)
CURVES = {"USD": 0.036, "CNH": 0.017, "HKD": 0.032, "TRY": 0.31}
# USD/ccy at the strike: the spot on the trade date's market.
STRUCK = {"CNH": 7.12, "HKD": 7.78, "TRY": 43.0}

# (name, template, first-leg currency, notional, rate): fixed against SOFR, HIBOR against SOFR with the spread on
# the HKD leg, and a third constant template.
SWAPS = [
    ("cnh fixed vs sofr", "CNH-USD-CCS", "CNH", 3.5e8, 0.021),
    ("hibor-sofr basis", "HKD-USD-HIBOR-SOFR-BASIS", "HKD", 4e8, 0.0015),
    ("try fixed vs sofr", "TRY-USD-CCS", "TRY", 2e9, 0.29),
]
IDS = [s[0] for s in SWAPS]
MOVES = {"struck": 1.0, "ccy 5% stronger": 1 / 1.05, "ccy 5% weaker": 1.05}


def flat(day, r):
    return zz.DiscountCurve.from_zero_rates(day, [(D(2027, 11, 30), r), (D(2036, 11, 30), r)])


def market(ccy, usd_ccy, day=V):
    c = zz.MarketContext(day)
    c.pin_discount("USD", flat(day, CURVES["USD"]))
    c.pin_projection("USD-SOFR", flat(day, CURVES["USD"]))
    c.pin_discount((ccy, "USD"), flat(day, CURVES[ccy]))
    c.pin_projection("HKD-HIBOR-3M", flat(day, 0.034))
    c.pin_projection(ZERO, flat(day, 0.0))  # read by the references' fixed legs only
    c.add_rate(zz.ExchangeRate("USD", ccy, usd_ccy))
    d = D(2026, 8, 1)
    while d < day:
        if d.weekday() < 5:
            c.set_fixing("USD-SOFR", d, 0.036)
            c.set_fixing("HKD-HIBOR-3M", d, 0.0345)
            c.set_fixing(ZERO, d, 0.0)
        d += DAY
    return c


def product(template, ccy, notional, rate):
    return (zz.Product(template, "2Y").with_notional(notional).with_fixed_rate(rate).with_effective_date(EFFECTIVE)
            .with_fx_rate(zz.ExchangeRate("USD", ccy, STRUCK[ccy])))


def booked(p, ccy="USD"):
    book = zz.Book("x", ccy)
    book.book(p, id="X", counterparty="C", trade_date=TRADE_DATE)
    return book


# Each template's legs for the reference: day counts and indices, first leg then second. A fixed leg is a floating
# leg paying its rate as the spread over an index fixed at zero everywhere.
ZERO = "EUR-ESTR"
LEGS = {
    "CNH-USD-CCS": ("ACT/360", "ACT/360", ZERO, "USD-SOFR"),
    "HKD-USD-HIBOR-SOFR-BASIS": ("ACT/365.FIXED", "ACT/360", "HKD-HIBOR-3M", "USD-SOFR"),
    "TRY-USD-CCS": ("ACT/360", "ACT/360", ZERO, "USD-SOFR"),
}


def reference(template, ccy, notional, rate):
    """The payer's swap built leg by leg with both struck notionals, on the dates the product's records pay."""
    records = product(template, ccy, notional, rate).build_in(market(ccy, STRUCK[ccy])).cashflows(
        market(ccy, STRUCK[ccy]))
    pay_dates, recv_dates = ([EFFECTIVE] + sorted(r["payment_date"] for r in records
                                                  if r["kind"] == "coupon" and r["leg"] == leg)
                             for leg in ("pay", "receive"))
    pay_dc, recv_dc, pay_index, recv_index = LEGS[template]
    return zz.CrossCurrencySwap(pay_dates, recv_dates, notional, notional / STRUCK[ccy], ccy, "USD",
                                1 / STRUCK[ccy], pay_dc, recv_dc, spread_leg="pay", pay_spread=rate,
                                pay_index=pay_index, recv_index=recv_index)


def test_a_constant_notional_swap_is_refused_at_booking_without_its_rate_and_the_book_is_unchanged():
    book = booked(product("HKD-USD-HIBOR-SOFR-BASIS", "HKD", 4e8, 0.0015))
    unstruck = zz.Product("CNH-USD-CCS", "2Y").with_notional(3.5e8).with_fixed_rate(0.021)
    for door in (lambda: book.book(unstruck, id="Y", counterparty="C", trade_date=TRADE_DATE),
                 lambda: zz.Trade("Y", "C", TRADE_DATE, zz.SwapSide.PAYER, 3.5e8, unstruck)):
        with pytest.raises(zz.KorvaneError, match=r'trade "Y".*with_fx_rate.*spot on the trade date\'s market'):
            door()
    assert [t.id for t in book.trades] == ["X"]
    # A quote or a curve instrument is still built at the context's spot.
    at_spot = unstruck.build_in(market("CNH", 7.5))
    assert repr(at_spot).startswith("CrossCurrencySwap(pay CNH 350000000 fixed, receive USD 46666666.66")
    # A mark-to-market swap needs no rate to be booked.
    booked(zz.Product("EUR-USD-ESTR-SOFR-BASIS", "2Y").with_fixed_rate(-0.0012))


def test_a_rate_of_another_pair_is_refused_naming_the_step():
    p = zz.Product("CNH-USD-CCS", "2Y").with_fixed_rate(0.021).with_fx_rate(zz.ExchangeRate("EUR", "USD", 1.16))
    for door in (lambda: p.build_in(market("CNH", 7.12)), lambda: booked(p)):
        with pytest.raises(zz.KorvaneError, match="with_fx_rate takes a rate between the swap's currencies CNH "
                                                  "and USD, got EUR/USD"):
            door()
    with pytest.raises(TypeError):
        zz.Product("CNH-USD-CCS", "2Y").with_fx_rate(7.12)
    # A rate so far off the pair's level that the second notional leaves the library's bound is refused at
    # booking, not at every valuation of the book after it.
    book = booked(product("CNH-USD-CCS", "CNH", 3.5e8, 0.021))
    far = product("CNH-USD-CCS", "CNH", 3.5e8, 0.021).with_fx_rate(zz.ExchangeRate("CNH", "USD", 1e290))
    with pytest.raises(zz.KorvaneError, match=r'trade "Y".*USD leg\'s notional sized at 1e\+290 USD per CNH'):
        book.book(far, id="Y", counterparty="C", trade_date=TRADE_DATE)
    assert [t.id for t in book.trades] == ["X"]


@pytest.mark.parametrize("name, template, ccy, notional, rate", SWAPS, ids=IDS)
def test_the_booked_swap_is_the_swap_struck_at_its_rate_on_every_market(name, template, ccy, notional, rate):
    p = product(template, ccy, notional, rate)
    payer, receiver = booked(p), booked(p.receiver())
    # Either orientation of the pair strikes the same swap.
    inverted = booked(p.with_fx_rate(zz.ExchangeRate(ccy, "USD", 1 / STRUCK[ccy])))
    for move in MOVES.values():
        spot = STRUCK[ccy] * move
        m = market(ccy, spot)
        expected = reference(template, ccy, notional, rate).npv(m) / spot  # ccy -> USD
        assert payer.npv(m) == pytest.approx(expected, rel=1e-10)
        assert inverted.npv(m) == pytest.approx(payer.npv(m), rel=1e-12)
        assert receiver.npv(m) == -payer.npv(m)
        # The FX row is the derivative of the value the book reports.
        h = spot * 1e-5
        central = (payer.npv(market(ccy, spot + h)) - payer.npv(market(ccy, spot - h))) / (2 * h)
        [(pair, delta)] = payer.risk(m).fx_deltas()
        assert pair == f"USD/{ccy}"
        assert delta == pytest.approx(central, rel=1e-6)
        assert abs(delta * spot) > 1e-3 * notional / STRUCK[ccy]  # the principal's exposure, not a coupon's
    # The principal exchanged in the records is the struck one on every market.
    for move in MOVES.values():
        m = market(ccy, STRUCK[ccy] * move)
        principals = {r["currency"]: abs(r["amount"]) for r in p.build_in(market(ccy, STRUCK[ccy])).cashflows(m)
                      if r["kind"] == "principal"}
        assert principals["USD"] == pytest.approx(notional / STRUCK[ccy], rel=1e-12)


@pytest.mark.parametrize("name, template, ccy, notional, rate", SWAPS, ids=IDS)
def test_an_explain_across_a_move_in_the_fx_rate_books_the_principals_exposure(name, template, ccy, notional, rate):
    book = booked(product(template, ccy, notional, rate))
    base = market(ccy, STRUCK[ccy])
    target = market(ccy, STRUCK[ccy] / 1.05, day=V + DAY)
    report = book.explain(base, target)
    legs = {leg_id: amount for leg_id, _, amount in report.legs()}
    moved = book.npv(market(ccy, STRUCK[ccy] / 1.05)) - book.npv(base)
    assert legs["FX"] == pytest.approx(moved, rel=1e-2)  # on the next day's curves
    assert abs(report.tie_out_residual()) < 1e-6 * notional


@pytest.mark.parametrize("name, template, ccy, notional, rate", SWAPS, ids=IDS)
def test_every_door_values_the_swap_as_it_was_struck(name, template, ccy, notional, rate):
    p = product(template, ccy, notional, rate)
    book = booked(p)
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    moved = market(ccy, STRUCK[ccy] * 1.05)
    trade = zz.Trade("X", "C", TRADE_DATE, zz.SwapSide.PAYER, notional, p)
    assert trade.npv(moved) == pytest.approx(reference(template, ccy, notional, rate).npv(moved), rel=1e-10)
    assert portfolio.npv(moved) == book.npv(moved)
    up = zz.Scenario("up").parallel("USD", 10.0)
    assert zz.run_scenarios([up], portfolio, moved).npv("up") == book.npv(up.apply(moved))


@pytest.mark.parametrize("name, template, ccy, notional, rate", SWAPS, ids=IDS)
def test_the_struck_swap_holds_its_rate_on_a_rolled_shocked_or_translated_market(name, template, ccy, notional, rate):
    """Markets derived from one whose spot is not the strike, rolled over the first coupon's payment: the trade is
    the struck reference on each, in the first leg's currency, so neither the derived spot nor the roll re-sizes it."""
    p = product(template, ccy, notional, rate)
    trade = zz.Trade("X", "C", TRADE_DATE, zz.SwapSide.PAYER, notional, p)
    receiver = zz.Trade("X", "C", TRADE_DATE, zz.SwapSide.RECEIVER, notional, p)
    ref = reference(template, ccy, notional, rate)
    base = market(ccy, STRUCK[ccy] * 1.05)
    # The first coupon pays on 20 November, inside every roll below.
    assert any(r["kind"] == "coupon" and r["payment_date"] == D(2026, 11, 20)
               for r in p.build_in(market(ccy, STRUCK[ccy])).cashflows(base))
    derived = {
        "rolled rigid": base.roll_to(V + 4 * DAY, "rigid"),
        "rolled implied": base.roll_to(V + 4 * DAY, "implied"),
        "shocked": zz.Scenario("s").parallel(f"{ccy}-in-USD", 25.0).parallel("USD", -10.0).apply(base),
        "translated": zz.Scenario("t").translate(V + 4 * DAY).apply(base),
    }
    for label, m in derived.items():
        assert trade.npv(m) == pytest.approx(ref.npv(m), rel=1e-10, abs=1e-6), label
        assert receiver.npv(m) == -trade.npv(m), label


def test_the_cached_struck_swap_follows_the_collateral_the_valuing_contexts_master_settles():
    """The struck swap is built once, so the collateral its counterparty's CSA settles must still be read from each
    valuing context: with no master, under a CSA in EUR, and back."""
    p = product("CNH-USD-CCS", "CNH", 3.5e8, 0.021)
    book = booked(p)
    plain = market("CNH", 7.0)
    in_eur = market("CNH", 7.0)
    in_eur.pin_discount("EUR", flat(V, 0.02))
    in_eur.pin_discount(("CNH", "EUR"), flat(V, 0.005))
    in_eur.pin_discount(("USD", "EUR"), flat(V, 0.045))
    in_eur.insert_counterparty("C", zz.CounterpartyStatic("C", "EUR-ESTR"))
    own = book.npv(plain)
    under_eur = booked(p.with_collateral("EUR")).npv(in_eur)
    assert abs(under_eur - own) > 1e-3 * 3.5e8 / 7.0  # the CSA moves it
    for ctx, expected in ((plain, own), (in_eur, under_eur), (plain, own)):
        assert book.npv(ctx) == pytest.approx(expected, rel=1e-12)
        assert book.trades[0].npv(ctx) * (1 / 7.0) == pytest.approx(expected, rel=1e-12)
