#!/usr/bin/env python3
"""Write QuantLib's figures for the swap, zero-coupon swap and FRA tests.

QuantLib 1.42.1 prices each case with DiscountingSwapEngine (or the FRA's own
pricing) on log-linear discount curves on ACT/365.FIXED time, with distinct
discount and projection curves. The schedules are QuantLib's, written into the
fixture, and the C++ tests build this library's instruments on exactly those
dates; realised fixings go both into QuantLib's index and into the fixture.
The library never imports QuantLib.

Run it by hand from the worktree root:

    /work/main/.venv/bin/python tools/swaps/quantlib_reference.py
"""

from __future__ import annotations

import datetime as dt
import math
from pathlib import Path

import QuantLib as ql

OUTPUT = Path(__file__).resolve().parents[2] / "tests/library/instruments/rates/quantlib_swaps.inc"
assert ql.__version__ == "1.42.1", ql.__version__

TARGET = ql.TARGET()
USNY = ql.UnitedStates(ql.UnitedStates.Settlement)
GBLO = ql.UnitedKingdom()


def qd(d: dt.date) -> ql.Date:
    return ql.Date(d.day, d.month, d.year)


def pd(d: ql.Date) -> dt.date:
    return dt.date(d.year(), d.month(), d.dayOfMonth())


def pillars(reference: dt.date, level: float, slope: float) -> list[tuple[dt.date, float]]:
    """Discount factors of a smooth zero curve, 30 pillars out to 32 years."""
    months = [1, 3, 6, 9, 12, 18, 24, 36, 48, 60, 72, 84, 96, 108, 120, 132, 144, 156, 168, 180, 204, 228, 240,
              264, 288, 300, 324, 348, 360, 384]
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


def fixing_value(d: dt.date) -> float:
    return 0.03 + 0.0005 * math.sin(d.toordinal() / 7.0)


def dates_of(schedule: ql.Schedule) -> list[dt.date]:
    return [pd(d) for d in schedule]


CASES = []


def case(**fields):
    defaults = dict(fixings=[], fair_rate=0.0, fixed_bps=0.0, fixed_npv=0.0, float_npv=0.0, lag=0, lag_calendar="",
                    compounding="")
    defaults.update(fields)
    CASES.append(defaults)


def side_of(side: str):
    return ql.Swap.Payer if side == "payer" else ql.Swap.Receiver


def irs_cases():
    for name, reference, start, years, side, rate in [
        ("irs_spot_payer", dt.date(2025, 3, 12), dt.date(2025, 3, 14), 10, "payer", 0.0275),
        ("irs_spot_receiver", dt.date(2025, 3, 12), dt.date(2025, 3, 14), 10, "receiver", 0.0275),
        ("irs_forward_payer", dt.date(2025, 3, 12), dt.date(2027, 3, 15), 5, "payer", 0.03),
        ("irs_seasoned_receiver", dt.date(2026, 1, 21), dt.date(2025, 3, 14), 10, "receiver", 0.0275),
    ]:
        ql.Settings.instance().evaluationDate = qd(reference)
        disc_nodes, proj_nodes = pillars(reference, 0.022, 0.008), pillars(reference, 0.026, 0.009)
        disc, proj = ql_curve(reference, disc_nodes), ql_curve(reference, proj_nodes)
        index = ql.Euribor6M(proj)
        index.clearFixings()
        ql.IborCoupon.createIndexedCoupons()
        maturity = TARGET.advance(qd(start), ql.Period(years, ql.Years), ql.ModifiedFollowing)
        fixed = ql.Schedule(qd(start), maturity, ql.Period(1, ql.Years), TARGET, ql.ModifiedFollowing,
                            ql.ModifiedFollowing, ql.DateGeneration.Forward, False)
        floating = ql.Schedule(qd(start), maturity, ql.Period(6, ql.Months), TARGET, ql.ModifiedFollowing,
                               ql.ModifiedFollowing, ql.DateGeneration.Forward, False)
        fixings = []
        for d in dates_of(floating)[:-1]:
            f = pd(TARGET.advance(qd(d), -2, ql.Days))
            if f < reference:
                fixings.append((f, fixing_value(f)))
                index.addFixing(qd(f), fixing_value(f))
        swap = ql.VanillaSwap(side_of(side), 1_000_000.0, fixed, rate, ql.Thirty360(ql.Thirty360.BondBasis),
                              floating, index, 0.0, ql.Actual360())
        swap.setPricingEngine(ql.DiscountingSwapEngine(disc))
        case(name=name, kind="irs", index="EUR-EURIBOR-6M", reference=reference, fixed_dc="30/360",
             float_dc="ACT/360", side=side, notional=1_000_000.0, rate=rate, fixed_dates=dates_of(fixed),
             float_dates=dates_of(floating), fixings=fixings, disc=disc_nodes, proj=proj_nodes, npv=swap.NPV(),
             fair_rate=swap.fairRate(), fixed_bps=swap.fixedLegBPS(), fixed_npv=swap.fixedLegNPV(),
             float_npv=swap.floatingLegNPV())
        index.clearFixings()


def business_days(calendar, start, end):
    out, d = [], qd(start)
    while d < qd(end):
        if calendar.isBusinessDay(d):
            out.append(pd(d))
        d = d + 1
    return out


def ois_cases():
    rows = [
        ("sofr_spot_payer", "USD-SOFR", USNY, "USNY", 2, dt.date(2025, 3, 12), dt.date(2025, 3, 14), 10, "payer", 0.0375),
        ("sofr_spot_receiver", "USD-SOFR", USNY, "USNY", 2, dt.date(2025, 3, 12), dt.date(2025, 3, 14), 10, "receiver",
         0.0375),
        ("sofr_forward_payer", "USD-SOFR", USNY, "USNY", 2, dt.date(2025, 3, 12), dt.date(2030, 3, 14), 5, "payer", 0.04),
        ("sofr_seasoned_payer", "USD-SOFR", USNY, "USNY", 2, dt.date(2025, 8, 6), dt.date(2025, 3, 14), 2, "payer",
         0.0375),
        ("sonia_spot_receiver", "GBP-SONIA", GBLO, "GBLO", 0, dt.date(2025, 3, 12), dt.date(2025, 3, 12), 7, "receiver",
         0.04),
        ("sonia_seasoned_payer", "GBP-SONIA", GBLO, "GBLO", 0, dt.date(2025, 11, 5), dt.date(2025, 3, 12), 3, "payer",
         0.04),
    ]
    for name, code, calendar, centre, lag, reference, start, years, side, rate in rows:
        ql.Settings.instance().evaluationDate = qd(reference)
        disc_nodes, proj_nodes = pillars(reference, 0.041, -0.006), pillars(reference, 0.043, -0.007)
        disc, proj = ql_curve(reference, disc_nodes), ql_curve(reference, proj_nodes)
        if code == "USD-SOFR":
            index = ql.Sofr(proj)
            fixed_dc, qdc, float_dc = "ACT/360", ql.Actual360(), "ACT/360"
        else:
            index = ql.Sonia(proj)
            fixed_dc, qdc, float_dc = "ACT/365.FIXED", ql.Actual365Fixed(), "ACT/365.FIXED"
        index.clearFixings()
        fixings = []
        for d in business_days(index.fixingCalendar(), start - dt.timedelta(days=10), reference):
            fixings.append((d, fixing_value(d)))
            index.addFixing(qd(d), fixing_value(d))
        maturity = calendar.advance(qd(start), ql.Period(years, ql.Years), ql.ModifiedFollowing)
        schedule = ql.Schedule(qd(start), maturity, ql.Period(1, ql.Years), calendar, ql.ModifiedFollowing,
                               ql.ModifiedFollowing, ql.DateGeneration.Forward, False)
        swap = ql.OvernightIndexedSwap(side_of(side), 1_000_000.0, schedule, rate, qdc, index, 0.0, lag,
                                       ql.Following, calendar)
        swap.setPricingEngine(ql.DiscountingSwapEngine(disc))
        case(name=name, kind="ois", index=code, reference=reference, fixed_dc=fixed_dc, float_dc=float_dc, side=side,
             notional=1_000_000.0, rate=rate, lag=lag, lag_calendar=centre, fixed_dates=dates_of(schedule),
             float_dates=dates_of(schedule), fixings=fixings, disc=disc_nodes, proj=proj_nodes, npv=swap.NPV(),
             fair_rate=swap.fairRate(), fixed_bps=swap.fixedLegBPS(), fixed_npv=swap.fixedLegNPV(),
             float_npv=swap.overnightLegNPV())
        index.clearFixings()


def zcs_cases():
    reference = dt.date(2025, 3, 12)
    ql.Settings.instance().evaluationDate = qd(reference)
    disc_nodes, proj_nodes = pillars(reference, 0.022, 0.008), pillars(reference, 0.026, 0.009)
    disc, proj = ql_curve(reference, disc_nodes), ql_curve(reference, proj_nodes)
    index = ql.Euribor3M(proj)
    ql.IborCoupon.createIndexedCoupons()
    for name, years, side, rate in [("zcs_payer", 10, "payer", 0.03), ("zcs_receiver", 5, "receiver", 0.025)]:
        start = qd(dt.date(2025, 3, 14))
        maturity = TARGET.advance(start, ql.Period(years, ql.Years), ql.ModifiedFollowing)
        swap = ql.ZeroCouponSwap(side_of(side), 1_000_000.0, start, maturity, rate, ql.Actual365Fixed(), index,
                                 TARGET)
        swap.setPricingEngine(ql.DiscountingSwapEngine(disc))
        sub = ql.Schedule(start, maturity, index.tenor(), index.fixingCalendar(), index.businessDayConvention(),
                          index.businessDayConvention(), ql.DateGeneration.Forward, index.endOfMonth())
        case(name=name, kind="zcs", index="EUR-EURIBOR-3M", reference=reference, fixed_dc="ACT/365.FIXED",
             float_dc="ACT/360", side=side, notional=1_000_000.0, rate=rate, compounding="Compounded",
             fixed_dates=[pd(start), pd(maturity)], float_dates=dates_of(sub), disc=disc_nodes, proj=proj_nodes,
             npv=swap.NPV(), fair_rate=swap.fairFixedRate(ql.Actual365Fixed()), fixed_npv=swap.fixedLegNPV(),
             float_npv=swap.floatingLegNPV())


def fra_cases():
    reference = dt.date(2025, 3, 12)
    ql.Settings.instance().evaluationDate = qd(reference)
    disc_nodes, proj_nodes = pillars(reference, 0.022, 0.008), pillars(reference, 0.026, 0.009)
    disc, proj = ql_curve(reference, disc_nodes), ql_curve(reference, proj_nodes)
    index = ql.Euribor3M(proj)
    for name, months_forward, side, rate in [("fra_3x6_payer", 3, "payer", 0.027), ("fra_6x9_receiver", 6, "receiver", 0.025)]:
        spot = TARGET.advance(qd(reference), 2, ql.Days)
        start = TARGET.advance(spot, ql.Period(months_forward, ql.Months), ql.ModifiedFollowing)
        end = index.maturityDate(start)
        position = ql.Position.Long if side == "payer" else ql.Position.Short
        fra = ql.ForwardRateAgreement(index, start, end, position, rate, 1_000_000.0, disc)
        case(name=name, kind="fra", index="EUR-EURIBOR-3M", reference=reference, fixed_dc="ACT/360",
             float_dc="ACT/360", side=side, notional=1_000_000.0, rate=rate, fixed_dates=[pd(start), pd(end)],
             float_dates=[], disc=disc_nodes, proj=proj_nodes, npv=fra.NPV(), fair_rate=fra.forwardRate().rate())


def text_list(dates):
    return "{" + ", ".join(f'"{d.isoformat()}"' for d in dates) + "}"


def pair_list(rows):
    return "{" + ", ".join(f'{{"{d.isoformat()}", {v!r}}}' for d, v in rows) + "}"


def main():
    irs_cases()
    ois_cases()
    zcs_cases()
    fra_cases()
    lines = [
        "// Generated by tools/swaps/quantlib_reference.py with QuantLib 1.42.1: do not edit.",
        "// Values of QuantLib's swaps, zero-coupon swaps and FRAs on the dates and curves below.",
        "",
        "inline const std::vector<QlSwapCase> kQlSwapCases = {",
    ]
    for c in CASES:
        lines.append(
            f'    {{"{c["name"]}", "{c["kind"]}", "{c["index"]}", "{c["reference"].isoformat()}", "{c["fixed_dc"]}", '
            f'"{c["float_dc"]}", "{c["side"]}", {c["notional"]!r}, {c["rate"]!r}, {c["lag"]}, "{c["lag_calendar"]}", '
            f'"{c["compounding"]}",')
        lines.append(f"     {text_list(c['fixed_dates'])},")
        lines.append(f"     {text_list(c['float_dates'])},")
        lines.append(f"     {pair_list(c['fixings'])},")
        lines.append(f"     {pair_list(c['disc'])},")
        lines.append(f"     {pair_list(c['proj'])},")
        lines.append(f"     {c['npv']!r}, {c['fair_rate']!r}, {c['fixed_bps']!r}, {c['fixed_npv']!r}, "
                     f"{c['float_npv']!r}}},")
    lines.append("};")
    OUTPUT.parent.mkdir(parents=True, exist_ok=True)
    OUTPUT.write_text("\n".join(lines) + "\n")
    print(f"wrote {len(CASES)} cases to {OUTPUT}")


if __name__ == "__main__":
    main()
