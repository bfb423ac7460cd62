"""Cross-currency swaps traded on every close, dated against QuantLib's schedules.

Run by hand (QuantLib 1.42.1 from the development virtual environment):

    .venv/bin/python tools/calibration/xccy_closes_against_quantlib.py

For every cross-currency template with a coupon frequency, every business day
of its joint calendar in 2027 and the first half of 2028 and a few tenors, the
swap the product builder books from the template is read against QuantLib 1.42.1
on the same calendar (closed also on SOFR's publication days where a leg
compounds SOFR): spot two business days on, the termination advanced by the
tenor under ModifiedFollowing with the month-end rule where both legs roll on
month ends (as MakeOIS and MakeVanillaSwap advance it), and each leg a forward
Schedule with its frequency and end-of-month flag. Every boundary date of both
legs must agree. The script also counts the swaps whose end differs from
QuantLib's ConstNotionalCrossCurrencyBasisSwapRateHelper, which advances the
tenor without the month-end rule, and prints the first few.
"""

import datetime as dt

import QuantLib as ql

import zadezozad as zz

SOFR = ql.UnitedStates(ql.UnitedStates.SOFR)
CENTERS = {
    "EUTA": ql.TARGET(), "USNY": ql.UnitedStates(ql.UnitedStates.Settlement), "GBLO": ql.UnitedKingdom(),
    "CATO": ql.Canada(ql.Canada.Settlement), "HKHK": ql.HongKong(), "CNSH.IB": ql.China(ql.China.IB),
    "CZPR": ql.CzechRepublic(), "DKCO": ql.Denmark(), "TRIS": ql.Turkey(),
}
# Code, centers, currencies, projected indices, then (months, end of month) of the first and the second leg.
TEMPLATES = [
    ("EUR-USD-ESTR-SOFR-BASIS", ("EUTA", "USNY"), ("EUR", "USD"), ("EUR-ESTR", "USD-SOFR"), (3, True), (3, True)),
    ("GBP-USD-SONIA-SOFR-BASIS", ("GBLO", "USNY"), ("GBP", "USD"), ("GBP-SONIA", "USD-SOFR"), (3, True), (3, True)),
    ("CAD-USD-CORRA-SOFR-BASIS", ("CATO", "USNY"), ("CAD", "USD"), ("CAD-CORRA", "USD-SOFR"), (3, True), (3, True)),
    ("CNH-USD-CCS", ("CNSH.IB", "HKHK", "USNY"), ("CNH", "USD"), ("USD-SOFR",), (3, True), (3, True)),
    ("CZK-EUR-PRIBOR-EURIBOR-BASIS", ("CZPR", "EUTA"), ("CZK", "EUR"), ("CZK-PRIBOR-3M", "EUR-EURIBOR-3M"),
     (3, True), (3, True)),
    ("DKK-USD-CIBOR-SOFR-BASIS", ("DKCO", "USNY"), ("DKK", "USD"), ("DKK-CIBOR-3M", "USD-SOFR"), (3, True), (3, True)),
    ("HKD-USD-HIBOR-SOFR-BASIS", ("HKHK", "USNY"), ("HKD", "USD"), ("HKD-HIBOR-3M", "USD-SOFR"), (3, True), (3, True)),
    # One leg rolls on month ends, the other does not: the tenor end keeps no month-end rule.
    ("TRY-USD-CCS", ("TRIS", "USNY"), ("TRY", "USD"), ("USD-SOFR",), (12, False), (3, True)),
]
TENORS = ["3M", "1Y", "2Y", "5Y"]
FIRST, LAST = dt.date(2027, 1, 1), dt.date(2028, 6, 30)


def qd(d):
    return ql.Date(d.day, d.month, d.year)


def py(d):
    return dt.date(d.year(), d.month(), d.dayOfMonth())


def calendar_of(centers, projected):
    calendars = [CENTERS[c] for c in centers]
    if "USD-SOFR" in projected:
        calendars.append(SOFR)
    return ql.JointCalendar(*calendars)


def market(day, currencies, projected):
    curve = zz.DiscountCurve.from_discount_factors(day, [(dt.date(2045, 1, 1), 0.5)])
    ctx = zz.MarketContext(day)
    a, b = currencies
    for key in (a, b, (a, b), (b, a)):
        ctx.pin_discount(key, curve)
    for index in projected:
        ctx.pin_projection(index, curve)
    ctx.add_rate(zz.ExchangeRate(a, b, 1.0))
    ctx.allow_projected_past_resets()
    return ctx


def ours(code, tenor, day, currencies, projected):
    """Each leg's boundary dates: the initial exchange, then each coupon's end."""
    ctx = market(day, currencies, projected)
    rows = zz.Product(code, tenor).with_fixed_rate(0.0).build_in(ctx).cashflows(ctx)
    start = min(r["payment_date"] for r in rows if r["kind"] == "principal")
    return tuple([start] + sorted(r["payment_date"] for r in rows if r["leg"] == leg and r["kind"] == "coupon")
                 for leg in ("pay", "receive"))


def quantlib(calendar, day, tenor, first, second):
    start = calendar.advance(qd(day), 2, ql.Days)
    end = calendar.advance(start, ql.Period(tenor), ql.ModifiedFollowing, first[1] and second[1])
    legs = []
    for months, end_of_month in (first, second):
        schedule = ql.Schedule(start, end, ql.Period(months, ql.Months), calendar, ql.ModifiedFollowing,
                               ql.ModifiedFollowing, ql.DateGeneration.Forward, end_of_month)
        legs.append([py(d) for d in schedule])
    return tuple(legs)


def helper_end(calendar, day, tenor):
    """QuantLib's cross-currency basis helper's maturity for the same trade (only its dates are read, so any pair
    of overnight indices serves)."""
    ql.Settings.instance().evaluationDate = qd(day)
    curve = ql.YieldTermStructureHandle(ql.FlatForward(qd(day), 0.03, ql.Actual365Fixed()))
    helper = ql.ConstNotionalCrossCurrencyBasisSwapRateHelper(
        ql.QuoteHandle(ql.SimpleQuote(0.0)), ql.Period(tenor), 2, calendar, ql.ModifiedFollowing, True,
        ql.Estr(curve), ql.Sofr(curve), curve, True, False, ql.Quarterly, 0)
    return py(helper.maturityDate())


def main():
    for code, centers, currencies, projected, first, second in TEMPLATES:
        calendar = calendar_of(centers, projected)
        swaps = differ = off_helper = 0
        examples = []
        day = FIRST
        while day <= LAST:
            if calendar.isBusinessDay(qd(day)):
                for tenor in TENORS:
                    swaps += 1
                    mine, theirs = ours(code, tenor, day, currencies, projected), quantlib(calendar, day, tenor,
                                                                                          first, second)
                    if mine != theirs:
                        differ += 1
                        print(f"  {code} {tenor} traded {day}: ours {mine} QuantLib {theirs}")
                    if mine[0][-1] != helper_end(calendar, day, tenor):
                        off_helper += 1
                        if len(examples) < 3:
                            examples.append(f"{tenor} traded {day}: ends {mine[0][-1]}")
            day += dt.timedelta(days=1)
        print(f"{code}: {differ} of {swaps} swaps differ from QuantLib's schedules; {off_helper} end elsewhere than "
              f"QuantLib's cross-currency helper ({'; '.join(examples) or 'none'})")


if __name__ == "__main__":
    main()
