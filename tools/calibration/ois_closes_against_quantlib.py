"""OIS curves built close by close against QuantLib's bootstrap as the market settles them.

Run by hand (QuantLib 1.42.1 from the development virtual environment):

    .venv/bin/python tools/calibration/ois_closes_against_quantlib.py [--only SOFR,TONA]

Each curve is calibrated from one fixed strip on every close of a span, so any
move comes from the calendar alone, and read against QuantLib's OISRateHelper
bootstrap on the same quotes: spot, schedule and payments on the index's own
calendar (ql.Sofr(), ql.Tonar(), ql.Aonia(), ql.FedFunds()), the end-of-month
rule as the template sets it. For each curve the script prints the largest
difference of continuously compounded zero rates, in basis points, at the
quoted tenors and at a few days between, and the close it occurs on. Closes
whose swaps start, roll or pay on a day one calendar closes and the other keeps
open, or count a lag across it (New York's Fridays before a Saturday holiday),
are listed apart: there the two holiday tables differ, not the date rules.
Last, the start and maturity of the term-rate swaps flagged end of month are
read against MakeVanillaSwap's on every business day of 2027 and H1 2028.
"""

import argparse
import datetime as dt
import math

import QuantLib as ql

import zadezozad as zz

STRIP = ["1M", "3M", "6M", "1Y", "2Y", "5Y", "10Y", "30Y"]
STRIP_QUOTES = [0.0430, 0.0425, 0.0410, 0.0395, 0.0375, 0.0362, 0.0369, 0.0371]
SHORT = ["1M", "3M", "1Y", "10Y"]
SHORT_QUOTES = [0.043, 0.0425, 0.0395, 0.0369]
JPY_STRIP = ["1M", "3M", "6M", "1Y", "2Y"]
JPY_QUOTES = [0.0050, 0.0065, 0.0075, 0.0090, 0.0110]


def closes(first, last, calendar):
    """The days the index's market is open."""
    d = first
    while d <= last:
        if calendar.isBusinessDay(qd(d)):
            yield d
        d += dt.timedelta(days=1)


# Every close of the year around Good Friday 2027 and the half year around Good Friday 2028 for SOFR; the
# month-end templates over two months whose last business day is not their last calendar day.
SOFR_CLOSES = [(dt.date(2027, 1, 1), dt.date(2027, 12, 31)), (dt.date(2028, 1, 1), dt.date(2028, 6, 30))]
MONTH_END_CLOSES = [(dt.date(2027, 2, 1), dt.date(2027, 2, 28)), (dt.date(2028, 4, 1), dt.date(2028, 4, 30))]

# name, currency, template, index, QuantLib index, spot lag, payment lag, end of month, tenors, quotes, closes
CASES = [
    ("SOFR", "USD", "USD-SOFR-OIS", "USD-SOFR", ql.Sofr, 2, 2, False, SHORT, SHORT_QUOTES, SOFR_CLOSES),
    ("SOFR strip", "USD", "USD-SOFR-OIS", "USD-SOFR", ql.Sofr, 2, 2, False, STRIP, STRIP_QUOTES, SOFR_CLOSES),
    ("TONA", "JPY", "JPY-TONA-OIS", "JPY-TONA", ql.Tonar, 2, 2, True, JPY_STRIP, JPY_QUOTES, MONTH_END_CLOSES),
    ("TONA strip", "JPY", "JPY-TONA-OIS", "JPY-TONA", ql.Tonar, 2, 2, True, STRIP, STRIP_QUOTES, MONTH_END_CLOSES),
    ("AONIA strip", "AUD", "AUD-AONIA-OIS", "AUD-AONIA", ql.Aonia, 1, 0, True, STRIP, STRIP_QUOTES, MONTH_END_CLOSES),
    ("EFFR strip", "USD", "USD-EFFR-OIS", "USD-EFFR", ql.FedFunds, 2, 0, True, STRIP, STRIP_QUOTES, MONTH_END_CLOSES),
]


def qd(d):
    return ql.Date(d.day, d.month, d.year)


def pd(d):
    return dt.date(d.year(), d.month(), d.dayOfMonth())


def quantlib_curve(close, make_index, spot, lag, eom, tenors, quotes):
    ql.Settings.instance().evaluationDate = qd(close)
    index = make_index()
    helpers = [ql.OISRateHelper(spot, ql.Period(t), ql.QuoteHandle(ql.SimpleQuote(q)), index,
                                telescopicValueDates=True, paymentLag=lag, paymentFrequency=ql.Annual,
                                pillar=ql.Pillar.LastRelevantDate, endOfMonth=eom)
               for t, q in zip(tenors, quotes)]
    curve = ql.PiecewiseLogLinearDiscount(qd(close), helpers, ql.Actual365Fixed())
    curve.enableExtrapolation()
    return curve, helpers


def our_curve(close, currency, template, index, tenors, quotes):
    recipes = zz.CurveRecipes.with_defaults()
    recipes.insert(currency, zz.CurveRecipe(currency).discount(template, tenors).self_discounting(index))
    rows = [("OIS", template, t, q) for t, q in zip(tenors, quotes)]
    return zz.calibrate_curves(currency, close, rows, recipes=recipes).discount()


def zero(discount, close, d):
    return -math.log(discount) * 365.0 / (d - close).days


def helper_days(close, helpers):
    """Every date the QuantLib swaps start, roll or pay on, and the days their spot and payment lags count."""
    start = min(pd(h.swap().startDate()) for h in helpers)
    days = {close + dt.timedelta(days=k) for k in range((start - close).days + 1)}
    for h in helpers:
        swap = h.swap()
        for leg in (swap.fixedLeg(), swap.overnightLeg()):
            for cf in leg:
                c = ql.as_coupon(cf)
                end, paid = pd(c.accrualEndDate()), pd(c.date())
                days.add(pd(c.accrualStartDate()))
                days.update(end + dt.timedelta(days=k) for k in range((paid - end).days + 1))
    return days


def new_york_only(make_index, first, last):
    """Days New York's banks close and the index's calendar keeps open (the Fridays before a Saturday holiday)."""
    settlement = ql.UnitedStates(ql.UnitedStates.Settlement)
    own = make_index().fixingCalendar()
    out = set()
    d = first
    while d <= last:
        if not settlement.isBusinessDay(qd(d)) and own.isBusinessDay(qd(d)):
            out.add(d)
        d += dt.timedelta(days=1)
    return out


def sweep(case):
    name, currency, template, index, make_index, spot, lag, eom, tenors, quotes, spans = case
    worst = (0.0, None, None)
    apart = []
    usny_only = new_york_only(make_index, dt.date(2026, 12, 1), dt.date(2060, 12, 31)) if currency == "USD" else set()
    for first, last in spans:
        for close in closes(first, last, make_index().fixingCalendar()):
            theirs, helpers = quantlib_curve(close, make_index, spot, lag, eom, tenors, quotes)
            ours = our_curve(close, currency, template, index, tenors, quotes)
            if helper_days(close, helpers) & usny_only:
                apart.append(close)
                continue
            probes = [pd(h.pillarDate()) for h in helpers]
            probes += [close + dt.timedelta(days=k) for k in (1, 7, 30, 91, 182, 365, 730)]
            for d in probes:
                diff = (zero(ours.discount(d), close, d) - zero(theirs.discount(qd(d)), close, d)) * 1e4
                if abs(diff) > abs(worst[0]):
                    worst = (diff, close, d)
    diff, close, at = worst
    print(f"{name:12s} max |ours - QuantLib| {abs(diff):.4f}bp (on {close}, at {at});"
          f" closes apart: {', '.join(str(c) for c in apart) or 'none'}")
    return abs(diff)


# Term-rate swaps flagged end of month: template, QuantLib calendar, spot lag, index, fixed tenor.
IRS = [("JPY-TIBOR-6M-IRS", ql.Japan, 2, lambda: ql.Tibor(ql.Period(6, ql.Months)), "6M"),
       ("AUD-BBSW-6M-IRS", ql.Australia, 1, ql.Bbsw6M, "6M")]


def irs_dates(first=dt.date(2027, 1, 1), last=dt.date(2028, 6, 30)):
    """Start and maturity of the flagged term-rate swaps against QuantLib's MakeVanillaSwap (end of month set) on
    every business day of the span, at tenors from 6M to 10Y; prints how many differ."""
    for code, make_calendar, spot, make_index, fixed in IRS:
        calendar, index = make_calendar(), make_index()
        differ, tried = [], 0
        for close in closes(first, last, calendar):
            ql.Settings.instance().evaluationDate = qd(close)
            for tenor in ("6M", "1Y", "18M", "2Y", "5Y", "10Y"):
                ours = zz.Product(code, tenor).build_in(zz.MarketContext(close))
                conventions = {f"{leg}{rule}": ql.ModifiedFollowing for leg in ("fixedLeg", "floatingLeg")
                               for rule in ("Convention", "TerminationDateConvention")}
                theirs = ql.MakeVanillaSwap(ql.Period(tenor), index, 0.01, settlementDays=spot,
                                            fixedLegTenor=ql.Period(fixed), fixedLegCalendar=calendar,
                                            floatingLegCalendar=calendar, fixedLegEndOfMonth=True,
                                            floatingLegEndOfMonth=True, **conventions)
                tried += 1
                if (ours.effective_date, ours.maturity_date) != (pd(theirs.startDate()), pd(theirs.maturityDate())):
                    differ.append((close, tenor))
        print(f"{code:12s} start and maturity differ from QuantLib's on {len(differ)} of {tried} swaps"
              f"{': ' + str(differ[:5]) if differ else ''}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--only", default="")
    only = set(filter(None, parser.parse_args().only.split(",")))
    assert ql.__version__ == "1.42.1", ql.__version__
    for case in CASES:
        if not only or case[0] in only:
            sweep(case)
    if not only or "IRS" in only:
        irs_dates()


if __name__ == "__main__":
    main()
