"""A CDS values on any discount curve as on a plain curve holding the same discount factors, sampled daily."""

import datetime as dt
import math

import pytest

import zadezozad as zz

D = dt.date
V = D(2026, 3, 16)
LATER = D(2026, 9, 16)
BASE = zz.DiscountCurve.from_zero_rates(V, [(D(2027, 3, 16), .043), (D(2029, 3, 16), .040), (D(2031, 3, 17), .038),
                                            (D(2036, 3, 17), .037)])
OTHER = zz.DiscountCurve.from_zero_rates(V, [(D(2026, 9, 16), .002), (D(2028, 3, 16), -.001), (D(2033, 3, 16), .001)])
NOTIONAL = 1e7
EXACT = 1e-6          # on a curve log-linear between its nodes the legs integrate it as its daily sample does
BENDING = 2e-7 * NOTIONAL  # elsewhere flat-forward between the dates the legs read: a few parts in 1e7 of notional


def market(curve, ccy="USD"):
    m = zz.MarketContext(V)
    m.pin_discount(ccy, curve)
    m.pin_credit("ACME", zz.FlatHazardCurve(V, 0.016))
    m.pin_recovery("ACME", 0.4)
    return m


def daily(discount):
    """A plain log-linear curve through `discount` on every day to mid-2032, then on its long end."""
    dates = [V + dt.timedelta(days=k) for k in range(1, (D(2032, 6, 30) - V).days + 1)] + [D(2036, 3, 17)]
    return zz.DiscountCurve.from_zero_rates(V, [(d, -math.log(discount(d)) / ((d - V).days / 365)) for d in dates])


def shaped(knots):
    """The base under a zero-rate shift linear between the knots and flat outside: a term shock's factors."""
    return zz.PiecewiseSpreadCurve(BASE, knots)


def cds_book(ccy="USD"):
    product = zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(NOTIONAL)
    book = zz.Book("c", ccy)
    book.book(product if ccy == "USD" else product.with_currency(ccy), id="C", counterparty="X", trade_date=V)
    return book


FLY = zz.Scenario("fly").butterfly("USD", D(2028, 3, 16), D(2031, 3, 17), D(2036, 3, 17), 5.0, -8.0)
FLY_KNOTS = [(D(2028, 3, 16), 5e-4), (D(2031, 3, 17), -8e-4), (D(2036, 3, 17), 5e-4)]
KEY_RATE = zz.Scenario("k").key_rate("USD", D(2031, 3, 17), 365, 10.0)
KEY_RATE_KNOTS = [(D(2030, 3, 17), 0.0), (D(2031, 3, 17), 1e-3), (D(2032, 3, 16), 0.0)]
FX = zz.DiscountCurve.from_fx_forwards(V, 1.1, BASE, [(D(2026, 9, 18), 1.105), (D(2027, 3, 18), 1.11),
                                                      (D(2029, 3, 19), 1.13), (D(2031, 3, 18), 1.16),
                                                      (D(2036, 3, 18), 1.2)], "USD", "EUR")
STEP = zz.StepForwardCurve.from_zero_rates(
    V, [(D(2026, 4, 29), "meeting:FED"), (D(2026, 6, 17), "meeting:FED"), (D(2027, 3, 16), "anon"),
        (D(2031, 3, 17), "anon"), (D(2036, 3, 17), "anon")], [0.043, 0.042, 0.041, 0.039, 0.037])

REPO = [(D(2026, 6, 16), -0.002), (D(2027, 3, 16), -0.0015), (D(2031, 3, 17), -0.001)]

# Step schemes hold the factor between pillars and jump at them: the legs read each jump as a daily sample does.
STEP_PILLARS = [(D(2026, 6, 16), .041), (D(2027, 3, 16), .043), (D(2029, 3, 16), .040), (D(2031, 3, 17), .038),
                (D(2036, 3, 17), .037)]


def step_curve(interp):
    return zz.DiscountCurve.from_zero_rates(V, STEP_PILLARS, interp=interp)


def on_curve(curve, tolerance, ccy="USD", anchor=None):
    # A curve anchored after today (the FX-implied curve, at spot) is valued re-anchored at today.
    scale = curve.discount(anchor) if anchor else 1.0
    return lambda: (market(curve, ccy), market(daily(lambda d: curve.discount(d) / scale), ccy), tolerance)


def shocked(scenario, knots, tolerance):
    return lambda: (scenario.apply(market(BASE)), market(daily(shaped(knots).discount)), tolerance)


def rolled(mode, scenario=None, knots=None, tolerance=EXACT):
    def build():
        ours = market(BASE) if scenario is None else scenario.apply(market(BASE))
        plain = market(daily((shaped(knots) if knots else BASE).discount))
        return ours.roll_to(LATER, mode), plain.roll_to(LATER, mode), tolerance
    return build


KINDS = {
    "flat spread": on_curve(zz.FlatSpreadCurve(BASE, 1e-3), EXACT),
    "piecewise spread, zero": on_curve(zz.PiecewiseSpreadCurve(BASE, [(D(2040, 1, 1), 0.0)]), EXACT),
    "piecewise spread, even": on_curve(zz.PiecewiseSpreadCurve(BASE, [(D(2027, 1, 1), 1e-3), (D(2030, 1, 1), 1e-3)]),
                                       EXACT),
    "piecewise spread, sloped": on_curve(zz.PiecewiseSpreadCurve(BASE, [(D(2027, 1, 1), 1e-3), (D(2030, 1, 1), -5e-4)]),
                                         BENDING),
    "step forward": on_curve(STEP, EXACT),
    "forward flat": on_curve(step_curve("ForwardFlat"), EXACT),
    "backward flat": on_curve(step_curve("BackwardFlat"), EXACT),
    "log-linear, then forward flat": on_curve(step_curve(zz.MixedInterpolation("LogLinear", D(2027, 3, 16),
                                                                               "ForwardFlat")), EXACT),
    "backward flat, then log-linear": on_curve(step_curve(zz.MixedInterpolation("BackwardFlat", D(2029, 3, 16),
                                                                                "LogLinear")), EXACT),
    "composed": on_curve(zz.ComposedDiscountCurve(BASE, OTHER), EXACT),
    "ratio": on_curve(zz.DiscountRatioCurve(BASE, OTHER, STEP), EXACT),
    "fx implied": on_curve(FX, BENDING, "EUR", anchor=V),
    "repo": on_curve(zz.repo_curve_over(BASE, zz.repo_curve_from_spread_quotes(V, REPO)), BENDING),
    "parallel shift": shocked(zz.Scenario("p").parallel("USD", 10.0), [(D(2030, 1, 1), 1e-3)], EXACT),
    "key rate": shocked(KEY_RATE, KEY_RATE_KNOTS, BENDING),
    "butterfly": shocked(FLY, FLY_KNOTS, BENDING),
    "pivot tilt": shocked(zz.Scenario("t").pivot_tilt("USD", D(2027, 3, 16), D(2029, 3, 16), D(2036, 3, 17),
                                                      -10.0, 15.0),
                          [(D(2027, 3, 16), -1e-3), (D(2029, 3, 16), 0.0), (D(2036, 3, 17), 1.5e-3)], BENDING),
    "rolled rigid": rolled("rigid"),
    "rolled implied": rolled("implied"),
    "butterfly, then rolled rigid": rolled("rigid", FLY, FLY_KNOTS, BENDING),
    "butterfly, then rolled implied": rolled("implied", FLY, FLY_KNOTS, BENDING),
}


@pytest.mark.parametrize("kind", list(KINDS))
def test_a_cds_values_on_a_curve_as_on_its_daily_sample(kind):
    ours, plain, tolerance = KINDS[kind]()
    ccy = "EUR" if kind == "fx implied" else "USD"
    book = cds_book(ccy)
    assert book.npv(ours) == pytest.approx(book.npv(plain), abs=tolerance)


@pytest.mark.parametrize("interp", ["ForwardFlat", "BackwardFlat"])
def test_a_step_curve_values_as_its_daily_sample_at_every_tenor(interp):
    # Before the legs read the jumps: 118 to 1,885 (forward flat) and 365 to 3,291 (backward flat) per 1e7 off.
    curve = step_curve(interp)
    days = [V + dt.timedelta(days=k) for k in range(1, (D(2036, 9, 30) - V).days + 1)]
    sampled = zz.DiscountCurve.from_zero_rates(V, [(d, -math.log(curve.discount(d)) / ((d - V).days / 365))
                                                   for d in days])
    book = zz.Book("c", "USD")
    for years in range(1, 11):
        product = zz.Product("CDS-STANDARD", f"{years}Y").with_reference_entity("ACME").with_notional(NOTIONAL)
        book.book(product, id=f"{years}Y", counterparty="X", trade_date=V)
    ours = {row[0]: row[2] for row in book.value(market(curve)).by_trade}
    plain = {row[0]: row[2] for row in book.value(market(sampled)).by_trade}
    assert ours == pytest.approx(plain, abs=EXACT)
    # The daily samples' 5Y figures (before: -21,872.59 and -19,823.16 on the step curves).
    assert ours["5Y"] == pytest.approx(-20627.70 if interp == "ForwardFlat" else -18013.01, abs=0.005)


def test_a_wrapper_of_unchanged_factors_values_as_its_base():
    book = cds_book()
    wrapped = [zz.FlatSpreadCurve(BASE, 0.0), zz.PiecewiseSpreadCurve(BASE, [(D(2040, 1, 1), 0.0)])]
    assert [book.npv(market(c)) for c in [BASE] + wrapped] == pytest.approx([-20492.77] * 3, abs=0.005)
    assert [book.npv(market(c)) for c in wrapped] == pytest.approx([book.npv(market(BASE))] * 2, abs=EXACT)


@pytest.mark.parametrize("scenario, knots", [(FLY, FLY_KNOTS), (KEY_RATE, KEY_RATE_KNOTS)])
def test_a_term_shocks_move_is_the_shocked_curves(scenario, knots):
    # The daily-sampled curves move the CDS by -36.36 (butterfly) and 42.95 (key rate); the legs, integrating
    # flat-forward between the dates they read, come within a few per cent.
    book = cds_book()
    base = market(BASE)
    want = book.npv(market(daily(shaped(knots).discount))) - book.npv(market(daily(BASE.discount)))
    assert want == pytest.approx(-36.36 if scenario is FLY else 42.95, abs=0.005)
    assert book.npv(scenario.apply(base)) - book.npv(base) == pytest.approx(want, rel=0.05)


def test_index_cds_and_notes_read_the_curve_as_the_cds_legs_do():
    index = zz.IndexCds.standard("CDX.NA.IG", V, 44, zz.SwapSide.PAYER, 5, NOTIONAL)
    note = zz.CreditLinkedNote.standard(V, "ACME", "USD", 5, 1e6, 0.05)

    def both(ctx):
        ctx.pin_credit("CDX.NA.IG.44", zz.FlatHazardCurve(V, 0.012))
        ctx.pin_recovery("CDX.NA.IG.44", 0.4)
        return [index.npv(ctx), note.npv(ctx)]
    assert both(market(STEP)) == pytest.approx(both(market(daily(STEP.discount))), abs=EXACT)
    assert both(FLY.apply(market(BASE))) == pytest.approx(both(market(daily(shaped(FLY_KNOTS).discount))),
                                                          abs=BENDING)


# Wrappers over the base with their own knots, stepped: each jumps on its knots' days, which the legs read.
SPREAD_KNOTS = [(D(2027, 1, 1), 1e-3), (D(2029, 6, 1), -5e-4), (D(2033, 1, 3), 8e-4)]
FX_OUTRIGHTS = [(D(2026, 9, 18), 1.105), (D(2027, 3, 18), 1.11), (D(2029, 3, 19), 1.13), (D(2031, 3, 18), 1.16),
                (D(2036, 3, 18), 1.2), (D(2040, 3, 19), 1.25)]
REPO_STEPS = [(D(2026, 6, 16), -0.002), (D(2027, 3, 16), -0.0015), (D(2031, 3, 17), -0.001), (D(2034, 3, 16), 0.0005)]
STEPPED = {
    "spread": lambda interp: zz.PiecewiseSpreadCurve(BASE, SPREAD_KNOTS, interp=interp),
    "fx implied": lambda interp: zz.DiscountCurve.from_fx_forwards(V, 1.1, BASE, FX_OUTRIGHTS, "USD", "EUR",
                                                                    spot_date=V, interp=interp),
    "repo, continuous": lambda interp: zz.repo_curve_over(
        BASE, zz.repo_curve_from_spread_quotes(V, REPO_STEPS, "continuous", interp)),
    "repo, simple": lambda interp: zz.repo_curve_over(
        BASE, zz.repo_curve_from_spread_quotes(V, REPO_STEPS, "simpleact360", interp)),
}


def sampled_to_2037(curve):
    days = [V + dt.timedelta(days=k) for k in range(1, (D(2037, 6, 30) - V).days + 1)]
    return zz.DiscountCurve.from_zero_rates(V, [(d, -math.log(curve.discount(d)) / ((d - V).days / 365))
                                                for d in days])


@pytest.mark.parametrize("interp", ["ForwardFlat", "BackwardFlat"])
@pytest.mark.parametrize("kind", list(STEPPED))
def test_a_stepped_wrapper_values_as_its_daily_sample(kind, interp):
    # Before the wrappers reported their jumps the 5Y book was 38.68 (spread), -55.43 (fx implied) and up to
    # 41.95 (repo) per 1e7 off its sample; the book's shared path up to 68.5.
    curve = STEPPED[kind](interp)
    ours, plain = market(curve), market(sampled_to_2037(curve))
    book = zz.Book("c", "USD")
    for years in (1, 3, 5, 7, 10):
        product = zz.Product("CDS-STANDARD", f"{years}Y").with_reference_entity("ACME").with_notional(NOTIONAL)
        book.book(product, id=f"{years}Y", counterparty="X", trade_date=V - dt.timedelta(days=40))
    # The book shares the flat hazard's integrals; a contract alone takes the legs of its own.
    shared = {row[0]: row[2] for row in book.value(ours).by_trade}
    assert shared == pytest.approx({row[0]: row[2] for row in book.value(plain).by_trade}, abs=EXACT)
    for years in (1, 5, 10):
        contract = zz.Cds.standard_isda(V, "ACME", "USD", zz.SwapSide.PAYER, years, NOTIONAL, 0.01)
        assert contract.npv(ours) == pytest.approx(contract.npv(plain), abs=EXACT), years
    index = zz.IndexCds.standard("CDX.NA.IG", V, 44, zz.SwapSide.PAYER, 5, NOTIONAL)
    note = zz.CreditLinkedNote.standard(V, "ACME", "USD", 5, 1e6, 0.05)
    for ctx in (ours, plain):
        ctx.pin_credit("CDX.NA.IG.44", zz.FlatHazardCurve(V, 0.012))
        ctx.pin_recovery("CDX.NA.IG.44", 0.4)
    assert [index.npv(ours), note.npv(ours)] == pytest.approx([index.npv(plain), note.npv(plain)], abs=EXACT)
    if kind == "fx implied":
        # Through the door of the currency it implies, a book in that currency reads it alike.
        eur = cds_book("EUR")
        assert eur.npv(market(curve, "EUR")) == pytest.approx(eur.npv(market(sampled_to_2037(curve), "EUR")),
                                                             abs=EXACT)


DERIVED = {
    "shifted, then rolled rigid": lambda ctx: zz.Scenario("p").parallel("USD", 10.0).apply(ctx).roll_to(LATER, "rigid"),
    "rolled implied": lambda ctx: ctx.roll_to(LATER, "implied"),
}


@pytest.mark.parametrize("interp", ["ForwardFlat", "BackwardFlat"])
@pytest.mark.parametrize("kind", list(STEPPED))
def test_a_stepped_wrapper_on_a_derived_market_values_as_its_daily_sample(kind, interp):
    # A shift and a roll wrap the stepped curve again (or move its knots): its jumps must still reach the legs.
    curve = STEPPED[kind](interp)
    sample = sampled_to_2037(curve)
    traded = V - dt.timedelta(days=40)
    book = zz.Book("c", "USD")
    for years in (1, 5, 10):
        product = zz.Product("CDS-STANDARD", f"{years}Y").with_reference_entity("ACME").with_notional(NOTIONAL)
        book.book(product, id=f"{years}Y", counterparty="X", trade_date=traded)
    contract = zz.Cds.standard_isda(traded, "ACME", "USD", zz.SwapSide.PAYER, 5, NOTIONAL, 0.01)
    for name, derive in DERIVED.items():
        ours, plain = derive(market(curve)), derive(market(sample))
        # The book shares the flat hazard's integrals; the contract alone takes the legs of its own.
        assert {row[0]: row[2] for row in book.value(ours).by_trade} == pytest.approx(
            {row[0]: row[2] for row in book.value(plain).by_trade}, abs=EXACT), name
        assert contract.npv(ours) == pytest.approx(contract.npv(plain), abs=EXACT), name
