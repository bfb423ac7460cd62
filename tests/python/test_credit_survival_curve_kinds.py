"""Credit contracts value on any survival curve as on a curve holding the same survival on every day, log-linear
between days: a curve that steps, or whose hazard is flat in a time that does not run with days, to the rounding;
one that bends between its pillars to a part in 1e7 of notional, whichever discount curve it meets."""

import datetime as dt
import math

import pytest

import zadezozad as zz

D = dt.date
V = D(2026, 3, 16)
MID = D(2026, 6, 16)
LATER = D(2026, 9, 16)
LAST = D(2039, 6, 30)  # past every date a 13Y contract reads
NOTIONAL = 1e7
EXACT = 1e-6     # steps and day-count kinks are read on the days a daily sample reads them
BENDING = 1.0    # a bending curve is read as it bends, whatever dates the legs and the discount curve cut at
DISCOUNT_BENDING = 0.1  # a bending discount curve is read as it bends inside each segment the legs cut
BASE = zz.DiscountCurve.from_zero_rates(V, [(D(2026, 6, 16), .041), (D(2027, 3, 16), .043), (D(2029, 3, 16), .040),
                                            (D(2031, 3, 17), .038), (D(2036, 3, 17), .037), (D(2046, 3, 16), .036)])
PILLARS = [(D(2027, 3, 20), 0.985), (D(2031, 3, 20), 0.92), (D(2036, 3, 20), 0.85)]
DAYS = [V + dt.timedelta(days=k) for k in range(1, (LAST - V).days + 1)]
STEPS = ("LogLinear", "ForwardFlat", "BackwardFlat")
BENDS = ("LinearZero", "LogCubic", "NaturalCubic", "LogHermite", "Hermite", "LogCubicFlatLong", "CubicFlatLong",
         "ConvexMonotone")
DAY_COUNTS = ("ACT_360", "ACT_365_FIXED", "NL_365", "THIRTY_360", "THIRTY_E_360", "THIRTY_E_360_ISDA",
              "ACT_ACT_ISDA", "ACT_ACT_ICMA", "ACT_ACT_AFB", "BUS_252")


def daily_of(discount):
    """`discount`'s factors on every day: a discount curve whose nodes cut every integral at every day."""
    return zz.DiscountCurve.from_zero_rates(V, [(d, -math.log(discount.discount(d)) / ((d - V).days / 365))
                                                for d in DAYS])


@pytest.fixture(scope="module")
def daily_discount():
    return daily_of(BASE)


def sampled(survival, start=V):
    """`survival` (a curve, or a function of the date) on every day from `start`, log-linear between days."""
    read = survival if callable(survival) else survival.survival_probability
    return zz.SurvivalCurve(start, [(start + dt.timedelta(days=k), read(start + dt.timedelta(days=k)))
                                    for k in range(1, (LAST - start).days + 1)])


def market(survival, discount=BASE, entities=("ACME",)):
    m = zz.MarketContext(V)
    m.pin_discount("USD", discount)
    for name in entities:
        m.pin_credit(name, survival)
        m.pin_recovery(name, 0.4)
    return m


def book_of(*products):
    book = zz.Book("c", "USD")
    for k, product in enumerate(products):
        book.book(product.with_notional(NOTIONAL), id=f"T{k}", counterparty="X", trade_date=V)
    return book


def cds(tenor, name="ACME"):
    return zz.Product("CDS-STANDARD", tenor).with_reference_entity(name)


def by_trade(book, ctx):
    return {row[0]: row[2] for row in book.value(ctx).by_trade}


def calibrated():
    quotes = [("1Y", .004), ("3Y", .007), ("5Y", .01), ("10Y", .014)]
    return zz.calibrate_survival_curve(V, [zz.CdsRateHelper.spread(V, t, s) for t, s in quotes], BASE, 0.4)


KINDS = {
    **{f"{interp}": (lambda i=interp: zz.SurvivalCurve(V, PILLARS, interp=i), EXACT) for interp in STEPS},
    **{f"{interp}": (lambda i=interp: zz.SurvivalCurve(V, PILLARS, interp=i), BENDING) for interp in BENDS},
    **{f"flat hazard {dc}": (lambda c=dc: zz.FlatHazardCurve(V, 0.016, getattr(zz.DayCountFraction, c)), EXACT)
       for dc in DAY_COUNTS},
    "log-linear 30/360": (lambda: zz.SurvivalCurve(V, PILLARS, zz.DayCountFraction.THIRTY_360), EXACT),
    "forward flat ACT/ACT AFB": (lambda: zz.SurvivalCurve(V, PILLARS, zz.DayCountFraction.ACT_ACT_AFB,
                                                          "ForwardFlat"), EXACT),
    "backward flat BUS/252": (lambda: zz.SurvivalCurve(V, PILLARS, zz.DayCountFraction.BUS_252, "BackwardFlat"),
                              EXACT),
    "log-cubic 30/360": (lambda: zz.SurvivalCurve(V, PILLARS, zz.DayCountFraction.THIRTY_360, "LogCubic"), BENDING),
    "calibrated": (calibrated, EXACT),
}


@pytest.mark.parametrize("kind", list(KINDS))
def test_a_cds_values_on_a_survival_curve_as_on_its_daily_sample(kind, daily_discount):
    # Before the legs read where the curve bends, steps and counts time, on the plain discount curve, 5Y / 10Y:
    # log-cubic +135.86 / -401.59, natural cubic +144.99 / -877.48, log-cubic flat-long +260.14 / -4,503.56,
    # forward flat +19.62 / +51.78, backward flat -375.60 / -340.90, flat hazard on 30/360 +33.60 / +69.52.
    build, tolerance = KINDS[kind]
    curve = build()
    book = book_of(cds("5Y"), cds("10Y"))
    for discount in (BASE, daily_discount):
        ours, plain = by_trade(book, market(curve, discount)), by_trade(book, market(sampled(curve), discount))
        assert ours == pytest.approx(plain, abs=tolerance), discount is BASE


SHAPES = {  # name: (reference date, pillars)
    "seven pillars": (V, [(D(2026, 9, 20), 0.997), (D(2027, 3, 20), 0.993), (D(2028, 3, 20), 0.982),
                          (D(2029, 3, 20), 0.968), (D(2031, 3, 20), 0.93), (D(2033, 3, 20), 0.885),
                          (D(2036, 3, 20), 0.81)]),
    "steep front": (D(2026, 1, 31), [(D(2026, 2, 28), 0.99), (D(2026, 5, 31), 0.98), (D(2031, 8, 31), 0.9),
                                     (D(2036, 2, 29), 0.84)]),
}


# The schemes on zero rates overshoot the steep front into a rising survival, which no daily sample holds.
ZERO_RATE_SCHEMES = ("LinearZero", "NaturalCubic", "Hermite", "CubicFlatLong")


@pytest.mark.parametrize("shape, interp", [(shape, interp) for shape in SHAPES for interp in BENDS
                                           if shape != "steep front" or interp not in ZERO_RATE_SCHEMES])
def test_a_bending_curve_is_read_as_it_bends_wherever_the_legs_cut(shape, interp, daily_discount):
    # Read flat-hazard between the dates the legs read, log-cubic was off its daily sample by +5.02 / +25.43 /
    # +34.97 per 1e7 at 1Y / 5Y / 10Y on seven pillars and -67.88 / -52.74 / -59.05 on the steep front, and 0.00 on
    # the daily-sampled discount curve, whose nodes cut every day.
    start, pillars = SHAPES[shape]
    curve = zz.SurvivalCurve(start, pillars, interp=interp)
    book = book_of(*(cds(t) for t in ("1Y", "5Y", "10Y", "13Y")))
    plain_curve = sampled(curve, start)
    for discount in (BASE, daily_discount):
        ours, plain = by_trade(book, market(curve, discount)), by_trade(book, market(plain_curve, discount))
        assert ours == pytest.approx(plain, abs=BENDING), discount is BASE


@pytest.mark.parametrize("day_count", ["ACT_365_FIXED", "THIRTY_360", "ACT_ACT_ISDA", "BUS_252"])
def test_a_monotone_convex_curve_is_cut_where_its_form_changes(day_count, daily_discount):
    # Inside a segment the scheme can change its form, its forward's slope kinking there; read smooth across that
    # point, the steep front was 0.036 per 1e7 off its daily sample on the plain discount curve.
    start, pillars = SHAPES["steep front"]
    curve = zz.SurvivalCurve(start, pillars, getattr(zz.DayCountFraction, day_count), "ConvexMonotone")
    book = book_of(*(cds(t) for t in ("1Y", "5Y", "10Y", "13Y")))
    plain_curve = sampled(curve, start)
    for discount in (BASE, daily_discount):
        ours, plain = by_trade(book, market(curve, discount)), by_trade(book, market(plain_curve, discount))
        assert ours == pytest.approx(plain, abs=0.015), discount is BASE


def test_the_figures_of_a_stepping_and_a_day_count_curve_no_longer_hang_on_the_discount_nodes(daily_discount):
    twin = zz.PiecewiseSpreadCurve(BASE, [(D(2027, 1, 1), 1e-12), (D(2030, 1, 1), -1e-12)])  # BASE's factors, bending
    book = book_of(cds("10Y"))
    for curve in (zz.SurvivalCurve(V, PILLARS, interp="BackwardFlat"),
                  zz.FlatHazardCurve(V, 0.016, zz.DayCountFraction.THIRTY_360)):
        values = [book.npv(market(curve, discount)) for discount in (BASE, twin, daily_discount)]
        # The twin's spread of 1e-12 moves the factors themselves by up to 1e-11: 1.4e-6 of this figure.
        assert values == pytest.approx([values[2]] * 3, abs=1e-5)
    # The daily sample's figures, unchanged by the legs.
    cubic = zz.SurvivalCurve(V, PILLARS, interp="LogCubic")
    assert book.npv(market(cubic)) == pytest.approx(-24791.08, abs=0.005)
    assert book.npv(market(sampled(cubic))) == pytest.approx(-24791.08, abs=0.005)


def test_log_linear_survival_on_days_keeps_its_figures():
    # Calibrated and flat hazards in ACT/365F and ACT/360 integrate in closed form between their pillars, as before.
    book = book_of(cds("5Y"), cds("10Y"))
    figures = {"calibrated": calibrated(), "flat ACT/365F": zz.FlatHazardCurve(V, 0.016),
               "flat ACT/360": zz.FlatHazardCurve(V, 0.016, zz.DayCountFraction.ACT_360),
               "log-linear ACT/360": zz.SurvivalCurve(V, PILLARS, zz.DayCountFraction.ACT_360)}
    expected = {"calibrated": 301299.0669751891, "flat ACT/365F": -57754.23271003544,
                "flat ACT/360": -42018.99937641601, "log-linear ACT/360": -31975.573754980658}
    assert {k: book.npv(market(c)) for k, c in figures.items()} == pytest.approx(expected, abs=1e-8)


WRAPPED = {
    "forward flat": (lambda: zz.SurvivalCurve(V, PILLARS, interp="ForwardFlat"), "ACT_365_FIXED", EXACT),
    "backward flat 30/360": (lambda: zz.SurvivalCurve(V, PILLARS, zz.DayCountFraction.THIRTY_360, "BackwardFlat"),
                             "THIRTY_360", EXACT),
    "flat hazard ACT/ACT": (lambda: zz.FlatHazardCurve(V, 0.016, zz.DayCountFraction.ACT_ACT_ISDA), "ACT_ACT_ISDA",
                            EXACT),
    "log-cubic": (lambda: zz.SurvivalCurve(V, PILLARS, interp="LogCubic"), "ACT_365_FIXED", BENDING),
}


@pytest.mark.parametrize("kind", list(WRAPPED))
def test_a_hazard_shock_and_a_roll_keep_reading_the_curve_as_its_daily_sample(kind):
    build, day_count, tolerance = WRAPPED[kind]
    curve = build()
    book = book_of(cds("5Y"), cds("10Y"))
    # A hazard shift runs in the curve's own time, so its daily sample is taken of the shifted survival.
    shift = 7.5e-4
    shifted = sampled(lambda d: curve.survival_probability(d) *
                      math.exp(-shift * zz.year_fraction(getattr(zz.DayCountFraction, day_count), V, d)))
    shocked = zz.Scenario("h").hazard("ACME", shift * 1e4).apply(market(curve))
    assert by_trade(book, shocked) == pytest.approx(by_trade(book, market(shifted)), abs=tolerance)
    for mode in ("rigid", "implied"):
        ours = market(curve).roll_to(LATER, mode)
        plain = market(sampled(curve)).roll_to(LATER, mode)
        assert by_trade(book, ours) == pytest.approx(by_trade(book, plain), abs=tolerance), mode


@pytest.mark.parametrize("day_count", ["THIRTY_360", "ACT_ACT_ISDA"])
@pytest.mark.parametrize("mode", ["rigid", "implied"])
def test_a_hazard_shock_carried_under_rolls_is_read_where_its_own_time_steps(day_count, mode):
    # A shock laid after a first roll runs in the day count's time from that roll's date; an implied roll after it
    # reads that time as many days on as it moves the curve, so it changes its step on other days than the curve
    # beneath. Read as bending between the dates the legs read, the implied roll's CDS were off their daily sample
    # by +0.077 / +0.149 per 1e7 (5Y / 10Y) on 30/360 and +2e-6 / +1.4e-4 on ACT/ACT ISDA.
    dc = getattr(zz.DayCountFraction, day_count)
    curve = zz.FlatHazardCurve(V, 0.016, dc)
    book = book_of(cds("5Y"), cds("10Y"))
    shift = 7.5e-4
    shock = zz.Scenario("h").hazard("ACME", shift * 1e4)
    # Shocked, then rolled.
    shifted = sampled(lambda d: curve.survival_probability(d) * math.exp(-shift * zz.year_fraction(dc, V, d)))
    ours = by_trade(book, shock.apply(market(curve)).roll_to(LATER, mode))
    assert ours == pytest.approx(by_trade(book, market(shifted).roll_to(LATER, mode)), abs=EXACT)
    # Rolled, shocked in the rolled curve's time, rolled again.
    ours = by_trade(book, shock.apply(market(curve).roll_to(MID, mode)).roll_to(LATER, mode))
    if mode == "rigid":
        rolled = lambda d: curve.survival_probability(d) / curve.survival_probability(MID)  # noqa: E731
    else:
        rolled = lambda d: curve.survival_probability(d - (MID - V))  # noqa: E731
    plain = market(curve).roll_to(MID, mode)
    plain.pin_credit("ACME", sampled(lambda d: rolled(d) * math.exp(-shift * zz.year_fraction(dc, MID, d)), MID))
    assert ours == pytest.approx(by_trade(book, plain.roll_to(LATER, mode)), abs=EXACT)


FLAT_FORWARD = {  # name: (discount curve, tolerance on a survival curve read exactly)
    "30/360 continuous": (lambda: zz.FlatForwardCurve(V, 0.04, (zz.DayCountFraction.THIRTY_360, "Continuous")),
                          EXACT),
    "30/360 annual": (lambda: zz.FlatForwardCurve(V, 0.04, zz.RateConvention(zz.DayCountFraction.THIRTY_360,
                                                                             "Compounded", "Annual")), EXACT),
    "ACT/ACT ISDA continuous": (lambda: zz.FlatForwardCurve(V, 0.04, (zz.DayCountFraction.ACT_ACT_ISDA,
                                                                      "Continuous")), EXACT),
    # Simple compounding bends between any two days: read as it bends between the dates the legs read and its
    # time's kinks (before, 1.18 per 1e7 off at 10Y, flat-forward between them).
    "30/360 simple": (lambda: zz.FlatForwardCurve(V, 0.04, (zz.DayCountFraction.THIRTY_360, "Simple")),
                      DISCOUNT_BENDING),
}


@pytest.mark.parametrize("kind", list(FLAT_FORWARD))
def test_a_flat_forward_discount_curve_in_a_time_not_running_with_days_is_read_as_its_daily_sample(kind):
    # Before the legs cut where the discount curve's time changes its step, on 30/360 continuous, 5Y / 10Y per 1e7:
    # calibrated survival (shared integrals) -8.27 / -21.67 (rolled rigidly -8.63 / -22.34), a flat hazard
    # -6.59 / -13.50, log-cubic -2.63 / -12.15; on 30/360 simple, calibrated -4.67 / -12.36.
    build, tolerance = FLAT_FORWARD[kind]
    discount = build()
    daily = daily_of(discount)
    book = book_of(cds("5Y"), cds("10Y"))
    survivals = {"calibrated": (calibrated(), tolerance), "flat": (zz.FlatHazardCurve(V, 0.016), tolerance),
                 "backward flat": (zz.SurvivalCurve(V, PILLARS, interp="BackwardFlat"), tolerance),
                 "flat 30/360": (zz.FlatHazardCurve(V, 0.016, zz.DayCountFraction.THIRTY_360), tolerance),
                 "log-cubic": (zz.SurvivalCurve(V, PILLARS, interp="LogCubic"), max(tolerance, BENDING))}
    # A roll and a parallel shift move the discount curve in days: it still steps where its time does.
    moves = {"pinned": lambda ctx: ctx, "rolled rigidly": lambda ctx: ctx.roll_to(LATER, "rigid"),
             "shifted, rolled in tenor": lambda ctx: zz.Scenario("r").parallel("USD", 10.0).apply(ctx).roll_to(
                 LATER, "implied")}
    for name, (survival, bound) in survivals.items():
        for move_name, move in moves.items():
            ours = by_trade(book, move(market(survival, discount)))
            plain = by_trade(book, move(market(survival, daily)))
            assert ours == pytest.approx(plain, abs=bound), (name, move_name)


def flat_forward(day_count):
    return zz.FlatForwardCurve(V, 0.04, (getattr(zz.DayCountFraction, day_count), "Continuous"))


def fx_implied_over(funding):
    """The EUR curve implied by stepped USD/EUR outrights over `funding`, anchored on the valuation date."""
    m = market(zz.FlatHazardCurve(V, 0.016), funding)
    m.add_rate(zz.ExchangeRate("USD", "EUR", 0.9))
    outrights = [(D(2027, 3, 16), 0.905), (D(2029, 3, 16), 0.92), (D(2033, 3, 16), 0.95), (D(2041, 3, 16), 1.0)]
    return m.fx_implied_curve(outrights, "USD", "EUR", spot_date=V, interp="BackwardFlat")


OVER = {  # curves built over a flat forward whose time does not run with days
    "ratio over 30/360": lambda: zz.DiscountRatioCurve(*[flat_forward("THIRTY_360")] * 3),
    "ratio over ACT/ACT ISDA": lambda: zz.DiscountRatioCurve(flat_forward("ACT_ACT_ISDA"), BASE, BASE),
    "FX-implied over 30/360": lambda: fx_implied_over(flat_forward("THIRTY_360")),
}


@pytest.mark.parametrize("kind", list(OVER))
def test_a_curve_built_over_others_is_read_where_their_time_steps(kind):
    # Before, per 1e7 at 5Y / 10Y on a flat hazard: the ratio over 30/360 -6.595 / -13.497, the FX-implied curve
    # -3.39 / -8.82.
    discount = OVER[kind]()
    daily = daily_of(discount)
    book = book_of(cds("5Y"), cds("10Y"))
    for name, survival in {"flat": zz.FlatHazardCurve(V, 0.016), "calibrated": calibrated()}.items():
        for move_name, move in {"pinned": lambda ctx: ctx,
                                "rolled rigidly": lambda ctx: ctx.roll_to(LATER, "rigid")}.items():
            ours = by_trade(book, move(market(survival, discount)))
            plain = by_trade(book, move(market(survival, daily)))
            assert ours == pytest.approx(plain, abs=EXACT), (name, move_name)


ZERO_SHOCKS = {
    "key rate": lambda: zz.Scenario("z").key_rate("USD", D(2029, 3, 16), 200, 0.0),
    "butterfly": lambda: zz.Scenario("z").butterfly("USD", D(2028, 3, 16), D(2031, 3, 17), D(2036, 3, 17), 0.0, 0.0),
    "parallel": lambda: zz.Scenario("z").parallel("USD", 0.0),
    "hazard": lambda: zz.Scenario("z").hazard("ACME", 0.0),
}


@pytest.mark.parametrize("shock", list(ZERO_SHOCKS))
def test_a_zero_shock_values_a_bending_name_as_its_market_on_every_path(shock):
    # A zero key-rate shock's corner dates, cut at, moved a log-cubic 7Y CDS's Book.value by -0.165 per 1e7.
    base = market(zz.SurvivalCurve(V, PILLARS, interp="LogCubic"))
    book = book_of(cds("3Y"), cds("7Y"), cds("10Y"), cds("5Y").as_cln().with_fixed_rate(0.04))
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    scenario = ZERO_SHOCKS[shock]()
    ctx = scenario.apply(base)
    expected = book.npv(base)
    figures = {"npv": book.npv(ctx), "value": book.value(ctx).npv, "risk": book.risk(ctx).npv,
               "scenario": zz.run_scenarios([scenario], portfolio, base).npv("z"),
               "compact": zz.run_scenarios_compact([scenario], portfolio, base)[0].npv}
    assert figures == pytest.approx({path: expected for path in figures}, rel=1e-12)
    assert zz.run_scenarios([scenario], portfolio, base).risk_frame("z").scenario_shocks()


def test_a_flat_forward_discount_curve_on_days_keeps_its_figures():
    book = book_of(cds("5Y"), cds("10Y"))
    figures = {dc: by_trade(book, market(calibrated(), zz.FlatForwardCurve(V, 0.04, (getattr(zz.DayCountFraction, dc),
                                                                                        "Continuous"))))
               for dc in ("ACT_365_FIXED", "ACT_360")}
    assert figures == {"ACT_365_FIXED": {"T0": pytest.approx(-300.33223455951156, abs=1e-8),
                                         "T1": pytest.approx(295651.47383486317, abs=1e-8)},
                       "ACT_360": {"T0": pytest.approx(-390.70581410250816, abs=1e-8),
                                   "T1": pytest.approx(294415.9679372538, abs=1e-8)}}


MIXED = {  # name: (curve, tolerance of its trades against the daily sample)
    "CAL": (calibrated, EXACT),
    "CUB": (lambda: zz.SurvivalCurve(V, PILLARS, interp="LogCubic"), BENDING),
    "STEP": (lambda: zz.SurvivalCurve(V, PILLARS, interp="BackwardFlat"), EXACT),
    "T360": (lambda: zz.FlatHazardCurve(V, 0.016, zz.DayCountFraction.THIRTY_360), EXACT),
    "CDX.NA.IG.44": (lambda: zz.SurvivalCurve(V, PILLARS, interp="ForwardFlat"), EXACT),
}


def mixed_market(discount, sample):
    m = zz.MarketContext(V)
    m.pin_discount("USD", discount)
    for name, (build, _) in MIXED.items():
        m.pin_credit(name, sampled(build()) if sample else build())
        m.pin_recovery(name, 0.4)
    m.pin_base_correlation("CDX.NA.IG.44", zz.BaseCorrelationCurve.flat(0.3))
    return m


def mixed_book():
    products = {}
    for name in MIXED:
        if name.startswith("CDX"):
            continue
        for tenor in ("5Y", "10Y"):
            products[f"{name} {tenor}"] = (cds(tenor, name), name)
        products[f"{name} CLN"] = (cds("5Y", name).as_cln().with_fixed_rate(0.04), name)
    index = zz.Product("CDX.NA.IG", "5Y").with_series(44)
    products["index"] = (index, "CDX.NA.IG.44")
    products["tranche"] = (index.with_tranche(0.03, 0.07), "CDX.NA.IG.44")
    book = zz.Book("c", "USD")
    for trade_id, (product, _) in products.items():
        book.book(product.with_notional(NOTIONAL), id=trade_id, counterparty="X", trade_date=V)
    return book, products


def test_a_mixed_book_values_each_trade_as_alone_and_as_on_the_daily_samples(daily_discount):
    # Calibrated names share their integrals across the book; the others are valued contract by contract.
    book, products = mixed_book()
    for discount in (BASE, daily_discount):
        ctx = mixed_market(discount, sample=False)
        ours = by_trade(book, ctx)
        alone = {trade_id: product.with_notional(NOTIONAL).build_in(ctx).npv(ctx)
                 for trade_id, (product, _) in products.items()}
        assert ours == pytest.approx(alone, rel=1e-12, abs=1e-9 * NOTIONAL)
        assert book.npv(ctx) == pytest.approx(sum(alone.values()), rel=1e-12)
        plain = by_trade(book, mixed_market(discount, sample=True))
        for trade_id, (_, name) in products.items():
            assert ours[trade_id] == pytest.approx(plain[trade_id], abs=MIXED[name][1]), trade_id


def test_a_basket_reads_each_names_survival_where_its_daily_sample_does(daily_discount):
    # Its legs sum over the premium periods, reading survival at their ends: any curve is read exactly there.
    basket = zz.NthToDefault.standard(V, ["CUB", "STEP", "T360"], 1, "USD", zz.SwapSide.PAYER, 5, NOTIONAL, 0.01,
                                      0.3)
    for discount in (BASE, daily_discount):
        ours, plain = (basket.npv(mixed_market(discount, sample)) for sample in (False, True))
        assert ours == pytest.approx(plain, abs=EXACT)


def test_an_index_and_its_tranche_on_a_bending_curve_read_as_its_daily_sample(daily_discount):
    # The index integrates survival as a CDS does; the tranche reads it at its periods' ends only.
    curve = zz.SurvivalCurve(V, SHAPES["seven pillars"][1], interp="LogCubic")
    index = zz.Product("CDX.NA.IG", "5Y").with_series(44)
    book = book_of(index, index.with_tranche(0.03, 0.07))
    plain_curve = sampled(curve)
    for discount in (BASE, daily_discount):
        ours = by_trade(book, index_market(curve, discount))
        plain = by_trade(book, index_market(plain_curve, discount))
        assert ours["T0"] == pytest.approx(plain["T0"], abs=BENDING)
        assert ours["T1"] == pytest.approx(plain["T1"], abs=EXACT)


def index_market(curve, discount):
    m = market(curve, discount, entities=("CDX.NA.IG.44",))
    m.pin_base_correlation("CDX.NA.IG.44", zz.BaseCorrelationCurve.flat(0.3))
    return m


def bumped(curve_of, pillars, k, bump, day_count, start=V):
    """The curve through `pillars` with pillar k's average hazard -ln S / t moved by `bump`."""
    d, s = pillars[k]
    t = zz.year_fraction(day_count, start, d)
    moved = list(pillars)
    moved[k] = (d, s * math.exp(-bump * t))
    return curve_of(moved)


@pytest.mark.parametrize("interp, shape", [("LogCubic", None), ("BackwardFlat", None),
                                           ("NaturalCubic", "seven pillars"), ("LinearZero", "seven pillars"),
                                           ("LogCubic", "steep front"), ("ConvexMonotone", "steep front")])
def test_cs01_rows_on_a_bending_and_a_stepping_curve_are_central_differences(interp, shape):
    day_count = zz.DayCountFraction.ACT_365_FIXED
    start, pillars = SHAPES[shape] if shape else (V, PILLARS)
    curve_of = lambda pillars: zz.SurvivalCurve(start, pillars, day_count, interp)  # noqa: E731
    book = book_of(cds("5Y"), cds("10Y"), cds("3Y").as_cln().with_fixed_rate(0.04))
    rows = {row[3]: row[4] for row in book.risk(market(curve_of(pillars))).pillars() if row[0] == "credit"}
    assert list(rows) == [d for d, _ in pillars]
    h = 1e-6
    for k, (d, _) in enumerate(pillars):
        up = book.npv(market(bumped(curve_of, pillars, k, h, day_count, start)))
        down = book.npv(market(bumped(curve_of, pillars, k, -h, day_count, start)))
        assert rows[d] == pytest.approx((up - down) / (2 * h), rel=1e-6, abs=1e-3), d


def test_cs01_of_a_flat_hazard_in_30_360_is_the_central_difference():
    book = book_of(cds("5Y"), cds("10Y"))
    curve = lambda h: zz.FlatHazardCurve(V, h, zz.DayCountFraction.THIRTY_360)  # noqa: E731
    [row] = [row for row in book.risk(market(curve(0.016))).pillars() if row[0] == "credit"]
    h = 1e-6
    assert row[4] == pytest.approx((book.npv(market(curve(0.016 + h))) - book.npv(market(curve(0.016 - h)))) / (2 * h),
                                   rel=1e-6)
