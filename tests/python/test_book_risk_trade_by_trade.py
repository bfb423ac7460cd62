"""A book's risk is swept trade by trade, each trade's recording folded into its contribution before the next is
recorded: on a small book of every family valued one by one (callable bonds and Bermudan swaptions on a Hull-White
lattice, CDX tranches, index CDS, CDS on a 30/360 hazard and on a log-cubic survival curve), every row is the sum of
the trades' own rows, each valued alone in one recording, and the central difference of the book's value over that
market input; a portfolio of two books holds their sum."""

import datetime as dt
import math

import pytest

import zadezozad as zz

V = dt.date(2026, 3, 16)
ZEROS = [(dt.date(2026 + k, 3, 16), 0.03 + 0.0015 * k) for k in (1, 2, 3, 5, 7, 10, 12)]
HAZARD = 0.015
# A log-cubic survival curve: the average hazard to each pillar, rising.
SURVIVAL = [(V + dt.timedelta(days=91 * k), 0.011 + 0.0004 * k) for k in range(1, 45)]
# The fixed leg's accrual dates of a spot EUR swap traded on V (from 18 March 2026, modified following).
EXERCISES = [dt.date(2027, 3, 18), dt.date(2028, 3, 20), dt.date(2029, 3, 19), dt.date(2030, 3, 18)]


def market(zeros=ZEROS, hazard=HAZARD, survival=SURVIVAL):
    ctx = zz.MarketContext(V)
    for ccy in ("USD", "EUR"):
        ctx.pin_discount(ccy, zz.DiscountCurve.from_zero_rates(V, zeros))
        ctx.pin_hull_white(ccy, 0.03, 0.01)
    ctx.pin_projection("EUR-EURIBOR-6M", zz.DiscountCurve.from_zero_rates(V, [(d, z + 0.003) for d, z in ZEROS]))
    static = zz.BondStatic("C7", "USD", 0.04, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, dt.date(2025, 2, 15),
                           dt.date(2032, 2, 15))
    ctx.insert_security("C7", static.with_call_schedule([zz.Callability.call(dt.date(2027 + y, 2, 15), clean=100.0)
                                                         for y in range(5)]))
    for series in (44, 45):
        name = f"CDX.NA.IG.{series}"
        ctx.pin_credit(name, zz.FlatHazardCurve(V, hazard + 0.002 * (series - 44)))
        ctx.pin_recovery(name, 0.4)
        ctx.pin_base_correlation(name, zz.BaseCorrelationCurve([(0.03, 0.15), (0.07, 0.25), (0.15, 0.35),
                                                                (0.3, 0.5)]))
    ctx.pin_credit("FLAT", zz.FlatHazardCurve(V, hazard, zz.DayCountFraction.THIRTY_360))
    ctx.pin_credit("CUBIC", zz.SurvivalCurve(V, [(d, math.exp(-h * (d - V).days / 365.0)) for d, h in survival],
                                             interp="LogCubic"))
    for name in ("FLAT", "CUBIC"):
        ctx.pin_recovery(name, 0.4)
    # A bootstrapped curve keeps its cumulative hazards once a valuation reads them.
    helpers = [zz.CdsRateHelper.spread(V, tenor, spread) for tenor, spread in (("1Y", 0.006), ("5Y", 0.009),
                                                                               ("10Y", 0.011))]
    ctx.pin_credit("CDX.NA.IG.46", zz.calibrate_survival_curve(V, helpers, zz.DiscountCurve.from_zero_rates(V, ZEROS),
                                                               0.4))
    ctx.pin_recovery("CDX.NA.IG.46", 0.4)
    return ctx


P = zz.Product
INDEX = P("CDX.NA.IG", "5Y").with_notional(1e7)
FAMILIES = {
    "callable bonds": ("USD", [P(zz.BondRef("C7")).with_notional(1e6), P(zz.BondRef("C7")).with_notional(3e6).payer(),
                               P(zz.BondRef("C7")).with_notional(2e6)]),
    "bermudan swaptions": ("EUR", [P("EUR-EURIBOR-6M-SWAPTION", "5Y").with_notional(1e8).with_fixed_rate(rate)
                                   .with_exercise_dates(EXERCISES) for rate in (0.03, 0.035, 0.04)]),
    "cdx tranches": ("USD", [INDEX.with_series(44).with_tranche(0.0, 0.03), INDEX.with_series(45).with_tranche(0.03, 0.07),
                             INDEX.with_series(44).with_tranche(0.07, 0.15).payer()]),
    "cdx index cds": ("USD", [INDEX.with_series(44), INDEX.with_series(45).payer(), INDEX.with_series(44)]),
    "cdx index cds on a bootstrapped curve": ("USD", [INDEX.with_series(44), INDEX.with_series(46).payer(),
                                                      INDEX.with_series(46), INDEX.with_series(45)]),
    "cds on a 30/360 hazard": ("USD", [P("CDS-STANDARD", f"{n}Y").with_reference_entity("FLAT").with_notional(1e7)
                                       for n in (1, 4, 10)]),
    "cds on a log-cubic survival curve": ("USD", [P("CDS-STANDARD", f"{n}Y").with_reference_entity("CUBIC")
                                                  .with_notional(1e7) for n in (2, 5, 9)]),
}


def sided(products):
    """The products, the second bought the other way."""
    return [product.receiver() if k == 1 else product for k, product in enumerate(products)]


def booked(ccy, products, name="book"):
    book = zz.Book(name, ccy)
    for k, product in enumerate(sided(products)):
        book.book(product, id=f"T{k}", counterparty="BANK", trade_date=V)
    return book


def rows(frame):
    out = {}
    for kind, key, index, _, value in frame.pillars():
        out[(kind, key, index)] = out.get((kind, key, index), 0.0) + value
    return out


def summed(frames):
    out = {}
    for frame in frames:
        for key, value in rows(frame).items():
            out[key] = out.get(key, 0.0) + value
    return out


def assert_rows_match(got, expected, rel):
    """Equal rows to `rel` of the largest; a row whose trades cancel may round to nothing either way."""
    scale = max(abs(v) for v in expected.values())
    for key in set(got) | set(expected):
        assert got.get(key, 0.0) == pytest.approx(expected.get(key, 0.0), abs=rel * scale), key


@pytest.mark.parametrize("family", FAMILIES)
def test_a_books_rows_are_its_trades_rows_summed_through_every_door(family):
    ccy, products = FAMILIES[family]
    ctx = market()
    book = booked(ccy, products)
    expected = summed([booked(ccy, [product], "alone").risk(ctx) for product in sided(products)])
    risk = book.risk(ctx)
    assert_rows_match(rows(risk), expected, 1e-12)
    assert risk.npv == pytest.approx(book.npv(ctx), rel=1e-14)
    valued = book.value(ctx).risk_frame()
    assert [row[:4] for row in valued.pillars()] == [row[:4] for row in risk.pillars()]
    assert_rows_match(rows(valued), expected, 1e-12)
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    portfolio.add_book(booked(ccy, products, "again"))
    assert_rows_match(rows(portfolio.risk(ctx)), {k: 2 * v for k, v in expected.items()}, 1e-12)


def bumped(kind, key, index, h):
    """The market with one input of the book moved by h: a zero rate, a flat hazard, a pillar's average hazard."""
    if kind == "discount":
        return market(zeros=[(d, z + (h if i == index else 0.0)) for i, (d, z) in enumerate(ZEROS)])
    if key == "CUBIC":
        return market(survival=[(d, x + (h if i == index else 0.0)) for i, (d, x) in enumerate(SURVIVAL)])
    if key == "FLAT" or key.startswith("CDX"):
        return market(hazard=HAZARD + h)
    raise AssertionError((kind, key))


@pytest.mark.parametrize("family", [f for f in FAMILIES if "bootstrapped" not in f])
def test_each_row_is_the_central_difference_of_the_books_value(family):
    ccy, products = FAMILIES[family]
    book = booked(ccy, products)
    got = rows(book.risk(market()))
    h = 1e-6
    # The flat hazards of the two series move together in the bumped markets: their rows are compared summed.
    checked = {}
    for (kind, key, index), value in got.items():
        if kind not in ("discount", "credit") or (key.startswith("CDX") and key in {k[1] for k in checked}):
            continue
        if kind == "credit" and key == "CUBIC" and index % 7:
            continue
        if key.startswith("CDX"):
            value = sum(v for (k, name, _), v in got.items() if k == "credit" and name.startswith("CDX"))
        up, down = (book.npv(bumped(kind, key, index, s)) for s in (h, -h))
        checked[(kind, key, index)] = ((up - down) / (2 * h), value)
    assert checked
    scale = max(abs(v) for _, v in checked.values())
    for key, (difference, value) in checked.items():
        assert value == pytest.approx(difference, abs=1e-5 * scale), key


# Over a discount curve that bends between its nodes, each contract valued on its own legs reads a segment's
# factors as an earlier contract of the book recorded them: the rows must still be each contract's own, whatever
# the booking order. The zero rates of SOFR calibrated natural cubic, at its nodes.
SOFR_ZEROS = [(dt.date(2026, 4, 22), 0.043512), (dt.date(2026, 6, 23), 0.042798), (dt.date(2026, 9, 22), 0.041094),
              (dt.date(2027, 3, 22), 0.039263), (dt.date(2028, 3, 22), 0.036787), (dt.date(2029, 3, 21), 0.035794),
              (dt.date(2031, 3, 20), 0.035305), (dt.date(2033, 3, 22), 0.035648), (dt.date(2036, 3, 20), 0.036886),
              (dt.date(2041, 3, 20), 0.038151), (dt.date(2046, 3, 21), 0.038734), (dt.date(2056, 3, 22), 0.03855)]
OWN_LEGS_PILLARS = [(V + dt.timedelta(days=round(365.25 * n)), math.exp(-0.02 * n * (1 + 0.03 * n)))
                    for n in (0.5, 1, 3, 5, 7, 10)]


def own_legs_market(interp, zeros=SOFR_ZEROS):
    """Names each contract values on its own legs (forward and backward flat, flat hazard and log-linear in
    30/360, log-cubic under a hazard scenario) beside names on the shared integrals (log-linear, flat hazard)."""
    ctx = zz.MarketContext(V)
    ctx.pin_discount("USD", zz.DiscountCurve.from_zero_rates(V, zeros, interp=interp))
    thirty = zz.DayCountFraction.THIRTY_360
    names = {"FF": zz.SurvivalCurve(V, OWN_LEGS_PILLARS, interp="ForwardFlat"),
             "BF": zz.SurvivalCurve(V, OWN_LEGS_PILLARS, interp="BackwardFlat"),
             "H30": zz.FlatHazardCurve(V, 0.03, thirty), "H50": zz.FlatHazardCurve(V, 0.05, thirty),
             "L30": zz.SurvivalCurve(V, OWN_LEGS_PILLARS, thirty),
             "CUB": zz.SurvivalCurve(V, OWN_LEGS_PILLARS, interp="LogCubic"),
             "LIN": zz.SurvivalCurve(V, OWN_LEGS_PILLARS), "FLAT": zz.FlatHazardCurve(V, 0.025),
             "CDX.NA.IG.44": zz.SurvivalCurve(V, OWN_LEGS_PILLARS, interp="ForwardFlat")}
    for name, curve in names.items():
        ctx.pin_credit(name, curve)
        ctx.pin_recovery(name, 0.4)
    ctx.pin_base_correlation("CDX.NA.IG.44", zz.BaseCorrelationCurve([(0.03, 0.15), (0.07, 0.25), (0.15, 0.35)]))
    return ctx


def cds(name, tenor):
    return P("CDS-STANDARD", tenor).with_reference_entity(name).with_notional(1e7)


OWN_LEGS_BOOK = [(cds("FF", "5Y"), 0), (cds("H30", "3Y"), 40), (cds("BF", "7Y").payer(), 0), (cds("L30", "5Y"), 300),
                 (cds("CUB", "4Y"), 0), (cds("LIN", "5Y"), 90), (cds("FF", "2Y"), 0), (cds("FLAT", "10Y"), 0),
                 (cds("H30", "5Y").as_cln().with_fixed_rate(0.04), 0), (INDEX.with_series(44), 0),
                 (INDEX.with_series(44).with_tranche(0.03, 0.07), 0), (cds("CUB", "9Y"), 500)]
OWN_LEGS_STATES = {
    "plain": lambda ctx: ctx,
    "hazard shift": zz.Scenario("h").hazard("CUB", 10.0).hazard("LIN", 0.0).hazard("H30", 10.0).apply,
    "key rate": zz.Scenario("k").key_rate("USD", dt.date(2031, 3, 17), 365, 10.0).apply,
    "parallel": zz.Scenario("p").parallel("USD", 1.0).apply,
    "rolled": lambda ctx: ctx.roll_to(dt.date(2026, 4, 16), "implied"),
}


def own_legs_book(entries):
    book = zz.Book("c", "USD")
    for k, (product, seasoned) in entries:
        book.book(product, id=f"T{k}", counterparty="X", trade_date=V - dt.timedelta(days=seasoned))
    return book


@pytest.mark.parametrize("interp", ["NaturalCubic", "LogCubic", "LinearZero", "Hermite", "ConvexMonotone"])
def test_contracts_on_their_own_legs_over_a_bending_curve_give_their_own_rows_in_any_order(interp):
    # A segment's factors recorded for the first contract reading them were folded away with it, so later
    # contracts' partials landed on whatever was recorded there next: rows 10% off, moving with the order.
    entries = list(enumerate(OWN_LEGS_BOOK))
    for state, move in OWN_LEGS_STATES.items():
        ctx = move(own_legs_market(interp))
        expected = summed([own_legs_book([entry]).risk(ctx) for entry in entries])
        for order in (entries, entries[::-1], entries[1::2] + entries[::2]):
            assert_rows_match(rows(own_legs_book(order).risk(ctx)), expected, 1e-9)


@pytest.mark.parametrize("names", [["H30"], ["H30", "H30"], ["H30", "H50"], ["FF", "CUB", "L30", "BF"]])
def test_own_legs_rows_over_a_bending_curve_are_the_central_differences_in_both_orders(names):
    # The first three are the books found wrong: -478,557 and -32,173 for -403,319 on the 2029-03-21 row.
    tenors = ("5Y", "3Y", "7Y", "10Y")
    entries = [(k, (cds(name, tenors[k]), 0)) for k, name in enumerate(names)]
    hazard = zz.Scenario("h").hazard("CUB", 0.0).apply
    h = 1e-6
    for order in (entries, entries[::-1]):
        book = own_legs_book(order)
        got = {index: v for (kind, _, index), v in rows(book.risk(hazard(own_legs_market("NaturalCubic")))).items()
               if kind == "discount"}
        central = []
        for k in range(len(SOFR_ZEROS)):
            up, down = (book.npv(hazard(own_legs_market("NaturalCubic", [(d, z + (s if i == k else 0.0))
                                                                         for i, (d, z) in enumerate(SOFR_ZEROS)])))
                        for s in (h, -h))
            central.append((up - down) / (2 * h))
        scale = max(abs(v) for v in central)
        assert [got.get(k, 0.0) for k in range(len(central))] == pytest.approx(central, abs=1e-7 * scale)


def test_a_zero_hazard_or_parallel_shock_leaves_every_row_of_a_book_on_its_own_legs():
    # A hazard scenario sends a log-cubic name to its own legs: a zero shift moved its rows by 62%.
    ctx = own_legs_market("NaturalCubic")
    book = own_legs_book(enumerate([(cds("CUB", tenor), 0) for tenor in ("1Y", "3Y", "5Y", "10Y")] + OWN_LEGS_BOOK))
    expected = rows(book.risk(ctx))
    for scenario in (zz.Scenario("h").hazard("CUB", 0.0).hazard("FF", 0.0), zz.Scenario("p").parallel("USD", 0.0)):
        shocked = book.risk(scenario.apply(ctx))
        assert shocked.scenario_shocks()  # the shift's own row, beside the market's
        assert_rows_match({k: v for k, v in rows(shocked).items() if k[0] in ("discount", "credit")}, expected, 1e-12)


def test_a_shocked_or_rolled_bending_curve_is_never_served_another_states_readings():
    # The readings of a bending curve under a shift or a roll are kept for the contracts after the first: each
    # market built and dropped in turn (so a later curve may take an earlier one's place) gives the book the
    # values and rows its trades have alone in that market.
    moves = [zz.Scenario("p").parallel("USD", 1.0).apply, zz.Scenario("p").parallel("USD", 3.0).apply,
             zz.Scenario("k").key_rate("USD", dt.date(2031, 3, 17), 365, 10.0).apply,
             zz.Scenario("k").key_rate("USD", dt.date(2031, 3, 17), 365, -10.0).apply,
             lambda ctx: ctx.roll_to(dt.date(2026, 4, 16), "implied"),
             lambda ctx: ctx.roll_to(dt.date(2026, 4, 17), "implied"),
             lambda ctx: zz.Scenario("p").parallel("USD", 1.0).apply(ctx.roll_to(dt.date(2026, 4, 16), "implied"))]
    entries = list(enumerate(OWN_LEGS_BOOK[:8]))
    book = own_legs_book(entries)
    alone = []
    for move in moves:
        ctx = move(own_legs_market("LogCubic"))
        alone.append((sum(own_legs_book([entry]).npv(ctx) for entry in entries),
                      summed([own_legs_book([entry]).risk(ctx) for entry in entries])))
    for k in [*range(len(moves)), *reversed(range(len(moves)))]:
        ctx = moves[k](own_legs_market("LogCubic"))
        assert book.npv(ctx) == pytest.approx(alone[k][0], rel=1e-13, abs=1e-6), k
        assert_rows_match(rows(book.risk(ctx)), alone[k][1], 1e-9)
