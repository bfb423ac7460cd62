"""A 30-year TIPS valued from Python beside QuantLib, in one run.

Run against a build (QuantLib 1.42.1 from the development virtual environment):

    PYTHONPATH=build/release/python .venv/bin/python bench/linkers_python.py

Ours: `InflationLinkedBond.npv(ctx)` in a context holding the discount curve,
the CPI curve and the past prints. QuantLib: a CPIBond (3-month lag, linear
interpolation) on a ZeroInflationIndex whose term structure handle is relinked
to one of two equal inflation curves before each NPV, so each call recomputes. Both use the
same monthly index levels; the values are checked to agree before timing (`check`,
which the tests also run).
Figures are the best of several repeats, in microseconds per call.
"""

import datetime as dt
import math

import QuantLib as ql

import zadezozad as zz
from bench_support import best_us, qd

REF = dt.date(2026, 3, 16)
ISSUE, MATURITY = dt.date(2026, 2, 15), dt.date(2056, 2, 15)
COUPON, BASE, RATE = 0.02125, 310.0, 0.035


def month_firsts(first, last):
    y, m = first.year, first.month
    while dt.date(y, m, 1) <= last:
        yield dt.date(y, m, 1)
        y, m = (y + 1, 1) if m == 12 else (y, m + 1)


def level(d):
    return 320.0 * 1.025 ** ((d - dt.date(2025, 12, 1)).days / 365.0)


def check():
    """Builds both valuations and checks that they agree; returns the two calls to time. The tests run it, so a
    stale QuantLib set-up fails them."""
    assert ql.__version__ == "1.42.1", ql.__version__
    months = list(month_firsts(dt.date(2025, 6, 1), dt.date(2056, 6, 1)))
    pillars = [(REF + dt.timedelta(days=365 * k), math.exp(-RATE * k)) for k in range(1, 36)]
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", zz.DiscountCurve.from_discount_factors(REF, pillars, extrapolation="continue"))
    ctx.pin_inflation("CPURNSA", zz.InflationCurve(REF, [(d, level(d)) for d in months]))
    static = zz.InflationBondStatic("TIPS", "USD", "CPURNSA", BASE, COUPON, 3, "ACT/ACT.ICMA", "6M", 100.0, ISSUE,
                                    MATURITY).with_calc_type(65001)
    bond = zz.InflationLinkedBond.from_static(static)

    ql.Settings.instance().evaluationDate = qd(REF)
    handle = ql.RelinkableZeroInflationTermStructureHandle()
    index = ql.ZeroInflationIndex("CPURNSA", ql.CustomRegion("Test", "TT"), False, ql.Monthly,
                                  ql.Period(-600, ql.Months), ql.USDCurrency(), handle)
    for d in months:
        index.addFixing(qd(d), level(d), True)
    curve_dates = [qd(d) for d in months[1:]]
    # Two equal curves: relinking to the other one each call makes QuantLib recompute.
    curves = [ql.ZeroInflationCurve(qd(REF), curve_dates, [0.025] * len(curve_dates), ql.Monthly,
                                    ql.Actual365Fixed()) for _ in range(2)]
    schedule = ql.Schedule(qd(ISSUE), qd(MATURITY), ql.Period(ql.Semiannual), ql.NullCalendar(), ql.Unadjusted,
                           ql.Unadjusted, ql.DateGeneration.Backward, False)
    # Flows pay on the next business day of the US government-bond calendar, as the market settles them.
    cpi = ql.CPIBond(0, 100.0, False, BASE, ql.Period(3, ql.Months), index, ql.CPI.Linear, schedule, [COUPON],
                     ql.ActualActual(ql.ActualActual.ISMA, schedule), ql.Following, qd(ISSUE),
                     ql.UnitedStates(ql.UnitedStates.GovernmentBond))
    cpi.setPricingEngine(ql.DiscountingBondEngine(ql.YieldTermStructureHandle(
        ql.FlatForward(qd(REF), RATE, ql.Actual365Fixed(), ql.Continuous))))

    turn = [0]

    def ql_npv():
        turn[0] ^= 1
        handle.linkTo(curves[turn[0]])
        return cpi.NPV()

    ours, theirs = bond.npv(ctx), ql_npv()
    assert abs(ours - theirs) < 1e-9 * abs(theirs), (ours, theirs)
    return (lambda: bond.npv(ctx)), ql_npv


def main():
    ours, theirs = check()
    us = best_us(ours, 2000)
    them = best_us(theirs, 200)
    print(f"30Y TIPS npv: zadezozad {us:.1f} us, QuantLib CPIBond (relinked) {them:.1f} us, ratio {them / us:.1f}x "
          f"(goal 10x)")


if __name__ == "__main__":
    main()
