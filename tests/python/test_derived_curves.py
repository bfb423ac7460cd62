"""The analytic and composite discount curves and the pinnable-curve door they share."""

import math
from datetime import date, timedelta

import pytest

import zadezozad as zz

REF = date(2026, 1, 2)
LATER = date(2026, 3, 2)


def _curve(reference=REF, shift=0.0):
    return zz.DiscountCurve.from_zero_rates(
        reference, [(reference + timedelta(days=365), 0.03 + shift), (reference + timedelta(days=1826), 0.04 + shift)])


BASE = _curve()
OTHER = _curve(shift=0.01)
DATES = [REF + timedelta(days=n) for n in (1, 90, 365, 1000, 3000)]


def _instances():
    return [
        zz.FlatForwardCurve(REF, 0.02, ("ACT/365.FIXED", "continuous")),
        zz.FlatSpreadCurve(BASE, 0.01),
        zz.PiecewiseSpreadCurve(BASE, [(date(2027, 1, 2), 0.01), (date(2028, 1, 2), 0.02)]),
        zz.ComposedDiscountCurve(BASE, OTHER),
        zz.DiscountRatioCurve(BASE, OTHER, BASE),
    ]


# --- discount-factor laws ---------------------------------------------------

def test_flat_forward_continuous_and_simple_laws():
    continuous = zz.FlatForwardCurve(REF, 0.05, ("ACT/365.FIXED", "continuous"))
    year = REF + timedelta(days=365)
    assert continuous.discount(year) == pytest.approx(math.exp(-0.05), rel=1e-15)
    assert continuous.zero_rate(year) == pytest.approx(0.05, rel=1e-14)
    simple = zz.FlatForwardCurve(REF, 0.05, zz.RateConvention("ACT/360", "simple"))
    d = REF + timedelta(days=200)
    df = 1 / (1 + 0.05 * 200 / 360)
    assert simple.discount(d) == pytest.approx(df, rel=1e-15)
    # The rates stay continuously compounded on actual/365 whatever the convention.
    assert simple.zero_rate(d) == pytest.approx(-math.log(df) / (200 / 365), rel=1e-14)
    # Analytic: no refusal before the reference date, the factor is 1 there.
    assert simple.discount(REF - timedelta(days=30)) == 1.0


def test_flat_forward_against_quantlib():
    ql = pytest.importorskip("QuantLib")
    if ql.__version__ != "1.42.1":
        pytest.skip(f"reference figures are from QuantLib 1.42.1; {ql.__version__} is installed")
    ql_ref = ql.Date(REF.day, REF.month, REF.year)
    cases = [
        (("ACT/360", "simple"), ql.Actual360(), ql.Simple, ql.Annual),
        (("ACT/365.FIXED", "compounded", "6M"), ql.Actual365Fixed(), ql.Compounded, ql.Semiannual),
        (("30/360", "continuous"), ql.Thirty360(ql.Thirty360.BondBasis), ql.Continuous, ql.Annual),
    ]
    for convention, day_count, compounding, frequency in cases:
        ours = zz.FlatForwardCurve(REF, 0.037, convention)
        theirs = ql.FlatForward(ql_ref, 0.037, day_count, compounding, frequency)
        for d in DATES:
            expected = theirs.discount(ql.Date(d.day, d.month, d.year))
            assert ours.discount(d) == pytest.approx(expected, rel=1e-13), (convention, d)


def test_spread_curves_over_a_base():
    assert all(zz.FlatSpreadCurve(BASE, 0.0).discount(d) == BASE.discount(d) for d in DATES)
    assert all(zz.PiecewiseSpreadCurve(BASE, []).discount(d) == BASE.discount(d) for d in DATES)
    wider = zz.FlatSpreadCurve(BASE, 0.01)
    for d in DATES:
        tau = (d - REF).days / 365
        assert wider.discount(d) == pytest.approx(BASE.discount(d) * math.exp(-0.01 * tau), rel=1e-15)
        assert wider.discount(d) < BASE.discount(d)
    # Log-linear, the default, is linear in the spread values themselves.
    piecewise = zz.PiecewiseSpreadCurve(BASE, [(date(2027, 1, 2), 0.01), (date(2028, 1, 2), 0.02)])
    mid = date(2027, 7, 3)
    spread = 0.01 + 0.01 * (mid - date(2027, 1, 2)).days / (date(2028, 1, 2) - date(2027, 1, 2)).days
    assert piecewise.discount(mid) == pytest.approx(BASE.discount(mid) * math.exp(-spread * (mid - REF).days / 365),
                                                    rel=1e-12)


def test_composed_and_ratio_curves():
    composed = zz.ComposedDiscountCurve(BASE, OTHER)
    ratio = zz.DiscountRatioCurve(BASE, OTHER, zz.FlatForwardCurve(REF, 0.02, ("ACT/365.FIXED", "continuous")))
    for d in DATES:
        assert composed.discount(d) == pytest.approx(BASE.discount(d) * OTHER.discount(d), rel=1e-15)
        expected = BASE.discount(d) * OTHER.discount(d) / math.exp(-0.02 * (d - REF).days / 365)
        assert ratio.discount(d) == pytest.approx(expected, rel=1e-14)
    assert all(zz.DiscountRatioCurve(BASE, BASE, BASE).discount(d) == pytest.approx(BASE.discount(d), rel=1e-15)
               for d in DATES)
    # A composed curve takes a's reference date and does not compare b's.
    late = zz.ComposedDiscountCurve(_curve(LATER), BASE)
    assert late.zero_rate(LATER) == 0.0


@pytest.mark.parametrize("curve", _instances(), ids=lambda c: type(c).__name__)
def test_rate_laws_shared_by_the_family(curve):
    assert curve.zero_rate(REF) == 0.0
    assert curve.forward_rate(DATES[2], DATES[2]) == 0.0
    assert curve.forward_rate(DATES[3], DATES[2]) == 0.0
    start, end = DATES[1], DATES[3]
    t1, t2 = (start - REF).days / 365, (end - REF).days / 365
    expected = (math.log(curve.discount(start)) - math.log(curve.discount(end))) / (t2 - t1)
    assert curve.forward_rate(start, end) == pytest.approx(expected, rel=1e-14)
    assert curve.zero_rate(end) == pytest.approx(-math.log(curve.discount(end)) / t2, rel=1e-14)


# --- refusals -----------------------------------------------------------------

def test_queries_before_an_inner_curve_refuse_with_its_reference_date():
    before = REF - timedelta(days=1)
    for curve in _instances()[1:]:
        with pytest.raises(zz.KorvaneError, match="^discount curve query: date 2026-01-01 is before reference date "
                                                  "2026-01-02$"):
            curve.discount(before)
        assert curve.zero_rate(before) == 0.0
    # The second factor of a composed curve may start later: its own date is named.
    composed = zz.ComposedDiscountCurve(BASE, _curve(LATER))
    with pytest.raises(zz.KorvaneError, match="date 2026-02-01 is before 2026-03-02, the reference date of one of"):
        composed.discount(date(2026, 2, 1))
    with pytest.raises(zz.KorvaneError, match="date 2026-02-01 is before 2026-03-02"):
        composed.forward_rate(date(2026, 2, 1), date(2027, 1, 1))
    # ... also as a factor of a ratio curve, whose own reference date is the base's.
    for factors in [(composed, BASE, BASE), (BASE, composed, BASE), (BASE, BASE, composed)]:
        ratio = zz.DiscountRatioCurve(*factors)
        for query in (lambda: ratio.discount(date(2026, 2, 1)), lambda: ratio.zero_rate(date(2026, 2, 1))):
            with pytest.raises(zz.KorvaneError, match="date 2026-02-01 is before 2026-03-02"):
                query()


def test_ratio_curve_names_the_first_factor_whose_reference_date_differs():
    late = _curve(LATER)
    with pytest.raises(zz.KorvaneError, match="^numerator curve reference date 2026-03-02 does not match the base "
                                              "curve's 2026-01-02$"):
        zz.DiscountRatioCurve(BASE, late, late)
    with pytest.raises(zz.KorvaneError, match="^denominator curve reference date 2026-03-02 "):
        zz.DiscountRatioCurve(BASE, BASE, late)


@pytest.mark.parametrize("build, name", [
    (lambda: zz.FlatSpreadCurve(zz.FlatSpreadCurve(BASE, 0.01), 0.01), "base"),
    (lambda: zz.FlatSpreadCurve(BASE, "0.01"), "spread"),
    (lambda: zz.PiecewiseSpreadCurve(1.0, []), "base"),
    (lambda: zz.PiecewiseSpreadCurve(BASE, "x"), "pillars"),
    (lambda: zz.ComposedDiscountCurve(BASE, zz.FlatSpreadCurve(BASE, 0.0)), "b"),
    (lambda: zz.FlatForwardCurve(REF, None, ("ACT/360", "simple")), "rate"),
])
def test_argument_types_are_refused_naming_the_argument(build, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        build()


def test_bad_values_are_refused():
    with pytest.raises(zz.KorvaneError):
        zz.FlatForwardCurve(REF, math.nan, ("ACT/360", "simple"))
    with pytest.raises(zz.KorvaneError):
        zz.FlatSpreadCurve(BASE, math.inf)
    with pytest.raises(zz.KorvaneError, match="expected a RateConvention or a"):
        zz.FlatForwardCurve(REF, 0.01, None)
    with pytest.raises(zz.KorvaneError, match="^unknown interpolator: wiggly(; |$)"):
        zz.PiecewiseSpreadCurve(BASE, [], interp="wiggly")


# A law pushed past its range (a simple rate below -1/tau, a compounded rate of
# -100% a period, a spread whose factor underflows) refuses the query rather
# than answering a negative factor or NaN.
@pytest.mark.parametrize("curve, query, message", [
    (zz.FlatForwardCurve(REF, -1.0, ("ACT/360", "simple")), lambda c: c.discount(date(2028, 1, 2)),
     r"^discount factor at 2028-01-02 must be a normal positive double, got -"),
    (zz.FlatForwardCurve(REF, -1.0, ("ACT/360", "simple")), lambda c: c.zero_rate(date(2028, 1, 2)),
     "^zero rate at 2028-01-02 is not a finite number$"),
    (zz.FlatForwardCurve(REF, -1.0, ("ACT/360", "simple")), lambda c: c.forward_rate(date(2027, 1, 2), date(2028, 1, 2)),
     "^forward rate from 2027-01-02 to 2028-01-02 is not a finite number$"),
    (zz.FlatSpreadCurve(BASE, 1e6), lambda c: c.forward_rate(date(2027, 1, 2), date(2028, 1, 2)),
     "^forward rate from 2027-01-02 to 2028-01-02 is not a finite number$"),
])
def test_queries_past_the_range_of_a_law_are_refused(curve, query, message):
    with pytest.raises(zz.KorvaneError, match=message):
        query(curve)


# (1 + r/m) must be positive for a compounded rate to have a discount factor at all.
@pytest.mark.parametrize("rate, frequency, periods", [(-1.5, "annual", 1), (-1.0, "annual", 1),
                                                      (-4.0, "quarterly", 4)])
def test_a_compounded_rate_without_a_positive_compound_factor_is_refused(rate, frequency, periods):
    with pytest.raises(zz.KorvaneError, match="compound factor 1 \\+ r/m = .* which must be positive"):
        zz.FlatForwardCurve(REF, rate, ("ACT/365.FIXED", "compounded", frequency))
    assert zz.FlatForwardCurve(REF, 0.01 - periods, ("ACT/365.FIXED", "compounded", frequency)).discount(
        date(2027, 1, 2)) > 0



# --- the pinnable-curve door -------------------------------------------------

ACCEPTED = ("expected a DiscountCurve, FlatForwardCurve, FlatSpreadCurve, PiecewiseSpreadCurve, RepoSpreadCurve, "
            "ComposedDiscountCurve, DiscountRatioCurve, FxImpliedCurve, StepForwardCurve, or FittedBondCurve")


@pytest.mark.parametrize("junk", [zz.SurvivalCurve(REF, [(date(2027, 1, 2), 0.98)]), 0.5, None, "curve",
                                  zz.MarketContext(REF)], ids=repr)
def test_a_non_curve_is_refused_with_the_accepted_classes(junk):
    with pytest.raises(zz.KorvaneError) as err:
        zz.DiscountRatioCurve(BASE, junk, BASE)
    assert str(err.value) == ACCEPTED
    assert not isinstance(err.value, TypeError)


def test_ratio_factors_are_private_copies_of_any_pinnable_curve():
    fx = zz.DiscountCurve.from_fx_forwards(REF, 1.1, BASE, [(date(2027, 1, 6), 1.12)], "EUR", "USD",
                                           spot_date=REF)
    factors = _instances() + [fx, BASE]
    for factor in factors:
        ratio = zz.DiscountRatioCurve(factor, BASE, BASE)
        assert ratio.discount(DATES[3]) == pytest.approx(factor.discount(DATES[3]), rel=1e-15)
