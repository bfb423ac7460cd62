"""A fit that is not exact returns its objective's own optimum, whatever route reached it, or is refused naming the
pillar it cannot place."""
import datetime as dt
import random

import pytest

import zadezozad as zz
from quote_jacobian_reference import Listing, sweep_list

D = dt.date
V = D(2026, 3, 16)
SOFR = zz.template_by_code("USD-SOFR-OIS")
FUTURE = (D(2026, 12, 17), D(2027, 3, 18))


def three_sofr(six_months=0.011, one_year=0.01041, price=99.57, future=FUTURE):
    """Two OIS and a future. The 1Y OIS's payment date (2027-03-22) is a pillar no quote reads: both legs share its
    factor, so only the smoothing places it, on the line through the other two zero rates. The quotes alone fix the
    other two pillars (three quotes on two), so the optimum is one curve at every positive smoothing."""
    return [zz.OisRateHelper(SOFR, V, "6M", six_months), zz.OisRateHelper(SOFR, V, "1Y", one_year),
            zz.FuturesRateHelper(future[0], future[1], price)]


def quarter_decades(highest, lowest):
    k = 0
    while 10.0 ** (highest - k / 4) >= lowest:
        yield 10.0 ** (highest - k / 4)
        k += 1


def test_a_pillar_only_the_smoothing_places_is_on_its_line_at_every_smoothing():
    # Some of these smoothings returned 0.7257 (a 31.5% zero rate), 6.3e136, or a refusal that the loop did not
    # converge: points the loop left off the optimum.
    smoothings = list(quarter_decades(-4, 1e-323)) + [5e-324]
    got = {s: zz.calibrate_curve(V, three_sofr(), smoothing=s).discount(D(2027, 3, 22)) for s in smoothings}
    assert {s: df for s, df in got.items() if abs(df / 0.9944574042573 - 1) > 1e-12} == {}


def test_random_quotes_of_the_three_helpers_give_one_curve_at_every_small_smoothing():
    rng = random.Random(197)
    smoothings = list(quarter_decades(-6, 1e-14))
    off = []
    for case in range(60):
        six_months = rng.uniform(0.005, 0.05)
        one_year = six_months + rng.uniform(-0.005, 0.005)
        price = 100.0 - 100.0 * (one_year + rng.uniform(-0.004, 0.004))
        fits = [zz.calibrate_curve(V, three_sofr(six_months, one_year, price), smoothing=s).pillars()
                for s in smoothings]
        for s, fit in zip(smoothings, fits):
            moved = max(abs(df / first - 1) for (_, df), (_, first) in zip(fit, fits[0]))
            if moved > 1e-9:
                off.append((case, s, moved))
    assert off == []


def test_a_list_weighted_over_nine_decades_tends_to_its_unsmoothed_optimum():
    # Refused "did not converge at 2033-03-22" at every smoothing from 1e-9 down, though its optimum exists at
    # each and the unsmoothed fit places it.
    base = sweep_list(7, 9, 0, 0)

    def at(smoothing):
        listing = Listing(base.reference, base.code, base.spec, base.weights, base.pillars, smoothing)
        return listing.calibrator().calibrate().discount().discount(D(2033, 3, 22))

    unsmoothed = at(None)
    assert unsmoothed == pytest.approx(0.8604840233042, rel=1e-12)
    fits = {s: at(s) for s in (1e-9, 1e-10, 1e-12, 1e-14, 1e-20)}
    assert all(0.86 < df < 0.8646 for df in fits.values())
    assert {s: at(s) for s in (1e-30, 1e-100, 5e-324)} == pytest.approx(
        {s: unsmoothed for s in (1e-30, 1e-100, 5e-324)}, rel=1e-9)


def test_a_far_optimum_is_reached_at_every_smoothing():
    # Its 1M pillar, read only by two quotes weighted 1e-7, sits at DF 1.9e29 unsmoothed (searched at 40 digits:
    # 1.91368072007496e29). Each Gauss-Newton step toward it is longer than the last, and the fit was refused at
    # most smoothings while fitted at 1e-9 and 1e-11.
    base = sweep_list(8, 7, 0, 79)

    def at(smoothing):
        listing = Listing(base.reference, base.code, base.spec, base.weights, base.pillars, smoothing)
        return listing.calibrator().calibrate().discount().discount(D(2026, 4, 22))

    assert at(None) == pytest.approx(1.91368072007496e29, rel=1e-9)
    fits = [at(s) for s in (1e-8, 3e-9, 1e-9, 1e-10, 1e-11, 1e-12)]
    assert fits == sorted(fits) and 3e18 < fits[0] and fits[-1] < 1.91368072007496e29
    assert [at(s) for s in (1e-20, 1e-30, 5e-324)] == pytest.approx([1.91368072007496e29] * 3, rel=1e-9)


@pytest.mark.parametrize("ois, deposit", [(0.04841, 0.04841), (0.04851, 0.04841)])
def test_a_pillar_nothing_fixes_is_refused_whatever_the_quotes(ois, deposit):
    # Both quotes end on 2027-03-16; the OIS's payment date is a pillar its two legs cancel, and two free pillars
    # carry no smoothing row. Where the quotes agreed it was returned at a discount factor of 7.03.
    calibrator = zz.CurveCalibrator(V, interp="ForwardFlat", smoothing=1e-6)
    calibrator.add_helper(zz.OisRateHelper(SOFR, V, "1Y", ois))
    calibrator.add_helper(zz.DepositRateHelper(V, "1Y", deposit, "ACT/360"))
    with pytest.raises(zz.KorvaneError, match="neither a quote nor the smoothing fixes the pillar at 2027-03-22"):
        calibrator.calibrate_lm()


SEVEN = (("1M", .043), ("6M", .041), ("1Y", .0395), ("2Y", .037), ("3Y", .036), ("5Y", .0355), ("10Y", .0369))


def daily(days, smoothing, tail=()):
    calibrator = zz.CurveCalibrator(V, smoothing=smoothing,
                                    pillars=[V + dt.timedelta(days=k) for k in range(1, days + 1)] + list(tail))
    for tenor, quote in SEVEN:
        calibrator.add_helper(zz.OisRateHelper(SOFR, V, tenor, quote))
    return calibrator


@pytest.mark.parametrize("days", [373, 390, 400, 420, 500, 600])
def test_a_daily_grid_whose_optimum_runs_off_is_refused_naming_the_pillar_it_cannot_place(days):
    # Past 2027-03-22 the longer quotes read the last pillars through the extrapolation alone, and the optimum runs
    # off: the days about 2027-01-18 rise without end. Refused before as a loop that did not converge, naming a
    # pillar from 2026-05-24 to 2027-03-17, after up to 7 s at the larger smoothings.
    with pytest.raises(zz.KorvaneError, match="^the least-squares optimum cannot be placed in double precision: a "
                       "Gauss-Newton step from the best point reached still moves the pillar at 2027-01-1"):
        daily(days, 1e-6).calibrate()


def test_a_desk_grid_daily_then_at_the_quotes_later_ends_fits_to_eight_hundred_days():
    ends = [d for d, _ in zz.calibrate_curve(V, [zz.OisRateHelper(SOFR, V, t, q) for t, q in SEVEN]).pillars()[1:]]
    last = V + dt.timedelta(days=800)
    curve = daily(800, 1e-6, [e for e in ends if e > last]).calibrate().discount()
    # The 5Y OIS at 3.55% puts the five-year discount factor near exp(-0.0355 x 5).
    assert curve.discount(D(2031, 3, 17)) == pytest.approx(0.838, abs=2e-3)


DOORS = [
    zz.calibrate_curve.__doc__,
    zz.calibrate_spread_curve.__doc__,
    zz.CurveCalibrator.__doc__,
    zz.CurveCalibrator.calibrate.__doc__,
    zz.CurveCalibrator.calibrate_lm.__doc__,
    zz.CurveCalibrator.with_base.__doc__,
    zz.calibrate_curves.__doc__,
]


@pytest.mark.parametrize("doc", DOORS)
def test_every_calibration_door_names_both_refusals_of_a_fit_that_is_not_exact(doc):
    flat = " ".join(doc.split())
    assert "neither a quote whose value depends on it nor" in flat
    assert "cannot be placed in double precision" in flat
    assert "discount factor" in flat


def test_the_jacobian_says_what_it_is_for_a_fit_that_is_not_exact():
    flat = " ".join(zz.CalibrationJacobian.__doc__.split())
    assert "N^-1 J^T W^2" in flat
    assert "not the fit's own derivative" in flat
    assert "residuals' curvature left out" in flat
