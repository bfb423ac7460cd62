"""Smoothed fits on a daily grid of pillars return their objective's optimum, read by the banded check of
tests/python/banded_optimum_check.py (the dense check of optimum_check.py takes minutes at these sizes)."""
import math

import pytest

import zadezozad as zz
from banded_optimum_check import daily_grid, examine, library_fit, relative_parts
from optimum_check import check


def fitted(n, smoothing):
    listing = daily_grid(n, smoothing)
    curve, _ = library_fit(listing)
    assert not isinstance(curve, str), curve
    return listing, curve


def test_the_banded_step_is_the_dense_checks_step():
    listing, curve = fitted(25, 1e-3)
    dense = check(listing, curve)
    for banded, reference in zip(relative_parts(listing, curve), (dense.step, dense.step_free)):
        assert max(abs(a - r) for a, r in zip(banded, reference)) < 1e-30


@pytest.mark.parametrize("n, smoothing", [(25, 1e-3), (373, 1e-2), (373, 1e-3), (400, 3.16e-3), (600, 1e-2)])
def test_a_daily_grid_fit_places_the_shift_its_quotes_leave_to_the_smoothing(n, smoothing):
    # OIS par rates are ratios of discount factors: a common shift of every pillar they read is the smoothing's
    # alone to place. Left where the quotes' round-off puts it, it missed by up to 1e-12 of log discount factor,
    # hundreds to tens of thousands of times what the smoothing rows' own round-off allows.
    listing, curve = fitted(n, smoothing)
    assert examine(listing, curve, draws=8)["free"]["ratio"] <= 1
    if n < 100:
        assert check(listing, curve).fault is None


@pytest.mark.parametrize("n, smoothing", [
    (373, 1e-3), (400, 1e-3), (500, 3.16e-3),
    # The payment date a year out is read only by the gap between its period's rate and the par rate: rows kept
    # from a chord back, and the common shift's round-off every read pillar shares, hid a move of it some eighty
    # (373) and two (400) times what the rows allow.
    (373, 1e-2), (400, 3.16e-3),
    # The common forward past the last pillar is read only faintly: a whole step along it landed as far past the
    # optimum as it started short, and rows kept from its start read the landing as settled, 1.4 times what the rows
    # allow away along the quotes' own part.
    (600, 3.16e-3),
    # The check's first far step lowered the objective at no halving of a unit or more; plain steps shortened along
    # the valley reach the optimum.
    (600, 1e-3),
])
def test_a_daily_grid_fit_is_at_its_optimum(n, smoothing):
    listing, curve = fitted(n, smoothing)
    verdict = examine(listing, curve, draws=8)
    assert verdict["ok"], verdict


def shifted(curve, move):
    """The curve with each pillar's log discount factor moved by move(k, log DF)."""
    nodes = curve.pillars()[1:]
    return zz.DiscountCurve.from_discount_factors(
        curve.pillars()[0][0], [(d, v * math.exp(move(k, math.log(v)))) for k, (d, v) in enumerate(nodes)],
        "LogLinear")


@pytest.mark.parametrize("label, move", [
    # The last pillar sets the forward every quote past it reads: a move inside the per-pillar spread that the
    # rows still read sharply.
    ("last pillar by 1e-11", lambda k, x: 1e-11 if k == 99 else 0.0),
    ("a pillar only the smoothing places by 1e-7", lambda k, x: 1e-7 if k == 4 else 0.0),
    ("every pillar by 1e-10", lambda k, x: 1e-10),
])
def test_the_banded_check_flags_a_point_off_its_optimum(label, move):
    listing, curve = fitted(100, 1e-3)
    assert examine(listing, curve, draws=8)["ok"]
    assert not examine(listing, shifted(curve, move), draws=8)["ok"], label
