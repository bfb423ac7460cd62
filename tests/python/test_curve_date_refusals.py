"""A method that would read a curve before the date it starts is refused with an error naming both dates.

Explicit-curve methods take the curves they are given, whatever their reference dates; FX instruments in a
context may be dated before it. Each case once stopped the interpreter with an internal panic, returned NaN,
or returned a number that silently mixed dates (legs valued as of two dates, defaults before a late survival
curve left out).
"""

import datetime as dt
import math

import pytest

import zadezozad as zz

D = dt.date
EARLY, LATE = D(2024, 7, 3), D(2026, 3, 16)  # as the quick start's two curve dates
REF = D(2025, 3, 12)


def curve(reference):
    return zz.DiscountCurve.from_zero_rates(reference, [(reference + dt.timedelta(days=365), 0.03),
                                                        (reference + dt.timedelta(days=40 * 365), 0.035)])


def xccy(first_year=2024):
    dates = [D(first_year + k // 2, 1 + 6 * (k % 2), 8) for k in range(1, 7)]
    return zz.CrossCurrencySwap(dates, dates, 1.1e6, 1e6, "USD", "EUR", 0.9, "ACT/360", "ACT/360",
                                mtm_resetting=True)


def context():
    ctx = zz.MarketContext(LATE)
    ctx.pin_discount("USD", curve(LATE))
    ctx.pin_discount(("EUR", "USD"), curve(LATE))
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.085))
    return ctx


def cds():
    return zz.Cds.standard_isda(REF, "X", "USD", zz.SwapSide.PAYER, 5, 1e7, 0.01)


def tranche():
    return zz.CdoTranche.standard("CDX.NA.IG", REF, 44, zz.SwapSide.PAYER, 5, 1e6, 0.03, 0.07, 0.05)


# A composite whose later component starts in 2030 cannot be read from its own reference date.
COMPOSED = zz.ComposedDiscountCurve(curve(REF), curve(D(2030, 1, 2)))
HAZARD = zz.FlatHazardCurve(REF, 0.02)
BEFORE_PART = r"discount curve query: date 2025-03-1\d is before 2030-01-02, the reference date of one of the curves"
NO_PREMIUM = r"maturing 2029-12-20 has no premium left to pay after 2030-01-02: its risky annuity is 0"
TWO_DATES = (r"the USD/EUR cross-currency swap's discount curves value from different dates \({} on the pay side, {} on "
             r"the receive side\): the legs' values as of two dates cannot be added")
LATE_SURVIVAL = zz.FlatHazardCurve(D(2027, 1, 4), 0.02)
SURVIVAL_AFTER = (r"the survival curve is dated 2027-01-04, after the valuation date 2025-03-12: it says nothing of "
                  r"defaults before its date")
PAST = r"cannot be read on the EUR discount curve: discount curve query: date {} is before reference date 2026-03-16"

CASES = [
    ("xccy npv_with", lambda: xccy().npv_with(curve(EARLY), curve(LATE), 1.1), TWO_DATES.format(EARLY, LATE)),
    ("xccy fair_basis_spread_with", lambda: xccy().fair_basis_spread_with(curve(EARLY), curve(LATE), 1.1),
     TWO_DATES.format(EARLY, LATE)),
    ("xccy without resets", lambda: zz.CrossCurrencySwap([D(2026, 7, 8), D(2027, 7, 8)], [D(2026, 7, 8), D(2027, 7, 8)],
                                                         1.1e6, 1e6, "USD", "EUR", 0.9, "ACT/360", "ACT/360")
     .npv_with(curve(LATE), curve(D(2026, 4, 1)), 1.1), TWO_DATES.format(LATE, D(2026, 4, 1))),
    ("fx forward past", lambda: zz.FxForward("EUR", "USD", 1e6, 1.1, value_date=D(2025, 7, 2))
     .fair_forward_rate(context()), "the forward's value date 2025-07-02 " + PAST.format("2025-07-02")),
    ("fx swap near leg past", lambda: zz.FxSwap("EUR", "USD", 1e6, 1.1, 1.11, D(2025, 1, 2), "6M")
     .fair_points(context()), r"the swap's near value date 2025-01-06 " + PAST.format("2025-01-06")),
    ("fx option expired", lambda: zz.FxOption("EUR", "USD", 1e6, True, D(2025, 7, 2), "25d")
     .resolve_strike(context()), r"the option's delivery date 2025-07-0\d " + PAST.format(r"2025-07-0\d")),
    ("fx option diagnostics", lambda: zz.FxOption("EUR", "USD", 1e6, False, D(2025, 7, 2), 1.1)
     .diagnostics(context()), "the option's delivery date"),
    ("fx option implied vol", lambda: zz.FxOption("EUR", "USD", 1e6, False, D(2025, 7, 2), 1.1)
     .implied_vol(context(), 1000.0), "the option's delivery date"),
    ("cds fair spread", lambda: cds().fair_spread_with(COMPOSED, HAZARD, market_recovery=0.4), BEFORE_PART),
    ("cds cds01", lambda: cds().cds01(COMPOSED, HAZARD, market_recovery=0.4), BEFORE_PART),
    ("index cds upfront", lambda: zz.IndexCds.standard("CDX.NA.IG", REF, 44, zz.SwapSide.PAYER, 5, 1e7)
     .fair_upfront_with(COMPOSED, HAZARD, market_recovery=0.4), BEFORE_PART),
    ("tranche", lambda: tranche().fair_spread_with(COMPOSED, HAZARD, zz.BaseCorrelationCurve.flat(0.3),
                                                   market_recovery=0.4), BEFORE_PART),
    ("nth to default", lambda: zz.NthToDefault.standard(REF, ["A", "B"], 1, "USD", zz.SwapSide.PAYER, 5, 1.0, 0.0,
                                                        0.3).buyer_pv(COMPOSED, [HAZARD, HAZARD], 0.4), BEFORE_PART),
    ("credit-linked note", lambda: zz.CreditLinkedNote.standard(REF, "ACME", "USD", 5, 1e6, 0.05)
     .investor_pv(COMPOSED, HAZARD, market_recovery=0.4), BEFORE_PART),
    # A survival curve dated after the valuation date would leave out the defaults before its date.
    ("cds survival dated late", lambda: cds().fair_spread_with(curve(REF), LATE_SURVIVAL, market_recovery=0.4),
     SURVIVAL_AFTER),
    ("tranche survival dated late", lambda: tranche().fair_spread_with(curve(REF), LATE_SURVIVAL,
                                                                       zz.BaseCorrelationCurve.flat(0.3),
                                                                       market_recovery=0.4), SURVIVAL_AFTER),
    ("nth to default survival dated late", lambda: zz.NthToDefault.standard(
        REF, ["A", "B"], 1, "USD", zz.SwapSide.PAYER, 5, 1.0, 0.0, 0.3).buyer_pv(curve(REF), [HAZARD, LATE_SURVIVAL],
                                                                                 0.4), SURVIVAL_AFTER),
    # Matured before the discount curve starts: 0 / 0 came back as NaN.
    ("cds matured", lambda: cds().fair_spread_with(curve(D(2030, 1, 2)), HAZARD, market_recovery=0.4),
     "the CDS " + NO_PREMIUM),
    # Series 44 launches on 20 March 2025 and matures on its own date, 20 June 2030.
    ("tranche matured", lambda: tranche().fair_spread_with(curve(D(2030, 7, 2)), HAZARD,
                                                           zz.BaseCorrelationCurve.flat(0.3), market_recovery=0.4),
     "the tranche maturing 2030-06-20 has no premium left to pay after 2030-07-02: its risky annuity is 0"),
]


@pytest.mark.parametrize("label, call, message", CASES, ids=[c[0] for c in CASES])
def test_reads_before_a_curve_starts_are_refused(label, call, message):
    with pytest.raises(zz.KorvaneError, match=message):
        call()


def test_the_same_instruments_price_where_the_curves_answer_their_dates():
    assert math.isfinite(xccy().npv_with(curve(EARLY), curve(EARLY), 1.1))
    assert math.isfinite(xccy().fair_basis_spread_with(curve(EARLY), curve(EARLY), 1.1))
    ctx = context()
    assert zz.FxForward("EUR", "USD", 1e6, 1.1, value_date=D(2026, 9, 16)).fair_forward_rate(ctx) > 0.0
    assert zz.FxForward("EUR", "USD", 1e6, 1.1, value_date=D(2025, 7, 2)).npv(ctx) == 0.0  # settled: worth nothing
    assert cds().fair_spread_with(curve(REF), HAZARD, market_recovery=0.4) > 0.0
