"""The Python MarketContext: construction, modes, clones, pins, fixings, FX, watched scalars and rolling."""

import datetime as dt
import math
import os
import subprocess
import sys
from datetime import date, timedelta

import pytest

import zadezozad as zz

FRIDAY = date(2026, 1, 9)
MONDAY = date(2026, 1, 12)


def _curve(reference=FRIDAY, rate=0.03):
    return zz.DiscountCurve.from_zero_rates(
        reference, [(reference + timedelta(days=365), rate), (reference + timedelta(days=1826), rate + 0.005)])


def _overnight_forward(curve, start, end):
    return (curve.discount(start) / curve.discount(end) - 1) / ((end - start).days / 360)


def _rolled_sofr(context):
    """The SOFR fixing a roll over one weekend synthesizes: it shows which curve is pinned."""
    return context.roll_to(MONDAY).fixing("USD-SOFR", FRIDAY)


# --- construction and modes ---------------------------------------------------

def test_valuation_date_defaults_to_today_in_utc():
    before = dt.datetime.now(dt.timezone.utc).date()
    today = zz.MarketContext().valuation_date
    assert before <= today <= dt.datetime.now(dt.timezone.utc).date()
    assert zz.MarketContext(valuation_date=None).valuation_date == today
    assert zz.MarketContext(dt.datetime(2026, 1, 1, 18, 0)).valuation_date == date(2026, 1, 1)
    assert zz.MarketContext(FRIDAY, None, None, None).valuation_date == FRIDAY


@pytest.mark.parametrize("zone", ["Pacific/Kiritimati", "Pacific/Pago_Pago"])
def test_local_time_zone_plays_no_part(zone):
    # UTC+14 and UTC-11: the local date differs from the UTC date for most of every day.
    script = ("import datetime as dt, zadezozad as zz; "
              "print(zz.MarketContext().valuation_date, dt.datetime.now(dt.timezone.utc).date(), dt.date.today())")
    out = subprocess.run([sys.executable, "-c", script], env={**os.environ, "TZ": zone}, capture_output=True,
                         text=True, check=True).stdout.split()
    assert out[0] == out[1], out


@pytest.mark.parametrize("kwargs, name", [
    ({"valuation_date": "2026-01-01"}, "valuation_date"),
    ({"recipes": "book"}, "recipes"),
    ({"securities": 1}, "securities"),
    ({"counterparties": []}, "counterparties"),
])
def test_constructor_refuses_wrong_types_naming_the_parameter(kwargs, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        zz.MarketContext(**kwargs)


@pytest.mark.parametrize("setter, flag", [("set_single_curve", "is_single_curve"),
                                          ("allow_projected_past_resets", "projected_past_resets_allowed")])
def test_modes_take_a_bool_only(setter, flag):
    context = zz.MarketContext(FRIDAY)
    assert getattr(context, flag) is False
    getattr(context, setter)()
    assert getattr(context, flag) is True
    with pytest.raises(TypeError, match="argument 'on'"):
        getattr(context, setter)(1)
    assert getattr(context, flag) is True
    getattr(context, setter)(False)
    assert getattr(context, flag) is False


def test_a_clone_shares_nothing_written_later():
    first = zz.MarketContext(FRIDAY)
    first.pin_projection("SOFR", _curve(rate=0.03))
    first.set_fixing("USD-SOFR", date(2026, 1, 8), 0.04)
    first.watch_scalar("x", 1.0)
    first.add_rate(zz.ExchangeRate("EUR", "USD", 1.1))
    second = first.clone()
    second.pin_projection("SOFR", _curve(rate=0.05))
    second.set_fixing("USD-SOFR", date(2026, 1, 8), 0.05)
    second.watch_scalar("x", 2.0)
    second.add_rate(zz.ExchangeRate("EUR", "USD", 1.2))
    first.set_fixing("USD-SOFR", date(2026, 1, 7), 0.03)
    assert _rolled_sofr(first) != _rolled_sofr(second)
    assert _rolled_sofr(first) == pytest.approx(_overnight_forward(_curve(rate=0.03), FRIDAY, MONDAY), rel=1e-15)
    assert (first.fixing("SOFR", date(2026, 1, 8)), second.fixing("SOFR", date(2026, 1, 8))) == (0.04, 0.05)
    assert second.fixing("SOFR", date(2026, 1, 7)) is None
    assert (first.watched("x"), second.watched("x")) == (1.0, 2.0)
    assert (first.convert(1, "EUR", "USD"), second.convert(1, "EUR", "USD")) == (1.1, 1.2)


# --- collateral keys and rate-curve pins --------------------------------------

def _funded(collateral):
    context = zz.MarketContext(FRIDAY)
    context.add_rate(zz.ExchangeRate("USD", "EUR", 0.9))
    context.pin_discount(collateral, _curve())
    return context


def test_collateral_key_text_and_own_pair_address_one_slot():
    forwards = [(date(2027, 1, 13), 0.91)]
    for key in ("USD", ("USD", "USD")):
        assert _funded(key).fx_implied_curve(forwards, "USD", "EUR").discount(date(2027, 1, 13)) > 0
    # Codes are verbatim: usd is another key, so USD has no funding curve.
    with pytest.raises(zz.KorvaneError, match=r"^no funding curve pinned for collateral cash\(USD\)$"):
        _funded("usd").fx_implied_curve(forwards, "USD", "EUR")
    with pytest.raises(zz.KorvaneError, match=r"cash\(USD\)"):
        _funded(("USD", "EUR")).fx_implied_curve(forwards, "USD", "EUR")


@pytest.mark.parametrize("key", [["USD", "EUR"], ("USD", "EUR", "GBP"), ("USD", 1), ("USD",), None, 840],
                         ids=repr)
def test_collateral_key_shapes_are_refused_without_type_error(key):
    context = zz.MarketContext(FRIDAY)
    with pytest.raises(zz.KorvaneError) as err:
        context.pin_discount(key, _curve())
    assert str(err.value) == "collateral key must be a currency str or a (cashflow, collateral) tuple"
    assert not isinstance(err.value, TypeError)


def test_pins_check_their_arguments_in_order():
    context = zz.MarketContext(FRIDAY)
    with pytest.raises(zz.KorvaneError, match="^collateral key must be"):
        context.pin_discount(["USD"], "not a curve")
    with pytest.raises(zz.KorvaneError, match="^expected a DiscountCurve, "):
        context.pin_repo_spread("BOND", "not a curve", ["USD"])
    with pytest.raises(TypeError, match="argument 'key'"):
        context.pin_repo(1, _curve())
    with pytest.raises(zz.KorvaneError, match="^expected a DiscountCurve, .*, or FittedBondCurve$"):
        context.pin_projection("SOFR", zz.SurvivalCurve(FRIDAY, [(date(2027, 1, 2), 0.98)]))
    # The repo base may be pinned later: nothing is checked against other pins.
    context.pin_repo_spread("BOND", zz.FlatForwardCurve(FRIDAY, 0.001, ("ACT/360", "simple")), ("EUR", "USD"))
    context.pin_repo("GC:USD", zz.FlatSpreadCurve(_curve(), 0.001))


# A curve that starts on another day than the context would price off stale
# (or unreadable) discount factors: every user pin refuses it, naming both dates.
@pytest.mark.parametrize("pin", [
    lambda c, curve: c.pin_discount("USD", curve),
    lambda c, curve: c.pin_projection("USD-SOFR", curve),
    lambda c, curve: c.pin_repo("GC:UST", curve),
    lambda c, curve: c.pin_repo_spread("UST10", curve, "USD"),
    lambda c, curve: c.pin_security_spread("UST10", curve),
], ids=["discount", "projection", "repo", "repo_spread", "security_spread"])
@pytest.mark.parametrize("reference", [MONDAY, FRIDAY - timedelta(days=1)])
def test_pins_refuse_a_curve_not_starting_at_the_valuation_date(pin, reference):
    ctx = zz.MarketContext(FRIDAY)
    with pytest.raises(zz.KorvaneError, match=f"^cannot pin a curve with reference date {reference} into a context "
                                              f"valued at {FRIDAY}"):
        pin(ctx, _curve(reference))
    assert ctx.fixing("USD-SOFR", FRIDAY) is None
    pin(ctx, _curve())


def test_a_composed_discount_curve_with_a_later_factor_refuses_to_price():
    ctx = zz.MarketContext(FRIDAY)
    ctx.pin_discount("USD", zz.ComposedDiscountCurve(_curve(), _curve(MONDAY)))
    ctx.pin_projection("USD-SOFR", _curve())
    swap = zz.template_by_code("USD-SOFR-OIS").swap("2Y", fixed_rate=0.03).build_in(ctx)
    with pytest.raises(zz.KorvaneError, match=f"date {FRIDAY} is before {MONDAY}, the reference date of one of"):
        swap.npv(ctx)


def test_projection_pins_go_under_the_index_fixing_key():
    context = zz.MarketContext(FRIDAY)
    context.pin_projection("SOFR", _curve(rate=0.03))
    context.pin_projection("USD-SOFR", _curve(rate=0.05))  # the same index: replaces
    assert _rolled_sofr(context) == pytest.approx(_overnight_forward(_curve(rate=0.05), FRIDAY, MONDAY), rel=1e-15)
    with pytest.raises(zz.KorvaneError) as err:
        context.pin_projection("EURIBOR", _curve())
    assert str(err.value) == ('index name "EURIBOR" is shared by several indices; name one by its code: '
                              "EUR-EURIBOR-3M, EUR-EURIBOR-1M, EUR-EURIBOR-6M")


def test_security_spread_takes_a_number_or_a_curve():
    context = zz.MarketContext(FRIDAY)
    context.pin_security_spread("XS1", 0.01)
    context.pin_security_spread("XS1", 1)
    context.pin_security_spread("XS2", zz.ComposedDiscountCurve(_curve(), _curve()))
    with pytest.raises(zz.KorvaneError, match="^expected a DiscountCurve, "):
        context.pin_security_spread("XS3", "0.01x")
    with pytest.raises(zz.KorvaneError, match='^security spread of "XS3" must be a finite number, got NaN$'):
        context.pin_security_spread("XS3", math.nan)


def test_clear_jacobians_leaves_an_empty_list():
    context = zz.MarketContext(FRIDAY)
    context.clear_jacobians()
    context.clone().clear_jacobians()


# --- watched scalars ----------------------------------------------------------

def test_watched_scalars():
    context = zz.MarketContext(FRIDAY)
    assert context.watched("recovery:ACME") is None
    context.watch_scalar("recovery:ACME", 0.4)
    context.watch_scalar("recovery:ACME", 0.35)
    assert context.watched("recovery:ACME") == 0.35
    with pytest.raises(zz.KorvaneError, match='^watched scalar "x" must be a finite number, got NaN$'):
        context.watch_scalar("x", math.nan)
    assert context.watched("x") is None


# --- fixings ------------------------------------------------------------------

def test_fixings_are_keyed_by_the_index_fixing_key():
    context = zz.MarketContext(FRIDAY)
    context.set_fixing("USD-SOFR", date(2026, 1, 8), 0.0431)
    assert context.fixing("SOFR", date(2026, 1, 8)) == 0.0431
    assert context.fixing("usd-sofr", date(2026, 1, 8)) == 0.0431
    assert context.fixing("SOFR", date(2026, 1, 7)) is None
    # A text no index reads would file a fixing that no valuation ever sees.
    with pytest.raises(zz.KorvaneError, match='^fixing index "MY-HOUSE-RATE" is not a registered index'):
        context.set_fixing("MY-HOUSE-RATE", date(2026, 1, 8), 0.01)
    assert context.fixing("MY-HOUSE-RATE", date(2026, 1, 8)) is None
    for call in (lambda: context.set_fixing("EURIBOR", date(2026, 1, 8), 0.02),
                 lambda: context.fixing("EURIBOR", date(2026, 1, 8))):
        with pytest.raises(zz.KorvaneError, match='^index name "EURIBOR" is shared by several indices'):
            call()
    with pytest.raises(zz.KorvaneError, match="must be a finite number"):
        context.set_fixing("USD-SOFR", date(2026, 1, 8), math.inf)
    assert context.fixing("SOFR", date(2026, 1, 8)) == 0.0431


def _euribor_context(curve):
    context = zz.MarketContext(FRIDAY)
    context.pin_projection("EUR-EURIBOR-3M", curve)
    return context


def test_bump_fixing_materialises_the_curve_forward():
    curve = _curve()
    context = _euribor_context(curve)
    fixing = date(2026, 3, 2)  # a Monday: the window runs 2026-03-04 to 2026-06-04 on TARGET
    start, end = date(2026, 3, 4), date(2026, 6, 4)
    forward = (curve.discount(start) / curve.discount(end) - 1) / ((end - start).days / 360)
    context.set_fixing("EUR-EURIBOR-3M", fixing, 0.5)  # a published fixing is replaced too
    assert context.bump_fixing("EUR-EURIBOR-3M", fixing, 0) == pytest.approx(forward, rel=1e-14)
    assert context.fixing("EUR-EURIBOR-3M", fixing) == pytest.approx(forward, rel=1e-14)
    assert context.bump_fixing("EUR-EURIBOR-3M", fixing, 1) == pytest.approx(forward + 1e-4, rel=1e-14)
    assert context.fixing("EUR-EURIBOR-3M", fixing) == pytest.approx(forward + 1e-4, rel=1e-14)


@pytest.mark.parametrize("index, message", [
    ("USD-SOFR", "^index USD-SOFR: not a term index — an overnight reset has no single fixing window to "
                 "materialise$"),
    ("NOPE", '^index NOPE: not a registered index; name it by registry code \\("EUR-EURIBOR-3M"\\) or by index '
             'name \\("EURIBOR"\\)$'),
    ("EURIBOR", '^index name "EURIBOR" is shared by several indices'),
    ("EUR-EURIBOR-6M", "^no projection curve pinned for index EUR-EURIBOR-6M(; |$)"),
])
def test_bump_fixing_refusals(index, message):
    context = _euribor_context(_curve())
    with pytest.raises(zz.KorvaneError, match=message):
        context.bump_fixing(index, date(2026, 3, 2), 0.0)
    assert context.fixing("EUR-EURIBOR-3M", date(2026, 3, 2)) is None


@pytest.mark.parametrize("day, message", [
    (date(2026, 3, 1), "^EUR-EURIBOR-3M does not fix on 2026-03-01: its fixing calendar EUTA is closed that day$"),
    (date(2026, 4, 3), "^EUR-EURIBOR-3M does not fix on 2026-04-03: its fixing calendar EUTA is closed"),  # Good Friday
    (date(2025, 12, 1), "^no fixing for index EUR-EURIBOR-3M on reset date 2025-12-01, which is already past: .* set_fixing first$"),
])
def test_bump_fixing_refuses_closed_days_and_past_resets_without_a_fixing(day, message):
    context = _euribor_context(_curve())
    with pytest.raises(zz.KorvaneError, match=message):
        context.bump_fixing("EUR-EURIBOR-3M", day, 0.0)
    assert context.fixing("EUR-EURIBOR-3M", day) is None


def test_bump_fixing_refuses_a_single_curve_context_and_bad_numbers():
    context = _euribor_context(_curve())
    with pytest.raises(zz.KorvaneError, match="finite"):
        context.bump_fixing("EUR-EURIBOR-3M", date(2026, 3, 2), math.nan)
    # What a bump would store passes the store's own check of a rate, and a refusal stores nothing.
    context.set_fixing("EUR-EURIBOR-3M", date(2026, 3, 2), 0.031)
    for bump in (1e4, 1.7e308, -2e4):
        with pytest.raises(zz.KorvaneError, match=r'^fixing \S+ of "EUR-EURIBOR-3M" on 2026-03-02: rates are decimals'):
            context.bump_fixing("EUR-EURIBOR-3M", date(2026, 3, 2), bump)
        assert context.fixing("EUR-EURIBOR-3M", date(2026, 3, 2)) == 0.031
    context.set_single_curve()
    with pytest.raises(zz.KorvaneError, match="^no projection curve pinned for index EUR-EURIBOR-3M(; |$)"):
        context.bump_fixing("EUR-EURIBOR-3M", date(2026, 3, 2), 0.0)


# --- FX -----------------------------------------------------------------------

def test_convert_direct_inverse_and_through_a_third_currency():
    context = zz.MarketContext(FRIDAY)
    assert context.convert(5.0, "XYZ", "XYZ") == 5.0
    context.add_rate(zz.ExchangeRate("EUR", "USD", 1.1))
    context.add_rate(zz.ExchangeRate("GBP", "USD", 1.25))
    assert context.convert(2.0, "EUR", "USD") == pytest.approx(2.2, rel=1e-15)
    assert context.convert(2.2, "USD", "EUR") == pytest.approx(2.0, rel=1e-15)
    assert context.convert(1.0, "EUR", "GBP") == pytest.approx(1.1 / 1.25, rel=1e-15)
    with pytest.raises(zz.KorvaneError, match="^no FX conversion path from EUR to JPY$"):
        context.convert(1.0, "EUR", "JPY")
    with pytest.raises(zz.KorvaneError, match="^invalid currency code: eur$"):
        context.convert(1.0, "eur", "USD")
    with pytest.raises(TypeError, match="argument 'rate'"):
        context.add_rate(1.1)


def test_fx_implied_curves_from_dates_and_tenors():
    context = zz.MarketContext(FRIDAY)
    base = _curve()
    context.pin_discount("USD", base)
    context.add_rate(zz.ExchangeRate("EUR", "USD", 1.1))
    # EUR per USD comes from the inverse quote; spot is Tuesday 2026-01-13.
    by_tenor = context.fx_implied_curve_from_tenors([("6M", 0.895), ("1Y", 0.89)], "USD", "EUR", pin=True)
    assert by_tenor.reference_date == date(2026, 1, 13)
    by_date = context.fx_implied_curve([(date(2026, 7, 13), 0.895), (date(2027, 1, 13), 0.89)], "USD", "EUR")
    for day, outright in [(date(2026, 7, 13), 0.895), (date(2027, 1, 13), 0.89)]:
        assert by_tenor.discount(day) == by_date.discount(day)
        implied = (1 / 1.1) * (base.discount(day) / base.discount(date(2026, 1, 13))) / by_date.discount(day)
        assert implied == pytest.approx(outright, rel=1e-12)


@pytest.mark.parametrize("call, message", [
    (lambda c: c.fx_implied_curve_from_tenors([("3X", 1.0)], "bad", "EUR"), "^invalid period: 3X$"),
    (lambda c: c.fx_implied_curve([], "EUR", "usd"), "^invalid currency code: usd$"),
    (lambda c: c.fx_implied_curve([], "EUR", "USD"), r"^no funding curve pinned for collateral cash\(EUR\)$"),
    (lambda c: c.fx_implied_curve([], "USD", "JPY"), "^no FX conversion path from USD to JPY$"),
    (lambda c: c.fx_implied_curve_from_tenors([("1Y", 1.0)], "USD", "XXX"), "^no settlement center"),
])
def test_fx_implied_curve_refusals_in_order(call, message):
    context = zz.MarketContext(FRIDAY)
    context.pin_discount("USD", _curve())
    with pytest.raises(zz.KorvaneError, match=message):
        call(context)


# --- rolling ------------------------------------------------------------------

def test_roll_leaves_the_source_unchanged():
    context = zz.MarketContext(FRIDAY)
    context.pin_projection("USD-SOFR", _curve())
    context.set_fixing("USD-SOFR", date(2026, 1, 8), 0.04)
    rolled = context.roll_to(MONDAY, "Rigid")
    assert (rolled.valuation_date, context.valuation_date) == (MONDAY, FRIDAY)
    assert rolled.fixing("SOFR", date(2026, 1, 8)) == 0.04
    assert context.fixing("SOFR", FRIDAY) is None
    assert isinstance(rolled, zz.MarketContext)


@pytest.mark.parametrize("target, mode, message", [
    (FRIDAY, "implied", "^roll_to target 2026-01-09 is not after the current valuation date 2026-01-09$"),
    (FRIDAY, "bootstrap", "^roll_to target 2026-01-09 is not after"),
    (MONDAY, "BootStrap", "^the bootstrap roll mode is not yet available$"),
    (MONDAY, " implied", '^unknown roll mode " implied"; expected "implied", "rigid" or "bootstrap"$'),
    (MONDAY, "IMPLIED\n", '^unknown roll mode "implied\\\\n"; expected'),
])
def test_roll_refusals(target, mode, message):
    with pytest.raises(zz.KorvaneError, match=message):
        zz.MarketContext(FRIDAY).roll_to(target, mode)


def test_roll_mode_none_is_a_type_error():
    with pytest.raises(TypeError, match="argument 'mode'"):
        zz.MarketContext(FRIDAY).roll_to(MONDAY, None)


@pytest.mark.parametrize("mode", ["rigid", "implied"])
@pytest.mark.parametrize("code, fixing, start, end", [
    # Spot on the last business day of a 30-day month: the month-end rule runs each period to a month end.
    ("EUR-EURIBOR-3M", date(2025, 9, 26), date(2025, 9, 30), date(2025, 12, 31)),
    ("EUR-EURIBOR-6M", date(2025, 9, 26), date(2025, 9, 30), date(2026, 3, 31)),
    # Spot on Friday 28 November, the month's last business day though not its last day.
    ("EUR-EURIBOR-6M", date(2025, 11, 26), date(2025, 11, 28), date(2026, 5, 29)),
    # Periods the rule leaves alone: 28 February 2026 is a Saturday, which rolls back to the month's last
    # business day anyway; a day before a month end, spot is none (29 March 2026 is a Sunday).
    ("EUR-EURIBOR-3M", date(2025, 11, 26), date(2025, 11, 28), date(2026, 2, 27)),
    ("EUR-EURIBOR-3M", date(2025, 9, 25), date(2025, 9, 29), date(2025, 12, 29)),
    ("EUR-EURIBOR-6M", date(2025, 9, 25), date(2025, 9, 29), date(2026, 3, 30)),
])
def test_roll_fixes_a_term_index_over_the_period_its_fixing_covers(mode, code, fixing, start, end):
    curve = zz.DiscountCurve.from_zero_rates(fixing, [(date(2025, 12, 1), 0.02), (date(2026, 1, 15), 0.03),
                                                      (date(2026, 6, 1), 0.035), (date(2027, 1, 1), 0.04)])
    context = zz.MarketContext(fixing)
    context.pin_projection(code, curve)
    rolled = context.roll_to(fixing + timedelta(days=1), mode)
    forward = (curve.discount(start) / curve.discount(end) - 1) / ((end - start).days / 360)
    assert rolled.fixing(code, fixing) == pytest.approx(forward, rel=1e-14)
    assert context.bump_fixing(code, fixing, 0) == pytest.approx(forward, rel=1e-14)


@pytest.mark.parametrize("code, tenor", [("EUR-EURIBOR-3M-IRS", "1Y"), ("EUR-EURIBOR-6M-IRS", "1Y"),
                                         ("EUR-EURIBOR-3M-FRA", "3M"), ("EUR-EURIBOR-6M-FRA", "6M")])
def test_rigid_roll_over_a_month_end_reset_carries_a_term_product_at_the_discount_factor(code, tenor):
    # Traded on 26 September 2025, spot 30 September: the first reset is today's and its period ends on a month
    # end. Rigid keeps every forward, so the reset the roll fixes is the one the product projected.
    today, monday = date(2025, 9, 26), date(2025, 9, 29)
    nodes = [(date(2025, 12, 1), 0.02), (date(2026, 1, 15), 0.03), (date(2026, 6, 1), 0.035), (date(2027, 1, 1), 0.04)]
    discount = zz.DiscountCurve.from_zero_rates(today, [(d, r - 0.002) for d, r in nodes])
    context = zz.MarketContext(today)
    context.pin_discount("EUR", discount)
    for index in ("EUR-EURIBOR-3M", "EUR-EURIBOR-6M"):
        context.pin_projection(index, zz.DiscountCurve.from_zero_rates(today, nodes))
    product = zz.Product(code, tenor).with_notional(1e8).with_fixed_rate(0.03)
    instrument = product.build_in(context)
    rolled = context.roll_to(monday, "rigid")
    assert rolled.fixing(code[:-4], today) is not None
    assert instrument.npv(rolled) == pytest.approx(instrument.npv(context) / discount.discount(monday), abs=1e-6)
