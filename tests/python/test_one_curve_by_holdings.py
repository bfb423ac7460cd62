"""Which roles are one curve follows what the context holds, never the order of pins. Copies of a calibration's
curve (under its key, a cross key, as its index's projection) are one curve while a key of that calibration holds
that state of it; where the key was shocked or replaced they are curves of their own, and pinned back over the key
they are one again. Contexts holding the same curves under the same keys give the same shock moves, ladders and
explain rows in any pin order, and an index rides on its own currency's cash key in the explain."""

import datetime as dt
import itertools

import pytest

import zadezozad as zz

V, V1 = dt.date(2026, 5, 21), dt.date(2026, 5, 22)
LONG = dt.date(2036, 5, 21)
CROSS = ("USD", "EUR")
LADDER = zz.Measure.par_dv01_bucketed()
MEETINGS = [("MeetingOis", "USD-SOFR-MeetingOIS", "2026-06-17", 0.043),
            ("MeetingOis", "USD-SOFR-MeetingOIS", "2026-07-29", 0.042)]


def quotes(level, template="USD-SOFR-OIS"):
    return [("OIS", template, t, level + d) for t, d in (("1Y", 0.001), ("2Y", 0.0), ("5Y", -0.001), ("10Y", -0.0015))]


def calibration(step):
    """The USD recipe book (SOFR telescoped off the OIS curve, with meeting steps first when `step`), the
    calibration of the day and its Jacobian."""
    recipe = zz.CurveRecipe("USD")
    if step:
        recipe = recipe.discount("USD-SOFR-MeetingOIS", [1, 2], as_of=V)
    book = zz.CurveRecipes.with_defaults()
    book.insert("USD", recipe.discount("USD-SOFR-OIS", ["1Y", "2Y", "5Y", "10Y"]).self_discounting("USD-SOFR"))
    usd, jacobian = zz.calibrate_curves("USD", V, (MEETINGS if step else []) + quotes(0.040), recipes=book,
                                        jacobian=True)
    return book, usd, jacobian


CALIBRATIONS = {"plain": calibration(False), "meeting-step": calibration(True)}
REC, USD, JAC = CALIBRATIONS["plain"]
HAND = zz.DiscountCurve.from_zero_rates(V, [(LONG, 0.035)])


def flat(day, rate):
    return zz.DiscountCurve.from_zero_rates(day, [(LONG, rate)])


def through_pillars(curve):
    """A curve built by hand through `curve`'s discount factors: the same values, no calibration's curve."""
    return zz.DiscountCurve.from_discount_factors(V, [(d, df) for d, df in curve.pillars() if d > V],
                                                  zz.Interpolation.LOG_LINEAR)


def fresh(recipes=REC):
    ctx = zz.MarketContext(V, recipes=recipes)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.085))
    ctx.pin_discount("EUR", flat(V, 0.02))
    return ctx


# Each pin of a calibration's curve (book, bundle, Jacobian), with the roles it writes and what it leaves them
# holding.
PINS = {
    "calibration": (lambda c, cal: c.pin_calibrated("USD", cal[1], cal[2]), {"USD": "solved", "SOFR": "solved"}),
    "cross copy": (lambda c, cal: c.pin_discount(CROSS, cal[1].discount()), {"cross": "solved"}),
    "SOFR copy": (lambda c, cal: c.pin_projection("USD-SOFR", cal[1].discount()), {"SOFR": "solved"}),
    "replacement": (lambda c, cal: c.pin_discount("USD", HAND), {"USD": "hand"}),
    "pin back": (lambda c, cal: c.pin_discount("USD", cal[1].discount()), {"USD": "solved"}),
}
SHOCK = zz.Scenario("first").parallel("USD", 10.0)


def build(cal, first, pins):
    """`first` pins, a USD shock of them when any, then `pins` in order; with what each role finally holds."""
    ctx, held = fresh(cal[0]), {}
    for name in first:
        PINS[name][0](ctx, cal)
        held.update(PINS[name][1])
    if first:
        ctx = SHOCK.apply(ctx)
        held = {role: "shocked" for role in held}
    for name in pins:
        PINS[name][0](ctx, cal)
        held.update(PINS[name][1])
    return ctx, tuple(sorted(held.items()))


def contexts(cal):
    """Every order of the five pins with the shock last, and after the calibration (alone, or with the cross key's
    copy) shocked first, every order of two to four of the other pins that leaves the cross key pinned."""
    out = [(order, *build(cal, (), order)) for order in itertools.permutations(PINS)]
    rest = [name for name in PINS if name != "calibration"]
    for first in (("calibration",), ("calibration", "cross copy")):
        for size in (2, 3, 4):
            for chosen in itertools.combinations(rest, size):
                if "cross copy" in first + chosen:
                    out += [(first + ("shock",) + order, *build(cal, first, order))
                            for order in itertools.permutations(chosen)]
    return out


def swap(tenor, rate, collateral=None):
    product = zz.Product("USD-SOFR-OIS", tenor).with_notional(1e8).with_fixed_rate(rate)
    return product.with_collateral(collateral) if collateral else product


def book(*ids):
    out = zz.Book("b", "USD")
    for trade_id in ids:
        out.book(TRADES[trade_id], id=trade_id, counterparty="C", trade_date=V)
    return out


# A SOFR swap under USD collateral (cash(USD) and SOFR), one under EUR collateral (the cross key and SOFR), and an
# FX forward under EUR collateral (cash(EUR) and the cross key).
TRADES = {"S": swap("10Y", 0.036), "E": swap("5Y", 0.039, "EUR")}
BOOKS = [book("S"), book("E")]
BOTH = book("S", "E")
FORWARD = zz.FxForward("EUR", "USD", 1e8, 1.10, trade_date=V, tenor="18M", collateral="EUR")
TARGETS = ("USD", "USD-in-EUR", "projection:USD-SOFR")


def close():
    """The close of the day: the calibration at +5bp under USD (SOFR telescoped off it), its own cross curve."""
    usd, jac = zz.calibrate_curves("USD", V1, quotes(0.0405), recipes=REC, jacobian=True)
    ctx = zz.MarketContext(V1, recipes=REC)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.085))
    ctx.pin_discount("EUR", flat(V1, 0.02))
    ctx.pin_calibrated("USD", usd, jac)
    ctx.pin_discount(CROSS, flat(V1, 0.0412))
    ctx.set_fixing("USD-SOFR", V, 0.041)
    return ctx


CLOSE = close()


def values(ctx):
    return [b.npv(ctx) for b in BOOKS] + [FORWARD.npv(ctx)]


def moves(scenario, ctx):
    return [a - b for a, b in zip(values(scenario.apply(ctx)), values(ctx))]


def figures(ctx, ladder=True):
    """Trade by trade: values, the move of a shock of each role, of a second USD shock and of a USD shock after a
    roll, the explain rows to the close and, with `ladder`, the par ladders."""
    usd = zz.Scenario("u").parallel("USD", 10.0)
    out = {"npv": values(ctx), "second USD": moves(usd, usd.apply(ctx)),
           "rolled USD": moves(usd, ctx.roll_to(V1, "rigid"))}
    for target in TARGETS:
        out[target] = moves(zz.Scenario("m").parallel(target, 10.0), ctx)
    report = BOTH.explain(ctx, CLOSE)
    out["explain"] = sorted((leg, trade, value) for leg, _, _ in report.legs()
                            for trade, value in report.leg_by_trade(leg))
    if ladder:
        valued = [b.value(ctx) for b in BOOKS] + [FORWARD.risk_in(ctx)]
        out["ladder"] = [v for r in valued for _, v in (r.measures([LADDER])["PAR_DV01_BUCKETED"] or [])]
    return out


def assert_same(got, expected, what):
    assert got.keys() == expected.keys(), what
    for name, want in expected.items():
        if name == "explain":
            assert [row[:2] for row in got[name]] == [row[:2] for row in want], (what, name)
            want, have = [row[2] for row in want], [row[2] for row in got[name]]
        else:
            have = got[name]
        assert have == pytest.approx(want, rel=1e-10, abs=1e-6), (what, name)


GROUPS = {}
for _name, _cal in CALIBRATIONS.items():
    for _label, _ctx, _held in contexts(_cal):
        GROUPS.setdefault((_name, _held), []).append((_label, _ctx))


def own_curves_by_hand(ctx, held, usd):
    """`ctx` with each role holding the solved curve, where no key holds it, given a curve built by hand through
    it: what a copy that is a curve of its own must read as."""
    ctx = ctx.clone()
    if held["cross"] == "solved":
        ctx.pin_discount(CROSS, through_pillars(usd.discount()))
    if held["SOFR"] == "solved":
        ctx.pin_projection("USD-SOFR", through_pillars(usd.discount()))
    return ctx


# The roles each trade reads, in the order `values` lists the trades, and the role each shock names.
READS = ({"USD", "SOFR"}, {"cross", "SOFR"}, {"cross"})
NAMED = {"USD": "USD", "USD-in-EUR": "cross", "projection:USD-SOFR": "SOFR"}


@pytest.mark.parametrize("calibrated, held", GROUPS,
                         ids=lambda v: v if isinstance(v, str) else ", ".join(f"{r}={s}" for r, s in v))
def test_contexts_holding_the_same_curves_read_alike_in_any_pin_order(calibrated, held):
    group = GROUPS[calibrated, held]
    expected = figures(group[0][1])
    for label, ctx in group[1:]:
        assert_same(figures(ctx), expected, label)
    held = dict(held)
    # A copy is one curve with the key while the key holds the calibration's curve, and a curve of its own while
    # the key holds it in another state; where no key holds the calibration (the key given a curve by hand), its
    # copies in one state are one curve.
    with_key = {"USD"} | {role for role, state in held.items() if state == "solved" == held["USD"]}

    def curve(role):
        if held["USD"] == "hand" and role != "USD":
            return {other for other, state in held.items() if state == held[role]}
        return with_key if role in with_key else {role}

    for target, role in NAMED.items():
        moved = curve(role)
        for trade, (reads, move) in enumerate(zip(READS, expected[target])):
            assert (move != 0.0) == bool(reads & moved), (target, trade)
    if with_key == set(held):
        for target in NAMED:
            assert expected[target] == pytest.approx(expected["USD"], rel=1e-12), target
    if held["USD"] == "shocked" and "solved" in (held["cross"], held["SOFR"]):
        # Shocked, the key holds no state its copies are in: each is a curve of its own, as a curve built by hand
        # through the same discount factors is.
        by_hand = figures(own_curves_by_hand(group[0][1], held, CALIBRATIONS[calibrated][1]), ladder=False)
        assert_same(figures(group[0][1], ladder=False), by_hand, "by hand")


def issue_market(order):
    """The calibration pinned, a copy under the cross key and the key replaced by hand, in either order ("B":
    replacement first), or with the copy pinned before the calibration ("C")."""
    ctx = fresh()
    cal = CALIBRATIONS["plain"]
    if order == "C":
        PINS["cross copy"][0](ctx, cal)
    ctx.pin_calibrated("USD", USD, JAC)
    for name in {"A": ("cross copy", "replacement"), "B": ("replacement", "cross copy"), "C": ("replacement",)}[order]:
        PINS[name][0](ctx, cal)
    return ctx


def test_copies_of_a_replaced_keys_calibration_are_one_curve_in_every_order():
    # No key holds the calibration once its key is given a curve by hand: its copies under the cross key and as
    # SOFR's projection are one curve, which a shock of either moves, whatever the order of the pins.
    swap_book = BOOKS[0]
    got = []
    for order in "ABC":
        ctx = issue_market(order)
        sofr = zz.Scenario("p").parallel("projection:USD-SOFR", 10.0).apply(ctx)
        cross = zz.Scenario("x").parallel("USD-in-EUR", 10.0).apply(ctx)
        got.append((FORWARD.npv(sofr) - FORWARD.npv(ctx), swap_book.npv(cross) - swap_book.npv(ctx)))
    assert got[0][0] != 0.0 and got[0][1] != 0.0
    for other in got[1:]:
        assert other == pytest.approx(got[0], rel=1e-12)


def test_shocks_compose_and_follow_a_roll():
    # SOFR moves with the key on a shocked context and on a rolled one, as two curves built by hand through the
    # calibration's discount factors move when a shock names both.
    calibrated = zz.MarketContext(V, recipes=REC)
    calibrated.pin_calibrated("USD", USD, JAC)
    by_hand = zz.MarketContext(V, recipes=REC)
    by_hand.pin_discount("USD", through_pillars(USD.discount()))
    by_hand.pin_projection("USD-SOFR", through_pillars(USD.discount()))
    key = zz.Scenario("u").parallel("USD", 10.0)
    both = zz.Scenario("b").parallel("USD", 10.0).parallel("projection:USD-SOFR", 10.0)
    swap_book = BOOKS[0]

    def move(scenario, ctx):
        return swap_book.npv(scenario.apply(ctx)) - swap_book.npv(ctx)

    for step in (lambda ctx, shock: shock.apply(ctx), lambda ctx, shock: ctx.roll_to(V1, "rigid")):
        assert move(key, step(calibrated, key)) == pytest.approx(move(both, step(by_hand, both)), rel=1e-9)


def test_a_curve_built_by_hand_in_three_roles_moves_by_role():
    ctx = fresh()
    ctx.pin_discount("USD", HAND)
    ctx.pin_discount(CROSS, HAND)
    ctx.pin_projection("USD-SOFR", HAND)
    for target, role in NAMED.items():
        for trade, (reads, move) in enumerate(zip(READS, moves(zz.Scenario("m").parallel(target, 10.0), ctx))):
            assert (move != 0.0) == (role in reads), (target, trade)


# Per currency: its OIS template and overnight index, the collateral of its cross key, the day's rate level.
CURRENCIES = {"USD": ("USD-SOFR-OIS", "USD-SOFR", "EUR", 0.040), "EUR": ("EUR-ESTR-OIS", "EUR-ESTR", "USD", 0.020),
              "GBP": ("GBP-SONIA-OIS", "GBP-SONIA", "USD", 0.038)}


def own_calibration(ccy, day, bump=0.0):
    template, index, _, level = CURRENCIES[ccy]
    book = zz.CurveRecipes.with_defaults()
    book.insert(ccy, zz.CurveRecipe(ccy).discount(template, ["1Y", "2Y", "5Y", "10Y"]).self_discounting(index))
    return (book, *zz.calibrate_curves(ccy, day, quotes(level + bump, template), recipes=book, jacobian=True))


def currency_base(ccy, how):
    """The day's market holding the calibration's curve under the currency's cash key, its cross key and as its
    index's projection, come to by `how`."""
    book, solved, jac = own_calibration(ccy, V)
    _, index, other, _ = CURRENCIES[ccy]
    cross = (ccy, other)
    ctx = zz.MarketContext(V, recipes=book)
    if how == "plain copies":
        ctx.pin_discount(ccy, solved.discount())
        ctx.pin_discount(cross, solved.discount())
        ctx.pin_projection(index, solved.discount())
    elif how == "calibrated under both keys":
        ctx.pin_calibrated(ccy, solved, jac)
        ctx.pin_calibrated(cross, solved, jac)
    elif how == "calibrated under the cross key":
        ctx.pin_calibrated(cross, solved, jac)
        ctx.pin_discount(ccy, solved.discount())
        ctx.pin_projection(index, solved.discount())
    else:
        ctx.pin_calibrated(ccy, solved, jac)
        ctx.pin_discount(cross, solved.discount())
    if how == "shocked and pinned back":
        ctx = zz.Scenario("u").parallel(ccy, 10.0).apply(ctx)
        ctx.pin_discount(ccy, solved.discount())
        ctx.pin_projection(index, solved.discount())
        ctx.pin_discount(cross, solved.discount())
    return ctx


def cross_close(ccy):
    return flat(V1, CURRENCIES[ccy][3] + 0.0012)


def currency_close(ccy, split):
    """The close: the calibration at +5bp under the cash key, the cross key a curve of its own, and with `split`
    the index projected off a curve of its own."""
    book, solved, jac = own_calibration(ccy, V1, 0.0005)
    _, index, other, level = CURRENCIES[ccy]
    ctx = zz.MarketContext(V1, recipes=book)
    ctx.pin_calibrated(ccy, solved, jac)
    ctx.pin_discount((ccy, other), cross_close(ccy))
    if split:
        ctx.pin_projection(index, flat(V1, level + 0.0018))
    ctx.set_fixing(index, V, level + 0.001)
    return ctx


def rows(report, trade):
    return {leg: value for leg, value in ((leg, dict(report.leg_by_trade(leg))[trade])
                                          for leg, _, _ in report.legs()) if value != 0.0}


def cross_alone(ctx, trade_book, ccy):
    """A trade's move when only the cross key's curve takes the close's after the carry."""
    carried = ctx.roll_to(V1, "rigid")
    before = trade_book.npv(carried)
    carried.pin_discount((ccy, CURRENCIES[ccy][2]), cross_close(ccy))
    return trade_book.npv(carried) - before


@pytest.mark.parametrize("ccy", CURRENCIES)
@pytest.mark.parametrize("how", ["shocked and pinned back", "plain copies", "calibrated under both keys",
                                 "calibrated under the cross key"])
def test_an_index_rides_on_its_own_currencys_cash_key(how, ccy):
    # However the base came to hold the calibration's curve under both keys and as the index's projection, its rows
    # are those of the calibration pinned under the cash key: against a close holding its own cross curve, the
    # index's move is the cash key's rung alone and the cross key's rung is that key's move alone; against a close
    # splitting the index off its cash curve, the split is the index's basis.
    template, index, other, level = CURRENCIES[ccy]
    own, foreign = (zz.Book(name, ccy) for name in ("own", "foreign"))
    own.book(zz.Product(template, "10Y").with_notional(1e8).with_fixed_rate(level - 0.004), id="T",
             counterparty="C", trade_date=V)
    foreign.book(zz.Product(template, "5Y").with_notional(1e8).with_fixed_rate(level - 0.001).with_collateral(other),
                 id="T", counterparty="C", trade_date=V)
    ctx, calibrated = currency_base(ccy, how), currency_base(ccy, "calibrated")
    cash, name = f"RATES:cash({ccy})", "BASIS:" + index.split("-", 1)[1]
    for split in (False, True):
        close_ = currency_close(ccy, split)
        for trade_book in (own, foreign):
            got, expected = (rows(trade_book.explain(c, close_), "T") for c in (ctx, calibrated))
            assert got.keys() == expected.keys(), (split, trade_book.name)
            assert list(got.values()) == pytest.approx(list(expected.values()), rel=1e-10, abs=1e-6)
        curve_rows = {leg for leg in rows(own.explain(ctx, close_), "T") if leg.startswith(("RATES:", "BASIS:"))}
        assert curve_rows == ({cash, name} if split else {cash})
    cross = f"RATES:{ccy}-in-{other}"
    assert rows(foreign.explain(ctx, currency_close(ccy, False)), "T")[cross] == pytest.approx(
        cross_alone(ctx, foreign, ccy), rel=1e-9)


GBP_FORWARD = zz.FxForward("GBP", "USD", 1e8, 1.34, trade_date=V, tenor="18M", collateral="GBP")
GBP_CROSS = ("USD", "GBP")


def two_cross_keys(recipes=REC):
    ctx = fresh(recipes)
    ctx.add_rate(zz.ExchangeRate("GBP", "USD", 1.33))
    ctx.pin_discount("GBP", flat(V, 0.038))
    return ctx


def cross_copies(ctx, solved):
    ctx.pin_discount(CROSS, solved.discount())
    ctx.pin_discount(GBP_CROSS, solved.discount())


def shocked_copies(calibration_first):
    """The same calibration pinned back over copies a shock of one cross key moved: the key holds it unmoved, the
    cross keys a state it does not hold."""
    ctx = two_cross_keys()
    if calibration_first:
        ctx.pin_calibrated("USD", USD, JAC)
    cross_copies(ctx, USD)
    ctx = zz.Scenario("g").parallel("USD-in-GBP", 4.0).apply(ctx)
    ctx.pin_calibrated("USD", USD, JAC)
    return ctx


def recalibrated_over_moved_copies(move, day):
    """The calibration and its copies under both cross keys moved (rolled to the next day, or the key shocked), then
    a calibration of that day pinned, with or without a curve built by hand pinned over the key first."""
    def build(hand_first):
        solved, jac = zz.calibrate_curves("USD", day, quotes(0.0405), recipes=REC, jacobian=True)
        ctx = two_cross_keys()
        ctx.pin_calibrated("USD", USD, JAC)
        cross_copies(ctx, USD)
        ctx = move(ctx)
        if hand_first:
            ctx.pin_discount("USD", flat(day, 0.035))
        ctx.pin_calibrated("USD", solved, jac)
        return ctx
    return build


@pytest.mark.parametrize("build, joined", [
    (shocked_copies, False),
    (recalibrated_over_moved_copies(lambda ctx: ctx.roll_to(V1, "rigid"), V1), True),
    (recalibrated_over_moved_copies(lambda ctx: zz.Scenario("u").parallel("USD", 10.0).apply(ctx), V), True)],
    ids=["shocked", "rolled", "recalibrated"])
def test_copies_in_one_state_are_one_curve_by_what_the_key_holds(build, joined):
    # The cross keys hold one state of the first calibration. While the key holds that calibration in another
    # state, each is a curve of its own; where no key holds it pinned any more, they are one curve: a shock of the
    # EUR cross key moves the GBP-collateralised forward exactly then, in either order of the pins.
    eur_shock = zz.Scenario("x").parallel("USD-in-EUR", 2.0)
    got = []
    for order in (False, True):
        ctx = build(order)
        got.append((GBP_FORWARD.npv(ctx), GBP_FORWARD.npv(eur_shock.apply(ctx)) - GBP_FORWARD.npv(ctx)))
    assert got[0] == pytest.approx(got[1], rel=1e-12, abs=1e-9)
    assert (got[0][1] != 0.0) == joined


def front_rows(ctx, trade, before=dt.date(2026, 10, 1)):
    return sorted((axis, key, str(day), round(value, 6)) for axis, key, _, day, value in trade.risk_in(ctx).pillars()
                  if day < before)


def step_copy_market(copy_last):
    """A meeting-step calibration's curve under the cross key, pinned before or after the calibration, whose key
    is then given a curve built by hand."""
    book, solved, jac = CALIBRATIONS["meeting-step"]
    ctx = fresh(book)
    if not copy_last:
        ctx.pin_discount(CROSS, solved.discount())
    ctx.pin_calibrated("USD", solved, jac)
    ctx.pin_discount("USD", HAND)
    if copy_last:
        ctx.pin_discount(CROSS, solved.discount())
    return ctx


def test_a_step_copys_rows_are_the_same_in_either_pin_order_and_no_id_holds_two_curves():
    forward = zz.FxForward("EUR", "USD", 1e8, 1.09, trade_date=V, tenor="6M", collateral="EUR")
    first, last = (step_copy_market(order) for order in (False, True))
    assert front_rows(first, forward) == front_rows(last, forward)
    # The copy reports its knots as plain pillar rows of the cross key (the pillars that close each meeting's
    # period), not as the meetings only the key's calibration curve may report.
    labels = [row[:3] for row in front_rows(first, forward) if row[0] != "unknown"]
    assert labels == [("discount", "USD-in-EUR", "2026-07-29"), ("discount", "USD-in-EUR", "2026-09-16")]
    # No key holds the calibration: the copy and SOFR are one curve, which a shock of either moves.
    for ctx in (first, last):
        shocked = zz.Scenario("x").parallel("USD-in-EUR", 10.0).apply(ctx)
        assert BOOKS[1].npv(shocked) - BOOKS[1].npv(ctx) == pytest.approx(
            moves(zz.Scenario("p").parallel("projection:USD-SOFR", 10.0), ctx)[1], rel=1e-12)
