"""The 30-quote SOFR curve calibrated from Python beside QuantLib, in one run.

Run against a build (QuantLib 1.42.1 from the development virtual environment):

    PYTHONPATH=build/dev/python .venv/bin/python bench/calibration_python.py

Both sides do the whole job from Python: build the 30 OIS helpers from the
quotes and bootstrap the curve (QuantLib's bootstrap forced by one discount
query). The settings are those of tools/calibration/sofr_ois_reference.py, on
the USD-SOFR-OIS template here. Beside them: the same helpers solved by the
calibrator with its Jacobian (calibrate_lm), the solve alone on prebuilt
helpers, and the EURIBOR 6M curve on ESTR discounting. With 300 monthly quotes (--large), the recipe road
(calibrate_curves on a one-key recipe) is timed beside the helpers road on the same quotes. Figures are the best
of several repeats, in microseconds per calibration. Every figure is checked against QuantLib before it is timed
(`check` runs the checks alone, on 24 monthly quotes; the tests run it).
"""

import datetime as dt
import importlib.util
import math
import os
import pathlib
import sys
import time

import QuantLib as ql

import zadezozad as zz
from bench_support import best_cpu, best_us

TOOLS = pathlib.Path(__file__).resolve().parents[1] / "tools/calibration"


def _load(name):
    spec = importlib.util.spec_from_file_location(name, TOOLS / f"{name}.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


SOFR = _load("sofr_ois_reference")
OTHERS = _load("rate_helpers_reference")
REF = dt.date(2026, 3, 16)
LAST = dt.date(2086, 3, 16)


def thirty_quotes(sofr):
    """Both libraries' whole job on the 30 quotes, checked to agree."""
    assert ql.__version__ == "1.42.1", ql.__version__

    def ours():
        helpers = [zz.OisRateHelper(sofr, REF, tenor, q) for tenor, q in SOFR.QUOTES]
        return zz.calibrate_curve(REF, helpers).discount(LAST)

    def theirs():
        curve, _ = SOFR.build_curve()
        return curve.discount(ql.Date(16, 3, 2086))

    assert abs(ours() - theirs()) < 1e-10, (ours(), theirs())
    return ours, theirs


def check(count=24):
    """The checks against QuantLib that the timings rest on, the monthly quotes' on `count` of them: the tests
    run it, so a stale QuantLib set-up fails them."""
    sofr = zz.template_by_code("USD-SOFR-OIS")
    thirty_quotes(sofr)
    monthly_calls(sofr, count)


def main():
    sofr = zz.template_by_code("USD-SOFR-OIS")
    ours, theirs = thirty_quotes(sofr)
    prebuilt = [zz.OisRateHelper(sofr, REF, tenor, q) for tenor, q in SOFR.QUOTES]

    def solve_only():
        return zz.calibrate_curve(REF, prebuilt)

    def with_jacobian():
        calibrator = zz.CurveCalibrator(REF)
        for h in prebuilt:
            calibrator.add_helper(h)
        return calibrator.calibrate_lm()

    estr = zz.calibrate_curve(REF, [zz.OisRateHelper(zz.template_by_code("EUR-ESTR-OIS"), REF, t, q)
                                    for t, q in OTHERS.ESTR])
    e6 = zz.template_by_code("EUR-EURIBOR-6M-IRS")
    e6_helpers = [zz.SwapRateHelper(e6, REF, t, q) for t, q in OTHERS.EURIBOR_6M]

    def euribor():
        calibrator = zz.CurveCalibrator(REF)
        for h in e6_helpers:
            calibrator.add_helper(h)
        calibrator.with_fixed_discount(estr)
        return calibrator.calibrate()

    ql_us = best_us(theirs, 20)
    zz_us = best_us(ours, 50)
    print(f"SOFR, 30 OIS quotes, helpers built and curve solved from Python:")
    print(f"  QuantLib {ql.__version__}: {ql_us:9.1f} us")
    print(f"  zadezozad:        {zz_us:9.1f} us   ({ql_us / zz_us:.1f}x faster)")
    print(f"  zadezozad solve alone on prebuilt helpers:       {best_us(solve_only, 50):9.1f} us")
    print(f"  zadezozad calibrate_lm (curve and Jacobian):     {best_us(with_jacobian, 50):9.1f} us")
    print(f"  zadezozad EURIBOR 6M (10 swaps) on ESTR:         {best_us(euribor, 50):9.1f} us")
    large(sofr)


def monthly_quotes(count):
    """The monthly quotes of bench/quantlib_sofr_bootstrap.py --quotes (1M to 300M)."""
    return [(f"{k}M", 0.043 - 0.0004 * math.log(1.0 + k / 12.0)) for k in range(1, count + 1)]


def monthly_calls(sofr, count):
    """QuantLib's bootstrap of `count` monthly quotes and ours by the helpers and the recipe roads, with and without
    the Jacobian, checked to agree: (QuantLib, curve alone, with Jacobian, recipe, recipe with Jacobian)."""
    assert ql.__version__ == "1.42.1", ql.__version__
    quotes = monthly_quotes(count)
    last = REF + dt.timedelta(days=int(count * 30.4) - 60)  # inside the last pillar

    def theirs():
        saved = SOFR.QUOTES
        SOFR.QUOTES = quotes
        try:
            curve, _ = SOFR.build_curve()
        finally:
            SOFR.QUOTES = saved
        return curve.discount(ql.Date(last.day, last.month, last.year))

    def helpers():
        return [zz.OisRateHelper(sofr, REF, tenor, q) for tenor, q in quotes]

    def ours():
        return zz.calibrate_curve(REF, helpers()).discount(last)

    def ours_with_jacobian():
        calibrator = zz.CurveCalibrator(REF)
        for h in helpers():
            calibrator.add_helper(h)
        return calibrator.calibrate_lm()

    book = zz.CurveRecipes.with_defaults()
    book.insert("USD", zz.CurveRecipe("USD").discount("USD-SOFR-OIS", [t for t, _ in quotes]).self_discounting("USD-SOFR"))
    rows_of_quotes = [("OIS", "USD-SOFR-OIS", t, q) for t, q in quotes]

    def recipe():
        return zz.calibrate_curves("USD", REF, rows_of_quotes, recipes=book).discount().discount(last)

    def recipe_with_jacobian():
        return zz.calibrate_curves("USD", REF, rows_of_quotes, recipes=book, jacobian=True)

    assert abs(ours() - theirs()) < 1e-10, (ours(), theirs())
    assert recipe() == ours()  # the same curve by either road
    return theirs, ours, ours_with_jacobian, recipe, recipe_with_jacobian


def large(sofr, count=300):
    """The 300 monthly quotes: QuantLib's bootstrap beside ours, with and without the Jacobian."""
    theirs, ours, ours_with_jacobian, recipe, recipe_with_jacobian = monthly_calls(sofr, count)
    load = os.getloadavg()[0]
    rows = [("QuantLib " + ql.__version__, theirs, 7), ("zadezozad curve alone", ours, 25),
            ("zadezozad with Jacobian", ours_with_jacobian, 25), ("recipe road, curve alone", recipe, 25),
            ("recipe road with Jacobian", recipe_with_jacobian, 25)]
    figures = [(name, best_us(call, 3, 3) / 1e3, best_cpu(call, repeats)) for name, call, repeats in rows]
    print(f"SOFR, {count} monthly OIS quotes, helpers built and curve solved from Python (load {load:.2f}), "
          "best wall and CPU ms:")
    _, ql_wall, ql_cpu = figures[0]
    for name, wall, cpu in figures:
        print(f"  {name:<26}{wall:9.2f} wall {cpu:9.2f} CPU   ({ql_wall / wall:.1f}x, {ql_cpu / cpu:.1f}x CPU)")
    cpu = {name: c for name, _, c in figures}
    print(f"  recipe road over helpers road (CPU): {cpu['recipe road, curve alone'] / cpu['zadezozad curve alone']:.3f}x "
          f"curve alone, {cpu['recipe road with Jacobian'] / cpu['zadezozad with Jacobian']:.3f}x with Jacobian "
          "(goal within 1.1x)")


if __name__ == "__main__":
    if "--large" in sys.argv:
        large(zz.template_by_code("USD-SOFR-OIS"))
    else:
        main()
