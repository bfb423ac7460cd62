"""Scenario runs, central gamma and the P&L explain of the 10,000-swap book (bench/positions_python.py).

Run against a build:

    PYTHONPATH=build/release/python .venv/bin/python bench/scenarios_python.py [--scenarios N] [--against DIR]

The pool size is fixed when the library starts, so every figure comes from a child process with
ZADEZOZAD_NUM_THREADS set; peak memory is the child's maximum resident set. Times are seconds, wall and
the child's CPU. `--against DIR` runs every figure also on the package in DIR (another build's
`python` directory), alternating the two builds, so both are measured under the same load.
"""

import datetime as dt
import json
import os
import resource
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from positions_python import REF, book, context  # noqa: E402

import zadezozad as zz  # noqa: E402

SCENARIOS = int(os.environ.get("SCENARIOS", "1000"))


def scenarios():
    """Parallel shifts of both discount curves and key rates of both projection curves, and a one-day roll."""
    out = [zz.Scenario("roll").translate(REF + dt.timedelta(days=1))]
    k = 0
    while len(out) < SCENARIOS:
        bp = (k % 41) - 20.0
        if k % 2:
            out.append(zz.Scenario(f"p{k:04d}").parallel("USD", bp).parallel("EUR", -bp / 2))
        else:
            pillar = REF + dt.timedelta(days=365 * (1 + k % 30))
            target = "projection:USD-SOFR" if k % 4 else "projection:EUR-EURIBOR-6M"
            out.append(zz.Scenario(f"k{k:04d}").key_rate(target, pillar, 180, bp))
        k += 1
    return out


def timed(call):
    start = time.perf_counter()
    result = call()
    return time.perf_counter() - start, result


def cpu_timed(call):
    start, cpu = time.perf_counter(), time.process_time()
    result = call()
    return time.perf_counter() - start, time.process_time() - cpu, result


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def child(mode):
    ctx, b = context(), book(10_000)
    b.value(ctx)  # every instrument built
    portfolio = zz.Portfolio()
    portfolio.add_book(b)
    out = {}
    if mode in ("full", "compact", "npv-only"):
        # The per-scenario cost is set against what one valuation asking the same costs.
        one = (lambda: b.npv(ctx)) if mode == "npv-only" else (lambda: b.risk(ctx))
        out["one"] = min(timed(one)[0] for _ in range(5))
        before = peak_mb()
        definitions = scenarios()
        if mode == "full":
            run = lambda: zz.run_scenarios(definitions, portfolio, ctx)  # noqa: E731
        elif mode == "compact":
            run = lambda: zz.run_scenarios_compact(definitions, portfolio, ctx)  # noqa: E731
        else:
            run = lambda: zz.run_scenarios_compact(definitions, portfolio, ctx, [zz.Measure.npv()])  # noqa: E731
        out["run"], out["cpu"], result = cpu_timed(run)
        out["count"] = len(result)
        out["peak_mb"], out["baseline_mb"] = peak_mb(), before
    elif mode == "gamma":
        out["value"] = min(timed(lambda: b.value(ctx))[0] for _ in range(3))
        out["gamma"] = min(timed(lambda: b.gamma(ctx))[0] for _ in range(3))
    print(json.dumps(out))


def run_child(mode, workers, package=None):
    env = dict(os.environ, ZADEZOZAD_NUM_THREADS=str(workers), SCENARIOS=str(SCENARIOS))
    if package:
        env["PYTHONPATH"] = package
    done = subprocess.run([sys.executable, __file__, mode], env=env, capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


ONE = {"npv-only": "Book.npv", "compact": "Book.risk", "full": "Book.risk"}


def main():
    if len(sys.argv) > 1 and not sys.argv[1].startswith("--"):
        child(sys.argv[1])
        return
    global SCENARIOS
    args = sys.argv[1:]
    if "--scenarios" in args:
        SCENARIOS = int(args[args.index("--scenarios") + 1])
    builds = [("this build", None)]
    if "--against" in args:
        builds.append(("against", args[args.index("--against") + 1]))
    print(f"load: {os.getloadavg()[0]:.1f} {os.getloadavg()[1]:.1f} {os.getloadavg()[2]:.1f}")
    for workers in (1, 8):
        for mode in ("npv-only", "compact", "full"):
            for label, package in builds:
                r = run_child(mode, workers, package)
                per = r["run"] / r["count"]
                print(f"{mode:8s} run [{label}], {r['count']} scenarios, {workers} worker(s): {r['run']:.2f} s wall, "
                      f"{r['cpu']:.2f} s CPU, {1e3 * per:.2f} ms per scenario = {per / r['one']:.2f}x one "
                      f"{ONE[mode]} ({1e3 * r['one']:.2f} ms); peak {r['peak_mb']:.0f} MB (before the run "
                      f"{r['baseline_mb']:.0f} MB)")
    print(f"load: {os.getloadavg()[0]:.1f} {os.getloadavg()[1]:.1f} {os.getloadavg()[2]:.1f}")
    for workers in (1, 3):
        r = run_child("gamma", workers)
        print(f"central gamma, {workers} worker(s): {1e3 * r['gamma']:.1f} ms = {r['gamma'] / r['value']:.2f}x one "
              f"Book.value ({1e3 * r['value']:.1f} ms)")


if __name__ == "__main__":
    main()
