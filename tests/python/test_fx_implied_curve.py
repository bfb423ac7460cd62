"""The FX-implied discount curve built by DiscountCurve.from_fx_forwards."""

import math
from datetime import date, timedelta

import pytest

import zadezozad as zz

TRADE = date(2026, 1, 2)  # a Friday: EUR/USD spot is Tuesday 2026-01-06
SPOT_DATE = date(2026, 1, 6)
BASE = zz.DiscountCurve.from_zero_rates(TRADE, [(date(2027, 1, 4), 0.025), (date(2031, 1, 2), 0.03)])
FORWARDS = [(date(2026, 4, 6), 1.1040), (date(2026, 7, 6), 1.1085), (date(2027, 1, 6), 1.1170),
            (date(2029, 1, 8), 1.1480)]


def _implied(spot=1.1, **kwargs):
    return zz.DiscountCurve.from_fx_forwards(TRADE, spot, BASE, FORWARDS, "EUR", "USD", **kwargs)


def test_anchor_is_the_spot_date():
    curve = _implied()
    assert curve.reference_date == SPOT_DATE
    assert curve.discount(SPOT_DATE) == 1.0
    assert curve.zero_rate(SPOT_DATE) == 0.0
    # Dates between the funding curve's anchor and the spot date are readable.
    assert curve.zero_rate(date(2026, 1, 5)) == 0.0
    assert math.isfinite(curve.discount(date(2026, 1, 5)))
    # A given spot date is taken as it is, even before the trade date.
    assert _implied(spot_date=TRADE).reference_date == TRADE
    assert zz.DiscountCurve.from_fx_forwards(date(2026, 2, 2), 1.1, BASE, FORWARDS, "EUR", "USD",
                                             spot_date=TRADE).reference_date == TRADE


# BackwardFlat is left out: on an interior node it takes the next node's outright by design.
@pytest.mark.parametrize("interp", ["LogLinear", "ForwardFlat", "LogCubic", "LogHermite", "LogCubicFlatLong"])
def test_every_input_forward_is_repriced(interp):
    spot = 1.1
    curve = _implied(spot, interp=interp)
    for day, outright in FORWARDS:
        implied = spot * (BASE.discount(day) / BASE.discount(SPOT_DATE)) / curve.discount(day)
        assert implied == pytest.approx(outright, rel=1e-13), day


def test_spot_from_a_number_or_a_rate_book():
    assert _implied(1).discount(FORWARDS[1][0]) == _implied(1.0).discount(FORWARDS[1][0])
    book = zz.ExchangeRateManager()
    book.add(zz.ExchangeRate("USD", "EUR", 1 / 1.1))  # only the inverse pair
    assert _implied(book).discount(FORWARDS[1][0]) == pytest.approx(_implied(1.1).discount(FORWARDS[1][0]),
                                                                    rel=1e-15)
    with pytest.raises(zz.KorvaneError, match="^`spot` must be a float or an ExchangeRateManager$"):
        _implied("1.1")
    with pytest.raises(zz.KorvaneError, match="^no FX conversion path from EUR to USD$"):
        _implied(zz.ExchangeRateManager())


def test_fx_spot_sensitivity_matches_a_central_bump():
    day = date(2027, 9, 1)
    h = 1e-5
    bumped = (_implied(1.1 + h).discount(day) - _implied(1.1 - h).discount(day)) / (2 * h)
    assert _implied().fx_spot_sensitivity(day) == pytest.approx(bumped, rel=1e-7)
    # Before the first forward the spot node of the interpolation moves too.
    early = date(2026, 2, 2)
    bumped = (_implied(1.1 + h).discount(early) - _implied(1.1 - h).discount(early)) / (2 * h)
    assert _implied().fx_spot_sensitivity(early) == pytest.approx(bumped, rel=1e-7)


def test_fx_spot_sensitivity_needs_the_thread_tape_free():
    curve = _implied()
    with zz.tape():
        with pytest.raises(zz.KorvaneError, match="^A tape is already active on this thread$"):
            curve.fx_spot_sensitivity(date(2027, 1, 1))
    assert curve.fx_spot_sensitivity(date(2027, 1, 1)) != 0.0


@pytest.mark.parametrize("kwargs, error", [
    ({"base": "eur"}, "^invalid currency code: eur$"),
    ({"quote": "usd"}, "^invalid currency code: usd$"),
    ({"base": "EUR", "quote": "XXX"}, "^no settlement center for currency: XXX$"),
    ({"interp": "LinearZero"}, "^interpolation linearzero cannot be used for a FX-implied curve"),
    ({"interp": "NaturalCubic"}, "^interpolation naturalcubic cannot be used"),
    ({"forwards": [(date(2026, 7, 6), 1.1), (date(2026, 4, 6), 1.1)]}, "ascending"),
    ({"forwards": [(date(2026, 7, 6), math.nan)]}, "FX forward"),
])
def test_bad_inputs_are_refused(kwargs, error):
    args = {"forwards": FORWARDS, "base": "EUR", "quote": "USD", **kwargs}
    with pytest.raises(zz.KorvaneError, match=error):
        zz.DiscountCurve.from_fx_forwards(TRADE, 1.1, BASE, **args)


def test_queries_before_the_funding_curve_refuse():
    curve = _implied()
    with pytest.raises(zz.KorvaneError, match="^discount curve query: date 2026-01-01 is before reference date "
                                              "2026-01-02$"):
        curve.discount(date(2026, 1, 1))
    with pytest.raises(zz.KorvaneError, match="before reference date 2026-01-02"):
        curve.fx_spot_sensitivity(date(2026, 1, 1))


def test_argument_types():
    with pytest.raises(TypeError, match="No constructor defined for FxImpliedCurve"):
        zz.FxImpliedCurve()
    with pytest.raises(TypeError, match="argument 'base_curve'"):
        zz.DiscountCurve.from_fx_forwards(TRADE, 1.1, zz.FlatSpreadCurve(BASE, 0.0), FORWARDS, "EUR", "USD")
    with pytest.raises(TypeError, match="argument 'forwards'"):
        zz.DiscountCurve.from_fx_forwards(TRADE, 1.1, BASE, "1.1", "EUR", "USD")
    with pytest.raises(TypeError):
        _implied(interp=zz.MixedInterpolation("LogLinear", FORWARDS[1][0], "LogCubic"))
    with pytest.raises(TypeError, match="argument 'spot_date'"):
        _implied(spot_date="2026-01-06")
