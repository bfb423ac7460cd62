"""A read values the context as it stood when the read began: another thread re-pinning curves into the same context
while reads run without the interpreter lock neither changes a read nor crashes it, by every door that reads a
context. The same holds for the other mutable objects a call reads without the lock: a market-data request reads the
counterparty master as it stood when the call began, and a Hull-White calibration fits on the context it began on.
And the record of scenario steps that a derived context shares with the one it was laid on still names, in a
refusal, every step of its own line and none of another's."""

import datetime as dt
import re
import threading

import pytest

import test_one_price as op
import test_swaptions as ts
import zadezozad as zz
from test_shocked_valuations import SHOCK, base_context, future_product

V = dt.date(2026, 3, 16)
CHANGES = 300  # the reads go on until the writer has changed the context this many times


def flat(rate):
    return zz.DiscountCurve.from_zero_rates(V, [(dt.date(2027, 3, 16), rate), (dt.date(2046, 3, 16), rate)])


def market(discount):
    ctx = zz.MarketContext(V)
    ctx.pin_discount("USD", discount)
    ctx.pin_projection("USD-SOFR", flat(0.037))
    return ctx


def book():
    # Long enough a read that the writer wakes while it runs; each trade resolves the curve anew.
    b = zz.Book("desk", "USD")
    for k in range(60):
        b.book(zz.Product("USD-SOFR-OIS", f"{1 + k % 30}Y").with_notional(1e6 * (1 + k % 7))
               .with_fixed_rate(0.03 + 0.0002 * k), id=f"T{k}", counterparty="BANK", trade_date=V)
    return b


def later_market():
    day = dt.date(2026, 3, 17)
    curve = zz.DiscountCurve.from_zero_rates(day, [(dt.date(2027, 3, 16), 0.036), (dt.date(2046, 3, 16), 0.036)])
    ctx = zz.MarketContext(day)
    ctx.pin_discount("USD", curve)
    ctx.pin_projection("USD-SOFR", curve)
    return ctx


def doors(ctx):
    swap = zz.Product("USD-SOFR-OIS", "10Y").with_notional(1e7).with_fixed_rate(0.037).build_in(ctx)
    b = book()
    portfolio = zz.Portfolio()
    portfolio.add_book(b)
    trade = b.trades[1]
    target, shift = later_market(), zz.Scenario("up").parallel("USD", 1.0)
    return {
        "instrument npv": swap.npv,
        "instrument risk_in": lambda c: swap.risk_in(c).npv,
        "trade npv": trade.npv,
        "book npv": b.npv,
        "book value": lambda c: b.value(c).npv,
        "book risk": lambda c: b.risk(c).npv,
        "portfolio npv": portfolio.npv,
        "book gamma": lambda c: b.gamma(c)["PARALLEL_GAMMA"],
        "book explain": lambda c: b.explain(c, target).npv_base(),
        "scenario": lambda c: zz.run_scenarios_compact([shift], portfolio, c)[0].npv,
        "rolled context": lambda c: swap.npv(c.roll_to(dt.date(2026, 3, 20))),
    }


def test_a_read_values_the_context_it_began_on_while_another_thread_re_pins_it():
    low, high = flat(0.03), flat(0.045)
    ctx = market(low)
    reads = doors(ctx)
    # A read on either state is exact; anything between them, or a crash, is a read the writer reached.
    allowed = {name: {read(market(low)), read(market(high))} for name, read in reads.items()}
    assert all(len(values) == 2 for values in allowed.values())
    spread, hazard = flat(0.002), zz.FlatHazardCurve(V, 0.01)
    changes, done, failures = [0], threading.Event(), []

    def write():
        # Swaps the curve every read resolves and grows the tables it is looked up in past their rehashes, and
        # a fixing series no read reads, which a rolled read's store shares until the roll writes its own.
        k = 0
        while not done.is_set():
            ctx.pin_discount("USD", high if k % 2 == 0 else low)
            ctx.pin_security_spread(f"US{k % 500:09d}", spread)
            ctx.pin_credit(f"ISSUER-{k % 500}", hazard)
            ctx.set_fixing("GBP-SONIA", V - dt.timedelta(days=1 + k % 400), 0.04)
            k += 1
            changes[0] = k

    def read():
        try:
            while changes[0] < CHANGES:
                for name, door in reads.items():
                    value = door(ctx)
                    if value not in allowed[name]:
                        failures.append((name, value))
        except Exception as error:  # reported with the others rather than lost in the thread
            failures.append(repr(error))
        finally:
            done.set()

    threads = [threading.Thread(target=read), threading.Thread(target=write)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    assert changes[0] >= CHANGES


def run_against(work, write, failures):
    """Runs `work` (a counted loop) on this thread while `write` loops on another from its first write on; the writer
    stops on a flag set once the loop is done, and is joined."""
    started, stop = threading.Event(), threading.Event()

    def writer():
        try:
            while True:
                write()
                started.set()
                if stop.is_set():
                    return
        except Exception as error:  # reported with the others rather than lost in the thread
            failures.append(repr(error))
            started.set()

    thread = threading.Thread(target=writer)
    thread.start()
    try:
        started.wait()
        work()
    finally:
        stop.set()
        thread.join()


def test_a_market_data_request_reads_the_counterparty_master_as_it_stood_when_the_call_began():
    book = zz.Book("m", "USD")
    for i, (name, where, product, trade_date, _) in enumerate(op.CASES):
        if where == "plain" and name not in op.NOT_DERIVED:
            book.book(product, id=f"T{i}", counterparty="C", trade_date=trade_date)
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    agreements = [zz.CounterpartyStatic("C", index) for index in ("USD-SOFR", "EUR-ESTR")]

    def master(agreement):
        m = zz.Counterparties()
        m.insert("C", agreement)
        return m

    doors = {"trade": book.trades[0], "book": book, "portfolio": portfolio}

    def request(door, m):
        r = door.market_data_request(op.V, reporting_ccy="USD", counterparties=m, recipes=op.request_recipes(),
                                     securities=op.securities())
        return tuple(r.quotes), tuple(r.fixings), tuple(r.fx), tuple(r.strips)

    # Each state's request by each door, single-threaded: a request of neither is one the writer reached.
    allowed = {name: {request(door, master(agreement)) for agreement in agreements} for name, door in doors.items()}
    assert all(len(requests) == 2 for requests in allowed.values())
    live = master(agreements[0])
    writes, failures = [0], []

    def write():
        live.insert("C", agreements[writes[0] % 2])
        writes[0] += 1

    def work():
        for _ in range(60):
            for name, door in doors.items():
                got = request(door, live)
                if got not in allowed[name]:
                    failures.append((name, got))

    try:
        run_against(work, write, failures)
    except zz.KorvaneError as error:  # a record torn while read reads as a currency no input holds
        failures.append(repr(error))
    assert failures == []
    assert writes[0] > 0


def test_a_hull_white_fit_on_a_strip_reads_the_context_it_began_on_while_another_thread_pins_into_it():
    curve = zz.DiscountCurve.from_discount_factors(ts.REF, ts.PILLARS)
    steeper = zz.DiscountCurve.from_discount_factors(ts.REF, [(d, f ** 1.2) for d, f in ts.PILLARS])
    strip = [(1, 5), (2, 5), (5, 10), (10, 10)]

    def market(projection):
        ctx = zz.MarketContext(ts.REF)
        ctx.pin_discount("EUR", curve)
        ctx.pin_swaption_vols("EUR", ts.surface())
        ctx.pin_projection("EUR-EURIBOR-6M", projection)
        return ctx

    def fit(ctx):
        report = ctx.calibrate_hull_white("EUR", strip=strip)
        return report.a, report.sigma, tuple(report.fits)

    # The fit of either projection is exact; one of neither read a projection the writer pinned mid-fit.
    allowed = {fit(market(curve)), fit(market(steeper))}
    assert len(allowed) == 2
    ctx = market(curve)
    pins, failures = [0], []

    def pin():
        ctx.pin_projection("EUR-EURIBOR-6M", steeper if pins[0] % 2 == 0 else curve)
        pins[0] += 1

    def work():
        for _ in range(200):
            got = fit(ctx)
            if got not in allowed:
                failures.append(got)

    run_against(work, pin, failures)
    assert failures == []
    assert pins[0] > 0


def refusal(ctx):
    with pytest.raises(zz.KorvaneError) as raised:
        future_product().build_in(base_context()).npv(ctx)
    return re.search(r"shocked by (.*): the shocked market", str(raised.value)).group(1)


def test_contexts_laid_on_one_step_name_their_own_steps_and_never_each_others():
    trunk = zz.Scenario("t").parallel("USD", 1.0).apply(base_context())
    left = SHOCK.apply(zz.Scenario("l").parallel("USD", 2.5).apply(trunk))
    right = SHOCK.apply(zz.Scenario("r").parallel("USD", -4.0).apply(trunk))
    wild = "projection:SOFR parallel +100000000bp"
    assert refusal(left) == f"USD parallel +1bp, USD parallel +2.5bp, {wild}"
    assert refusal(right) == f"USD parallel +1bp, USD parallel -4bp, {wild}"
    assert refusal(SHOCK.apply(trunk)) == f"USD parallel +1bp, {wild}"

