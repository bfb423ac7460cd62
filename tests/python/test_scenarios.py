"""Scenarios: the builder and its target grammar, shifted markets against QuantLib, and the scenario runs."""

import datetime as dt
import json
import os
import subprocess
import sys

import pytest

import zadezozad as zz
from zadezozad import KorvaneError

ql = pytest.importorskip("QuantLib")
from test_products_quantlib import NOTIONAL, TOL, Market, _quantlib_state, quantlib_euribor_swap  # noqa: E402,F401
from test_explain import D0 as CALIBRATED, context as calibrated  # noqa: E402
from test_explain import quotes as explain_quotes, recipes as explain_recipes  # noqa: E402

REFERENCE = dt.date(2025, 3, 12)


def spreaded(handle, spread):
    return ql.YieldTermStructureHandle(ql.ZeroSpreadedTermStructure(
        handle, ql.QuoteHandle(ql.SimpleQuote(spread)), ql.Continuous, ql.Annual, ql.Actual365Fixed()))


@pytest.mark.parametrize("disc_bp, proj_bp", [(25.0, 25.0), (-10.0, 40.0), (0.0, -15.0)])
def test_parallel_shifts_match_quantlib_zero_spreaded_curves(disc_bp, proj_bp):
    market = Market(REFERENCE, "EUR", "EUR-EURIBOR-6M", [(0.022, 0.008), (0.026, 0.009)])
    scenario = zz.Scenario("shift").parallel("EUR", disc_bp).parallel("projection:EUR-EURIBOR-6M", proj_bp)
    shocked = scenario.apply(market.ctx)
    for tenor, side, rate in (("10Y", "payer", 0.0275), ("2y5y", "receiver", 0.03)):
        ours = zz.template_by_code("EUR-EURIBOR-6M-IRS").swap(tenor, notional=NOTIONAL, fixed_rate=rate,
                                                                side=side).build_in(market.ctx)
        records = ours.cashflow_records(market.disc, market.proj)
        market.ql_disc = spreaded(market.ql_disc, disc_bp / 1e4)
        index = ql.Euribor6M(spreaded(market.ql_proj, proj_bp / 1e4))
        theirs = quantlib_euribor_swap(market, records, side, rate, index)
        market.ql_disc = spreaded(market.ql_disc, -disc_bp / 1e4)  # back to the base for the next case
        assert ours.npv(shocked) == pytest.approx(theirs.NPV(), abs=TOL)
    assert ours.npv(market.ctx) != ours.npv(shocked) or disc_bp == proj_bp == 0.0


def test_builders_share_their_stem_and_apply_oldest_first():
    market = Market(REFERENCE, "EUR", "EUR-EURIBOR-6M", [(0.022, 0.008), (0.026, 0.009)])
    a = zz.Scenario("a")
    b = a.parallel("EUR", 10.0)
    c = a.hazard("ACME", 5.0)
    assert (a.name, b.name, c.name) == ("a", "a", "a")
    assert repr(a) == 'Scenario("a", steps=0)' and repr(b) == 'Scenario("a", steps=1)'
    swap = zz.template_by_code("EUR-EURIBOR-6M-IRS").swap("10Y", notional=NOTIONAL, fixed_rate=0.0275)
    base_npv = swap.build_in(market.ctx).npv(market.ctx)
    copy = a.apply(market.ctx)
    assert swap.build_in(copy).npv(copy) == base_npv
    # Translate then shift: the shift lands on the rolled curve, anchored at the new date.
    later = dt.date(2025, 3, 13)
    rolled_then_shifted = a.translate(later).parallel("EUR", 10.0).apply(market.ctx)
    rolled = a.translate(later).apply(market.ctx)
    assert rolled_then_shifted.valuation_date == later
    instrument = swap.build_in(market.ctx)
    assert instrument.npv(rolled_then_shifted) != instrument.npv(rolled)
    with pytest.raises(KorvaneError, match=r"^scenario roll failed: roll_to target 2025-03-12 is not after"):
        a.static_shape(REFERENCE).apply(market.ctx)
    with pytest.raises(KorvaneError, match=r"^scenario targets an unpinned curve: ACME$"):
        c.apply(market.ctx)


@pytest.mark.parametrize("target", ["", "projection:", "repo:", "Projection:EUR-ESTR", "REPO:GC", "x:y", "-in-USD",
                                    "EUR-in-"])
def test_unrecognised_targets_are_refused_with_the_accepted_spellings(target):
    with pytest.raises(KorvaneError) as error:
        zz.Scenario("s").parallel(target, 1.0)
    assert str(error.value).startswith(f"unrecognised shock target {json.dumps(target)} \u2014 accepted spellings:")


def test_target_spellings_and_profiles():
    market = Market(REFERENCE, "EUR", "EUR-EURIBOR-6M", [(0.022, 0.008), (0.026, 0.009)])
    with pytest.raises(KorvaneError, match=r"unpinned curve: CollateralSpec \{ cashflow_ccy: \"eur\""):
        zz.Scenario("s").parallel("eur", 1.0).apply(market.ctx)
    with pytest.raises(KorvaneError, match=r"unpinned curve: CollateralSpec \{ cashflow_ccy: \"USD\", "
                                           r"collateral_ccy: \"EUR-in-GBP\" \}"):
        zz.Scenario("s").parallel("USD-in-EUR-in-GBP", 1.0).apply(market.ctx)
    with pytest.raises(KorvaneError, match="EUR-EURIBOR-3M"):
        zz.Scenario("s").parallel("projection:EURIBOR", 1.0)
    # The index's code and its unique name shift the same pinned curve.
    market.ctx.pin_projection("USD-SOFR", market.proj)
    by_name = zz.Scenario("s").parallel("projection:SOFR", 5.0).apply(market.ctx)
    by_code = zz.Scenario("s").parallel("projection:USD-SOFR", 5.0).apply(market.ctx)
    ois = zz.template_by_code("USD-SOFR-OIS").swap("5Y", notional=NOTIONAL, fixed_rate=0.03)
    market.ctx.pin_discount("USD", market.disc)
    by_name.pin_discount("USD", market.disc)
    by_code.pin_discount("USD", market.disc)
    assert ois.build_in(by_name).npv(by_name) == ois.build_in(by_code).npv(by_code)
    with pytest.raises(KorvaneError, match=r"half width -1 days is negative"):
        zz.Scenario("s").key_rate("EUR", dt.date(2030, 1, 15), -1, 5.0)
    with pytest.raises(KorvaneError, match="strictly ascending"):
        zz.Scenario("s").pivot_tilt("EUR", dt.date(2030, 1, 15), dt.date(2029, 1, 15), dt.date(2035, 1, 15), 1.0, 2.0)
    with pytest.raises(KorvaneError, match="not finite"):
        zz.Scenario("s").butterfly("EUR", dt.date(2028, 1, 15), dt.date(2030, 1, 15), dt.date(2035, 1, 15),
                                   float("nan"), 2.0)
    with pytest.raises(OverflowError):
        zz.Scenario("s").key_rate("EUR", dt.date(2030, 1, 15), 2 ** 64, 5.0)
    swap = zz.template_by_code("EUR-EURIBOR-6M-IRS").swap("10Y", notional=NOTIONAL, fixed_rate=0.0275)
    instrument = swap.build_in(market.ctx)
    flat = zz.Scenario("s").key_rate("EUR", dt.date(2030, 1, 15), 0, 25.0).apply(market.ctx)
    assert instrument.npv(flat) == instrument.npv(market.ctx)
    wings = zz.Scenario("s").butterfly("EUR", dt.date(2027, 1, 15), dt.date(2030, 1, 15), dt.date(2035, 1, 15),
                                       10.0, 10.0).apply(market.ctx)
    parallel = zz.Scenario("s").parallel("EUR", 10.0).apply(market.ctx)
    assert instrument.npv(wings) == pytest.approx(instrument.npv(parallel), abs=1e-9 * NOTIONAL)


def portfolio_of(ctx_reference=REFERENCE):
    book = zz.Book("rates", "EUR")
    for k, (tenor, rate) in enumerate((("5Y", 0.025), ("10Y", 0.0275), ("2y5y", 0.03))):
        book.book(zz.template_by_code("EUR-EURIBOR-6M-IRS").swap(tenor, notional=NOTIONAL, fixed_rate=rate),
                  id=f"T{k}", counterparty="C", trade_date=ctx_reference)
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    return portfolio


def test_runs_report_the_first_failure_in_order_and_key_results_by_name():
    market = Market(REFERENCE, "EUR", "EUR-EURIBOR-6M", [(0.022, 0.008), (0.026, 0.009)])
    portfolio = portfolio_of()
    good = zz.Scenario("A").parallel("EUR", 10.0)
    unpinned = zz.Scenario("B").parallel("repo:GC", 10.0)
    assert zz.run_scenarios([], portfolio, market.ctx).scenarios() == []
    assert zz.run_scenarios_compact([], portfolio, market.ctx) == []
    for run in (zz.run_scenarios, zz.run_scenarios_compact):
        with pytest.raises(KorvaneError, match=r"^scenario targets an unpinned curve: repo:GC$"):
            run([good, unpinned, zz.Scenario("C").parallel("EUR", 5.0)], portfolio, market.ctx)
    up = zz.Scenario("up").parallel("EUR", 10.0)
    cube = zz.run_scenarios([up, zz.Scenario("b"), zz.Scenario("a")], portfolio, market.ctx)
    assert cube.scenarios() == ["a", "b", "up"] and len(cube) == 3
    base = portfolio.value(market.ctx)
    assert cube.npv("b") == base.npv and cube.npv("none") is None and cube.risk_frame("none") is None
    rows = zz.run_scenarios_compact([up, zz.Scenario("b"), zz.Scenario("a")], portfolio, market.ctx)
    assert [r.name for r in rows] == ["up", "b", "a"]
    assert list(rows[0].measures()) == ["PV", "ZERO_DV01"]
    shocked = zz.run_scenarios([up], portfolio, market.ctx)
    assert rows[0].npv == shocked.npv("up")
    assert rows[0].measures() == shocked.risk_frame("up").measures([zz.Measure.npv(), zz.Measure.zero_dv01()])
    with pytest.raises(TypeError):
        zz.run_scenarios("up", portfolio, market.ctx)
    with pytest.raises(TypeError):
        zz.run_scenarios_compact([up], portfolio, market.ctx, measures="PV")
    with pytest.raises(KorvaneError, match="recording|tape"):
        with zz.tape():
            zz.run_scenarios_compact([up], portfolio, market.ctx)
    with zz.tape():  # the full run sets the caller's tape aside
        assert zz.run_scenarios([up], portfolio, market.ctx).npv("up") == shocked.npv("up")


RUN = """
import datetime as dt, sys
sys.path.insert(0, {here!r})
import zadezozad as zz
from test_scenarios import Market, portfolio_of, REFERENCE
market = Market(REFERENCE, "EUR", "EUR-EURIBOR-6M", [(0.022, 0.008), (0.026, 0.009)])
scenarios = [zz.Scenario(f"s{{k:03d}}").parallel("EUR", k - 20.0).key_rate("projection:EUR-EURIBOR-6M",
             dt.date(2030, 3, 12), 400, 0.5 * k) for k in range(40)]
cube = zz.run_scenarios(scenarios, portfolio_of(), market.ctx)
print([cube.npv(n).hex() for n in cube.scenarios()])
print([r.npv.hex() for r in zz.run_scenarios_compact(scenarios, portfolio_of(), market.ctx)])
print([r.npv.hex() for r in zz.run_scenarios_compact(scenarios, portfolio_of(), market.ctx, [zz.Measure.npv()])])
print(sorted(cube.risk_frame("s007").pillars())[:5])
try:
    zz.run_scenarios(scenarios[:5] + [zz.Scenario("x").parallel("GBP", 1.0)] + scenarios[5:] +
                     [zz.Scenario("y").parallel("USD", 1.0)], portfolio_of(), market.ctx)
except zz.KorvaneError as e:
    print(e)
"""


def test_results_and_first_failure_are_the_same_on_one_and_eight_workers():
    here = os.path.dirname(os.path.abspath(__file__))
    outputs = []
    for workers in ("1", "8"):
        env = dict(os.environ, ZADEZOZAD_NUM_THREADS=workers)
        done = subprocess.run([sys.executable, "-c", RUN.format(here=here)], env=env, capture_output=True,
                              text=True, check=True)
        assert "TBB Warning" not in done.stderr  # a pool larger than the processors is granted its workers
        outputs.append(done.stdout)
    assert outputs[0] == outputs[1]
    cube_npvs, compact_npvs, _, _, error, _ = outputs[0].split("\n")
    assert cube_npvs == compact_npvs
    assert error.startswith('scenario targets an unpinned curve: CollateralSpec { cashflow_ccy: "GBP"')


def sofr_book():
    book = zz.Book("sofr", "USD")
    ois = zz.template_by_code("USD-SOFR-OIS")
    book.book(ois.swap("7Y", notional=1e8, fixed_rate=0.037), id="P7", counterparty="C", trade_date=CALIBRATED)
    book.book(ois.swap("2Y", notional=5e7, fixed_rate=0.041, side="receiver"), id="R2", counterparty="C",
              trade_date=CALIBRATED)
    return book


@pytest.fixture(scope="module")
def single_curve():
    """A USD market whose SOFR projection is its discount curve, and a SOFR book on it."""
    ctx = calibrated(CALIBRATED)
    book = sofr_book()
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    return ctx, book, portfolio


def moves(portfolio, ctx, scenarios):
    cube = zz.run_scenarios([zz.Scenario("base")] + scenarios, portfolio, ctx)
    return {s.name: cube.npv(s.name) - cube.npv("base") for s in scenarios}


def test_shifting_the_usd_curve_moves_the_sofr_forwards_it_is(single_curve):
    ctx, book, portfolio = single_curve
    dv01 = book.value(ctx).measures([zz.Measure.zero_dv01()])["ZERO_DV01"]
    moved = moves(portfolio, ctx, [zz.Scenario("usd").parallel("USD", 1.0),
                                   zz.Scenario("sofr").parallel("projection:USD-SOFR", 1.0)])
    # Either role named moves the one curve: the same figure, the book's DV01 to first order.
    assert moved["usd"] == moved["sofr"]
    assert moved["usd"] == pytest.approx(dv01, rel=0.02)
    # The shock reports once, summed over the curve's two roles: the book's DV01 per unit of shift.
    frame = zz.run_scenarios([zz.Scenario("usd").parallel("USD", 1.0)], portfolio, ctx).risk_frame("usd")
    (label, shock), = frame.scenario_shocks()
    assert label.endswith("parallel +1bp") and shock * 1e-4 == pytest.approx(dv01, rel=0.02)
    # Bumping every quote and recalibrating moves par rates, the scenario zero rates: within 5%.
    recalibrated = book.npv(calibrated(CALIBRATED, shift=0.0001)) - book.npv(ctx)
    assert recalibrated == pytest.approx(moved["usd"], rel=0.05)


def test_a_curve_pinned_in_two_roles_is_one_curve_only_where_a_calibration_made_it(single_curve):
    # A calibration's curve pinned as the discount curve and as SOFR's projection is that one curve, so shifting
    # "USD" moves it in both roles. The same values rebuilt from its nodes are no calibration's: each pin takes a
    # copy, and the shift moves the discount copy alone, far less than the DV01, until the context is
    # single-curve, when the discount curve projects too.
    ctx, book, portfolio = single_curve
    dv01 = book.value(ctx).measures([zz.Measure.zero_dv01()])["ZERO_DV01"]
    usd = [zz.Scenario("usd").parallel("USD", 1.0)]
    both = moves(portfolio, ctx, usd)["usd"]
    curve = zz.calibrate_curves("USD", CALIBRATED, explain_quotes(0.0, ("USD",)), recipes=explain_recipes()).discount()
    rebuilt = zz.DiscountCurve.from_discount_factors(CALIBRATED, [(d, df) for d, df in curve.pillars() if d > CALIBRATED])
    calibrated_twice, rebuilt_twice = zz.MarketContext(CALIBRATED), zz.MarketContext(CALIBRATED)
    for twice, pinned in ((calibrated_twice, curve), (rebuilt_twice, rebuilt)):
        twice.pin_discount("USD", pinned)
        twice.pin_projection("USD-SOFR", pinned)
    assert moves(portfolio, calibrated_twice, usd)["usd"] == pytest.approx(both)
    apart = moves(portfolio, rebuilt_twice, usd)["usd"]
    assert abs(apart) < 0.5 * abs(dv01)
    rebuilt_twice.set_single_curve(True)
    assert moves(portfolio, rebuilt_twice, usd)["usd"] == pytest.approx(both)


def test_a_key_rate_shift_of_the_usd_curve_is_its_pillar_bucket(single_curve):
    ctx, book, portfolio = single_curve
    buckets = dict(book.value(ctx).measures([zz.Measure.zero_dv01_bucketed()])["ZERO_DV01_BUCKETED"])
    pillars = sorted(dt.date.fromisoformat(label) for label in buckets)
    k = max(range(1, len(pillars) - 1), key=lambda i: abs(buckets[pillars[i].isoformat()]))
    pillar, width = pillars[k], min(pillars[k] - pillars[k - 1], pillars[k + 1] - pillars[k]).days
    moved = moves(portfolio, ctx, [zz.Scenario("kr").key_rate("USD", pillar, width, 1.0)])
    assert moved["kr"] == pytest.approx(buckets[pillar.isoformat()], rel=0.02)


def test_refusals_name_what_is_wrong_and_change_nothing(single_curve):
    ctx, book, portfolio = single_curve
    ctx = ctx.clone()
    ctx.pin_credit("ACME", zz.FlatHazardCurve(CALIBRATED, 0.02))
    frame = book.risk(ctx)
    n = len(frame.node_ladder())
    eye = [[1.0 if i == j else 0.0 for j in range(n)] for i in range(n)]
    negative = [row[:] for row in eye]
    negative[1][1] = -0.25
    indefinite = [row[:] for row in eye]
    indefinite[0][1] = indefinite[1][0] = 2.0
    overflowing = [[1e300 * v for v in row] for row in eye]
    up = zz.Scenario("up").parallel("USD", 1.0)
    nan = float("nan")
    pillar = dt.date(2030, 3, 18)
    cases = [
        (lambda: zz.run_scenarios([up, zz.Scenario("b"), up], portfolio, ctx), "scenario name 'up' is used more than once"),
        (lambda: zz.run_scenarios_compact([up, up], portfolio, ctx), "scenario name 'up' is used more than once"),
        (lambda: zz.Scenario("h").hazard("ACME", -300.0).apply(ctx),
         f"ACME hazard -300bp: the hazard rate of ACME at pillar {CALIBRATED} would be -0.009999999999999998, below zero"),
        (lambda: zz.Scenario("n").parallel("USD", nan), "parallel: a shift of NaN bp is not finite"),
        (lambda: zz.Scenario("n").parallel("projection:USD-SOFR", float("inf")), "SOFR parallel: a shift of inf bp"),
        (lambda: zz.Scenario("n").hazard("ACME", nan), "ACME hazard: a shift of NaN bp is not finite"),
        (lambda: zz.Scenario("n").security_spread("XS1", -float("inf")), "XS1 spread: a shift of -inf bp is not finite"),
        (lambda: zz.Scenario("n").key_rate("USD", pillar, 30, nan), "key-rate 2030-03-18: a shift of NaN bp is not finite"),
        (lambda: zz.Measure.parametric_var(1.0), "invalid VaR confidence level 1 "),
        (lambda: zz.Measure.parametric_var(0.5), "invalid VaR confidence level 0.5 "),
        (lambda: zz.Measure.parametric_var(nan), "invalid VaR confidence level NaN "),
        (lambda: frame.parametric_var(negative, 0.99), "covariance Q[1][1] = -0.25 is a negative variance"),
        (lambda: frame.measures([zz.Measure.parametric_var(0.99)], covariance=negative), "Q[1][1] = -0.25"),
        (lambda: frame.pca_risk(covariance=negative), "Q[1][1] = -0.25"),
        (lambda: frame.parametric_var(indefinite, 0.99), "not positive semi-definite: eigenvalue -0.9999999999999998 is below"),
        (lambda: book.value(ctx).measures([zz.Measure.parametric_var(0.99)], covariance=indefinite),
         "eigenvalue -0.9999999999999998"),
        (lambda: frame.parametric_var(overflowing, 0.99), "is not finite: inf"),
    ]
    before = (portfolio.npv(ctx), book.npv(ctx), [t.id for t in book.trades])
    for call, message in cases:
        with pytest.raises(KorvaneError) as refused:
            call()
        assert message in str(refused.value) and "NaNbp" not in str(refused.value), message
    assert (portfolio.npv(ctx), book.npv(ctx), [t.id for t in book.trades]) == before
    # Within the symmetry tolerance both lenses read the symmetric part: PCA and VaR alike accept it.
    skewed = [[v + (1e-9 if j > i else 0.0) for j, v in enumerate(row)] for i, row in enumerate(eye)]
    assert len(frame.pca_risk(covariance=skewed)) == n
    halved = [[v + (5e-10 if j != i else 0.0) for j, v in enumerate(row)] for i, row in enumerate(eye)]
    assert frame.parametric_var(skewed, 0.99) == frame.parametric_var(halved, 0.99)
    assert frame.pca_risk(covariance=skewed) == frame.pca_risk(covariance=halved)
    again = zz.run_scenarios([up, zz.Scenario("b")], portfolio, ctx)
    assert again.npv("b") == before[0] and again.npv("up") != before[0]


def test_a_run_asking_no_risk_reports_the_recorded_runs_values(single_curve):
    # Asked only for what reads no risk, the compact run skips the recording;
    # its values are the recorded valuation's, under shocks of either role,
    # term shapes, stacked steps and a roll.
    ctx, _, portfolio = single_curve
    pillar = CALIBRATED + dt.timedelta(days=5 * 365)
    scenarios = [
        zz.Scenario("base"),
        zz.Scenario("up").parallel("USD", 25.0),
        zz.Scenario("proj").parallel("projection:USD-SOFR", -40.0),
        zz.Scenario("key").key_rate("USD", pillar, 300, 15.0),
        zz.Scenario("fly").butterfly("USD", CALIBRATED + dt.timedelta(days=400), pillar,
                                     CALIBRATED + dt.timedelta(days=3000), 5.0, -20.0),
        zz.Scenario("stack").parallel("USD", 10.0).key_rate("USD", pillar, 0, -5.0),
        zz.Scenario("roll").translate(CALIBRATED + dt.timedelta(days=7)).parallel("USD", 3.0),
    ]
    cube = zz.run_scenarios(scenarios, portfolio, ctx)
    asked = [zz.Measure.npv(), zz.Measure.theta()]
    rows = zz.run_scenarios_compact(scenarios, portfolio, ctx, asked)
    assert [r.name for r in rows] == [s.name for s in scenarios]
    for row in rows:
        assert row.npv == pytest.approx(cube.npv(row.name), abs=1e-12 * 1e8)
        assert row.measures() == {"PV": row.npv, "THETA": None}
        assert cube.risk_frame(row.name).measures(asked)["THETA"] is None
    assert len({round(r.npv, 2) for r in rows}) == len(rows)  # every scenario moved the value
    # A measure that reads risk still gets it.
    mixed = zz.run_scenarios_compact(scenarios[1:2], portfolio, ctx, [zz.Measure.npv(), zz.Measure.zero_dv01()])
    assert mixed[0].measures()["ZERO_DV01"] == pytest.approx(
        cube.risk_frame("up").measures([zz.Measure.zero_dv01()])["ZERO_DV01"], rel=1e-10)
    with pytest.raises(KorvaneError, match=r"^scenario targets an unpinned curve: repo:GC$"):
        zz.run_scenarios_compact([zz.Scenario("bad").parallel("repo:GC", 1.0)], portfolio, ctx, [zz.Measure.npv()])
    # A valuation that fails is reported alike whatever is asked.
    errors = []
    for asked in (None, [zz.Measure.npv()]):
        with pytest.raises(KorvaneError, match=r"^scenario 'eur' valuation failed: ") as caught:
            zz.run_scenarios_compact([zz.Scenario("eur")], portfolio_of(), ctx, asked)
        errors.append(str(caught.value))
    assert errors[0] == errors[1]


def two_currency_swaps():
    """USD and EUR OIS books on flat curves of their own, each pinned to discount and project."""
    v = dt.date(2026, 3, 16)
    pillars = [dt.date(2027, 3, 16), dt.date(2029, 3, 16), dt.date(2031, 3, 17), dt.date(2036, 3, 17),
               dt.date(2046, 3, 16)]
    ctx = zz.MarketContext(v)
    for ccy, index, rate in (("USD", "USD-SOFR", 0.04), ("EUR", "EUR-ESTR", 0.02)):
        ctx.pin_discount(ccy, zz.DiscountCurve.from_zero_rates(v, [(d, rate) for d in pillars]))
        ctx.pin_projection(index, zz.DiscountCurve.from_zero_rates(v, [(d, rate) for d in pillars]))
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.1))
    book = zz.Book("b", "USD")
    for code, rate in (("USD-SOFR-OIS", 0.04), ("EUR-ESTR-OIS", 0.02)):
        book.book(zz.template_by_code(code).swap("10Y", notional=1e8, fixed_rate=rate), id=code, counterparty="C",
                  trade_date=v)
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    return ctx, portfolio


def cash_key(ccy):
    return f'CollateralSpec {{ cashflow_ccy: "{ccy}", collateral_ccy: "{ccy}" }}'


SHORT, BELLY, LONG = dt.date(2028, 3, 16), dt.date(2031, 3, 18), dt.date(2036, 3, 17)
TERM_SHAPES = {
    "key rate": (lambda s, t: s.key_rate(t, BELLY, 365, 10.0), "key-rate 2031-03-18 +10bp",
                 [dt.date(2030, 3, 18), BELLY, dt.date(2032, 3, 17)]),
    "butterfly": (lambda s, t: s.butterfly(t, SHORT, BELLY, LONG, 5.0, -8.0), "butterfly 2031-03-18",
                  [SHORT, BELLY, LONG]),
    "pivot tilt": (lambda s, t: s.pivot_tilt(t, SHORT, BELLY, LONG, -10.0, 15.0), "pivot-tilt 2028-03-16/2036-03-17",
                   [SHORT, BELLY, LONG]),
}


@pytest.mark.parametrize("shape", sorted(TERM_SHAPES))
@pytest.mark.parametrize("targets", [(("USD", cash_key("USD")), ("EUR", cash_key("EUR"))),
                                     (("projection:USD-SOFR", "SOFR"), ("projection:EUR-ESTR", "ESTR"))])
def test_two_curves_shocked_alike_keep_their_rows_apart(shape, targets):
    # Each knot's row is named "{step label} ({target}).{date}": the same shape laid on two curves in one scenario
    # gives each curve its three rows, each the sensitivity the curve shocked alone reports.
    ctx, portfolio = two_currency_swaps()
    step, label, dates = TERM_SHAPES[shape]
    (first, first_text), (second, second_text) = targets
    alone = [step(zz.Scenario(t), t) for t, _ in targets]
    both = step(step(zz.Scenario("both"), first), second)
    cube = zz.run_scenarios(alone + [both], portfolio, ctx)
    rows = dict(cube.risk_frame("both").scenario_shocks())
    assert len(rows) == 6
    for target, text in targets:
        names = [f"{label} ({text}).{d.isoformat()}" for d in dates]
        own = dict(cube.risk_frame(target).scenario_shocks())
        assert sorted(own) == sorted(names)
        assert [rows[n] for n in names] == pytest.approx([own[n] for n in names], rel=1e-12)
        assert any(abs(own[n]) > 1e3 for n in names)
