"""A CDS valued in a large book is valued as it is alone, on every kind of discount curve the book reads."""

import datetime as dt
import math

import pytest

import zadezozad as zz

D = dt.date
V = D(2026, 3, 12)
NOTIONAL = 1e7
TOLERANCE = 1e-12 * NOTIONAL
TENORS = ["6M", "1Y", "2Y", "3Y", "5Y", "7Y", "10Y"]
SPREADS = [0.0040, 0.0045, 0.0060, 0.0080, 0.0110, 0.0130, 0.0150]
NAMES = [f"N{k}" for k in range(8)]
BASE = zz.DiscountCurve.from_discount_factors(
    V, [(V + dt.timedelta(days=91 * k), math.exp(-(0.03 + 0.0004 * k) * 91 * k / 365.0)) for k in range(1, 70)])


def years(n):
    return V.replace(year=V.year + n)


def market(discount):
    ctx = zz.MarketContext(V)
    ctx.pin_discount("USD", discount)
    for k, name in enumerate(NAMES):
        helpers = [zz.CdsRateHelper.spread(V, t, s * (0.6 + 0.2 * k)) for t, s in zip(TENORS, SPREADS)]
        ctx.pin_credit(name, zz.calibrate_survival_curve(V, helpers, BASE, 0.4))
        ctx.pin_recovery(name, 0.4)
    return ctx


def shocked(scenario):
    return lambda: scenario.apply(market(BASE))


CUBIC = zz.DiscountCurve.from_zero_rates(V, [(V + dt.timedelta(days=30 * k), 0.03 + 0.004 * math.sin(k / 7))
                                             for k in range(1, 160)], interp="NaturalCubic")
MARKETS = {
    "butterfly": shocked(zz.Scenario("fly").butterfly("USD", years(2), years(5), years(10), 5.0, -8.0)),
    "key rate": shocked(zz.Scenario("kr").key_rate("USD", years(5), 365, 10.0)),
    "pivot tilt": shocked(zz.Scenario("tilt").pivot_tilt("USD", years(2), years(5), years(10), -10.0, 15.0)),
    "spread overlay": lambda: market(zz.PiecewiseSpreadCurve(BASE, [(years(1), 1e-3), (years(6), -5e-4)])),
    "natural cubic": lambda: market(CUBIC),
    "forward flat": lambda: market(zz.DiscountCurve.from_discount_factors(V, BASE.nodes()[1:], interp="ForwardFlat")),
    "stepped spread": lambda: market(zz.PiecewiseSpreadCurve(BASE, [(years(1), 1e-3), (years(6), -5e-4)],
                                                             interp="BackwardFlat")),
    "stepped fx implied": lambda: market(zz.DiscountCurve.from_fx_forwards(
        V, 1.1, BASE, [(years(1), 1.11), (years(4), 1.13), (years(9), 1.2)], "USD", "EUR", spot_date=V,
        interp="ForwardFlat")),
    "stepped repo": lambda: market(zz.repo_curve_over(BASE, zz.repo_curve_from_spread_quotes(
        V, [(years(1), -0.002), (years(5), -0.001)], "simpleact360", "ForwardFlat"))),
}


def terms(k):
    """Trade k: its name, tenor, side and trade date; a trade date on many days of the last two years, the
    valuation date among them, so the book's contracts read many dates that no single one reads."""
    side = zz.SwapSide.PAYER if k % 2 == 0 else zz.SwapSide.RECEIVER
    return NAMES[k % len(NAMES)], 1 + k % 10, side, V - dt.timedelta(days=(k * 37) % 731)


def booked(ids):
    book = zz.Book("credit", "USD")
    for k in ids:
        name, tenor, side, traded = terms(k)
        product = zz.Product("CDS-STANDARD", f"{tenor}Y").with_reference_entity(name).with_notional(NOTIONAL)
        book.book(product.payer() if side == zz.SwapSide.PAYER else product.receiver(), id=f"T{k}",
                  counterparty="X", trade_date=traded)
    return book


@pytest.fixture(scope="module")
def big_book():
    return booked(range(10_000))


# A pending trade (traded today), seasoned ones of every tenor, both sides, on every name.
CHOSEN = [0, 1, 20, 59, 137, 998, 2_345, 4_999, 7_001, 9_999]


@pytest.mark.parametrize("kind", list(MARKETS))
def test_a_trade_in_a_large_book_values_as_alone(kind, big_book):
    ctx = MARKETS[kind]()
    rows = {row[0]: row[2] for row in big_book.value(ctx).by_trade}
    assert len(rows) == 10_000
    for k in CHOSEN:
        name, tenor, side, traded = terms(k)
        alone = booked([k]).npv(ctx)
        contract = zz.Cds.standard_isda(traded, name, "USD", side, tenor, NOTIONAL, 0.01)
        assert rows[f"T{k}"] == pytest.approx(alone, abs=TOLERANCE), k
        assert contract.npv(ctx) == pytest.approx(alone, abs=TOLERANCE), k
    assert sum(rows.values()) == pytest.approx(big_book.npv(ctx), abs=1e-9 * NOTIONAL)


@pytest.mark.parametrize("interp", ["NaturalCubic", "LogCubic", "CubicFlatLong"])
def test_risk_on_a_many_node_spline_is_the_derivative_of_the_value(interp):
    # Every ten days for eleven years: each factor is recorded against the nodes around it and their moments,
    # the spline's solve once, so the rows must still be the derivative in every node.
    zeros = [(V + dt.timedelta(days=10 * (k + 1)), 0.03 + 0.004 * math.sin(k / 5)) for k in range(400)]

    def on(pillars):
        ctx = market(zz.DiscountCurve.from_zero_rates(V, pillars, interp=interp))
        ctx.pin_credit("FLAT", zz.FlatHazardCurve(V, 0.02))
        ctx.pin_recovery("FLAT", 0.4)
        return ctx
    book = booked(range(0, 400, 7))
    for tenor in (3, 7):
        product = zz.Product("CDS-STANDARD", f"{tenor}Y").with_reference_entity("FLAT").with_notional(NOTIONAL)
        book.book(product, id=f"FLAT{tenor}", counterparty="X", trade_date=V - dt.timedelta(days=40))
    rows = {index: value for kind, key, index, _, value in book.risk(on(zeros)).pillars() if kind == "discount"}
    assert len(rows) == len(zeros)
    for k in (0, 17, 90, 151, 233, 310, 385):
        h = 1e-6
        up, down = ([(d, z + (s if i == k else 0.0)) for i, (d, z) in enumerate(zeros)] for s in (h, -h))
        assert rows[k] == pytest.approx((book.npv(on(up)) - book.npv(on(down))) / (2 * h), rel=1e-5, abs=1e-3), k


def test_a_book_on_flat_hazards_values_as_on_one_quote_calibrations():
    # A flat hazard shares its integrals as a calibrated name does: on a log-linear curve the same hazards, one
    # pillar each, give the same values and discount risk. A curve that bends is integrated flat-forward between
    # the dates read and the survival curve's nodes, so there the one-quote curve's pillar moves the figures
    # (by up to 0.03 per 1e7 here) and each trade is held to its value alone instead.
    def names(discount, flat):
        ctx = zz.MarketContext(V)
        ctx.pin_discount("USD", discount)
        for k, name in enumerate(NAMES):
            curve = zz.calibrate_survival_curve(V, [zz.CdsRateHelper.spread(V, "5Y", 0.004 + 0.002 * k)], BASE, 0.4)
            ctx.pin_credit(name, zz.FlatHazardCurve(V, curve.hazard_rate(years(3))) if flat else curve)
            ctx.pin_recovery(name, 0.4)
        return ctx

    def discount_rows(ctx):
        return {index: value for kind, _, index, _, value in book.risk(ctx).pillars() if kind == "discount"}
    book = booked(range(0, 2_000, 3))
    flat, calibrated = names(BASE, True), names(BASE, False)
    rows = {row[0]: row[2] for row in book.value(flat).by_trade}
    assert rows == pytest.approx({row[0]: row[2] for row in book.value(calibrated).by_trade}, abs=TOLERANCE)
    assert discount_rows(flat) == pytest.approx(discount_rows(calibrated), rel=1e-9, abs=1e-6)
    for ctx in (flat, names(CUBIC, True)):
        rows = {row[0]: row[2] for row in book.value(ctx).by_trade}
        for k in (0, 3, 60, 138, 999, 1_500, 1_998):
            name, tenor, side, traded = terms(k)
            contract = zz.Cds.standard_isda(traded, name, "USD", side, tenor, NOTIONAL, 0.01)
            assert rows[f"T{k}"] == pytest.approx(contract.npv(ctx), abs=TOLERANCE), k


def together_and_alone(rows, ids, ctx):
    """A book's rows under `rows` and the sum of its trades' rows, each trade booked alone."""
    together = rows(booked(ids), ctx)
    alone = {}
    for k in ids:
        for key, value in rows(booked([k]), ctx).items():
            alone[key] = alone.get(key, 0.0) + value
    return together, alone


# Spread curves on the base: their pillars are inputs of the risk, reported after the base's 69.
KNOTTED = {
    # Equal spreads lay a flat spread on the base, but each pillar's own move is not flat between them.
    "even spread": lambda bumps: zz.PiecewiseSpreadCurve(
        BASE, [(years(n), 1e-3 + b) for n, b in zip((1, 4, 8), bumps)]),
    "sloped spread": lambda bumps: zz.PiecewiseSpreadCurve(
        BASE, [(years(n), s + b) for n, s, b in zip((1, 4, 8), (1e-3, -5e-4, 8e-4), bumps)]),
    "stepped spread": lambda bumps: zz.PiecewiseSpreadCurve(
        BASE, [(years(n), s + b) for n, s, b in zip((1, 4, 8), (1e-3, -5e-4, 8e-4), bumps)], interp="BackwardFlat"),
}


@pytest.mark.parametrize("kind", list(KNOTTED))
def test_a_books_risk_in_a_spread_curves_pillars_is_its_trades_and_the_derivative(kind):
    def rows(book, ctx):
        return {index: value for what, _, index, _, value in book.risk(ctx).pillars() if what == "discount"}
    ctx = market(KNOTTED[kind]((0.0, 0.0, 0.0)))
    book = booked(range(0, 40, 3))
    together, alone = together_and_alone(rows, range(0, 40, 3), ctx)
    assert together == pytest.approx(alone, rel=1e-9, abs=1e-6)
    h = 1e-6
    for j in range(3):
        up, down = (market(KNOTTED[kind](tuple(s if i == j else 0.0 for i in range(3)))) for s in (h, -h))
        assert together[69 + j] == pytest.approx((book.npv(up) - book.npv(down)) / (2 * h), rel=1e-6), j


def butterfly(wing, belly):
    return zz.Scenario("fly").butterfly("USD", years(2), years(5), years(10), wing, belly)


def rolled(ctx, days, mode="rigid"):
    return ctx.roll_to(V + dt.timedelta(days=days), mode)


# A butterfly laid on the market, or carried beneath a roll, at equal and at unequal node values: each node's move
# is its weight times time whatever the values, so equal values must not let the book share integrals cut only at
# the base's nodes. The last case carries an even butterfly frozen beneath the one its rows report.
SHOCKED = {
    "shocked, even": (lambda w, b: butterfly(w, b).apply(market(BASE)), 5.0, 5.0),
    "shocked, uneven": (lambda w, b: butterfly(w, b).apply(market(BASE)), 5.0, -8.0),
    "carried, even": (lambda w, b: rolled(butterfly(w, b).apply(market(BASE)), 200), 5.0, 5.0),
    "carried, even, implied roll": (lambda w, b: rolled(butterfly(w, b).apply(market(BASE)), 200, "implied"),
                                    5.0, 5.0),
    "carried, uneven": (lambda w, b: rolled(butterfly(w, b).apply(market(BASE)), 200), 5.0, -8.0),
    "carried over an even one carried before": (
        lambda w, b: rolled(butterfly(w, b).apply(rolled(butterfly(5.0, 5.0).apply(market(BASE)), 100)), 200),
        5.0, 5.0),
}


@pytest.mark.parametrize("kind", list(SHOCKED))
def test_a_books_risk_in_a_term_shocks_nodes_is_its_trades_and_the_derivative(kind):
    def rows(book, ctx):
        return dict(book.risk(ctx).scenario_shocks())
    build, wing, belly = SHOCKED[kind]
    ctx = build(wing, belly)
    book = booked(range(0, 40, 3))
    together, alone = together_and_alone(rows, range(0, 40, 3), ctx)
    assert len(together) == 3
    assert together == pytest.approx(alone, rel=1e-9, abs=1e-6)
    # Rows are per unit of rate, the scenario's amounts in basis points; the wings are the first and last nodes.
    short, mid, long = (together[name] for name in sorted(together))
    h = 1e-3
    wing_fd = (book.npv(build(wing + h, belly)) - book.npv(build(wing - h, belly))) / (2 * h) * 1e4
    belly_fd = (book.npv(build(wing, belly + h)) - book.npv(build(wing, belly - h))) / (2 * h) * 1e4
    assert short + long == pytest.approx(wing_fd, rel=1e-6)
    assert mid == pytest.approx(belly_fd, rel=1e-6)
