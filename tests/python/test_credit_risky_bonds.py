"""Credit-risky bonds in a market context: a survival curve calibrated from CDS quotes and pinned with its
Jacobian, a pinned recovery, and the bonds that name the entity (fixed, floating, inflation-linked) valued
survival-weighted with a recovery leg, their refusals, and their risk rows against central bumps."""

import datetime as dt

import pytest

import zadezozad as zz
from zadezozad import KorvaneError

D = dt.date
REF = D(2026, 3, 12)  # a Thursday
CDS_TENORS = ["6M", "1Y", "2Y", "3Y", "5Y", "7Y", "10Y"]
SPREADS = [0.0040, 0.0045, 0.0060, 0.0080, 0.0110, 0.0130, 0.0150]
ZEROS = [(REF + dt.timedelta(days=365 * k), 0.03 + 0.001 * k) for k in (1, 2, 3, 5, 7, 10, 15, 20, 30)]
RECOVERY = 0.4
FACE = 1e6


def discount(zeros=ZEROS):
    return zz.DiscountCurve.from_zero_rates(REF, zeros)


def survival(spreads=SPREADS, disc=None, jacobian=False):
    helpers = [zz.CdsRateHelper.spread(REF, t, s) for t, s in zip(CDS_TENORS, spreads)]
    return zz.calibrate_survival_curve(REF, helpers, disc or discount(), RECOVERY, entity="ACME", jacobian=jacobian)


def fixed_static(maturity=D(2031, 1, 15), entity="ACME", isin="XS-ACME"):
    s = zz.BondStatic(isin, "USD", 0.05, "Fixed", "30/360", "6M", 100.0, D(2024, 1, 15), maturity)
    return s.with_credit_entity(entity) if entity else s


def market(curve=None, disc=None, recovery=RECOVERY, statics=()):
    disc = disc or discount()
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", disc)
    if curve is None:
        curve, jacobian = survival(disc=disc, jacobian=True)
        ctx.pin_credit("ACME", curve, jacobian)
    else:
        ctx.pin_credit("ACME", curve)
    if recovery is not None:
        ctx.pin_recovery("ACME", recovery)
    for s in statics:
        ctx.insert_security(s.instrument_id, s)
    return ctx


def risky_value(flows, maturity, disc, curve, recovery, notional, as_of=REF):
    """Survival-weighted flows paid after `as_of` plus recovery on default in 91-day slices to maturity, each
    slice discounted at its midpoint."""
    value = sum(a * disc.discount(d) * curve.survival_probability(d) for d, a in flows if d > as_of)
    begin = as_of
    while recovery and begin < maturity:
        end = min(begin + dt.timedelta(days=91), maturity)
        middle = begin + dt.timedelta(days=(end - begin).days // 2)
        value += recovery * notional * disc.discount(middle) * (
            curve.survival_probability(begin) - curve.survival_probability(end))
        begin = end
    return value


def bond_flows(bond):
    rows = bond.cashflow_records()
    return list(zip(rows["pay_date"], rows["amount"]))


def test_fixed_bond_values_survival_weighted_with_recovery_steps():
    disc = discount()
    curve, _ = survival(disc=disc, jacobian=True)
    bond = zz.FixedRateBond.from_static(fixed_static())
    ctx = market(statics=[fixed_static()])
    expected = risky_value(bond_flows(bond), bond.maturity, disc, curve, RECOVERY, 100.0)
    assert bond.npv(ctx) == pytest.approx(expected, rel=1e-13)
    # Booked from the context's security master: the same value per unit face.
    booked = zz.Product(zz.BondRef("XS-ACME")).with_notional(FACE)
    assert booked.build_in(ctx).npv(ctx) == pytest.approx(expected / 100.0 * FACE, rel=1e-13)
    book = zz.Book("credit", "USD")
    book.book(booked, id="B1", counterparty="C", trade_date=REF)
    assert book.npv(ctx) == pytest.approx(expected / 100.0 * FACE, rel=1e-13)
    # A risk-free issuer is worth the riskless bond; the spread overlay applies to both paths alike.
    for spread in (0.0, 0.0125):
        risky = bond.with_spread(spread)
        riskless = zz.FixedRateBond.from_static(fixed_static(entity=None)).with_spread(spread)
        assert risky.npv(market(curve=zz.FlatHazardCurve(REF, 0.0))) == pytest.approx(riskless.npv_with(disc),
                                                                                   rel=1e-14)


@pytest.mark.parametrize("valuation, maturity, recovery", [
    (D(2026, 7, 15), D(2031, 1, 15), 0.4),   # on a coupon date: that coupon is paid and counts nothing
    (D(2030, 6, 27), D(2031, 1, 15), 0.4),   # 202 days to go: slices of 91, 91 and 20 days
    (REF, D(2031, 1, 15), 0.0),              # zero recovery: the flow leg alone
    (D(2031, 1, 15), D(2031, 1, 15), 0.4),   # on maturity: nothing left, no recovery leg
])
def test_seasoned_and_edge_cases(valuation, maturity, recovery):
    zeros = [(valuation + dt.timedelta(days=365 * k), 0.03 + 0.001 * k) for k in (1, 2, 5, 10)]
    disc = zz.DiscountCurve.from_zero_rates(valuation, zeros)
    curve = zz.FlatHazardCurve(valuation, 0.025)
    ctx = zz.MarketContext(valuation)
    ctx.pin_discount("USD", disc)
    ctx.pin_credit("ACME", curve)
    ctx.pin_recovery("ACME", recovery)
    bond = zz.FixedRateBond.from_static(fixed_static(maturity))
    expected = risky_value(bond_flows(bond), maturity, disc, curve, recovery, 100.0, as_of=valuation)
    assert bond.npv(ctx) == pytest.approx(expected, rel=1e-13, abs=1e-13)
    if valuation == maturity:
        assert bond.npv(ctx) == 0.0


def test_recovery_comes_from_the_entity_or_the_registry_default():
    curve = zz.FlatHazardCurve(REF, 0.02)
    bond = zz.FixedRateBond.from_static(fixed_static())
    ctx = market(curve=curve, recovery=None)
    # A risky bond never assumes a recovery.
    with pytest.raises(KorvaneError, match="^no market recovery pinned for reference entity ACME; pin one with "
                                           "pin_recovery or set a registry default with set_default_recovery$"):
        bond.npv(ctx)
    ctx.set_default_recovery(0.25)
    assert ctx.recovery("ACME") is None
    by_default = bond.npv(ctx)
    assert by_default == pytest.approx(risky_value(bond_flows(bond), bond.maturity, discount(), curve, 0.25, 100.0),
                                       rel=1e-13)
    ctx.pin_recovery("ACME", 0.25)
    assert bond.npv(ctx) == by_default
    bare = zz.MarketContext(REF)
    bare.pin_discount("USD", discount())
    with pytest.raises(KorvaneError, match="^no survival curve pinned for reference entity ACME(; |$)"):
        bond.npv(bare)


def test_floating_note_values_risky_in_a_booked_trade():
    disc = discount()
    note = zz.FloatingBondStatic("XS-FRN", "EUR-EURIBOR-3M", 0.01, 100.0, D(2025, 1, 15), D(2030, 1, 15))

    def ctx_for(curve, recovery=RECOVERY):
        ctx = zz.MarketContext(REF)
        ctx.pin_discount("EUR", disc)
        ctx.pin_projection("EUR-EURIBOR-3M", disc)
        ctx.pin_credit("ACME", curve)
        if recovery is not None:
            ctx.pin_recovery("ACME", recovery)
        # Only the current period's fixing is needed: coupons already paid ask for none.
        ctx.set_fixing("EUR-EURIBOR-3M", D(2026, 1, 13), 0.021)
        ctx.insert_floating_security("XS-FRN", note.with_credit_entity("ACME"))
        ctx.insert_floating_security("XS-FRN0", note)
        return ctx

    def npv(ctx, isin):
        book = zz.Book("frn", "EUR")
        book.book(zz.Product(zz.BondRef(isin)).with_notional(FACE), id="N", counterparty="C", trade_date=REF)
        return book.npv(ctx)

    riskless = npv(ctx_for(zz.FlatHazardCurve(REF, 0.0)), "XS-FRN0")
    assert npv(ctx_for(zz.FlatHazardCurve(REF, 0.0)), "XS-FRN") == pytest.approx(riskless, rel=1e-14)
    hazard = 0.03
    risky = npv(ctx_for(zz.FlatHazardCurve(REF, hazard)), "XS-FRN")
    no_recovery = npv(ctx_for(zz.FlatHazardCurve(REF, hazard), 0.0), "XS-FRN")
    assert no_recovery < risky < riskless
    curve = zz.FlatHazardCurve(REF, hazard)
    recovery_leg = risky_value([], D(2030, 1, 15), disc, curve, RECOVERY, FACE)
    assert risky - no_recovery == pytest.approx(recovery_leg, rel=1e-13)
    with pytest.raises(KorvaneError, match="no market recovery pinned for reference entity ACME"):
        npv(ctx_for(curve, None), "XS-FRN")


def test_inflation_linked_bond_values_with_a_recovery_leg():
    index = "CPURNSA"
    months = [D(2015 + k // 12, k % 12 + 1, 1) for k in range(12 * 42)]
    nodes = [(d, 240.0 * (1.0 + 0.0021) ** k) for k, d in enumerate(months)]
    disc = discount()
    curve = zz.FlatHazardCurve(REF, 0.02)
    ctx = market(curve=curve, disc=disc)
    ctx.pin_inflation(index, zz.InflationCurve(REF, nodes))
    for d, v in nodes:
        if d <= D(2026, 1, 1):
            ctx.set_fixing(index, d, v)
    static = zz.InflationBondStatic("US-TIPS", "USD", index, 280.0, 0.02125, 3, "ACT/ACT.ICMA", "6M", 100.0,
                                    D(2024, 2, 15), D(2034, 2, 15)).with_calc_type(65001)
    riskless = zz.InflationLinkedBond.from_static(static).npv(ctx)
    bond = zz.InflationLinkedBond.from_static(static.with_credit_entity("ACME"))
    with_recovery = bond.npv(ctx)
    ctx.pin_recovery("ACME", 0.0)
    flow_leg = bond.npv(ctx)
    assert flow_leg < with_recovery < riskless
    # The recovery leg is paid on the accreted face: 100 x the index ratio of the valuation date (the ratio is
    # read here at its published rounding, hence the tolerance).
    accreted = 100.0 * bond.index_ratio(REF, ctx)
    assert with_recovery - flow_leg == pytest.approx(risky_value([], D(2034, 2, 15), disc, curve, RECOVERY, accreted),
                                                     rel=1e-5)
    ctx.pin_credit("ACME", zz.FlatHazardCurve(REF, 0.0))
    ctx.pin_recovery("ACME", RECOVERY)
    assert bond.npv(ctx) == pytest.approx(riskless, rel=1e-14)


def test_risk_rows_match_central_bumps():
    """Discount pillar rows per unit zero rate and CS01 by CDS quote (through the pinned Jacobian) of a booked
    risky bond against central bumps of 1e-7 (zero rates; quotes with the survival curve recalibrated)."""
    statics = [fixed_static(D(2033, 1, 15))]
    book = zz.Book("credit", "USD")
    book.book(zz.Product(zz.BondRef("XS-ACME")).with_notional(FACE), id="B1", counterparty="C", trade_date=REF)
    ctx = market(statics=statics)
    frame = book.risk(ctx)
    assert frame.npv == pytest.approx(book.npv(ctx), rel=1e-14)
    h = 1e-7

    def bumped_zeros(i, step):
        return [(d, z + (step if k == i else 0.0)) for k, (d, z) in enumerate(ZEROS)]

    rows = {(role, node): value for role, _, node, _, value in frame.pillars()}
    for i in range(len(ZEROS)):
        # The survival curve stays as calibrated: only the discount curve moves.
        curve, _ = survival(jacobian=True)
        up = book.npv(market(curve=curve, disc=discount(bumped_zeros(i, h)), statics=statics))
        down = book.npv(market(curve=curve, disc=discount(bumped_zeros(i, -h)), statics=statics))
        assert rows.get(("discount", i), 0.0) == pytest.approx((up - down) / (2 * h), rel=1e-6, abs=1e-6)
    by_quote = frame.measures([zz.Measure.cs01_bucketed()])["CS01_BUCKETED"]
    assert [label for label, _ in by_quote] == [f"credit:ACME:{d.isoformat()}" for d, _ in survival().nodes()]

    def quoted(i, step):
        spreads = [s + (step if k == i else 0.0) for k, s in enumerate(SPREADS)]
        return book.npv(market(curve=survival(spreads), statics=statics))

    for i, (_, value) in enumerate(by_quote):
        expected = (quoted(i, h) - quoted(i, -h)) / (2 * h) * 1e-4
        assert value == pytest.approx(expected, rel=1e-6, abs=1e-6)


def test_a_bond_stated_as_its_paid_dates_is_worth_its_generated_twin():
    # Saturday 15 January 2033 is paid on Tuesday the 18th (the 17th a holiday): stated as the dates it pays on, the bond accrues and is
    # covered against default to the cycle dates, as its twin is.
    twin = zz.FixedRateBond.from_static(fixed_static(maturity=D(2033, 1, 15)))
    paid = [D(2024, 1, 15)] + twin.cashflow_records()["pay_date"][:-1]
    stated = zz.FixedRateBond.from_static(fixed_static(maturity=paid[-1]).with_schedule(paid))
    assert paid[-1] == D(2033, 1, 18)
    ctx = market()
    assert stated.npv(ctx) == pytest.approx(twin.npv(ctx), rel=1e-14)
