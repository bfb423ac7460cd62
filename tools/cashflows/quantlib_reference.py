#!/usr/bin/env python3
"""Write QuantLib's figures for the leg tests of the cashflow library.

QuantLib 1.42.1 prices the same legs as the C++ tests build: the schedules come
from this library's own schedule generator (``zadezozad.schedule``), the
curves are log-linear discount curves on ACT/365.FIXED time with pillars given
here, and realised fixings are stored both in QuantLib's index and in the
case's fixing list. The script writes every coupon amount and leg value into
``tests/library/cashflows/quantlib_reference.inc``; the library never imports
QuantLib.

Run it by hand from the worktree root after building the extension:

    PYTHONPATH=build/dev/python /work/main/.venv/bin/python tools/cashflows/quantlib_reference.py
"""

from __future__ import annotations

import datetime as dt
import math
from pathlib import Path

import QuantLib as ql
import zadezozad as z

OUTPUT = Path(__file__).resolve().parents[2] / "tests/library/cashflows/quantlib_reference.inc"
assert ql.__version__ == "1.42.1", ql.__version__


def qd(d: dt.date) -> ql.Date:
    return ql.Date(d.day, d.month, d.year)


def pd(d: ql.Date) -> dt.date:
    return dt.date(d.year(), d.month(), d.dayOfMonth())


def pillars(reference: dt.date, level: float, slope: float) -> list[tuple[dt.date, float]]:
    """Discount factors from a smooth zero curve, 40 pillars out to 32 years."""
    months = [1, 2, 3, 6, 9, 12, 18, 24, 30, 36, 42, 48, 54, 60, 66, 72, 78, 84, 90, 96, 102, 108, 114, 120,
              132, 144, 156, 168, 180, 204, 228, 240, 264, 288, 300, 324, 348, 360, 372, 384]
    out = []
    for m in months:
        d = pd(qd(reference) + ql.Period(m, ql.Months))
        t = (d - reference).days / 365.0
        zr = level + slope * (1.0 - math.exp(-t / 4.0)) + 0.002 * math.sin(t)
        out.append((d, math.exp(-zr * t)))
    return out


def ql_curve(reference: dt.date, nodes) -> ql.YieldTermStructureHandle:
    dates = [qd(reference)] + [qd(d) for d, _ in nodes]
    dfs = [1.0] + [df for _, df in nodes]
    return ql.YieldTermStructureHandle(ql.DiscountCurve(dates, dfs, ql.Actual365Fixed()))


TARGET = ql.TARGET()
USNY = ql.UnitedStates(ql.UnitedStates.Settlement)


def our_schedule(start, end, tenor, centre):
    return z.schedule(start, end, tenor, z.Calendar.center(centre), None, None, None, False)


def business_days(calendar, start, end):
    out, d = [], qd(start)
    while d < qd(end):
        if calendar.isBusinessDay(d):
            out.append(pd(d))
        d = d + 1
    return out


def fixing_value(d: dt.date) -> float:
    return 0.03 + 0.0005 * math.sin(d.toordinal() / 7.0)


CASES = []


def case(**fields):
    CASES.append(fields)


def leg_figures(leg, disc, reference):
    amounts = [cf.amount() for cf in leg]
    pays = [pd(cf.date()) for cf in leg]
    npv = ql.CashFlows.npv(leg, disc, False, qd(reference), qd(reference))
    return amounts, pays, npv


def fixed_cases(start):
    reference = start
    sched = our_schedule(start, dt.date(2035, 3, 14), "1Y", "EUTA")
    disc_nodes = pillars(reference, 0.025, 0.01)
    disc = ql_curve(reference, disc_nodes)
    ql.Settings.instance().evaluationDate = qd(reference)
    qs = ql.Schedule([qd(d) for d in sched])
    for name, dc, qdc, lag in [("fixed_act360", "ACT/360", ql.Actual360(), 0),
                               ("fixed_act365_lag2", "ACT/365.FIXED", ql.Actual365Fixed(), 2)]:
        leg = ql.FixedRateLeg(schedule=qs, dayCount=qdc, nominals=[1_000_000.0], couponRates=[0.0325],
                              paymentAdjustment=ql.Following, paymentCalendar=TARGET, paymentLag=lag)
        amounts, pays, npv = leg_figures(leg, disc, reference)
        case(name=name, kind="fixed", index="", reference=reference, day_count=dc, notional=1_000_000.0,
             notionals=[], rate=0.0325, gearing=1.0, spread=0.0, lag=lag, method="", days=0, schedule=sched, fixings=[],
             disc=disc_nodes, proj=[], amounts=amounts, pays=pays, npv=npv)


def ibor_cases():
    start = dt.date(2025, 3, 14)
    for name, code, tenor, years, reference, gearing, spread, lag in [
        ("euribor3m", "EUR-EURIBOR-3M", "3M", 5, dt.date(2025, 3, 12), 1.0, 0.0, 0),
        ("euribor6m_geared_lag2", "EUR-EURIBOR-6M", "6M", 10, dt.date(2025, 3, 12), 1.5, 0.0015, 2),
        ("euribor3m_seasoned", "EUR-EURIBOR-3M", "3M", 5, dt.date(2026, 1, 21), 1.0, 0.001, 0),
        ("euribor6m_amortising_seasoned", "EUR-EURIBOR-6M", "6M", 10, dt.date(2027, 5, 5), 1.0, 0.0, 0),
    ]:
        months = 3 if tenor == "3M" else 6
        sched = our_schedule(start, dt.date(start.year + years, 3, 14), tenor, "EUTA")
        disc_nodes = pillars(reference, 0.022, 0.008)
        proj_nodes = pillars(reference, 0.026, 0.009)
        ql.Settings.instance().evaluationDate = qd(reference)
        disc, proj = ql_curve(reference, disc_nodes), ql_curve(reference, proj_nodes)
        index = ql.Euribor(ql.Period(months, ql.Months), proj)
        index.clearFixings()
        ql.IborCoupon.createIndexedCoupons()
        fixings = []
        for d in sched[:-1]:
            f = TARGET.advance(qd(d), -2, ql.Days)
            if pd(f) < reference:
                fixings.append((pd(f), fixing_value(pd(f))))
                index.addFixing(f, fixing_value(pd(f)))
        nominals = [1_000_000.0]
        if "amortising" in name:
            nominals = [1_000_000.0 * (1.0 - 0.05 * i) for i in range(len(sched) - 1)]
        leg = ql.IborLeg(nominals=nominals, schedule=ql.Schedule([qd(d) for d in sched]), index=index,
                         paymentDayCounter=ql.Actual360(), paymentConvention=ql.Following, fixingDays=[2],
                         gearings=[gearing], spreads=[spread], paymentCalendar=TARGET, paymentLag=lag)
        amounts, pays, npv = leg_figures(leg, disc, reference)
        case(name=name, kind="ibor", index=code, reference=reference, day_count="ACT/360", notional=1_000_000.0,
             notionals=nominals if len(nominals) > 1 else [], rate=0.0, gearing=gearing, spread=spread, lag=lag, method="", days=0, schedule=sched,
             fixings=fixings, disc=disc_nodes, proj=proj_nodes, amounts=amounts, pays=pays, npv=npv)
        index.clearFixings()


def observation_period_amounts(leg):
    """The leg's flows with the compounded rate divided by the observation period.

    Under an observation shift QuantLib pays notional x (compound factor - 1),
    dividing the compounded growth by the accrual period; the convention this
    library follows divides it by the shifted observation period (the sum of
    the daily weights) and then accrues over the accrual period. Both use the
    same compound factor, which this rescaling keeps: the two agree wherever
    the shifted period has as many days as the accrual period.
    """
    flows = []
    for cf in leg:
        c = ql.as_overnight_indexed_coupon(cf)
        flows.append(ql.SimpleCashFlow(c.amount() * c.accrualPeriod() / sum(c.dt()), c.date()))
    return flows


def overnight_cases():
    start = dt.date(2025, 3, 14)
    end = dt.date(2027, 3, 15)
    sched = our_schedule(start, end, "3M", "USNY")
    for name, reference, method, days, spread, lag in [
        ("sofr_compound", start, "Compound", 0, 0.0, 0),
        ("sofr_compound_spread_lag2", start, "Compound", 0, 0.0025, 2),
        ("sofr_lookback2", start, "RfrLookback", 2, 0.0, 0),
        ("sofr_lockout2", start, "RfrLockout", 2, 0.0, 0),
        ("sofr_shift2", start, "RfrObservationShift", 2, 0.0, 0),
        ("sofr_average", start, "Average", 0, 0.001, 0),
        ("sofr_geared_seasoned", dt.date(2025, 8, 6), "Compound", 0, 0.0015, 0),
        ("sofr_seasoned", dt.date(2025, 8, 6), "Compound", 0, 0.0, 0),
        ("sofr_seasoned_lookback2", dt.date(2025, 8, 6), "RfrLookback", 2, 0.0, 0),
        ("sofr_seasoned_shift2_lag2", dt.date(2025, 8, 6), "RfrObservationShift", 2, 0.0, 2),
    ]:
        disc_nodes = pillars(reference, 0.041, -0.006)
        proj_nodes = pillars(reference, 0.043, -0.007)
        ql.Settings.instance().evaluationDate = qd(reference)
        disc, proj = ql_curve(reference, disc_nodes), ql_curve(reference, proj_nodes)
        index = ql.Sofr(proj)
        index.clearFixings()
        fixings = []
        for d in business_days(index.fixingCalendar(), dt.date(2025, 3, 1), reference):
            fixings.append((d, fixing_value(d)))
            index.addFixing(qd(d), fixing_value(d))
        gearing = 1.25 if "geared" in name else 1.0
        averaging = ql.RateAveraging.Simple if method == "Average" else ql.RateAveraging.Compound
        lookback = days if method in ("RfrLookback", "RfrObservationShift") else 0
        lockout = days if method == "RfrLockout" else 0
        leg = ql.OvernightLeg(nominals=[1_000_000.0], schedule=ql.Schedule([qd(d) for d in sched]), index=index,
                              paymentDayCounter=ql.Actual360(), paymentConvention=ql.Following, gearings=[gearing],
                              spreads=[spread], averagingMethod=averaging, paymentCalendar=USNY, paymentLag=lag,
                              lookbackDays=lookback, lockoutDays=lockout,
                              applyObservationShift=method == "RfrObservationShift")
        if method == "RfrObservationShift":
            leg = observation_period_amounts(leg)
        amounts, pays, npv = leg_figures(leg, disc, reference)
        case(name=name, kind="overnight", index="USD-SOFR", reference=reference, day_count="ACT/360",
             notional=1_000_000.0, notionals=[], rate=0.0, gearing=gearing, spread=spread, lag=lag, method=method, days=days,
             schedule=sched, fixings=fixings, disc=disc_nodes, proj=proj_nodes, amounts=amounts, pays=pays,
             npv=npv)
        index.clearFixings()


def zero_cases():
    start, maturity = dt.date(2025, 3, 14), dt.date(2032, 3, 15)
    reference = dt.date(2025, 3, 12)  # the first reset, which QuantLib then projects
    # QuantLib lays the sub-periods backwards from the maturity.
    sched = z.schedule(start, maturity, "3M", z.Calendar.center("EUTA"), None, None, "ShortInitial", False)
    disc_nodes = pillars(reference, 0.022, 0.008)
    proj_nodes = pillars(reference, 0.026, 0.009)
    ql.Settings.instance().evaluationDate = qd(reference)
    disc, proj = ql_curve(reference, disc_nodes), ql_curve(reference, proj_nodes)
    index = ql.Euribor3M(proj)
    ql.IborCoupon.createIndexedCoupons()
    swap = ql.ZeroCouponSwap(ql.Swap.Payer, 1_000_000.0, qd(sched[0]), qd(sched[-1]), 0.028, ql.Actual365Fixed(),
                             index, TARGET, ql.Following, 0)
    for name, kind, leg, dc, s in [("zero_fixed", "zero_fixed", swap.fixedLeg(), "ACT/365.FIXED", [sched[0], sched[-1]]),
                                   ("zero_euribor3m", "zero_ibor", swap.floatingLeg(), "ACT/360", sched)]:
        amounts, pays, npv = leg_figures(leg, disc, reference)
        case(name=name, kind=kind, index="EUR-EURIBOR-3M", reference=reference, day_count=dc, notional=1_000_000.0,
             notionals=[], rate=0.028, gearing=1.0, spread=0.0, lag=0, method="", days=0, schedule=s, fixings=[],
             disc=disc_nodes, proj=proj_nodes, amounts=amounts, pays=pays, npv=npv)


def observation_cases():
    """Lagged CPI levels from monthly fixings alone."""
    index = ql.USCPI()
    index.clearFixings()
    fixings = []
    d = dt.date(2022, 1, 1)
    while d < dt.date(2025, 12, 1):
        value = 280.0 + 0.35 * ((d.year - 2022) * 12 + d.month) + 0.2 * math.sin(d.month)
        index.addFixing(qd(d), value)
        fixings.append((d, value))
        d = dt.date(d.year + (d.month == 12), d.month % 12 + 1, 1)
    rows = []
    for obs in [dt.date(2024, 5, 17), dt.date(2024, 2, 29), dt.date(2024, 3, 1), dt.date(2025, 1, 31),
                dt.date(2023, 12, 15)]:
        for lag in (2, 3):
            for interp, name in ((ql.CPI.Flat, "Month"), (ql.CPI.Linear, "Interpolated")):
                level = ql.CPI.laggedFixing(index, qd(obs), ql.Period(lag, ql.Months), interp)
                rows.append((obs, lag, name, level))
    index.clearFixings()
    return fixings, rows


def cpp_date(d: dt.date) -> str:
    return f'"{d.isoformat()}"'


def cpp_pairs(pairs) -> str:
    return "{" + ", ".join(f"{{{cpp_date(d)}, {v!r}}}" for d, v in pairs) + "}"


def cpp_list(values, fmt=repr) -> str:
    return "{" + ", ".join(fmt(v) for v in values) + "}"


def main() -> None:
    fixed_cases(dt.date(2025, 3, 14))
    ibor_cases()
    overnight_cases()
    zero_cases()
    cpi_fixings, cpi_rows = observation_cases()
    lines = [
        "// Generated by tools/cashflows/quantlib_reference.py with QuantLib 1.42.1: do not edit.",
        "// Amounts and values of QuantLib's legs on this library's schedules and curves.",
        "",
        "inline const std::vector<QlLegCase> kQlLegCases = {",
    ]
    for c in CASES:
        lines.append(
            f'    {{"{c["name"]}", "{c["kind"]}", "{c["index"]}", {cpp_date(c["reference"])}, "{c["day_count"]}", '
            f'{c["notional"]!r}, {cpp_list(c["notionals"])}, {c["rate"]!r}, {c["gearing"]!r}, {c["spread"]!r}, {c["lag"]}, "{c["method"]}", '
            f'{c["days"]},\n     {cpp_list(c["schedule"], cpp_date)},\n     {cpp_pairs(c["fixings"])},\n'
            f'     {cpp_pairs(c["disc"])},\n     {cpp_pairs(c["proj"])},\n     {cpp_list(c["amounts"])},\n'
            f'     {cpp_list(c["pays"], cpp_date)}, {c["npv"]!r}}},')
    lines.append("};")
    lines.append("")
    lines.append(f"inline const std::vector<std::pair<const char*, double>> kQlCpiFixings = {cpp_pairs(cpi_fixings)};")
    lines.append("")
    lines.append("inline const std::vector<QlCpiObservation> kQlCpiObservations = {")
    for obs, lag, interp, level in cpi_rows:
        lines.append(f'    {{{cpp_date(obs)}, {lag}, "{interp}", {level!r}}},')
    lines.append("};")
    OUTPUT.write_text("\n".join(lines) + "\n")
    print(f"wrote {len(CASES)} leg cases and {len(cpi_rows)} observations to {OUTPUT}")


if __name__ == "__main__":
    main()
