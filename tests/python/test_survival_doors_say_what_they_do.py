"""Each sentence of the survival curve's, the hazard shift's and the carry roll's docstrings that states a behaviour,
checked by a call: which pillars and schemes a curve refuses and with what text, that a forward-flat curve holds
survival at 1 to its first pillar so that every downward hazard shift of it is refused, and that a carry roll past
a bending curve's dip is refused naming the entity. The refusal of every bending scheme exactly where a daily read
passes 1, and shifts and rolls stacked on each other, are checked in test_credit_curves.py; the hazard shift as a
parallel move of the hazard rate in test_credit_scenarios_explain.py."""

import datetime as dt

import pytest

import zadezozad as zz

D = dt.date
R = D(2026, 3, 16)
SPARSE = [(D(2026, 9, 15), .95303), (D(2028, 3, 15), .89337), (D(2056, 3, 16), .3298)]
INVERTED = [(D(2027, 3, 20), .80), (D(2029, 3, 20), .66), (D(2031, 3, 20), .60), (D(2036, 3, 20), .55)]


def pinned(curve, entity="ACME"):
    market = zz.MarketContext(R)
    market.pin_credit(entity, curve)
    market.pin_recovery(entity, 0.4)
    return market


@pytest.mark.parametrize("probability", [0.0, -0.1, 1.5])
def test_a_pillar_probability_outside_zero_to_one_is_refused_with_the_fixed_text(probability):
    with pytest.raises(zz.KorvaneError, match=r"^survival probabilities must lie in \(0, 1\]$"):
        zz.SurvivalCurve(R, [(D(2027, 3, 16), 0.98), (D(2028, 3, 16), probability)])


def test_a_bending_scheme_reading_above_one_between_pillars_is_refused_naming_scheme_value_and_pillars():
    with pytest.raises(zz.KorvaneError, match=r"^survival probabilities must lie in \(0, 1\]: the NaturalCubic scheme "
                                              r"reads 3\.827221181005049 between 2028-03-15 and 2056-03-16$"):
        zz.SurvivalCurve(R, SPARSE, interp="NaturalCubic")
    # The schemes that cannot rise above their pillars take the same pillars.
    for interp in ("LogLinear", "ForwardFlat", "BackwardFlat", "LinearZero"):
        zz.SurvivalCurve(R, SPARSE, interp=interp)


@pytest.mark.parametrize("interp", ["LogCubic", "LogCubicFlatLong", "LogHermite", "ConvexMonotone"])
def test_a_first_pillar_of_one_then_a_fall_is_refused_where_the_scheme_rises_above_it(interp):
    pillars = [(D(2027, 3, 16), 1.0), (D(2028, 3, 16), 0.9), (D(2030, 3, 16), 0.7)]
    with pytest.raises(zz.KorvaneError, match=rf"the {interp} scheme reads 1\.\d+ between 2026-03-16 and 2027-03-16$"):
        zz.SurvivalCurve(R, pillars, interp=interp)
    zz.SurvivalCurve(R, pillars, interp="LogLinear")


def test_a_forward_flat_curve_holds_one_to_its_first_pillar_so_every_downward_hazard_shift_is_refused():
    curve = zz.SurvivalCurve(R, SPARSE, interp="ForwardFlat")
    assert [curve.survival_probability(R + dt.timedelta(days=k)) for k in (0, 90, 182)] == [1.0, 1.0, 1.0]
    assert curve.survival_probability(D(2026, 9, 15)) == .95303
    for bp in (-0.01, -10.0):
        with pytest.raises(zz.KorvaneError, match=rf"^invalid perturbation: ACME hazard {bp:+g}bp: the survival "
                                                  r"probability of ACME would read 1\.\d+ between 2026-03-16 and "
                                                  r"2026-09-15, above 1$"):
            zz.Scenario("cut").hazard("ACME", bp).apply(pinned(curve))
    # An upward shift never is; a log-linear curve takes a cut its hazards cover.
    zz.Scenario("up").hazard("ACME", 10.0).apply(pinned(curve))
    zz.Scenario("cut").hazard("ACME", -10.0).apply(pinned(zz.SurvivalCurve(R, SPARSE)))


def test_a_downward_hazard_shift_below_a_pillars_hazard_is_refused_naming_the_pillar():
    curve = zz.SurvivalCurve(R, SPARSE)
    with pytest.raises(zz.KorvaneError, match=r"^invalid perturbation: ACME hazard -1000bp: the hazard rate of ACME at "
                                              r"pillar 2026-09-15 would be -0\.0\d+, below zero$"):
        zz.Scenario("cut").hazard("ACME", -1000.0).apply(pinned(curve))


def test_a_carry_roll_into_a_bending_curves_dip_is_refused_naming_the_entity():
    # Conditioned on surviving to 14 May 2035, the bottom of the natural-cubic dip, the curve rises above 1 after it.
    market = pinned(zz.SurvivalCurve(R, INVERTED, interp="NaturalCubic"), "BETA")
    inside = D(2035, 5, 14)
    text = (r"the survival curve of BETA rolled to 2035-05-14: survival probabilities must lie in \(0, 1\]: the "
            r"NaturalCubic scheme reads 1\.004\d+ between 2035-05-14 and 2036-03-20$")
    with pytest.raises(zz.KorvaneError, match="^" + text):
        market.roll_to(inside, "rigid")
    with pytest.raises(zz.KorvaneError, match="^scenario roll failed: " + text):
        zz.Scenario("carry").translate(inside).apply(market)
    # Rolled in tenor space the curve keeps its own shape, and a roll before the dip conditions below 1.
    market.roll_to(inside, "implied")
    market.roll_to(R + dt.timedelta(days=100), "rigid")
