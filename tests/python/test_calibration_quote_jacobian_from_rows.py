"""A fit that leaves residuals reports the Gauss-Newton quote Jacobian (A^T A)^-1 J^T W^2 of its rows, solved from
the rows themselves: at weights many decades apart every entry matches that Jacobian solved at 80 digits, where the
normal equations in double precision lose it to the square of the rows' condition."""
import datetime as dt
import math
import random

import pytest

import zadezozad as zz
from quote_jacobian_reference import (Exact, Listing, library_jacobian, pillar_log_dfs, random_listing, sweep_list,
                                      worst_gap)

D = dt.date
V = D(2026, 3, 16)
SOFR = zz.template_by_code("USD-SOFR-OIS")
TEN = ("1M", "6M", "1Y", "2Y", "5Y", "10Y", "20Y")
Q = [.043, .041, .0395, .037, .0355, .0369, .0372]
W = [1, 1e-3, 1, 1e-6, 1, 1e-9, 1]


def seven(smoothing):
    pillars = [d for d, _ in zz.calibrate_curve(V, [zz.OisRateHelper(SOFR, V, t, q) for t, q in zip(TEN, Q)])
               .pillars()[1:]]
    return Listing(V, "USD-SOFR-OIS", [("ois", "USD-SOFR-OIS", t, q) for t, q in zip(TEN, Q)], W, pillars,
                   smoothing)


def gap_to_reference(listing, dates=()):
    calibrated = listing.calibrator().calibrate_lm()[0]
    dates = list(listing.pillars) + list(dates)
    got = library_jacobian(calibrated, dates)
    ref = Exact(listing).discount_jacobian(pillar_log_dfs(calibrated, listing.pillars), dates)
    return worst_gap(got, ref), got, ref


@pytest.mark.parametrize("smoothing", [1e-6, 1e-10, 1e-12, 1e-30, 5e-324])
def test_seven_weighted_swaps_report_the_gauss_newton_jacobian(smoothing):
    # The 10Y at weight 1e-9 leaves a 5.8bp residual: its column and the 20Y's, read at 2036-03-16, were -0.0257
    # and -26.0 from the normal equations where the fit's own derivative is about -7.00 and -0.196.
    gap, got, ref = gap_to_reference(seven(smoothing), [D(2036, 3, 16)])
    assert gap < 1e-6
    if smoothing == 1e-10:
        assert got[-1][5] == pytest.approx(-7.0042, abs=1e-3) and got[-1][6] == pytest.approx(-0.19602, abs=1e-4)


@pytest.mark.parametrize("decades, smoothing", [(6, 1e-9), (7, 3e-11), (8, 1e-12), (9, 1e-8), (8, 1e-30),
                                                (9, 5e-324)])
def test_random_lists_at_many_decades_report_the_gauss_newton_jacobian(decades, smoothing):
    # OIS on SOFR, ESTR and SONIA with deposits, FRAs and futures, some with a pillar no quote ends on; the full
    # sweep is tools/calibration/quote_jacobian_sweep.py.
    rng = random.Random(decades * 100 + int(-10 * (smoothing and __import__("math").log10(smoothing))))
    for _ in range(3):
        listing = random_listing(rng, V, decades, smoothing, rng.random() < 0.5)
        assert gap_to_reference(listing)[0] < 1e-6, listing


@pytest.mark.parametrize("seed, decades, family, case", [
    (1, 9, 1, 77),   # 1e-30: a 6M OIS at 1e-9 and a 3M deposit at 6e-9 share the first pillar with a deposit at
                     # weight 1, and the three pillars past 10Y are read by two swaps alone; was 1.2e3
    (3, 9, 1, 43),   # was 3.7e4
    (3, 9, 2, 143),  # 5e-324; was 6.8e2
    (1, 9, 2, 28),   # was 0.77
    (1, 7, 1, 73),   # was 9.6e-2
])
def test_sweep_lists_whose_light_columns_drowned_in_round_off(seed, decades, family, case):
    # Lists of tools/calibration/quote_jacobian_sweep.py whose columns for light quotes, many decades below the
    # others, took the absolute round-off of the heavy rows (up to 1.2e3 of their own largest entry) when the
    # columns were solved in double precision.
    assert gap_to_reference(sweep_list(seed, decades, family, case))[0] < 1e-6


def daily(days, smoothing, quotes=(("1M", .043), ("6M", .041), ("1Y", .0395), ("2Y", .037), ("3Y", .036))):
    return Listing(V, "USD-SOFR-OIS", [("ois", "USD-SOFR-OIS", t, q) for t, q in quotes], [1.0] * len(quotes),
                   [V + dt.timedelta(days=k) for k in range(1, days + 1)], smoothing)


@pytest.mark.parametrize("smoothing", [1e-6, 1e-12, 5e-324])
def test_a_daily_grid_under_longer_quotes_reports_the_gauss_newton_jacobian(smoothing):
    # Sixty daily pillars under swaps to three years: all but a few are read by no quote, and the smoothing alone
    # places them.
    gap, _, _ = gap_to_reference(daily(60, smoothing), [D(2028, 3, 16)])
    assert gap < 1e-10


def test_a_daily_grid_of_350_pillars_fits_its_optimum():
    listing = daily(350, 1e-6, (("1M", .043), ("6M", .041), ("1Y", .0395), ("2Y", .037), ("3Y", .036),
                                ("5Y", .0355), ("10Y", .0369)))
    fitted = listing.calibrator().calibrate_lm()
    assert fitted[0].discount().discount(D(2031, 3, 17)) == pytest.approx(0.835434334990, abs=1e-12)
    jacobian = fitted[1].to_dict()
    assert len(jacobian) == 350 and all(math.isfinite(v) for row in jacobian.values() for v in row.values())
