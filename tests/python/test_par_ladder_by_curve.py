"""A curve is its calibration's own by where it came from, not by its values: a calibration's Jacobian reads the
pillars of the curves it solved (and of every copy, shock and roll of them) and never another curve's pillar of the
same date, and a calibration's curve pinned again in another role is the one curve the context holds. Each ladder is
checked against bump-and-recalibrate of the held state: the same pins replayed from bumped quotes, curves built by
hand held fixed."""

import datetime as dt
import itertools
import json

import pytest

import zadezozad as zz

TENORS = ["1M", "3M", "6M", "1Y", "2Y", "3Y", "5Y", "10Y"]
CCYS = {"USD": ("USD-SOFR-OIS", "USD-SOFR", 0.04), "EUR": ("EUR-ESTR-OIS", "EUR-ESTR", 0.02)}
RECIPES = zz.CurveRecipes.from_json(json.dumps({"recipes": [
    {"key": ccy, "recipe": {"currency": ccy, "projection": {index: "discount"},
                            "discount": [{"kind": "OIS", "curve_id": code, "locator": t} for t in TENORS]}}
    for ccy, (code, index, _) in CCYS.items()]}))
QUOTES = [("OIS", code, t, rate + 0.0005 * n) for code, _, rate in CCYS.values() for n, t in enumerate(TENORS)]
FX_TENORS = ["1M", "3M", "6M", "1Y", "2Y"]
FX_POINTS = [0.0012, 0.0036, 0.0072, 0.0146, 0.0290]
SPOT = 1.085
LADDER = zz.Measure.par_dv01_bucketed()
H = 3e-6  # a central quote bump, per unit


def calibrate(ccy, valued, quotes=QUOTES, jacobian=True):
    return zz.calibrate_curves(ccy, valued, quotes, recipes=RECIPES, jacobian=jacobian)


def fx_layer(valued, usd, eur, points):
    """The EUR-in-USD basis layer solved from FX swaps over the two calibrations' curves, with its Jacobian."""
    peers = zz.PeerCurves().with_discount(zz.Currency("USD"), usd.discount()).with_discount(zz.Currency("EUR"),
                                                                                            eur.discount())
    fx = zz.ExchangeRateManager()
    fx.add(zz.ExchangeRate("EUR", "USD", SPOT))
    calibrator = zz.CurveCalibrator(valued)
    calibrator.with_peers(peers)
    calibrator.with_fx(fx)
    for tenor, point in zip(FX_TENORS, points):
        calibrator.add_helper(zz.FxSwapHelper("EUR-USD-FXSWAP", valued, tenor, SPOT + point))
    return calibrator.calibrate_lm()


def bumped(quotes, k, h):
    """Quote rows, or bare FX points, with the k-th moved by h."""
    def move(q):
        return q + h if isinstance(q, float) else q[:3] + (q[3] + h,)
    return [q if i != k else move(q) for i, q in enumerate(quotes)]


def rows_and_bumps(container, build, quotes, points=()):
    """The ladder of `build(quotes, points)` and each quote's bump-and-recalibrate, per bp, in the ladder's order
    (the calibrations' quotes by key, then the FX points)."""
    ladder = container.value(build(quotes, points)).measures([LADDER])["PAR_DV01_BUCKETED"]
    bumps = []
    by_key = sorted(range(len(quotes)), key=lambda k: quotes[k][1])
    for k in by_key:
        up, down = (container.npv(build(bumped(quotes, k, h), points)) for h in (H, -H))
        bumps.append((up - down) / (2 * H) * 1e-4)
    for k in range(len(points)):
        up, down = (container.npv(build(quotes, bumped(points, k, h))) for h in (H, -H))
        bumps.append((up - down) / (2 * H) * 1e-4)
    return ladder, bumps


def assert_ladder_is_the_bump(ladder, bumps, blocks=None):
    """The ladder equals the bumps; with `blocks` (the quote count of each calibration, in ladder order), a
    calibration no pillar of the container reads has no rows, and its quotes move nothing."""
    scale = sum(abs(b) for b in bumps)
    if blocks:
        read, start = [], 0
        for size in blocks:
            block = bumps[start:start + size]
            start += size
            if all(abs(b) < 1e-9 * scale for b in block):
                continue
            read += block
        bumps = read
    assert [v for _, v in ladder] == pytest.approx(bumps, rel=1e-5, abs=1e-7 * scale)


def test_an_fx_layer_attached_over_a_composed_curve_reads_each_fx_quote_once():
    # The 2Y FX swap's far date is a EUR OIS pillar date: the layer's Jacobian reads the layer's pillar alone.
    valued = dt.date(2026, 5, 21)
    usd, usd_jacobian = calibrate("USD", valued)
    eur, eur_jacobian = calibrate("EUR", valued)
    fwd = zz.FxForward("EUR", "USD", 1e8, 1.10, trade_date=valued, tenor="2Y", collateral="USD")

    def build(quotes, points):
        layer, layer_jacobian = fx_layer(valued, usd, eur, points)
        ctx = zz.MarketContext(valued, recipes=RECIPES)
        ctx.add_rate(zz.ExchangeRate("EUR", "USD", SPOT))
        ctx.pin_calibrated("USD", usd, usd_jacobian)
        ctx.pin_calibrated("EUR", eur, eur_jacobian)
        ctx.pin_discount(("EUR", "USD"), zz.ComposedDiscountCurve(eur.discount(), layer.discount()))
        ctx.attach_jacobian(layer_jacobian)
        return ctx

    ladder = fwd.risk_in(build(QUOTES, FX_POINTS)).measures([LADDER])["PAR_DV01_BUCKETED"]
    fx_rows = [v for _, v in ladder[-len(FX_POINTS):]]
    bumps = []
    for k in range(len(FX_POINTS)):
        up, down = (fwd.npv(build(QUOTES, bumped(FX_POINTS, k, h))) for h in (1e-6, -1e-6))
        bumps.append((up - down) / 2e-6 * 1e-4)
    assert fx_rows[-1] == pytest.approx(9193.48, abs=0.01)
    assert fx_rows == pytest.approx(bumps, rel=1e-6, abs=1e-5)


@pytest.mark.parametrize("attach", ["usd jacobian alone", "usd jacobian attached, eur re-pinned without one"])
def test_a_currencys_pillars_never_join_another_currencys_jacobian_on_a_shared_date(attach):
    valued = dt.date(2026, 4, 30)  # USD and EUR OIS pillar dates coincide
    usd, usd_jacobian = calibrate("USD", valued)
    eur, eur_jacobian = calibrate("EUR", valued)
    ctx = zz.MarketContext(valued, recipes=RECIPES)
    ctx.pin_calibrated("USD", usd, usd_jacobian)
    ctx.pin_calibrated("EUR", eur, eur_jacobian)
    if attach == "usd jacobian alone":
        ctx.clear_jacobians()
        ctx.attach_jacobian(usd_jacobian)
    else:
        ctx.attach_jacobian(usd_jacobian)
        ctx.pin_calibrated("EUR", calibrate("EUR", valued, jacobian=False))
    book = zz.Book("eur", "EUR")
    book.book(zz.template_by_code("EUR-ESTR-OIS").swap("5Y", notional=1e8, fixed_rate=0.022), id="E",
              counterparty="C", trade_date=valued)
    assert book.value(ctx).measures([LADDER])["PAR_DV01_BUCKETED"] is None


def usd_book(valued):
    book = zz.Book("usd", "USD")
    book.book(zz.Product("USD-SOFR-OIS", "5Y").with_fixed_rate(0.041).with_notional(1e8), id="S", counterparty="C",
              trade_date=valued)
    return book


USD_QUOTES = [q for q in QUOTES if q[1].startswith("USD")]


def rebuilt(curve, valued, interpolation=zz.Interpolation.LOG_LINEAR, extra=None):
    """The curve's values rebuilt from its pillars (and an extra node): no calibration's curve."""
    nodes = [(d, df) for d, df in curve.pillars() if d > valued]
    if extra:
        nodes = sorted(nodes + [(extra, curve.discount(extra))])
    return zz.DiscountCurve.from_discount_factors(valued, nodes, interpolation)


@pytest.mark.parametrize("role", ["projection", "discount"])
@pytest.mark.parametrize("shape", ["natural cubic", "extra node", "same values", "zero spread"])
def test_a_curve_agreeing_with_the_calibration_at_its_pillars_reads_none_of_its_quotes(role, shape):
    valued = dt.date(2026, 5, 21)
    book = usd_book(valued)
    usd, _ = calibrate("USD", valued, USD_QUOTES)
    other = {"natural cubic": lambda: rebuilt(usd.discount(), valued, zz.Interpolation.NATURAL_CUBIC),
             "extra node": lambda: rebuilt(usd.discount(), valued, extra=valued + dt.timedelta(days=1000)),
             "same values": lambda: rebuilt(usd.discount(), valued),
             "zero spread": lambda: zz.FlatSpreadCurve(usd.discount(), 0.0)}[shape]()

    def build(quotes, _points):
        bundle, jacobian = calibrate("USD", valued, quotes)
        ctx = zz.MarketContext(valued, recipes=RECIPES)
        ctx.pin_calibrated("USD", bundle, jacobian)
        if role == "projection":
            ctx.pin_projection("USD-SOFR", other)
        else:
            ctx.pin_discount("USD", other)
        return ctx

    ladder, bumps = rows_and_bumps(book, build, USD_QUOTES)
    assert_ladder_is_the_bump(ladder, bumps)


def test_the_reproduced_hand_built_projection_reads_the_bump():
    valued = dt.date(2026, 5, 21)
    book = usd_book(valued)
    usd, jacobian = calibrate("USD", valued, USD_QUOTES)
    other = rebuilt(usd.discount(), valued, zz.Interpolation.NATURAL_CUBIC)

    def held(bundle, j=None):
        ctx = zz.MarketContext(valued, recipes=RECIPES)
        ctx.pin_calibrated("USD", bundle, j) if j else ctx.pin_calibrated("USD", bundle)
        ctx.pin_projection("USD-SOFR", other)
        return ctx

    base = held(usd, jacobian)
    ladder = sum(v for _, v in book.value(base).measures([LADDER])["PAR_DV01_BUCKETED"])
    bump = sum(book.npv(held(calibrate("USD", valued, bumped(USD_QUOTES, k, 1e-4), jacobian=False)))
               - book.npv(base) for k in range(len(USD_QUOTES)))
    assert bump == pytest.approx(-309.09, abs=0.01)
    assert ladder == pytest.approx(bump, abs=0.05)


def test_a_calibrations_curve_pinned_again_for_its_index_moves_in_every_role():
    valued = dt.date(2026, 5, 21)
    book = usd_book(valued)
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    usd, jacobian = calibrate("USD", valued, USD_QUOTES)
    fresh = zz.MarketContext(valued, recipes=RECIPES)
    fresh.pin_calibrated("USD", usd, jacobian)
    again = zz.MarketContext(valued, recipes=RECIPES)
    again.pin_calibrated("USD", usd, jacobian)
    again.pin_projection("USD-SOFR", usd.discount())

    def moved(ctx, scenario):
        return zz.run_scenarios([scenario], portfolio, ctx).npv(scenario.name) - book.npv(ctx)

    parallel = [moved(ctx, zz.Scenario("u").parallel("USD", 1.0)) for ctx in (fresh, again)]
    assert parallel == pytest.approx([45720.23] * 2, abs=0.01)
    # The shared projection shifted alone moves the discount curve it is.
    assert moved(again, zz.Scenario("p").parallel("projection:USD-SOFR", 1.0)) == pytest.approx(parallel[0])
    # A roll carries the one curve in both roles: the rolled contexts value alike.
    later = dt.date(2026, 5, 22)
    assert book.npv(again.roll_to(later, "rigid")) == pytest.approx(book.npv(fresh.roll_to(later, "rigid")), abs=1e-6)
    ladder = [book.value(ctx).measures([LADDER])["PAR_DV01_BUCKETED"] for ctx in (fresh, again)]
    assert ladder[0] == ladder[1]
    # The explain moves SOFR under RATES with the discount curve it is: no BASIS leg of its own.
    moved, moved_jacobian = calibrate("USD", later, [q[:3] + (q[3] + 0.0003,) for q in USD_QUOTES])
    targets = [zz.MarketContext(later, recipes=RECIPES) for _ in range(2)]
    for target in targets:
        target.pin_calibrated("USD", moved, moved_jacobian)
    targets[1].pin_projection("USD-SOFR", moved.discount())
    legs = [book.explain(base, target).legs() for base, target in zip((fresh, again), targets)]
    assert [leg for leg, _, _ in legs[1]] == ["CARRY", "RATES:cash(USD)", "FX", "FIXING_SURPRISE"]
    assert legs[1] == legs[0]


def test_the_calibrations_curve_pinned_for_its_index_over_a_shocked_key_reads_its_quotes():
    # Shocking the key moves SOFR with it; pinning SOFR back on the calibration's curve shocks discounting alone.
    valued = dt.date(2026, 5, 21)
    book = usd_book(valued)
    usd, jacobian = calibrate("USD", valued, USD_QUOTES)

    def build(quotes, _points):
        bundle, j = (usd, jacobian) if quotes is USD_QUOTES else calibrate("USD", valued, quotes)
        ctx = zz.MarketContext(valued, recipes=RECIPES)
        ctx.pin_calibrated("USD", bundle, j)
        shocked = zz.Scenario("disc").parallel("USD", 10.0).apply(ctx)
        shocked.pin_projection("USD-SOFR", bundle.discount())
        return shocked

    ladder, bumps = rows_and_bumps(book, build, USD_QUOTES)
    assert_ladder_is_the_bump(ladder, bumps)
    one_bp = sum(book.npv(build(bumped(USD_QUOTES, k, 1e-4), ())) - book.npv(build(USD_QUOTES, ()))
                 for k in range(len(USD_QUOTES)))
    assert one_bp == pytest.approx(44343.46, abs=0.01)


DESK_STEPS = ("usd", "eur", "layer")


class ForwardRisk:
    """An FX forward read as a book is: its risk frame and its NPV in a context."""

    def __init__(self, forward):
        self.forward = forward

    def value(self, ctx):
        return self.forward.risk_in(ctx)

    def npv(self, ctx):
        return self.forward.npv(ctx)


@pytest.mark.parametrize("order", list(itertools.permutations(DESK_STEPS)))
def test_a_desk_day_ladder_is_the_bump_of_what_the_context_holds_in_every_pin_order(order):
    # Two currencies sharing pillar dates, an FX layer attached over EUR's curve, USD re-pinned from its bundle (its
    # own Jacobian retained), EUR re-pinned with its Jacobian given, EUR shocked and the day rolled.
    valued = dt.date(2026, 12, 22)  # USD and EUR share four pillar dates; the 2Y FX swap's far date is EUR's too
    later = dt.date(2026, 12, 23)
    base = {ccy: calibrate(ccy, valued) for ccy in CCYS}
    book = zz.Book("desk", "USD")
    book.book(zz.template_by_code("USD-SOFR-OIS").swap("10Y", notional=1e8, fixed_rate=0.042), id="U",
              counterparty="C", trade_date=valued)
    book.book(zz.template_by_code("EUR-ESTR-OIS").swap("5Y", notional=1e8, fixed_rate=0.022), id="E",
              counterparty="C", trade_date=valued)
    forward = ForwardRisk(zz.FxForward("EUR", "USD", 1e8, 1.10, trade_date=valued, tenor="2Y", collateral="USD"))

    def build(quotes, points):
        bundles = base if quotes is QUOTES else {ccy: calibrate(ccy, valued, quotes) for ccy in CCYS}
        layer, layer_jacobian = fx_layer(valued, base["USD"][0], base["EUR"][0], points)
        ctx = zz.MarketContext(valued, recipes=RECIPES)
        ctx.add_rate(zz.ExchangeRate("EUR", "USD", SPOT))
        steps = {
            "usd": lambda: (ctx.pin_calibrated("USD", *bundles["USD"]), ctx.pin_calibrated("USD", bundles["USD"][0])),
            "eur": lambda: (ctx.pin_calibrated("EUR", bundles["EUR"][0], bundles["EUR"][1]),
                            ctx.pin_projection("EUR-ESTR", bundles["EUR"][0].discount())),
            # Built by hand over the base calibration's EUR curve: held fixed when a EUR quote moves.
            "layer": lambda: (ctx.pin_discount(("EUR", "USD"),
                                               zz.ComposedDiscountCurve(base["EUR"][0].discount(), layer.discount())),
                              ctx.attach_jacobian(layer_jacobian)),
        }
        for step in order:
            steps[step]()
        return zz.Scenario("eur").parallel("EUR", 5.0).apply(ctx).roll_to(later, "rigid")

    blocks = [len(TENORS), len(TENORS), len(FX_POINTS)]  # EUR's quotes, USD's, the FX layer's
    for container in (book, forward):
        ladder, bumps = rows_and_bumps(container, build, QUOTES, FX_POINTS)
        assert_ladder_is_the_bump(ladder, bumps, blocks)


@pytest.mark.parametrize("held", ["natural cubic projection", "same values as discount", "shocked key, curve pinned back"])
def test_a_supplied_jacobian_reads_only_the_curves_it_solved(held):
    # Handed the calibration's Jacobian, the ladder joins the same pillars the attached one does: a curve built by
    # hand through the calibrated dates has no row in it, so the flip is refused rather than read by date.
    valued = dt.date(2026, 5, 21)
    book = usd_book(valued)
    usd, jacobian = calibrate("USD", valued, USD_QUOTES)
    ctx = zz.MarketContext(valued, recipes=RECIPES)
    ctx.pin_calibrated("USD", usd, jacobian)
    if held == "natural cubic projection":
        ctx.pin_projection("USD-SOFR", rebuilt(usd.discount(), valued, zz.Interpolation.NATURAL_CUBIC))
    elif held == "same values as discount":
        ctx.pin_discount("USD", rebuilt(usd.discount(), valued))
    else:
        ctx = zz.Scenario("disc").parallel("USD", 10.0).apply(ctx)
        ctx.pin_projection("USD-SOFR", usd.discount())
    result = book.value(ctx)
    supplied = result.measures([LADDER], jacobian=jacobian)["PAR_DV01_BUCKETED"]
    if held == "shocked key, curve pinned back":
        assert supplied == result.measures([LADDER])["PAR_DV01_BUCKETED"]
        assert supplied == [(label, pytest.approx(value * 1e-4))
                            for label, value in book.risk(ctx).par_rate_sensitivities(jacobian)]
        return
    assert supplied is None
    with pytest.raises(zz.KorvaneError, match="has no row in the supplied Jacobian"):
        book.risk(ctx).par_rate_sensitivities(jacobian)


def test_another_calibrations_jacobian_is_refused_and_the_context_left_as_it_was():
    valued = dt.date(2026, 5, 21)
    book = usd_book(valued)
    usd, jacobian = calibrate("USD", valued, USD_QUOTES)
    twin, twin_jacobian = calibrate("USD", valued, USD_QUOTES)  # the same quotes solved again: other curves
    ctx = zz.MarketContext(valued, recipes=RECIPES)
    ctx.pin_calibrated("USD", usd, jacobian)
    before = book.value(ctx).measures([LADDER])["PAR_DV01_BUCKETED"]
    for bundle, other in ((twin, jacobian), (usd, twin_jacobian)):
        with pytest.raises(zz.KorvaneError, match="^the Jacobian does not belong to this calibrated bundle: it was "
                                                  "solved for the curves of another calibration"):
            ctx.pin_calibrated("USD", bundle, other)
    assert book.value(ctx).measures([LADDER])["PAR_DV01_BUCKETED"] == before


TRS_DAY = dt.date(2026, 3, 23)
UST = zz.BondStatic("UST425", "USD", 0.0425, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, dt.date(2024, 11, 15),
                    dt.date(2034, 11, 15), calc_type=1, settlement_days=1)
ZERO_SPREAD = zz.DiscountCurve.from_zero_rates(TRS_DAY, [(dt.date(2036, 3, 23), 0.0)])


def trs_book():
    book = zz.Book("t", "USD")
    book.book(zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying("UST425").with_notional(1e8)
              .with_funding_spread(0.0).with_initial_price(100.0).with_effective_date(TRS_DAY),
              id="T", counterparty="C", trade_date=TRS_DAY)
    return book


def financed(route):
    """A context financing UST425 on a repo curve: pinned outright as a copy of the base calibration's curve, held
    as pinned when `build(quotes, _)` recalibrates USD, or as a spread over the USD curve the context holds."""
    base = calibrate("USD", TRS_DAY, USD_QUOTES)

    def build(quotes, _points=()):
        bundle = base if quotes is USD_QUOTES else calibrate("USD", TRS_DAY, quotes)
        ctx = zz.MarketContext(TRS_DAY, recipes=RECIPES)
        ctx.pin_calibrated("USD", *bundle)
        if route == "outright":
            ctx.pin_repo("UST425", base[0].discount())
        else:
            ctx.pin_repo_spread("UST425", ZERO_SPREAD, "USD")
        ctx.insert_security("UST425", UST)
        return ctx

    return build


@pytest.mark.parametrize("route", ["outright", "spread over USD"])
def test_a_repo_curve_reads_the_quotes_that_move_it(route):
    # An outright repo curve is opaque, whatever calibration it came from: a USD quote moves it no more than a USD
    # shock does, so its pillars join no calibration's quotes. A spread repo follows its base in both.
    book = trs_book()
    build = financed(route)
    ladder, bumps = rows_and_bumps(book, build, USD_QUOTES)
    assert [v for _, v in ladder] == pytest.approx(bumps, rel=1e-6)
    if route == "outright":
        assert [round(v, 2) for _, v in ladder[:4]] == [127.05, 62.12, 188.89, 9284.38]
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    ctx = build(USD_QUOTES)
    move = zz.run_scenarios([zz.Scenario("u").parallel("USD", 1.0)], portfolio, ctx).npv("u") - book.npv(ctx)
    # The outright repo stays where a USD shock leaves it; the spread repo moves as a shock of both curves would.
    if route == "outright":
        assert move == pytest.approx(82502.83, abs=0.01)
    else:
        both = zz.Scenario("b").parallel("USD", 1.0).parallel("repo:UST425", 1.0)
        outright = financed("outright")(USD_QUOTES)
        assert move == pytest.approx(book.npv(both.apply(outright)) - book.npv(outright), rel=1e-9)
