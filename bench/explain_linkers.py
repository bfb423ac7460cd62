"""The explain of a book of 1,000 US CPI-U linkers (TIPS of every maturity to 2054, long and short, a tenth of them
credit-risky) over two days, once across the publication of a CPI month that a third of them read and once over a
window that publishes none, beside Book.npv and the book's market-data request (the index months each linker reads,
a credit-risky face's among them).

The print moves its readers on the fixing surprise; without one the surprise moves nothing, so the two explains
should cost about the same, a few Book.npv each (one per rung, plus base, target and the memo). One core (the worker
pool sized to one thread and the process pinned to one CPU where the system allows), process CPU time, best of 5
interleaved rounds; the same script runs against any build:

    PYTHONPATH=build/release/python .venv/bin/python bench/explain_linkers.py
"""

import datetime as dt
import os
import time

os.environ["ZADEZOZAD_NUM_THREADS"] = "1"
if hasattr(os, "sched_setaffinity"):
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})

import zadezozad as zz  # noqa: E402
from bench_support import interleaved, load  # noqa: E402

D = dt.date
KEY = "CPURNSA"
BASE, TARGET = D(2027, 5, 12), D(2027, 5, 14)
APRIL = (D(2027, 4, 1), 333.659)


def history():
    out, day, level = {}, D(2014, 1, 1), 235.0
    while day <= D(2027, 3, 1):
        out[day] = level
        day, level = D(day.year + day.month // 12, day.month % 12 + 1, 1), level * 1.0028
    return out


PRINTS = history()


def statics():
    out = []
    for k in range(60):
        issue = D(2014 + k // 6, (1, 4, 7, 10, 1, 7)[k % 6], 15)
        maturity = D(issue.year + 5 + k % 25, issue.month, 15)
        static = zz.InflationBondStatic(f"TIPS{k}", "USD", KEY, PRINTS[D(issue.year, issue.month, 1)] * 0.99,
                                        0.00125 * (1 + k % 20), 3, "ACT/ACT.ICMA", "6M", 100.0, issue, maturity)
        out.append(static.with_credit_entity("ACME") if k % 10 == 0 else static.with_calc_type(65001))
    return out


STATICS = statics()
MASTER = zz.Securities()
for _static in STATICS:
    MASTER.insert_inflation(_static.instrument_id, _static)
FIXINGS = zz.Fixings()
for month, level in PRINTS.items():
    FIXINGS.set(KEY, month, level)
CURVE = zz.InflationCurve.from_zcis(
    BASE, zz.DiscountCurve.from_zero_rates(BASE, [(D(2060, 1, 2), 0.03)]), zz.PriceIndex.from_code("US-CPI-U"),
    PRINTS[D(2027, 2, 1)], [(D(2027 + y, 5, 12), 0.024) for y in (1, 2, 5, 10, 20, 30)], interp="loglinear",
    fixings=FIXINGS)


def market(day, published):
    ctx = zz.MarketContext(day)
    for month, level in PRINTS.items():
        ctx.set_fixing(KEY, month, level)
    if published:
        ctx.set_fixing(KEY, *APRIL)
    ctx.pin_discount("USD", zz.DiscountCurve.from_zero_rates(day, [(D(2060, 1, 2), 0.03)]))
    ctx.pin_inflation(KEY, CURVE)
    ctx.pin_credit("ACME", zz.FlatHazardCurve(D(2027, 1, 4), 0.015))
    ctx.pin_recovery("ACME", 0.4)
    ctx.set_securities(MASTER)
    return ctx


def book():
    b = zz.Book("linkers", "USD")
    for k in range(1000):
        static = STATICS[k % len(STATICS)]
        side = zz.SwapSide.RECEIVER if k % 3 else zz.SwapSide.PAYER
        b.add_trade(zz.Trade(f"L{k}", "CP", D(2026, 1, 5), side, 1e5 * (1 + k % 7),
                             zz.Product(zz.BondRef(static.instrument_id))))
    return b


def main():
    linkers = book()
    base, published, unpublished = market(BASE, False), market(TARGET, True), market(TARGET, False)
    report = linkers.explain(base, published)
    legs = {leg: amount for leg, _, amount in report.legs()}
    print(f"across the print: FIXING_SURPRISE {legs['FIXING_SURPRISE']:.6f}, residual "
          f"{report.tie_out_residual():.3e}")
    times = interleaved([
        ("npv", lambda: linkers.npv(base)),
        ("explain across a print", lambda: linkers.explain(base, published)),
        ("explain without one", lambda: linkers.explain(base, unpublished)),
        ("market-data request", lambda: linkers.market_data_request(BASE, securities=MASTER)),
    ], clock=time.process_time)
    for label, ms in times.items():
        print(f"{label:>24}: {ms:9.1f} ms ({ms / times['npv']:.1f} x npv)")
    print(f"load {load():.2f}")


if __name__ == "__main__":
    main()
