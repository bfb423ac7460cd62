"""A calibration's curve pinned again, under another key or for an index, is the one curve its key holds, whether
it was pinned before the calibration or after: a shock of the key, a roll, the explain and the ladder read the same
market in either order, a meeting-step calibration's plain copy included."""

import datetime as dt

import pytest

import zadezozad as zz

V = dt.date(2026, 5, 21)
LATER = dt.date(2026, 5, 22)
LADDER = zz.Measure.par_dv01_bucketed()
MEETINGS = [("MeetingOis", "USD-SOFR-MeetingOIS", "2026-06-17", 0.043),
            ("MeetingOis", "USD-SOFR-MeetingOIS", "2026-07-29", 0.042)]
OIS = [("OIS", "USD-SOFR-OIS", t, r) for t, r in (("1Y", 0.041), ("2Y", 0.040), ("5Y", 0.039))]


def calibration(step):
    recipe = zz.CurveRecipe("USD")
    if step:
        recipe = recipe.discount("USD-SOFR-MeetingOIS", [1, 2], as_of=V)
    book = zz.CurveRecipes.with_defaults()
    book.insert("USD", recipe.discount("USD-SOFR-OIS", ["1Y", "2Y", "5Y"]).self_discounting("USD-SOFR"))
    usd, jacobian = zz.calibrate_curves("USD", V, (MEETINGS if step else []) + OIS, recipes=book, jacobian=True)
    return book, usd, jacobian


CALIBRATIONS = {step: calibration(step) for step in (False, True)}
EUR = zz.DiscountCurve.from_zero_rates(V, [(dt.date(2036, 5, 21), 0.02)])
CROSS = ("USD", "EUR")

# Each door pins a copy of the calibration's curve in another role, with whether it needs the calibration's step view.
DOORS = {
    "plain copy under a cross key": (False, lambda c, usd, j: c.pin_discount(CROSS, usd.discount())),
    "step view under a cross key": (True, lambda c, usd, j: c.pin_discount(CROSS, usd.step_discount())),
    "plain copy for its own index": (False, lambda c, usd, j: c.pin_projection("USD-SOFR", usd.discount())),
    "plain copy for another index": (False, lambda c, usd, j: c.pin_projection("USD-EFFR", usd.discount())),
    "step view for another index": (True, lambda c, usd, j: c.pin_projection("USD-EFFR", usd.step_discount())),
    "the calibration under a cross key": (False, lambda c, usd, j: c.pin_calibrated(CROSS, usd, j)),
    "the bundle under a cross key, no Jacobian": (False, lambda c, usd, j: c.pin_calibrated(CROSS, usd)),
}
HAND_BUILT = zz.DiscountCurve.from_zero_rates(V, [(dt.date(2036, 5, 21), 0.035)])


def market(step, door, copy_first):
    recipes, usd, jacobian = CALIBRATIONS[step]
    ctx = zz.MarketContext(V, recipes=recipes)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.085))
    ctx.pin_discount("EUR", EUR)
    # Curves of no calibration where a door pins none of its own.
    ctx.pin_discount(CROSS, HAND_BUILT)
    ctx.pin_projection("USD-EFFR", HAND_BUILT)
    pin_copy = DOORS[door][1]
    if copy_first:
        pin_copy(ctx, usd, jacobian)
    ctx.pin_calibrated("USD", usd, jacobian)
    if not copy_first:
        pin_copy(ctx, usd, jacobian)
    return ctx


def swap_book(code):
    book = zz.Book(code, "USD")
    book.book(zz.template_by_code(code).swap("5Y", notional=1e8, fixed_rate=0.039), id=code, counterparty="C",
              trade_date=V)
    return book


class Forward:
    """An FX forward read as a book is."""

    def __init__(self):
        self.forward = zz.FxForward("EUR", "USD", 1e8, 1.10, trade_date=V, tenor="18M", collateral="EUR")

    def npv(self, ctx):
        return self.forward.npv(ctx)

    def value(self, ctx):
        return self.forward.risk_in(ctx)


SOFR, EFFR, FORWARD = swap_book("USD-SOFR-OIS"), swap_book("USD-EFFR-OIS"), Forward()
TRADES = (SOFR, EFFR, FORWARD)


def figures(ctx):
    """What a desk reads of the market, trade by trade: values, the moves of a USD shock before and after a roll,
    the explain of the swaps to the rolled market shocked, the ladders."""
    shock = zz.Scenario("u").parallel("USD", 10.0)
    rolled = ctx.roll_to(LATER, "rigid")
    out = {}
    for name, at in (("base", ctx), ("rolled", rolled)):
        out[name] = [trade.npv(at) for trade in TRADES]
        moved = shock.apply(at)
        out[name + " shock"] = [trade.npv(moved) - trade.npv(at) for trade in TRADES]
    legs = [leg for book in (SOFR, EFFR) for leg in book.explain(ctx, shock.apply(rolled)).legs()]
    out["explain legs"] = [name for name, _, _ in legs]
    out["explain"] = [value for _, _, value in legs]
    # A trade reading no calibration's curve has no ladder.
    out["ladder"] = [trade.value(ctx).measures([LADDER])["PAR_DV01_BUCKETED"] or [] for trade in TRADES]
    out["ladder"] = [v for rows in out["ladder"] for _, v in rows]
    return out


def cross_key_shocked_by_hand(step):
    """The forward's move when the cross key holds a curve rebuilt by hand through the calibration's pillars (no
    calibration's curve) and the shock names both keys: what the cross key's copy of USD must move by."""
    recipes, usd, jacobian = CALIBRATIONS[step]
    nodes = [(d, df) for d, df in usd.discount().pillars() if d > V]
    ctx = zz.MarketContext(V, recipes=recipes)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.085))
    ctx.pin_discount("EUR", EUR)
    ctx.pin_calibrated("USD", usd, jacobian)
    ctx.pin_discount(CROSS, zz.DiscountCurve.from_discount_factors(V, nodes, zz.Interpolation.LOG_LINEAR))
    both = zz.Scenario("b").parallel("USD", 10.0).parallel("USD-in-EUR", 10.0)
    return FORWARD.npv(both.apply(ctx)) - FORWARD.npv(ctx)


@pytest.mark.parametrize("door, step", [
    pytest.param(door, step, id=f"{door}, {'meeting-step' if step else 'plain'} calibration")
    for door, (needs_step, _) in DOORS.items() for step in (True, False) if step or not needs_step])
def test_a_copy_pinned_before_the_calibration_reads_as_one_pinned_after(door, step):
    after, before = (figures(market(step, door, copy_first)) for copy_first in (False, True))
    assert before.pop("explain legs") == after.pop("explain legs")
    for name, values in after.items():
        assert before[name] == pytest.approx(values, rel=1e-12, abs=1e-6), name
    # The copy moves with the key: the forward discounts its USD leg on the cross key's curve, and the EFFR swap
    # projects off the USD curve as the SOFR swap does.
    sofr_move, effr_move, forward_move = after["base shock"]
    if "cross key" in door:
        assert forward_move == pytest.approx(cross_key_shocked_by_hand(step), rel=1e-12)
        assert abs(forward_move) > 1e5
    if "another index" in door:
        assert effr_move == pytest.approx(sofr_move, rel=0.05)


def test_the_issues_shocks_read_alike_in_both_orders():
    # A plain copy under the cross key before a step calibration was a curve of its own that no shock of USD moved,
    # and a SOFR projection pinned afterwards followed that copy.
    shock = zz.Scenario("u").parallel("USD", 10.0)
    portfolio = zz.Portfolio()
    portfolio.add_book(SOFR)
    for copy_first in (False, True):
        ctx = market(True, "plain copy under a cross key", copy_first)
        assert FORWARD.npv(shock.apply(ctx)) - FORWARD.npv(ctx) == pytest.approx(155540.72, abs=0.01)
        ctx.pin_projection("USD-SOFR", CALIBRATIONS[True][1].discount())
        moved = zz.run_scenarios([shock], portfolio, ctx).npv("u") - SOFR.npv(ctx)
        assert moved == pytest.approx(462378.29, abs=0.01)


@pytest.mark.parametrize("step", [False, True], ids=["plain", "meeting-step"])
@pytest.mark.parametrize("door", ["plain copy under a cross key", "plain copy for another index",
                                  "the calibration under a cross key"])
def test_the_key_pinned_away_and_back_reads_as_never_moved(door, step):
    # The key's curve replaced by a hand-built one and a copy of the calibration's pinned back (plain, or the step
    # view the calibration pinned) is again the one curve every role holds.
    usd = CALIBRATIONS[step][1]
    expected = figures(market(step, door, False))
    for back in ([usd.discount()] + ([usd.step_discount()] if step else [])):
        ctx = market(step, door, False)
        ctx.pin_discount("USD", HAND_BUILT)
        ctx.pin_discount("USD", back)
        got = figures(ctx)
        assert got.pop("explain legs") == expected["explain legs"]
        for name, values in expected.items():
            if name != "explain legs":
                assert got[name] == pytest.approx(values, rel=1e-12, abs=1e-6), name


SHOCKS = [zz.Scenario(name).parallel(target, 10.0)
          for name, target in (("usd", "USD"), ("cross", "USD-in-EUR"), ("sofr", "projection:USD-SOFR"))]


def through_pillars(curve):
    """A curve of no calibration through `curve`'s discount factors."""
    return zz.DiscountCurve.from_discount_factors(V, [(d, df) for d, df in curve.pillars() if d > V],
                                                  zz.Interpolation.LOG_LINEAR)


def key_moved_then_copies(how, copy):
    """The USD calibration pinned, its key shocked or replaced, then `copy` of its curve pinned for SOFR and under
    the cross key."""
    recipes, usd, jacobian = CALIBRATIONS[False]
    ctx = zz.MarketContext(V, recipes=recipes)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.085))
    ctx.pin_discount("EUR", EUR)
    ctx.pin_calibrated("USD", usd, jacobian)
    if how == "shocked":
        ctx = zz.Scenario("s").parallel("USD", 10.0).apply(ctx)
    else:
        ctx.pin_discount("USD", HAND_BUILT)
    ctx.pin_projection("USD-SOFR", copy(usd.discount()))
    ctx.pin_discount(CROSS, copy(usd.discount()))
    return ctx


@pytest.mark.parametrize("how", ["shocked", "replaced"])
def test_a_copy_pinned_where_the_key_has_moved_is_a_curve_of_its_own_while_the_key_holds_it(how):
    # The copies read as curves built by hand through their discount factors (the SOFR swap reads cash(USD) and
    # SOFR, the forward the cross key). With the key shocked, each is a curve of its own that a shock moves alone;
    # with the key replaced, no key holds the calibration and the two copies are one curve, which a shock of either
    # moves as a shock of both hand-built curves does.
    copies = key_moved_then_copies(how, lambda curve: curve)
    by_hand = key_moved_then_copies(how, through_pillars)
    trades = (SOFR, FORWARD)
    assert [t.npv(copies) for t in trades] == pytest.approx([t.npv(by_hand) for t in trades], rel=1e-12)
    both = zz.Scenario("both").parallel("USD-in-EUR", 10.0).parallel("projection:USD-SOFR", 10.0)
    for shock in SHOCKS:
        on_hand = both if how == "replaced" and shock is not SHOCKS[0] else shock
        moves = [[t.npv(s.apply(ctx)) - t.npv(ctx) for t in trades] for ctx, s in ((copies, shock), (by_hand, on_hand))]
        assert moves[0] == pytest.approx(moves[1], rel=1e-9, abs=1e-6), shock
    if how == "shocked":
        assert SOFR.npv(SHOCKS[1].apply(copies)) - SOFR.npv(copies) == 0.0
        assert FORWARD.npv(SHOCKS[2].apply(copies)) - FORWARD.npv(copies) == 0.0


def test_plain_copies_with_no_calibration_pinned_stay_one_curve():
    # Copies of a calibration's curve under its key, the cross key and its index, with the calibration never
    # pinned, are one curve as they are with it pinned: a shock of the key moves SOFR and the cross key too.
    recipes, usd, jacobian = CALIBRATIONS[False]
    plain, calibrated = (zz.MarketContext(V, recipes=recipes) for _ in range(2))
    for ctx in (plain, calibrated):
        ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.085))
        ctx.pin_discount("EUR", EUR)
    plain.pin_discount("USD", usd.discount())
    plain.pin_projection("USD-SOFR", usd.discount())
    calibrated.pin_calibrated("USD", usd, jacobian)
    for ctx in (plain, calibrated):
        ctx.pin_discount(CROSS, usd.discount())
    for shock in SHOCKS:
        moves = [[t.npv(shock.apply(ctx)) - t.npv(ctx) for t in (SOFR, FORWARD)] for ctx in (plain, calibrated)]
        assert moves[0] == pytest.approx(moves[1], rel=1e-12), shock
        assert all(abs(move) > 1e4 for move in moves[0]), shock
