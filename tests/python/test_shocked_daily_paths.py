"""A market rolled day after day with a scenario step each day: a stressed or simulated daily path.

Parallel, hazard and spread shifts add along the path, so the path's market is the market rolled once to its last
day under one step of the summed shifts, with the fixings the path synthesized on its way: every kind values alike
on both, and a read stays as cheap as on the market rolled once, however long the path. (How each step reads
through the rolls, key rates and tilts included, is pinned against the nested curves in the library's tests.)"""

import datetime as dt
import math

import pytest

import zadezozad as zz
from test_one_price import CASES, V, bermudan, contexts

INDICES = ("USD-SOFR", "EUR-ESTR", "EUR-EURIBOR-3M", "EUR-EURIBOR-6M")


def day_step(scale=1.0):
    """One day's shifts: the USD and EUR discount curves, a EURIBOR curve, both names' hazards, a bond's spread."""
    return (zz.Scenario("day").parallel("USD", 1.0 * scale).parallel("EUR", -0.5 * scale)
            .parallel("projection:EUR-EURIBOR-6M", 2.0 * scale).hazard("ACME", 5.0 * scale)
            .hazard("CDX.NA.IG.44", 2.0 * scale).security_spread("US91282CJJ18", 3.0 * scale))


def daily_path(ctx, days, mode, step):
    for _ in range(days):
        ctx = step.apply(ctx.roll_to(ctx.valuation_date + dt.timedelta(days=1), mode))
    return ctx


def summed(ctx, path, days, mode):
    """The market rolled once to the path's last day under the summed shifts, holding the path's fixings."""
    once = day_step(days).apply(ctx.roll_to(path.valuation_date, mode))
    for index in INDICES:
        for k in range(-7, days):
            d = V + dt.timedelta(days=k)
            if (value := path.fixing(index, d)) is not None:
                once.set_fixing(index, d, value)
    return once


@pytest.fixture(scope="module", params=["rigid", "implied"])
def paths(request):
    mode = request.param
    out = {}
    for where, ctx in contexts().items():
        path = daily_path(ctx, 12, mode, day_step())
        out[where] = (path, summed(ctx, path, 12, mode))
    return out


@pytest.mark.parametrize("name, where, product, trade_date, ccy", CASES, ids=[c[0] for c in CASES])
def test_every_kind_values_a_stepped_daily_path_as_one_roll_under_the_summed_steps(
        paths, name, where, product, trade_date, ccy):
    path, once = paths[where]
    if isinstance(product, str):
        product = bermudan(product, trade_date)
    book = zz.Book("one", ccy)
    book.book(product, id="T", counterparty="BANK", trade_date=trade_date)
    want = book.npv(once)
    got = {"npv": book.npv(path), "risk": book.risk(path).npv}
    assert got == pytest.approx({k: want for k in got}, rel=1e-12, abs=1e-12 * abs(want))


def flat(rate):
    return zz.DiscountCurve.from_discount_factors(
        V, [(V + dt.timedelta(days=int(365 * y)), math.exp(-rate * y)) for y in (0.25, 1, 2, 5, 10, 30)])


@pytest.mark.parametrize("days", [20, 250])
@pytest.mark.parametrize("mode", ["rigid", "implied"])
def test_a_cds_on_a_daily_hazard_path_reads_as_one_roll_under_the_summed_shift(days, mode):
    ctx = zz.MarketContext(V)
    ctx.pin_discount("USD", flat(0.037))
    ctx.pin_projection("USD-SOFR", flat(0.037))
    ctx.pin_credit("ACME", zz.FlatHazardCurve(V, 0.016))
    ctx.pin_recovery("ACME", 0.4)
    cds = zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7).build_in(ctx)
    path = daily_path(ctx, days, mode, zz.Scenario("h").hazard("ACME", 0.1))
    once = zz.Scenario("h").hazard("ACME", 0.1 * days).apply(ctx.roll_to(path.valuation_date, mode))
    want = cds.npv(once)
    assert cds.npv(path) == pytest.approx(want, rel=1e-12)
    # The risk reports the day's shift, as the nested path did: under its label, with the sensitivity the summed
    # shift has (both shift the hazard from the last day on).
    shocks, summed_shock = cds.risk_in(path).scenario_shocks(), cds.risk_in(once).scenario_shocks()
    assert len(shocks) == 1 and shocks[0][0].startswith("ACME hazard +0.1")
    assert shocks[0][1] == pytest.approx(summed_shock[0][1], rel=1e-10)
