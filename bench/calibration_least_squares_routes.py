"""The least-squares routes of the calibrators, timed across builds side by side in one run.

    .venv/bin/python bench/calibration_least_squares_routes.py [--rounds N] [PATH ...]

Each PATH is a directory holding a built `zadezozad` package (for instance a frozen copy of an earlier build); with
none, the installed package alone. Every round runs each route once in a fresh child per build, builds alternating,
and the best process CPU time per call is kept, so a loaded machine slows every build alike. The routes: a 30-quote
SOFR list on twenty dates a year or more apart and the same list smoothed at 1e-4 with weights over three decades, a
30-quote SOFR list smoothed at 1e-4 (calibrate_curve), the same list on a 20-date grid (pillars=), 60 monthly swaps with
weights over three decades on that grid (CurveCalibrator.calibrate), the light-helper list and the smoothed sweep
list with calibrate_lm, the sweep list and the 60 swaps smoothed at 1e-30 with calibrate_lm and their quote Jacobian
read (it is solved on first read), the smoothed thirty quotes with calibrate_lm and their Jacobian read, alone and
with weights over three decades, seven quotes smoothed on 350 daily pillars with calibrate_lm, alone and with their
Jacobian read, a list refused as a runaway and the same list fitted at a smoothing where it fits, a list refused
for steps that crawl without shrinking and the same list fitted where it fits, seven quotes on 373 daily pillars
refused at 1e-4 far from their start and fitted at 1e-2, seven quotes on
400 daily pillars at 1e-3 and on 500 at 1e-2 (calibrate), and the exact routes: the staged bootstrap and its
calibrate_lm.
"""
import datetime as dt
import json
import math
import os
import pathlib
import random
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
V = dt.date(2026, 3, 16)


def routes(zz):
    sys.path.insert(0, str(ROOT / "tools" / "calibration"))
    import sofr_ois_reference as sofr_reference

    sofr = zz.template_by_code("USD-SOFR-OIS")
    thirty = [zz.OisRateHelper(sofr, V, tenor, q) for tenor, q in sofr_reference.QUOTES]
    staged = zz.calibrate_curve(V, thirty)
    ends = [d for d, _ in staged.pillars()[1:]]
    grid = ends[:: max(len(ends) // 20, 1)][:20]
    rng = random.Random(3)
    monthly = [zz.OisRateHelper(sofr, V, f"{k}M", 0.04 - 0.0002 * k + rng.uniform(-2e-4, 2e-4)) for k in range(1, 61)]
    monthly_grid = sorted({d for d, _ in zz.calibrate_curve(V, monthly).pillars()[1:]})[2::3]
    weights = [10.0 ** -rng.uniform(0, 3) for _ in monthly]
    light = [zz.OisRateHelper(sofr, V, t, q) for t, q in
             (("1M", .043), ("6M", .041), ("1Y", .0395), ("2Y", .037), ("5Y", .0355), ("10Y", .0369), ("7Y", .036))]
    light.append(zz.DepositRateHelper(V, "1M", 0.0431, "ACT/360"))
    light_pillars = sorted({d for d, _ in zz.calibrate_curve(V, light[:-1]).pillars()[1:]})
    sweep = light[:6] + [zz.DepositRateHelper(V, "1Y", 0.0400, "ACT/360")]
    sweep_pillars = sorted([d for d, _ in zz.calibrate_curve(V, light[:6]).pillars()[1:]] + [dt.date(2033, 3, 21)])

    # Thirty SOFR quotes on a smooth curve from another date: on twenty dates a year or more apart, and smoothed at
    # 1e-4 with weights over three decades interleaved.
    ref = dt.date(2025, 11, 19)
    tenors = ["1W", "2W", "3W", "1M", "2M", "3M", "4M", "5M", "6M", "9M", "1Y", "18M", "2Y", "3Y", "4Y", "5Y", "6Y", "7Y",
              "8Y", "9Y", "10Y", "12Y", "15Y", "20Y", "25Y", "30Y", "35Y", "40Y", "45Y", "50Y"]
    years = [int(t[:-1]) / (52 if t[-1] == "W" else 12 if t[-1] == "M" else 1) for t in tenors]
    q30 = [zz.OisRateHelper(sofr, ref, t, 0.0431 - 0.007 * (1 - math.exp(-y / 4)) + 0.001 * math.sin(y / 3))
           for t, y in zip(tenors, years)]
    dates20 = [ref + dt.timedelta(days=int(365.25 * y)) for y in
               (0.25, 0.5, 1, 1.5, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 25, 30, 40, 50)]
    w3 = [10.0 ** (-3.0 * ((7 * k) % 30) / 29) for k in range(30)]
    # Seven SOFR quotes to ten years smoothed at 1e-6 on 350 daily pillars: all but six read by no quote.
    daily = light[:4] + [zz.OisRateHelper(sofr, V, "3Y", .036), light[4], light[5]]
    days350 = [V + dt.timedelta(days=k) for k in range(1, 351)]
    # Seven SOFR quotes, 1M to 10Y, on 400 and 500 daily pillars, where the fit's Gauss-Newton steps settle only
    # below the residuals' round-off (and at 1e-3 swing out about the optimum).
    seven = [zz.OisRateHelper(sofr, V, t, q) for t, q in (("1M", .043), ("6M", .041), ("1Y", .0395), ("2Y", .037),
                                                         ("3Y", .036), ("5Y", .0355), ("10Y", .0369))]

    def daily_grid(n):
        return [V + dt.timedelta(days=k) for k in range(1, n + 1)]

    # Twelve SONIA quotes at one level with weights over ten decades on NaturalCubic: smoothed at 1e-309 its optimum
    # runs away along a direction the quotes read too faintly for the smoothing to hold, and the list is refused;
    # smoothed at 1e-6 it fits. A refusal is timed beside that fit.
    level, futures = 0.03817571834243387, 96.18242816575662
    sonia = zz.template_by_code("GBP-SONIA-OIS")
    agreeing = [zz.OisRateHelper(sonia, V, t, level) for t in ("1M", "3M", "6M", "1Y", "2Y", "20Y")] + [
        zz.DepositRateHelper(V, "1M", level, "ACT/360"), zz.DepositRateHelper(V, "3M", level, "ACT/365.FIXED"),
        zz.RateForwardHelper("GBP-SONIA", dt.date(2027, 1, 2), dt.date(2027, 7, 3), level, "ACT/360"),
        zz.RateForwardHelper("GBP-SONIA", dt.date(2026, 7, 7), dt.date(2027, 1, 5), level, "ACT/360"),
        zz.FuturesRateHelper(dt.date(2026, 12, 25), dt.date(2027, 3, 26), futures),
        zz.FuturesRateHelper(dt.date(2027, 4, 11), dt.date(2027, 7, 11), futures)]
    agreeing_weights = [3.831456801267525e-06, 0.0003714672057075897, 0.6531147101003922, 3.3444613710496896e-06,
                        1.584285822227851e-06, 0.8467031686715427, 1.0, 2.216356345119193e-05, 4.02770533587052e-11,
                        0.4521371753821768, 3.664943188051118e-06, 1.449356163869078e-11]
    agreeing_pillars = [dt.date(2026, 4, 16), dt.date(2026, 6, 16), dt.date(2026, 9, 16), dt.date(2027, 3, 16),
                        dt.date(2027, 9, 15), dt.date(2028, 3, 16), dt.date(2046, 3, 16), dt.date(2047, 11, 26)]

    # Six SONIA quotes with weights over seven decades on ConvexMonotone: smoothed at 3.16e-27 the fit's steps crawl
    # without shrinking and the list is refused; smoothed at 3.16e-5 it fits. A refusal is timed beside that fit.
    crawling = [zz.OisRateHelper(sonia, V, t, q) for t, q in (
        ("6M", 0.0003701643872909945), ("5Y", -0.003067235387037283), ("7Y", 0.0008100470122924955),
        ("10Y", 7.511624769864118e-05), ("15Y", 5.329283403508224e-06))] + [
        zz.FuturesRateHelper(dt.date(2026, 10, 25), dt.date(2027, 1, 24), 100.38052418609035)]
    crawling_weights = [3.712428375263801e-06, 1.8281483857638844e-06, 0.376825079555841, 1.0, 2.9694835052106457e-07,
                        0.0020836758866044657]
    crawling_pillars = [dt.date(2026, 9, 16), dt.date(2031, 3, 17), dt.date(2032, 3, 16), dt.date(2033, 3, 16),
                        dt.date(2036, 3, 17), dt.date(2041, 3, 18)]

    def calibrator(helpers, weights=None, **keywords):
        c = zz.CurveCalibrator(V, **keywords)
        for h, w in zip(helpers, weights or [1.0] * len(helpers)):
            c.add_helper(h, w)
        return c

    def at(reference, helpers, weights, **keywords):
        c = zz.CurveCalibrator(reference, **keywords)
        for h, w in zip(helpers, weights):
            c.add_helper(h, w)
        return c

    def sonia_at(helpers, weights, interp, pillars, smoothing):
        c = at(V, helpers, weights, self_discounting="GBP-SONIA", interp=interp, pillars=pillars, smoothing=smoothing)
        try:
            return c.calibrate()
        except zz.KorvaneError as refusal:
            return str(refusal)

    def agreeing_at(smoothing):
        return sonia_at(agreeing, agreeing_weights, "NaturalCubic", agreeing_pillars, smoothing)

    def crawling_at(smoothing):
        return sonia_at(crawling, crawling_weights, "ConvexMonotone", crawling_pillars, smoothing)

    # Seven SOFR quotes on 373 daily pillars: smoothed at 1e-4 the optimum lies some sixty units of log discount
    # factor from the start, and once reached cannot be placed in double, and the list is refused; smoothed at 1e-2
    # it fits. A refusal is timed beside that fit.
    def grid_at(smoothing):
        try:
            return calibrator(seven, pillars=daily_grid(373), smoothing=smoothing).calibrate()
        except zz.KorvaneError as refusal:
            return str(refusal)

    return {
        "30 smooth SOFR on 20 dates a year apart": lambda: zz.calibrate_curve(ref, q30, pillars=dates20),
        "30 smooth SOFR, 3 decades, smoothed 1e-4": lambda: at(ref, q30, w3, smoothing=1e-4).calibrate(),
        "smoothed 30 SOFR (calibrate_curve, 1e-4)": lambda: zz.calibrate_curve(V, thirty, smoothing=1e-4),
        "30 SOFR on a 20-date grid (pillars=)": lambda: zz.calibrate_curve(V, thirty, pillars=grid),
        "60 swaps, weights over 3 decades": lambda: calibrator(monthly, weights, pillars=monthly_grid).calibrate(),
        "light 7Y at 1e-8 (calibrate_lm)": lambda: calibrator(light, [1.0] * 6 + [1e-8, 1.0],
                                                             pillars=light_pillars).calibrate_lm(),
        "sweep list at 1e-9 (calibrate_lm)": lambda: calibrator(sweep, pillars=sweep_pillars,
                                                               smoothing=1e-9).calibrate_lm(),
        # The quote Jacobian of a fit that leaves residuals is solved on first read: these time the fit and the read.
        "sweep list at 1e-9, its Jacobian read": lambda: calibrator(sweep, pillars=sweep_pillars,
                                                                    smoothing=1e-9).calibrate_lm()[1].to_dict(),
        "60 swaps, 3 decades, 1e-30, Jacobian read": lambda: calibrator(monthly, weights, pillars=monthly_grid,
                                                                        smoothing=1e-30).calibrate_lm()[1].to_dict(),
        # The thirty quotes smoothed at 1e-4 with calibrate_lm, alone and with weights over three decades, the
        # Jacobian read: rows whose solve in double needs its error measured rather than bounded.
        "30 smooth SOFR at 1e-4, Jacobian read": lambda: at(ref, q30, [1.0] * 30,
                                                            smoothing=1e-4).calibrate_lm()[1].to_dict(),
        "30 smooth SOFR, 3 decades, 1e-4, Jacobian read": lambda: at(ref, q30, w3,
                                                                     smoothing=1e-4).calibrate_lm()[1].to_dict(),
        "350 daily pillars at 1e-6 (calibrate_lm)": lambda: calibrator(daily, pillars=days350,
                                                                      smoothing=1e-6).calibrate_lm(),
        "350 daily pillars at 1e-6, Jacobian read": lambda: calibrator(daily, pillars=days350,
                                                                       smoothing=1e-6).calibrate_lm()[1].to_dict(),
        "runaway refused: 12 SONIA at 1e-309": lambda: agreeing_at(1e-309),
        "the same 12 SONIA fitted at 1e-6": lambda: agreeing_at(1e-6),
        "crawl refused: 6 SONIA at 3.16e-27": lambda: crawling_at(3.1622776601683794e-27),
        "the same 6 SONIA fitted at 3.16e-5": lambda: crawling_at(3.1622776601683794e-5),
        "far refused: seven SOFR, 373 daily pillars at 1e-4": lambda: grid_at(1e-4),
        "the same seven SOFR fitted at 1e-2": lambda: grid_at(1e-2),
        "seven SOFR, 400 daily pillars at 1e-3": lambda: calibrator(seven, pillars=daily_grid(400),
                                                                   smoothing=1e-3).calibrate(),
        "seven SOFR, 500 daily pillars at 1e-2": lambda: calibrator(seven, pillars=daily_grid(500),
                                                                   smoothing=1e-2).calibrate(),
        "exact: staged 30 SOFR": lambda: zz.calibrate_curve(V, thirty),
        "exact: calibrate_lm 30 SOFR": lambda: calibrator(thirty).calibrate_lm(),
    }


def child():
    import zadezozad as zz
    out = {}
    for name, call in routes(zz).items():
        call()
        best = float("inf")
        for _ in range(int(os.environ.get("ROUTE_REPEATS", "20"))):
            start = time.process_time()
            call()
            best = min(best, time.process_time() - start)
        out[name] = best * 1e6
    print(json.dumps(out))


def main():
    args = sys.argv[1:]
    rounds = 3
    if args[:1] == ["--rounds"]:
        rounds, args = int(args[1]), args[2:]
    builds = args or [""]
    best = {b: {} for b in builds}
    for _ in range(rounds):
        for build in builds:
            env = dict(os.environ, PYTHONPATH=build) if build else dict(os.environ)
            got = json.loads(subprocess.run([sys.executable, __file__, "--child"], env=env, check=True,
                                            capture_output=True, text=True).stdout)
            for name, us in got.items():
                best[build][name] = min(best[build].get(name, float("inf")), us)
    names = list(best[builds[0]])
    print(f"{'route':45s}" + "".join(f"{(b or 'installed')[-14:]:>16s}" for b in builds)
          + ("   ratio to first" if len(builds) > 1 else ""))
    for name in names:
        row = [best[b][name] for b in builds]
        ratios = " ".join(f"{r / row[0]:.2f}x" for r in row[1:])
        print(f"{name:45s}" + "".join(f"{us:14.1f}us" for us in row) + f"   {ratios}")
    print(f"load average {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    child() if sys.argv[1:2] == ["--child"] else main()
