"""A CDS values on any discount curve as on a plain curve holding the same discount factors, sampled daily."""

import datetime as dt
import math
import threading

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
BENDING = 1e-8 * NOTIONAL  # elsewhere read as it bends inside each segment the legs cut: 0.1 per 1e7 of notional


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
    # The daily-sampled curves move the CDS by -36.36 (butterfly) and 42.95 (key rate); the legs, reading the
    # shocked curve as it bends, move it alike (before, flat-forward between the dates read, within a few per cent).
    book = cds_book()
    base = market(BASE)
    want = book.npv(market(daily(shaped(knots).discount))) - book.npv(market(daily(BASE.discount)))
    assert want == pytest.approx(-36.36 if scenario is FLY else 42.95, abs=0.005)
    assert book.npv(scenario.apply(base)) - book.npv(base) == pytest.approx(want, abs=BENDING)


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


# A desk's OIS curve in every scheme that bends between its nodes, calibrated and hand-built, and the curves built
# over one: each is read as it bends inside every segment the legs cut, so the legs are its daily sample's.
SOFR_QUOTES = (("1M", .043), ("3M", .0425), ("6M", .041), ("1Y", .0395), ("2Y", .037), ("3Y", .036), ("5Y", .0355),
               ("7Y", .0358), ("10Y", .0369), ("15Y", .038), ("20Y", .0385), ("30Y", .0385))
ZEROS = [(D(2027, 3, 16), .043), (D(2029, 3, 16), .040), (D(2031, 3, 17), .038), (D(2036, 3, 17), .037),
         (D(2041, 3, 18), .036)]
SAMPLE_END = D(2039, 6, 30)
STEEP = [(D(2026, 6, 16), .021), (D(2026, 9, 16), .011), (D(2027, 3, 16), .0126), (D(2028, 3, 16), .0118),
         (D(2029, 3, 16), .0235), (D(2031, 3, 17), .0174), (D(2046, 3, 16), .0208)]


def sofr(interp):
    ois = zz.template_by_code("USD-SOFR-OIS")
    return zz.calibrate_curve(V, [zz.OisRateHelper(ois, V, t, q) for t, q in SOFR_QUOTES], interp=interp)


def sampled(curve):
    """The curve's own factor on every day to mid-2039, read from today (an FX-implied curve is anchored later)."""
    scale = curve.discount(V)
    days = [V + dt.timedelta(days=k) for k in range(1, (SAMPLE_END - V).days + 1)]
    return zz.DiscountCurve.from_zero_rates(V, [(d, -math.log(curve.discount(d) / scale) / ((d - V).days / 365))
                                                for d in days], interp="LogLinear")


def fx_implied_on_linear_outrights():
    # Its outrights are interpolated as they stand, so one over them bends between their dates.
    funding = zz.FlatForwardCurve(V, 0.04, (zz.DayCountFraction.THIRTY_360, "Continuous"))
    m = zz.MarketContext(V)
    m.pin_discount("USD", funding)
    m.add_rate(zz.ExchangeRate("USD", "EUR", 0.91))
    spot = D(2026, 3, 18)
    outrights = [(spot + dt.timedelta(days=k), 0.91 * math.exp((0.022 - 0.04) * k / 365))
                 for k in (30, 92, 365, 730, 1825, 3650, 5000)]
    return m.fx_implied_curve(outrights, "USD", "EUR", spot_date=spot)


BENDING_CURVES = {
    **{f"SOFR {interp}": (lambda i=interp: sofr(i)) for interp in ("NaturalCubic", "LogCubic", "LinearZero",
                                                                   "Hermite", "LogCubicFlatLong")},
    **{f"hand-built {interp}": (lambda i=interp: zz.DiscountCurve.from_zero_rates(V, ZEROS, interp=i))
       for interp in ("NaturalCubic", "ConvexMonotone")},
    # Short pillars far apart in rate: the monotone-convex forward kinks inside its segments (0.54 per 1e7 off,
    # 0.07 as the first scheme of two, before the kinks' days were cuts).
    "convex monotone, steep front": lambda: zz.DiscountCurve.from_zero_rates(V, STEEP, interp="ConvexMonotone"),
    "convex monotone, then log-linear": lambda: zz.DiscountCurve.from_zero_rates(
        V, STEEP, interp=zz.MixedInterpolation("ConvexMonotone", D(2028, 3, 16), "LogLinear")),
    "simple ACT/365F": lambda: zz.FlatForwardCurve(V, 0.04, (zz.DayCountFraction.ACT_365_FIXED, "Simple")),
    "tilt": lambda: zz.PiecewiseSpreadCurve(sofr("LogLinear"), [(D(2027, 3, 16), -25e-4), (D(2031, 3, 16), 0.0),
                                                                (D(2036, 3, 16), 25e-4)]),
    "fx implied": fx_implied_on_linear_outrights,
}
NAMES = {
    "flat": lambda discount: zz.FlatHazardCurve(V, 0.016),
    "high yield": lambda discount: zz.calibrate_survival_curve(
        V, [zz.CdsRateHelper.spread(V, t, s) for t, s in (("1Y", .08), ("3Y", .065), ("5Y", .055), ("7Y", .05),
                                                           ("10Y", .045))], discount, 0.4),
    "distressed": lambda discount: zz.calibrate_survival_curve(
        V, [zz.CdsRateHelper.spread(V, t, s) for t, s in (("6M", .12), ("1Y", .11), ("3Y", .08), ("5Y", .065),
                                                           ("10Y", .05))], discount, 0.4),
    # A bending name: each contract's own legs rather than the book's shared integrals.
    "log-cubic": lambda discount: zz.SurvivalCurve(V, [(D(2027, 3, 16), 0.98), (D(2031, 3, 16), 0.89),
                                                       (D(2036, 3, 16), 0.74)], interp="LogCubic"),
}
TENORS = ("1Y", "5Y", "10Y", "13Y")


def tenor_book():
    book = zz.Book("c", "USD")
    for tenor in TENORS:
        product = zz.Product("CDS-STANDARD", tenor).with_reference_entity("ACME").with_notional(NOTIONAL)
        book.book(product, id=tenor, counterparty="X", trade_date=V)
    return book


def on_name(discount, survival):
    m = zz.MarketContext(V)
    m.pin_discount("USD", discount)
    m.pin_credit("ACME", survival)
    m.pin_recovery("ACME", 0.4)
    return m


@pytest.mark.parametrize("kind", list(BENDING_CURVES))
def test_a_cds_on_a_bending_discount_curve_is_its_daily_samples_at_every_tenor(kind):
    # Before, read flat-forward between the dates the legs read: a high-yield name over natural-cubic SOFR was
    # 17.88 / 25.10 / 21.00 / 21.08 per 1e7 off at 1Y / 5Y / 10Y / 13Y, linear-zero SOFR up to 42.6, the simple
    # flat forward 0.58 to 5.19, the tilt up to -2.77, the FX-implied curve 0.13 / 0.24 at 5Y / 10Y.
    curve = BENDING_CURVES[kind]()
    sample = sampled(curve)
    book = tenor_book()
    for name, survival_of in NAMES.items():
        survival = survival_of(curve)
        ours = {row[0]: row[2] for row in book.value(on_name(curve, survival)).by_trade}
        plain = {row[0]: row[2] for row in book.value(on_name(sample, survival)).by_trade}
        assert ours == pytest.approx(plain, abs=BENDING), name


def test_a_term_shock_on_a_cubic_curve_and_the_notes_and_indices_on_it_are_their_daily_samples():
    nc = sofr("NaturalCubic")
    shocked = zz.PiecewiseSpreadCurve(nc, KEY_RATE_KNOTS)
    hy = NAMES["high yield"](nc)
    book = tenor_book()
    ours = {row[0]: row[2] for row in book.value(KEY_RATE.apply(on_name(nc, hy))).by_trade}
    assert ours == pytest.approx({row[0]: row[2] for row in book.value(on_name(sampled(shocked), hy)).by_trade},
                                 abs=BENDING)
    index = zz.IndexCds.standard("CDX.NA.IG", V, 44, zz.SwapSide.PAYER, 5, NOTIONAL)
    note = zz.CreditLinkedNote.standard(V, "ACME", "USD", 5, NOTIONAL, 0.05)

    def both(discount):
        ctx = on_name(discount, hy)
        ctx.pin_credit("CDX.NA.IG.44", zz.FlatHazardCurve(V, 0.012))
        ctx.pin_recovery("CDX.NA.IG.44", 0.4)
        return [index.npv(ctx), note.npv(ctx)]
    assert both(nc) == pytest.approx(both(sampled(nc)), abs=BENDING)


ZERO_SHOCKS = {
    "key rate": zz.Scenario("z").key_rate("USD", D(2029, 3, 16), 200, 0.0),
    "butterfly": zz.Scenario("z").butterfly("USD", D(2028, 3, 16), D(2031, 3, 17), D(2036, 3, 17), 0.0, 0.0),
    "pivot tilt": zz.Scenario("z").pivot_tilt("USD", D(2027, 3, 16), D(2029, 3, 16), D(2036, 3, 17), 0.0, 0.0),
    "parallel": zz.Scenario("z").parallel("USD", 0.0),
}


@pytest.mark.parametrize("shock", list(ZERO_SHOCKS))
def test_a_zero_shock_on_a_cubic_curve_values_a_credit_book_as_its_base(shock):
    # Before, the shock's nodes moved where the flat-forward reading cut: a zero key rate moved a 120-trade book
    # by 5.13 through Book.value and Book.risk, a zero butterfly by 0.32. A bending name's contracts, cut where a
    # recorded shock's nodes fall (its rows need them), move by the rule's error there: a cut a day after a node
    # leaves a one-day segment, read log-linear.
    lc = sofr("LogCubic")
    base = on_name(lc, zz.FlatHazardCurve(V, 0.016))
    for name in ("HY", "CUB"):
        base.pin_credit(name, (NAMES["high yield"] if name == "HY" else NAMES["log-cubic"])(lc))
        base.pin_recovery(name, 0.4)
    shocked = ZERO_SHOCKS[shock].apply(base)
    for names, tolerance in ((("ACME", "HY"), 1e-12), (("ACME", "HY", "CUB"), 1e-11)):
        book = zz.Book("c", "USD")
        for i in range(30):
            product = zz.Product("CDS-STANDARD", f"{1 + i % 10}Y").with_reference_entity(names[i % len(names)])
            book.book(product.with_notional(NOTIONAL), id=f"C{i}", counterparty="X",
                      trade_date=V - dt.timedelta(days=7 * i))
        want = book.npv(base)
        risk = book.risk(shocked)
        assert [book.npv(shocked), book.value(shocked).npv, risk.npv] == pytest.approx([want] * 3, rel=tolerance,
                                                                                        abs=0.0), names
        assert risk.scenario_shocks()


def test_rows_on_a_bending_discount_curve_are_central_differences():
    # Shared integrals (a flat hazard) and each contract's own legs (a log-cubic name), a note among them.
    def ctx(zeros, survival=None):
        m = on_name(zz.DiscountCurve.from_zero_rates(V, zeros, interp="NaturalCubic"), zz.FlatHazardCurve(V, 0.016))
        m.pin_credit("CUB", survival or NAMES["log-cubic"](None))
        m.pin_recovery("CUB", 0.4)
        return m
    book = zz.Book("c", "USD")
    for k, (name, tenor) in enumerate([("ACME", "5Y"), ("ACME", "10Y"), ("CUB", "7Y"), ("CUB", "13Y")]):
        product = zz.Product("CDS-STANDARD", tenor).with_reference_entity(name).with_notional(NOTIONAL)
        book.book(product, id=f"T{k}", counterparty="X", trade_date=V - dt.timedelta(days=40))
    note = zz.Product("CDS-STANDARD", "3Y").with_reference_entity("CUB").as_cln().with_fixed_rate(0.04)
    book.book(note.with_notional(NOTIONAL), id="N", counterparty="X", trade_date=V)
    pillars = book.risk(ctx(ZEROS)).pillars()
    rows = {index: value for kind, key, index, _, value in pillars if kind == "discount"}
    h = 1e-6
    for k in range(len(ZEROS)):
        up, down = ([(d, z + (s if i == k else 0.0)) for i, (d, z) in enumerate(ZEROS)] for s in (h, -h))
        assert rows[k] == pytest.approx((book.npv(ctx(up)) - book.npv(ctx(down))) / (2 * h), rel=1e-6, abs=1e-3), k
    cs01 = {date: value for kind, key, _, date, value in pillars if kind == "credit" and key == "CUB"}
    survival = [(D(2027, 3, 16), 0.98), (D(2031, 3, 16), 0.89), (D(2036, 3, 16), 0.74)]
    for k, (d, s) in enumerate(survival):
        t = (d - V).days / 365
        up, down = ([(e, q * math.exp(-b * t) if i == k else q) for i, (e, q) in enumerate(survival)] for b in (h, -h))
        moved = [book.npv(ctx(ZEROS, zz.SurvivalCurve(V, p, interp="LogCubic"))) for p in (up, down)]
        assert cs01[d] == pytest.approx((moved[0] - moved[1]) / (2 * h), rel=1e-6, abs=1e-3), d


# The distressed name sampled at six pillars, over SOFR's natural-cubic zero rates at twelve nodes.
ROW_NODES = [D(2026, 4, 22), D(2026, 6, 23), D(2026, 9, 22), D(2027, 3, 22), D(2028, 3, 22), D(2029, 3, 21),
             D(2031, 3, 20), D(2033, 3, 22), D(2036, 3, 20), D(2041, 3, 20), D(2046, 3, 21), D(2056, 3, 22)]


@pytest.fixture(scope="module")
def distressed_pillars():
    nc = sofr("NaturalCubic")
    zeros = [(d, -math.log(nc.discount(d)) * 365 / (d - V).days) for d in ROW_NODES]
    quotes = (("6M", .30), ("1Y", .20), ("3Y", .12), ("5Y", .10), ("10Y", .085))
    name = zz.calibrate_survival_curve(V, [zz.CdsRateHelper.spread(V, t, s) for t, s in quotes], nc, 0.4)
    days = [V + dt.timedelta(days=k) for k in (182, 365, 1096, 1826, 2557, 3653)]
    return zeros, [(d, name.survival_probability(d)) for d in days]


@pytest.mark.parametrize("survival, discount", [("LogCubic", "NaturalCubic"), ("Hermite", "LogCubic"),
                                                ("LogHermite", "LinearZero"), ("NaturalCubic", "Hermite"),
                                                ("LinearZero", "LogCubicFlatLong"), ("flat", "NaturalCubic")])
def test_every_row_of_a_bending_name_over_a_bending_curve_is_its_central_difference(survival, discount,
                                                                                  distressed_pillars):
    # Where both curves bend, the legs gain a term of the two bends together. Its partials were left out of the
    # rows: the 1Y row over natural-cubic SOFR read -19,061.88 against the central difference's -19,162.61.
    # Each contract alone on a bending name, the shared integrals on a flat hazard.
    zeros, pillars = distressed_pillars
    h = 1e-6

    def ctx(moved_zeros=zeros, moved_pillars=pillars):
        curve = zz.DiscountCurve.from_zero_rates(V, moved_zeros, interp=discount)
        name = (zz.FlatHazardCurve(V, 0.05) if survival == "flat"
                else zz.SurvivalCurve(V, moved_pillars, interp=survival))
        return on_name(curve, name)

    def bumped(points, k, move):
        return [(d, move(v) if i == k else v) for i, (d, v) in enumerate(points)]

    for tenor, seasoned in (("1Y", 0), ("5Y", 0), ("10Y", 200)):
        book = zz.Book("c", "USD")
        product = zz.Product("CDS-STANDARD", tenor).with_reference_entity("ACME").with_notional(NOTIONAL)
        book.book(product, id="C", counterparty="X", trade_date=V - dt.timedelta(days=seasoned))
        pillars_of = book.risk(ctx()).pillars()
        rows = ({("discount", d): 0.0 for d in ROW_NODES} | {("credit", d): 0.0 for d, _ in pillars} |
                {(r[0], r[3]): r[4] for r in pillars_of})
        central = {}
        for k, (d, _) in enumerate(zeros):
            up, down = (book.npv(ctx(bumped(zeros, k, lambda z, s=s: z + s))) for s in (h, -h))
            central[("discount", d)] = (up - down) / (2 * h)
        if survival != "flat":
            for k, (d, _) in enumerate(pillars):
                t = (d - V).days / 365
                up, down = (book.npv(ctx(moved_pillars=bumped(pillars, k, lambda q, s=s: q * math.exp(-s * t))))
                            for s in (h, -h))
                central[("credit", d)] = (up - down) / (2 * h)
        largest = max(abs(v) for v in central.values())
        assert {key: rows[key] for key in central} == pytest.approx(central, rel=1e-7, abs=1e-7 * largest), tenor


def test_contracts_on_their_own_legs_over_bending_curves_read_as_alone_from_many_threads():
    # Each segment's reading of a bending discount curve is kept for every contract cutting there: a book read
    # over two curves in turn, from four threads at once, gives each trade the value and rows it has alone.
    curves = {"USD": sofr("NaturalCubic"), "EUR": zz.DiscountCurve.from_zero_rates(V, ZEROS, interp="ConvexMonotone")}
    m = zz.MarketContext(V)
    for ccy, curve in curves.items():
        m.pin_discount(ccy, curve)
    m.add_rate(zz.ExchangeRate("EUR", "USD", 1.1))
    for name in ("CUB", "HY"):
        m.pin_credit(name, NAMES["log-cubic" if name == "CUB" else "high yield"](curves["USD"]))
        m.pin_recovery(name, 0.4)
    products = []
    for k in range(40):
        product = zz.Product("CDS-STANDARD", f"{1 + k % 10}Y").with_reference_entity(("CUB", "HY")[k % 2])
        products.append(product.with_notional(NOTIONAL).with_currency(("USD", "EUR")[k // 2 % 2]))
    book = zz.Book("c", "USD")
    for k, product in enumerate(products):
        book.book(product, id=f"T{k}", counterparty="X", trade_date=V - dt.timedelta(days=11 * k))

    def read():
        risk = book.risk(m)
        return [row[2] for row in book.value(m).by_trade], risk.npv, sorted(risk.pillars())

    alone = []
    for k, product in enumerate(products):
        single = zz.Book("c", "USD")
        single.book(product, id=f"T{k}", counterparty="X", trade_date=V - dt.timedelta(days=11 * k))
        alone.append(single.value(m).by_trade[0][2])
    expected = read()
    assert expected[0] == alone
    seen = []
    threads = [threading.Thread(target=lambda: seen.extend(read() for _ in range(3))) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert seen == [expected] * 12
