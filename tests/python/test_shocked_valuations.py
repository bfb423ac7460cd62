"""A scenario shift that carries a valuation out of the doubles is refused naming the trade and the shock, by every
door a shocked context is valued through: instruments, books, portfolios, scenario runs and the explain."""

import datetime as dt
import math
import re

import pytest

import zadezozad as zz
from test_surface_robustness import _based_linker, _callable_with  # noqa: E402

V = dt.date(2026, 3, 13)
SHOCK = zz.Scenario("wild").parallel("projection:USD-SOFR", 1e8)
SHOCK_TEXT = r"on a context shocked by projection:SOFR parallel \+100000000bp"


def base_context(day=V):
    curve = zz.DiscountCurve.from_zero_rates(day, [(dt.date(2027, 3, 15), 0.04), (dt.date(2040, 1, 2), 0.04)])
    ctx = zz.MarketContext(day)
    ctx.pin_discount("USD", curve)
    ctx.pin_projection("USD-SOFR", curve)
    if day > V:
        ctx.set_fixing("USD-SOFR", V, 0.04)
    return ctx


def future_product(contracts=1):
    return zz.Product(zz.template_by_code("USD-SOFR-3M-FUT"), "3M").with_fixed_rate(96.0).with_contracts(contracts)


def book_of(contracts=1):
    book = zz.Book("B", "USD")
    book.book(future_product(contracts), id="F1", counterparty="", trade_date=V)
    return book


def portfolio_of(book):
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    return portfolio


def test_the_shift_leaves_the_doubles_where_the_base_does_not():
    base = base_context()
    assert math.isfinite(book_of().npv(base))
    instrument = future_product().build_in(base)
    with pytest.raises(zz.KorvaneError, match="values to (nan|-?inf) " + SHOCK_TEXT):
        instrument.npv(SHOCK.apply(base))


@pytest.mark.parametrize("contracts", [1, -1], ids=["long", "short"])
@pytest.mark.parametrize("door", [
    lambda book, ctx: book.npv(ctx),
    lambda book, ctx: book.value(ctx),
    lambda book, ctx: book.risk(ctx),
    lambda book, ctx: book.gamma(ctx),
    lambda book, ctx: portfolio_of(book).npv(ctx),
    lambda book, ctx: portfolio_of(book).value(ctx),
    lambda book, ctx: portfolio_of(book).risk(ctx),
    lambda book, ctx: portfolio_of(book).gamma(ctx),
], ids=["book npv", "book value", "book risk", "book gamma", "portfolio npv", "portfolio value", "portfolio risk",
        "portfolio gamma"])
def test_books_on_a_shocked_context_refuse_naming_the_trade_and_the_shock(door, contracts):
    with pytest.raises(zz.KorvaneError, match="trade F1 values to (nan|-?inf) " + SHOCK_TEXT):
        door(book_of(contracts), SHOCK.apply(base_context()))


# An FX forward discounts its pay leg on the shocked curve: the shift carries its value past the doubles, refused by
# the instrument's own doors as by a book's.
@pytest.mark.parametrize("notional", [1e6, -1e6], ids=["long", "short"])
@pytest.mark.parametrize("bp", [1e8, -1e8])
def test_an_fx_forward_on_a_shocked_context_is_refused_naming_the_method_and_the_shock(bp, notional):
    ctx = zz.MarketContext(V)
    curve = zz.DiscountCurve.from_zero_rates(V, [(dt.date(2027, 3, 15), 0.04), (dt.date(2040, 1, 2), 0.04)])
    for key in ("USD", "EUR", ("EUR", "USD")):
        ctx.pin_discount(key, curve)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.1))
    forward = zz.FxForward("EUR", "USD", notional, 1.1, value_date=dt.date(2026, 9, 16))
    assert math.isfinite(forward.npv(ctx))
    shocked = zz.Scenario("x").parallel("USD", bp).apply(ctx)
    shock = re.escape(f"on a context shocked by USD parallel {bp:+.0f}bp")
    for method in ("npv", "risk_in"):
        with pytest.raises(zz.KorvaneError, match=f"FxForward {method} values to -?(nan|inf) {shock}"):
            getattr(forward, method)(shocked)


def test_a_scenario_run_fails_that_scenario_with_the_refusal():
    portfolio = portfolio_of(book_of())
    for run in (zz.run_scenarios, zz.run_scenarios_compact):
        with pytest.raises(zz.KorvaneError, match="scenario 'wild' valuation failed: .*trade F1 values to "
                                                  "(nan|-?inf) " + SHOCK_TEXT):
            run([zz.Scenario("calm").parallel("USD", 1.0), SHOCK], portfolio, base_context())


# The explain prices both ends first: a shocked end is refused as its valuation is, whichever end it is.
def test_an_explain_to_or_from_a_shocked_context_is_refused():
    base, later = base_context(), base_context(dt.date(2026, 3, 16))
    for start, end in ((base, SHOCK.apply(later)), (SHOCK.apply(base), later)):
        with pytest.raises(zz.KorvaneError, match="trade F1 values to (nan|-?inf) " + SHOCK_TEXT):
            book_of().explain(start, end)


# Bonds whose discounting a shift carries past the doubles: a callable bond on its lattice either way, a linker
# whose flows are finite but whose sum is not (refused where it is valued, naming the security).
@pytest.mark.parametrize("holding, bp", [
    (lambda: _callable_with("call", 100.0), 1e6),
    (lambda: _callable_with("call", 100.0), -1e6),
    (lambda: _based_linker(300.0, 1e6), -1e6),
    (lambda: _based_linker(300.0, -1e6), -1e6),
], ids=["callable up", "callable down", "linker long", "linker short"])
def test_shocked_bonds_are_refused_naming_the_trade_and_the_shift(holding, bp):
    book, ctx = holding()
    shocked = zz.Scenario("x").parallel("USD", bp).apply(ctx)
    for door in (book.npv, book.value, book.risk):
        with pytest.raises(zz.KorvaneError, match=r"(trade T|linker TIPS1) values to (-?nan|-?inf) on a context "
                                                  r"shocked by " + re.escape(f"USD parallel {bp:+.0f}bp")):
            door(shocked)
