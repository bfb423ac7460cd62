#!/usr/bin/env python3
"""Write QuantLib's values of a small swap book for the position tests.

Each trade is a SOFR OIS or a EURIBOR 6M swap booked on a trade date, spot or
seasoned, either side. QuantLib 1.42.1 builds its own schedules from the
market conventions (two-day spot, annual fixed, modified following, SOFR swaps
dated and paid two days late on the days New York's banks are open and SOFR is
published, EURIBOR fixed on TARGET two days before each period)
and prices with DiscountingSwapEngine on log-linear discount curves on
ACT/365.FIXED time, with distinct discount and projection curves. Realised
fixings go both into QuantLib's indices and into the fixture. The C++ test
books the same trades through the product builder and compares trade by trade.
The library never imports QuantLib.

Run it by hand from the worktree root:

    /work/main/.venv/bin/python tools/positions/quantlib_book.py
"""

from __future__ import annotations

import datetime as dt
import math
from pathlib import Path

import QuantLib as ql

OUTPUT = Path(__file__).resolve().parents[2] / "tests/library/analytics/quantlib_book.inc"
assert ql.__version__ == "1.42.1", ql.__version__

TARGET = ql.TARGET()
USNY = ql.UnitedStates(ql.UnitedStates.Settlement)
# A SOFR swap settles on the days New York's banks are open and SOFR is published.
SOFR_SWAP_DAYS = ql.JointCalendar(USNY, ql.UnitedStates(ql.UnitedStates.SOFR))
REFERENCE = dt.date(2025, 11, 19)  # a Wednesday


def qd(d: dt.date) -> ql.Date:
    return ql.Date(d.day, d.month, d.year)


def pd(d: ql.Date) -> dt.date:
    return dt.date(d.year(), d.month(), d.dayOfMonth())


def pillars(level: float, slope: float) -> list[tuple[dt.date, float]]:
    """Discount factors of a smooth zero curve, 30 pillars out to 32 years."""
    months = [1, 3, 6, 9, 12, 18, 24, 36, 48, 60, 72, 84, 96, 108, 120, 132, 144, 156, 168, 180, 204, 228, 240,
              264, 288, 300, 324, 348, 360, 384]
    out = []
    for m in months:
        d = pd(qd(REFERENCE) + ql.Period(m, ql.Months))
        t = (d - REFERENCE).days / 365.0
        zr = level + slope * (1.0 - math.exp(-t / 4.0)) + 0.002 * math.sin(t)
        out.append((d, math.exp(-zr * t)))
    return out


def ql_curve(nodes) -> ql.YieldTermStructureHandle:
    dates = [qd(REFERENCE)] + [qd(d) for d, _ in nodes]
    dfs = [1.0] + [df for _, df in nodes]
    return ql.YieldTermStructureHandle(ql.DiscountCurve(dates, dfs, ql.Actual365Fixed()))


def fixing_value(d: dt.date, level: float) -> float:
    return level + 0.0005 * math.sin(d.toordinal() / 7.0)


CURVES = {
    "usd_disc": pillars(0.041, -0.006),
    "usd_sofr": pillars(0.043, -0.007),
    "eur_disc": pillars(0.019, 0.006),
    "eur_6m": pillars(0.022, 0.008),
}

# (id, template, trade date, years, side, rate, notional)
TRADES = [
    ("SOFR-1Y-P", "USD-SOFR-OIS", REFERENCE, 1, "payer", 0.0395, 25e6),
    ("SOFR-2Y-R", "USD-SOFR-OIS", REFERENCE, 2, "receiver", 0.0380, 10e6),
    ("SOFR-5Y-P", "USD-SOFR-OIS", REFERENCE, 5, "payer", 0.0365, 50e6),
    ("SOFR-10Y-R", "USD-SOFR-OIS", REFERENCE, 10, "receiver", 0.0372, 5e6),
    ("SOFR-30Y-P", "USD-SOFR-OIS", REFERENCE, 30, "payer", 0.0390, 1e6),
    ("SOFR-S1-5Y-R", "USD-SOFR-OIS", dt.date(2024, 11, 20), 5, "receiver", 0.0410, 20e6),
    ("SOFR-S2-3Y-P", "USD-SOFR-OIS", dt.date(2023, 10, 11), 3, "payer", 0.0450, 15e6),
    ("SOFR-S3-10Y-P", "USD-SOFR-OIS", dt.date(2022, 12, 7), 10, "payer", 0.0335, 8e6),
    ("E6M-2Y-P", "EUR-EURIBOR-6M-IRS", REFERENCE, 2, "payer", 0.0215, 30e6),
    ("E6M-5Y-R", "EUR-EURIBOR-6M-IRS", REFERENCE, 5, "receiver", 0.0240, 12e6),
    ("E6M-10Y-P", "EUR-EURIBOR-6M-IRS", REFERENCE, 10, "payer", 0.0265, 7e6),
    ("E6M-30Y-R", "EUR-EURIBOR-6M-IRS", REFERENCE, 30, "receiver", 0.0280, 2e6),
    ("E6M-S1-5Y-R", "EUR-EURIBOR-6M-IRS", dt.date(2024, 9, 17), 5, "receiver", 0.0275, 9e6),
    ("E6M-S2-10Y-P", "EUR-EURIBOR-6M-IRS", dt.date(2023, 3, 22), 10, "payer", 0.0310, 4e6),
    ("E6M-S3-3Y-P", "EUR-EURIBOR-6M-IRS", dt.date(2022, 11, 16), 3, "payer", 0.0250, 11e6),
]


def past_fixings(index, calendar, first: dt.date, level: float) -> list[tuple[dt.date, float]]:
    """A fixing for every business day from `first` to the day before the reference date, added to `index`."""
    out = []
    d = first
    while d < REFERENCE:
        if calendar.isBusinessDay(qd(d)):
            out.append((d, fixing_value(d, level)))
            index.addFixing(qd(d), out[-1][1])
        d += dt.timedelta(days=1)
    return out


def side_of(side: str):
    return ql.Swap.Payer if side == "payer" else ql.Swap.Receiver


def quantlib_swap(code: str, trade: ql.Date, years: int, side, rate: float, notional: float, sofr, euribor):
    """QuantLib's USD-SOFR-OIS or EUR-EURIBOR-6M-IRS swap booked on `trade`, without a pricing engine.

    Two-day spot, `years` to the end on modified following, annual fixed legs; SOFR paid two days late (ACT/360
    both legs), its dates on the days New York's banks are open and SOFR is published; EURIBOR semi-annual against
    30/360 fixed. The benchmarks build their QuantLib books here.
    """
    if code == "USD-SOFR-OIS":
        start = SOFR_SWAP_DAYS.advance(trade, 2, ql.Days)
        maturity = SOFR_SWAP_DAYS.advance(start, ql.Period(years, ql.Years), ql.ModifiedFollowing)
        schedule = ql.Schedule(start, maturity, ql.Period(1, ql.Years), SOFR_SWAP_DAYS, ql.ModifiedFollowing,
                               ql.ModifiedFollowing, ql.DateGeneration.Forward, False)
        return ql.OvernightIndexedSwap(side, notional, schedule, rate, ql.Actual360(), sofr, 0.0, 2,
                                       ql.Following, SOFR_SWAP_DAYS)
    start = TARGET.advance(trade, 2, ql.Days)
    maturity = TARGET.advance(start, ql.Period(years, ql.Years), ql.ModifiedFollowing)
    fixed = ql.Schedule(start, maturity, ql.Period(1, ql.Years), TARGET, ql.ModifiedFollowing,
                        ql.ModifiedFollowing, ql.DateGeneration.Forward, False)
    floating = ql.Schedule(start, maturity, ql.Period(6, ql.Months), TARGET, ql.ModifiedFollowing,
                           ql.ModifiedFollowing, ql.DateGeneration.Forward, False)
    return ql.VanillaSwap(side, notional, fixed, rate, ql.Thirty360(ql.Thirty360.BondBasis), floating, euribor, 0.0,
                          ql.Actual360())


def main():
    ql.Settings.instance().evaluationDate = qd(REFERENCE)
    usd_disc, usd_sofr = ql_curve(CURVES["usd_disc"]), ql_curve(CURVES["usd_sofr"])
    eur_disc, eur_6m = ql_curve(CURVES["eur_disc"]), ql_curve(CURVES["eur_6m"])
    sofr = ql.Sofr(usd_sofr)
    euribor = ql.Euribor6M(eur_6m)
    ql.IborCoupon.createIndexedCoupons()

    # Every past business day the book can read, both indices.
    sofr_fixings = past_fixings(sofr, sofr.fixingCalendar(), dt.date(2022, 12, 1), 0.042)
    euribor_fixings = past_fixings(euribor, TARGET, dt.date(2022, 11, 1), 0.025)

    rows = []
    for trade_id, code, trade_date, years, side, rate, notional in TRADES:
        swap = quantlib_swap(code, qd(trade_date), years, side_of(side), rate, notional, sofr, euribor)
        if code == "USD-SOFR-OIS":
            swap.setPricingEngine(ql.DiscountingSwapEngine(usd_disc))
            ccy = "USD"
        else:
            swap.setPricingEngine(ql.DiscountingSwapEngine(eur_disc))
            ccy = "EUR"
        maturity = swap.maturityDate()
        rows.append((trade_id, code, trade_date, years, side, rate, notional, ccy, pd(maturity), swap.NPV()))

    def nodes(values):
        return "{" + ", ".join(f'{{"{d.isoformat()}", {v!r}}}' for d, v in values) + "}"

    lines = [
        "// Generated by tools/positions/quantlib_book.py with QuantLib 1.42.1: do not edit.",
        "// A swap book valued by QuantLib on the curves and fixings below.",
        "",
        f'inline const char* const kQlReference = "{REFERENCE.isoformat()}";',
    ]
    for name, values in CURVES.items():
        lines.append(f"inline const std::vector<std::pair<const char*, double>> kQl_{name} = {nodes(values)};")
    lines.append(f"inline const std::vector<std::pair<const char*, double>> kQlSofrFixings = {nodes(sofr_fixings)};")
    lines.append(
        f"inline const std::vector<std::pair<const char*, double>> kQlEuriborFixings = {nodes(euribor_fixings)};")
    lines.append("inline const std::vector<QlTrade> kQlTrades = {")
    for trade_id, code, trade_date, years, side, rate, notional, ccy, maturity, npv in rows:
        lines.append(f'    {{"{trade_id}", "{code}", "{trade_date.isoformat()}", {years}, "{side}", {rate!r}, '
                     f'{notional!r}, "{ccy}", "{maturity.isoformat()}", {npv!r}}},')
    lines.append("};")
    OUTPUT.parent.mkdir(parents=True, exist_ok=True)
    OUTPUT.write_text("\n".join(lines) + "\n")
    print(f"wrote {len(rows)} trades to {OUTPUT}")


if __name__ == "__main__":
    main()
