"""A cross-currency swap's two sides and what it pays.

A receiver holds the other side of the payer's swap: its records list the same flows with each leg's direction
reversed and its cash is minus the payer's. On and after a payment date the records keep the day's flows at what
they paid (floating coupons at their fixings), and an explain over the payment pays exactly those flows: each leg
in full, the received leg converted as the book converts cash."""

import datetime as dt

import pytest

import zadezozad as zz

D = dt.date
DAY = dt.timedelta(days=1)
V = D(2026, 11, 19)
EFFECTIVE = D(2026, 8, 20)
SPOT = {"EUR": 1.16, "GBP": 1.27, "CNH": 1 / 7.12, "HKD": 1 / 7.78}  # USD per unit
CURVES = {"USD": 0.036, "EUR": 0.019, "CNH": 0.017, "HKD": 0.032}
# Published prints away from the curves', so a coupon read off its fixings differs from one projected.
PRINTS = {"USD-SOFR": 0.0372, "EUR-ESTR": 0.0201, "HKD-HIBOR-3M": 0.0355}
STILL = {"USD-SOFR": 0.036, "EUR-ESTR": 0.019, "HKD-HIBOR-3M": 0.034}  # the curves' own rates

# (name, template, notional, rate): fixed-float and float-float, constant and mark-to-market notionals.
SWAPS = [
    ("estr-sofr mtm basis", "EUR-USD-ESTR-SOFR-BASIS", 5e7, -0.0012),
    ("cnh fixed vs sofr", "CNH-USD-CCS", 3.5e8, 0.021),
    ("hibor-sofr basis", "HKD-USD-HIBOR-SOFR-BASIS", 4e8, 0.0015),
]
# The rates the constant-notional swaps were struck at: the markets' spots.
STRUCK = {"CNH-USD-CCS": zz.ExchangeRate("USD", "CNH", 7.12),
          "HKD-USD-HIBOR-SOFR-BASIS": zz.ExchangeRate("USD", "HKD", 7.78)}
# A day's carry of these swaps is a few 1e-5 of their notional in USD; a flow counted at the wrong amount is a
# coupon, some 1e-3 of it.
DAILY_CARRY = 1e-4


def flat(day, r):
    return zz.DiscountCurve.from_zero_rates(day, [(D(2027, 11, 30), r), (D(2036, 11, 30), r)])


def weekdays(start, end):
    d = start
    while d <= end:
        if d.weekday() < 5:
            yield d
        d += DAY


def market(day=V, last_print=V, prints=PRINTS, eurusd=1.16):
    """Flat curves per currency, every collateral curve in USD; fixings stored from August to `last_print`, the
    EUR/USD ones at 1.16 until 19 November and at `eurusd` (today's rate) after it."""
    c = zz.MarketContext(day)
    c.pin_discount("USD", flat(day, CURVES["USD"]))
    c.pin_projection("USD-SOFR", flat(day, CURVES["USD"]))
    c.pin_discount("EUR", flat(day, CURVES["EUR"]))
    c.pin_projection("EUR-ESTR", flat(day, CURVES["EUR"]))
    c.pin_discount(("EUR", "USD"), flat(day, 0.0178))
    for ccy in ("CNH", "HKD"):
        c.pin_discount((ccy, "USD"), flat(day, CURVES[ccy]))
    c.pin_projection("HKD-HIBOR-3M", flat(day, 0.034))
    c.add_rate(zz.ExchangeRate("EUR", "USD", eurusd))
    c.add_rate(zz.ExchangeRate("GBP", "USD", SPOT["GBP"]))
    c.add_rate(zz.ExchangeRate("USD", "CNH", 1 / SPOT["CNH"]))
    c.add_rate(zz.ExchangeRate("USD", "HKD", 1 / SPOT["HKD"]))
    for d in weekdays(D(2026, 8, 1), last_print):
        for index, rate in prints.items():
            c.set_fixing(index, d, rate)
        c.set_fixing("FX-EURUSD", d, 1.16 if d <= V else eurusd)
    return c


def product(template, notional, rate):
    p = zz.Product(template, "2Y").with_notional(notional).with_fixed_rate(rate).with_effective_date(EFFECTIVE)
    return p.with_fx_rate(STRUCK[template]) if template in STRUCK else p


def booked(p, ccy):
    book = zz.Book("x", ccy)
    book.book(p, id="X", counterparty="C", trade_date=D(2026, 8, 18))
    return book


def paid_on(records, day):
    return sorted((r["leg"], r["kind"], r["currency"], r["amount"]) for r in records if r["payment_date"] == day)


def same_flows(got, expected):
    return [f[:3] for f in got] == [f[:3] for f in expected] and [f[3] for f in got] == pytest.approx(
        [f[3] for f in expected], rel=1e-12, abs=1e-9)


def cash_of(records, first, last, ccy, spot=SPOT):
    """The flows the records list as paid in (first, last], received less paid, each converted into `ccy` at the
    `spot` rates of the close that ends the window."""
    cash = 0.0
    for r in records:
        if first < r["payment_date"] <= last:
            amount = r["amount"] if r["leg"] == "receive" else -r["amount"]
            cash += amount * usd_per(r["currency"], spot) / usd_per(ccy, spot)
    return cash


def usd_per(ccy, spot=SPOT):
    return 1.0 if ccy == "USD" else spot[ccy]


def test_a_mid_life_swap_pays_both_coupons_in_full_on_their_day():
    """Fixings stored before 19 November only: the SOFR print of the 19th is read as the day before projected it."""
    c = market(last_print=V - DAY, prints={"USD-SOFR": 0.036, "EUR-ESTR": 0.019})
    c.set_fixing("FX-EURUSD", V, 1.16)
    p = product("EUR-USD-ESTR-SOFR-BASIS", 5e7, -0.0012)
    t = c.roll_to(D(2026, 11, 20), "rigid")
    before = p.build_in(c).cashflows(c)
    flows = paid_on(before, D(2026, 11, 20))
    assert [(leg, kind, round(a, 2)) for leg, kind, _, a in flows] == [
        ("pay", "coupon", 227986.66), ("receive", "coupon", 535928.37), ("receive", "fx_reset", 0.0)]
    assert same_flows(paid_on(p.build_in(c).cashflows(t), D(2026, 11, 20)), flows)
    book = booked(p, "USD")
    report = book.explain(c, t)
    assert report.cash_amount() == pytest.approx(535928.37 - 1.16 * 227986.66, abs=0.006)
    assert report.cash_amount() == pytest.approx(cash_of(before, V, t.valuation_date, "USD"), rel=1e-12)
    # What remains is a day's carry.
    assert 0.0 < report.total_pnl() < DAILY_CARRY * 5e7 * 1.16


@pytest.mark.parametrize("name, template, notional, rate", SWAPS, ids=[s[0] for s in SWAPS])
def test_records_keep_a_paid_day_at_what_it_paid(name, template, notional, rate):
    c = market()
    p = product(template, notional, rate)
    swap = p.build_in(c)
    before = swap.cashflows(c)
    day = min(r["payment_date"] for r in before if r["payment_date"] > V and r["kind"] == "coupon")
    expected = paid_on(before, day)
    assert any(kind == "coupon" and leg == "receive" for leg, kind, _, _ in expected)
    later = [c.roll_to(day, "rigid"), market(day=day, last_print=day - DAY)]
    after_a_weekend = market(day=day + 3 * DAY, last_print=day + 2 * DAY)
    for ctx in later + [after_a_weekend]:
        assert same_flows(paid_on(swap.cashflows(ctx), day), expected)
    # The receiver's records and its repr are the payer's with every leg's direction reversed.
    assert repr(p.receiver().build_in(c)).startswith("CrossCurrencySwap(receive ")
    other = {"pay": "receive", "receive": "pay"}
    receiver = p.receiver().build_in(c).cashflows(c)
    assert [(other[r["leg"]], r["amount"], r["payment_date"]) for r in receiver] == [
        (r["leg"], r["amount"], r["payment_date"]) for r in before]


CCYS = ["USD", "EUR", "GBP"]  # one of the two currencies or neither, for the basis swap


@pytest.mark.parametrize("prints", [STILL, PRINTS], ids=["still", "prints off the curves"])
@pytest.mark.parametrize("ccy", CCYS)
@pytest.mark.parametrize("name, template, notional, rate", SWAPS, ids=[s[0] for s in SWAPS])
def test_the_explain_pays_every_flow_of_the_window_once(name, template, notional, rate, ccy, prints):
    c = market(prints=prints)
    p = product(template, notional, rate)
    records = p.build_in(c).cashflows(c)
    day = min(r["payment_date"] for r in records if r["payment_date"] > V and r["kind"] == "coupon")
    payer, receiver = booked(p, ccy), booked(p.receiver(), ccy)
    for first, last in ((V, day), (V, day + 3 * DAY), (day, day + 3 * DAY)):
        base = c if first == V else c.roll_to(first, "rigid")
        flows = p.build_in(base).cashflows(base)
        target = market(day=last, last_print=last - DAY, prints=prints)
        report = payer.explain(base, target)
        assert report.cash_amount() == pytest.approx(cash_of(flows, first, last, ccy), rel=1e-12, abs=1e-6)
        assert (first < day <= last) == (abs(report.cash_amount()) > 1e-6 * notional)
        other = receiver.explain(base, target)
        assert other.cash_amount() == -report.cash_amount()
        assert other.legs() == [(i, label, -amount) for i, label, amount in report.legs()]
        # On a still market the flows of the day left the value as cash: what remains is the carry of the
        # window's days.
        if prints is STILL:
            in_usd = notional * usd_per(records[0]["currency"])
            assert abs(report.total_pnl()) < DAILY_CARRY * in_usd * (last - first).days


def test_a_moving_fx_rate_converts_the_cash_at_the_closing_rate():
    """The received leg's cash converts at the rate of the close that ends the window: a balance held to that
    close is worth its amount there."""
    c = market()
    p = product("EUR-USD-ESTR-SOFR-BASIS", 5e7, -0.0012)
    records = p.build_in(c).cashflows(c)
    day = min(r["payment_date"] for r in records if r["payment_date"] > V and r["kind"] == "coupon")
    moved = market(day=day, last_print=day - DAY, eurusd=1.172)
    for ccy in CCYS:
        report = booked(p, ccy).explain(c, moved)
        assert report.cash_amount() == pytest.approx(cash_of(records, V, day, ccy, SPOT | {"EUR": 1.172}), rel=1e-12)
        assert booked(p.receiver(), ccy).explain(c, moved).cash_amount() == -report.cash_amount()


def test_the_fair_basis_spread_is_the_same_for_both_sides():
    c = market()
    for _, template, notional, rate in SWAPS:
        if template == "CNH-USD-CCS":
            continue  # its quoted leg is fixed
        p = product(template, notional, rate)
        payer, receiver = p.build_in(c), p.receiver().build_in(c)
        assert receiver.npv(c) == -payer.npv(c) != 0.0
        assert receiver.fair_basis_spread(c) == payer.fair_basis_spread(c)
