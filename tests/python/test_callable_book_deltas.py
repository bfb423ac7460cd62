"""A book of callable and puttable bonds on calibrated EUR curves through the three weeks before their 2027 rights:
the booked delta (the recorded par-rate sensitivities, summed) is the slope of the booked value, moves with the market
only, and sits at QuantLib's tree resolved near the first right. The book, the market and QuantLib's bond are in
tools/bonds/callable_book.py; bench/callable_book_deltas.py runs the whole sweep against QuantLib.

With the hard exercise rule at the call levels the value was piecewise linear in the quotes: the 2032 callable's
delta stepped 8% over a weekend a week before its call, and sat 7% to 14% above QuantLib's."""

import importlib.util
import pathlib

import pytest

_TOOL = pathlib.Path(__file__).resolve().parents[2] / "tools/bonds/callable_book.py"
_SPEC = importlib.util.spec_from_file_location("callable_book", _TOOL)
BOOK = importlib.util.module_from_spec(_SPEC)
_SPEC.loader.exec_module(BOOK)

D = BOOK.D
CLOSES = BOOK.closes()
FORTNIGHT = 14


@pytest.mark.parametrize("isin", BOOK.BONDS)
def test_the_booked_delta_is_the_slope_of_the_booked_value(isin):
    """Against ±0.1bp of every quote, recalibrated, on every close: with the averaged exercise the value is smooth in
    the quotes, so the two agree to the difference's own error (3e-5 at most)."""
    for valuation in CLOSES:
        assert BOOK.booked_delta(isin, valuation) == pytest.approx(BOOK.own_slope(isin, valuation), rel=1e-4), \
            valuation


@pytest.mark.parametrize("isin, near", [("C1", FORTNIGHT), ("CX", FORTNIGHT), ("SA", 0), ("P1", 0)])
def test_the_booked_delta_moves_with_the_market_only(isin, near):
    """Between closes with no coupon, right or ex date between them the delta moves under 1% (at most 0.54% here;
    with the hard rule the semiannual bond's stepped 6.3% overnight, C1's 8% over a weekend). The 2027 calls of C1
    and CX are near the money: in the fortnight before them their deltas move by themselves as the call's expiry
    comes in, up to 3.8% over a weekend for C1, as QuantLib's resolved tree's does (the next test); there the move
    is not checked here."""
    deltas = {v: BOOK.booked_delta(isin, v) for v in CLOSES}
    rights = BOOK.BONDS[isin].rights
    checked = 0
    for earlier, later in BOOK.quiet_pairs(isin, CLOSES):
        if (min(d for d in rights if d > later) - later).days <= near:
            continue
        assert deltas[later] / deltas[earlier] - 1 == pytest.approx(0.0, abs=0.01), (earlier, later)
        checked += 1
    assert checked >= 3


@pytest.mark.parametrize("isin, closes", [("C1", (D(2027, 3, 5), D(2027, 3, 8))), ("SA", (D(2027, 3, 5),)),
                                          ("P1", (D(2027, 3, 8),))])
def test_the_booked_delta_and_value_sit_at_quantlibs_resolved_tree(isin, closes):
    """QuantLib's TreeCallableFixedRateBondEngine, 300 levels to the first right and 200 a year after it, ±1bp of
    every quote recalibrated: our delta within 4% (1.3% to 1.7% here) and the value within 0.01 per 100 (the mid of
    the two bumped values, 1e-5 from the unbumped). Over the weekend before C1's call both deltas move by more than
    3%: the call a week away near the money, not the lattice."""
    moves = []
    for valuation in closes:
        up, down = (BOOK.quantlib_value(isin, valuation, "resolved", h) for h in (1e-4, -1e-4))
        reference = (up - down) / 2
        delta = BOOK.booked_delta(isin, valuation)
        assert delta == pytest.approx(reference, rel=0.04), valuation
        assert BOOK.value(isin, valuation) == pytest.approx((up + down) / 2, abs=0.01), valuation
        moves.append((delta, reference))
    if len(moves) == 2:
        (ours_before, theirs_before), (ours, theirs) = moves
        assert ours / ours_before - 1 == pytest.approx(theirs / theirs_before - 1, abs=0.01)
