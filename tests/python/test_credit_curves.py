"""Survival curves: construction, queries, guards and argument handling."""

import math
from datetime import date, timedelta
from fractions import Fraction

import pytest

import zadezozad
from zadezozad import (
    DayCountFraction,
    FlatHazardCurve,
    Interpolation,
    IsdaSurvivalCurve,
    KorvaneError,
    SurvivalCurve,
)

REF = date(2024, 1, 15)
Y1 = date(2025, 1, 15)
Y2 = date(2026, 1, 15)


def two_pillars(**kwargs):
    return SurvivalCurve(REF, [(Y1, 0.98), (Y2, 0.95)], **kwargs)


@pytest.mark.parametrize("pillars, message", [
    ([], "credit curve has no pillars"),
    ([(REF, 0.99)], "pillar dates must be strictly ascending"),
    ([(Y1, 0.98), (Y1, 0.97)], "pillar dates must be strictly ascending"),
    ([(Y2, 0.95), (Y1, 0.98)], "pillar dates must be strictly ascending"),
    ([(Y1, 0.0)], "survival probabilities must lie in (0, 1]"),
    ([(Y1, -0.2)], "survival probabilities must lie in (0, 1]"),
    ([(Y1, 1.0000001)], "survival probabilities must lie in (0, 1]"),
    ([(Y1, float("nan"))], "survival probabilities must lie in (0, 1]"),
    ([(Y1, 0.95), (Y2, 0.98)], "hazard rates must be non-negative"),
])
def test_survival_curve_refuses_bad_pillars(pillars, message):
    with pytest.raises(KorvaneError) as info:
        SurvivalCurve(REF, pillars)
    assert str(info.value) == message


def test_survival_curve_hits_pillars_and_reports_nodes():
    curve = two_pillars()
    assert curve.survival_probability(REF) == 1.0
    assert curve.default_probability(REF) == 0.0
    assert curve.survival_probability(Y1) == pytest.approx(0.98, abs=1e-15)
    assert SurvivalCurve(REF, [(Y1, 1.0)]).survival_probability(Y1) == 1.0
    nodes = curve.nodes()
    assert [d for d, _ in nodes] == [Y1, Y2]
    assert [p for _, p in nodes] == pytest.approx([0.98, 0.95], abs=1e-15)


def test_log_linear_hazard_is_constant_between_pillars():
    curve = two_pillars()
    t1, t2 = 366 / 365, 731 / 365
    expected = math.log(0.98 / 0.95) / (t2 - t1)
    for d in (Y1 + timedelta(days=1), date(2025, 7, 1), Y2):
        assert curve.hazard_rate(d) == pytest.approx(expected, rel=1e-13)
        s = curve.survival_probability(d)
        assert curve.default_probability(d) == pytest.approx(1.0 - s, abs=1e-16)
        assert curve.default_density(d) == pytest.approx(expected * s, rel=1e-13)


def test_flat_hazard_curve():
    curve = FlatHazardCurve(REF, 0.02)
    assert curve.survival_probability(REF + timedelta(days=365)) == pytest.approx(math.exp(-0.02), rel=1e-15)
    assert curve.hazard_rate(date(2040, 1, 1)) == 0.02
    assert FlatHazardCurve(REF, 0).survival_probability(date(2030, 1, 1)) == 1.0
    act360 = FlatHazardCurve(REF, 0.03, DayCountFraction.ACT_360)
    assert act360.survival_probability(REF + timedelta(days=180)) == pytest.approx(math.exp(-0.015), rel=1e-15)
    assert not hasattr(curve, "nodes")


@pytest.mark.parametrize("hazard, message", [
    (-0.01, "hazard rates must be non-negative"),
    (float("nan"), "hazard rates must be finite"),
    (float("inf"), "hazard rates must be finite"),
])
def test_flat_hazard_curve_refuses_bad_hazards(hazard, message):
    with pytest.raises(KorvaneError) as info:
        FlatHazardCurve(REF, hazard)
    assert str(info.value) == message


@pytest.mark.parametrize("make, name", [
    (lambda: two_pillars(), "SurvivalCurve"),
    (lambda: FlatHazardCurve(REF, 0.01), "FlatHazardCurve"),
])
@pytest.mark.parametrize("method", ["survival_probability", "default_probability", "default_density", "hazard_rate"])
def test_queries_before_the_reference_date_name_the_method(make, name, method):
    with pytest.raises(KorvaneError) as info:
        getattr(make(), method)(date(2024, 1, 14))
    assert str(info.value) == f"{name}::{method}: date 2024-01-14 is before reference date 2024-01-15"


def test_day_count_takes_members_only_and_interp_takes_members_or_names():
    with pytest.raises(TypeError):
        two_pillars(day_count="ACT/360")
    with pytest.raises(TypeError):
        FlatHazardCurve(REF, 0.01, "ACT/360")
    act360 = two_pillars(day_count=DayCountFraction.ACT_360)
    assert act360.survival_probability(Y1) == pytest.approx(0.98, abs=1e-15)

    cubic = two_pillars(interp="log_cubic")
    assert cubic.survival_probability(Y2) == pytest.approx(0.95, abs=1e-15)
    assert two_pillars(interp=Interpolation.LOG_LINEAR).survival_probability(Y1) == pytest.approx(0.98)
    with pytest.raises(KorvaneError, match="unknown interpolator: spline"):
        two_pillars(interp="spline")
    with pytest.raises(TypeError):
        two_pillars(interp=3.5)


@pytest.mark.parametrize("args", [
    ("2024-01-15", [(Y1, 0.98)]),
    (REF, "not pillars"),
    (REF, [(Y1, "high")]),
    (REF, [Y1]),
])
def test_wrong_argument_types_raise_type_error(args):
    with pytest.raises(TypeError):
        SurvivalCurve(*args)


def test_isda_curve_has_no_constructor_and_classes_report_the_package():
    with pytest.raises(TypeError, match="No constructor defined for IsdaSurvivalCurve"):
        IsdaSurvivalCurve()
    for cls in (SurvivalCurve, FlatHazardCurve, IsdaSurvivalCurve):
        assert cls.__module__ == "zadezozad"


@pytest.mark.parametrize("cls, method, doc", [
    (SurvivalCurve, "survival_probability", "Survival probability `S(d) = P(τ > d)`."),
    (IsdaSurvivalCurve, "survival_probability", "Survival probability `S(d) = P(τ > d)`."),
    (FlatHazardCurve, "survival_probability", "Survival probability `S(d) = exp(−h·τ)`."),
    (SurvivalCurve, "default_probability", "Default probability `1 − S(d)`."),
    (FlatHazardCurve, "default_probability", "Default probability `1 − S(d)`."),
    (IsdaSurvivalCurve, "default_probability", "Default probability `1 − S(d)`."),
    (SurvivalCurve, "default_density", "Default density `h(d)·S(d)`."),
    (FlatHazardCurve, "default_density", "Default density `h(d)·S(d)`."),
    (IsdaSurvivalCurve, "default_density", "Default density `h(d)·S(d)`."),
    (SurvivalCurve, "hazard_rate", "Instantaneous hazard rate `h(d)`."),
    (FlatHazardCurve, "hazard_rate", "Instantaneous hazard rate `h`."),
    (IsdaSurvivalCurve, "hazard_rate", "Instantaneous (right-closed) hazard rate `h(d)`."),
    (SurvivalCurve, "nodes", "The curve's `(date, survival_probability)` pillar nodes."),
    (IsdaSurvivalCurve, "nodes", "The curve's `(pillar_date, segment_hazard_rate)` nodes."),
])
def test_query_docstrings(cls, method, doc):
    assert getattr(cls, method).__doc__.strip().endswith("\n\n" + doc)


def test_hazard_takes_anything_python_converts_to_float():
    assert FlatHazardCurve(REF, Fraction(1, 50)).hazard_rate(Y1) == 0.02
    assert FlatHazardCurve(REF, 0).hazard_rate(Y1) == 0.0


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_an_instance_without_a_curve_raises_instead_of_crashing():
    empty = SurvivalCurve.__new__(SurvivalCurve)
    with pytest.raises(TypeError):
        empty.survival_probability(Y1)


def test_queries_inside_a_tape_block_return_plain_values():
    curve = two_pillars()
    with zadezozad.tape():
        assert curve.survival_probability(Y1) == pytest.approx(0.98, abs=1e-15)
        assert FlatHazardCurve(REF, 0.02).default_density(Y1) > 0.0
