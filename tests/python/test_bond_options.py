"""Bond options from Python: the premium against QuantLib's closed forms from the diagnostics, the Hull-White
premium against QuantLib's zero-coupon bond option, risk and refusals."""

import datetime as dt
import math

import pytest

import zadezozad as zz

ql = pytest.importorskip("QuantLib")

D = dt.date
REF = D(2024, 1, 15)
PILLARS = [(d, math.exp(-(0.03 + 0.01 * (1 - math.exp(-t / 4))) * t))
           for d in [D(2024, 7, 15)] + [D(y, 1, 15) for y in range(2025, 2035)] + [D(2036, 1, 15)]
           for t in [(d - REF).days / 365.0]]
EXPIRY = D(2026, 6, 15)


def bond(coupon=0.05, maturity=D(2034, 1, 15), settlement_days=0):
    return zz.FixedRateBond.from_static(zz.BondStatic("XS1", "USD", coupon, "Fixed", "30/360", "1Y", 100.0, REF,
                                                      maturity, settlement_days=settlement_days))


def context(convention="normal", vol=0.009):
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", zz.DiscountCurve.from_discount_factors(REF, PILLARS, extrapolation="continue"))
    ctx.pin_hull_white("USD", 0.03, 0.01)
    ctx.pin_bond_yield_vols("USD", zz.SwaptionVolSurface([0.5, 5.0], [1.0, 10.0], [[vol, vol * 1.1], [vol * 0.9, vol]],
                                                         convention))
    return ctx


@pytest.mark.parametrize("convention,vol", [("normal", 0.009), ("lognormal", 0.25)])
@pytest.mark.parametrize("is_call,strike,strike_type", [(True, 100.0, None), (False, 104.0, "dirty"),
                                                        (True, 0.04, "yield")])
def test_premium_is_the_closed_form_on_the_diagnostics(convention, vol, is_call, strike, strike_type):
    ctx = context(convention, vol)
    option = zz.BondOption(bond(), EXPIRY, strike, is_call, strike_type)
    d = option.diagnostics(ctx)
    assert list(d) == ["forward_dirty", "forward_yield", "forward_duration", "yield_vol", "price_vol",
                       "accrued_at_exercise", "dirty_strike", "expiry_years"]
    df = zz.DiscountCurve.from_discount_factors(REF, PILLARS).discount(EXPIRY)
    kind = ql.Option.Call if is_call else ql.Option.Put
    stdev = d["price_vol"] * math.sqrt(d["expiry_years"])
    formula = ql.blackFormula if convention == "lognormal" else ql.bachelierBlackFormula
    assert option.npv(ctx) == pytest.approx(formula(kind, d["dirty_strike"], d["forward_dirty"], stdev, df),
                                            abs=1e-12)
    assert option.dirty_strike() == d["dirty_strike"]
    assert d["price_vol"] == pytest.approx(
        d["yield_vol"] * d["forward_duration"] * (d["forward_yield"] if convention == "lognormal"
                                                  else d["forward_dirty"]), rel=1e-14)


def test_hull_white_premium_of_a_zero_matches_quantlib():
    ctx = context()
    ql.Settings.instance().evaluationDate = ql.Date(15, 1, 2024)
    curve = ql.DiscountCurve([ql.Date(15, 1, 2024)] + [ql.Date(d.day, d.month, d.year) for d, _ in PILLARS],
                             [1.0] + [v for _, v in PILLARS], ql.Actual365Fixed())
    model = ql.HullWhite(ql.YieldTermStructureHandle(curve), 0.03, 0.01)
    zero = bond(0.0, D(2031, 1, 15))
    te, tm = (EXPIRY - REF).days / 365.0, (D(2031, 1, 15) - REF).days / 365.0
    for is_call in (True, False):
        for strike in (80.0, 84.0, 88.0):
            expected = 100 * model.discountBondOption(ql.Option.Call if is_call else ql.Option.Put, strike / 100, te,
                                                       tm)
            assert zz.BondOption(zero, EXPIRY, strike, is_call, "dirty").hull_white_npv(ctx) == pytest.approx(
                expected, abs=1e-9)  # the library test holds 1e-10 on a single-flow zero


def test_hull_white_strike_is_paid_on_the_exercise_settlement():
    """Settling two days after expiry, the option buys the flows after the settlement for the dirty strike paid
    there. On a zero it is Black's formula on the bond's price forward to the settlement, the strike discounted from
    the settlement, with the Hull-White volatility of that forward price, σ·B(Ts, Tm)·e^(−a(Ts − T))·√V(T); on a
    coupon bond a call less a put is the flows less the strike, both discounted to today."""
    ctx = context()
    a, sigma = 0.03, 0.01
    discount = zz.DiscountCurve.from_discount_factors(REF, PILLARS, extrapolation="continue")
    expiry, settled, maturity = ((d - REF).days / 365.0 for d in (EXPIRY, D(2026, 6, 17), D(2031, 1, 15)))
    stdev = sigma * (1 - math.exp(-a * (maturity - settled))) / a * math.exp(-a * (settled - expiry)) \
        * math.sqrt((1 - math.exp(-2 * a * expiry)) / (2 * a))
    zero = bond(0.0, D(2031, 1, 15), settlement_days=2)
    for is_call in (True, False):
        for strike in (80.0, 84.0, 88.0):
            option = zz.BondOption(zero, EXPIRY, strike, is_call, "dirty")
            assert option.exercise_settlement == D(2026, 6, 17)
            expected = 100 * ql.blackFormula(ql.Option.Call if is_call else ql.Option.Put,
                                             strike / 100 * discount.discount(D(2026, 6, 17)),
                                             discount.discount(D(2031, 1, 15)), stdev)
            assert option.hull_white_npv(ctx) == pytest.approx(expected, abs=1e-9)

    coupon_bond = bond(settlement_days=2)
    records = coupon_bond.cashflow_records()
    for expiry in (REF, D(2024, 3, 15), EXPIRY, D(2029, 1, 12)):
        for strike, basis in ((100.0, "clean"), (104.0, "dirty"), (0.045, "yield")):
            call, put = (zz.BondOption(coupon_bond, expiry, strike, is_call, basis) for is_call in (True, False))
            settled = call.exercise_settlement
            intrinsic = sum(a * discount.discount(d) for d, a in zip(records["pay_date"], records["amount"])
                            if d > settled) - call.dirty_strike() * discount.discount(settled)
            assert call.hull_white_npv(ctx) - put.hull_white_npv(ctx) == pytest.approx(intrinsic, abs=1e-10)
            if expiry == REF:
                assert call.hull_white_npv(ctx) >= max(intrinsic, 0.0) - 1e-12
                assert put.hull_white_npv(ctx) >= max(-intrinsic, 0.0) - 1e-12


def test_expiry_risk_and_refusals():
    ctx = context()
    option = zz.BondOption(bond(), EXPIRY, 100.0)
    assert repr(option) == "BondOption(expiry=2026-06-15, is_call=true, strike=CleanPrice(100.0))"
    assert repr(zz.BondOption(bond(), EXPIRY, 0.045, False, zz.StrikeBasis.YIELD)) == \
        "BondOption(expiry=2026-06-15, is_call=false, strike=Yield(0.045))"
    assert option.exercise_settlement == EXPIRY
    frame = option.risk_in(ctx)
    assert frame.npv == pytest.approx(option.npv(ctx), rel=1e-14)
    with zz.tape():
        with pytest.raises(zz.KorvaneError):
            option.risk_in(ctx)
    expired = zz.BondOption(bond(), D(2023, 6, 15), 100.0)
    assert expired.npv(ctx) == 0.0 and expired.hull_white_npv(ctx) == 0.0
    with pytest.raises(zz.KorvaneError, match="expiring 2023-06-15: expired before the valuation date 2024-01-15"):
        expired.diagnostics(ctx)
    with pytest.raises(zz.KorvaneError, match="a strike not below zero"):
        zz.BondOption(bond(), EXPIRY, -5.0, False, "dirty").npv(context("lognormal", 0.2))
    bare = zz.MarketContext(REF)
    bare.pin_discount("USD", zz.DiscountCurve.from_discount_factors(REF, PILLARS))
    with pytest.raises(zz.KorvaneError, match="no bond yield-vol surface pinned for USD"):
        option.npv(bare)
    for args, name in (((1, EXPIRY, 100.0), "underlying"), ((bond(), "2026", 100.0), "expiry"),
                       ((bond(), EXPIRY, "100"), "strike"), ((bond(), EXPIRY, 100.0, 1), "is_call")):
        with pytest.raises(TypeError, match=name):
            zz.BondOption(*args)
    with pytest.raises(zz.KorvaneError):
        zz.BondOption(bond(), EXPIRY, 100.0, True, "forward")
    # Strikes that are not numbers are refused where they enter; yield strikes the bond's compounding cannot
    # discount at are refused by every path that prices them.
    with pytest.raises(zz.KorvaneError, match="expiring 2026-06-15: strike must be a finite number, got nan"):
        zz.BondOption(bond(), EXPIRY, math.nan)
    below = zz.BondOption(bond(), EXPIRY, -2.5, True, zz.StrikeBasis.YIELD)
    for call in (below.dirty_strike, lambda: below.npv(ctx), lambda: below.diagnostics(ctx),
                 lambda: below.hull_white_npv(ctx)):
        with pytest.raises(zz.KorvaneError, match=r"expiring 2026-06-15: strike: bond .*: yield -2.5 \(compounded "):
            call()
