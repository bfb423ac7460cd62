"""Under the "implied" roll an FX-implied curve keeps its shape from its pair's spot date: its anchor moves to the
pair's spot date of the target, business days of the pair rather than the calendar days rolled, so an outright on a
rolled flat market is the flat market's over a weekend, a holiday of either centre or Easter, as the rigid roll gives.
Implied theta and the scenarios' static-shape steps roll the same way."""

import datetime as dt
import math

import pytest

import zadezozad as zz

D = dt.date
R_USD = 0.038
FAR = D(2057, 6, 10)


def df(r, a, b):
    return math.exp(-r * (b - a).days / 365)


def flat_outright(spot, r_quote, start, end):
    """Quote units per USD for value on `end`, from the spot settling on `start`, on flat curves."""
    return spot * df(R_USD, start, end) / df(r_quote, start, end)


def implied_market(day, quote, spot, r_quote, spot_date=None, door="context"):
    """USD funding and the `quote`-in-USD curve implied from flat outrights laid from `spot_date` (the pair's spot
    date when None), built by the context or as a curve pinned by hand; returns the context and the curve's anchor."""
    c = zz.MarketContext(day)
    usd = zz.DiscountCurve.from_zero_rates(day, [(FAR, R_USD)])
    c.pin_discount("USD", usd)
    c.pin_discount(quote, zz.DiscountCurve.from_zero_rates(day, [(FAR, r_quote)]))
    c.add_rate(zz.ExchangeRate("USD", quote, spot))
    anchor = spot_date or c.fx_implied_curve([(day + dt.timedelta(30), 1.0)], "USD", quote).reference_date
    outrights = [(anchor + dt.timedelta(k), flat_outright(spot, r_quote, anchor, anchor + dt.timedelta(k)))
                 for k in (7, 14, 30, 61, 92, 183, 365, 730)]
    if door == "context":
        c.fx_implied_curve(outrights, "USD", quote, spot_date=spot_date, pin=True)
    else:
        c.pin_discount((quote, "USD"), zz.DiscountCurve.from_fx_forwards(day, spot, usd, outrights, "USD", quote,
                                                                         spot_date=spot_date))
    return c, anchor


def spot_of(day, quote, spot, r_quote):
    return implied_market(day, quote, spot, r_quote)[1]


# USD/JPY over a weekend and 4 July (Sunday, kept on Monday the 5th); EUR-in-USD over a weekend and 4 July;
# GBP-in-USD over Easter (Good Friday 26 March, Easter Monday 29 March 2027).
CASES = [
    ("JPY", 148.2, 0.006, D(2027, 6, 10), [D(2027, 6, 14)]),
    ("JPY", 148.2, 0.006, D(2027, 7, 1), [D(2027, 7, 2), D(2027, 7, 3), D(2027, 7, 5)]),
    ("EUR", 1 / 1.095, 0.022, D(2027, 6, 11), [D(2027, 6, 14), D(2027, 6, 30)]),
    ("EUR", 1 / 1.095, 0.022, D(2027, 7, 1), [D(2027, 7, 2), D(2027, 7, 5), D(2027, 7, 6)]),
    ("GBP", 1 / 1.27, 0.045, D(2027, 3, 25), [D(2027, 3, 26), D(2027, 3, 29), D(2027, 3, 31)]),
]


def outright(c, quote, spot, value_date):
    return zz.FxForward("USD", quote, 1e6, spot, value_date=value_date, collateral="USD").fair_forward_rate(c)


@pytest.mark.parametrize("door", ["context", "curve"])
@pytest.mark.parametrize("quote, spot, r_quote, day, targets", CASES)
def test_an_implied_roll_keeps_each_outright_at_its_days_from_the_rolled_spot_date(quote, spot, r_quote, day, targets,
                                                                                   door):
    """The rolled outright k days after the rolled spot date is the base's k days after its own, to the last bits,
    and at the curve's knots the flat market's; the rigid roll gives the flat market's too, to the interpolation.
    Before the spot date, base or rolled, every value date gives the flat market's."""
    c, anchor = implied_market(day, quote, spot, r_quote, door=door)
    for target in targets:
        rolled_spot = spot_of(target, quote, spot, r_quote)
        rolled = c.roll_to(target, "implied")
        rigid = c.roll_to(target, "rigid")
        for k in (7, 28, 63, 365, 400, 730):
            value_date = rolled_spot + dt.timedelta(k)
            assert outright(rolled, quote, spot, value_date) == pytest.approx(
                outright(c, quote, spot, anchor + dt.timedelta(k)), rel=1e-12), (target, k)
            if k in (7, 365, 730):
                assert outright(rolled, quote, spot, value_date) == pytest.approx(
                    flat_outright(spot, r_quote, rolled_spot, value_date), rel=1e-12), (target, k)
            if k < 365:
                assert outright(rigid, quote, spot, value_date) == pytest.approx(
                    flat_outright(spot, r_quote, rolled_spot, value_date), rel=1e-5), (target, k)
    # A value date between the day and its spot date reads the first outright's carry run back, as a flat curve.
    for target, market in [(day, c)] + [(t, c.roll_to(t, "implied")) for t in targets]:
        rolled_spot = spot_of(target, quote, spot, r_quote)
        for value_date in (target + dt.timedelta(k) for k in range(1, (rolled_spot - target).days)):
            assert outright(market, quote, spot, value_date) == pytest.approx(
                flat_outright(spot, r_quote, rolled_spot, value_date), rel=1e-12), (target, value_date)


@pytest.mark.parametrize("quote, spot, r_quote, day, targets", CASES)
def test_a_curve_built_on_an_explicit_spot_date_keeps_the_flat_markets_outrights(quote, spot, r_quote, day, targets):
    # Built on the valuation date, it moves by as many of the pair's business days as the spot date does.
    c, _ = implied_market(day, quote, spot, r_quote, spot_date=day)
    for target in targets:
        rolled_spot = spot_of(target, quote, spot, r_quote)
        rolled = c.roll_to(target, "implied")
        for k in (28, 63, 365):
            value_date = rolled_spot + dt.timedelta(k)
            assert outright(rolled, quote, spot, value_date) == pytest.approx(
                flat_outright(spot, r_quote, rolled_spot, value_date), rel=1e-5), (target, k)


@pytest.mark.parametrize("door", ["context", "curve"])
@pytest.mark.parametrize("quote, spot, r_quote, day, targets", CASES)
def test_a_shocked_fx_implied_curve_rolls_with_its_spot_date(quote, spot, r_quote, day, targets, door):
    """A parallel shock laid over the curve keeps it FX-implied: the implied roll re-anchors the curve beneath at
    the rolled spot date and lays the shock on it again from there, so each outright keeps its days from the spot
    date."""
    c, anchor = implied_market(day, quote, spot, r_quote, door=door)
    shocked = zz.Scenario("up").parallel(f"{quote}-in-USD", 25.0).apply(c)
    for target in targets:
        rolled_spot = spot_of(target, quote, spot, r_quote)
        rolled = shocked.roll_to(target, "implied")
        for k in (7, 28, 63, 365, 730):
            assert outright(rolled, quote, spot, rolled_spot + dt.timedelta(k)) == pytest.approx(
                outright(shocked, quote, spot, anchor + dt.timedelta(k)), rel=1e-12), (target, k)
    # The shock moved the outrights, so the rolled curve is the shocked one, not the base's.
    assert outright(shocked, quote, spot, anchor + dt.timedelta(730)) != pytest.approx(
        outright(c, quote, spot, anchor + dt.timedelta(730)), rel=1e-3)


def test_the_rolled_spot_dates_are_the_pairs():
    # Hand-checked: USD/JPY from Monday 14 June settles Wednesday; GBP/USD from the Thursday before Easter and
    # from Easter Monday settles on the Wednesday after it; EUR/USD from 1 July past the US holiday of 5 July.
    assert spot_of(D(2027, 6, 14), "JPY", 148.2, 0.006) == D(2027, 6, 16)
    assert spot_of(D(2027, 3, 25), "GBP", 1 / 1.27, 0.045) == D(2027, 3, 31)
    assert spot_of(D(2027, 3, 29), "GBP", 1 / 1.27, 0.045) == D(2027, 3, 31)
    assert spot_of(D(2027, 7, 1), "EUR", 1 / 1.095, 0.022) == D(2027, 7, 6)


SPARSE = (7, 30, 91, 182, 365, 730, 1095, 1826, 2557)
DAILY = tuple(range(1, 2558))


def swap_market(implied, knots=SPARSE, day=D(2027, 6, 11), spot=1.095, r_eur=0.022):
    """USD and EUR funding and projection, and EUR cashflows in USD collateral on the FX-implied curve of flat
    outrights `knots` days after the spot date (15 June) or on an equal flat curve."""
    curve = lambda r: zz.DiscountCurve.from_zero_rates(day, [(D(2029, 6, 11), r), (FAR, r)])
    m = zz.MarketContext(day)
    m.pin_discount("USD", curve(R_USD))
    m.pin_projection("USD-SOFR", curve(R_USD))
    m.pin_discount("EUR", curve(0.021))
    m.pin_projection("EUR-ESTR", curve(0.021))
    m.add_rate(zz.ExchangeRate("EUR", "USD", spot))
    if implied:
        anchor = D(2027, 6, 15)
        m.fx_implied_curve([(anchor + dt.timedelta(k), flat_outright(1 / spot, r_eur, anchor, anchor + dt.timedelta(k)))
                            for k in knots], "USD", "EUR", pin=True)
    else:
        m.pin_discount(("EUR", "USD"), curve(r_eur))
    return m


@pytest.mark.parametrize("effective", [None, D(2027, 7, 1)], ids=["at-spot", "forward-start"])
def test_a_basis_swaps_implied_theta_and_static_shape_step_carry_as_on_the_equal_flat_curve(effective):
    """Over the Friday-to-Monday roll the swap's implied theta on the FX-implied curve is of the size of its rigid
    theta, and on outrights for every day it is the same swap's on the equal flat curve: the swap starting at the
    Friday's spot date (15 June) has its first flows before Monday's (16 June), where the curve carries the first
    outright's rate as the flat curve does. The static-shape scenario step to Monday values it as the implied roll."""
    product = zz.Product("EUR-USD-ESTR-SOFR-BASIS", "2Y").with_notional(1e8)
    b = zz.Book("x", "USD")
    b.book(product if effective is None else product.with_effective_date(effective), id="X", counterparty="C",
           trade_date=D(2027, 6, 11))

    def theta(m, mode):
        return b.value(m).theta(m, 1, mode)

    m = swap_market(True)
    flat = swap_market(False)
    for mode in ("rigid", "implied"):
        assert abs(theta(m, mode)) < 100
        # The outrights' interpolation between the sparse knots alone parts them from the flat curve.
        assert theta(m, mode) == pytest.approx(theta(flat, mode), abs=50)
        assert theta(swap_market(True, DAILY), mode) == pytest.approx(theta(flat, mode), abs=1e-4)
    pf = zz.Portfolio()
    pf.add_book(b)
    cube = zz.run_scenarios([zz.Scenario("shape").static_shape(D(2027, 6, 14))], pf, m)
    assert cube.npv("shape") - b.npv(m) == pytest.approx(theta(m, "implied"), rel=1e-9)
