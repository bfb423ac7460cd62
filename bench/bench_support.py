"""Helpers the Python benchmarks share: the best of repeated timings, QuantLib dates and the reference tools."""
import importlib.util
import pathlib
import time
import timeit

TOOLS = pathlib.Path(__file__).resolve().parents[1] / "tools"


def best(call, repeats=5, clock=time.perf_counter):
    """The fastest of `repeats` calls, in milliseconds of `clock`."""
    times = []
    for _ in range(repeats):
        start = clock()
        call()
        times.append(clock() - start)
    return 1e3 * min(times)


def interleaved(calls, rounds=5, clock=time.perf_counter):
    """The fastest of `rounds` timings of each (label, call), in milliseconds, by label; every round runs the
    calls once each in the order given. A call timed right after another library's pass finds the caches
    holding that library's data, as in a process doing other work ("cold"); the same call listed twice in a
    row is timed the second time on its own data ("warm")."""
    times = {label: [] for label, _ in calls}
    for _ in range(rounds):
        for label, call in calls:
            start = clock()
            call()
            times[label].append(clock() - start)
    return {label: 1e3 * min(runs) for label, runs in times.items()}


def load():
    """The one-minute load average, printed beside every figure: the machine may be shared."""
    import os
    return os.getloadavg()[0]


def best_cpu(call, repeats=5):
    """The least process CPU time of `repeats` calls, in milliseconds: on a busy machine wall time stretches."""
    return best(call, repeats, time.process_time)


def per_call(call, number, repeat=5):
    """Seconds per call in the fastest of `repeat` runs of `number` calls."""
    return min(timeit.repeat(call, number=number, repeat=repeat)) / number


def best_us(call, number, repeat=7):
    """Microseconds per call in the fastest of `repeat` runs of `number` calls."""
    return per_call(call, number, repeat) * 1e6


def qd(d):
    """A QuantLib date from a datetime.date."""
    import QuantLib as ql
    return ql.Date(d.day, d.month, d.year)


def load_tool(name):
    """A reference generator under tools/ as a module (`name` like "positions/quantlib_book"), its main not run."""
    spec = importlib.util.spec_from_file_location(pathlib.Path(name).name, TOOLS / f"{name}.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
