"""The memory a book's risk takes, family by family, at desk sizes.

Run against a build, on one library thread:

    ZADEZOZAD_NUM_THREADS=1 PYTHONPATH=build/release/python .venv/bin/python bench/book_risk_memory.py

Each case runs in a process of its own (its address space capped at 4 GB): the market and the book are built, the
book is valued once (`Book.npv`), then the call is timed, and the figure is how far the peak resident size rose
across it, beside its CPU seconds. A case that runs out of memory reports so. The cases: 10Y callable bonds with nine
calls on a Hull-White lattice (`Book.risk`, and `Portfolio.risk` of two books); 10Y EUR Bermudan swaptions with nine
exercises; CDX tranches of two series; CDX index CDS and 1Y-10Y CDS on a flat 30/360 hazard (each valued contract by
contract) over a daily discount curve; CDS on a log-cubic survival curve of 3,650 daily pillars (alone, and 2,000 over
a natural-cubic discount curve, read as it bends inside each segment), and of 3,699 over a 3,699-node discount curve. The goal of each (MB) is printed beside it.
"""

import datetime as dt
import math
import os
import resource
import subprocess
import sys
import time

V = dt.date(2026, 3, 16)

# (case, count, goal in MB)
CASES = [
    ("callables", 10, None), ("callables", 200, 100), ("callable portfolio", 100, 100),
    ("bermudans", 10, None), ("bermudans", 200, 100),
    ("tranches", 1000, None), ("tranches", 3000, 100),
    ("index cds", 1000, 100),
    ("cds 30/360", 2000, 100),
    ("cds log-cubic 3650", 10, 50),
    ("cds log-cubic 3650 over cubic", 2000, 100),
    ("cds log-cubic 3699 over 3699", 640, 500),
]


def daily_discount(zz, days=3699, interp="LogLinear"):
    nodes = [(V + dt.timedelta(days=k + 1), 0.035 + 0.002 * math.sin(k / 9)) for k in range(days)]
    return zz.DiscountCurve.from_zero_rates(V, nodes, interp=interp)


def annual_discount(zz, interp="LogLinear"):
    return zz.DiscountCurve.from_zero_rates(V, [(dt.date(2026 + k, 3, 16), 0.035 + 0.0004 * k) for k in range(1, 31)],
                                            interp=interp)


def callables(zz, count, name="callables"):
    ctx = zz.MarketContext(V)
    ctx.pin_discount("USD", annual_discount(zz))
    ctx.pin_hull_white("USD", 0.03, 0.01)
    s = zz.BondStatic("C10", "USD", 0.04, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, dt.date(2024, 2, 15),
                      dt.date(2036, 2, 15))
    ctx.insert_security("C10", s.with_call_schedule([zz.Callability.call(dt.date(2027 + y, 2, 15), clean=100.0)
                                                     for y in range(9)]))
    book = zz.Book(name, "USD")
    for k in range(count):
        product = zz.Product(zz.BondRef("C10")).with_notional(1e6 * (1 + k % 3))
        book.book(product.payer() if k % 2 else product, id=f"C{k}", counterparty="BANK", trade_date=V)
    return ctx, book


def bermudans(zz, count):
    ctx = zz.MarketContext(V)
    ctx.pin_discount("EUR", annual_discount(zz))
    ctx.pin_projection("EUR-EURIBOR-6M", zz.DiscountCurve.from_zero_rates(
        V, [(dt.date(2026 + k, 3, 16), 0.038 + 0.0004 * k) for k in range(1, 31)]))
    ctx.pin_hull_white("EUR", 0.03, 0.0097)
    # The fixed leg's accrual dates of a spot swap traded on V (from 18 March 2026, TARGET, modified following).
    exercises = [dt.date(2027, 3, 18), dt.date(2028, 3, 20), dt.date(2029, 3, 19), dt.date(2030, 3, 18),
                 dt.date(2031, 3, 18), dt.date(2032, 3, 18), dt.date(2033, 3, 18), dt.date(2034, 3, 20),
                 dt.date(2035, 3, 19)]
    book = zz.Book("bermudans", "EUR")
    for k in range(count):
        product = zz.Product("EUR-EURIBOR-6M-SWAPTION", "10Y").with_notional(1e8) \
            .with_fixed_rate(0.03 + 0.0005 * (k % 7)).with_exercise_dates(exercises)
        book.book(product, id=f"B{k}", counterparty="BANK", trade_date=V)
    return ctx, book


def credit_context(zz, discount):
    ctx = zz.MarketContext(V)
    ctx.pin_discount("USD", discount)
    return ctx


def tranches(zz, count):
    ctx = credit_context(zz, annual_discount(zz))
    for series in (44, 45):
        ctx.pin_credit(f"CDX.NA.IG.{series}", zz.FlatHazardCurve(V, 0.012 + 0.001 * (series - 44)))
        ctx.pin_recovery(f"CDX.NA.IG.{series}", 0.4)
        ctx.pin_base_correlation(f"CDX.NA.IG.{series}", zz.BaseCorrelationCurve(
            [(0.03, 0.15), (0.07, 0.25), (0.15, 0.35), (0.3, 0.5)]))
    bounds = [(0.0, 0.03), (0.03, 0.07), (0.07, 0.15), (0.15, 0.3)]
    book = zz.Book("tranches", "USD")
    for k in range(count):
        attach, detach = bounds[k % 4]
        product = zz.Product("CDX.NA.IG", "5Y").with_series(44 + k % 2).with_tranche(attach, detach) \
            .with_notional(1e7)
        book.book(product.payer() if k % 2 else product, id=f"T{k}", counterparty="BANK", trade_date=V)
    return ctx, book


def index_cds(zz, count):
    ctx = credit_context(zz, daily_discount(zz))
    for series in (44, 45):
        ctx.pin_credit(f"CDX.NA.IG.{series}", zz.FlatHazardCurve(V, 0.012 + 0.001 * (series - 44)))
        ctx.pin_recovery(f"CDX.NA.IG.{series}", 0.4)
    book = zz.Book("indices", "USD")
    for k in range(count):
        product = zz.Product("CDX.NA.IG", "5Y").with_series(44 + k % 2).with_notional(1e7)
        book.book(product.payer() if k % 2 else product, id=f"I{k}", counterparty="BANK", trade_date=V)
    return ctx, book


def single_names(count):
    """`credit_term_shocks`'s settled book of standard CDS, 1Y to 10Y, bought and sold, on one name."""
    from credit_term_shocks import settled_book
    return settled_book(count, 1)


def cds_30_360(zz, count):
    ctx = credit_context(zz, daily_discount(zz))
    ctx.pin_credit("E000", zz.FlatHazardCurve(V, 0.015, zz.DayCountFraction.THIRTY_360))
    ctx.pin_recovery("E000", 0.4)
    return ctx, single_names(count)


def log_cubic_survival(zz, pillars):
    def survival(k):
        t = (k + 1) / 365.0
        return math.exp(-(0.012 + 0.0005 * t) * t)
    return zz.SurvivalCurve(V, [(V + dt.timedelta(days=k + 1), survival(k)) for k in range(pillars)], interp="LogCubic")


def cds_log_cubic(zz, count, pillars, discount):
    ctx = credit_context(zz, discount)
    ctx.pin_credit("E000", log_cubic_survival(zz, pillars))
    ctx.pin_recovery("E000", 0.4)
    return ctx, single_names(count)


def build(zz, case, count):
    if case == "callables":
        return callables(zz, count)
    if case == "callable portfolio":
        ctx, first = callables(zz, count, "first")
        _, second = callables(zz, count, "second")
        portfolio = zz.Portfolio()
        portfolio.add_book(first)
        portfolio.add_book(second)
        return ctx, portfolio
    if case == "bermudans":
        return bermudans(zz, count)
    if case == "tranches":
        return tranches(zz, count)
    if case == "index cds":
        return index_cds(zz, count)
    if case == "cds 30/360":
        return cds_30_360(zz, count)
    if case == "cds log-cubic 3650":
        return cds_log_cubic(zz, count, 3650, annual_discount(zz))
    if case == "cds log-cubic 3650 over cubic":
        return cds_log_cubic(zz, count, 3650, annual_discount(zz, "NaturalCubic"))
    if case == "cds log-cubic 3699 over 3699":
        return cds_log_cubic(zz, count, 3699, daily_discount(zz))
    raise ValueError(case)


def run_case(case, count):
    """One case, in this process: prints its CPU seconds and the MB the peak rose across the call."""
    resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
    import zadezozad as zz
    ctx, container = build(zz, case, count)
    container.npv(ctx)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    start = time.process_time()
    try:
        container.risk(ctx)
    except MemoryError:
        print("MemoryError")
        return
    seconds = time.process_time() - start
    print(f"{seconds} {(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) / 1024.0}")


def main():
    env = dict(os.environ, ZADEZOZAD_NUM_THREADS=os.environ.get("ZADEZOZAD_NUM_THREADS", "1"))
    print(f"Book.risk memory, each case in its own process (ZADEZOZAD_NUM_THREADS={env['ZADEZOZAD_NUM_THREADS']}; "
          "MB the peak resident size rose across the call, CPU seconds)")
    for case, count, goal in CASES:
        out = subprocess.run([sys.executable, __file__, case, str(count)], capture_output=True, text=True, env=env)
        words = out.stdout.split()
        if out.returncode != 0 or not words:
            figure = f"failed ({out.stderr.strip().splitlines()[-1] if out.stderr.strip() else out.returncode})"
        elif words[0] == "MemoryError":
            figure = "MemoryError"
        else:
            figure = f"{float(words[1]):8.1f} MB {float(words[0]):7.2f} s"
        aim = f"(goal {goal} MB)" if goal else ""
        print(f"  {case:30s} {count:5d}  {figure}  {aim}")


if __name__ == "__main__":
    if len(sys.argv) == 3:
        run_case(sys.argv[1], int(sys.argv[2]))
    else:
        main()
