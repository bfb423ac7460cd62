"""QuantLib's side of the 10,000-swap book benchmark (bench/positions_bench.cpp).

Builds the same book in QuantLib 1.42.1 (SOFR OIS and EURIBOR 6M swaps, 1 to
30 years, both sides, one in ten seasoned (SOFR and EURIBOR alike), on log-linear discount and
projection curves of the same zero rates, with the same fixings) and times
NPV alone over the whole book, each swap's recalculation forced, curves built
once. The loop runs in Python, so the figure includes one call per swap.
Run by hand:

    .venv/bin/python bench/quantlib_swap_book.py
"""

import datetime as dt
import math
import time

import QuantLib as ql

from bench_support import load_tool

TODAY = ql.Date(19, 11, 2025)
USNY = ql.UnitedStates(ql.UnitedStates.Settlement)
TARGET = ql.TARGET()
QL_BOOK = load_tool("positions/quantlib_book")  # the swaps as QuantLib books them
PILLAR_YEARS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 25, 30, 35]


def curve(level):
    dates, dfs = [TODAY], [1.0]
    for years in PILLAR_YEARS:
        d = TODAY + ql.Period(12 * years, ql.Months)
        t = (d - TODAY) / 365.0
        dates.append(d)
        dfs.append(math.exp(-(level + 0.004 * (1.0 - math.exp(-years / 5.0))) * t))
    return ql.YieldTermStructureHandle(ql.DiscountCurve(dates, dfs, ql.Actual365Fixed()))


def add_fixings(index, calendar, level):
    d = TODAY - 4 * 365
    while d < TODAY:
        if calendar.isBusinessDay(d):
            index.addFixing(d, level)
        d += 1


def main():
    ql.Settings.instance().evaluationDate = TODAY
    usd, sofr_curve = curve(0.039), curve(0.041)
    eur, euribor_curve = curve(0.021), curve(0.023)
    sofr = ql.OvernightIndex("SOFR", 0, ql.USDCurrency(), USNY, ql.Actual360(), sofr_curve)
    euribor = ql.Euribor6M(euribor_curve)
    add_fixings(sofr, USNY, 0.042)
    add_fixings(euribor, TARGET, 0.025)
    usd_engine, eur_engine = ql.DiscountingSwapEngine(usd), ql.DiscountingSwapEngine(eur)

    swaps = []
    for k in range(10000):
        years = 1 + k % 30
        rate = (0.024 if k % 2 else 0.038) + 0.0001 * (k % 17)
        trade = TODAY
        if k % 20 in (3, 8):
            trade = TODAY - (100 + k % 900)
            if trade.weekday() in (ql.Saturday, ql.Sunday):
                trade = trade - 2
        side = ql.Swap.Payer if k % 3 else ql.Swap.Receiver
        code = "EUR-EURIBOR-6M-IRS" if k % 2 else "USD-SOFR-OIS"
        swap = QL_BOOK.quantlib_swap(code, trade, years, side, rate, 1e6 * (1 + k % 50), sofr, euribor)
        swap.setPricingEngine(eur_engine if k % 2 else usd_engine)
        swaps.append(swap)

    def npv_all():
        total = 0.0
        for swap in swaps:
            swap.recalculate()
            total += swap.NPV()
        return total

    npv_all()
    best = float("inf")
    for _ in range(3):
        t0 = time.perf_counter()
        npv_all()
        best = min(best, time.perf_counter() - t0)
    print(f"QuantLib {ql.__version__}: NPV of 10,000 swaps, recalculation forced: {best * 1e3:.1f} ms")


if __name__ == "__main__":
    main()
