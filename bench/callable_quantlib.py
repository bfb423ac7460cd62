"""The 10Y 5% annual bond callable at par yearly from year 3, by QuantLib 1.42.1 and by zadezozad in one run.

QuantLib's TreeCallableFixedRateBondEngine at 500 steps (our 50 a year over ten years) for the NPV and for
CallableFixedRateBond.OAS (Continuous), against our npv, oas (one lattice, bisection), vega (two calibrations,
two lattices) and calibrate_hull_white(bond=...). Best of several repeats, in milliseconds.

    PYTHONPATH=build/release/python .venv/bin/python bench/callable_quantlib.py
"""

import datetime as dt
import math

import QuantLib as ql

import zadezozad as zz
from bench_support import best, load_tool, qd

CALLABLE = load_tool("bonds/callable_reference")  # QuantLib's bond, as the lattice tests build it
REF = CALLABLE.REFERENCE
MATURITY = CALLABLE.MATURITY
COUPONS = [dt.date(y, 1, 15) for y in range(2025, 2035)]
CALLS = [dt.date(y, 1, 15) for y in range(2027, 2034)]
PILLARS = [dt.date(2024, 7, 15)] + COUPONS + [dt.date(2036, 1, 15)]
DFS = [math.exp(-(0.03 + 0.0008 * max(0, d.year - 2025)) * (d - REF).days / 365.0) for d in PILLARS]
CLEAN = 99.0


def quantlib():
    ql.Settings.instance().evaluationDate = qd(REF)
    curve = ql.DiscountCurve([qd(REF)] + [qd(d) for d in PILLARS], [1.0] + DFS, ql.Actual365Fixed())
    handle = ql.YieldTermStructureHandle(curve)
    bond = CALLABLE.quantlib_callable_bond(CALLS)
    bond.setPricingEngine(ql.TreeCallableFixedRateBondEngine(ql.HullWhite(handle, 0.03, 0.01), 500))
    return bond, handle


def ours():
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", zz.DiscountCurve.from_discount_factors(REF, list(zip(PILLARS, DFS))))
    ctx.pin_hull_white("USD", 0.03, 0.01)
    ctx.pin_swaption_vols("USD", zz.SwaptionVolSurface([1.0, 10.0], [1.0, 10.0], [[0.0085, 0.008], [0.0078, 0.0075]],
                                                       "normal"))
    static = zz.BondStatic("XS10NC3", "USD", 0.05, "Fixed", "30/360", "1Y", 100.0, REF, MATURITY)
    static = static.with_call_schedule([zz.Callability.call(d, clean=100.0) for d in CALLS])
    return zz.CallableBond.from_static(static), ctx


def main():
    bond, handle = quantlib()
    ql_value = bond.NPV()  # before OAS: QuantLib's spread search leaves state on the bond
    ql_npv = best(lambda: (bond.recalculate(), bond.NPV()))
    ql_oas = best(lambda: bond.OAS(CLEAN, handle, ql.Actual365Fixed(), ql.Continuous, ql.Annual), repeats=3)
    callable_bond, ctx = ours()
    zz_npv = best(lambda: callable_bond.npv(ctx))
    zz_oas = best(lambda: callable_bond.oas(ctx, CLEAN))
    zz_value, zz_spread = callable_bond.npv(ctx), callable_bond.oas(ctx, CLEAN)  # before the calibration re-pins sigma
    zz_vega = best(lambda: callable_bond.vega(ctx))
    zz_calibrate = best(lambda: ctx.calibrate_hull_white("USD", bond=callable_bond))
    print(f"npv:  QuantLib {ql_npv:8.2f} ms   zadezozad {zz_npv:7.3f} ms   {ql_npv / zz_npv:6.1f}x")
    print(f"oas:  QuantLib {ql_oas:8.2f} ms   zadezozad {zz_oas:7.3f} ms   {ql_oas / zz_oas:6.1f}x (goal 10x)")
    print(f"vega: zadezozad {zz_vega:7.3f} ms; calibrate_hull_white(bond=...): {zz_calibrate:7.3f} ms")
    print(f"values: QuantLib npv {ql_value:.6f}, ours {zz_value:.6f}; oas QuantLib "
          f"{bond.OAS(CLEAN, handle, ql.Actual365Fixed(), ql.Continuous, ql.Annual):.8f}, ours "
          f"{zz_spread:.8f}")


if __name__ == "__main__":
    main()
