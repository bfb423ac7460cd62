"""A refusal that tells the caller what to call instead names a call that exists, with arguments it takes: every
`name(...)` in its advice resolves on the package (a function, a class's method, `Class.method`), and every keyword
and every placeholder argument it spells out is one of that call's parameters."""

import datetime as dt
import inspect
import re

import pytest

import zadezozad as zz
from test_one_price import bermudan

REF = dt.date(2026, 3, 16)
CALL = re.compile(r"((?:[A-Za-z_]\w*\.)*[a-z_]\w*)\(")


def parameters(function):
    """Each signature's parameter names (one set per overload)."""
    signatures = getattr(function, "__nb_signature__", None)
    if signatures:
        return [set(re.findall(r"[(,]\s*\**(\w+)\s*(?=[:=,)])", s[0])) - {"self"} for s in signatures]
    return [set(inspect.signature(function).parameters)]


def candidates(name):
    """What `name` can mean to a reader: a dotted path from the package, or a method of any of its classes."""
    parts = name.split(".")
    if parts[0] == "zadezozad":
        parts = parts[1:]
    target = zz
    for part in parts:
        target = getattr(target, part, None)
    if target is not None:
        return [target]
    if len(parts) > 1:
        return []
    classes = [getattr(zz, c) for c in dir(zz) if isinstance(getattr(zz, c), type)]
    return [getattr(c, parts[0]) for c in classes if callable(getattr(c, parts[0], None))]


def top_level(text, stop):
    """Where `text` is back at its own bracket depth on a `stop` character: the split points of a call's arguments
    (`stop` ","), or the parenthesis that closes it (`stop` ")", the text starting inside the call)."""
    depth = 0
    for i, char in enumerate(text):
        if depth == 0 and char in stop:
            yield i
        depth += (char in "([{") - (char in ")]}")


def calls_in(clause):
    """(name, argument text) of each call spelled out in `clause`, arguments that hold brackets of their own (a
    tuple of currencies) included."""
    for match in CALL.finditer(clause):
        rest = clause[match.end():]
        end = next(top_level(rest, ")"), None)
        yield match.group(1), rest[:end] if end is not None else rest


def arguments(text):
    """The keywords (`spot=...`) and placeholder names (`ctx`, `reference_date`) of a call's spelled-out arguments;
    literals (a tuple included) and ellipses are anything."""
    named = set()
    cuts = [-1, *top_level(text, ","), len(text)]
    for argument in (text[a + 1:b].strip() for a, b in zip(cuts, cuts[1:])):
        if m := re.fullmatch(r"(\w+)=.*", argument):
            named.add(m.group(1))
        elif re.fullmatch(r"[a-z_]\w*", argument):
            named.add(argument)
    return named


def assert_names_real_calls(text):
    # Only the clauses that tell the caller what to do name calls; the others name keys ("cash(USD)").
    advice = [c for c in re.split(r"; | \u2014 ", text) if re.search(r"\b(use|call|pass|pin|build|resolve|with|e\.g)\b", c)]
    calls = [call for clause in advice for call in calls_in(clause)]
    assert calls, text
    for name, args in calls:
        found = candidates(name)
        assert found, f"{name} does not exist: {text}"
        wanted = arguments(args)
        assert any(wanted <= params for f in found for params in parameters(f)), (name, wanted, text)


def empty_market_irs():
    ctx = zz.MarketContext(REF)
    return zz.Product("USD-SOFR-OIS", "2Y").with_notional(1e6).build_in(ctx).npv(ctx)


def projection_missing():
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("EUR", zz.DiscountCurve.from_zero_rates(REF, [(REF + dt.timedelta(days=3650), 0.02)]))
    return zz.Product("EUR-EURIBOR-3M-IRS", "2Y").with_notional(1e6).build_in(ctx).npv(ctx)


def past_reset_missing():
    ctx = zz.MarketContext(REF)
    flat = zz.DiscountCurve.from_zero_rates(REF, [(REF + dt.timedelta(days=3650), 0.02)])
    ctx.pin_discount("EUR", flat)
    ctx.pin_projection("EUR-EURIBOR-3M", flat)
    swap = zz.Product("EUR-EURIBOR-3M-IRS", "2Y").with_notional(1e6).with_effective_date(dt.date(2026, 2, 17))
    return swap.build_in(ctx).npv(ctx)


def bermudan_request():
    book = zz.Book("b", "USD")
    book.book(bermudan("USD-SOFR", REF), id="T", counterparty="C", trade_date=REF)
    return book.market_data_request(REF)


@pytest.mark.parametrize("refused", [
    lambda: zz.calibrate_curves(("TRY", "USD"), REF, []),
    empty_market_irs,
    projection_missing,
    past_reset_missing,
    bermudan_request,
    lambda: zz.Book("b", "USD").book(zz.Product("USD-SOFR-OIS", "2Y"), counterparty="C", trade_date=REF),
    lambda: zz.CurveRecipe("EUR").discount(zz.templates.credit.cds_standard(), "1Y"),
], ids=["cross recipe", "no discount curve", "no projection curve", "no past reset", "bermudan request",
        "no trade id", "not a curve template"])
def test_a_refusal_names_calls_that_exist(refused):
    with pytest.raises(zz.KorvaneError) as refusal:
        refused()
    assert_names_real_calls(str(refusal.value))


def test_the_cross_recipe_refusal_names_the_cross_discount_call():
    with pytest.raises(zz.KorvaneError) as refusal:
        zz.calibrate_curves(("TRY", "USD"), REF, [])
    assert ('use calibrate_cross_discount("TRY", "USD", reference_date, quotes, collateral_curves=..., spot=...), '
            'adding foreign_curves=... for FxSwap or Xccy quotes') in str(refusal.value)
