"""Random weighted, smoothed lists: every quote-Jacobian entry against the Gauss-Newton Jacobian at 80 digits.

    .venv/bin/python tools/calibration/quote_jacobian_sweep.py [lists per decade and smoothing] [seed] [--orders]

For each weight spread of 6, 7, 8 and 9 decades and each smoothing (drawn from 1e-12 to 1e-8, and 1e-30 and 5e-324),
lists of OIS on SOFR, ESTR or SONIA with deposits, FRAs and futures inside their span (some with a pillar no quote
ends on) are fitted through CurveCalibrator.calibrate_lm; the Jacobian it reports (par_rate_sensitivities at every
pillar) is compared with tests/python/quote_jacobian_reference.py's (A^T A)^-1 J^T W^2 at the fit's own point, each
entry relative to its column's largest. Prints the worst per case and every list beyond 1e-6 or refused.

With --orders each list is also solved in two more orders, and its curve and Jacobian (columns put back in the order
given) must be equal bit for bit.

Needs mpmath in the environment (a test dependency)."""
import argparse
import pathlib
import random
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "python"))
import zadezozad as zz  # noqa: E402
from quote_jacobian_reference import (SWEEP_SMOOTHINGS, Exact, library_jacobian, pillar_log_dfs,  # noqa: E402
                                      sweep_lists, worst_gap)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("count", type=int, nargs="?", default=150)
    parser.add_argument("seed", type=int, nargs="?", default=1)
    parser.add_argument("--orders", action="store_true")
    parser.add_argument("--decades", type=int, nargs="*", default=[6, 7, 8, 9])
    args = parser.parse_args()
    for decades in args.decades:
        for family, label in enumerate(SWEEP_SMOOTHINGS):
            worst, refused, checked, unequal, started = (0.0, None), [], 0, [], time.time()
            for case, listing in sweep_lists(args.seed, decades, family):
                if case == args.count:
                    break
                smoothing = listing.smoothing
                try:
                    calibrated = listing.calibrator().calibrate_lm()[0]
                except zz.KorvaneError as e:
                    refused.append((case, str(e)))
                    continue
                pillars = listing.pillars
                got = library_jacobian(calibrated, pillars)
                ref = Exact(listing).discount_jacobian(pillar_log_dfs(calibrated, pillars), pillars)
                gap = worst_gap(got, ref)
                checked += 1
                worst = max(worst, (gap, case))
                if gap > 1e-6:
                    print(f"  {decades} decades, smoothing {smoothing:.3g}, case {case}: gap {gap:.2e}")
                if args.orders:
                    n = len(listing.spec)
                    for shuffle in range(2):
                        order = list(range(n))
                        random.Random(case * 7 + shuffle).shuffle(order)
                        other = listing.calibrator(order).calibrate_lm()[0]
                        moved = library_jacobian(other, pillars)
                        back = [[row[order.index(i)] for i in range(n)] for row in moved]
                        same_curve = all(other.discount().discount(d) == calibrated.discount().discount(d)
                                         for d in pillars)
                        if not same_curve or back != got:
                            unequal.append(case)
            print(f"{decades} decades, smoothing {label}: {checked} lists checked, worst entry gap {worst[0]:.2e} "
                  f"(case {worst[1]}), {len(refused)} refused {refused[:3]}"
                  + (f", {len(unequal)} unequal across orders {unequal[:5]}" if args.orders else "")
                  + f" [{time.time() - started:.0f} s]", flush=True)


if __name__ == "__main__":
    main()
