"""A single-curve roll of a book reads each trade's index, collateral and reading days from a summary the book keeps
and drops on edit: its theta, explain carry and scenario rolls are its trades' own, each asked alone, summed, in any
booking order, from any base date, under any counterparty master, with or without a projection pinned and with
prints missing from the store."""

import concurrent.futures
import datetime as dt
import math

import pytest

import zadezozad as zz

D = dt.date
DAY = dt.timedelta(days=1)
V = D(2027, 7, 6)  # a Tuesday: a five-day roll reaches the next Tuesday
TARGET = zz.Calendar.center("EUTA")
INDICES = {"EUR-ESTR": 0.023, "EUR-EURIBOR-3M": 0.025, "EUR-EURIBOR-6M": 0.026}
RECENT_GAP = (D(2027, 7, 5), D(2027, 6, 14), D(2027, 4, 7))  # yesterday's ESTR, a seasoned swap's EURIBOR reset
OLD_GAP = (D(2026, 2, 10),)


def curve(day, r, slope):
    return zz.DiscountCurve.from_discount_factors(
        day, [(day + dt.timedelta(days=int(365 * y)), math.exp(-(r + slope * y) * y)) for y in (0.25, 1, 2, 5, 10)])


def market(day=V, flag=False, project=True, gap=(), csa=None, today=False):
    c = zz.MarketContext(day)
    c.pin_discount("EUR", curve(day, 0.02, 0.001))
    c.pin_discount("USD", curve(day, 0.04, 0.0))
    c.pin_discount(("EUR", "USD"), curve(day, 0.017, 0.002))
    c.pin_discount(("USD", "EUR"), curve(day, 0.038, 0.001))
    c.add_rate(zz.ExchangeRate("EUR", "USD", 1.1))
    c.pin_credit("ACME", zz.FlatHazardCurve(day, 0.02))
    c.pin_recovery("ACME", 0.4)
    if project:
        for index, r in INDICES.items():
            c.pin_projection(index, curve(day, r, 0.0005))
    d = D(2025, 1, 1)
    while d < day or (today and d == day):
        if TARGET.is_business_day(d) and d not in gap:
            for index in INDICES:
                c.set_fixing(index, d, 0.022 + 0.0003 * math.sin(d.toordinal() / 7))
        d += DAY
    if csa is not None:
        c.insert_counterparty("BANK1", zz.CounterpartyStatic("BANK1", csa))
    c.set_single_curve(True)
    c.allow_projected_past_resets(flag)
    return c


def trade(name, code, tenor, effective, collateral="EUR", counterparty="C", side=zz.SwapSide.PAYER):
    product = zz.Product(code, tenor).with_effective_date(effective).with_fixed_rate(0.022)
    if code.endswith("FUT"):
        product = product.with_fixed_rate(97.5).with_contracts(10)
    elif collateral is not None:
        product = product.with_collateral(collateral)
    traded = effective - (DAY if code.startswith("CDS") else 3 * DAY)
    return zz.Trade(name, counterparty, traded, side, 1e7, product)


def trades(counterparty="C", collaterals=("EUR", "USD")):
    """Overnight swaps seasoned, fresh, matured and forward starting; term swaps and a FRA resetting inside the
    window; a zero-coupon swap; each under each of `collaterals` (None: the one the counterparty master settles);
    a future, which the roll asks for its prints, and a CDS, which reads no index."""
    out = []
    for coll in collaterals:
        for name, code, tenor, effective in (
                ("ois-seasoned", "EUR-ESTR-OIS", "2Y", D(2026, 3, 2)),
                ("ois-fresh", "EUR-ESTR-OIS", "5Y", D(2027, 6, 21)),
                ("ois-matured", "EUR-ESTR-OIS", "1Y", D(2026, 5, 4)),
                ("ois-forward", "EUR-ESTR-OIS", "1Y", D(2027, 8, 2)),
                ("irs-resetting", "EUR-EURIBOR-3M-IRS", "2Y", D(2027, 4, 9)),
                ("irs-starting", "EUR-EURIBOR-6M-IRS", "3Y", D(2027, 7, 9)),
                ("fra", "EUR-EURIBOR-3M-FRA", "3M", D(2027, 7, 12)),
                ("zcs", "EUR-EURIBOR-3M-ZCS", "2Y", D(2026, 12, 9))):
            out.append(trade(f"{name}-{coll}", code, tenor, effective, coll, counterparty))
    out.append(trade("future", "EUR-EURIBOR-3M-FUT", "3M", D(2027, 6, 16), None, counterparty))
    out.append(zz.Trade("cds", counterparty, D(2027, 3, 19), zz.SwapSide.PAYER, 1e7,
                        zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7)
                        .with_effective_date(D(2027, 3, 20))))
    return out


def book_of(ts, name="b"):
    b = zz.Book(name, "EUR")
    for t in ts:
        b.add_trade(t)
    return b


def thetas(door, m, days=(1, 5)):
    value = door.value(m)
    return [value.theta(m, n, mode) for n in days for mode in ("rigid", "implied")]


def alone(ts, m, days=(1, 5)):
    """Each trade's thetas asked of the trade itself, in the book's currency."""
    out = []
    for t in ts:
        rate = book_of([t]).npv(m) / t.npv(m) if t.npv(m) != 0.0 else 1.0
        out.append([rate * x for x in thetas(t, m, days)])
    return out


def summed(rows):
    return [sum(column) for column in zip(*rows)]


MARKETS = {
    "flag off": dict(),
    "flag off, no projection": dict(project=False),
    "flag on": dict(flag=True),
    "flag on, no projection": dict(flag=True, project=False),
    "flag on, recent gap": dict(flag=True, gap=RECENT_GAP),
    "flag on, recent gap, no projection": dict(flag=True, project=False, gap=RECENT_GAP),
    "flag on, old gap": dict(flag=True, gap=OLD_GAP),
    "flag off, today's prints stored": dict(today=True),
    "flag on, today's prints stored, recent gap": dict(flag=True, today=True, gap=RECENT_GAP),
    "flag on, today's prints stored, no projection": dict(flag=True, project=False, today=True),
}


def receivers():
    """Short trades beside the long ones: a seasoned and a fresh overnight swap and a resetting term swap."""
    return [trade(f"{name}-short", code, tenor, effective, "EUR", side=zz.SwapSide.RECEIVER)
            for name, code, tenor, effective in (("ois-seasoned", "EUR-ESTR-OIS", "2Y", D(2026, 3, 2)),
                                                 ("ois-fresh", "EUR-ESTR-OIS", "4Y", D(2027, 6, 22)),
                                                 ("irs-resetting", "EUR-EURIBOR-3M-IRS", "2Y", D(2027, 4, 9)))]


@pytest.mark.parametrize("shape", MARKETS)
def test_a_books_rolls_are_its_trades_own_summed(shape):
    m = market(**MARKETS[shape])
    close = market(V + 7 * DAY, **MARKETS[shape])
    ts = trades() + receivers()
    expected = summed(alone(ts, m))
    for order in (ts, ts[::-1]):
        assert thetas(book_of(order), m) == pytest.approx(expected, rel=1e-9, abs=1e-6)
    halves = zz.Portfolio()
    halves.add_book(book_of(ts[::2], "even"))
    halves.add_book(book_of(ts[1::2], "odd"))
    assert thetas(halves, m) == pytest.approx(expected, rel=1e-9, abs=1e-6)

    # The explain's carry and a roll scenario of the book are those of each trade booked alone.
    report = book_of(ts).explain(m, close)
    carry = dict(report.leg_by_trade("CARRY"))
    for t in ts:
        own = dict(book_of([t]).explain(m, close).leg_by_trade("CARRY"))[t.id]
        assert carry[t.id] == pytest.approx(own, rel=1e-9, abs=1e-6)
    assert report.tie_out_residual() == pytest.approx(0.0, abs=1e-6)
    roll = [zz.Scenario("roll").translate(V + 3 * DAY)]

    def rolled(door):
        p = zz.Portfolio()
        p.add_book(door)
        return zz.run_scenarios_compact(roll, p, m)[0].npv

    assert rolled(book_of(ts)) == pytest.approx(sum(rolled(book_of([t])) for t in ts), rel=1e-9, abs=1e-6)


# Three weekdays from the Wednesday before Easter reach Easter Monday, a close ESTR does not publish on: Thursday's rate
# is still to come there, so no trade prints it and each reads it as its rolled valuation does.
@pytest.mark.parametrize("shape", ["flag off", "flag off, no projection", "flag on, no projection"])
def test_a_roll_onto_a_close_the_index_does_not_publish_on_is_its_trades_own(shape):
    m = market(D(2027, 3, 24), **MARKETS[shape])
    ts = trades()
    assert thetas(book_of(ts), m, (2, 3)) == pytest.approx(summed(alone(ts, m, (2, 3))), rel=1e-9, abs=1e-6)


def test_a_book_edited_or_rolled_from_another_date_rolls_as_booked_afresh():
    ts = trades()
    m = market(flag=True, project=False, gap=RECENT_GAP)
    later = market(V + 7 * DAY, flag=True, project=False, gap=RECENT_GAP)
    edited = book_of(ts[:6])
    assert thetas(edited, m) == thetas(book_of(ts[:6]), m)
    for t in ts[6:]:
        edited.add_trade(t)
    assert thetas(edited, m) == thetas(book_of(ts), m)
    edited.remove_trade("ois-seasoned-EUR")
    edited.remove_trade("irs-resetting-USD")
    rest = [t for t in ts if t.id not in ("ois-seasoned-EUR", "irs-resetting-USD")]
    assert thetas(edited, m) == thetas(book_of(rest), m)
    for day in (later, m, later):
        assert thetas(edited, day) == thetas(book_of(rest), day)
    assert thetas(edited, m) == pytest.approx(summed(alone(rest, m)), rel=1e-9, abs=1e-6)


# The trades settle their collateral from the counterparty master: a book rolled under one master, then another, and
# from several threads under both at once, rolls under each as its trades alone do there.
def test_a_book_rolls_under_each_counterparty_master_as_its_trades_alone():
    ts = trades("BANK1", (None,)) + trades("C", ("USD",))[:2]
    euros = market(flag=True, project=False, gap=RECENT_GAP, csa="EUR-ESTR")
    dollars = market(flag=True, project=False, gap=RECENT_GAP, csa="USD-SOFR")
    book = book_of(ts)
    expected = {}
    for name, m in (("euros", euros), ("dollars", dollars)):
        expected[name] = summed(alone(ts, m))
        assert thetas(book, m) == pytest.approx(expected[name], rel=1e-9, abs=1e-6)
    assert expected["euros"][0] != pytest.approx(expected["dollars"][0], rel=1e-6)
    assert thetas(book, euros) == pytest.approx(expected["euros"], rel=1e-9, abs=1e-6)
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        work = [(name, pool.submit(thetas, book, m)) for _ in range(4)
                for name, m in (("euros", euros), ("dollars", dollars))]
        for name, done in work:
            assert done.result() == pytest.approx(expected[name], rel=1e-9, abs=1e-6)
