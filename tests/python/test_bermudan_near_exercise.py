"""A Bermudan whose one live exercise is days or weeks ahead is valued on at least 50 lattice steps to it, however
near, so at the booked 50 steps a year it stays near a fine lattice and QuantLib 1.42.1's finite-difference
Hull-White engine on its own swap (spot two TARGET days after the trade, its own schedules and fixings) every day
of its last month, payer and receiver, in and out of the money, whichever door it is valued through."""

import datetime as dt

import pytest

import test_swaptions_quantlib as reference
import zadezozad as zz

ql = reference.ql
D = dt.date
TRADE = D(2026, 3, 27)  # a spot 5Y swap from 31 March 2026, exercisable on its start and a year later
EXERCISES = [D(2026, 3, 31), D(2027, 3, 31)]
EXERCISE = EXERCISES[-1]
PILLARS = [(D(2028, 3, 31), 0.021), (D(2032, 3, 31), 0.024), (D(2040, 3, 31), 0.026)]
PRINTS = {D(2026, 3, 27): 0.0221, D(2026, 9, 28): 0.0224, D(2027, 3, 12): 0.0233, D(2027, 3, 25): 0.0236}
A, SIGMA = 0.03, 0.0085


def curves(valuation, shift=0.0):
    return (zz.DiscountCurve.from_zero_rates(valuation, [(d, z + shift) for d, z in PILLARS]),
            zz.DiscountCurve.from_zero_rates(valuation, [(d, z + 0.003 + shift) for d, z in PILLARS]))


def market(valuation, shift=0.0):
    """Two curves dated `valuation` (their zero rates moved by `shift`), Hull-White pinned, the prints of the days
    before it."""
    discount, projection = curves(valuation, shift)
    ctx = zz.MarketContext(valuation)
    ctx.pin_discount("EUR", discount)
    ctx.pin_projection("EUR-EURIBOR-6M", projection)
    ctx.pin_hull_white("EUR", A, SIGMA)
    for day, rate in PRINTS.items():
        if day < valuation:
            ctx.set_fixing("EUR-EURIBOR-6M", day, rate)
    return ctx


def bermudan(strike, side, notional=1e8):
    swap = zz.Product("EUR-EURIBOR-6M-IRS", "5Y").with_notional(notional).with_fixed_rate(strike) \
        .build_in(zz.MarketContext(TRADE))
    return zz.BermudanSwaption(swap, EXERCISES, strike, side)


def quantlib_value(valuation, strike, payer):
    disc, proj = curves(valuation)
    ql.Settings.instance().evaluationDate = reference.qd(valuation)
    ql.IborCoupon.createIndexedCoupons()
    ql_disc = reference.daily_ql_curve(disc, valuation, D(2032, 1, 1))
    index = ql.Euribor6M(reference.daily_ql_curve(proj, valuation, D(2032, 1, 1)))
    index.clearFixings()
    for day, rate in PRINTS.items():
        if day < valuation:
            index.addFixing(reference.qd(day), rate)
    calendar = ql.TARGET()
    start = calendar.advance(reference.qd(TRADE), ql.Period(2, ql.Days))
    schedule = lambda period: ql.Schedule(start, start + ql.Period(5, ql.Years), period, calendar,
                                          ql.ModifiedFollowing, ql.ModifiedFollowing, ql.DateGeneration.Forward, False)
    swap = ql.VanillaSwap(ql.Swap.Payer if payer else ql.Swap.Receiver, 1e8, schedule(ql.Period(1, ql.Years)), strike,
                          ql.Thirty360(ql.Thirty360.BondBasis), schedule(ql.Period(6, ql.Months)), index, 0.0,
                          ql.Actual360())
    option = ql.Swaption(swap, ql.BermudanExercise([reference.qd(EXERCISE)]))
    option.setPricingEngine(ql.FdHullWhiteSwaptionEngine(ql.HullWhite(ql_disc, A, SIGMA), 800, 800))
    return option.NPV()


def test_the_desks_last_weeks_are_near_a_fine_lattice_and_quantlib_through_every_door():
    """At 50 steps a year the exercise a week ahead used to be one lattice step, and the value a day before Good
    Friday nothing at all."""
    option, sold = bermudan(0.03, "payer"), bermudan(0.03, "payer", notional=-1e8)
    book = zz.Book("options", "EUR")
    book.book(zz.Product("EUR-EURIBOR-6M-SWAPTION", "5Y").with_notional(1e8).with_fixed_rate(0.03)
              .with_exercise_dates(EXERCISES), id="B", counterparty="C", trade_date=TRADE)
    for valuation in (D(2027, 3, 1), D(2027, 3, 15), D(2027, 3, 22), D(2027, 3, 24)):
        ctx = market(valuation)
        value = option.npv(ctx)
        assert value == pytest.approx(option.npv(ctx, 3200), rel=0.03), valuation
        assert value == pytest.approx(quantlib_value(valuation, 0.03, True), rel=0.03), valuation
        assert value > 500
        assert sold.npv(ctx) == -value
        assert book.npv(ctx) == value


# Strikes 5bp under and 5bp over the forward swap rate of the exercise, about 2.71%.
CASES = [(0.0265, "payer"), (0.0275, "payer"), (0.0275, "receiver"), (0.0265, "receiver")]


@pytest.mark.parametrize("strike, side", CASES, ids=["payer-in", "payer-out", "receiver-in", "receiver-out"])
def test_one_live_exercise_a_month_to_a_day_ahead_meets_a_fine_lattice_and_quantlib(strike, side):
    option = bermudan(strike, side)
    for days in range(31, 0, -1):
        valuation = EXERCISE - dt.timedelta(days=days)
        ctx = market(valuation)
        value = option.npv(ctx)
        fine = option.npv(ctx, -(-400 * 365 // days))  # 400 steps to the exercise
        expected = quantlib_value(valuation, strike, side == "payer")
        assert value == pytest.approx(fine, rel=2.5e-2), valuation
        assert value == pytest.approx(expected, rel=2.5e-2), valuation
        assert fine == pytest.approx(expected, rel=1e-2), valuation


@pytest.mark.parametrize("strike", [0.0265, 0.0271, 0.0275], ids=["5bp-under", "at", "5bp-over"])
@pytest.mark.parametrize("side", ["payer", "receiver"])
def test_delta_a_month_to_a_day_before_the_exercise_is_the_slope_of_a_fine_lattice(strike, side):
    """The recorded delta is the exact slope of the lattice value. With the payoff averaged over each node's cell at
    the first live exercise, that value moves smoothly as the exercise boundary crosses the nodes, so its slope is the
    model's; with the nodes' payoffs alone the delta sat flat and then jumped by up to a sixth over a weekend. The
    reference is the central difference over ±0.1bp of both curves on 400 steps to the exercise (a 1bp difference
    departs from the slope itself by several percent the day before exercise, when 4bp of volatility are left)."""
    option = bermudan(strike, side)
    for days in range(31, 0, -1):
        valuation = EXERCISE - dt.timedelta(days=days)
        delta = sum(row for _, row in option.risk_in(market(valuation)).by_curve()) * 1e-4
        fine = -(-400 * 365 // days)
        slope = (option.npv(market(valuation, 1e-5), fine) - option.npv(market(valuation, -1e-5), fine)) * 5.0
        assert abs(delta - slope) <= max(0.03 * abs(slope), 1e-7 * 1e8), valuation
