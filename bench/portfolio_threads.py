"""How a large portfolio's valuations scale with the pool: `Portfolio.npv`, `Portfolio.value` and
`Portfolio.risk` of two books (100,000 swaps by default, the mix of `book_quote_delta.py`: SOFR OIS and
EURIBOR 6M, 1 to 30 years, one in ten seasoned) on the desk's store, at each pool size.

The pool is sized once per process, so each count runs in its own child process with ZADEZOZAD_NUM_THREADS
set, pinned with taskset to the first that many cores of --cores (default 0-5). The children run in rounds,
the counts interleaved within each round, so a load that comes and goes falls on all of them; each figure
is the best over every round of the child's best of --repeats, in milliseconds. The rows of every count are
checked against the first count's bit for bit.

    PYTHONPATH=build/dev/python .venv/bin/python bench/portfolio_threads.py [--trades 100000]
        [--threads 1 6] [--rounds 3] [--cores 0-5]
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
from book_quote_delta import add_todays_fixing, calibrated_context, trade_terms, zz_book

MEASURES = ("npv", "value", "risk")


def rows_digest(result):
    """A digest of every row's id, currency and both values to the last bit."""
    h = hashlib.sha256()
    for trade_id, ccy, local, base in result.by_trade:
        h.update(f"{trade_id}|{ccy}|".encode())
        h.update(struct.pack("<dd", local, base))
    return h.hexdigest()


def child(count, repeats):
    ctx, _, _ = calibrated_context()
    add_todays_fixing(ctx)
    terms = list(trade_terms(count))
    half = count // 2
    portfolio = zz.Portfolio()
    portfolio.add_book(zz_book(terms[:half], "A"))
    portfolio.add_book(zz_book(terms[half:], "B"))
    portfolio.npv(ctx)  # builds every instrument once
    calls = {"npv": lambda: portfolio.npv(ctx), "value": lambda: portfolio.value(ctx),
             "risk": lambda: portfolio.risk(ctx)}
    times = {key: [] for key in MEASURES}
    for _ in range(repeats):
        for key in MEASURES:
            start = time.perf_counter()
            calls[key]()
            times[key].append(1e3 * (time.perf_counter() - start))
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
    parser.add_argument("--child", action="store_true")
    args = parser.parse_args()
    if args.child:
        child(args.trades, args.repeats)
        return
    cores = cores_arg(args.cores)
    if max(args.threads) > len(cores):
        sys.exit(f"{max(args.threads)} threads need as many cores; --cores gives {len(cores)}")
    print(f"{args.trades} swaps in two books; load average {os.getloadavg()}")
    best = {threads: {} for threads in args.threads}
    digests = {}
    for r in range(args.rounds):
        for threads in args.threads:
            env = dict(os.environ, ZADEZOZAD_NUM_THREADS=str(threads))
            command = ["taskset", "-c", ",".join(map(str, cores[:threads])), sys.executable, __file__, "--child",
                       "--trades", str(args.trades), "--repeats", str(args.repeats)]
            out = json.loads(subprocess.run(command, env=env, capture_output=True, text=True, check=True).stdout)
            digests.setdefault(threads, set()).add((out["rows"], out["npv_bits"], out["value_bits"]))
            for key in MEASURES:
                best[threads][key] = min(best[threads].get(key, float("inf")), out[key])
            print(f"round {r + 1}, {threads} thread(s): " + ", ".join(f"{key} {out[key]:.1f} ms" for key in MEASURES)
                  + f"; load {os.getloadavg()[0]:.1f}", flush=True)
    low, high = min(args.threads), max(args.threads)
    for key in MEASURES:
        print(f"Portfolio.{key}: {best[low][key]:.1f} ms on {low}, {best[high][key]:.1f} ms on {high}: "
              f"{best[low][key] / best[high][key]:.2f}x")
    seen = set().union(*digests.values())
    print("rows and totals bit-identical on every count" if len(seen) == 1 else f"ROWS DIFFER: {digests}")


if __name__ == "__main__":
    main()
