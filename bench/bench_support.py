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
