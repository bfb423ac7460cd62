"""OvernightLeg.npv from Python against QuantLib's CashFlows.npv of the same leg.

A 30-year quarterly SOFR leg (120 coupons) valued on one 40-pillar log-linear
discount curve that both projects and discounts. QuantLib's curve handle is
relinked before each call (alternating between two equal curves) so that no
cached coupon rate answers; our leg has no cache to defeat. Both figures are
measured in one run and their ratio is printed, once `check` (which the tests also run) finds
them equal. Run by hand after building:

    PYTHONPATH=build/dev/python .venv/bin/python bench/overnight_leg_npv.py
"""

import datetime as dt
import math

import QuantLib as ql

import zadezozad as zz
from bench_support import per_call, qd

REFERENCE = dt.date(2025, 3, 14)


def pillars():
    months = [1, 2, 3, 6, 9, 12, 18, 24, 30, 36, 42, 48, 54, 60, 66, 72, 78, 84, 90, 96, 102, 108, 114, 120,
              132, 144, 156, 168, 180, 204, 228, 240, 264, 288, 300, 324, 348, 360, 372, 384]
    out = []
    for m in months:
        q = qd(REFERENCE) + ql.Period(m, ql.Months)
        d = dt.date(q.year(), q.month(), q.dayOfMonth())
        t = (d - REFERENCE).days / 365.0
        out.append((d, math.exp(-(0.041 - 0.006 * (1.0 - math.exp(-t / 4.0))) * t)))
    return out


def check():
    """Builds both legs and checks that they agree; returns the two calls to time. The tests run it, so a stale
    QuantLib set-up fails them."""
    assert ql.__version__ == "1.42.1", ql.__version__
    nodes = pillars()
    dates = zz.schedule(REFERENCE, dt.date(2055, 3, 14), "3M", zz.Calendar.center("USNY"))
    assert len(dates) == 121
    curve = zz.DiscountCurve.from_discount_factors(REFERENCE, nodes)
    leg = zz.OvernightLeg(dates, 1_000_000, "USD-SOFR")

    ql.Settings.instance().evaluationDate = qd(REFERENCE)
    ql_dates = [qd(REFERENCE)] + [qd(d) for d, _ in nodes]
    ql_dfs = [1.0] + [df for _, df in nodes]
    curves = [ql.DiscountCurve(ql_dates, ql_dfs, ql.Actual365Fixed()) for _ in range(2)]
    handle = ql.RelinkableYieldTermStructureHandle(curves[0])
    index = ql.OvernightIndex("SOFR", 0, ql.USDCurrency(), ql.UnitedStates(ql.UnitedStates.Settlement),
                              ql.Actual360(), handle)
    ql_leg = ql.OvernightLeg(nominals=[1_000_000.0], schedule=ql.Schedule([qd(d) for d in dates]), index=index,
                             paymentDayCounter=ql.Actual360(), paymentConvention=ql.Following)
    state = {"next": 1}

    def quantlib_npv():
        handle.linkTo(curves[state["next"]])
        state["next"] ^= 1
        return ql.CashFlows.npv(ql_leg, handle, False, qd(REFERENCE), qd(REFERENCE))

    ours = leg.npv(curve)
    theirs = quantlib_npv()
    assert abs(ours - theirs) <= 1e-12 * abs(theirs), (ours, theirs)
    return (lambda: leg.npv(curve)), quantlib_npv


def main():
    ours, quantlib_npv = check()
    ours_s = per_call(ours, 2000)
    theirs_s = per_call(quantlib_npv, 200)
    print(f"OvernightLeg.npv (120 coupons):        {ours_s * 1e6:9.2f} us per call")
    print(f"QuantLib CashFlows.npv after relink:   {theirs_s * 1e6:9.2f} us per call")
    print(f"ratio (QuantLib / ours):               {theirs_s / ours_s:9.1f}x")


if __name__ == "__main__":
    main()
