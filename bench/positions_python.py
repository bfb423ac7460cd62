"""A 10,000-swap book valued from Python: untaped NPV on one and eight pool threads, the recorded valuation
with quote-level risk, and eight sub-books valued at once from eight Python threads.

Run against a build:

    PYTHONPATH=build/dev/python .venv/bin/python bench/positions_python.py

The pool size is fixed when the library starts, so the one- and eight-thread NPV figures come from child
processes with ZADEZOZAD_NUM_THREADS set. Figures are the best of several repeats, in milliseconds.
"""

import datetime as dt
import os
import subprocess
import sys
import threading
import time

import zadezozad as zz
from bench_support import best

REF = dt.date(2025, 9, 17)
ZEROS = [(REF + dt.timedelta(days=int(365.25 * y)), 0.035 + 0.0004 * y) for y in (1, 2, 3, 5, 7, 10, 15, 20, 30, 40)]


def context():
    ctx = zz.MarketContext(REF)
    for ccy, index in (("USD", "USD-SOFR"), ("EUR", "EUR-EURIBOR-6M")):
        curve = zz.DiscountCurve.from_zero_rates(REF, ZEROS)
        ctx.pin_discount(ccy, curve)
        ctx.pin_projection(index, curve)
    ctx.pin_projection("EUR-ESTR", zz.DiscountCurve.from_zero_rates(REF, ZEROS))
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.1))
    return ctx


def book(count, name="B"):
    templates = [zz.template_by_code(code) for code in ("USD-SOFR-OIS", "EUR-EURIBOR-6M-IRS")]
    out = zz.Book(name)
    for k in range(count):
        product = zz.Product(templates[k % 2], f"{1 + k % 30}Y").with_fixed_rate(0.03 + 0.00001 * (k % 500))
        side = zz.SwapSide.PAYER if k % 3 else zz.SwapSide.RECEIVER
        out.add_trade(zz.Trade(f"T{k}", "", REF, side, 1e6, product))
    return out


def child_npv():
    ctx, b = context(), book(10_000)
    b.npv(ctx)
    print(best(lambda: b.npv(ctx)))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--npv":
        child_npv()
        return
    npv_at = {}
    for threads in (1, 8):
        env = dict(os.environ, ZADEZOZAD_NUM_THREADS=str(threads))
        out = subprocess.run([sys.executable, __file__, "--npv"], env=env, capture_output=True, text=True, check=True)
        npv_at[threads] = float(out.stdout)
        print(f"Book.npv, 10,000 swaps, {threads} pool thread(s): {npv_at[threads]:.1f} ms")
    ctx, whole = context(), book(10_000)
    start = time.perf_counter()
    whole.npv(ctx)
    print(f"cold first Book.npv (builds every instrument): {1e3 * (time.perf_counter() - start):.1f} ms")
    npv = best(lambda: whole.npv(ctx))
    value = best(lambda: whole.value(ctx), repeats=3)
    risk = best(lambda: whole.risk(ctx).measures([zz.Measure.par_dv01_bucketed(), zz.Measure.zero_dv01()]),
                repeats=3)
    # The recorded valuation runs on the calling thread's tape while npv fans out over the pool, so the
    # cost of risk is value over the one-thread npv; over this process's npv it is also the pool's speed-up.
    print(f"warm Book.npv {npv:.1f} ms, Book.value {value:.1f} ms ({value / npv_at[1]:.2f}x the one-thread npv, "
          f"{value / npv:.2f}x this process's), Book.risk + measures {risk:.1f} ms")
    subs = [book(1250, f"S{k}") for k in range(8)]
    for sub in subs:
        sub.value(ctx)
    sequential = best(lambda: [sub.value(ctx) for sub in subs], repeats=3)

    def together():
        threads = [threading.Thread(target=sub.value, args=(ctx,)) for sub in subs]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    parallel = best(together, repeats=3)
    print(f"eight 1,250-swap sub-books valued with risk: one after another {sequential:.1f} ms, "
          f"eight Python threads {parallel:.1f} ms ({sequential / parallel:.2f}x)")


if __name__ == "__main__":
    main()
