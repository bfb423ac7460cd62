"""A Bermudan swaption between two exercise dates: a coupon of its swap starting before the next exercise is in no
swap the holder can still enter, so its print is never read, never asked for and never refused, in the value, the
risk, the theta, scenario rolls and the explain; a coupon starting on an exercise date still to come is read."""

import datetime as dt

import pytest

import zadezozad as zz

D = dt.date
TRADE = D(2026, 3, 12)  # a spot 5Y swap from 16 March 2026; its first coupon fixes today
ZEROS = [(1, 0.0205), (3, 0.0232), (7, 0.0266), (15, 0.0288)]
EXERCISES = [D(2026, 3, 16), D(2027, 3, 16), D(2028, 3, 16)]
STRIKE = 0.025
# Both legs' coupon from 16 September, between the first two exercises, fixes on Monday 14 September. The days
# run from the Friday before that fixing through the day after the coupon's start.
UNREAD = D(2026, 9, 14)
DAYS = [D(2026, 9, 11), D(2026, 9, 14), D(2026, 9, 15), D(2026, 9, 16), D(2026, 9, 17)]


def index(tenor):
    return f"EUR-EURIBOR-{tenor}"


def curves(valuation):
    """The discount curve dated `valuation` and the projection curve 20bp above it."""
    pillars = [(valuation + dt.timedelta(days=round(365.25 * y)), z) for y, z in ZEROS]
    return (zz.DiscountCurve.from_zero_rates(valuation, pillars),
            zz.DiscountCurve.from_zero_rates(valuation, [(d, z + 0.002) for d, z in pillars]))


def market(valuation, tenor="6M", prints=None, flag=False):
    """The curves dated `valuation`, Hull-White pinned, the first coupon's print stored."""
    discount, projection = curves(valuation)
    ctx = zz.MarketContext(valuation)
    ctx.pin_discount("EUR", discount)
    ctx.pin_projection(index(tenor), projection)
    ctx.pin_hull_white("EUR", 0.03, 0.009)
    for day, rate in {TRADE: 0.02, **(prints or {})}.items():
        ctx.set_fixing(index(tenor), day, rate)
    if flag:
        ctx.allow_projected_past_resets()
    return ctx


def markets(valuation, tenor="6M"):
    """The same close without the unread print, with it at two far-apart rates once it is out, and without it
    under the flag that projects missing past resets."""
    stored = [{UNREAD: rate} for rate in (0.01, 0.09)] if UNREAD <= valuation else []
    return [market(valuation, tenor)] + [market(valuation, tenor, prints) for prints in stored] + \
        [market(valuation, tenor, flag=True)]


def swap(tenor):
    return zz.Product(f"EUR-EURIBOR-{tenor}-IRS", "5Y").with_notional(1e8).with_fixed_rate(STRIKE) \
        .build_in(zz.MarketContext(TRADE))


def bermudan(tenor, side):
    return zz.BermudanSwaption(swap(tenor), EXERCISES, STRIKE, side)


def product(side="payer"):
    option = zz.Product("EUR-EURIBOR-6M-SWAPTION", "5Y").with_notional(1e8).with_fixed_rate(STRIKE) \
        .with_exercise_dates(EXERCISES)
    return option.payer() if side == "payer" else option.receiver()


def book_of(side="payer"):
    book = zz.Book("options", "EUR")
    book.book(product(side), id="B", counterparty="C", trade_date=TRADE)
    return book


def next_business_day(day):
    day += dt.timedelta(days=1)
    while day.weekday() >= 5:
        day += dt.timedelta(days=1)
    return day


def test_the_day_after_a_coupons_fixing_the_option_values_without_its_print_and_ignores_it():
    option = product().build_in(zz.MarketContext(TRADE))
    v = D(2026, 9, 15)
    values = [option.npv(market(v, prints=prints)) for prints in ({}, {UNREAD: 0.01}, {UNREAD: 0.09})]
    assert values == [values[0]] * 3
    # QuantLib 1.42.1's FdHullWhiteSwaptionEngine (800×800) on its own swap, fixings and TARGET schedules.
    assert values[0] == pytest.approx(2_008_530.79, rel=1e-3)


@pytest.mark.parametrize("valuation", DAYS)
@pytest.mark.parametrize("side", ["payer", "receiver"])
@pytest.mark.parametrize("tenor", ["6M", "3M"])
def test_between_exercises_value_and_risk_read_no_coupon_starting_before_the_next(tenor, side, valuation):
    option = bermudan(tenor, side)
    values = [option.npv(ctx) for ctx in markets(valuation, tenor)]
    assert values == [values[0]] * len(values) and values[0] > 1e5
    frames = [option.risk_in(ctx) for ctx in markets(valuation, tenor)]
    for frame in frames:
        assert frame.npv == values[0]
        assert frame.reset_ladder() == []
        assert frame.node_ladder() == frames[0].node_ladder()


@pytest.mark.parametrize("tenor", ["6M", "3M"])
def test_a_coupon_starting_on_the_next_exercise_is_read_once_it_has_fixed(tenor):
    """The day before the 2027 exercise the coupon starting on it has fixed: it enters that exercise's swap, which a
    payer holder enters when the print is high enough to beat waiting."""
    option, v, fixing = bermudan(tenor, "payer"), D(2027, 3, 15), D(2027, 3, 12)
    with pytest.raises(zz.KorvaneError, match=f"no fixing for index {index(tenor)} on reset date 2027-03-12"):
        option.npv(market(v, tenor))
    low, high = (option.npv(market(v, tenor, {fixing: rate})) for rate in (0.02, 0.09))
    assert high > low + 5e5
    [(key, day, delta)] = option.risk_in(market(v, tenor, {fixing: 0.09})).reset_ladder()
    assert (key, day) == (index(tenor), fixing) and delta > 0.0


@pytest.mark.parametrize("valuation", DAYS)
@pytest.mark.parametrize("side", ["payer", "receiver"])
def test_a_booked_bermudans_theta_and_scenario_roll_store_no_print_it_does_not_read(side, valuation):
    book, after = book_of(side), next_business_day(valuation)
    # A plain roll knows no trade and stores no print of the coupon: the book values on it all the same.
    rolled = market(valuation).roll_to(after, "rigid")
    expected = book.npv(rolled) - book.npv(market(valuation))
    for ctx in markets(valuation):
        assert book.npv(ctx) == bermudan("6M", side).npv(ctx)
        assert book.value(ctx).theta(ctx, 1, "rigid") == pytest.approx(expected, abs=1e-8)
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    cube = zz.run_scenarios([zz.Scenario("carry").translate(after)], portfolio, market(valuation))
    assert cube.npv("carry") == pytest.approx(book.npv(rolled), abs=1e-8)


@pytest.mark.parametrize("valuation", DAYS)
def test_the_explain_across_a_coupons_fixing_surprises_nothing_and_ties_out(valuation):
    book, after = book_of(), next_business_day(valuation)
    reports = [book.explain(base, close) for base in markets(valuation) for close in markets(after)]
    for report in reports:
        legs = {name: amount for name, _, amount in report.legs()}
        assert legs["FIXING_SURPRISE"] == 0.0
        assert abs(report.tie_out_residual()) < 1e-6
        assert report.legs() == reports[0].legs()
