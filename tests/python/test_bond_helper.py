"""BondHelper: ten Treasuries calibrate a discount curve that agrees with
QuantLib's PiecewiseLogLinearDiscount over ql.BondHelper on clean prices; the
quote conversions and refusals of the helper."""

import datetime as dt

import pytest

import zadezozad as zz

REF = dt.date(2026, 3, 16)

# (maturity, coupon, clean price): ten seasoned Treasuries, issued on their maturity's cycle in 2025.
USTS = [
    (dt.date(2027, 2, 28), 0.04250, 100.08),
    (dt.date(2027, 8, 31), 0.03875, 99.90),
    (dt.date(2028, 3, 15), 0.03500, 99.20),
    (dt.date(2029, 2, 15), 0.04000, 100.15),
    (dt.date(2030, 5, 15), 0.03750, 99.05),
    (dt.date(2031, 2, 15), 0.04125, 100.40),
    (dt.date(2033, 8, 15), 0.04250, 100.60),
    (dt.date(2036, 2, 15), 0.04375, 100.90),
    (dt.date(2046, 2, 15), 0.04625, 98.70),
    (dt.date(2056, 2, 15), 0.04750, 97.80),
]


def issue_of(maturity):
    return dt.date(2025, maturity.month, maturity.day)


def static(maturity, coupon):
    return zz.BondStatic(f"UST{maturity:%Y%m%d}", "USD", coupon, "Fixed", "ACT/ACT.ICMA", "6M", 100.0,
                         issue_of(maturity), maturity, calc_type=1, settlement_days=1)


def helpers():
    return [zz.BondHelper(REF, static(m, c), zz.BondQuote(p, "CleanPrice", "PercentOfPar")) for m, c, p in USTS]


def test_treasury_curve_agrees_with_quantlib():
    ql = pytest.importorskip("QuantLib")
    if ql.__version__ != "1.42.1":
        pytest.skip("the reference needs QuantLib 1.42.1")

    def qd(d):
        return ql.Date(d.day, d.month, d.year)

    ql.Settings.instance().evaluationDate = qd(REF)
    calendar = ql.UnitedStates(ql.UnitedStates.Settlement)
    ql_helpers = []
    for maturity, coupon, price in USTS:
        schedule = ql.Schedule(qd(issue_of(maturity)), qd(maturity), ql.Period(ql.Semiannual), ql.NullCalendar(),
                               ql.Unadjusted, ql.Unadjusted, ql.DateGeneration.Backward, False)
        bond = ql.FixedRateBond(1, 100.0, schedule, [coupon], ql.ActualActual(ql.ActualActual.ISMA, schedule),
                                ql.Following, 100.0, qd(issue_of(maturity)), calendar)
        ql_helpers.append(ql.BondHelper(ql.QuoteHandle(ql.SimpleQuote(price)), bond, ql.BondPrice.Clean))
    theirs = ql.PiecewiseLogLinearDiscount(qd(REF), ql_helpers, ql.Actual365Fixed())
    theirs.enableExtrapolation()
    ours = zz.calibrate_curve(REF, helpers())
    # Each pillar is the day the redemption is paid (28 February 2027 is a Sunday).
    paid = [calendar.adjust(qd(m)) for m, _, _ in USTS]
    assert [qd(d) for d, _ in ours.pillars()[1:]] == paid
    assert paid[0] == qd(dt.date(2027, 3, 1))
    for maturity, _, _ in USTS:
        for d in (maturity, maturity - dt.timedelta(days=100)):
            assert ours.discount(d) == pytest.approx(theirs.discount(qd(d)), rel=1e-8), d


@pytest.mark.parametrize("quote, target", [
    (zz.BondQuote(450, "Yield", "BasisPoints"), 0.045),
])
def test_yield_quotes_are_targets(quote, target):
    # A curve through one bond quoted at a yield reprices it at that yield.
    m, c, _ = USTS[3]
    curve = zz.calibrate_curve(REF, [zz.BondHelper(REF, static(m, c), quote)])
    bond = zz.FixedRateBond.from_static(static(m, c))
    s = bond.settlement_date(REF)
    assert bond.street_yield(bond.dirty_price(curve, s), s) == pytest.approx(target, abs=1e-10)


def test_clean_and_dirty_quotes_agree():
    m, c, p = USTS[4]
    bond = zz.FixedRateBond.from_static(static(m, c))
    s = bond.settlement_date(REF)
    clean = zz.calibrate_curve(REF, [zz.BondHelper(REF, static(m, c), zz.BondQuote(p, "CleanPrice", "PercentOfPar"))])
    dirty = zz.calibrate_curve(REF, [zz.BondHelper(
        REF, static(m, c), zz.BondQuote(p + bond.accrued_amount(s), "DirtyPrice", "PercentOfPar"))])
    assert clean.discount(m) == pytest.approx(dirty.discount(m), rel=1e-12)


@pytest.mark.parametrize("args, error, text", [
    ((REF, static(*USTS[0][:2]), zz.BondQuote(450, "Yield", "PercentOfPar")), zz.KorvaneError,
     "unsupported quote: measure Yield in units PercentOfPar"),
    ((REF, static(*USTS[0][:2]), zz.BondQuote(1, "CreditSpread", "BasisPoints")), zz.KorvaneError,
     "unsupported quote: measure CreditSpread in units BasisPoints"),
    ((REF, static(*USTS[0][:2]), zz.BondQuote(1e9, "CleanPrice", "PercentOfPar")), zz.KorvaneError,
     "outside the reachable range"),
    ((dt.date(2027, 3, 1), static(*USTS[0][:2]), zz.BondQuote(100, "CleanPrice", "PercentOfPar")), zz.KorvaneError,
     "nothing is paid after"),
    ((REF, "UST", zz.BondQuote(100, "CleanPrice", "PercentOfPar")), TypeError, "bond"),
    ((REF, static(*USTS[0][:2]), 100.0), TypeError, "quote"),
])
def test_refusals(args, error, text):
    with pytest.raises(error, match=text):
        zz.BondHelper(*args)
