"""A scenario whose shifts are all zero moves nothing, and rate scenarios and gamma of credit products agree with
revaluations on re-priced shifted curves."""

import contextlib
import datetime as dt
import io
import pathlib

import pytest

import zadezozad as zz

QUICKSTART = pathlib.Path(__file__).resolve().parents[2] / "examples" / "quickstart.py"
V = dt.date(2026, 3, 16)
# A discount curve that is not flat, so its pillars split the CDS integrals.
PILLARS = [(dt.date(2026, 4, 16), 0.043), (dt.date(2027, 3, 16), 0.040), (dt.date(2028, 3, 16), 0.036),
           (dt.date(2031, 3, 17), 0.035), (dt.date(2036, 3, 17), 0.037)]
CREDIT = {
    "cds": zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7),
    "index": zz.Product("CDX.NA.IG", "5Y").with_series(44).with_notional(1e7),
    "cln": zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").as_cln().with_fixed_rate(0.05)
    .with_notional(1e7),
}


@pytest.fixture(scope="module")
def quickstart():
    names = {}
    with contextlib.redirect_stdout(io.StringIO()):
        exec(compile(QUICKSTART.read_text(), str(QUICKSTART), "exec"), names)
    return names


def credit_context(shift=0.0):
    """The market of the credit products, its discount curve rebuilt with every zero rate moved by `shift`."""
    ctx = zz.MarketContext(V)
    ctx.pin_discount("USD", zz.DiscountCurve.from_zero_rates(V, [(d, r + shift) for d, r in PILLARS]))
    for name in ("ACME", "CDX.NA.IG.44"):
        ctx.pin_credit(name, zz.FlatHazardCurve(V, 0.016))
        ctx.pin_recovery(name, 0.4)
    ctx.pin_base_correlation("CDX.NA.IG.44", zz.BaseCorrelationCurve([(0.03, 0.15), (0.07, 0.25), (0.15, 0.35)]))
    return ctx


def test_a_scenario_of_zero_shifts_leaves_every_value_as_it_was(quickstart):
    ctx, fx_ctx = quickstart["ctx"], quickstart["fx_ctx"]
    # Parallel, key-rate and tilt shifts of zero on both currencies' curves, and a zero hazard step.
    usd = zz.Scenario("zero").parallel("USD", 0.0).hazard("ACME", 0.0).key_rate("USD", dt.date(2031, 3, 17), 365, 0.0)
    both = usd.parallel("EUR", 0.0).pivot_tilt("EUR", dt.date(2027, 3, 16), dt.date(2031, 3, 17),
                                               dt.date(2036, 3, 17), 0.0, 0.0)
    credit = credit_context()
    built = {name: (quickstart[name], ctx) for name in ("ois", "cds", "european", "option", "callable_bond", "tips",
                                                        "bond", "put")}
    built.update({name: (quickstart[name], fx_ctx) for name in ("call", "at_par")})
    for name, product in [("zcs", zz.Product("EUR-EURIBOR-3M-ZCS", "5Y").with_notional(1e7)),
                          ("fra", zz.Product("EUR-EURIBOR-6M-FRA", "3M6M").with_notional(1e7)),
                          ("estr ois", zz.Product("EUR-ESTR-OIS", "2y3y").with_notional(1e7))]:
        built[name] = (product.build_in(ctx), ctx)
    built.update({name: (product.build_in(credit), credit) for name, product in CREDIT.items()})
    built["tranche"] = (CREDIT["index"].with_tranche(0.03, 0.07).build_in(credit), credit)
    for name, (instrument, market) in built.items():
        zero = usd if market is credit else both
        assert instrument.npv(zero.apply(market)) == instrument.npv(market), name


@pytest.mark.parametrize("name", sorted(CREDIT))
def test_credit_rate_scenarios_and_gamma_are_those_of_re_priced_shifted_curves(name):
    base = credit_context()
    instrument = CREDIT[name].build_in(base)
    bp = 1e-4
    v0, up, down = (instrument.npv(credit_context(s)) for s in (0.0, bp, -bp))
    for move, shifted in ((1.0, up), (-1.0, down)):
        scenario = zz.Scenario("move").parallel("USD", move).apply(base)
        assert instrument.npv(scenario) == pytest.approx(shifted, rel=1e-12, abs=1e-12 * abs(v0))
    book = zz.Book(name, "USD")
    book.book(CREDIT[name], id=name, counterparty="X", trade_date=V)
    gamma = book.gamma(base)
    assert gamma["PARALLEL_GAMMA"] == pytest.approx(up - 2.0 * v0 + down, rel=1e-6)
    assert gamma["PARALLEL_GAMMA"] == pytest.approx(sum(v for _, v in gamma["GAMMA_BUCKETED"]), rel=1e-6)


def test_a_credit_books_parallel_gamma_is_the_sum_of_its_buckets():
    book = zz.Book("credit", "USD")
    for name, product in CREDIT.items():
        book.book(product, id=name, counterparty="X", trade_date=V)
    gamma = book.gamma(credit_context())
    assert gamma["PARALLEL_GAMMA"] == pytest.approx(sum(v for _, v in gamma["GAMMA_BUCKETED"]), rel=1e-6)
