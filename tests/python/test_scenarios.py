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


def test_runs_report_the_first_failure_in_order_and_keep_later_names():
    market = Market(REFERENCE, "EUR", "EUR-EURIBOR-6M", [(0.022, 0.008), (0.026, 0.009)])
    portfolio = portfolio_of()
    good = zz.Scenario("A").parallel("EUR", 10.0)
    unpinned = zz.Scenario("B").parallel("repo:GC", 10.0)
    assert zz.run_scenarios([], portfolio, market.ctx).scenarios() == []
    assert zz.run_scenarios_compact([], portfolio, market.ctx) == []
    for run in (zz.run_scenarios, zz.run_scenarios_compact):
        with pytest.raises(KorvaneError, match=r"^scenario targets an unpinned curve: repo:GC$"):
            run([good, unpinned, good], portfolio, market.ctx)
    up = zz.Scenario("up").parallel("EUR", 10.0)
    cube = zz.run_scenarios([up, zz.Scenario("b"), zz.Scenario("up")], portfolio, market.ctx)
    assert cube.scenarios() == ["b", "up"] and len(cube) == 2
    base = portfolio.value(market.ctx)
    assert cube.npv("up") == base.npv and cube.npv("none") is None and cube.risk_frame("none") is None
    rows = zz.run_scenarios_compact([up, zz.Scenario("b"), zz.Scenario("up")], portfolio, market.ctx)
    assert [r.name for r in rows] == ["up", "b", "up"]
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
    cube_npvs, compact_npvs, _, error, _ = outputs[0].split("\n")
    assert cube_npvs == compact_npvs
    assert error.startswith('scenario targets an unpinned curve: CollateralSpec { cashflow_ccy: "GBP"')
