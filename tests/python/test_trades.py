"""Trades booked from products, valued alone and in books and portfolios, with recorded risk."""

import datetime as dt
import math
import threading
import time

import pytest

import zadezozad as zz
from zadezozad import KorvaneError

D = dt.date
REF = D(2025, 9, 17)
USD = [(D(2026, 9, 17), 0.040), (D(2028, 9, 18), 0.038), (D(2030, 9, 17), 0.037), (D(2035, 9, 17), 0.039)]
SOFR = [(d, z + 0.001) for d, z in USD]


def context(usd=USD, sofr=SOFR):
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", zz.DiscountCurve.from_zero_rates(REF, usd))
    ctx.pin_projection("USD-SOFR", zz.DiscountCurve.from_zero_rates(REF, sofr))
    return ctx


def ois(tenor="5Y", rate=0.04):
    return zz.Product(zz.template_by_code("USD-SOFR-OIS"), tenor).with_fixed_rate(rate)


def trade(id="T1", tenor="5Y", rate=0.04, side=zz.SwapSide.PAYER, notional=1e6, trade_date=REF):
    return zz.Trade(id, "BANK", trade_date, side, notional, ois(tenor, rate))


def book_of(count, name="B"):
    book = zz.Book(name)
    for k in range(count):
        side = zz.SwapSide.PAYER if k % 2 else zz.SwapSide.RECEIVER
        book.add_trade(trade(f"T{k}", f"{1 + k % 10}Y", 0.035 + 0.0001 * k, side, 1e6 + 1e4 * k))
    return book


def bumped(zeros, i, h):
    return [(d, z + (h if k == i else 0.0)) for k, (d, z) in enumerate(zeros)]


# --- the trade class -------------------------------------------------------------------

@pytest.mark.parametrize("code, tenor, kind", [
    ("USD-SOFR-OIS", "5Y", "irs"), ("EUR-EURIBOR-3M-ZCS", "5Y", "irs"), ("EUR-EURIBOR-3M-FRA", "3M", "mm"),
])
def test_product_type(code, tenor, kind):
    product = zz.Product(zz.template_by_code(code), tenor).with_fixed_rate(0.03)
    assert zz.Trade("T", "", REF, zz.SwapSide.PAYER, 5, product).product_type == kind
    future = zz.Product(zz.template_by_code("USD-SOFR-3M-FUT"), "3M").with_contracts(1).with_fixed_rate(96.0)
    assert zz.Trade("F", "", REF, zz.SwapSide.PAYER, 5, future).product_type == "mm"


def test_trade_terms_and_duplicate():
    t = zz.Trade("T1", "", REF, zz.SwapSide.RECEIVER, 5, ois())
    assert (t.id, t.counterparty, t.trade_date, t.side, t.notional) == ("T1", "", REF, zz.SwapSide.RECEIVER, 5.0)
    assert t.counterparties() == [""]
    copy = t.duplicate("T1")
    assert (copy.id, copy.notional, copy.product_type) == ("T1", 5.0, "irs")
    for bad in (math.nan, math.inf, 1e19, -1e308):  # large ones would value to inf and risk to NaN
        with pytest.raises(KorvaneError, match="trade notional must be a finite number"):
            zz.Trade("T1", "", REF, zz.SwapSide.PAYER, bad, ois())
    assert zz.Trade("T0", "", REF, zz.SwapSide.PAYER, 0.0, ois()).npv(context()) == 0.0


def test_deal_terms_come_from_the_trade_not_the_product():
    ctx = context()
    product = ois().payer().with_notional(5e6)
    booked = zz.Trade("T", "", REF, zz.SwapSide.RECEIVER, 1e6, product)
    plain = zz.Trade("T", "", REF, zz.SwapSide.PAYER, 1e6, ois())
    assert booked.npv(ctx) == pytest.approx(-plain.npv(ctx), rel=1e-12)


# --- containers add up -------------------------------------------------------------------

@pytest.mark.parametrize("count", [63, 64, 65])
def test_book_value_is_the_sum_of_its_trades(count):
    ctx = context()
    book = book_of(count)
    trades = [t.npv(ctx) for t in book.trades]
    npv = book.npv(ctx)
    assert npv == math.fsum(trades) or npv == pytest.approx(math.fsum(trades), rel=1e-12)
    result = book.value(ctx)
    assert result.npv == pytest.approx(npv, rel=1e-12)
    assert [row[0] for row in result.by_trade] == [t.id for t in book.trades]
    assert [row[2] for row in result.by_trade] == pytest.approx(trades, rel=1e-12)
    assert result.npv == pytest.approx(math.fsum(row[3] for row in result.by_trade), rel=1e-12)
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    portfolio.add_book(book_of(3, "C"))
    assert portfolio.npv(ctx) == pytest.approx(npv + book_of(3).npv(ctx), rel=1e-12)
    assert portfolio.value(ctx).npv == pytest.approx(portfolio.npv(ctx), rel=1e-12)


def test_book_risk_matches_bump_and_reprice():
    """Pillar rows per unit zero rate of every curve, central differences, 1e-6 relative."""
    book = book_of(6)
    frame = book.risk(context())
    rows = {(role, node): value for role, _, node, _, value in frame.pillars()}
    h = 1e-6
    for role, zeros, arg in (("discount", USD, "usd"), ("projection", SOFR, "sofr")):
        for i in range(len(zeros)):
            up = book.npv(context(**{arg: bumped(zeros, i, h)}))
            down = book.npv(context(**{arg: bumped(zeros, i, -h)}))
            expected = (up - down) / (2 * h)
            assert rows.get((role, i), 0.0) == pytest.approx(expected, rel=1e-6, abs=1e-8 * abs(frame.npv))


# --- seasoned and matured ------------------------------------------------------------------

def weekdays(start, end):
    day = start
    while day < end:
        if day.weekday() < 5:
            yield day
        day += dt.timedelta(days=1)


def test_seasoned_trade_prices_from_stored_fixings_and_a_missing_one_is_named():
    seasoned = trade(trade_date=D(2024, 3, 15), tenor="3Y")
    ctx = context()
    with pytest.raises(KorvaneError, match="trade pricing failed: no fixing for index SOFR"):
        seasoned.npv(ctx)
    for day in weekdays(D(2024, 3, 1), REF):
        ctx.set_fixing("USD-SOFR", day, 0.043)
    value = seasoned.npv(ctx)
    assert math.isfinite(value) and value != 0.0
    frame = seasoned.risk(ctx)
    assert frame.npv == pytest.approx(value, rel=1e-12)
    assert frame.reset_ladder() and all(index == "SOFR" for index, _, _ in frame.reset_ladder())
    assert all(d < REF for _, d, _ in frame.reset_ladder())


def test_a_matured_trade_is_worth_nothing():
    matured = trade(trade_date=D(2019, 3, 15), tenor="2Y")
    ctx = context()
    assert matured.npv(ctx) == 0.0
    assert matured.value(ctx).npv == 0.0 and matured.risk(ctx).pillars() == []


# --- booking in one call -----------------------------------------------------------------------

def test_book_takes_terms_from_keywords_then_the_product():
    book = zz.Book("B")
    product = ois().with_id("P1").with_counterparty("CP").with_effective_date(REF).receiver().with_notional(2e6)
    t = book.book(product, id="K1")
    assert (t.id, t.counterparty, t.trade_date, t.side, t.notional) == ("K1", "CP", REF, zz.SwapSide.RECEIVER, 2e6)
    with pytest.raises(KorvaneError) as failure:
        book.book(ois())
    assert str(failure.value) == ("Book.book: no trade id \u2014 pass id=... or build the product with "
                                  ".with_id(...)")
    with pytest.raises(KorvaneError, match="no trade date"):
        book.book(ois().with_id("X").with_counterparty("C"))
    with pytest.raises(KorvaneError, match='trade id "K1" already exists in this book'):
        book.book(product, id="K1")
    assert [x.id for x in book.trades] == ["K1"]
    future = zz.Product(zz.template_by_code("USD-SOFR-3M-FUT"), "3M").with_fixed_rate(96.0).with_contracts(10)
    assert book.book(future.with_notional(7.0), id="F", counterparty="", trade_date=REF).notional == 10 * 1e6


TRS = zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying("US91282CJJ18").with_notional(1e7)
SWAPTION = zz.Product("USD-SOFR-SWAPTION", "1y5y").with_notional(1e7)
UNSTRUCK_SWAP = ("invalid build: a booked swap requires an explicit fixed rate (with_fixed_rate): without one the "
                 "ATM-par marker re-strikes it at par on every market; book the rate it was struck at, for example its "
                 "par_rate on the trade date's market")
UNSTRUCK_SWAPTION = ("invalid build: a booked swaption requires an explicit strike (with_fixed_rate): without one the "
                     "ATM-par marker re-strikes it at the money on every market; book the strike it was struck at, for "
                     "example the forward swap's par_rate on the trade date's market")


@pytest.mark.parametrize("product, refusal", [
    # A position carries the rate it was struck at: the ATM-par marker would re-strike it on every market.
    (zz.Product("USD-SOFR-OIS", "5Y").with_notional(1e7), UNSTRUCK_SWAP),
    (zz.Product("EUR-EURIBOR-6M-IRS", "7Y").with_notional(1e7).receiver(), UNSTRUCK_SWAP),
    (zz.Product("EUR-EURIBOR-3M-ZCS", "5Y").with_notional(1e7), UNSTRUCK_SWAP),
    (zz.template_by_code("USD-SOFR-OIS").swap("5Y", notional=1e7), UNSTRUCK_SWAP),
    (SWAPTION, UNSTRUCK_SWAPTION),
    (SWAPTION.receiver(), UNSTRUCK_SWAPTION),
    (zz.Product("USD-SOFR-OIS", "0Y").with_notional(1e7), "invalid tenor: 0Y"),
    (ois(rate=math.inf), "invalid build: fixed_rate inf is not finite"),
    (ois().with_contracts(10),
     "invalid build: with_contracts requires a rate-future template; USD-SOFR-OIS is an ois template"),
    (zz.Product("USD-SOFR-3M-FUT", "3M").with_notional(7.0), "rate-future build is missing a required field: contracts"),
    (zz.Product("USD-SOFR-3M-FUT", "3M").with_contracts(10), "rate-future build is missing a required field: fixed_rate"),
    (SWAPTION.with_exercise_dates([D(2026, 9, 21), D(2027, 9, 21)]),
     "invalid build: a Bermudan swaption requires an explicit strike (with_fixed_rate): the ATM-par marker has no "
     "single meaning across exercise dates"),
    (TRS, "TRS build is missing a required field: funding_spread; set it with with_funding_spread"),
    (TRS.with_funding_spread(math.inf), "invalid build: funding_spread inf is not finite"),
    (TRS.with_funding_spread(0.001).with_initial_price(0.0),
     "invalid build: the swap's initial price 0.0 must be a positive finite number"),
    (TRS.with_funding_spread(0.001).with_initial_price(-1.0),
     "invalid build: the swap's initial price -1.0 must be a positive finite number"),
    (TRS.with_funding_spread(0.001).with_initial_price(math.nan),
     "invalid build: the swap's initial price nan must be a positive finite number"),
    (zz.Product("TRS-FLOAT-FUNDING", "0Y").with_underlying("US91282CJJ18").with_funding_spread(0.001),
     "invalid tenor: 0Y"),
    (zz.Product("EUR-USD-ESTR-SOFR-BASIS", "0Y").with_notional(1e8), "invalid tenor: 0Y"),
    (zz.Product("EUR-USD-FXSWAP", "1Y").with_notional(1e7), "unsupported template group: EUR-USD-FXSWAP"),
    (zz.Product("USD-SOFR-DEPO", "3M"), "unsupported template group: USD-SOFR-DEPO"),
    (zz.Product("EUR-ESTR-EURIBOR-BASIS", "5Y"), "unsupported template group: EUR-ESTR-EURIBOR-BASIS"),
    # The bond's own terms are refused before the security is looked up, which booking cannot do.
    (zz.Product(zz.BondRef("US91282CJJ18")).with_forward_start("3M"),
     "invalid build: a bond forward requires an explicit strike (with_fixed_rate, the locked clean price per 100): "
     "construction reads no curve, so the fair strike cannot be solved at build time"),
    (zz.Product("CDX.NA.IG", "5Y").with_series(44).with_tranche(0.03, 0.07).with_index_factor(124 / 125),
     "invalid credit build: with_index_factor(0.992) does not apply to a tranche: a tranche's value reads no index "
     "factor, so book it without one (or 1.0)"),
])
def test_a_trade_that_can_never_value_is_refused_at_booking(product, refusal):
    """Refused naming the trade, by `Book.book` and `Trade` alike, and the book keeps valuing its good trades."""
    ctx = context()
    book = zz.Book("B")
    good = book.book(ois(), id="GOOD", counterparty="X", trade_date=REF)
    text = f'trade build failed for trade "BAD": {refusal}'
    with pytest.raises(KorvaneError) as failure:
        book.book(product, id="BAD", counterparty="X", trade_date=REF)
    assert str(failure.value) == text
    with pytest.raises(KorvaneError) as failure:
        zz.Trade("BAD", "X", REF, zz.SwapSide.RECEIVER, -1e6, product)
    assert str(failure.value) == text
    assert [t.id for t in book.trades] == ["GOOD"]
    assert book.npv(ctx) == good.npv(ctx)


def test_a_position_keeps_the_rate_it_was_struck_at():
    """A swap booked without its rate would be struck at par again on every close, worth nothing with a P&L that
    never moves; it is refused, and the same swap struck at that day's par rate books and moves with the market."""
    def close(day, rate):
        ctx = zz.MarketContext(day)
        curve = zz.DiscountCurve.from_zero_rates(day, [(D(2027, 12, 1), rate), (D(2040, 1, 1), rate)])
        ctx.pin_discount("USD", curve)
        ctx.pin_projection("USD-SOFR", curve)
        return ctx
    traded, next_day = D(2026, 12, 14), D(2026, 12, 15)
    unstruck = zz.Product("USD-SOFR-OIS", "5Y").with_notional(1e8)
    book = zz.Book("m", "USD")
    with pytest.raises(KorvaneError, match='trade build failed for trade "PAR": invalid build: a booked swap requires'):
        book.book(unstruck, id="PAR", counterparty="C", trade_date=traded)
    assert book.trades == []
    par = unstruck.build_in(close(traded, 0.035)).par_rate(close(traded, 0.035))
    book.book(unstruck.with_fixed_rate(par), id="PAR", counterparty="C", trade_date=traded)
    assert book.npv(close(traded, 0.035)) == pytest.approx(0.0, abs=1e-6)
    assert book.npv(close(next_day, 0.036)) == pytest.approx(4.3e5, rel=0.1)
    # The other doors take only booked trades, which carry their rate.
    book.duplicate_trade("PAR")
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    assert [t.id for b in portfolio.books for t in b.trades] == ["PAR", "PAR-1"]


def test_a_bond_trade_without_a_face_is_refused_at_booking():
    book = zz.Book("B")
    bond = zz.Product(zz.BondRef("NOT-IN-ANY-MASTER"))
    text = ('trade build failed for trade "BAD": invalid build: bond NOT-IN-ANY-MASTER: face amount 0.0 must be '
            'finite and non-zero')
    for forward in (bond, bond.with_forward_start("3M").with_fixed_rate(99.5)):
        with pytest.raises(KorvaneError) as failure:
            book.book(forward.with_notional(0.0), id="BAD", counterparty="X", trade_date=REF)
        assert str(failure.value) == text
        with pytest.raises(KorvaneError) as failure:
            zz.Trade("BAD", "X", REF, zz.SwapSide.RECEIVER, 0.0, forward)
        assert str(failure.value) == text
    assert book.trades == []
    # A tranche takes an index factor of 1, which changes nothing.
    tranche = zz.Product("CDX.NA.IG", "5Y").with_series(44).with_tranche(0.03, 0.07).with_notional(1e7)
    ctx = zz.MarketContext(REF)
    assert tranche.with_index_factor(1.0).build_in(ctx).attach == tranche.build_in(ctx).attach


def fixed_accrual_starts(code, tenor):
    swap = zz.Product(code, tenor).build_in(zz.MarketContext(REF))
    records = swap.cashflow_records(zz.DiscountCurve.from_zero_rates(REF, USD))
    return sorted({s for s, leg in zip(records["accrual_start"], records["leg"]) if leg == "Fixed"})


@pytest.mark.parametrize("product", [
    lambda: TRS.with_funding_spread(0.001),
    lambda: zz.Product(zz.BondRef("US91282CJJ18")).with_notional(1e6),
    lambda: zz.Product("EUR-USD-ESTR-SOFR-BASIS", "5Y").with_notional(1e8),
    lambda: SWAPTION.with_fixed_rate(0.04),
    lambda: SWAPTION.with_fixed_rate(0.04).with_exercise_dates(fixed_accrual_starts("USD-SOFR-OIS", "1y5y")),
], ids=["trs", "bond", "cross-currency", "european", "bermudan"])
def test_a_trade_books_short_and_long_and_waits_for_what_only_the_market_holds(product):
    """A security the master does not hold yet, or an FX spot, is the pricing context's to supply: such trades book
    and refuse at valuation as before. No kind refuses the sold side or a negative notional at booking."""
    book = zz.Book("B")
    for k, (side, notional) in enumerate(((zz.SwapSide.PAYER, 1e6), (zz.SwapSide.RECEIVER, 1e6),
                                          (zz.SwapSide.PAYER, -1e6))):
        book.add_trade(zz.Trade(f"T{k}", "X", REF, side, notional, product()))
    assert len(book.trades) == 3


def test_edits_and_copies():
    book = zz.Book("B")
    book.add_trade(trade("X"))
    with pytest.raises(KorvaneError):
        book.add_trade(trade("X"))
    assert len(book.trades) == 1
    assert [book.duplicate_trade("X") for _ in range(3)] == ["X-1", "X-2", "X-3"]
    assert book.trades[-1].id == "X-3"
    assert book.remove_trades(["X-1", "X-1", "Z"]) == 1
    assert book.remove_trade("X") is True
    book.add_trade(trade("X"))
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    portfolio.books[0].add_trade(trade("Y"))
    assert len(portfolio.books[0].trades) == len(book.trades)


def test_scattered_removals_keep_order_and_the_survivors_value_as_their_own_book():
    ctx = context()
    book = book_of(120)
    kept = [f"T{k}" for k in range(1, 120, 4)]
    holder = zz.Portfolio()
    holder.add_book(book)
    for n, k in enumerate(sorted((k for k in range(120) if k % 4 != 1), key=lambda k: k * 37 % 120)):
        if n % 5:
            assert book.remove_trade(f"T{k}") is True
        else:
            assert book.remove_trades([f"T{k}", f"T{k}", "absent"]) == 1
    assert book.remove_trade("T0") is False and book.remove_trades(["T0", "absent"]) == 0
    assert [t.id for t in book.trades] == kept
    survivors = zz.Book("S")
    for t in book_of(120).trades:
        if t.id in kept:
            survivors.add_trade(t)
    assert book.npv(ctx) == survivors.npv(ctx)
    ladders = [[(repr(key), value) for key, value in b.value(ctx).risk()] for b in (book, survivors)]
    assert ladders[0] == ladders[1]
    assert len(holder.books[0].trades) == 120
    # Removed ids book again, at the end; duplicates find their trade among the survivors.
    book.add_trade(trade("T0"))
    assert book.duplicate_trade("T5") == "T5-1"
    assert [t.id for t in book.trades][-3:] == ["T117", "T0", "T5-1"]
    with pytest.raises(KorvaneError, match='no trade with id "T2"'):
        book.duplicate_trade("T2")


def test_an_edit_while_the_book_is_valued_elsewhere_is_refused_at_once():
    book = book_of(400)
    ctx = context()
    refused = threading.Event()
    refusals = []

    # The valuing thread keeps valuing until an edit has been refused, so the
    # editing loop meets a valuation however the two threads are scheduled;
    # the count and the time only bound a failure.
    def value_until_refused():
        for _ in range(10_000):
            if refused.is_set():
                return
            book.value(ctx)

    worker = threading.Thread(target=value_until_refused)
    worker.start()
    deadline = time.monotonic() + 120
    while worker.is_alive() and not refused.is_set() and time.monotonic() < deadline:
        try:
            book.remove_trade("absent")
        except KorvaneError as error:
            refusals.append(str(error))
            refused.set()
    refused.set()
    worker.join()
    assert refusals and "already borrowed" in refusals[0]
    assert len(book.trades) == 400


# --- results --------------------------------------------------------------------------------

def test_result_rows_and_market_input_ids():
    result = book_of(2).value(context())
    rows = result.risk()
    first, again = rows[0][0], result.risk()[0][0]
    assert first is not again and first != again
    assert (first.curve_role, first.curve_key, first.node_index) == ("discount", "USD", 0)
    assert first.date == USD[0][0]
    assert repr(first) == "MarketInputId(discount:USD#0)"
    assert [(r[0].curve_role, r[1]) for r in rows] == [(p[0], p[4]) for p in result.risk_frame().pillars()]
    report = result.measures([zz.Measure.npv(), zz.Measure.theta(), zz.Measure.zero_dv01()], theta=-1.5)
    assert report["PV"] == result.npv and report["THETA"] == -1.5
    # A covariance that does not fit the ladder makes VAR None instead of raising.
    assert result.measures([zz.Measure.parametric_var(0.99)], covariance=[[1.0]])["VAR"] is None


@pytest.mark.parametrize("mode", ["implied", "rigid"])
@pytest.mark.parametrize("days, target", [(1, D(2025, 9, 18)), (3, D(2025, 9, 22)), (5, D(2025, 9, 24))])
def test_theta_rolls_weekdays_and_divides_by_the_count(mode, days, target):
    ctx = context()
    book = book_of(2)
    result = book.value(ctx)
    expected = (book.npv(ctx.roll_to(target, mode)) - result.npv) / days
    assert result.theta(ctx, days, mode.upper()) == pytest.approx(expected, rel=1e-12)


@pytest.mark.parametrize("mode", ["implied", "rigid"])
def test_theta_of_one_fixed_flow_on_a_flat_curve_is_its_closed_form(mode):
    """A 1Y SOFR OIS projected on a zero curve has one fixed flow and coupons of exactly 0. On a flat continuous
    ACT/365 discount curve it is worth -N K tau exp(-r (pay - t) / 365) at every date t, whichever roll mode moves
    the curves along."""
    r, n, k = 0.03, 1e6, 0.04
    pay, tau = D(2026, 9, 23), 367 / 360  # 2025-09-19 to 2026-09-21 ACT/360, paid two days later
    ctx = context([(D(2026, 9, 17), r), (D(2035, 9, 17), r)], [(D(2026, 9, 17), 0.0), (D(2035, 9, 17), 0.0)])
    result = trade("F", "1Y", k).value(ctx)

    def worth(t):
        return -n * k * tau * math.exp(-r * (pay - t).days / 365)

    assert result.npv == pytest.approx(worth(REF), rel=1e-12)
    for days, target in [(1, D(2025, 9, 18)), (3, D(2025, 9, 22)), (5, D(2025, 9, 24)), (12, D(2025, 10, 3))]:
        expected = (worth(target) - worth(REF)) / days
        assert result.theta(ctx, days, mode) == pytest.approx(expected, rel=1e-9)


def test_by_trade_columns_go_straight_into_a_data_frame():
    pandas = pytest.importorskip("pandas")
    result = book_of(3).value(context())
    table = pandas.DataFrame(result.by_trade_columns())
    assert list(table.columns) == ["trade_id", "ccy", "npv_local", "npv_base"]
    assert table["npv_base"].sum() == pytest.approx(result.npv, rel=1e-12)


# --- quote-level risk through a calibration Jacobian -------------------------------------------

OIS_QUOTES = [("1Y", 0.040), ("2Y", 0.038), ("3Y", 0.037), ("5Y", 0.036), ("7Y", 0.0365), ("10Y", 0.037)]


def calibrated_context(quotes=OIS_QUOTES):
    calibrator = zz.CurveCalibrator(REF)
    for tenor, quote in quotes:
        calibrator.add_helper(zz.OisRateHelper(zz.template_by_code("USD-SOFR-OIS"), REF, tenor, quote))
    curves, jacobian = calibrator.calibrate_lm()
    ctx = zz.MarketContext(REF)
    ctx.pin_calibrated("USD", curves)  # one curve, discounting and projecting SOFR
    return ctx, jacobian


def test_par_rate_sensitivities_match_a_one_basis_point_recalibration():
    ctx, jacobian = calibrated_context()
    book = zz.Book("B")
    book.add_trade(trade("T1", "4Y", 0.035))
    frame = book.risk(ctx)
    rows = frame.par_rate_sensitivities(jacobian)
    assert len(rows) == len(OIS_QUOTES) and all(label.startswith("discount:") for label, _ in rows)
    h = 1e-4
    for j, (_, value) in enumerate(rows):
        up = [(t, q + (h if k == j else 0.0)) for k, (t, q) in enumerate(OIS_QUOTES)]
        down = [(t, q - (h if k == j else 0.0)) for k, (t, q) in enumerate(OIS_QUOTES)]
        expected = (book.npv(calibrated_context(up)[0]) - book.npv(calibrated_context(down)[0])) / (2 * h)
        assert value == pytest.approx(expected, rel=1e-6, abs=1e-9 * abs(frame.npv))
    par = frame.measures(jacobian=jacobian)["PAR_DV01_BUCKETED"]
    assert par == [(label, pytest.approx(value * 1e-4)) for label, value in rows]

    _, other = calibrated_context(OIS_QUOTES[:3])
    with pytest.raises(KorvaneError, match="has no row in the supplied Jacobian"):
        frame.par_rate_sensitivities(other)
    assert frame.measures(jacobian=other)["PAR_DV01_BUCKETED"] is None


def test_quote_ladder_labels_follow_the_calibration_pinned_when_valued():
    ctx = zz.MarketContext(REF)
    swap = trade("T1", "4Y", 0.035)
    valued = []
    for quotes in (OIS_QUOTES, OIS_QUOTES[:4]):
        calibrator = zz.CurveCalibrator(REF)
        for tenor, quote in quotes:
            calibrator.add_helper(zz.OisRateHelper(zz.template_by_code("USD-SOFR-OIS"), REF, tenor, quote))
        curves, jacobian = calibrator.calibrate_lm()
        ctx.pin_calibrated("USD", curves, jacobian)  # the second pin replaces the first set
        ctx.pin_projection("USD-SOFR", curves.discount())
        labels = [f"discount:{d.isoformat()}" for d, _ in curves.discount().pillars()[1:]]
        valued.append((swap.value(ctx), labels, jacobian))
    assert valued[0][1] != valued[1][1]
    for result, labels, jacobian in valued:
        for _ in range(2):  # the second read reuses the labels the first built
            ladder = result.measures([zz.Measure.par_dv01_bucketed()])["PAR_DV01_BUCKETED"]
            assert [label for label, _ in ladder] == labels
        explicit = result.measures([zz.Measure.par_dv01_bucketed()], jacobian=jacobian)["PAR_DV01_BUCKETED"]
        assert explicit == ladder


def test_quote_ladder_labels_never_come_from_a_freed_calibration():
    # Each round's calibration is dropped once the next has been read, so its
    # memory is free for a later calibration with other pillar dates; the
    # previous round's result is read again between rounds.
    swap = trade("T1", "4Y", 0.035)
    ladder = lambda result: result.measures([zz.Measure.par_dv01_bucketed()])["PAR_DV01_BUCKETED"]
    previous = None
    for quotes in (OIS_QUOTES, OIS_QUOTES[:4], OIS_QUOTES[1:], OIS_QUOTES[2:5]) * 3:
        ctx = zz.MarketContext(REF)
        calibrator = zz.CurveCalibrator(REF)
        for tenor, quote in quotes:
            calibrator.add_helper(zz.OisRateHelper(zz.template_by_code("USD-SOFR-OIS"), REF, tenor, quote))
        curves, jacobian = calibrator.calibrate_lm()
        ctx.pin_calibrated("USD", curves, jacobian)
        ctx.pin_projection("USD-SOFR", curves.discount())
        labels = [f"discount:{d.isoformat()}" for d, _ in curves.discount().pillars()[1:]]
        result = swap.value(ctx)
        del ctx, calibrator, curves, jacobian
        assert [label for label, _ in ladder(result)] == labels
        if previous is not None:
            assert [label for label, _ in ladder(previous[0])] == previous[1]
        previous = (result, labels)


def test_one_trade_measures_read_the_frame_it_recorded_through_every_door():
    # A EUR calibration is pinned first, so the ladder's join walks a Jacobian
    # that claims none of the swap's pillars before the USD one; the swap reads
    # the USD curve as its discount curve and again as its SOFR projection.
    ctx = zz.MarketContext(REF)
    for ccy, code in (("EUR", "EUR-ESTR-OIS"), ("USD", "USD-SOFR-OIS")):
        calibrator = zz.CurveCalibrator(REF)
        for tenor, quote in OIS_QUOTES:
            calibrator.add_helper(zz.OisRateHelper(zz.template_by_code(code), REF, tenor, quote))
        curves, jacobian = calibrator.calibrate_lm()
        ctx.pin_calibrated(ccy, curves, jacobian)
    ctx.pin_projection("USD-SOFR", curves.discount())
    labels = [f"discount:{d.isoformat()}" for d, _ in curves.discount().pillars()[1:]]
    M = zz.Measure
    measures = [M.npv(), M.zero_dv01(), M.zero_dv01_bucketed(), M.zero_dv01_by_curve(), M.zero_dv01_by_role(),
                M.par_dv01_bucketed()]
    long, short = (trade(f"T{side}", "7Y", 0.036, side) for side in (zz.SwapSide.PAYER, zz.SwapSide.RECEIVER))

    result = long.value(ctx)
    frame = result.risk_frame()
    report = result.measures(measures)
    assert {r[0].curve_role for r in result.risk()} == {"discount", "projection"}
    assert report == frame.measures(measures) == long.risk(ctx).measures(measures)
    assert [label for label, _ in report["PAR_DV01_BUCKETED"]] == labels
    # The frame is a copy: it reads the same once the result is gone.
    del result
    assert frame.measures(measures) == report

    mirrored = short.value(ctx).measures(measures)
    assert mirrored["PAR_DV01_BUCKETED"] == [(label, -value) for label, value in report["PAR_DV01_BUCKETED"]]
    assert mirrored["ZERO_DV01"] == -report["ZERO_DV01"]


def test_a_foreign_trade_is_translated_in_its_book_only():
    ctx = context()
    ctx.pin_discount("EUR", zz.DiscountCurve.from_zero_rates(REF, USD))
    ctx.pin_projection("EUR-EURIBOR-6M", zz.DiscountCurve.from_zero_rates(REF, SOFR))
    euro = zz.Trade("E1", "", REF, zz.SwapSide.PAYER, 1e6,
                    zz.Product(zz.template_by_code("EUR-EURIBOR-6M-IRS"), "5Y").with_fixed_rate(0.03))
    book = zz.Book("B", "USD")
    book.add_trade(euro)
    with pytest.raises(KorvaneError, match="book FX translation failed"):
        book.npv(ctx)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.1))
    local = euro.npv(ctx)
    assert book.npv(ctx) == pytest.approx(1.1 * local, rel=1e-12)
    [(trade_id, ccy, npv_local, npv_base)] = book.value(ctx).by_trade
    assert (trade_id, ccy) == ("E1", "EUR")
    assert npv_local == pytest.approx(local, rel=1e-12) and npv_base == pytest.approx(1.1 * local, rel=1e-12)
    [(pair, delta)] = book.risk(ctx).fx_deltas()
    assert pair == "EUR/USD" and delta == pytest.approx(local, rel=1e-12)  # d(rate x local) / d rate
    # Rows and columns name each trade's own currency, in either form.
    book.add_trade(zz.Trade("U1", "", REF, zz.SwapSide.PAYER, 1e6,
                            zz.Product(zz.template_by_code("USD-SOFR-OIS"), "5Y").with_fixed_rate(0.03)))
    book.add_trade(euro.duplicate("E2"))
    result = book.value(ctx)
    assert [(trade_id, ccy) for trade_id, ccy, _, _ in result.by_trade] == [("E1", "EUR"), ("U1", "USD"), ("E2", "EUR")]
    assert list(zip(*result.by_trade_columns().values())) == result.by_trade
