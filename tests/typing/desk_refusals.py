"""Desk calls that fail at run time, each of which the stubs must reject: every one carries the error code
mypy reports, and under warn_unused_ignores an ignore that stops matching fails the check.
tests/python/test_typing_scripts.py calls each with a market and checks that it raises."""

import datetime as dt
from collections import deque

import numpy

import zadezozad as zz


def bond_static_with_a_text_date(ctx: zz.MarketContext) -> object:
    return zz.BondStatic(
        "X", "USD", 0.04, "Fixed", "ACT/ACT.ICMA", "6M", 100.0,
        "2024-05-15",  # type: ignore[arg-type]
        dt.date(2034, 5, 15),
    )


def bond_quote_without_units(ctx: zz.MarketContext) -> object:
    return zz.BondQuote(99.5, "CleanPrice", None)  # type: ignore[arg-type]


def misspelt_template(ctx: zz.MarketContext) -> object:
    return zz.templates.irs.usd_sofrr()  # type: ignore[attr-defined]


def misspelt_template_method(ctx: zz.MarketContext) -> object:
    code = "USD-SOFR-OIS"
    return zz.template_by_code(code).swapp("5Y")  # type: ignore[attr-defined]


def deposit_product(ctx: zz.MarketContext) -> object:
    return zz.Product(zz.template_by_code("USD-SOFR-DEPO"), "3M").build_in(ctx)  # type: ignore[type-var]


def tenor_basis_product(ctx: zz.MarketContext) -> object:
    return zz.Product(zz.templates.irs.eur_estr_euribor_basis(), "5Y").build_in(ctx)  # type: ignore[call-overload]


def fx_swap_product(ctx: zz.MarketContext) -> object:
    return zz.Product(zz.template_by_code("USD-EUR-FXSWAP"), "1Y").build_in(ctx)  # type: ignore[call-overload]


def misspelt_trade_attribute(ctx: zz.MarketContext) -> object:
    book = zz.Book("rates")
    product = zz.templates.irs.usd_sofr().swap("5Y", fixed_rate=0.04)
    book.book(product, id="T1", counterparty="BANK-A", trade_date=ctx.valuation_date)
    return [t.sidee for t in book.trades]  # type: ignore[attr-defined]


def trade_side_as_text(ctx: zz.MarketContext) -> object:
    product = zz.templates.irs.usd_sofr().swap("5Y", fixed_rate=0.04)
    return zz.Trade("T1", "BANK-A", ctx.valuation_date, "payer", 1e6, product)  # type: ignore[arg-type]


def gamma_report_misspelt_key(ctx: zz.MarketContext) -> object:
    book = zz.Book("rates")
    return book.gamma(ctx)["PARALLEL"]  # type: ignore[typeddict-item]


def recipe_pillar_on_a_template_it_cannot_name(ctx: zz.MarketContext) -> object:
    return zz.CurveRecipe("USD").discount(zz.templates.mm.usd_sofr_3m_fut(), "DEC26")  # type: ignore[arg-type]


def calibration_helper_that_is_a_quote(ctx: zz.MarketContext) -> object:
    return zz.calibrate_curve(ctx.valuation_date, [("OIS", "USD-SOFR-OIS", "1Y", 0.04)])  # type: ignore[list-item]


def quote_row_with_a_dated_locator(ctx: zz.MarketContext) -> object:
    row = ("OIS", "USD-SOFR-OIS", dt.date(2027, 3, 16), 0.04)
    return zz.calibrate_curves("USD", ctx.valuation_date, [row])  # type: ignore[list-item]


def rate_convention_of_four_parts(ctx: zz.MarketContext) -> object:
    convention = ("ACT/360", "Compounded", "6M", "Following")
    return zz.FlatForwardCurve(ctx.valuation_date, 0.03, convention)  # type: ignore[arg-type]


def var_allocation_of_a_number(ctx: zz.MarketContext) -> object:
    frame = zz.Book("rates").risk(ctx)
    return frame.parametric_var([], 0.99)["VAR"]  # type: ignore[index]


def recipes_from_a_number(ctx: zz.MarketContext) -> object:
    return zz.CurveRecipes.from_dict(42)  # type: ignore[arg-type]


def outrights_in_a_deque(ctx: zz.MarketContext) -> object:
    outrights = deque([("1Y", 1 / 1.1051)])
    return ctx.fx_implied_curve_from_tenors(outrights, "USD", "EUR")  # type: ignore[arg-type]


def matrix_of_integers(ctx: zz.MarketContext) -> object:
    return zz.RiskLens.from_matrix(numpy.eye(2, dtype=numpy.int64), ["a", "b"], ["c", "d"])  # type: ignore[arg-type]


def undiscounted_record_discount_factor(ctx: zz.MarketContext) -> object:
    leg = zz.FixedRateLeg([dt.date(2026, 3, 16), dt.date(2027, 3, 16)], 1e6, 0.04, "ACT/360")
    return leg.cashflow_records()["discount_factor"][0] * 2.0  # type: ignore[operator]


# Classes made only by factories: any call of the class itself is a type error, with or without arguments.
def day_count_by_constructor(ctx: zz.MarketContext) -> object:
    return zz.DayCountFraction("ACT/360")  # type: ignore[arg-type]


def calendar_by_constructor(ctx: zz.MarketContext) -> object:
    return zz.Calendar("US")  # type: ignore[arg-type]


def empty_recipe_book(ctx: zz.MarketContext) -> object:
    return zz.CurveRecipes()  # type: ignore[call-arg]


def cds_by_constructor(ctx: zz.MarketContext) -> object:
    return zz.Cds()  # type: ignore[call-arg]


def bond_by_constructor(ctx: zz.MarketContext) -> object:
    return zz.FixedRateBond("X")  # type: ignore[arg-type]


def side_by_constructor(ctx: zz.MarketContext) -> object:
    return zz.SwapSide("payer")  # type: ignore[arg-type]


def calibrated_curves_by_constructor(ctx: zz.MarketContext) -> object:
    return zz.CalibratedCurves()  # type: ignore[call-arg]


def request_by_constructor(ctx: zz.MarketContext) -> object:
    return zz.MarketDataRequest()  # type: ignore[call-arg]


def measure_by_constructor(ctx: zz.MarketContext) -> object:
    return zz.Measure()  # type: ignore[call-arg]


# Builder steps one family alone takes, on another family's product: refused when it is built.
def exercise_dates_on_a_swap(ctx: zz.MarketContext) -> object:
    product = zz.template_by_code("USD-SOFR-OIS").swap("5Y")
    return product.with_exercise_dates([dt.date(2027, 3, 16)]).build_in(ctx)  # type: ignore[misc]


def tranche_on_a_swap(ctx: zz.MarketContext) -> object:
    return zz.templates.irs.usd_sofr().swap("5Y").with_tranche(0.03, 0.07).build_in(ctx)  # type: ignore[misc]


def credit_linked_note_of_a_swap(ctx: zz.MarketContext) -> object:
    return zz.templates.irs.usd_sofr().swap("5Y").as_cln().build_in(ctx)  # type: ignore[misc]


def contracts_of_a_swap(ctx: zz.MarketContext) -> object:
    return zz.templates.irs.usd_sofr().swap("5Y").with_contracts(10).build_in(ctx)  # type: ignore[misc]


def upfront_on_a_swap(ctx: zz.MarketContext) -> object:
    return zz.templates.irs.usd_sofr().swap("5Y").with_upfront(0.02).build_in(ctx)  # type: ignore[misc]


def recovery_on_a_swap(ctx: zz.MarketContext) -> object:
    return zz.templates.irs.usd_sofr().swap("5Y").with_recovery(0.4).build_in(ctx)  # type: ignore[misc]


def reference_entity_on_a_swap(ctx: zz.MarketContext) -> object:
    return zz.templates.irs.usd_sofr().swap("5Y").with_reference_entity("ACME").build_in(ctx)  # type: ignore[misc]


def currency_on_a_swap(ctx: zz.MarketContext) -> object:
    return zz.templates.irs.usd_sofr().swap("5Y").with_currency("EUR").build_in(ctx)  # type: ignore[misc]


def fx_rate_on_a_swap(ctx: zz.MarketContext) -> object:
    struck = zz.ExchangeRate("USD", "EUR", 0.92)
    return zz.templates.irs.usd_sofr().swap("5Y").with_fx_rate(struck).build_in(ctx)  # type: ignore[misc]


def underlying_on_a_swap(ctx: zz.MarketContext) -> object:
    return zz.templates.irs.usd_sofr().swap("5Y").with_underlying("UST425").build_in(ctx)  # type: ignore[misc]


def upfront_on_a_credit_linked_note(ctx: zz.MarketContext) -> object:
    note = zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_fixed_rate(0.01).as_cln()
    return note.with_upfront(0.02).build_in(ctx)  # type: ignore[misc]


# Pillars are a list or a tuple of (date, float) tuples.
def pillars_in_a_deque(ctx: zz.MarketContext) -> object:
    pillars = deque([(dt.date(2031, 3, 16), 0.03)])
    return zz.DiscountCurve.from_zero_rates(ctx.valuation_date, pillars)  # type: ignore[arg-type]


REFUSALS = [
    bond_static_with_a_text_date,
    bond_quote_without_units,
    misspelt_template,
    misspelt_template_method,
    deposit_product,
    tenor_basis_product,
    fx_swap_product,
    misspelt_trade_attribute,
    trade_side_as_text,
    gamma_report_misspelt_key,
    recipe_pillar_on_a_template_it_cannot_name,
    calibration_helper_that_is_a_quote,
    quote_row_with_a_dated_locator,
    rate_convention_of_four_parts,
    var_allocation_of_a_number,
    recipes_from_a_number,
    outrights_in_a_deque,
    matrix_of_integers,
    undiscounted_record_discount_factor,
    day_count_by_constructor,
    calendar_by_constructor,
    empty_recipe_book,
    cds_by_constructor,
    bond_by_constructor,
    side_by_constructor,
    calibrated_curves_by_constructor,
    request_by_constructor,
    measure_by_constructor,
    exercise_dates_on_a_swap,
    tranche_on_a_swap,
    credit_linked_note_of_a_swap,
    contracts_of_a_swap,
    upfront_on_a_swap,
    recovery_on_a_swap,
    reference_entity_on_a_swap,
    currency_on_a_swap,
    fx_rate_on_a_swap,
    underlying_on_a_swap,
    upfront_on_a_credit_linked_note,
    pillars_in_a_deque,
]
