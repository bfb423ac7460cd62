"""A market derived from another prices as the market it stands for.

A zero shift (parallel, key-rate, tilt, hazard) values every kind to the last bit of the base, booked or not; a
rolled or translated market values every kind as a fresh market holding the same curves rebuilt at their own
pillars; a CDS on a rolled market is the standard model on the rolled curves; a gamma is the sum of its buckets
and the central difference of the matching scenarios."""

import datetime as dt
import math

import pytest

import zadezozad as zz
from test_one_price import (CASES, EUR_CURVES, GC_REPO, HAZARDS, NEXT, P, V, bermudan, contexts, securities,
                            usd_calibrated, zeros)

KEY_RATE = dt.date(2031, 3, 17)
TILT = (dt.date(2027, 3, 16), dt.date(2031, 3, 17), dt.date(2041, 3, 18))


@pytest.fixture(scope="module")
def markets():
    return contexts()


def product_of(product, trade_date):
    return bermudan(product, trade_date) if isinstance(product, str) else product


def book_of(product, trade_date, ccy):
    book = zz.Book("one", ccy)
    book.book(product, id="T", counterparty="BANK", trade_date=trade_date)
    return book


def curve_targets(where):
    targets = ["USD"] + [key if role == "discount" else f"projection:{key}" for role, key, _, _ in EUR_CURVES]
    if where == "funded":
        targets.append("repo:GC:USD")
    if where == "fx-implied":
        targets.append("EUR-in-USD")
    return targets


def each(scenario, step, subjects):
    for subject in subjects:
        scenario = step(scenario, subject)
    return scenario


# Each builds a scenario that moves nothing: zero shifts of every curve of its kind.
ZERO_SHIFTS = {
    "parallel": lambda where: each(zz.Scenario("zero"), lambda s, t: s.parallel(t, 0.0), curve_targets(where)),
    "key-rate": lambda where: each(zz.Scenario("zero"), lambda s, t: s.key_rate(t, KEY_RATE, 365, 0.0),
                                   curve_targets(where)),
    "tilt": lambda where: each(zz.Scenario("zero"), lambda s, t: s.pivot_tilt(t, *TILT, 0.0, 0.0), curve_targets(where)),
    "hazard": lambda where: each(zz.Scenario("zero"), lambda s, name: s.hazard(name, 0.0), [n for n, _ in HAZARDS]),
}


@pytest.mark.parametrize("shift", list(ZERO_SHIFTS))
@pytest.mark.parametrize("name, where, product, trade_date, ccy", CASES, ids=[c[0] for c in CASES])
def test_a_zero_shift_values_every_kind_to_the_last_bit(markets, shift, name, where, product, trade_date, ccy):
    ctx = markets[where]
    scenario = ZERO_SHIFTS[shift](where)
    shifted = scenario.apply(ctx)
    book = book_of(product_of(product, trade_date), trade_date, ccy)
    trade = book.trades[0]
    assert trade.npv(shifted) == trade.npv(ctx)
    assert book.npv(shifted) == book.npv(ctx)
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    cube = zz.run_scenarios([zz.Scenario("base"), scenario], portfolio, ctx)
    assert cube.npv("base") == book.npv(ctx)
    assert cube.npv("zero") == pytest.approx(book.npv(ctx), rel=TAPED_TERM_SHOCK[shift], abs=0.0)


# A cube records its shocks as inputs of its risk, and a term shock's nodes then bend each one's move whatever its
# value: a CDS's legs are cut there, so the zero shift values it to rounding rather than to the bit.
TAPED_TERM_SHOCK = {"parallel": 0.0, "key-rate": 1e-13, "tilt": 1e-13, "hazard": 0.0}


def test_a_zero_shift_on_a_bootstrapped_survival_curve_is_the_base(markets):
    # The survival curve bootstrapped from quotes, pinned with its Jacobian: the book's CDS pass and a
    # scenario's value one way.
    ctx = markets["plain"].clone()
    usd = usd_calibrated()[0].discount()
    quotes = [zz.CdsRateHelper.spread(V, t, s) for t, s in
              zip(["6M", "1Y", "2Y", "3Y", "5Y", "7Y", "10Y"], [0.0040, 0.0046, 0.0058, 0.0072, 0.0098, 0.0115, 0.0131])]
    survival, jacobian = zz.calibrate_survival_curve(V, quotes, usd, 0.4, entity="ACME", jacobian=True)
    ctx.pin_credit("ACME", survival, jacobian)
    book = book_of(zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7), V, "USD")
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    scenarios = [zz.Scenario("base"), zz.Scenario("hazard").hazard("ACME", 0.0),
                 zz.Scenario("rates").parallel("USD", 0.0).key_rate("USD", KEY_RATE, 365, 0.0)]
    cube = zz.run_scenarios(scenarios, portfolio, ctx)
    assert cube.npv("base") == cube.npv("hazard") == book.npv(ctx)
    assert cube.npv("rates") == pytest.approx(book.npv(ctx), rel=TAPED_TERM_SHOCK["key-rate"], abs=0.0)
    assert book.trades[0].npv(scenarios[1].apply(ctx)) == book.trades[0].npv(ctx)


def rebuilt(curve, mode):
    """The curve a rolled market reads, rebuilt at its own pillars from its discount factors."""
    nodes = [(d, x) for d, x in curve.nodes() if d > V]
    if mode == "implied":  # the shape in time to maturity
        shift = NEXT - V
        return zz.DiscountCurve.from_discount_factors(NEXT, [(d + shift, x) for d, x in nodes])
    at = curve.discount(NEXT)  # the forwards by calendar date
    return zz.DiscountCurve.from_discount_factors(NEXT, [(d, x / at) for d, x in nodes if d > NEXT])


def fresh(rolled, where, mode):
    ctx = rolled.clone()  # fixings, securities, models and surfaces as the roll left them
    usd = usd_calibrated()[0].discount()
    ctx.pin_discount("USD", rebuilt(usd, mode))
    ctx.pin_projection("USD-SOFR", rebuilt(usd, mode))
    for role, key, level, slope in EUR_CURVES:
        getattr(ctx, f"pin_{role}")(key, rebuilt(zeros(level, slope), mode))
    for name, hazard in HAZARDS:
        ctx.pin_credit(name, zz.FlatHazardCurve(NEXT, hazard))
    if where == "funded":
        ctx.pin_repo("GC:USD", rebuilt(zeros(*GC_REPO), mode))
    return ctx


ROLLS = {
    "rigid roll": lambda ctx: ctx.roll_to(NEXT, "rigid"),
    "implied roll": lambda ctx: ctx.roll_to(NEXT, "implied"),
    "translation": lambda ctx: zz.Scenario("t").translate(NEXT).apply(ctx),
}

# A fresh market pins the USD curve in its two roles separately, so a float-funded swap whose period is under way
# finds no overnight index of its funding curve there; an FX-implied curve anchored at spot cannot be pinned by
# hand at a moved spot date. Those kinds are held to the fresh market where it can stand for them.
ROLLED_CASES = [c for c in CASES if c[1] != "funded"]


@pytest.mark.parametrize("roll", list(ROLLS))
@pytest.mark.parametrize("name, where, product, trade_date, ccy", ROLLED_CASES, ids=[c[0] for c in ROLLED_CASES])
def test_a_rolled_market_values_every_kind_as_the_curves_rebuilt(markets, roll, name, where, product, trade_date,
                                                                 ccy):
    if where == "fx-implied" and roll == "implied roll":
        pytest.skip("a spot-anchored curve moved in tenor has no hand-pinned equal")
    ctx = markets[where]
    wrapped = ROLLS[roll](ctx)
    rebuilt_ctx = fresh(wrapped, where, "implied" if roll == "implied roll" else "rigid")
    book = book_of(product_of(product, trade_date), trade_date, ccy)
    expected = book.trades[0].npv(rebuilt_ctx)
    for value in (book.trades[0].npv(wrapped), book.npv(wrapped)):
        assert value == pytest.approx(expected, rel=1e-12, abs=1e-12 * abs(expected))


@pytest.mark.parametrize("roll", list(ROLLS))
@pytest.mark.parametrize("spread", [0.01, "curve"])
def test_a_bond_over_a_security_spread_carries_its_spread(markets, roll, spread):
    ctx = markets["plain"].clone()
    spread_curve = zeros(0.008, 0.0002) if spread == "curve" else None
    ctx.pin_security_spread("US91282CJJ18", spread_curve or spread)
    mode = "implied" if roll == "implied roll" else "rigid"
    wrapped = ROLLS[roll](ctx)
    rebuilt_ctx = fresh(wrapped, "plain", mode)
    # A number pins a flat spread from the context's own date.
    rebuilt_ctx.pin_security_spread("US91282CJJ18", rebuilt(spread_curve, mode) if spread_curve else spread)
    book = book_of(zz.Product(zz.BondRef("US91282CJJ18")).with_notional(1e6), V, "USD")
    expected = book.npv(rebuilt_ctx)
    assert book.npv(wrapped) == pytest.approx(expected, rel=1e-12, abs=1e-12 * abs(expected))


@pytest.mark.parametrize("mode", ["rigid", "implied"])
def test_credit_on_a_rolled_market_is_the_standard_model_on_the_rolled_curves(mode):
    ql = pytest.importorskip("QuantLib")
    from test_credit_quantlib import ql_maturity, ql_traded, qd

    # Log-linear discount factors between pillars, so the integrals split where the curve bends.
    pillars = [(dt.date(2026, 4, 16), 0.043), (dt.date(2027, 3, 16), 0.040), (dt.date(2028, 3, 16), 0.036),
               (dt.date(2031, 3, 17), 0.035), (dt.date(2036, 3, 17), 0.037)]
    curve = zz.DiscountCurve.from_discount_factors(V, [(d, math.exp(-r * (d - V).days / 365.0)) for d, r in pillars])
    ctx = zz.MarketContext(V)
    ctx.pin_discount("USD", curve)
    for name, hazard in HAZARDS:
        ctx.pin_credit(name, zz.FlatHazardCurve(V, hazard))
        ctx.pin_recovery(name, 0.4)
    rolled = ctx.roll_to(NEXT, mode)

    ql.Settings.instance().evaluationDate = qd(NEXT)
    nodes = [(NEXT, 1.0)] + rebuilt(curve, mode).nodes()[1:]
    theirs_disc = ql.YieldTermStructureHandle(
        ql.DiscountCurve([qd(d) for d, _ in nodes], [x for _, x in nodes], ql.Actual365Fixed()))
    single = zz.Cds.standard_isda(V, "ACME", "USD", zz.SwapSide.PAYER, 5, 1e7, 0.01)
    index = zz.Product("CDX.NA.IG", "5Y").with_series(44).with_notional(1e7).build_in(ctx)
    for ours, (entity, hazard), maturity in ((single, HAZARDS[0], ql_maturity(qd(V), 5)),
                                             (index, HAZARDS[1], qd(index.maturity_date))):
        survival = ql.DefaultProbabilityTermStructureHandle(
            ql.FlatHazardRate(qd(NEXT), ql.QuoteHandle(ql.SimpleQuote(hazard)), ql.Actual365Fixed()))
        theirs = ql_traded(qd(V), maturity, 0.01)
        theirs.setPricingEngine(ql.IsdaCdsEngine(survival, 0.4, theirs_disc))
        assert abs(ours.npv(rolled) - theirs.NPV()) < 1e-9 * 1e7, entity


def fx_implied_market():
    """EUR collateralised in USD on an FX-implied curve anchored at spot."""
    usd = zz.DiscountCurve.from_zero_rates(V, [(dt.date(2027, 3, 16), 0.040), (dt.date(2036, 3, 16), 0.038)])
    ctx = zz.MarketContext(V)
    ctx.pin_discount("USD", usd)
    ctx.pin_projection("USD-SOFR", usd)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.085))
    spot = dt.date(2026, 3, 18)

    def day(t):
        return V + dt.timedelta(days=round(365.25 * t))

    ctx.fx_implied_curve([(day(t), usd.discount(day(t)) / usd.discount(spot) / math.exp(-0.021 * t) / 1.085)
                          for t in (0.25, 0.5, 1, 2, 5, 10)], "USD", "EUR", pin=True)
    ctx.pin_projection("EUR-ESTR", zz.DiscountCurve.from_zero_rates(V, [(dt.date(2036, 3, 16), 0.021)]))
    book = zz.Book("x", "USD")
    book.book(zz.Product("EUR-ESTR-OIS", "1Y").with_notional(1e8).with_fixed_rate(0.02).with_collateral("USD"),
              id="O", counterparty="C", trade_date=V)
    return ctx, book, ["USD", "projection:USD-SOFR", "EUR-in-USD", "projection:EUR-ESTR"]


def seasoned_trs_market():
    """A float-funded bond TRS under way on one calibrated SOFR curve, its bond financed on that curve too."""
    today = dt.date(2026, 3, 23)
    tenors = ["1Y", "2Y", "5Y", "10Y", "30Y"]
    usd = zz.CurveRecipe("USD").discount("USD-SOFR-OIS", tenors).self_discounting("SOFR").calibrate(
        today, [("OIS", "USD-SOFR-OIS", t, 0.037) for t in tenors])
    ctx = zz.MarketContext(today)
    ctx.pin_calibrated("USD", usd)
    ctx.pin_repo("UST425", usd.discount())
    ctx.insert_security("UST425", zz.BondStatic("UST425", "USD", 0.0425, "Fixed", "ACT/ACT.ICMA", "6M", 100.0,
                                                dt.date(2024, 11, 15), dt.date(2034, 11, 15), calc_type=1,
                                                settlement_days=1))
    for k in range(1, 200):
        ctx.set_fixing("USD-SOFR", today - dt.timedelta(days=k), 0.037)
    book = zz.Book("t", "USD")
    book.book(zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying("UST425").with_funding_spread(0.001)
              .with_initial_price(100.5).with_notional(1e7), id="T", counterparty="C",
              trade_date=today - dt.timedelta(days=30))
    return ctx, book, ["USD", "repo:UST425"]


@pytest.mark.parametrize("setup", [fx_implied_market, seasoned_trs_market])
def test_gamma_is_its_buckets_and_the_central_difference_of_scenarios(setup):
    ctx, book, targets = setup()
    gamma = book.gamma(ctx)
    assert gamma["PARALLEL_GAMMA"] != 0.0
    assert gamma["PARALLEL_GAMMA"] == pytest.approx(sum(v for _, v in gamma["GAMMA_BUCKETED"]), rel=1e-6)
    # The same 1bp moves as scenarios, every curve once in each of its roles.
    up, down = (each(zz.Scenario(name), lambda s, t, bp=bp: s.parallel(t, bp), targets)
                for name, bp in (("up", 1.0), ("down", -1.0)))
    central = book.npv(up.apply(ctx)) - 2.0 * book.npv(ctx) + book.npv(down.apply(ctx))
    assert gamma["PARALLEL_GAMMA"] == pytest.approx(central, rel=1e-9)


# Daily rolls wrap the curve the first roll started from once: they value every kind as one roll to the same
# date (the fixings of each day are synthesized off that day's curve, which a rigid roll leaves where it was).
DAILY = [dt.date(2026, 3, 17), dt.date(2026, 3, 18), dt.date(2026, 3, 19), dt.date(2026, 3, 20)]


@pytest.mark.parametrize("name, where, product, trade_date, ccy", CASES, ids=[c[0] for c in CASES])
def test_daily_rigid_rolls_value_every_kind_as_one_roll(markets, name, where, product, trade_date, ccy):
    ctx = markets[where].clone()
    if name == "fixed-rate bond":
        ctx.pin_security_spread("US91282CJJ18", zeros(0.008, 0.0002))
    daily = ctx
    for day in DAILY:
        daily = daily.roll_to(day, "rigid")
    once = ctx.roll_to(DAILY[-1], "rigid")
    # A translation and a zero shift of the rolled market wrap the same curves once more.
    translated = zz.Scenario("t").translate(DAILY[-1] + dt.timedelta(days=1))
    book = book_of(product_of(product, trade_date), trade_date, ccy)
    for ours, theirs in ((daily, once), (translated.apply(daily), translated.apply(once)),
                         (ZERO_SHIFTS["parallel"](where).apply(daily), once)):
        expected = book.npv(theirs)
        assert book.npv(ours) == pytest.approx(expected, rel=1e-12, abs=1e-12 * abs(expected))


def test_a_year_of_daily_rolls_reads_as_one_roll():
    # Each roll used to nest a wrapper reading its base twice: twenty days took most of a second a read.
    flat = zz.DiscountCurve.from_zero_rates(V, [(dt.date(2060, 1, 3), 0.037)])
    ctx = zz.MarketContext(V)
    ctx.pin_discount("USD", flat)
    ctx.pin_projection("USD-SOFR", flat)
    ctx.pin_credit("ACME", zz.FlatHazardCurve(V, 0.02))
    ctx.pin_recovery("ACME", 0.4)
    swap = zz.template_by_code("USD-SOFR-OIS").swap("10Y", notional=1e7, fixed_rate=0.037).build_in(ctx)
    cds = zz.Cds.standard_isda(V, "ACME", "USD", zz.SwapSide.PAYER, 5, 1e7, 0.01)
    for mode in ("rigid", "implied"):
        daily = ctx
        for k in range(1, 251):
            daily = daily.roll_to(V + dt.timedelta(days=k), mode)
        once = ctx.roll_to(V + dt.timedelta(days=250), mode)
        assert cds.npv(daily) == pytest.approx(cds.npv(once), rel=1e-12)
        # An implied roll fixes each day off that day's curve, not today's; a rigid one off the same forwards, to
        # the last bits of each day's fixing (against the legs' size, the notional).
        if mode == "rigid":
            assert swap.npv(daily) == pytest.approx(swap.npv(once), abs=1e-12 * 1e7)


def far_gone_market(hazard, spread):
    """A name whose survival to a year (or a day) underflows, and a bond whose spread factor does."""
    ctx = zz.MarketContext(V)
    fill_far_gone(ctx, V, hazard, spread)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.085))
    ctx.set_securities(securities())
    ctx.set_fixing("EUR-EURIBOR-3M", dt.date(2026, 1, 13), 0.02)
    return ctx


def fill_far_gone(ctx, at, hazard, spread):
    flat = zz.DiscountCurve.from_zero_rates(at, [(dt.date(2060, 1, 3), 0.03)])
    for key in ("USD", "EUR"):
        ctx.pin_discount(key, flat)
    for key in ("USD-SOFR", "EUR-EURIBOR-3M"):
        ctx.pin_projection(key, flat)
    for name in ("ACME", "CDX.NA.IG.44"):
        ctx.pin_credit(name, zz.FlatHazardCurve(at, hazard))
        ctx.pin_recovery(name, 0.4)
    ctx.pin_base_correlation("CDX.NA.IG.44", zz.BaseCorrelationCurve.flat(0.3))
    ctx.pin_security_spread("US91282CJJ18", spread)


FAR_GONE_KINDS = {
    "cds": (P("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7), "USD"),
    "index cds": (P("CDX.NA.IG", "5Y").with_series(44).with_notional(1e7), "USD"),
    "tranche": (P("CDX.NA.IG", "5Y").with_series(44).with_notional(1e7).with_tranche(0.03, 0.07), "USD"),
    "credit-linked note": (P("CDS-STANDARD", "3Y").as_cln().with_reference_entity("ACME").with_fixed_rate(0.04)
                           .with_notional(1e6), "USD"),
    "risky floating-rate note": (P(zz.BondRef("XS-FRN-ACME")).with_notional(1e6), "EUR"),
    "bond on its spread": (P(zz.BondRef("US91282CJJ18")).with_notional(1e6), "USD"),
}


@pytest.mark.parametrize("hazard, spread, days", [(1000.0, 800.0, 365), (1e6, 800.0, 1)])
@pytest.mark.parametrize("kind", list(FAR_GONE_KINDS))
def test_a_rigid_roll_past_an_underflowing_survival_values_as_the_fresh_market(kind, hazard, spread, days):
    # The survival (or spread factor) to the new date is zero as a double: the conditional is taken on the logs.
    ctx = far_gone_market(hazard, spread)
    target = V + dt.timedelta(days=days)
    rolled = ctx.roll_to(target, "rigid")
    fresh_ctx = rolled.clone()
    fill_far_gone(fresh_ctx, target, hazard, spread)
    product, ccy = FAR_GONE_KINDS[kind]
    book = book_of(product, V, ccy)
    expected = book.npv(fresh_ctx)
    assert math.isfinite(expected)
    assert book.npv(rolled) == pytest.approx(expected, rel=1e-9, abs=1e-9 * abs(expected))
    assert math.isfinite(book.value(ctx).theta(ctx, 1, "rigid"))
