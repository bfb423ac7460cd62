"""Index CDS, CDO tranches with base correlation, nth-to-default baskets, credit-linked notes, credit builds."""

import datetime as dt
import math

import pytest

import zadezozad as zz

REF = dt.date(2026, 3, 12)
SETTLED = dt.date(2026, 3, 17)  # upfront and rebate settle three weekdays after a trade on REF


def flat_disc(rate=0.0, ref=REF):
    pillars = [ref + dt.timedelta(days=91 * k) for k in range(1, 70)]
    return zz.DiscountCurve.from_discount_factors(ref, [(d, math.exp(-rate * (d - ref).days / 365.0)) for d in pillars])


def phi(x):
    return 0.5 * math.erfc(-x / math.sqrt(2.0))


def inv_phi(p):
    lo, hi = -40.0, 40.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if phi(mid) < p else (lo, mid)
    return 0.5 * (lo + hi)


def simpson(f, a, b, n=4000):
    h = (b - a) / n
    return h / 3.0 * (f(a) + f(b) + sum((4 if k % 2 else 2) * f(a + k * h) for k in range(1, n)))


def phi2(a, b, r):
    """Bivariate normal distribution by one-dimensional quadrature."""
    s = math.sqrt(1.0 - r * r)
    return simpson(lambda x: math.exp(-0.5 * x * x) / math.sqrt(2 * math.pi) * phi((b - r * x) / s), -12.0, a)


def lhp_base_loss(pd, lgd, k, rho):
    """E[min(L, K)] of the large homogeneous pool in closed form."""
    if pd <= 0.0:
        return 0.0
    c = inv_phi(pd)
    if k >= lgd:
        return lgd * pd
    z_star = (c - math.sqrt(1.0 - rho) * inv_phi(k / lgd)) / math.sqrt(rho)
    return lgd * (pd - phi2(c, z_star, math.sqrt(rho))) + k * phi(z_star)


def context(disc, curves, recoveries=None):
    ctx = zz.MarketContext(REF)
    for ccy in ("USD", "EUR"):
        ctx.pin_discount(ccy, disc)
    for name, curve in curves.items():
        ctx.pin_credit(name, curve)
    for name, r in (recoveries or {}).items():
        ctx.pin_recovery(name, r)
    return ctx


# --- index CDS --------------------------------------------------------------------------------------------

def test_index_cds_scales_by_factor():
    disc, curve = flat_disc(0.03), zz.FlatHazardCurve(REF, 0.015)
    idx = zz.IndexCds.standard("CDX.NA.IG", REF, 44, zz.SwapSide.PAYER, 5, 1e7)
    assert idx.index_id == "CDX.NA.IG.44" and idx.index_factor == 1.0
    ctx = context(disc, {})
    with pytest.raises(zz.KorvaneError, match="no survival curve pinned for reference entity CDX.NA.IG.44"):
        idx.npv(ctx)
    ctx = context(disc, {"CDX.NA.IG.44": curve}, {"CDX.NA.IG.44": 0.4})
    single = zz.Cds.standard_isda(REF, "CDX.NA.IG.44", "USD", zz.SwapSide.PAYER, idx.maturity_date, 1e7, 0.01)
    assert idx.npv(ctx) == pytest.approx(single.npv(ctx), rel=1e-14)
    part = idx.with_index_factor(0.8).with_upfront(0.01)
    # The upfront is paid on the cash settlement date.
    paid = 0.01 * 1e7 * disc.discount(SETTLED)
    assert part.npv(ctx) == pytest.approx(0.8 * (single.npv(ctx) - paid), rel=1e-12)
    assert part.cds01(disc, curve, 0.4) == pytest.approx(0.8 * idx.cds01(disc, curve, 0.4), rel=1e-14)
    assert part.fair_spread_with(disc, curve, 0.4) == idx.fair_spread_with(disc, curve, 0.4)
    assert part.fair_upfront_with(disc, curve, 0.4) == idx.fair_upfront_with(disc, curve, 0.4)
    fixed = idx.with_fixed_recovery(0.4)
    assert fixed.npv(context(disc, {"CDX.NA.IG.44": curve})) == pytest.approx(idx.npv(ctx), rel=1e-14)
    for bad, text in ((0.0, "0"), (1.5, "1.5"), (-0.25, "-0.25"), (math.nan, "NaN")):
        with pytest.raises(zz.KorvaneError, match=rf"index factor {text} outside \(0, 1\]"):
            idx.with_index_factor(bad)
    eur = zz.IndexCds.standard("ITRAXX.EUROPE", REF, 42, zz.SwapSide.PAYER, 5, 1e7)
    assert eur.index_id == "ITRAXX.EUROPE.42"
    for family in ("itraxx.europe", "CDX.NA.IG "):
        with pytest.raises(zz.KorvaneError, match="unknown index family"):
            zz.IndexCds.standard(family, REF, 42, zz.SwapSide.PAYER, 5, 1e7)
    with pytest.raises(zz.KorvaneError, match="tenor_years must be > 0"):
        zz.IndexCds.standard("CDX.NA.IG", REF, 44, zz.SwapSide.PAYER, 0, 1e7)


@pytest.mark.parametrize("family, series, maturity", [
    ("CDX.NA.IG", 44, dt.date(2030, 6, 20)),
    ("CDX.NA.IG", 45, dt.date(2030, 12, 20)),
    ("CDX.NA.IG", 46, dt.date(2031, 6, 20)),
    ("CDX.NA.IG", 47, dt.date(2031, 12, 20)),
    ("CDX.NA.IG", 48, dt.date(2032, 6, 20)),  # not yet launched: traded when issued
    ("ITRAXX.EUROPE", 44, dt.date(2030, 12, 20)),
    ("ITRAXX.EUROPE", 45, dt.date(2031, 6, 20)),
])
def test_index_series_matures_on_its_own_date(family, series, maturity):
    # Each series matures five years after its own launch on the family's March / September calendar, whenever
    # it trades.
    traded = dt.date(2026, 12, 14)
    idx = zz.IndexCds.standard(family, traded, series, zz.SwapSide.PAYER, 5, 1e8)
    assert idx.maturity_date == maturity
    booked = zz.Product(family, "5Y").with_series(series).build_in(zz.MarketContext(traded))
    assert booked.maturity_date == maturity
    seven = zz.IndexCds.standard(family, traded, series, zz.SwapSide.PAYER, 7, 1e8).maturity_date
    assert seven == maturity.replace(year=maturity.year + 2)


def test_an_expired_series_is_refused():
    with pytest.raises(zz.KorvaneError, match="CDS maturity 2026-06-20 is not after its effective date 2026-12-15"):
        zz.IndexCds.standard("CDX.NA.IG", dt.date(2026, 12, 14), 36, zz.SwapSide.PAYER, 5, 1e8)


# --- tranches and base correlation -------------------------------------------------------------------------

@pytest.mark.parametrize("attach,detach", [(0.0, 0.03), (0.03, 0.07), (0.07, 0.15), (0.15, 1.0)])
@pytest.mark.parametrize("rho", [0.1, 0.3, 0.5])
def test_tranche_loss_against_large_pool_closed_form(attach, detach, rho):
    # No discounting and no coupon: the buyer's value is the pool loss of the tranche over its protection.
    h, recovery = 0.02, 0.4
    disc, curve = flat_disc(0.0), zz.FlatHazardCurve(REF, h)
    t = zz.CdoTranche.standard("CDX.NA.IG", REF, 44, zz.SwapSide.PAYER, 5, 1.0, attach, detach, 0.0)
    corr = zz.BaseCorrelationCurve.flat(rho)
    start = REF  # losses count from the start of the step-in date
    end = dt.date(2030, 6, 20)  # series 44's own maturity

    def loss(d):
        pd = 1.0 - math.exp(-h * (d - REF).days / 365.0)
        hi = lhp_base_loss(pd, 1 - recovery, detach, rho)
        return hi - (lhp_base_loss(pd, 1 - recovery, attach, rho) if attach > 0 else 0.0)

    assert abs(t.buyer_pv(disc, curve, corr, recovery) - (loss(end) - loss(start))) < 2e-4


def tranche_setup():
    disc, curve = flat_disc(0.03), zz.FlatHazardCurve(REF, 0.015)
    corr = zz.BaseCorrelationCurve([(0.03, 0.15), (0.07, 0.25), (0.15, 0.35), (0.3, 0.5)])
    return disc, curve, corr


def test_tranche_pricing_rules():
    disc, curve, corr = tranche_setup()
    ctx = context(disc, {"CDX.NA.IG.44": curve}, {"CDX.NA.IG.44": 0.4})
    t = zz.CdoTranche.standard("CDX.NA.IG", REF, 44, zz.SwapSide.PAYER, 5, 1e6, 0.03, 0.07, 0.05)
    assert t.tranche_notional == pytest.approx(40_000) and t.index_id == "CDX.NA.IG.44"
    with pytest.raises(zz.KorvaneError, match="no base-correlation curve pinned for CDX.NA.IG.44"):
        t.npv(ctx)
    ctx.pin_base_correlation("CDX.NA.IG.44", corr)
    seller = zz.CdoTranche.standard("CDX.NA.IG", REF, 44, zz.SwapSide.RECEIVER, 5, 1e6, 0.03, 0.07, 0.05)
    assert seller.npv(ctx) == -t.npv(ctx)
    # The upfront is paid on the cash settlement date.
    paid = 0.05 * 40_000 * disc.discount(SETTLED)
    assert t.with_upfront(0.05).npv(ctx) == pytest.approx(t.npv(ctx) - paid, abs=1e-8)
    assert t.with_upfront(0.05).buyer_pv(disc, curve, corr, 0.4) == t.buyer_pv(disc, curve, corr, 0.4)
    fair = t.fair_spread_with(disc, curve, corr, 0.4)
    rebooked = zz.CdoTranche.standard("CDX.NA.IG", REF, 44, zz.SwapSide.PAYER, 5, 1e6, 0.03, 0.07, fair)
    assert rebooked.npv(ctx) == pytest.approx(0.0, abs=1e-8)
    zero = zz.CdoTranche.standard("CDX.NA.IG", REF, 44, zz.SwapSide.PAYER, 5, 1e6, 0.03, 0.07, 0.0)
    assert zero.fair_spread_with(disc, curve, corr, 0.4) == pytest.approx(fair, rel=1e-12)
    fixed = t.with_fixed_recovery(0.3)
    assert fixed.buyer_pv(disc, curve, corr, 0.9) == fixed.buyer_pv(disc, curve, corr)
    for a, d, text in ((0.03, 0.03, r"\[0.03, 0.03\]"), (0.1, 0.05, r"\[0.1, 0.05\]"), (-0.01, 0.03, r"\[-0.01, 0.03\]"),
                       (0.0, 1.2, r"\[0, 1.2\]"), (math.nan, 0.1, r"\[NaN, 0.1\]")):
        with pytest.raises(zz.KorvaneError, match="invalid tranche bounds: need 0 ≤ attach < detach ≤ 1, got " + text):
            zz.CdoTranche.standard("CDX.NA.IG", REF, 44, zz.SwapSide.PAYER, 5, 1.0, a, d, 0.01)


def test_base_correlation_prices_and_calibrates_back():
    disc, curve, corr = tranche_setup()
    ctx = context(disc, {"CDX.NA.IG.44": curve}, {"CDX.NA.IG.44": 0.4})
    ctx.pin_base_correlation("CDX.NA.IG.44", corr)
    bounds = [(0.0, 0.03), (0.03, 0.07), (0.07, 0.15), (0.15, 0.3)]
    running = [0.05, 0.01, 0.01, 0.0025]
    quotes = []
    for (a, d), s in zip(bounds, running):
        t = zz.CdoTranche.standard("CDX.NA.IG", REF, 44, zz.SwapSide.PAYER, 5, 1.0, a, d, s)
        # The clean upfront that zeroes the slice, paid on the cash settlement date.
        quotes.append((a, d, s, t.npv(ctx) / (d - a) / disc.discount(SETTLED)))
    solved = zz.calibrate_base_correlation("CDX.NA.IG", REF, 44, 5, quotes, disc, curve, 0.4)
    for d, rho in [(0.03, 0.15), (0.07, 0.25), (0.15, 0.35), (0.3, 0.5)]:
        assert abs(solved.correlation(d) - rho) < 1e-9
    one = zz.calibrate_base_correlation("CDX.NA.IG", REF, 44, 5, quotes[:1], disc, curve, 0.4)
    assert abs(one.correlation(0.5) - 0.15) < 1e-9


def test_base_correlation_accepts_a_consistent_top_slice():
    # The whole pool's base tranche does not depend on its correlation, so a slice detaching at 100% is priced
    # at the previous slice's correlation: consistent quotes calibrate back, a moved one is refused.
    v = dt.date(2026, 12, 14)
    disc = zz.DiscountCurve.from_zero_rates(v, [(dt.date(2027, 12, 14), 0.034), (dt.date(2036, 12, 14), 0.035)])
    helpers = [zz.CdsRateHelper.spread(v, t, s) for t, s in (("3Y", 0.0042), ("5Y", 0.006), ("7Y", 0.0072), ("10Y", 0.0084))]
    ic = zz.calibrate_survival_curve(v, helpers, disc, 0.4, entity="CDX.NA.IG.47")
    ctx = zz.MarketContext(v)
    ctx.pin_discount("USD", disc)
    ctx.pin_credit("CDX.NA.IG.47", ic)
    ctx.pin_recovery("CDX.NA.IG.47", 0.4)
    ctx.pin_base_correlation("CDX.NA.IG.47", zz.BaseCorrelationCurve([(0.03, 0.30), (0.07, 0.45), (0.15, 0.60), (1.0, 0.80)]))

    def tranche(a, d, r):
        return zz.CdoTranche.standard("CDX.NA.IG", v, 47, zz.SwapSide.PAYER, 5, 1e8, a, d, r)

    quotes = []
    for a, d, r in [(0.0, 0.03, 0.05), (0.03, 0.07, 0.01), (0.07, 0.15, 0.01), (0.15, 1.0, 0.01)]:
        n0, n1 = tranche(a, d, r).npv(ctx), tranche(a, d, r).with_upfront(0.01).npv(ctx)
        quotes.append((a, d, r, -n0 / ((n1 - n0) / 0.01)))
    solved = zz.calibrate_base_correlation("CDX.NA.IG", v, 47, 5, quotes, disc, ic, 0.4)
    for d, rho in [(0.03, 0.30), (0.07, 0.45), (0.15, 0.60)]:
        assert solved.correlation(d) == pytest.approx(rho, abs=1e-9)
    assert solved.correlation(1.0) == solved.correlation(0.15)
    ctx.pin_base_correlation("CDX.NA.IG.47", solved)
    for a, d, r, upfront in quotes:
        assert tranche(a, d, r).with_upfront(upfront).npv(ctx) == pytest.approx(0.0, abs=1e-12 * 1e8)
    moved = quotes[:3] + [(0.15, 1.0, 0.01, quotes[3][3] + 1e-6)]
    with pytest.raises(zz.KorvaneError, match=r"no correlation in \(0, 1\) reprices tranche slice \[0.15, 1\]"):
        zz.calibrate_base_correlation("CDX.NA.IG", v, 47, 5, moved, disc, ic, 0.4)


@pytest.mark.parametrize("quotes,text", [
    ([], "no tranche quotes supplied"),
    ([(0.0, 0.03, 0.05, 0.3), (0.04, 0.07, 0.01, 0.0)], r"offending slice \[0.04, 0.07\]"),
    ([(0.01, 0.03, 0.05, 0.3)], r"offending slice \[0.01, 0.03\]"),
    ([(0.0, 0.07, 0.05, 0.3), (0.07, 0.07, 0.01, 0.0)], r"offending slice \[0.07, 0.07\]"),
    ([(0.0, 0.07, 0.05, 0.3), (0.07, 1.2, 0.01, 0.0)], r"invalid base-correlation calibration input: invalid tranche "
                                                       r"bounds: need 0 ≤ attach < detach ≤ 1, got \[0.07, 1.2\]"),
    ([(0.0, 0.03, 0.05, 0.99)], r"no correlation in \(0, 1\) reprices tranche slice \[0, 0.03\]"),
    ([(0.0, 0.03, 0.05, math.nan)], "upfront NaN is not finite"),
    ([(k / 1001, (k + 1) / 1001, 0.01, 0.0) for k in range(1001)], "at most 1000 tranche slices; got 1001"),
])
def test_base_correlation_calibration_refusals(quotes, text):
    disc, curve, _ = tranche_setup()
    with pytest.raises(zz.KorvaneError, match=text):
        zz.calibrate_base_correlation("CDX.NA.IG", REF, 44, 5, quotes, disc, curve, 0.4)


def test_base_correlation_slices_within_tolerance_are_adjacent():
    disc, curve, _ = tranche_setup()
    quotes = [(0.0, 0.03, 0.05, 0.3), (0.03 + 5e-13, 0.07, 0.01, 0.0)]
    try:
        zz.calibrate_base_correlation("CDX.NA.IG", REF, 44, 5, quotes, disc, curve, 0.4)
    except zz.KorvaneError as e:
        assert "adjacent" not in str(e)


def test_base_correlation_curve_class():
    c = zz.BaseCorrelationCurve([(0.25, 0.25), (0.75, 0.5)])
    assert (c.correlation(0.1), c.correlation(0.5), c.correlation(0.9)) == (0.25, 0.375, 0.5)
    for points, text in (([], "base correlation curve has no points"),
                         ([(0.03, 0.2), (0.03, 0.3)], "attachment 0.03 not strictly increasing"),
                         ([(1.1, 0.2)], "attachment 1.1 not strictly increasing")):
        with pytest.raises(zz.KorvaneError, match=text):
            zz.BaseCorrelationCurve(points)
    with pytest.raises(zz.KorvaneError, match=r"correlation 1 outside \[0, 1\)"):
        zz.BaseCorrelationCurve.flat(1.0)
    with pytest.raises(ValueError, match="expected tuple of length 2, but got tuple of length 3"):
        zz.BaseCorrelationCurve([(0.1, 0.2, 0.3)])
    with pytest.raises(TypeError):
        zz.BaseCorrelationCurve("0.1")


# --- nth-to-default baskets -------------------------------------------------------------------------------

def basket(n, names, rho, spread=0.0, side=zz.SwapSide.PAYER):
    return zz.NthToDefault.standard(REF, names, n, "USD", side, 5, 1.0, spread, rho)


HAZARDS = [0.01, 0.02, 0.03, 0.015, 0.025]
NAMES = ["A", "B", "C", "D", "E"]


def trigger_value(b, q_start, q_end, recovery):
    # Zero rates, zero coupon: the buyer's value is (1 - R)(Q(start) - Q(end)).
    return (1.0 - recovery) * (q_start - q_end)


@pytest.mark.parametrize("n", [1, 5])
def test_basket_independent_closed_forms(n):
    disc = flat_disc(0.0)
    curves = [zz.FlatHazardCurve(REF, h) for h in HAZARDS]
    b = basket(n, NAMES, 0.0)
    start = REF  # protection from the start of the step-in date, the end of the trade date

    def q(d):
        t = (d - REF).days / 365.0
        survivals = [math.exp(-h * t) for h in HAZARDS]
        return math.prod(survivals) if n == 1 else 1.0 - math.prod(1.0 - s for s in survivals)

    expected = trigger_value(b, q(start), q(b.maturity_date), 0.4)
    assert b.buyer_pv(disc, curves, 0.4) == pytest.approx(expected, rel=1e-13, abs=1e-15)
    one = basket(1, ["A"], 0.7)
    ref_one = 0.6 * (1.0 - math.exp(-0.01 * (one.maturity_date - REF).days / 365))
    assert one.buyer_pv(disc, curves[:1], 0.4) == pytest.approx(ref_one, rel=1e-9)


def test_basket_identical_names_against_binomial_quadrature():
    disc = flat_disc(0.0)
    h, rho, m, n = 0.02, 0.3, 5, 2
    b = basket(n, NAMES, rho)
    start = REF

    def q(d):
        pd = 1.0 - math.exp(-h * (d - REF).days / 365.0)
        c = inv_phi(pd)

        def conditional(z):
            p = phi((c - math.sqrt(rho) * z) / math.sqrt(1 - rho))
            return sum(math.comb(m, j) * p ** j * (1 - p) ** (m - j) for j in range(n)) * \
                math.exp(-0.5 * z * z) / math.sqrt(2 * math.pi)
        return simpson(conditional, -8.0, 8.0, 20000)

    expected = trigger_value(b, q(start), q(b.maturity_date), 0.4)
    assert abs(b.buyer_pv(disc, [zz.FlatHazardCurve(REF, h)] * m, 0.4) - expected) < 1e-12


@pytest.mark.parametrize("n, names", [(1, ["A"]), (1, ["A", "B"]), (2, ["A", "B", "C"])])
def test_a_basket_tends_to_its_limit_as_a_names_hazard_grows(n, names):
    """Once a name's default is certain the basket is the (n-1)th-to-default of the others, entered now: the
    protection less the premium accrued to its trigger, as a CDS buyer pays at default; finite at every hazard."""
    disc = flat_disc(0.03)
    others = [zz.FlatHazardCurve(REF, 0.02)] * (len(names) - 1)
    b = basket(n, names, 0.3, spread=0.01)
    values = [b.buyer_pv(disc, [zz.FlatHazardCurve(REF, h)] + others, 0.4) for h in (1.0, 7.0, 7.5, 8.0, 50.0, 1e4,
                                                                                        1e300)]
    assert all(math.isfinite(v) for v in values)
    assert values == sorted(values)
    assert values[-1] == pytest.approx(values[-2], rel=1e-12)
    if n == 1:
        # The first period's trigger is certain: the protection, less half its premium, both at its middle.
        assert 0.6 - 0.01 * 0.5 * 0.26 < values[-1] < 0.6


def test_basket_rules_and_refusals():
    disc = flat_disc(0.03)
    curves = {name: zz.FlatHazardCurve(REF, h) for name, h in zip(NAMES, HAZARDS)}
    for args, text in (((1, [], 0.3), "basket has no constituents"),
                       ((1, ["A", "B", "A"], 0.3), "duplicate basket entity A"),
                       ((0, ["A", "B", "C"], 0.3), r"trigger rank 0 outside 1..=3"),
                       ((4, ["A", "B", "C"], 0.3), r"trigger rank 4 outside 1..=3"),
                       ((1, ["A", "B"], 1.0), r"correlation 1 outside \[0, 1\)"),
                       ((1, ["A", "B"], -0.1), r"correlation -0.1 outside \[0, 1\)"),
                       ((1, [f"N{k}" for k in range(1001)], 0.3), "a basket holds at most 1000 constituents; got 1001")):
        with pytest.raises(zz.KorvaneError, match=text):
            basket(*args)
    b = basket(2, ["A", "a", "B"], 0.3, 0.02)
    assert b.entities == ["A", "a", "B"] and b.n == 2
    b.entities.append("Z")
    assert b.entities == ["A", "a", "B"]
    with pytest.raises(zz.KorvaneError, match="one survival curve per constituent"):
        b.buyer_pv(disc, [curves["A"], curves["B"]], 0.4)
    two = basket(1, ["A", "B"], 0.3, 0.02)
    ctx = context(disc, {k: curves[k] for k in ("A", "B")}, {"A": 0.4, "B": 0.2})
    assert two.npv(ctx) == pytest.approx(two.buyer_pv(disc, [curves["A"], curves["B"]], 0.3), rel=1e-14)
    ctx2 = context(disc, {k: curves[k] for k in ("A", "B")}, {"A": 0.4})
    with pytest.raises(zz.KorvaneError, match="no market recovery pinned for reference entity B"):
        two.npv(ctx2)
    ctx2.set_default_recovery(0.5)
    assert two.npv(ctx2) == pytest.approx(two.buyer_pv(disc, [curves["A"], curves["B"]], 0.45), rel=1e-14)
    seller = basket(1, ["A", "B"], 0.3, 0.02, zz.SwapSide.RECEIVER)
    assert seller.npv(ctx) == -two.npv(ctx)
    assert two.with_fixed_recovery(0.3).npv(context(disc, {k: curves[k] for k in ("A", "B")})) == \
        pytest.approx(two.npv(ctx), rel=1e-14)
    with pytest.raises(zz.KorvaneError, match="no discount curve pinned"):
        zz.NthToDefault.standard(REF, ["A"], 1, "JPY", zz.SwapSide.PAYER, 5, 1.0, 0.01, 0.3).npv(ctx)


# --- credit-linked notes ----------------------------------------------------------------------------------

def test_credit_linked_note():
    disc = flat_disc(0.03)
    note = zz.CreditLinkedNote.standard(REF, "ACME", "USD", 5, 1e6, 0.05)
    riskless = zz.FlatHazardCurve(REF, 0.0)
    coupons, redemption, recovery_leg = note.components(disc, riskless, 0.4)
    cds = zz.Cds.standard_isda(REF, "ACME", "USD", zz.SwapSide.PAYER, 5, 1e6, 0.05)
    # Riskless: coupons are the fixed leg; redemption par at maturity; nothing recovered.
    assert recovery_leg == 0.0
    rebate = 0.05 * 1e6 * (cds.effective_date - cds.premium_schedule[0]).days / 360.0
    rebate *= disc.discount(SETTLED)  # settled on the cash settlement date
    assert coupons == pytest.approx(-cds.npv(context(disc, {"ACME": riskless}, {"ACME": 0.4})) + rebate, rel=1e-12)
    assert redemption == pytest.approx(1e6 * math.exp(-0.03 * (note.maturity_date - REF).days / 365.0), rel=1e-12)
    risky = zz.FlatHazardCurve(REF, 0.02)
    assert note.components(disc, risky, 0.0)[2] == 0.0
    parts = note.components(disc, risky, 0.4)
    assert note.investor_pv(disc, risky, 0.4) == pytest.approx(sum(parts), rel=1e-15)
    ctx = context(disc, {"ACME": risky}, {"ACME": 0.4})
    assert note.npv(ctx) == pytest.approx(sum(parts), rel=1e-14)
    with pytest.raises(zz.KorvaneError, match="^no market recovery given for reference entity ACME; pass it as "
                                              "market_recovery="):
        note.components(disc, risky)
    with pytest.raises(zz.KorvaneError, match=r"recovery rate 1 outside \[0, 1\)"):
        note.components(disc, risky, 1.0)
    fixed = note.with_fixed_recovery(0.4)
    assert fixed.npv(context(disc, {"ACME": risky})) == pytest.approx(note.npv(ctx), rel=1e-14)


# --- credit product builds --------------------------------------------------------------------------------

def test_credit_builds():
    disc, curve = flat_disc(0.03), zz.FlatHazardCurve(REF, 0.015)
    ctx = context(disc, {"ACME": curve, "CDX.NA.IG.44": curve}, {"ACME": 0.4, "CDX.NA.IG.44": 0.4})
    ctx.pin_base_correlation("CDX.NA.IG.44", zz.BaseCorrelationCurve.flat(0.3))
    cds = zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7).build_in(ctx)
    assert isinstance(cds, zz.Cds) and cds.maturity_date == zz.Cds.standard_isda(
        REF, "ACME", "USD", zz.SwapSide.PAYER, 5, 1e7, 0.01).maturity_date
    assert cds.npv(ctx) == pytest.approx(
        zz.Cds.standard_isda(REF, "ACME", "USD", zz.SwapSide.PAYER, 5, 1e7, 0.01).npv(ctx), rel=1e-14)
    with pytest.raises(zz.KorvaneError, match=r"invalid tenor: Period \{ multiplier: 60, unit: Month \}"):
        zz.Product("CDS-STANDARD", "60M").with_reference_entity("ACME").build_in(ctx)
    with pytest.raises(zz.KorvaneError, match="CDS build is missing a required field: reference_entity"):
        zz.Product("CDS-STANDARD", "5Y").build_in(ctx)
    with pytest.raises(zz.KorvaneError, match="CDS build is missing a required field: reference_entity"):
        zz.Product("CDS-STANDARD", "5Y").as_cln().build_in(ctx)
    with pytest.raises(zz.KorvaneError, match="CLN requires an explicit coupon via with_fixed_rate"):
        zz.Product("CDS-STANDARD", "5Y").as_cln().with_reference_entity("ACME").build_in(ctx)
    note = zz.Product("CDS-STANDARD", "5Y").as_cln().payer().with_reference_entity("ACME").with_fixed_rate(0.05) \
        .with_notional(1e6).build_in(ctx)
    assert isinstance(note, zz.CreditLinkedNote)
    assert note.npv(ctx) == pytest.approx(-note.investor_pv(disc, curve, 0.4), rel=1e-14)  # the issuer's side
    idx = zz.Product("CDX.NA.IG", "5Y").with_series(44).with_notional(1e7).with_index_factor(1.0).build_in(ctx)
    assert isinstance(idx, zz.IndexCds) and idx.index_id == "CDX.NA.IG.44"
    for factor in (0.0, 1.2):
        with pytest.raises(zz.KorvaneError, match=rf"index factor {factor:g} outside \(0, 1\]"):
            zz.Product("CDX.NA.IG", "5Y").with_series(44).with_index_factor(factor).build_in(ctx)
    with pytest.raises(zz.KorvaneError, match="index CDS build is missing a required field: series"):
        zz.Product("CDX.NA.IG", "5Y").build_in(ctx)
    tranche = zz.Product("CDX.NA.IG", "5Y").with_series(44).with_tranche(0.0, 0.03).build_in(ctx)
    assert isinstance(tranche, zz.CdoTranche) and (tranche.attach, tranche.detach) == (0.0, 0.03)
    assert math.isfinite(tranche.npv(ctx))
    for a, d in ((0.03, 0.03), (0.1, 0.05)):
        with pytest.raises(zz.KorvaneError, match=rf"got \[{a:g}, {d:g}\]"):
            zz.Product("CDX.NA.IG", "5Y").with_series(44).with_tranche(a, d).build_in(ctx)


def note_market():
    v = dt.date(2027, 3, 15)
    ctx = zz.MarketContext(v)
    ctx.pin_discount("USD", zz.DiscountCurve.from_zero_rates(v, [(dt.date(2028, 3, 15), 0.04),
                                                                 (dt.date(2037, 3, 15), 0.04)]))
    ctx.pin_credit("ACME", zz.FlatHazardCurve(v, 0.016))
    ctx.pin_recovery("ACME", 0.4)
    return ctx


NOTE = zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7).with_fixed_rate(0.03)


def test_a_credit_linked_note_takes_the_side_its_product_names():
    """The investor's (receiver's) note unless the product names the payer, before or after `as_cln`: the payer is
    exactly minus the investor, alone and booked, so a book holding both is flat."""
    ctx = note_market()
    v = ctx.valuation_date
    investor = NOTE.as_cln().build_in(ctx).npv(ctx)
    assert investor == pytest.approx(9258743.66, abs=0.005)
    sides = {NOTE.as_cln(): investor, NOTE.receiver().as_cln(): investor, NOTE.payer().as_cln().receiver(): investor,
             NOTE.as_cln().payer(): -investor, NOTE.payer().as_cln(): -investor,
             NOTE.receiver().as_cln().payer(): -investor}
    for product, value in sides.items():
        assert product.build_in(ctx).npv(ctx) == value
        book = zz.Book("one", "USD")
        trade = book.book(product, id="T", counterparty="C", trade_date=v)
        assert trade.side == (zz.SwapSide.RECEIVER if value > 0 else zz.SwapSide.PAYER)
        assert book.npv(ctx) == trade.npv(ctx) == value
    # A trade booked with its side takes that side, whatever the product names.
    held = zz.Trade("S", "C", v, zz.SwapSide.PAYER, 1e7, NOTE.as_cln())
    assert held.npv(ctx) == -investor
    long, short = zz.Book("long", "USD"), zz.Book("short", "USD")
    long.book(NOTE.as_cln(), id="L", counterparty="C", trade_date=v)
    short.book(NOTE.as_cln().payer(), id="S", counterparty="C", trade_date=v)
    rows = [(*label, value) for *label, value in long.risk(ctx).pillars()]
    assert rows and any(value != 0.0 for *_, value in rows)
    assert short.risk(ctx).pillars() == [(*label, -value) for *label, value in rows]
    both = zz.Book("b", "USD")
    both.book(NOTE.as_cln(), id="L", counterparty="C", trade_date=v)
    both.book(NOTE.as_cln().payer(), id="S", counterparty="C", trade_date=v)
    assert both.npv(ctx) == 0.0
    result = both.value(ctx)
    assert result.npv == both.risk(ctx).npv == 0.0
    # One tape carries both trades, so each row cancels to the rounding of its adjoint sum.
    rounding = 1e-14 * max(abs(value) for *_, value in rows)
    for frame in (result.risk_frame(), both.risk(ctx)):
        assert all(abs(value) <= rounding for *_, value in frame.pillars())


def test_credit_book_prices_through_the_generic_path():
    disc, curve = flat_disc(0.03), zz.FlatHazardCurve(REF, 0.015)
    ctx = context(disc, {"ACME": curve, "CDX.NA.IG.44": curve}, {"ACME": 0.4, "CDX.NA.IG.44": 0.4})
    ctx.pin_base_correlation("CDX.NA.IG.44", zz.BaseCorrelationCurve.flat(0.3))
    book = zz.Book("credit", "USD")
    products = [zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7),
                zz.Product("CDX.NA.IG", "5Y").with_series(44).with_notional(1e7),
                zz.Product("CDX.NA.IG", "5Y").with_series(44).with_tranche(0.03, 0.07).with_notional(1e7),
                zz.Product("CDS-STANDARD", "3Y").as_cln().with_reference_entity("ACME").with_fixed_rate(0.04)
                .with_notional(1e6)]
    total = 0.0
    for k, p in enumerate(products):
        book.book(p, id=f"T{k}", counterparty="BANK", trade_date=REF)
        total += p.build_in(ctx).npv(ctx)
    assert book.npv(ctx) == pytest.approx(total, rel=1e-12)


def test_seasoned_credit_trades_count_only_what_is_left():
    # A year-old trade: upfront and rebate are settled, paid premiums count nothing.
    disc, curve, corr = tranche_setup()
    ctx = context(disc, {"CDX.NA.IG.44": curve, "ACME": curve}, {"CDX.NA.IG.44": 0.4, "ACME": 0.4})
    ctx.pin_base_correlation("CDX.NA.IG.44", corr)
    old = REF - dt.timedelta(days=365)
    t = zz.CdoTranche.standard("CDX.NA.IG", old, 44, zz.SwapSide.PAYER, 5, 1e6, 0.03, 0.07, 0.05)
    assert t.with_upfront(0.05).npv(ctx) == t.npv(ctx)
    idx = zz.IndexCds.standard("CDX.NA.IG", old, 44, zz.SwapSide.PAYER, 5, 1e7)
    assert idx.with_upfront(0.02).npv(ctx) == idx.npv(ctx)
    # The same contract traded today on the remaining dates prices the same protection.
    fresh = zz.Cds.standard_isda(REF, "CDX.NA.IG.44", "USD", zz.SwapSide.PAYER, idx.maturity_date, 1e7, 0.01)
    assert math.isfinite(fresh.npv(ctx)) and abs(idx.npv(ctx) - fresh.npv(ctx)) < 0.01 * 1e7


@pytest.mark.parametrize("rho", [0.0002, 0.98])
def test_base_correlation_solves_near_the_bracket_ends(rho):
    # Near zero the loss's sqrt(rho) slope is steep; the safeguarded Newton still lands on the point.
    disc, curve, _ = tranche_setup()
    ctx = context(disc, {"CDX.NA.IG.44": curve}, {"CDX.NA.IG.44": 0.4})
    ctx.pin_base_correlation("CDX.NA.IG.44", zz.BaseCorrelationCurve.flat(rho))
    t = zz.CdoTranche.standard("CDX.NA.IG", REF, 44, zz.SwapSide.PAYER, 5, 1.0, 0.0, 0.03, 0.05)
    quotes = [(0.0, 0.03, 0.05, t.npv(ctx) / 0.03 / disc.discount(SETTLED))]
    solved = zz.calibrate_base_correlation("CDX.NA.IG", REF, 44, 5, quotes, disc, curve, 0.4)
    assert abs(solved.correlation(0.03) - rho) < 1e-9


# --- a mezzanine tranche is smooth at the market ----------------------------------------------------------

SMOOTH_TENORS = ["6M", "1Y", "2Y", "3Y", "5Y", "7Y", "10Y"]
SMOOTH_SPREADS = [0.0030, 0.0035, 0.0042, 0.0050, 0.0060, 0.0070, 0.0080]


def mezzanine_context(bump_5y=0.0):
    """CDX IG 44 on a curve calibrated to spread quotes (the 5Y moved by `bump_5y`), with its Jacobian."""
    disc = flat_disc(0.04)
    helpers = [zz.CdsRateHelper.spread(REF, t, s + (bump_5y if t == "5Y" else 0.0))
               for t, s in zip(SMOOTH_TENORS, SMOOTH_SPREADS)]
    curve, jac = zz.calibrate_survival_curve(REF, helpers, disc, 0.4, entity="CDX.NA.IG.44", jacobian=True)
    ctx = context(disc, {}, {"CDX.NA.IG.44": 0.4})
    ctx.pin_credit("CDX.NA.IG.44", curve, jac)
    ctx.pin_base_correlation("CDX.NA.IG.44", zz.BaseCorrelationCurve([(0.03, 0.15), (0.07, 0.25), (0.15, 0.35), (0.3, 0.5)]))
    return ctx


@pytest.mark.parametrize("attach, detach", [(0.03, 0.07), (0.0, 0.03), (0.07, 0.15)])
def test_tranche_cs01_by_quote_matches_central_differences_at_every_step(attach, detach):
    # The tranche loss caps the pool loss at the detachment; a value integrated node by node bends each time a
    # node's pool loss crosses it, so differences at 1, 0.25 and 0.05 bp disagreed by a fifth.
    product = zz.Product("CDX.NA.IG", "5Y").with_series(44).with_tranche(attach, detach).with_notional(1e7)
    book = zz.Book("tranches", "USD")
    book.book(product, id="T", counterparty="BANK", trade_date=REF)
    buckets = book.value(mezzanine_context()).measures([zz.Measure.cs01_bucketed()])["CS01_BUCKETED"]
    five_year = [v for label, v in buckets if label.endswith(str(zz.cds_maturity(REF, "5Y")))]
    assert len(five_year) == 1

    def npv(bump):
        ctx = mezzanine_context(bump)
        return product.build_in(ctx).npv(ctx)

    for step_bp in (1.0, 0.25, 0.05):
        h = step_bp * 1e-4
        central = (npv(h) - npv(-h)) / (2.0 * step_bp)
        assert five_year[0] == pytest.approx(central, rel=1e-4), step_bp


# --- a pool in distress ------------------------------------------------------------------------------------

SENIORITIES = [(0.0, 0.03), (0.03, 0.07), (0.07, 0.15), (0.15, 1.0), (0.6, 1.0)]
DISTRESS_HAZARDS = [0.01, 0.5, 5.0, 7.0, 7.5, 8.0, 37.0, 100.0, 1000.0]


@pytest.mark.parametrize("attach, detach", SENIORITIES)
def test_a_certain_default_loses_the_tranches_share_of_the_pool(attach, detach):
    # Once the pool's default probability is 1 it has lost 1 - R, of which [A, D] carries min(D, 1 - R) - A, floored
    # at 0. No discounting and no coupon: the buyer's value is that loss.
    disc, corr, recovery = flat_disc(0.0), zz.BaseCorrelationCurve([(0.03, 0.15), (0.07, 0.25), (0.15, 0.35)]), 0.4
    for tenor in (5, 10):
        t = zz.CdoTranche.standard("CDX.NA.IG", REF, 44, zz.SwapSide.PAYER, tenor, 1.0, attach, detach, 0.0)
        pv = t.buyer_pv(disc, zz.FlatHazardCurve(REF, 1000.0), corr, recovery)
        assert pv == pytest.approx(max(min(detach, 1.0 - recovery) - attach, 0.0), abs=1e-12)


@pytest.mark.parametrize("tenor", ["5Y", "10Y"])
@pytest.mark.parametrize("attach, detach", SENIORITIES)
def test_tranche_value_and_cs01_stay_finite_and_monotone_into_distress(tenor, attach, detach):
    # With the pool's default probability rounding to 1 (hazard x maturity above about 37) every base loss was NaN.
    product = zz.Product("CDX.NA.IG", tenor).with_series(44).with_tranche(attach, detach).with_notional(1e7)
    book = zz.Book("tranches", "USD")
    book.book(product, id="T", counterparty="BANK", trade_date=REF)
    values, cs01s = [], []
    for hazard in DISTRESS_HAZARDS:
        ctx = context(flat_disc(0.04), {"CDX.NA.IG.44": zz.FlatHazardCurve(REF, hazard)}, {"CDX.NA.IG.44": 0.4})
        ctx.pin_base_correlation("CDX.NA.IG.44", zz.BaseCorrelationCurve([(0.03, 0.15), (0.07, 0.25), (0.15, 0.35)]))
        values.append(product.build_in(ctx).npv(ctx))
        cs01s.append(book.value(ctx).measures([zz.Measure.cs01()])["CS01"])
    assert all(math.isfinite(v) for v in values + cs01s), (values, cs01s)
    assert all(b >= a for a, b in zip(values, values[1:])), values
    assert all(c >= 0.0 for c in cs01s), cs01s
