"""Bond analytics from Python beside QuantLib, in one run.

Run against a build (QuantLib 1.42.1 from the development virtual environment):

    PYTHONPATH=build/release/python .venv/bin/python bench/bonds_python.py

A 30-year semi-annual Treasury: the yield of a clean price (QuantLib's
bondYield at accuracy 1e-14) and the z-spread over a curve (zSpread); and a
Nelson-Siegel fit of twelve bonds (FittedBondDiscountCurve, solved). Each pair
is checked to agree before it is timed (`check`, which the tests also run).
Figures are the best of several repeats, in microseconds per call.
"""

import datetime as dt
import math

import QuantLib as ql

import zadezozad as zz
from bench_support import best_us, qd

REF = dt.date(2026, 3, 16)
ISSUE, MATURITY = dt.date(2026, 2, 15), dt.date(2056, 2, 15)


def ql_bond(issue, maturity, coupon, days=1, paid=ql.Following):
    """The Treasury in QuantLib. Its flows pay on the next business day of the US government-bond calendar, as the
    market settles them; a street yield times each flow from its coupon date instead, which QuantLib's yield
    reads from the payment dates, so the yield is compared on the bond with `paid=ql.Unadjusted`."""
    schedule = ql.Schedule(qd(issue), qd(maturity), ql.Period(ql.Semiannual), ql.NullCalendar(), ql.Unadjusted,
                           ql.Unadjusted, ql.DateGeneration.Backward, False)
    dc = ql.ActualActual(ql.ActualActual.ISMA, schedule)
    return ql.FixedRateBond(days, 100.0, schedule, [coupon], dc, paid, 100.0, qd(issue),
                            ql.UnitedStates(ql.UnitedStates.GovernmentBond)), dc


def static(issue, maturity, coupon, days=1, sid="UST"):
    return zz.BondStatic(sid, "USD", coupon, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, issue, maturity, calc_type=1,
                         settlement_days=days)


def check():
    """Builds each pair of calls and checks that the two agree (the fit against the curve its prices came from);
    returns the calls to time. The tests run it, so a stale QuantLib set-up fails them."""
    assert ql.__version__ == "1.42.1", ql.__version__
    ql.Settings.instance().evaluationDate = qd(REF)
    settlement = dt.date(2026, 3, 17)
    ours = zz.FixedRateBond.from_static(static(ISSUE, MATURITY, 0.0475))
    street, dc = ql_bond(ISSUE, MATURITY, 0.0475, paid=ql.Unadjusted)
    theirs, _ = ql_bond(ISSUE, MATURITY, 0.0475)
    price = ql.BondPrice(97.25, ql.BondPrice.Clean)

    def ql_yield():
        return ql.BondFunctions.bondYield(street, price, dc, ql.Compounded, ql.Semiannual, qd(settlement), 1e-14, 100)

    def zz_yield():
        return ours.yield_from_price(97.25, settlement)

    assert abs(ql_yield() - zz_yield()) < 1e-10, (ql_yield(), zz_yield())
    pillars = [(REF + dt.timedelta(days=int(365.25 * t)), math.exp(-(0.035 + 0.003 * t ** 0.5) * t))
               for t in (0.5, 1, 2, 3, 5, 7, 10, 15, 20, 25, 30, 35)]
    disc = zz.DiscountCurve.from_discount_factors(REF, pillars)
    qcurve = ql.DiscountCurve([qd(REF)] + [qd(d) for d, _ in pillars], [1.0] + [df for _, df in pillars],
                              ql.Actual365Fixed())

    def ql_z():
        return ql.BondFunctions.zSpread(theirs, price, qcurve, ql.Actual365Fixed(), ql.Continuous, ql.Annual,
                                        qd(settlement), 1e-14, 100)

    def zz_z():
        return ours.z_spread(97.25, disc, settlement)

    assert abs(ql_z() - zz_z()) < 1e-10, (ql_z(), zz_z())

    terms = [(0.5, 0.03), (1, 0.0325), (2, 0.035), (3, 0.0375), (4, 0.04), (5, 0.04), (7, 0.0415), (10, 0.0425),
             (12, 0.043), (15, 0.044), (20, 0.045), (30, 0.046)]
    truth = ql.FittedBondDiscountCurve(qd(REF), ql.NelsonSiegelFitting(), ql.Array([0.045, -0.015, 0.01, 0.4]),
                                       qd(dt.date(2060, 1, 1)), ql.Actual365Fixed())
    universe, helpers = [], []
    for years, coupon in terms:
        maturity = dt.date(2026, 9, 15) if years == 0.5 else dt.date(2026 + int(years), 3, 15)
        issue = dt.date(2025, 3, 15)
        bond, _ = ql_bond(issue, maturity, coupon, days=0)
        clean = ql.BondFunctions.cleanPrice(bond, truth, qd(REF))
        universe.append((static(issue, maturity, coupon, days=0, sid=f"B{years}"),
                         zz.BondQuote(clean, "CleanPrice", "PercentOfPar")))
        helpers.append(ql.BondHelper(ql.QuoteHandle(ql.SimpleQuote(clean)), bond, ql.BondPrice.Clean))

    def ql_fit():
        curve = ql.FittedBondDiscountCurve(qd(REF), helpers, ql.Actual365Fixed(), ql.NelsonSiegelFitting())
        return curve.discount(qd(dt.date(2040, 1, 1)))

    def zz_fit():
        return zz.fit_bond_curve(REF, universe)[0].discount(dt.date(2040, 1, 1))

    # The prices come from a Nelson-Siegel curve: the fit here recovers it;
    # QuantLib's simplex stops at its own accuracy, reported beside the times.
    exact = truth.discount(qd(dt.date(2040, 1, 1)))
    assert abs(zz_fit() - exact) < 1e-8, (zz_fit(), exact)
    return {"yield": (zz_yield, ql_yield), "z": (zz_z, ql_z), "fit": (zz_fit, ql_fit), "exact": exact}


def main():
    calls = check()
    (zz_yield, ql_yield), (zz_z, ql_z), (zz_fit, ql_fit) = calls["yield"], calls["z"], calls["fit"]
    exact = calls["exact"]
    rows = [
        ("yield_from_price (30Y semi-annual)", best_us(zz_yield, 2000), best_us(ql_yield, 200)),
        ("z_spread (30Y semi-annual)", best_us(zz_z, 2000), best_us(ql_z, 200)),
        ("fit_bond_curve NS, 12 bonds", best_us(zz_fit, 20, 5), best_us(ql_fit, 3, 3)),
    ]
    print(f"{'':40s} {'zadezozad us':>14s} {'QuantLib us':>14s} {'ratio':>8s}")
    for label, z, q in rows:
        print(f"{label:40s} {z:14.2f} {q:14.2f} {q / z:8.1f}x")
    print(f"2040 discount factor error of the fits: zadezozad {zz_fit() - exact:.1e}, QuantLib {ql_fit() - exact:.1e}")


if __name__ == "__main__":
    main()
