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


# A survival curve reads a probability between its pillars as well as at them. The same pillars as discount
# factors give the scheme's reading without that guard (a discount curve may read above 1).
SPARSE_REF = date(2026, 3, 16)
SPARSE = [(date(2026, 9, 15), .95303), (date(2028, 3, 15), .89337), (date(2056, 3, 16), .3298)]
INVERTED = [(date(2027, 3, 20), .80), (date(2029, 3, 20), .66), (date(2031, 3, 20), .60), (date(2036, 3, 20), .55)]
SCHEMES = ("LogLinear", "BackwardFlat", "ForwardFlat", "LinearZero", "LogCubic", "NaturalCubic", "LogHermite",
           "Hermite", "LogCubicFlatLong", "CubicFlatLong", "ConvexMonotone")


def daily_reads(reference, pillars, interp):
    unguarded = zadezozad.DiscountCurve.from_discount_factors(reference, pillars, interp=interp)
    return [unguarded.discount(reference + timedelta(days=k)) for k in range((pillars[-1][0] - reference).days + 1)]


@pytest.mark.parametrize("interp, span", [
    ("NaturalCubic", ("2028-03-15", "2056-03-16")),
    ("Hermite", ("2028-03-15", "2056-03-16")),
    ("CubicFlatLong", ("2028-03-15", "2056-03-16")),
    ("LogCubic", None),
    ("LogCubicFlatLong", None),
    ("LogHermite", None),
    ("ConvexMonotone", None),
    ("LogLinear", None),
])
def test_a_sparse_curve_is_refused_in_the_schemes_that_read_above_one_between_its_pillars(interp, span):
    reads = daily_reads(SPARSE_REF, SPARSE, interp)
    if span is None:
        curve = SurvivalCurve(SPARSE_REF, SPARSE, interp=interp)
        assert max(reads) == 1.0
        assert [curve.survival_probability(SPARSE_REF + timedelta(days=k)) for k in range(len(reads))] == reads
        return
    with pytest.raises(KorvaneError) as info:
        SurvivalCurve(SPARSE_REF, SPARSE, interp=interp)
    text = str(info.value)
    head = f"survival probabilities must lie in (0, 1]: the {interp} scheme reads "
    tail = f" between {span[0]} and {span[1]}"
    assert text.startswith(head) and text.endswith(tail)
    # The largest read, found between the days, is at least the largest daily read and within a day's move of it.
    largest = float(text[len(head):-len(tail)])
    assert max(reads) <= largest <= max(reads) * (1 + 1e-6)


def test_the_sparse_curve_reads_as_the_peer_spline_where_it_is_taken_and_peaks_where_refused():
    ql = pytest.importorskip("QuantLib")
    taus = [0.0] + [(d - SPARSE_REF).days / 365 for d, _ in SPARSE]
    logs = [0.0] + [math.log(p) for _, p in SPARSE]
    ten_years = date(2036, 3, 20)
    t = (ten_years - SPARSE_REF).days / 365
    log_cubic = SurvivalCurve(SPARSE_REF, SPARSE, interp="LogCubic").survival_probability(ten_years)
    assert log_cubic == pytest.approx(math.exp(ql.CubicNaturalSpline(taus, logs)(t, True)), rel=1e-14)
    assert log_cubic == pytest.approx(0.711405, abs=5e-7)
    # Natural cubic: the zero rates -ln S / t on the pillars, a natural spline; the largest survival it reads
    # between 2028-03-15 and 2056-03-16, on a fine grid of the peer's spline.
    zeros = ql.CubicNaturalSpline(taus[1:], [-y / x for x, y in zip(taus[1:], logs[1:])])
    grid = [taus[2] + (taus[3] - taus[2]) * k / 200_000 for k in range(200_001)]
    peer = max(math.exp(-x * zeros(x, True)) for x in grid)
    with pytest.raises(KorvaneError) as info:
        SurvivalCurve(SPARSE_REF, SPARSE, interp="NaturalCubic")
    read = float(str(info.value).split(" reads ")[1].split(" ")[0])
    assert peer <= read <= peer * (1 + 1e-9)  # the grid's largest is within (1.4e-4 y)^2 of the peak


@pytest.mark.parametrize("interp", ["NaturalCubic", "LogHermite"])
def test_a_local_rise_below_one_on_an_inverted_shape_is_kept(interp):
    reads = daily_reads(SPARSE_REF, INVERTED, interp)
    assert max(b - a for a, b in zip(reads, reads[1:])) > 0 and max(reads[1:]) < 1
    curve = SurvivalCurve(SPARSE_REF, INVERTED, interp=interp)
    assert [curve.survival_probability(SPARSE_REF + timedelta(days=k)) for k in range(len(reads))] == reads


@pytest.mark.parametrize("pillars, refused_in", [
    # Certain survival reads 1 exactly in every scheme.
    ([(Y1, 1.0), (Y2, 1.0), (date(2030, 1, 15), 1.0)], set()),
    # Survival held at 1 to the first pillar, then falling: the bending schemes rise above 1 before it, the
    # monotone-convex one too (its forward at the reference date runs below zero beside a segment of no hazard).
    ([(Y1, 1.0), (Y2, 0.9), (date(2030, 1, 15), 0.7)],
     {"LogCubic", "LogHermite", "LogCubicFlatLong", "ConvexMonotone"}),
])
def test_survival_held_at_one_is_refused_only_where_a_scheme_rises_above_it(pillars, refused_in):
    for interp in SCHEMES:
        above = max(daily_reads(REF, pillars, interp)) > 1.0
        assert above == (interp in refused_in), interp
        if above:
            with pytest.raises(KorvaneError, match=rf"the {interp} scheme reads 1\.\d+ between 2024-01-15 and 2025-01-15"):
                SurvivalCurve(REF, pillars, interp=interp)
        else:
            SurvivalCurve(REF, pillars, interp=interp)


def test_random_curves_are_refused_exactly_where_a_daily_read_is_above_one():
    """Sparse and desk-tenor curves with hazards from 0.2% to 25% (a segment of none now and then): each scheme
    refuses a curve exactly when its reading rises above 1 on some day between the reference date and the last
    pillar, and reads an accepted curve as the scheme does."""
    import random
    rng = random.Random(166)
    refused = dict.fromkeys(SCHEMES, 0)
    for _ in range(40):
        if rng.random() < 0.5:
            days = sorted(rng.sample(range(20, 12 * 365), rng.randint(3, 6)))
        else:
            days = sorted(rng.sample([91, 182, 365, 730, 1095, 1826, 2557, 3652], rng.randint(3, 6)))
        hazards = [rng.uniform(0.002, 0.25) for _ in days]
        if rng.random() < 0.2:  # the first segment's, half the time: survival held at 1 to the first pillar
            hazards[0 if rng.random() < 0.5 else rng.randrange(len(days))] = 0.0
        pillars, cumulative, previous = [], 0.0, 0
        for day, hazard in zip(days, hazards):
            cumulative += hazard * (day - previous) / 365
            previous = day
            pillars.append((SPARSE_REF + timedelta(days=day), math.exp(-cumulative)))
        for interp in SCHEMES:
            reads = daily_reads(SPARSE_REF, pillars, interp)
            if max(reads) > 1.0:
                refused[interp] += 1
                with pytest.raises(KorvaneError, match=rf"the {interp} scheme reads"):
                    SurvivalCurve(SPARSE_REF, pillars, interp=interp)
            else:
                curve = SurvivalCurve(SPARSE_REF, pillars, interp=interp)
                assert curve.survival_probability(pillars[-1][0]) == reads[-1]
                assert curve.survival_probability(SPARSE_REF + timedelta(days=days[-1] // 3)) == reads[days[-1] // 3]
    # The sweep reaches a refusal in every scheme that bends, and none in those that cannot rise.
    assert {s for s, n in refused.items() if n} == set(SCHEMES) - {"LogLinear", "BackwardFlat", "ForwardFlat",
                                                                  "LinearZero"}, refused


def pinned(curve):
    market = zadezozad.MarketContext(SPARSE_REF)
    market.pin_credit("ACME", curve)
    market.pin_recovery("ACME", 0.4)
    return market


@pytest.mark.parametrize("pillars, interp, bp, span", [
    # Every segment's average hazard stays above the shift (3.56% the least), but the log-cubic reading dips
    # below it inside the long segment.
    (SPARSE, "LogCubic", -355, ("2028-03-15", "2056-03-16")),
    # Forward-flat survival holds 1 to the first pillar: any cut of the hazard lifts it above 1 there.
    (SPARSE, "ForwardFlat", -10, ("2026-03-16", "2026-09-15")),
    (SPARSE, "LogLinear", -355, None),
    (SPARSE, "BackwardFlat", -355, None),
    (SPARSE, "LogHermite", -355, None),
])
def test_a_hazard_cut_that_would_lift_survival_above_one_between_pillars_is_refused(pillars, interp, bp, span):
    curve = SurvivalCurve(SPARSE_REF, pillars, interp=interp)
    shifted = [curve.survival_probability(SPARSE_REF + timedelta(days=k)) * math.exp(-bp * 1e-4 * k / 365)
               for k in range((pillars[-1][0] - SPARSE_REF).days)]
    market = pinned(curve)
    if span is None:
        assert max(shifted) <= 1.0
        zadezozad.Scenario("h").hazard("ACME", bp).apply(market)
        return
    assert max(shifted) > 1.0
    with pytest.raises(KorvaneError) as info:
        zadezozad.Scenario("h").hazard("ACME", bp).apply(market)
    text = str(info.value)
    assert text.startswith("invalid perturbation: ACME hazard -") and text.endswith(f" between {span[0]} and {span[1]}, above 1")
    assert float(text.split("bp: the survival probability of ACME would read ")[1].split(" ")[0]) >= max(shifted)
    if interp == "ForwardFlat":
        return
    # A shock laid over an earlier one reads their sum; one over a rolled market reads the curve rolled.
    half = zadezozad.Scenario("a").hazard("ACME", bp / 2).apply(market)
    with pytest.raises(KorvaneError, match="above 1"):
        zadezozad.Scenario("b").hazard("ACME", bp / 2).apply(half)
    for mode, moved in (("rigid", span), ("implied", ("2028-06-15", "2056-06-16"))):
        with pytest.raises(KorvaneError, match=rf"would read 1\.\d+ between {moved[0]} and {moved[1]}, above 1"):
            zadezozad.Scenario("h").hazard("ACME", bp).apply(market.roll_to(date(2026, 6, 16), mode))


def test_a_carry_roll_across_a_local_rise_is_refused_where_the_conditional_survival_would_pass_one():
    """Conditioned on surviving to a date inside an inverted curve's dip, the survival it reads later rises above 1."""
    curve = SurvivalCurve(SPARSE_REF, INVERTED, interp="NaturalCubic")
    reads = daily_reads(SPARSE_REF, INVERTED, "NaturalCubic")
    inside = 3346  # 2035-05-14, the bottom of the dip between 2031-03-20 and 2036-03-20
    assert max(reads[inside:]) / reads[inside] > 1.004
    with pytest.raises(KorvaneError, match=r"the NaturalCubic scheme reads 1\.004\d+ between 2035-05-14 and 2036-03-20"):
        pinned(curve).roll_to(SPARSE_REF + timedelta(days=inside), "rigid")
    # A shocked curve carries its shift under the roll, and a second roll conditions the first one's base.
    for bp in (1, -1):
        factor = [math.exp(-bp * 1e-4 * k / 365) for k in range(len(reads))]
        conditional = max(reads[k] * factor[k] for k in range(inside, len(reads))) / (reads[inside] * factor[inside])
        shocked = zadezozad.Scenario("h").hazard("ACME", bp).apply(pinned(curve))
        for rolled in (lambda: shocked.roll_to(SPARSE_REF + timedelta(days=inside), "rigid"),
                       lambda: shocked.roll_to(date(2030, 1, 1), "rigid").roll_to(SPARSE_REF + timedelta(days=inside),
                                                                                  "rigid")):
            with pytest.raises(KorvaneError) as info:
                rolled()
            read = float(str(info.value).split(" reads ")[1].split(" ")[0])
            assert conditional * (1 - 1e-12) <= read <= conditional * (1 + 1e-9)
    # Before the dip the later survival stays below the conditioning one; rolled in tenor it reads the curve's own.
    early = SPARSE_REF + timedelta(days=100)
    assert max(reads[100:]) == reads[100]
    pinned(curve).roll_to(early, "rigid")
    pinned(curve).roll_to(SPARSE_REF + timedelta(days=inside), "implied")
