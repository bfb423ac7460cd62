"""Credit in scenarios and the P&L explain: hazard steps on survival curves calibrated from CDS quotes and pinned
with their Jacobians, CREDIT rungs of the explain on a small credit book (CDS booked from a template and a risky
bond), and the reconciliation's credit lines."""

import datetime as dt
import json

import pytest

import zadezozad as zz
from zadezozad import KorvaneError

D0 = dt.date(2026, 3, 16)  # a Monday
D1 = dt.date(2026, 3, 17)
OIS_TENORS = ["1M", "3M", "6M", "1Y", "2Y", "3Y", "5Y", "7Y", "10Y", "15Y", "20Y", "30Y"]
CDS_TENORS = ["6M", "1Y", "2Y", "3Y", "5Y", "7Y", "10Y"]
SPREADS = {"ACME": [0.0040, 0.0045, 0.0060, 0.0080, 0.0110, 0.0130, 0.0150],
           "BETA": [0.0020, 0.0024, 0.0031, 0.0040, 0.0055, 0.0066, 0.0075]}


def recipes():
    pillars = [{"kind": "OIS", "curve_id": "USD-SOFR-OIS", "locator": t} for t in OIS_TENORS]
    return zz.CurveRecipes.from_json(json.dumps({"recipes": [
        {"key": "USD", "recipe": {"currency": "USD", "discount": pillars, "projection": {"USD-SOFR": "discount"}}}]}))


def context(day, rates_bp=0.0, credit_bp=None, entities=("ACME", "BETA")):
    """USD curves calibrated from OIS quotes and each entity's survival curve from CDS spreads, every curve pinned
    with its Jacobian; `credit_bp` moves the CDS quotes of the named entities."""
    book = recipes()
    ctx = zz.MarketContext(day, recipes=book)
    rows = [("OIS", "USD-SOFR-OIS", t, 0.043 - 0.0006 * k + rates_bp * 1e-4) for k, t in enumerate(OIS_TENORS)]
    curves, jacobian = zz.calibrate_curves("USD", day, rows, recipes=book, jacobian=True)
    ctx.pin_calibrated("USD", curves, jacobian)
    for entity in entities:
        move = (credit_bp or {}).get(entity, 0.0) * 1e-4
        helpers = [zz.CdsRateHelper.spread(day, t, s + move) for t, s in zip(CDS_TENORS, SPREADS[entity])]
        curve, jac = zz.calibrate_survival_curve(day, helpers, curves.discount(), 0.4, entity=entity, jacobian=True)
        ctx.pin_credit(entity, curve, jac)
        ctx.pin_recovery(entity, 0.4)
    ctx.insert_security("XS-ACME", zz.BondStatic("XS-ACME", "USD", 0.05, "Fixed", "30/360", "6M", 100.0,
                                                 dt.date(2024, 1, 15), dt.date(2031, 1, 15)).with_credit_entity("ACME"))
    return ctx


def publish_rolled_fixings(base, target):
    rolled = base.roll_to(target.valuation_date, "rigid")
    d = base.valuation_date
    while d < target.valuation_date:
        value = rolled.fixing("USD-SOFR", d)
        if value is not None:
            target.set_fixing("USD-SOFR", d, value)
        d += dt.timedelta(days=1)


def credit_book():
    book = zz.Book("credit", "USD")
    cds = zz.Product("CDS-STANDARD", "5Y")
    book.book(cds.with_reference_entity("ACME").with_notional(1e7), id="C1", counterparty="X", trade_date=D0)
    book.book(cds.with_reference_entity("ACME").with_notional(5e6).receiver(), id="C2", counterparty="X",
              trade_date=D0)
    book.book(zz.Product("CDS-STANDARD", "3Y").with_reference_entity("BETA").with_notional(8e6), id="C3",
              counterparty="X", trade_date=D0)
    book.book(zz.Product(zz.BondRef("XS-ACME")).with_notional(4e6), id="B1", counterparty="X", trade_date=D0)
    return book


def gross(book):
    return sum(abs(t.notional) for t in book.trades)


@pytest.fixture(scope="module")
def markets():
    base = context(D0)
    target = context(D1, rates_bp=3.0, credit_bp={"ACME": 5.0, "BETA": -2.0})
    publish_rolled_fixings(base, target)
    return base, target


# --- hazard steps ---------------------------------------------------------------------------------------------------

def test_a_hazard_step_is_a_parallel_shift_of_the_hazard_rate():
    ctx = zz.MarketContext(D0)
    ctx.pin_discount("USD", zz.DiscountCurve.from_zero_rates(D0, [(dt.date(2036, 3, 17), 0.04)]))
    ctx.pin_credit("ACME", zz.FlatHazardCurve(D0, 0.02))
    ctx.pin_recovery("ACME", 0.4)
    moved = ctx.clone()
    moved.pin_credit("ACME", zz.FlatHazardCurve(D0, 0.0225))
    cds = zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7).build_in(ctx)
    before = cds.npv(ctx)
    step = zz.Scenario("wider").hazard("ACME", 25.0)
    assert cds.npv(step.apply(ctx)) == pytest.approx(cds.npv(moved), rel=1e-13)
    # The caller's context is left as it was; two steps on one entity stack.
    assert cds.npv(ctx) == before != cds.npv(moved)
    assert cds.npv(zz.Scenario("s").hazard("ACME", 10.0).hazard("ACME", 15.0).apply(ctx)) == pytest.approx(
        cds.npv(moved), rel=1e-13)
    assert cds.npv(zz.Scenario("none").apply(ctx)) == cds.npv(ctx)
    with pytest.raises(KorvaneError, match="^scenario targets an unpinned curve: acme$"):
        zz.Scenario("case").hazard("acme", 1.0).apply(ctx)


def test_a_hazard_shock_row_is_the_sum_of_the_pillar_rows(markets):
    base, _ = markets
    book = credit_book()
    probe = zz.Scenario("probe").hazard("ACME", 0.0).apply(base)
    assert book.npv(probe) == book.npv(base)
    frame = book.risk(probe)
    (label, shock), = frame.scenario_shocks()
    assert label == "ACME hazard +0bp"
    # Every hazard of the bootstrapped curve is a pillar input and the last runs on past its pillar, so the
    # parallel shift is the sum of the entity's pillar rows; the other entity's rows are apart.
    pillars = sum(v for role, key, _, _, v in frame.pillars() if role == "credit" and key == "ACME")
    assert shock == pytest.approx(pillars, rel=1e-12)
    h = 1e-3  # bp
    up = book.npv(zz.Scenario("u").hazard("ACME", h).apply(base))
    down = book.npv(zz.Scenario("d").hazard("ACME", -h).apply(base))
    assert shock == pytest.approx((up - down) / (2 * h * 1e-4), rel=1e-6)
    # The pinned Jacobians still read the shifted curve's pillar rows: CS01 by quote is the base one.
    shifted = frame.measures([zz.Measure.cs01_bucketed()])["CS01_BUCKETED"]
    unshifted = book.risk(base).measures([zz.Measure.cs01_bucketed()])["CS01_BUCKETED"]
    assert [label for label, _ in shifted] == [label for label, _ in unshifted]
    assert [v for _, v in shifted] == pytest.approx([v for _, v in unshifted], rel=1e-12, abs=1e-9)


def test_hazard_steps_in_a_scenario_run(markets):
    base, _ = markets
    book = credit_book()
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    wider = zz.Scenario("wider").hazard("ACME", 10.0).hazard("BETA", -5.0)
    cube = zz.run_scenarios([wider], portfolio, base)
    assert cube.npv("wider") == pytest.approx(book.npv(wider.apply(base)), rel=1e-13)
    with pytest.raises(KorvaneError, match="scenario targets an unpinned curve: GAMMA"):
        zz.run_scenarios([zz.Scenario("missing").hazard("GAMMA", 1.0)], portfolio, base)


def test_a_credit_linked_note_held_by_the_issuer_is_minus_the_investors_in_scenarios_and_the_explain(markets):
    base, target = markets
    note = zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7).with_fixed_rate(0.03)

    def held(*products):
        book = zz.Book("notes", "USD")
        for k, product in enumerate(products):
            book.book(product, id=f"N{k}", counterparty="X", trade_date=D0)
        portfolio = zz.Portfolio()
        portfolio.add_book(book)
        return book, portfolio

    wider = zz.Scenario("wider").hazard("ACME", 10.0)
    figures = {}
    for name, products in (("investor", [note.as_cln()]), ("issuer", [note.as_cln().payer()]),
                           ("both", [note.as_cln(), note.payer().as_cln()])):
        book, portfolio = held(*products)
        report = book.explain(base, target)
        figures[name] = (zz.run_scenarios([wider], portfolio, base).npv("wider"),
                         [amount for _, _, amount in report.legs()], report.cash_amount())
    scenario, legs, cash = figures["investor"]
    assert scenario > 0.0 and any(legs)
    assert figures["issuer"] == (-scenario, [-amount for amount in legs], -cash)
    assert figures["both"] == (0.0, [0.0] * len(legs), 0.0)


# --- the explain's CREDIT rungs --------------------------------------------------------------------------------------

def test_credit_rungs_tie_out_per_trade_and_per_leg(markets):
    base, target = markets
    book = credit_book()
    report = book.explain(base, target)
    assert [(leg_id, label) for leg_id, label, _ in report.legs()] == [
        ("CARRY", "translate to 2026-03-17"), ("RATES:cash(USD)", "replace discount cash(USD) from target"),
        ("CREDIT:ACME", "replace survival ACME from target"),
        ("CREDIT:BETA", "replace survival BETA from target"), ("FX", "replace FX from target"),
        ("FIXING_SURPRISE", "replace synthesized fixings with published")]
    assert report.npv_base() == book.npv(base) and report.npv_target() == book.npv(target)
    tolerance = 1e-12 * gross(book)
    for leg_id, _, amount in report.legs():
        rows = report.leg_by_trade(leg_id)
        assert [trade for trade, _ in rows] == ["C1", "C2", "C3", "B1"]
        assert sum(v for _, v in rows) == pytest.approx(amount, abs=tolerance)
    total = sum(amount for _, _, amount in report.legs())
    assert total == pytest.approx(report.npv_target() - report.npv_base(), abs=tolerance)
    assert abs(report.tie_out_residual()) < tolerance
    # Each entity's rung moves only the trades on that entity.
    acme, beta = dict(report.leg_by_trade("CREDIT:ACME")), dict(report.leg_by_trade("CREDIT:BETA"))
    assert acme["C3"] == 0.0 and beta["C1"] == beta["C2"] == beta["B1"] == 0.0
    # ACME widened: the protection buyer gains, the seller and the bondholder lose; BETA tightened.
    assert acme["C1"] > 0.0 > acme["C2"] and acme["B1"] < 0.0 and beta["C3"] < 0.0


def test_credit_rungs_equal_the_ladder_walked_by_hand(markets):
    """The rungs rebuilt from public calls: roll the base, pin the target's rate curves, then each entity's
    target survival curve in turn; each step's change is that rung's leg."""
    base, target = markets
    book = credit_book()
    report = book.explain(base, target)
    working = base.roll_to(D1, "rigid")
    rows = [("OIS", "USD-SOFR-OIS", t, 0.043 - 0.0006 * k + 3e-4) for k, t in enumerate(OIS_TENORS)]
    curves = zz.calibrate_curves("USD", D1, rows, recipes=recipes())
    working.pin_calibrated("USD", curves)
    for entity, move in (("ACME", 5.0), ("BETA", -2.0)):
        before = {t.id: t.npv(working) for t in book.trades}
        helpers = [zz.CdsRateHelper.spread(D1, t, s + move * 1e-4) for t, s in zip(CDS_TENORS, SPREADS[entity])]
        working.pin_credit(entity, zz.calibrate_survival_curve(D1, helpers, curves.discount(), 0.4))
        by_hand = {t.id: t.npv(working) - before[t.id] for t in book.trades}
        assert dict(report.leg_by_trade(f"CREDIT:{entity}")) == pytest.approx(by_hand, abs=1e-12 * gross(book))


def test_a_rolled_target_explains_everything_as_carry(markets):
    base, _ = markets
    target = base.roll_to(D1, "rigid")  # survival curves carried over at their own date
    publish_rolled_fixings(base, target)
    report = credit_book().explain(base, target)
    legs = dict((leg_id, amount) for leg_id, _, amount in report.legs())
    assert legs.pop("CARRY") == report.npv_target() - report.npv_base()
    assert set(legs.values()) == {0.0} and report.tie_out_residual() == 0.0


def test_another_entity_in_the_target_is_refused_only_for_a_book_that_reads_it(markets):
    base, target = markets
    extra = context(D1, rates_bp=3.0, credit_bp={"ACME": 5.0, "BETA": -2.0})
    extra.pin_credit("GAMMA", zz.FlatHazardCurve(D1, 0.01))
    publish_rolled_fixings(base, extra)
    book = credit_book()
    assert book.explain(base, extra).legs() == book.explain(base, target).legs()
    book.book(zz.Product("CDS-STANDARD", "5Y").with_reference_entity("GAMMA").with_notional(1e6), id="G",
              counterparty="X", trade_date=D0)
    with pytest.raises(KorvaneError) as error:
        book.explain(base, extra)
    assert str(error.value) == ('contexts pin different curve keys: 0 missing in target [], 1 missing in base '
                                '["credit GAMMA"]')


# --- the reconciliation's credit lines ------------------------------------------------------------------------------

def test_quote_diff_lists_the_cds_quotes_by_entity_and_maturity(markets):
    base, target = markets
    rows = zz.market_quote_diff(base, target)
    credit = [r for r in rows if r[0].startswith("CREDIT:")]
    assert [r[0] for r in rows] == ["DISCOUNT"] * len(OIS_TENORS) + ["CREDIT:ACME"] * 7 + ["CREDIT:BETA"] * 7
    # Standard maturities on the 20th: before the March roll the 5Y contract runs to December 2030.
    assert [r[1] for r in credit[:7]] == ["2026-06-20", "2026-12-20", "2027-12-20", "2028-12-20", "2030-12-20",
                                          "2032-12-20", "2035-12-20"]
    for (entity, _, q0, q1, move), quote in zip(credit, SPREADS["ACME"] + SPREADS["BETA"]):
        assert q0 == pytest.approx(quote, abs=1e-15)
        assert move == pytest.approx(5e-4 if entity == "CREDIT:ACME" else -2e-4, abs=1e-15)


def test_reconciliation_predicts_each_credit_leg_from_the_pinned_jacobians(markets):
    base, target = markets
    book = credit_book()
    report = book.explain(base, target)
    frame = book.risk(base)
    reconciled = zz.reconcile_explain(report, frame, base, target)
    entries = reconciled.predicted_entries()
    # The par deltas are the frame's CS01 by quote (per unit quote), read through the pinned Jacobians.
    by_quote = dict(frame.measures([zz.Measure.cs01_bucketed()])["CS01_BUCKETED"])
    for role, maturity, delta, move, first, second in entries:
        if role.startswith("CREDIT:"):
            assert delta == pytest.approx(by_quote[f"credit:{role[7:]}:{maturity}"] * 1e4, rel=1e-12)
        assert first == delta * move and second == 0.0
    factors = {leg_id: (actual, predicted) for leg_id, actual, predicted in reconciled.factors()}
    # The same day with the CDS quotes unmoved: what each CREDIT rung carries besides the quote move (the carry rung
    # leaves survival curves at the base date; the target's are calibrated at its own).
    unmoved = context(D1, rates_bp=3.0)
    publish_rolled_fixings(base, unmoved)
    roll = dict((leg_id, amount) for leg_id, _, amount in book.explain(base, unmoved).legs())
    for entity in ("ACME", "BETA"):
        predicted = sum(e[4] for e in entries if e[0] == f"CREDIT:{entity}")
        actual = dict((leg_id, amount) for leg_id, _, amount in report.legs())[f"CREDIT:{entity}"]
        assert factors[f"CREDIT:{entity}"] == (actual, pytest.approx(predicted, rel=1e-14))
        # First order in the quote move, up to convexity and the rates move; the book nets long and short
        # protection, so the bound is taken on its trades' gross change.
        moved = sum(abs(v) for _, v in report.leg_by_trade(f"CREDIT:{entity}"))
        assert abs(predicted - (actual - roll[f"CREDIT:{entity}"])) < 1e-3 * moved
    assert factors["CARRY"][0] == factors["CARRY"][1]
    assert factors["FX"][1] is None and factors["FIXING_SURPRISE"][1] is None
    assert reconciled.predicted_total() == pytest.approx(reconciled.time_term() + sum(e[4] for e in entries))
    actual = report.npv_target() - report.npv_base()
    assert reconciled.unexplained_residual() == pytest.approx(actual - reconciled.predicted_total(), abs=1e-9)


def test_an_upfront_quote_moves_its_own_standard_contract_one_for_one():
    """Quotes are clean: the booked 5Y contract at the standard coupon is worth its quoted points (the accrued
    rebate aside), so its par delta is the notional on its own quote and nothing on the others."""
    points = [-0.0016, -0.0042, -0.007, -0.0054, 0.0045, 0.018, 0.04]

    def market(move):
        ctx = context(D0, entities=())
        rows = [("OIS", "USD-SOFR-OIS", t, 0.043 - 0.0006 * k) for k, t in enumerate(OIS_TENORS)]
        disc = zz.calibrate_curves("USD", D0, rows, recipes=recipes()).discount()
        helpers = [zz.CdsRateHelper.upfront(D0, t, p + move, 0.01) for t, p in zip(CDS_TENORS, points)]
        curve, jac = zz.calibrate_survival_curve(D0, helpers, disc, 0.4, entity="UPF", jacobian=True)
        ctx.pin_credit("UPF", curve, jac)
        ctx.pin_recovery("UPF", 0.4)
        return ctx, disc.discount(D0 + dt.timedelta(days=3))  # cash settles three weekdays after Monday

    (base, settled), (moved, _) = market(0.0), market(1e-4)
    book = zz.Book("upfront", "USD")
    book.book(zz.Product("CDS-STANDARD", "5Y").with_reference_entity("UPF").with_notional(1e7), id="U",
              counterparty="X", trade_date=D0)
    credit = [r for r in zz.market_quote_diff(base, moved) if r[0] != "DISCOUNT"]
    assert [(r[0], r[2]) for r in credit] == [("CREDIT:UPF", p) for p in points]
    assert all(r[4] == pytest.approx(1e-4, abs=1e-15) for r in credit)
    by_quote = book.risk(base).measures([zz.Measure.cs01_bucketed()])["CS01_BUCKETED"]
    # Points change hands on the cash settlement date: one for one there, discounted to today.
    assert [v for _, v in by_quote] == pytest.approx([0.0] * 4 + [1e7 * 1e-4 * settled] + [0.0] * 2, abs=1e-6)
    assert book.npv(moved) - book.npv(base) == pytest.approx(1e7 * 1e-4 * settled, rel=1e-9)


# --- hedged books ---------------------------------------------------------------------------------------------------

def test_a_hedged_book_reports_zero_risk_on_the_curves_it_read(markets):
    base, _ = markets
    measures = [zz.Measure.zero_dv01(), zz.Measure.zero_dv01_bucketed(), zz.Measure.par_dv01_bucketed(),
                zz.Measure.cs01(), zz.Measure.cs01_bucketed()]
    cds = zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7)
    swap = zz.Product("USD-SOFR-OIS", "5Y").with_notional(1e8).with_fixed_rate(0.037)
    for product, credit in ((cds, True), (swap, False)):
        alone, hedged = zz.Book("alone", "USD"), zz.Book("hedged", "USD")
        for book in (alone, hedged):
            book.book(product, id="BOUGHT", counterparty="X", trade_date=D0)
        hedged.book(product.receiver(), id="SOLD", counterparty="X", trade_date=D0)
        result = hedged.value(base)
        assert result.npv == 0.0
        # The two trades' rows cancel but stay: the frame lists the curves the bought trade alone reads, at 0.
        curves = result.risk_frame().by_curve()
        assert [label for label, _ in curves] == [label for label, _ in alone.value(base).risk_frame().by_curve()]
        assert all(v == 0.0 for _, v in curves)
        report = result.measures(measures)
        assert report["ZERO_DV01"] == 0.0
        for key in ("ZERO_DV01_BUCKETED", "PAR_DV01_BUCKETED") + (("CS01_BUCKETED",) if credit else ()):
            assert report[key] and all(v == 0.0 for _, v in report[key]), key
        if credit:
            assert report["CS01"] == 0.0
            labels = alone.value(base).measures([zz.Measure.cs01_bucketed()])["CS01_BUCKETED"]
            assert [label for label, _ in report["CS01_BUCKETED"]] == [label for label, _ in labels]
        else:
            assert report["CS01"] is None and report["CS01_BUCKETED"] is None
    # A book whose trades have all matured reads no curve: no value, as before.
    matured = zz.Book("matured", "USD")
    matured.book(swap, id="OLD", counterparty="X", trade_date=dt.date(2019, 3, 14))
    report = matured.value(base).measures(measures)
    assert report["ZERO_DV01"] is None and report["PAR_DV01_BUCKETED"] is None and report["CS01"] is None
