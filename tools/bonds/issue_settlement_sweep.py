"""Bonds settled from valuation dates around their issue: the settlement date, and the clean price, accrued and
yield at it on a curve, against QuantLib's FixedRateBond built with its issue date on the market's calendar.
Random issues from 2024 to 2030, maturities of 2 to 30 years, settlement lags of 1 to 3 business days in four
markets, valued from 20 days before the issue to 10 days after it. Prints each disagreement, then the counts:

    .venv/bin/python tools/bonds/issue_settlement_sweep.py [--bonds 400] [--seed 7]
"""

import argparse
import datetime as dt
import math
import random

import QuantLib as ql

import zadezozad as zz

MARKETS = {
    "USD": ("6M", ql.Semiannual, ql.UnitedStates(ql.UnitedStates.Settlement), {"calc_type": 1}),
    "EUR": ("1Y", ql.Annual, ql.TARGET(), {}),
    "GBP": ("6M", ql.Semiannual, ql.UnitedKingdom(), {}),
    "JPY": ("6M", ql.Semiannual, ql.Japan(), {}),
}


def qd(d):
    return ql.Date(d.day, d.month, d.year)


def pd(d):
    return dt.date(d.year(), d.month(), d.dayOfMonth())


def curve(reference):
    pillars = [(reference + dt.timedelta(days=int(365.25 * t)), math.exp(-(0.03 + 0.003 * t) * t))
               for t in (0.5, 1, 2, 5, 10, 20, 31)]
    return zz.DiscountCurve.from_discount_factors(reference, pillars, interp="loglinear", extrapolation="continue")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bonds", type=int, default=400)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    counts = {"cases": 0, "before issue": 0, "settlement differs": 0, "price differs": 0, "worst price gap": 0.0}
    for k in range(args.bonds):
        ccy = rng.choice(list(MARKETS))
        tenor, frequency, calendar, extra = MARKETS[ccy]
        issue = dt.date(2024, 1, 1) + dt.timedelta(days=rng.randrange(6 * 365))
        maturity = dt.date(issue.year + rng.randrange(2, 31), issue.month, min(issue.day, 28))
        coupon = round(rng.uniform(0.0, 0.07), 4)
        days = rng.randrange(1, 4)
        static = zz.BondStatic(f"X{k}", ccy, coupon, "Fixed", "ACT/ACT.ICMA", tenor, 100.0, issue, maturity,
                               settlement_days=days, **extra)
        bond = zz.FixedRateBond.from_static(static)
        schedule = ql.Schedule(qd(issue), qd(maturity), ql.Period(frequency), ql.NullCalendar(), ql.Unadjusted,
                               ql.Unadjusted, ql.DateGeneration.Backward, False)
        dc = ql.ActualActual(ql.ActualActual.ISMA, schedule)
        theirs = ql.FixedRateBond(days, 100.0, schedule, [coupon], dc, ql.Following, 100.0, qd(issue), calendar)
        for offset in range(-20, 11, 3):
            valuation = issue + dt.timedelta(days=offset)
            ql.Settings.instance().evaluationDate = qd(valuation)
            settles = bond.settlement_date(valuation)
            counts["cases"] += 1
            counts["before issue"] += settles == issue and offset < 0
            if settles != pd(theirs.settlementDate()):
                counts["settlement differs"] += 1
                print(f"{ccy} {issue} T+{days} valued {valuation}: ours {settles}, QuantLib {pd(theirs.settlementDate())}")
                continue
            disc = curve(valuation)
            nodes = disc.pillars()
            qc = ql.DiscountCurve([qd(d) for d, _ in nodes], [df for _, df in nodes], ql.Actual365Fixed())
            qc.enableExtrapolation()
            handle = ql.YieldTermStructureHandle(qc)
            theirs.setPricingEngine(ql.DiscountingBondEngine(handle))
            gap = max(abs(bond.clean_price(disc, settles) - theirs.cleanPrice()),
                      abs(bond.accrued_amount(settles) - theirs.accruedAmount()))
            counts["worst price gap"] = max(counts["worst price gap"], gap)
            if gap > 1e-10:
                counts["price differs"] += 1
                print(f"{ccy} {issue}-{maturity} {coupon} T+{days} valued {valuation}: price or accrued {gap:.3g} off")
    print(counts)


if __name__ == "__main__":
    main()
