"""Treasury universes for the fitted bond curves, and QuantLib's FittedBondDiscountCurve on them.

Each universe is a list of (coupon, issue, maturity, clean price) of US Treasuries settled on REF. QuantLib's side
builds the same bonds (a nominal semiannual schedule, ActualActual ISMA, Following on the US government-bond
calendar) and fits them with unit weights (the objective of equal weights), its default simplex, accuracy 1e-10 and
100,000 evaluations.
"""

import datetime as dt

import QuantLib as ql

REF = dt.date(2026, 3, 16)
SEVEN = [(0.04, "2019-11-15", "2029-11-15", 98.767), (0.0475, "2025-05-15", "2035-05-15", 101.192),
         (0.05, "2016-08-15", "2046-08-15", 104.854), (0.03875, "2018-08-15", "2048-08-15", 89.378),
         (0.04, "2019-08-15", "2049-08-15", 90.856), (0.0425, "2020-02-15", "2050-02-15", 94.33),
         (0.04375, "2021-11-15", "2051-11-15", 95.993)]
TWELVE = [(0.0475, "2025-11-15", "2027-11-15", 100.598), (0.03875, "2021-02-15", "2031-02-15", 97.002),
          (0.04, "2023-08-15", "2033-08-15", 96.811), (0.04625, "2006-08-15", "2036-08-15", 100.834),
          (0.04125, "2007-08-15", "2037-08-15", 96.775), (0.05, "2012-11-15", "2042-11-15", 105.826),
          (0.0375, "2014-08-15", "2044-08-15", 90.714), (0.04125, "2014-11-15", "2044-11-15", 95.844),
          (0.05, "2015-05-15", "2045-05-15", 106.598), (0.04125, "2019-02-15", "2049-02-15", 94.91),
          (0.05125, "2022-08-15", "2052-08-15", 109.73), (0.045, "2024-08-15", "2054-08-15", 99.886)]
# Sixteen from 2030 to 2056 at 1/32 prices, the last issued in November or February.
SIXTEEN = [(c, "2026-02-15" if m[5:7] in ("02", "08") else "2025-11-15", m, p) for m, c, p in [
    ("2030-02-15", 0.0475, 103.34375), ("2034-02-15", 0.04875, 105.21875), ("2034-11-15", 0.0425, 100.59375),
    ("2036-11-15", 0.05, 106.375), ("2037-02-15", 0.0525, 108.875), ("2040-02-15", 0.04125, 97.6875),
    ("2042-11-15", 0.045, 101.46875), ("2043-11-15", 0.0475, 104.5), ("2046-08-15", 0.0425, 97.8125),
    ("2050-11-15", 0.045, 100.78125), ("2051-08-15", 0.0375, 89.375), ("2053-11-15", 0.04375, 98.40625),
    ("2054-11-15", 0.04125, 94.375), ("2055-02-15", 0.03875, 90.25), ("2055-08-15", 0.04375, 98.21875),
    ("2056-11-15", 0.0375, 87.84375)]]
# The twelve and eight of the sixteen.
TWENTY = TWELVE + [SIXTEEN[k] for k in (0, 1, 2, 4, 5, 7, 13, 15)]
# QuantLib's Svensson simplex on the twelve takes seconds; its objective is kept here.
QUANTLIB_TWELVE_SVENSSON = 0.2420035413


def qd(d):
    return ql.Date(d.day, d.month, d.year)


def quantlib_bonds(listing):
    """QuantLib's bonds of a universe, with the evaluation date on REF."""
    ql.Settings.instance().evaluationDate = qd(REF)
    out = []
    for c, i, m, _ in listing:
        i, m = dt.date.fromisoformat(i), dt.date.fromisoformat(m)
        schedule = ql.Schedule(qd(i), qd(m), ql.Period(ql.Semiannual), ql.NullCalendar(), ql.Unadjusted,
                               ql.Unadjusted, ql.DateGeneration.Backward, False)
        out.append(ql.FixedRateBond(0, 100.0, schedule, [c], ql.ActualActual(ql.ActualActual.ISMA, schedule),
                                    ql.Following, 100.0, qd(i), ql.UnitedStates(ql.UnitedStates.GovernmentBond)))
    return out


def quantlib_fit(listing, bonds, form):
    """QuantLib's fitted curve ("nelson_siegel" or "svensson"), fitted and open beyond its last bond."""
    helpers = [ql.BondHelper(ql.QuoteHandle(ql.SimpleQuote(p)), b, ql.BondPrice.Clean)
               for b, (*_, p) in zip(bonds, listing)]
    unit = ql.Array(len(bonds), 1.0)
    method = ql.NelsonSiegelFitting(unit) if form == "nelson_siegel" else ql.SvenssonFitting(unit)
    curve = ql.FittedBondDiscountCurve(qd(REF), helpers, ql.Actual365Fixed(), method, 1e-10, 100000)
    curve.enableExtrapolation()
    curve.discount(1.0)  # the fit runs on the first read
    return curve


def quantlib_objective(listing, bonds, curve):
    """The sum of squared clean-price misfits on QuantLib's curve."""
    return sum((ql.BondFunctions.cleanPrice(b, curve, qd(REF)) - p) ** 2 for b, (*_, p) in zip(bonds, listing))
