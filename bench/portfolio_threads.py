"""How a large portfolio's valuations scale with the pool: `Portfolio.npv`, `Portfolio.value` and
`Portfolio.risk` of two portfolios of two books each (100,000 swaps by default), at each pool size:

* desk: the mix of `book_quote_delta.py` (SOFR OIS and EURIBOR 6M, 1 to 30 years, booked over the last two
  years) on its recipe-calibrated curves and the desk's store;
* eur: EUR swaps booked today, EURIBOR 6M swaps in one book and ESTR OIS in the other, 1 to 30 years, both
  sides, on curves from `MarketContext.calibrate` (30 ESTR OIS and 20 EURIBOR 6M quotes, the Jacobian
  attached) with the EURIBOR 6M projection pinned from that bundle, and no fixing store.

The pool is sized once per process, so each count runs in its own child process with ZADEZOZAD_NUM_THREADS
set, pinned with taskset to the first that many cores of --cores (default 0-5). The children run in rounds,
the counts interleaved within each round, so a load that comes and goes falls on all of them; each figure
is the best over every round of the child's best of --repeats, in milliseconds, with the process CPU time
(all threads) of that repeat. The rows and totals of every count are checked against the first count's bit
for bit, per portfolio.

    PYTHONPATH=build/dev/python .venv/bin/python bench/portfolio_threads.py [--trades 100000]
        [--threads 1 6] [--rounds 3] [--cores 0-5] [--portfolios desk eur]
"""

import argparse
import hashlib
import json
import os
import struct
import subprocess
import sys
import time

import zadezozad as zz
from book_quote_delta import (IRS_TENORS, OIS_TENORS, REF, add_todays_fixing, calibrated_context, ramp,
                               trade_terms, zz_book)

MEASURES = ("npv", "value", "risk")
PORTFOLIOS = ("desk", "eur")


def rows_digest(result):
    """A digest of every row's id, currency and both values to the last bit."""
    h = hashlib.sha256()
    for trade_id, ccy, local, base in result.by_trade:
        h.update(f"{trade_id}|{ccy}|".encode())
        h.update(struct.pack("<dd", local, base))
    return h.hexdigest()


def desk_portfolio(count):
    ctx, _, _ = calibrated_context()
    add_todays_fixing(ctx)
    terms = list(trade_terms(count))
    half = count // 2
    portfolio = zz.Portfolio()
    portfolio.add_book(zz_book(terms[:half], "A"))
    portfolio.add_book(zz_book(terms[half:], "B"))
    return ctx, portfolio


def eur_portfolio(count):
    ctx = zz.MarketContext(REF)
    ois, irs = zz.template_by_code("EUR-ESTR-OIS"), zz.template_by_code("EUR-EURIBOR-6M-IRS")
    helpers = [zz.OisRateHelper(ois, REF, t, q) for t, q in zip(OIS_TENORS, ramp(0.0190, 0.0002, 30))]
    helpers += [zz.SwapRateHelper(irs, REF, t, q) for t, q in zip(IRS_TENORS, ramp(0.0224, 0.0003, 20))]
    curves, _ = ctx.calibrate("EUR", helpers)
    ctx.pin_projection("EUR-EURIBOR-6M", curves.forward("EUR-EURIBOR-6M"))
    portfolio = zz.Portfolio()
    for name, template, base_rate, trades in (("EURIBOR", irs, 0.024, count // 2), ("ESTR", ois, 0.021,
                                                                                    count - count // 2)):
        book = zz.Book(name, "EUR")
        for k in range(trades):
            product = zz.Product(template, f"{1 + k % 30}Y").with_fixed_rate(base_rate + 0.0001 * (k % 17))
            side = zz.SwapSide.PAYER if k % 3 else zz.SwapSide.RECEIVER
            book.add_trade(zz.Trade(f"{name}{k}", "", REF, side, 1e6 * (1 + k % 50), product))
        portfolio.add_book(book)
    return ctx, portfolio


def child(which, count, repeats):
    ctx, portfolio = (desk_portfolio if which == "desk" else eur_portfolio)(count)
    portfolio.npv(ctx)  # builds every instrument once
    calls = {"npv": lambda: portfolio.npv(ctx), "value": lambda: portfolio.value(ctx),
             "risk": lambda: portfolio.risk(ctx)}
    times = {key: [] for key in MEASURES}
    for _ in range(repeats):
        for key in MEASURES:
            start, cpu = time.perf_counter(), time.process_time()
            calls[key]()
            times[key].append((1e3 * (time.perf_counter() - start), 1e3 * (time.process_time() - cpu)))
    result = portfolio.value(ctx)
    out = {key: min(runs) for key, runs in times.items()}
    out["rows"] = rows_digest(result)
    out["npv_bits"] = struct.pack("<d", portfolio.npv(ctx)).hex()
    out["value_bits"] = struct.pack("<d", result.npv).hex()
    print(json.dumps(out))


def cores_arg(text):
    cores = []
    for part in text.split(","):
        low, _, high = part.partition("-")
        cores.extend(range(int(low), int(high or low) + 1))
    return cores


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trades", type=int, default=100_000)
    parser.add_argument("--threads", type=int, nargs="*", default=[1, 6])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--cores", default="0-5")
    parser.add_argument("--portfolios", nargs="*", choices=PORTFOLIOS, default=list(PORTFOLIOS))
    parser.add_argument("--child", choices=PORTFOLIOS)
    args = parser.parse_args()
    if args.child:
        child(args.child, args.trades, args.repeats)
        return
    cores = cores_arg(args.cores)
    if max(args.threads) > len(cores):
        sys.exit(f"{max(args.threads)} threads need as many cores; --cores gives {len(cores)}")
    print(f"{args.trades} swaps in two books per portfolio; load average {os.getloadavg()}")
    best = {(which, threads): {} for which in args.portfolios for threads in args.threads}
    digests = {which: set() for which in args.portfolios}
    for r in range(args.rounds):
        for which in args.portfolios:
            for threads in args.threads:
                env = dict(os.environ, ZADEZOZAD_NUM_THREADS=str(threads))
                command = ["taskset", "-c", ",".join(map(str, cores[:threads])), sys.executable, __file__,
                           "--child", which, "--trades", str(args.trades), "--repeats", str(args.repeats)]
                done = subprocess.run(command, env=env, capture_output=True, text=True, check=True)
                out = json.loads(done.stdout)
                digests[which].add((out["rows"], out["npv_bits"], out["value_bits"]))
                for key in MEASURES:
                    best[which, threads][key] = min(best[which, threads].get(key, (float("inf"),)), tuple(out[key]))
                print(f"round {r + 1}, {which}, {threads} thread(s): "
                      + ", ".join(f"{key} {out[key][0]:.1f} ms (cpu {out[key][1]:.1f})" for key in MEASURES)
                      + f"; load {os.getloadavg()[0]:.1f}", flush=True)
    low, high = min(args.threads), max(args.threads)
    for which in args.portfolios:
        for key in MEASURES:
            (slow, slow_cpu), (fast, fast_cpu) = best[which, low][key], best[which, high][key]
            print(f"{which} Portfolio.{key}: {slow:.1f} ms (cpu {slow_cpu:.1f}) on {low}, {fast:.1f} ms "
                  f"(cpu {fast_cpu:.1f}) on {high}: {slow / fast:.2f}x")
        print(f"{which}: rows and totals bit-identical on every count" if len(digests[which]) == 1
              else f"{which}: ROWS DIFFER: {digests[which]}")
    print(f"load average {os.getloadavg()}")


if __name__ == "__main__":
    main()
