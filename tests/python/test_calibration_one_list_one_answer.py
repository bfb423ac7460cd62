"""A calibration's helpers are a set: every route reads them in one order, so a list gives one curve, bit for bit, or
one refusal, whatever the order its helpers were added or passed in; the Jacobian's columns stay in the order given."""
import datetime as dt
import itertools
import random

import pytest

import zadezozad as zz
from quote_jacobian_reference import random_listing

D = dt.date
V = D(2026, 3, 16)
ESTR = zz.template_by_code("EUR-ESTR-OIS")


def outcome(solve):
    """The discount factors at the pillars, or the refusal's text."""
    try:
        curve = solve()
    except zz.KorvaneError as e:
        return str(e)
    return tuple(curve.pillars())


FIVE = [zz.OisRateHelper(ESTR, V, "1M", 0.004321005878779543), zz.OisRateHelper(ESTR, V, "6M", 0.006563189323569747),
        zz.OisRateHelper(ESTR, V, "2Y", 0.004796895038025189),
        zz.DepositRateHelper(V, "1Y", 0.005710126399779782, "ACT/360"),
        zz.DepositRateHelper(V, "6M", 0.0043930582595537995, "ACT/360")]
FIVE_PILLARS = [D(2026, 8, 21), D(2029, 6, 17), D(2031, 8, 31), D(2034, 9, 22), D(2034, 10, 24), D(2039, 9, 11),
                D(2041, 6, 5), D(2044, 9, 13), D(2055, 4, 29), D(2055, 7, 12)]
FIVE_BASE = zz.DiscountCurve.from_discount_factors(V, [(D(2036, 3, 13), 0.8)])


def five_layer(helpers, smoothing):
    return zz.calibrate_spread_curve(V, FIVE_BASE, list(helpers), interp="NaturalCubic", pillars=FIVE_PILLARS,
                                     smoothing=smoothing)[1]


def test_five_estr_helpers_give_one_curve_in_all_120_orders_at_their_optimum():
    # Fitted in some orders and refused in others before, then refused in all: one curve now.
    answers = {outcome(lambda: five_layer(order, 1e-6)) for order in itertools.permutations(FIVE)}
    assert len(answers) == 1, answers
    assert not isinstance(answers.pop(), str)
    # Five quotes fix five of the ten pillars; the smoothing fixes the rest, and the fit moves from its limit with
    # the smoothing's square: at its optimum the gaps at 1e-3 and 1e-4 from 1e-6 stand a hundred to one. A fit
    # stopped 1e-8 short of it (as the refused lists' nearest fits were) breaks the ratio.
    day = D(2031, 3, 17)
    at = {s: five_layer(FIVE, s).discount(day) for s in (1e-3, 1e-4, 1e-6)}
    assert at[1e-6] == pytest.approx(1.287828275967, abs=1e-11)
    assert (at[1e-3] - at[1e-6]) / (at[1e-4] - at[1e-6]) == pytest.approx(100.0, rel=1e-3)


def test_two_deposits_on_one_date_differing_in_day_count_alone_are_read_in_one_order():
    deposits = [zz.DepositRateHelper(V, "6M", 0.0393, "ACT/360"), zz.DepositRateHelper(V, "6M", 0.0393, "ACT/365.FIXED"),
                zz.DepositRateHelper(V, "1Y", 0.0377, "ACT/360")]
    pillars = [D(2026, 9, 16), D(2027, 3, 16)]
    for weights in ((1.0, 1.0, 1.0), (1.0, 1e-7, 1.0)):
        answers = set()
        for order in itertools.permutations(range(3)):
            calibrator = zz.CurveCalibrator(V, pillars=pillars)
            for i in order:
                calibrator.add_helper(deposits[i], weights[i])
            answers.add(outcome(lambda: calibrator.calibrate().discount()))
        assert len(answers) == 1, answers


@pytest.mark.parametrize("smoothing", [None, 1e-10, 1e-30])
def test_random_lists_in_three_orders_give_one_curve_and_one_jacobian_on_every_route(smoothing):
    rng = random.Random({None: 7, 1e-10: 11, 1e-30: 13}[smoothing])
    for _ in range(4):
        listing = random_listing(rng, V, rng.choice((0, 3, 8)), smoothing, rng.random() < 0.4)
        n = len(listing.spec)
        orders = [list(range(n)), list(reversed(range(n))), rng.sample(range(n), n)]
        flat = zz.DiscountCurve.from_discount_factors(V, [(listing.pillars[-1], 1.0)])
        seen = {}
        for order in orders:
            for route in ("calibrate", "calibrate_lm", "with_base"):
                calibrator = listing.calibrator(order)
                if route == "with_base":
                    calibrator.with_base(flat)
                try:
                    if route == "calibrate_lm":
                        calibrated, jacobian = calibrator.calibrate_lm()
                        # The columns in the order given: put back in the listing's order to compare.
                        rows = [[row[order.index(i)] for i in range(n)] for row in
                                ([s for _, s in calibrated.par_rate_sensitivities(d)] for d in listing.pillars)]
                        answer = (tuple(calibrated.discount().pillars()), tuple(map(tuple, rows)))
                    else:
                        answer = tuple(calibrator.calibrate().discount().pillars())
                except zz.KorvaneError as e:
                    answer = str(e)
                seen.setdefault(route, set()).add(answer)
        for route, answers in seen.items():
            assert len(answers) == 1, (route, listing)


def test_the_jacobian_columns_follow_the_order_given():
    sofr = zz.template_by_code("USD-SOFR-OIS")
    quotes = (("1Y", 0.0395), ("2Y", 0.037), ("5Y", 0.0355), ("10Y", 0.0369))
    helpers = [zz.OisRateHelper(sofr, V, t, q) for t, q in quotes]
    solved = []
    for order in ((0, 1, 2, 3), (3, 1, 0, 2)):
        calibrator = zz.CurveCalibrator(V, smoothing=1e-8)
        for i in order:
            calibrator.add_helper(helpers[i], 0.5 if i == 2 else 1.0)
        _, jacobian = calibrator.calibrate_lm()
        columns = list(next(iter(jacobian.to_dict().values())))
        assert [tenor for _, _, tenor in columns] == [quotes[i][0] for i in order]
        solved.append(jacobian.to_dict())
    assert solved[0] == solved[1]
