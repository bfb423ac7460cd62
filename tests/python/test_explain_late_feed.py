"""The explain to a close whose fixing feed runs late, valued with projected past resets allowed: its rungs read a
print the close lacks as the close projects it, the fixing surprise moving each trade from the base's print to the
close's, so the ladder ties out and equals the explain to a close that stores the print at that projection."""

import datetime as dt

import pytest

import zadezozad as zz

D = dt.date
TARGET_DAYS = zz.Calendar.center("EUTA")
EURIBOR = "EUR-EURIBOR-3M"
ESTR = "EUR-ESTR"


def flat(day, rate):
    return zz.DiscountCurve.from_zero_rates(day, [(D(day.year + 1, day.month, day.day), rate),
                                                  (D(day.year + 13, day.month, day.day), rate)])


def business_days_after(day, n):
    while n > 0:
        day += dt.timedelta(days=1)
        n -= TARGET_DAYS.is_business_day(day)
    return day


def euribor_of(curve, day):
    """EURIBOR 3M fixed on the curve's date `day`: the simple forward from spot for three months, ACT/360, what a
    missing past print is taken at."""
    start = business_days_after(day, 2)
    end = TARGET_DAYS.advance(start, "3M", "MODFOLLOWING")
    return (curve.discount(start) / curve.discount(end) - 1.0) / ((end - start).days / 360.0)


def estr_of(curve, day, missing):
    """The curve's overnight forward from its date `day` over as many days as the missing day's window."""
    days = (business_days_after(missing, 1) - missing).days
    return (1.0 / curve.discount(day + dt.timedelta(days=days)) - 1.0) / (days / 360.0)


def legs(report):
    return [(leg_id, label, amount, report.leg_by_trade(leg_id)) for leg_id, label, amount in report.legs()]


def assert_same_ladder(report, expected):
    """The same legs in the same order, equal in total and per trade."""
    assert [leg[:2] for leg in legs(report)] == [leg[:2] for leg in legs(expected)]
    for (leg_id, _, amount, rows), (_, _, want, want_rows) in zip(legs(report), legs(expected)):
        assert amount == pytest.approx(want, rel=1e-9, abs=1e-6), leg_id
        assert [t for t, _ in rows] == [t for t, _ in want_rows]
        assert [v for _, v in rows] == pytest.approx([v for _, v in want_rows], rel=1e-9, abs=1e-6), leg_id
    assert report.npv_base() == expected.npv_base()
    assert report.npv_target() == pytest.approx(expected.npv_target(), rel=1e-12, abs=1e-6)


# The swap starts 28 May and its first coupon fixed on 26 May; the close of 2 June still lacks that print.
V, W = D(2027, 6, 1), D(2027, 6, 2)


def desk_context(day, stored=(), flag=True):
    c = zz.MarketContext(day)
    c.pin_discount("EUR", flat(day, 0.02))
    c.pin_projection(EURIBOR, flat(day, 0.022))
    for d, r in stored:
        c.set_fixing(EURIBOR, d, r)
    if flag:
        c.allow_projected_past_resets()
    return c


def swap_book(*rows):
    """A EUR book of (id, template, tenor, fixed rate, notional, effective date, trade date) swaps."""
    b = zz.Book("b", "EUR")
    for trade_id, code, tenor, rate, notional, effective, traded in rows:
        b.book(zz.Product(code, tenor).with_fixed_rate(rate).with_notional(notional).with_effective_date(effective),
               id=trade_id, counterparty="C", trade_date=traded)
    return b


def desk_book():
    return swap_book(("S", "EUR-EURIBOR-3M-IRS", "2Y", 0.021, 1e8, D(2027, 5, 28), D(2027, 5, 26)))


def test_a_late_print_is_explained_as_the_close_projects_it():
    b = desk_book()
    base, late = desk_context(V), desk_context(W)
    projected = euribor_of(flat(W, 0.022), W)
    at_projection = desk_context(W, [(D(2027, 5, 26), projected)])
    assert b.npv(late) == pytest.approx(244346.05, abs=0.005)
    assert b.npv(at_projection) == pytest.approx(b.npv(late), rel=1e-12)
    for door in (b, b.trades[0]):
        report = door.explain(base, late)
        assert report.tie_out_residual() == pytest.approx(0.0, abs=1e-7)
        assert_same_ladder(report, door.explain(base, at_projection))
    # The surprise is the move from the base's projection (off 1 June's curve) to the close's.
    surprise = dict((leg_id, amount) for leg_id, _, amount in b.explain(base, late).legs())["FIXING_SURPRISE"]
    assert surprise != 0.0
    arrived = desk_context(W, [(D(2027, 5, 26), 0.0215)])
    assert b.explain(base, arrived).tie_out_residual() == pytest.approx(0.0, abs=1e-7)
    # A base that stored the print, under a close that lacks it: the surprise moves the trade from the stored print
    # to the close's projection.
    stored = desk_context(V, [(D(2027, 5, 26), 0.0215)], flag=False)
    report = b.explain(stored, late)
    assert report.tie_out_residual() == pytest.approx(0.0, abs=1e-7)
    assert_same_ladder(report, b.explain(stored, at_projection))
    assert report.legs()[-1][2] == pytest.approx(b.npv(late) - b.npv(arrived), rel=1e-9)


def test_the_refusal_stays_where_the_close_refuses_and_names_what_was_given():
    b = desk_book()
    base = desk_context(V)
    with pytest.raises(zz.KorvaneError, match=r"^explain reprice failed: .*no fixing for index EUR-EURIBOR-3M on reset "
                                              r"date 2027-05-26"):
        b.explain(base, desk_context(W, flag=False))
    # A rolled close holds its window's prints as rolled, not published: refused naming that close.
    seasoned = swap_book(("S", "EUR-EURIBOR-3M-IRS", "2Y", 0.021, 1e8, D(2027, 6, 3), D(2027, 5, 26)))
    with pytest.raises(zz.KorvaneError, match=r"^explain rung failed: target context's fixing for EUR-EURIBOR-3M on "
                                              r"2027-06-01 is itself synthesized, not published$"):
        seasoned.explain(base, base.roll_to(W, "rigid"))


# A week of closes, Monday to Friday. The IRS and the zero-coupon swap start on 2 June, their first EURIBOR print
# fixing on 31 May; the OIS, started in May, reads every ESTR print. The EURIBOR print of 31 May stays late from
# Tuesday to Thursday, ESTR's of 1 June on Wednesday and Thursday and of 2 June on Thursday; all arrive on Friday.
WEEK = [D(2027, 5, 31) + dt.timedelta(days=k) for k in range(5)]
LATE = {(EURIBOR, D(2027, 5, 31)): 0.0231, (ESTR, D(2027, 6, 1)): 0.0196, (ESTR, D(2027, 6, 2)): 0.0203}


def week_curves(day):
    k = WEEK.index(day)
    return flat(day, 0.02 + 0.0004 * k), flat(day, 0.022 - 0.0006 * k + 0.0002 * k * k)


def week_close(day, projections=False):
    """The close of `day`: ESTR printed on every TARGET day from April, EURIBOR from 31 May, each late print missing
    until Friday (or, with `projections`, stored at the close's own projection of it). Only Monday's close, which
    lacks no past print, does not project past resets."""
    estr_curve, euribor_curve = week_curves(day)
    c = zz.MarketContext(day)
    c.pin_discount("EUR", estr_curve)
    c.pin_projection(ESTR, estr_curve)
    c.pin_projection(EURIBOR, euribor_curve)
    prints = dict(LATE)
    d = D(2027, 4, 1)
    while d < day:
        if TARGET_DAYS.is_business_day(d):
            prints.setdefault((ESTR, d), 0.0195 + 0.0001 * (d.day % 5))
        d += dt.timedelta(days=1)
    for (index, fixed), value in prints.items():
        if not fixed < day:
            continue
        if (index, fixed) not in LATE or day == WEEK[-1]:
            c.set_fixing(index, fixed, value)
        elif projections:
            c.set_fixing(index, fixed, euribor_of(euribor_curve, day) if index == EURIBOR
                         else estr_of(estr_curve, day, fixed))
    if day != WEEK[0]:
        c.allow_projected_past_resets()
    return c


def week_book():
    return swap_book(("IRS", "EUR-EURIBOR-3M-IRS", "5Y", 0.022, 1e8, D(2027, 6, 2), D(2027, 5, 27)),
                     ("ZCS", "EUR-EURIBOR-3M-ZCS", "3Y", 0.021, -6e7, D(2027, 6, 2), D(2027, 5, 27)),
                     ("OIS", "EUR-ESTR-OIS", "1Y", 0.02, 8e7, D(2027, 5, 3), D(2027, 4, 29)))


def test_a_week_of_late_prints_ties_out_every_day_and_explains_their_arrival_as_surprise():
    book = week_book()
    for base_day, target_day in zip(WEEK, WEEK[1:]):
        base, target = week_close(base_day), week_close(target_day)
        at_projection = week_close(target_day, projections=True)
        for trade in book.trades:
            assert trade.npv(at_projection) == pytest.approx(trade.npv(target), rel=1e-12, abs=1e-6), trade.id
        report = book.explain(base, target)
        assert report.tie_out_residual() == pytest.approx(0.0, abs=1e-6), target_day
        assert report.npv_target() == pytest.approx(book.npv(target), abs=1e-9)
        surprise = dict((t, v) for t, v in report.leg_by_trade("FIXING_SURPRISE"))
        if target_day == WEEK[-1]:
            # Each print arrives at its published value: every trade reading one moves.
            assert all(abs(v) > 1.0 for v in surprise.values()), surprise
        else:
            assert_same_ladder(report, book.explain(base, at_projection))
            for trade in book.trades:
                assert_same_ladder(trade.explain(base, target), trade.explain(base, at_projection))


# Prints of other kinds a close may lack: a mark-to-market cross-currency swap's FX reset of 16 March (with that day's
# ESTR and SOFR), and a total-return swap's start price of its bond on 23 March, each read from the next close.
UST = zz.BondStatic("UST425", "USD", 0.0425, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2024, 11, 15), D(2034, 11, 15),
                    calc_type=1, settlement_days=1)


def fx_close(day, arrived=False, flag=True):
    c = zz.MarketContext(day)
    for ccy, index, r in (("USD", "USD-SOFR", 0.036 + 0.001 * (day.day % 2)), ("EUR", "EUR-ESTR", 0.019)):
        c.pin_discount(ccy, flat(day, r))
        c.pin_projection(index, flat(day, r))
    c.pin_discount(("EUR", "USD"), flat(day, 0.0178))
    c.add_rate(zz.ExchangeRate("EUR", "USD", 1.085 if day.day % 2 == 0 else 1.09))
    d = D(2025, 3, 1)
    while d < day:
        if d.weekday() < 5 and (arrived or d != D(2026, 3, 16)):
            for key, value in (("USD-SOFR", 0.036), ("EUR-ESTR", 0.019), ("FX-EURUSD", 1.087)):
                c.set_fixing(key, d, value)
        d += dt.timedelta(days=1)
    if flag:
        c.allow_projected_past_resets()
    return c


def trs_close(day, arrived=False, flag=True):
    c = zz.MarketContext(day)
    for pin in (lambda curve: c.pin_discount("USD", curve), lambda curve: c.pin_projection("USD-SOFR", curve),
                lambda curve: c.pin_repo("UST425", curve)):
        pin(flat(day, 0.037 + 0.0005 * (day.day % 2)))
    c.insert_security("UST425", UST)
    for k in range(1, 200):
        c.set_fixing("USD-SOFR", day - dt.timedelta(days=k), 0.037)
    if arrived:
        c.set_fixing("UST425", D(2026, 3, 23), 101.25)
    if flag:
        c.allow_projected_past_resets()
    return c


OTHER_PRINTS = {
    "FX reset": (fx_close, D(2026, 3, 16), D(2026, 3, 17), "USD",
                 zz.Product("EUR-USD-ESTR-SOFR-BASIS", "2Y").with_notional(5e7).with_fixed_rate(-0.0012)
                 .with_effective_date(D(2025, 3, 18)), D(2025, 3, 14)),
    "reset price": (trs_close, D(2026, 3, 23), D(2026, 3, 24), "USD",
                    zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying("UST425").with_funding_spread(0.0)
                    .with_notional(1e7), D(2026, 3, 23)),
}


@pytest.mark.parametrize("kind", OTHER_PRINTS)
def test_a_late_print_of_any_kind_moves_only_under_the_surprise(kind):
    close, base_day, late_day, ccy, product, traded = OTHER_PRINTS[kind]
    book = zz.Book("b", ccy)
    book.book(product, id="X", counterparty="C", trade_date=traded)
    base = close(base_day)
    late, arrived = close(late_day), close(late_day, arrived=True)
    report, published = book.explain(base, late), book.explain(base, arrived)
    assert report.tie_out_residual() == pytest.approx(0.0, abs=1e-6)
    assert published.tie_out_residual() == pytest.approx(0.0, abs=1e-6)
    # Every rung before the surprise reads the base's print, whatever the close holds of it.
    assert legs(report)[:-1] == legs(published)[:-1]
    assert report.legs()[-1][0] == "FIXING_SURPRISE" and report.legs()[-1][2] != published.legs()[-1][2]
    with pytest.raises(zz.KorvaneError, match=r"^explain reprice failed: "):
        book.explain(base, close(late_day, flag=False))


# A single-curve close projects every index off its discount curve, pinning no projection of its own: its prints are
# the trades' all the same. The IRS's first EURIBOR coupon fixed on 26 May; the OIS, started 3 May, reads every ESTR
# print. The base, rebuilt from the next day's fixing file, holds them all at 1.95%, ESTR's of its own day too.
SINGLE_BASE = {(EURIBOR, D(2027, 5, 26)): 0.0195,
               **{(ESTR, d): 0.0195 for d in (D(2027, 5, 3) + dt.timedelta(days=k) for k in range(30))
                  if TARGET_DAYS.is_business_day(d)}}
MOVED = [(EURIBOR, D(2027, 5, 26)), (ESTR, D(2027, 5, 20)), (ESTR, D(2027, 6, 1))]


def single_curve_close(day, prints):
    c = zz.MarketContext(day)
    c.pin_discount("EUR", flat(day, 0.02 + 0.0003 * (day - V).days))
    c.set_single_curve(True)
    for (index, fixed), value in prints.items():
        c.set_fixing(index, fixed, value)
    c.allow_projected_past_resets()
    return c


def single_curve_book():
    return swap_book(("IRS", "EUR-EURIBOR-3M-IRS", "2Y", 0.021, 1e8, D(2027, 5, 28), D(2027, 5, 26)),
                     ("OIS", "EUR-ESTR-OIS", "1Y", 0.02, 8e7, D(2027, 5, 3), D(2027, 4, 29)))


@pytest.mark.parametrize("case", ["restated", "lacked"])
def test_a_single_curve_close_moves_the_prints_it_changes_under_the_surprise(case):
    book = single_curve_book()
    base = single_curve_close(V, SINGLE_BASE)
    if case == "restated":
        target = single_curve_close(W, {**SINGLE_BASE, **dict(zip(MOVED, (0.0231, 0.025, 0.0214)))})
    else:
        target = single_curve_close(W, {k: v for k, v in SINGLE_BASE.items() if k not in MOVED})
    report = book.explain(base, target)
    assert report.tie_out_residual() == pytest.approx(0.0, abs=1e-6)
    assert report.legs()[-1][0] == "FIXING_SURPRISE"
    # The surprise is each trade's move from the base's prints to the close's, on the close's curves.
    unsurprised = single_curve_close(W, SINGLE_BASE)
    surprise = dict(report.leg_by_trade("FIXING_SURPRISE"))
    for trade in book.trades:
        assert surprise[trade.id] == pytest.approx(trade.npv(target) - trade.npv(unsurprised), rel=1e-9, abs=1e-6)
        assert abs(surprise[trade.id]) > 100.0


def test_a_print_the_close_publishes_for_a_day_the_base_projected_arrives_under_the_surprise():
    book = single_curve_book()
    base = single_curve_close(V, {k: v for k, v in SINGLE_BASE.items() if k[1] != V})
    report = book.explain(base, single_curve_close(W, {**SINGLE_BASE, (ESTR, V): 0.0214}))
    assert report.tie_out_residual() == pytest.approx(0.0, abs=1e-6)
    surprise = dict(report.leg_by_trade("FIXING_SURPRISE"))
    assert surprise["IRS"] == 0.0 and abs(surprise["OIS"]) > 10.0


# A base rebuilt from a later fixing file holds the next close's print already: its own valuation, a day before,
# projects that reset, and the next close reads the print it publishes, or projects the one it lacks.
@pytest.mark.parametrize("published", [None, 0.0231])
def test_a_print_the_base_holds_for_the_next_close_is_the_next_closes(published):
    book = swap_book(("S", "EUR-EURIBOR-3M-IRS", "2Y", 0.021, 1e8, D(2027, 6, 4), D(2027, 6, 1)))
    base = desk_context(V, [(W, 0.03)], flag=False)
    target = desk_context(W, [] if published is None else [(W, published)], flag=False)
    report = book.explain(base, target)
    assert report.tie_out_residual() == pytest.approx(0.0, abs=1e-6)
    assert report.npv_target() == book.npv(target)
