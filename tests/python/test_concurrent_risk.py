"""Scenario runs, gamma, book risk and the P&L explain from several Python threads at once, on shared books and
contexts, while other threads calibrate and pin curves and edit a book of their own: every result is the one a
single thread gets."""

import threading

import zadezozad as zz
from test_explain import D0, D1, context, publish_rolled_fixings, quotes, recipes

ROUNDS = 3


def shared_book():
    # Large enough that its passes fan out over the worker pool, also inside the recordings of risk and scenarios.
    book = zz.Book("shared", "USD")
    ois = zz.template_by_code("USD-SOFR-OIS")
    for k in range(72):
        book.book(ois.swap(f"{1 + k % 30}Y", notional=1e6 * (1 + k % 7), fixed_rate=0.035 + 0.0001 * k,
                           side="payer" if k % 2 else "receiver"), id=f"T{k}", counterparty="C", trade_date=D0)
    return book


def test_risk_from_many_threads_is_the_single_thread_risk_while_others_write():
    base = context(D0)
    target = context(D1, shift=0.0003)
    publish_rolled_fixings(base, target)
    book = shared_book()
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    scenarios = [zz.Scenario(f"s{k}").parallel("USD", 2.0 * k - 5.0) for k in range(6)]

    def results():
        cube = zz.run_scenarios(scenarios, portfolio, base)
        return {
            "scenarios": [(name, cube.npv(name), cube.risk_frame(name).pillars()) for name in cube.scenarios()],
            "compact": [(row.name, row.npv, row.measures()) for row in
                        zz.run_scenarios_compact(scenarios, portfolio, base)],
            "gamma": book.gamma(base),
            "risk": book.risk(base).pillars(),
            "explain": book.explain(base, target).legs(),
        }

    def calibrate_and_pin():
        scratch = zz.MarketContext(D0, recipes=recipes())
        for k in range(2 * ROUNDS):
            curves, jacobian = zz.calibrate_curves("USD", D0, quotes(1e-4 * k), recipes=recipes(), jacobian=True)
            scratch.pin_calibrated("USD", curves, jacobian)
            book.npv(scratch)

    def edit_a_scratch_book():
        scratch = zz.Book("scratch", "USD")
        ois = zz.template_by_code("USD-SOFR-OIS")
        for k in range(4 * ROUNDS):
            scratch.book(ois.swap("5Y", notional=1e6, fixed_rate=0.04), id=f"S{k}", counterparty="C", trade_date=D0)
            scratch.value(base)
            if k % 2:
                assert scratch.remove_trade(f"S{k - 1}")

    expected = results()
    seen, failures = [], []

    def guarded(work):
        def run():
            try:
                work()
            except Exception as error:  # reported below with the others, rather than lost in the thread
                failures.append(repr(error))
        return run

    def read():
        for _ in range(ROUNDS):
            seen.append(results())

    threads = [threading.Thread(target=guarded(work))
               for work in (read, read, read, calibrate_and_pin, edit_a_scratch_book)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    assert len(seen) == 3 * ROUNDS
    for got in seen:
        for key in expected:
            assert got[key] == expected[key], key
