"""A co-terminal 10Y Bermudan on calibrated EUR curves through the fortnight before its first exercise: its booked
delta (the recorded par-rate sensitivities, summed) is the slope of a fine lattice, and moves with the market only.
The swap and its nine exercise dates, the quotes and the model are a desk's: at the booked 50 steps a year the nodes
of the later exercise levels sit wide apart, and with the hard exercise rule there a boundary crossing a node stepped
the delta by 4% overnight and left it 3% off.

The reference on each close is the central difference over ±1bp of every quote at 400 steps a year, computed once per
close and option (the calibrations are shared by the options). The co-terminal payer is checked on every close from 1
to 15 March 2027; the payers and receivers 25bp either side of it on three of them (the whole sweep, every option on
every close, was run when the rule changed and agreed within 0.05%)."""

import datetime as dt
import functools
import importlib.util
import pathlib

import pytest

import zadezozad as zz

D = dt.date
A, SIGMA = 0.03, 0.0097
EFFECTIVE = D(2026, 3, 17)
EXERCISES = [D(2027, 3, 17), D(2028, 3, 17), D(2029, 3, 19), D(2030, 3, 18), D(2031, 3, 17), D(2032, 3, 17),
             D(2033, 3, 17), D(2034, 3, 17), D(2035, 3, 19)]
CLOSES = [D(2027, 3, d) for d in range(1, 16) if D(2027, 3, d).weekday() < 5]


_DESK = pathlib.Path(__file__).resolve().parents[2] / "tools/calibration/eur_desk_quotes.py"
_SPEC = importlib.util.spec_from_file_location("eur_desk_quotes", _DESK)
DESK = importlib.util.module_from_spec(_SPEC)  # the desk's recipe and quotes, shared with the callable book
_SPEC.loader.exec_module(DESK)
RECIPES, QUOTES = DESK.RECIPES, DESK.QUOTES


@functools.cache
def market(valuation, shift=0.0):
    """The context calibrated to every quote moved by `shift`, Hull-White pinned; its curves; the Jacobian."""
    curves, jacobian = zz.calibrate_curves("EUR", valuation, [(k, c, t, q + shift) for k, c, t, q in QUOTES],
                                           recipes=RECIPES, jacobian=True)
    ctx = zz.MarketContext(valuation, recipes=RECIPES)
    ctx.pin_calibrated("EUR", curves, jacobian)
    ctx.pin_hull_white("EUR", A, SIGMA)
    return ctx, curves, jacobian


@functools.cache
def bermudan(strike, side):
    swap = zz.Product("EUR-EURIBOR-6M-IRS", "10Y").with_notional(1e8).with_fixed_rate(strike) \
        .with_effective_date(EFFECTIVE).build_in(zz.MarketContext(EFFECTIVE))
    return zz.BermudanSwaption(swap, EXERCISES, strike, side)


def booked_delta(strike, side, valuation):
    ctx, _, jacobian = market(valuation)
    return sum(row for _, row in bermudan(strike, side).risk_in(ctx).par_rate_sensitivities(jacobian)) * 1e-4


@functools.cache
def fine_delta(strike, side, valuation):
    option = bermudan(strike, side)
    return (option.npv(market(valuation, 1e-4)[0], 400) - option.npv(market(valuation, -1e-4)[0], 400)) / 2


def test_the_co_terminal_payers_booked_delta_is_a_fine_lattices_slope_and_moves_with_the_market_only():
    """On 11 March the later exercises' boundaries crossed a node: the delta fell 3.9% from the day before, to 3.1%
    under the fine difference (QuantLib's finite-difference engine, 800x800, agrees with the fine lattice)."""
    deltas = []
    for valuation in CLOSES:
        delta, fine = booked_delta(0.0265, "payer", valuation), fine_delta(0.0265, "payer", valuation)
        assert delta == pytest.approx(fine, rel=0.015), valuation
        deltas.append(delta)
    moves = [later / earlier - 1 for earlier, later in zip(deltas, deltas[1:])]
    assert max(abs(m) for m in moves) < 0.01, moves


@pytest.mark.parametrize("valuation", [CLOSES[0], D(2027, 3, 11), CLOSES[-1]], ids=str)
@pytest.mark.parametrize("strike, side", [(0.024, "payer"), (0.024, "receiver"), (0.029, "payer"),
                                          (0.029, "receiver")], ids=["2.40-payer", "2.40-receiver", "2.90-payer",
                                                                     "2.90-receiver"])
def test_payers_and_receivers_either_side_keep_to_the_fine_slope(strike, side, valuation):
    """They sat 1.4% to 2.6% under it on every close, the receivers drifting to the 3% bound."""
    assert booked_delta(strike, side, valuation) == pytest.approx(fine_delta(strike, side, valuation), rel=0.03)


def quantlib_value(valuation, strike, side):
    """QuantLib 1.42.1's finite-difference Hull-White engine on the same swap (TARGET schedules from the effective
    date, 30/360 annual against EURIBOR 6M), our calibrated curves read on every day."""
    ql = pytest.importorskip("QuantLib")
    import test_swaptions_quantlib as reference

    _, curves, _ = market(valuation)
    last = D(2036, 6, 1)
    ql.Settings.instance().evaluationDate = reference.qd(valuation)
    ql.IborCoupon.createIndexedCoupons()
    discount = reference.daily_ql_curve(curves.discount(), valuation, last)
    index = ql.Euribor6M(reference.daily_ql_curve(curves.forward("EUR-EURIBOR-6M"), valuation, last))
    calendar = ql.TARGET()
    start = reference.qd(EFFECTIVE)
    schedule = lambda period: ql.Schedule(start, start + ql.Period(10, ql.Years), period, calendar,  # noqa: E731
                                          ql.ModifiedFollowing, ql.ModifiedFollowing, ql.DateGeneration.Forward, False)
    swap = ql.VanillaSwap(ql.Swap.Payer if side == "payer" else ql.Swap.Receiver, 1e8,
                          schedule(ql.Period(1, ql.Years)), strike, ql.Thirty360(ql.Thirty360.BondBasis),
                          schedule(ql.Period(6, ql.Months)), index, 0.0, ql.Actual360())
    option = ql.Swaption(swap, ql.BermudanExercise([reference.qd(d) for d in EXERCISES]))
    option.setPricingEngine(ql.FdHullWhiteSwaptionEngine(ql.HullWhite(discount, A, SIGMA), 400, 400))
    return option.NPV()


@pytest.mark.parametrize("strike, side", [(0.0265, "payer"), (0.024, "payer"), (0.024, "receiver"), (0.029, "payer"),
                                          (0.029, "receiver")])
def test_the_booked_values_stay_at_quantlibs(strike, side):
    """Averaged at every exercise level the 50-step values rose by 0.1% to 0.2%, from up to 0.14% under QuantLib's
    to within 0.03% of it: the averaging takes away the hard rule's bias rather than adding one. The bound sits
    between the two, so a later level back on the hard rule fails it."""
    valuation = D(2027, 3, 11)
    assert bermudan(strike, side).npv(market(valuation)[0]) == pytest.approx(quantlib_value(valuation, strike, side),
                                                                             rel=5e-4)
