"""Whether the smoothed fits of seven SOFR OIS on a daily grid of pillars are their objective's optimum.

    .venv/bin/python tools/calibration/daily_grid_optimum.py [--sizes 373,400] [--smoothings 1e-2,3.16e-3] [--draws 20]

The pillars are the reference date plus 1 .. n days, n in 373, 400, 500 and 600 by default, at smoothings from 1e-2 to
1e-6 in half decades. For each list it prints the library's answer (a fit, or its refusal) and its time, and for a fit
the independent reading of tests/python/banded_optimum_check.py: for each part of the Gauss-Newton step (along the
quotes' rows, and along what only the smoothing fixes) the pillar it moves furthest beside its tolerance, that move
(absolute and relative to the log discount factor), its spread over the draws and the ratio of the move to ten
times the spread plus one unit of the pillar; then the step's fall |A step|^2, the largest fall between a drawn step
and the step, and the objective's round-off. A list takes seconds at 373 pillars, where tests/python/optimum_check.py
takes over ten minutes.

Needs mpmath (a test dependency)."""
import argparse
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "python"))
from banded_optimum_check import daily_grid, examine, library_fit  # noqa: E402

SIZES = (373, 400, 500, 600)
SMOOTHINGS = (1e-2, 3.16e-3, 1e-3, 3.16e-4, 1e-4, 3.16e-5, 1e-5, 3.16e-6, 1e-6)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)))
    parser.add_argument("--smoothings", default=",".join(map(str, SMOOTHINGS)))
    parser.add_argument("--draws", type=int, default=20)
    args = parser.parse_args()
    print("grid smoothing answer seconds | part: pillar move move/|x| spread move/(10 spread + unit) | "
          "fall, drawn fall, round-off | verdict")
    for n in map(int, args.sizes.split(",")):
        for s in map(float, args.smoothings.split(",")):
            listing = daily_grid(n, s)
            curve, seconds = library_fit(listing)
            if isinstance(curve, str):
                print(f"{n} {s:.3g} refused {seconds:.2f}s | {curve}", flush=True)
                continue
            start = time.perf_counter()
            v = examine(listing, curve, args.draws)
            parts = " | ".join(f"{name}: {v[name]['date']} {v[name]['move']:.2e} {v[name]['relative']:.2e} "
                               f"{v[name]['spread']:.2e} {v[name]['ratio']:.2g}" for name in ("quoted", "free"))
            print(f"{n} {s:.3g} fit {seconds:.2f}s | {parts} | {v['fall']:.1e} {v['spread_fall']:.1e} "
                  f"{v['roundoff']:.1e} | {'optimum' if v['ok'] else 'NOT AT OPTIMUM'} "
                  f"(model gap {v['model_gap']:.1e}, read in {time.perf_counter() - start:.0f}s)", flush=True)


if __name__ == "__main__":
    main()
