"""One 10Y SOFR swap on the calibrated USD/EUR market of book_quote_delta: `Trade.npv` beside `Trade.value`
alone and `Trade.value` followed by the PAR_DV01_BUCKETED ladder, in one run, with wall and CPU time per call.

    PYTHONPATH=build/release/python .venv/bin/python bench/one_trade_risk.py [--seconds N]

--seconds N only loops value + ladder for N seconds (for a profiler to attach to). --count CALL N only makes
N calls of CALL (npv, value or ladder: value + ladder), untimed, for instruction counts that a busy machine does
not disturb: the difference of two runs under `valgrind --tool=callgrind` divided by the difference in N is the
instruction count of one call, e.g.

    for n in 1000 3000; do PYTHONHASHSEED=0 PYTHONPATH=build/release/python valgrind --tool=callgrind \
        --callgrind-out-file=/dev/null .venv/bin/python bench/one_trade_risk.py --count ladder $n 2>&1 | grep refs; done

Fix PYTHONHASHSEED in both runs: with a random seed the interpreter's start-up alone varies by a million
instructions or more from run to run, which swamps a difference of a few thousand per call.
"""

import argparse
import datetime as dt
import os
import time

from book_quote_delta import REF, calibrated_context, ladder, zz_book


def per_call_us(call, number=2000, repeat=7):
    """Wall and process CPU microseconds per call in the fastest of `repeat` runs of `number` calls."""
    runs = []
    for _ in range(repeat):
        wall, cpu = time.perf_counter(), time.process_time()
        for _ in range(number):
            call()
        runs.append(((time.perf_counter() - wall) / number, (time.process_time() - cpu) / number))
    wall, cpu = min(runs)
    return 1e6 * wall, 1e6 * cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=0.0)
    parser.add_argument("--count", nargs=2, metavar=("CALL", "N"))
    args = parser.parse_args()
    ctx, _, _ = calibrated_context()
    one = zz_book([("ONE", "USD-SOFR-OIS", REF, 10, True, 0.038, 1e7)]).trades[0]
    one.npv(ctx)
    ladder(one.value(ctx))
    if args.count:
        call = {"npv": lambda: one.npv(ctx), "value": lambda: one.value(ctx),
                "ladder": lambda: ladder(one.value(ctx))}[args.count[0]]
        for _ in range(int(args.count[1])):
            call()
        return
    if args.seconds:
        end = time.perf_counter() + args.seconds
        while time.perf_counter() < end:
            ladder(one.value(ctx))
        return
    print(f"{dt.datetime.now(dt.timezone.utc):%H:%M} UTC, load average {os.getloadavg()}")
    npv, npv_cpu = per_call_us(lambda: one.npv(ctx))
    value, value_cpu = per_call_us(lambda: one.value(ctx))
    both, both_cpu = per_call_us(lambda: ladder(one.value(ctx)))
    rows = len(ladder(one.value(ctx))["PAR_DV01_BUCKETED"])
    print(f"one 10Y swap: Trade.npv {npv:.2f} us (cpu {npv_cpu:.2f}); Trade.value {value:.2f} us (cpu {value_cpu:.2f}); "
          f"Trade.value + PAR_DV01_BUCKETED ({rows} quotes) {both:.2f} us (cpu {both_cpu:.2f})")
    print(f"ratios to Trade.npv: value {value / npv:.2f}x, value + ladder {both / npv:.2f}x (cpu: value "
          f"{value_cpu / npv_cpu:.2f}x, value + ladder {both_cpu / npv_cpu:.2f}x)")


if __name__ == "__main__":
    main()
