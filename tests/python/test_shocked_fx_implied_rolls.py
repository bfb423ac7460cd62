"""Under the "implied" roll a shocked FX-implied curve rolls as the plain one does: the curve beneath the shocks
re-anchors at the rolled spot date, each outright keeping its days from spot over the funding curve rolled by calendar
days, and the shocks are laid over it again measured from its new anchor. Shocking then rolling equals rolling then
shocking, through `roll_to`, theta, static-shape steps and `run_scenarios`, on a funding curve that is not flat; a
shock of nothing leaves every figure of the roll as the plain curve's."""

import datetime as dt

import pytest

import zadezozad as zz

D = dt.date
S = 148.2
KNOTS = (7, 14, 30, 61, 92, 183, 365)


def usd_funding(day):
    far = D(day.year + 30, day.month, day.day)
    return zz.DiscountCurve.from_zero_rates(day, [(day + dt.timedelta(91), 0.038), (day + dt.timedelta(366), 0.040),
                                                  (far, 0.040)])


def jpy_market(day):
    """USD funding rising over its first year and the JPY-in-USD curve implied from outrights laid from the pair's
    spot date; returns the context and that spot date."""
    c = zz.MarketContext(day)
    c.pin_discount("USD", usd_funding(day))
    c.add_rate(zz.ExchangeRate("USD", "JPY", S))
    spot = c.fx_implied_curve([(day + dt.timedelta(40), 1.0)], "USD", "JPY").reference_date
    c.fx_implied_curve([(spot + dt.timedelta(k), S * (1 - 0.0003 * k / 7)) for k in KNOTS], "USD", "JPY", pin=True)
    return c, spot


def spot_of(day):
    return jpy_market(day)[1]


# Over the 2027/2028 year end (spot 5 January, then 6 January) and over a weekend (Friday to Monday).
ROLLS = [(D(2027, 12, 30), D(2028, 1, 4)), (D(2028, 1, 7), D(2028, 1, 10))]
FORWARD = zz.FxForward("USD", "JPY", 1e8, 147.0, value_date=D(2028, 6, 15), collateral="USD")
KEY = "JPY-in-USD"


def shocked(c, bp):
    return zz.Scenario("s").parallel(KEY, bp).apply(c)


def test_a_shock_of_nothing_rolls_the_forward_as_the_plain_curve():
    """The plain roll keeps the outright at its days from the rolled spot date, as the base's; a 0bp shock on the
    FX-implied curve, a shock as small as 1e-9bp, and a static-shape step give the same figure."""
    c, spot = jpy_market(D(2027, 12, 30))
    t = D(2028, 1, 4)
    plain = c.roll_to(t)
    assert FORWARD.npv(plain) == pytest.approx(17_556_941.84, abs=0.005)
    moved = spot_of(t) - spot
    at = lambda ctx, d: zz.FxForward("USD", "JPY", 1e6, S, value_date=d, collateral="USD").fair_forward_rate(ctx)
    for k in (7, 30, 92, 183, 365):
        assert at(plain, spot + moved + dt.timedelta(k)) == pytest.approx(at(c, spot + dt.timedelta(k)), rel=1e-12)
    figures = [FORWARD.npv(shocked(c, 0.0).roll_to(t)),
               FORWARD.npv(zz.Scenario("a").static_shape(t).apply(c)),
               FORWARD.npv(zz.Scenario("b").parallel(KEY, 0.0).static_shape(t).apply(c))]
    assert figures == [FORWARD.npv(plain)] * 3
    assert FORWARD.npv(shocked(c, 1e-9).roll_to(t)) == pytest.approx(FORWARD.npv(plain), abs=1e-3)


@pytest.mark.parametrize("bp", [0.0, 10.0, -10.0])
@pytest.mark.parametrize("day, target", ROLLS)
def test_shocking_then_rolling_equals_rolling_then_shocking(day, target, bp):
    """`roll_to`, a static-shape step after the shock and a chain of two rolls, against the plain curve rolled first
    and shocked from its new reference date."""
    c, _ = jpy_market(day)
    expected = FORWARD.npv(shocked(c.roll_to(target), bp))
    s = shocked(c, bp)
    assert FORWARD.npv(s.roll_to(target)) == pytest.approx(expected, rel=1e-12)
    assert FORWARD.npv(zz.Scenario("x").parallel(KEY, bp).static_shape(target).apply(c)) == pytest.approx(
        expected, rel=1e-12)
    middle = day + dt.timedelta(1)
    assert FORWARD.npv(s.roll_to(middle).roll_to(target)) == pytest.approx(
        FORWARD.npv(shocked(c.roll_to(middle).roll_to(target), bp)), rel=1e-12)


@pytest.mark.parametrize("day, target", ROLLS)
def test_term_shocks_keep_their_nodes_days_from_the_anchor_through_a_chain_of_steps(day, target):
    """A butterfly laid on the curve, a roll, a key-rate tent laid on the rolled curve and a second roll: each shock
    keeps its nodes' days from the curve's anchor, so the chain equals the plain curve rolled twice under both shocks
    with their dates moved as far as the spot date moved."""
    c, spot = jpy_market(day)
    middle = day + dt.timedelta(1)
    first, last = spot_of(middle) - spot, spot_of(target) - spot
    fly = lambda s, m: s.butterfly(KEY, spot + m + dt.timedelta(30), spot + m + dt.timedelta(120),
                                   spot + m + dt.timedelta(300), -6.0, 14.0)
    tent = lambda s, m: s.key_rate(KEY, spot + m + dt.timedelta(90), 60, 9.0)
    chain = zz.Scenario("chain")
    chain = tent(fly(chain, dt.timedelta(0)).static_shape(middle), first).static_shape(target)
    expected = tent(fly(zz.Scenario("plain").static_shape(middle).static_shape(target), last), last)
    assert FORWARD.npv(chain.apply(c)) == pytest.approx(FORWARD.npv(expected.apply(c)), rel=1e-12)
    # The shocks moved the figure: the chain is not the plain roll.
    assert abs(FORWARD.npv(chain.apply(c)) - FORWARD.npv(c.roll_to(target))) > 1e3


def eur_market(day):
    """A steep USD front end (2% at one week, 4.5% at three months), SOFR and ESTR projections, EUR cash discounting
    and the EUR-in-USD curve implied from outrights laid from the EUR/USD spot date."""
    far = D(day.year + 30, day.month, day.day)
    curve = lambda nodes: zz.DiscountCurve.from_zero_rates(day, [(day + dt.timedelta(k), r) for k, r in nodes]
                                                           + [(far, nodes[-1][1])])
    usd = curve([(7, 0.02), (91, 0.045), (730, 0.042)])
    c = zz.MarketContext(day)
    c.pin_discount("USD", usd)
    c.pin_projection("USD-SOFR", usd)
    eur = curve([(7, 0.021), (730, 0.023)])
    c.pin_discount("EUR", eur)
    c.pin_projection("EUR-ESTR", eur)
    c.add_rate(zz.ExchangeRate("EUR", "USD", 1.095))
    spot = c.fx_implied_curve([(day + dt.timedelta(40), 1.0)], "USD", "EUR").reference_date
    c.fx_implied_curve([(spot + dt.timedelta(k), (1 / 1.095) * (1 + 0.00025 * k / 7)) for k in KNOTS + (730, 1095)],
                       "USD", "EUR", pin=True)
    return c


@pytest.mark.parametrize("bp", [0.0, 10.0, -10.0])
@pytest.mark.parametrize("day, target", ROLLS)
def test_a_basis_swap_and_a_eur_forward_on_a_shocked_fx_implied_curve_roll_as_on_the_plain_one(day, target, bp):
    """The swap through `roll_to`, a static-shape step, `run_scenarios` and implied theta on the shocked market; the
    forward through `roll_to` and the step."""
    c = eur_market(day)
    key = "EUR-in-USD"
    shock = lambda ctx: zz.Scenario("s").parallel(key, bp).apply(ctx)
    step = zz.Scenario("x").parallel(key, bp).static_shape(target)
    b = zz.Book("b", "USD")
    b.book(zz.Product("EUR-USD-ESTR-SOFR-BASIS", "2Y").with_notional(1e8), id="X", counterparty="C", trade_date=day)
    swap = b.trades[0]
    forward = zz.FxForward("EUR", "USD", 1e8, 1.10, value_date=day + dt.timedelta(180), collateral="USD")
    for instrument in (swap, forward):
        expected = instrument.npv(shock(c.roll_to(target)))
        assert instrument.npv(shock(c).roll_to(target)) == pytest.approx(expected, rel=1e-12, abs=1e-6)
        assert instrument.npv(step.apply(c)) == pytest.approx(expected, rel=1e-12, abs=1e-6)
        if bp == 0.0:
            assert instrument.npv(shock(c).roll_to(target)) == instrument.npv(c.roll_to(target))
    pf = zz.Portfolio()
    pf.add_book(b)
    expected = b.npv(shock(c.roll_to(target)))
    assert zz.run_scenarios([step], pf, c).npv("x") == pytest.approx(expected, rel=1e-12, abs=1e-6)
    if (target - day).days == 3:  # Friday to Monday: one business day
        s = shock(c)
        assert b.value(s).theta(s, 1, "implied") == pytest.approx(expected - b.npv(s), rel=1e-9, abs=1e-6)


def two_pair_market(day):
    """One USD funding curve under both the JPY-in-USD and the EUR-in-USD curves implied from outrights, each laid
    from its own pair's spot date (the two pairs' spot calendars differ over the year end)."""
    c, _ = jpy_market(day)
    c.pin_projection("USD-SOFR", usd_funding(day))
    eur = zz.DiscountCurve.from_zero_rates(day, [(day + dt.timedelta(7), 0.021), (D(day.year + 30, 1, 2), 0.023)])
    c.pin_discount("EUR", eur)
    c.pin_projection("EUR-ESTR", eur)
    c.add_rate(zz.ExchangeRate("EUR", "USD", 1.095))
    spot = c.fx_implied_curve([(day + dt.timedelta(40), 1.0)], "USD", "EUR").reference_date
    c.fx_implied_curve([(spot + dt.timedelta(k), (1 / 1.095) * (1 + 0.00025 * k / 7)) for k in KNOTS], "USD", "EUR",
                       pin=True)
    return c


@pytest.mark.parametrize("day, target", ROLLS)
def test_two_shocked_fx_implied_pairs_roll_each_from_its_own_spot_date(day, target):
    """Opposite shocks on two FX-implied curves over one funding curve: a static-shape step, `roll_to` and
    `run_scenarios` equal the plain market rolled and then shocked; a translation equals the rigid roll then shocked."""
    c = two_pair_market(day)
    shocks = lambda s: s.parallel(KEY, 10.0).parallel("EUR-in-USD", -10.0)
    shock = lambda ctx: shocks(zz.Scenario("s")).apply(ctx)
    jpy = zz.FxForward("USD", "JPY", 1e8, 147.0, value_date=day + dt.timedelta(170), collateral="USD")
    eur = zz.FxForward("EUR", "USD", 1e8, 1.10, value_date=day + dt.timedelta(180), collateral="USD")
    for instrument in (jpy, eur):
        expected = instrument.npv(shock(c.roll_to(target)))
        assert instrument.npv(shock(c).roll_to(target)) == pytest.approx(expected, rel=1e-12)
        assert instrument.npv(shocks(zz.Scenario("x")).static_shape(target).apply(c)) == pytest.approx(
            expected, rel=1e-12)
        # The shocks moved the figure: the fault of moving the funding curve with the anchor would show.
        assert abs(expected - instrument.npv(c.roll_to(target))) > 1e3
        rigid = instrument.npv(shock(c.roll_to(target, "rigid")))
        assert instrument.npv(shocks(zz.Scenario("t")).translate(target).apply(c)) == pytest.approx(rigid, rel=1e-12)
    b = zz.Book("b", "USD")
    b.book(zz.Product("EUR-USD-ESTR-SOFR-BASIS", "2Y").with_notional(1e8), id="X", counterparty="C", trade_date=day)
    pf = zz.Portfolio()
    pf.add_book(b)
    step = shocks(zz.Scenario("x")).static_shape(target)
    assert zz.run_scenarios([step], pf, c).npv("x") == pytest.approx(b.npv(shock(c.roll_to(target))), rel=1e-12,
                                                                     abs=1e-6)
