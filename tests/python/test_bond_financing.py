"""Bond forwards, bond futures, bond total-return swaps and asset swaps from
Python: the forward price against QuantLib's BondForward (the bond priced off
the discount curve, carried on the repo curve), asset-swap spreads against
QuantLib's AssetSwap, the futures basis identities, the TRS fair margin, and
the refusals with their texts."""

import datetime as dt
import math

import pytest

import zadezozad as zz
from zadezozad import KorvaneError

D = dt.date
REF = D(2025, 3, 12)
ISIN = "US91282CJJ18"


def curve(reference, level, slope):
    pillars = [(reference + dt.timedelta(days=int(365.25 * t)), math.exp(-(level + slope * t) * t))
               for t in (0.25, 0.5, 1, 2, 3, 5, 7, 10, 12)]
    return zz.DiscountCurve.from_discount_factors(reference, pillars, interp="loglinear", extrapolation="continue")


def static(isin=ISIN, coupon=0.045, issue=D(2023, 11, 15), maturity=D(2033, 11, 15)):
    return zz.BondStatic(isin, "USD", coupon, "Fixed", "ACT/360", "6M", 100.0, issue, maturity, calc_type=1,
                         settlement_days=0)


def bond(**kwargs):
    return zz.FixedRateBond.from_static(static(**kwargs))


DISC = curve(REF, 0.04, 0.001)


def market(repo=True):
    ctx = zz.MarketContext(REF)
    ctx.pin_discount("USD", DISC)
    if repo:
        ctx.pin_repo("GC:USD", curve(REF, 0.043, 0.0005))
    ctx.insert_security(ISIN, static())
    ctx.insert_security("LOW", static("LOW", 0.0125, maturity=D(2031, 11, 15)))
    return ctx


# --- QuantLib references --------------------------------------------------

def quantlib():
    ql = pytest.importorskip("QuantLib")
    if ql.__version__ != "1.42.1":
        pytest.skip("the reference figures need QuantLib 1.42.1")
    return ql


def ql_date(ql, d):
    return ql.Date(d.day, d.month, d.year)


def ql_curve(ql, c):
    nodes = c.pillars()
    q = ql.DiscountCurve([ql_date(ql, d) for d, _ in nodes], [df for _, df in nodes], ql.Actual365Fixed())
    q.enableExtrapolation()
    return ql.YieldTermStructureHandle(q)


def ql_bond(ql, issue, maturity, coupon):
    schedule = ql.Schedule(ql_date(ql, issue), ql_date(ql, maturity), ql.Period(ql.Semiannual), ql.NullCalendar(),
                           ql.Unadjusted, ql.Unadjusted, ql.DateGeneration.Backward, False)
    dc = ql.ActualActual(ql.ActualActual.ISMA, schedule)
    # Accrual on nominal dates, payment on the next New York business day.
    return ql.FixedRateBond(0, 100.0, schedule, [coupon], dc, ql.Following, 100.0, ql_date(ql, issue),
                            ql.UnitedStates(ql.UnitedStates.Settlement))


# Forward dates before, on and after the 15 May and 15 November coupons.
@pytest.mark.parametrize("fwd", [D(2025, 5, 14), D(2025, 5, 15), D(2025, 9, 12), D(2026, 2, 2)])
def test_forward_price_agrees_with_quantlib(fwd):
    ql = quantlib()
    ql.Settings.instance().evaluationDate = ql_date(ql, REF)
    disc, repo = curve(REF, 0.04, 0.001), curve(REF, 0.043, 0.0005)
    qb = ql_bond(ql, D(2023, 11, 15), D(2033, 11, 15), 0.045)
    qb.setPricingEngine(ql.DiscountingBondEngine(ql_curve(ql, disc)))
    rh = ql_curve(ql, repo)
    qf = ql.BondForward(ql_date(ql, REF), ql_date(ql, fwd), ql.Position.Long, 99.0, 0, ql.Actual365Fixed(),
                        ql.NullCalendar(), ql.Unadjusted, qb, rh, rh)
    b = bond()
    ours = zz.BondForward(b, 2e6, 99.0, fwd).forward_price_with(disc, repo) / 2e4
    assert ours == pytest.approx(qf.forwardPrice(), rel=1e-12)
    assert ours - b.accrued_amount(fwd) == pytest.approx(qf.cleanForwardPrice(), rel=1e-12)


ASW_ISSUE, ASW_MATURITY = D(2024, 2, 15), D(2034, 2, 15)


@pytest.mark.parametrize("par", [True, False])
@pytest.mark.parametrize("clean", [97.25, 100.0, 103.5])
def test_asset_swap_spread_agrees_with_quantlib(par, clean):
    ql = quantlib()
    ql.Settings.instance().evaluationDate = ql_date(ql, ASW_ISSUE)
    ql.IborCoupon.createAtParCoupons()  # the floating leg's coupons project over their accrual periods
    disc = curve(ASW_ISSUE, 0.038, 0.0008)
    h = ql_curve(ql, disc)
    calendar = ql.UnitedStates(ql.UnitedStates.Settlement)
    index = ql.IborIndex("TST", ql.Period(3, ql.Months), 0, ql.USDCurrency(), ql.NullCalendar(), ql.Unadjusted,
                         False, ql.Actual360(), h)
    floating = ql.Schedule(ql_date(ql, ASW_ISSUE), ql_date(ql, ASW_MATURITY), ql.Period(3, ql.Months), calendar,
                           ql.Following, ql.Following, ql.DateGeneration.Backward, False)
    swap = ql.AssetSwap(True, ql_bond(ql, ASW_ISSUE, ASW_MATURITY, 0.04), clean, index, 0.0, floating,
                        ql.Actual360(), par)
    swap.setPricingEngine(ql.DiscountingSwapEngine(h, True))
    ctx = zz.MarketContext(ASW_ISSUE)
    ctx.pin_discount("USD", disc)
    b = bond(isin="US91282CJZ59", coupon=0.04, issue=ASW_ISSUE, maturity=ASW_MATURITY)
    quote = zz.BondQuote(clean, "CleanGrossCurrentMarketPrice", "PercentOfPar")
    ours = zz.asset_swap_spread(b, quote, ctx, kind="par" if par else "Proceeds")
    assert ours == pytest.approx(swap.fairSpread(), abs=1e-12)
    # The bond's value is per its face and the price term per N: the par-par
    # spread does not depend on the notional.
    if par:
        assert zz.asset_swap_spread(b, quote, ctx, notional=1e6) == pytest.approx(ours, abs=1e-14)


# --- asset swaps ------------------------------------------------------------

def test_a_bond_stated_as_its_paid_dates_swaps_as_its_generated_twin():
    # Sunday 15 February 2032 is paid on Tuesday the 17th: the stated bond's coupons accrue, and its swap's floating
    # leg runs, to the cycle dates its twin's do.
    twin_static = static(maturity=D(2032, 2, 15))
    twin = zz.FixedRateBond.from_static(twin_static)
    paid = [D(2023, 11, 15)] + twin.cashflow_records()["pay_date"][:-1]
    stated = zz.FixedRateBond.from_static(static(maturity=paid[-1]).with_schedule(paid))
    ctx = market()
    for kind in ("par", "proceeds"):
        quote = zz.BondQuote(98.5, "CleanGrossCurrentMarketPrice", "PercentOfPar")
        assert zz.asset_swap_spread(stated, quote, ctx, kind=kind) == pytest.approx(
            zz.asset_swap_spread(twin, quote, ctx, kind=kind), abs=1e-15)


def test_asset_swap_identities_and_refusals():
    ctx = market()
    b = bond()
    dirty = zz.BondQuote(100.0, "DirtyGrossCurrentMarketPrice", "PercentOfPar")
    par = zz.asset_swap_spread(b, dirty, ctx)
    assert zz.asset_swap_spread(b, dirty, ctx, kind="proceeds") == pytest.approx(par, abs=1e-15)
    assert zz.asset_swap_spread(b, dirty, ctx, buyer=False) == -par
    fair = zz.BondQuote(zz.asset_swap_pv_riskfree(b, ctx), "DirtyGrossCurrentMarketPrice", "PercentOfPar")
    assert zz.asset_swap_spread(b, fair, ctx, kind="par_par") == pytest.approx(0.0, abs=1e-15)
    assert zz.asset_swap_annuity(b, ctx, 1e6) == pytest.approx(1e6 * zz.asset_swap_annuity(b, ctx, 1.0), rel=1e-14)
    assert zz.asset_swap_spread(b, zz.BondQuote(425.0, "Yield", "BasisPoints"), ctx,
                                compounding=zz.Compounding.CONTINUOUS) > zz.asset_swap_spread(
        b, zz.BondQuote(425.0, "Yield", "BasisPoints"), ctx)
    assert zz.continuous_to_compounded(0.01, "6M") == pytest.approx(2 * (math.exp(0.005) - 1), rel=1e-13)
    assert zz.continuous_to_compounded(0.01, "1Y") == pytest.approx(math.exp(0.01) - 1, rel=1e-13)
    once = zz.asset_swap_annuity(b, ctx, 1.0, float_frequency="Once")
    assert once == pytest.approx(DISC.discount(D(2033, 11, 15)) * 3653 / 360, rel=1e-12)

    failures = [
        (lambda: zz.asset_swap_spread(b, dirty, ctx, notional=0.0),
         "AssetSwap pricing failed: notional is zero or negative"),
        (lambda: zz.asset_swap_spread(b, dirty, ctx, notional=-1.0), "AssetSwap build failed: notional -1.0 is negative"),
        (lambda: zz.asset_swap_spread(b, zz.BondQuote(4.1, "Yield", "PercentOfPar"), ctx),
         "AssetSwap pricing failed: quote resolution failed: unsupported quote: measure Yield in units PercentOfPar"),
        (lambda: zz.asset_swap_spread(b, dirty, ctx, float_frequency="7X"), 'unknown payment frequency "7X"'),
        (lambda: zz.asset_swap_spread(b, dirty, zz.MarketContext(REF)),
         "AssetSwap pricing failed: no discount curve pinned for currency USD"),
        (lambda: zz.asset_swap_annuity(b, ctx, 0.0),
         "AssetSwap pricing failed: the annuity's notional 0.0 must be positive and small enough for a finite annuity"),
        (lambda: zz.asset_swap_spread(b, dirty, ctx, kind="swap"), None),
    ]
    for call, text in failures:
        with pytest.raises(KorvaneError) as failure:
            call()
        if text is not None:
            assert str(failure.value) == text
    for call in (lambda: zz.asset_swap_spread(object(), dirty, ctx), lambda: zz.asset_swap_spread(b, 100.0, ctx),
                 lambda: zz.asset_swap_spread(b, dirty, ctx, buyer=1),
                 lambda: zz.asset_swap_spread(b, dirty, ctx, compounding="continuous"),
                 lambda: zz.asset_swap_spread(b, dirty, ctx, float_frequency=3),
                 lambda: zz.asset_swap_spread(b, dirty, ctx, notional="1e6"),
                 lambda: zz.asset_swap_annuity(b, ctx, None), lambda: zz.continuous_to_compounded("x", "6M"),
                 lambda: zz.asset_swap_pv_riskfree(dirty, ctx)):
        with pytest.raises(TypeError):
            call()
    late = zz.MarketContext(D(2034, 1, 1))
    late.pin_discount("USD", curve(D(2034, 1, 1), 0.04, 0.0))
    with pytest.raises(KorvaneError, match="floating-leg annuity is zero"):
        zz.asset_swap_annuity(b, late, 1.0)


# --- bond forwards ------------------------------------------------------------

def test_bond_forward_terms_value_and_refusals():
    ctx = market()
    b = bond()
    f = zz.BondForward(b, 1e6, 99.0, D(2025, 9, 12))
    assert (f.settle_date, f.is_long, f.dirty_strike, f.issuer, f.bond_id, f.strike, f.notional) == (
        D(2025, 9, 12), True, False, None, ISIN, 99.0, 1e6)
    short = zz.BondForward(b, 1e6, 99.0, D(2025, 9, 12), long=False)
    assert short.npv(ctx) == -f.npv(ctx)
    fp = f.forward_price_with(DISC, DISC)
    assert zz.BondForward(b, 1e6, 120.0, D(2025, 9, 12), D(2025, 9, 20), long=False).forward_price_with(
        DISC, DISC) == fp
    assert f.risk_in(ctx).npv == pytest.approx(f.npv(ctx), rel=1e-14)

    with pytest.raises(KorvaneError, match="the forward's notional nan is not finite"):
        zz.BondForward(b, float("nan"), 99.0, D(2025, 9, 12))
    knocked = f.with_knockout("ACME")
    assert f.issuer is None and knocked.issuer == "ACME"
    with pytest.raises(KorvaneError, match="^bond forward pricing failed: "):
        knocked.npv(ctx)
    with pytest.raises(KorvaneError, match="^bond forward pricing failed: no repo curve pinned for"):
        f.npv(market(repo=False))
    with pytest.raises(KorvaneError, match="^trade pricing failed: no repo curve pinned for"):
        f.risk_in(market(repo=False))
    with zz.tape():
        with pytest.raises(KorvaneError):
            f.risk_in(ctx)
    # A repo curve that starts after the 15 November coupon cannot finance it from a discount curve dated before.
    with pytest.raises(KorvaneError, match="the carry curve cannot be read at 2024-11-15: discount curve query: date "
                                           "2024-11-15 is before reference date 2025-03-12"):
        f.forward_price_with(curve(D(2024, 7, 1), 0.04, 0.001), DISC)
    # Delivered on or after its maturity the bond is nothing: the forward would pay its strike for it.
    for fwd in (b.maturity, b.maturity + dt.timedelta(days=1)):
        with pytest.raises(KorvaneError, match=f"^bond {ISIN}: the forward date {fwd} is on or after the bond's maturity "
                                               f"{b.maturity}: nothing is left to deliver$"):
            zz.BondForward(b, 1e6, 99.0, fwd)
    assert zz.BondForward(b, 1e6, 99.0, b.maturity - dt.timedelta(days=1)).notional == 1e6
    for call in (lambda: zz.BondForward(object(), 1e6, 99.0, REF), lambda: zz.BondForward(b, "x", 99.0, REF),
                 lambda: zz.BondForward(b, 1e6, 99.0, "2025-09-12"), lambda: zz.BondForward(b, 1e6, 99.0, REF, long=1),
                 lambda: f.with_knockout(3), lambda: f.forward_price_with(ctx, ctx)):
        with pytest.raises(TypeError):
            call()


# --- bond futures -------------------------------------------------------------

def test_bond_future_analysis():
    ctx = market()
    future = zz.BondFuture(D(2025, 6, 20), [(ISIN, 0.83), ("LOW", 0.71)])
    assert future.delivery == D(2025, 6, 20)
    analysis = future.analyze(ctx, 110.0)
    assert [r[0] for r in analysis.rows] == [ISIN, "LOW"]
    for isin, cf, spot, forward, gross, net, repo in analysis.rows:
        assert gross - net == pytest.approx(spot - forward, abs=1e-12)
        assert net == pytest.approx(forward - 110.0 * cf, abs=1e-12)
    ctd = next(r for r in analysis.rows if r[0] == analysis.ctd)
    assert ctd[5] == min(r[5] for r in analysis.rows)
    assert analysis.theoretical_price * ctd[1] == pytest.approx(ctd[3], abs=1e-12)
    assert [r[6] for r in zz.BondFuture(REF, [(ISIN, 0.9)]).analyze(ctx, 110.0).rows] == [0.0]

    failures = [
        (zz.BondFuture(REF, []), 110.0, "bond future: empty deliverable basket"),
        (zz.BondFuture(REF, [("XS0", 0.9)]), 110.0, 'bond future: no security registered for "XS0"'),
        (zz.BondFuture(D(2025, 3, 11), [(ISIN, 0.9)]), 110.0,
         "bond future: delivery 2025-03-11 is before the valuation date 2025-03-12"),
        (zz.BondFuture(REF, [(ISIN, -0.9)]), 110.0,
         'bond future: conversion factor -0.9 of "US91282CJJ18" must be a positive finite number'),
        (zz.BondFuture(REF, [(ISIN, 0.9)]), float("nan"), "bond future: futures price nan must be a positive finite number"),
    ]
    for f, price, text in failures:
        with pytest.raises(KorvaneError) as failure:
            f.analyze(ctx, price)
        assert str(failure.value) == text
    for call in (lambda: zz.BondFuture("2025-06-20", []), lambda: zz.BondFuture(REF, "US91282CJJ18"),
                 lambda: zz.BondFuture(REF, [(ISIN,)]), lambda: zz.BondFuture(REF, [(1, 0.9)]),
                 lambda: future.analyze(ctx, "110")):
        with pytest.raises(TypeError):
            call()


def delivery_month_market():
    v = D(2027, 3, 1)
    ctx = zz.MarketContext(v)
    ctx.pin_discount("USD", zz.DiscountCurve.from_zero_rates(v, [(D(2028, 3, 1), 0.04), (D(2040, 3, 1), 0.042)]))
    for isin, coupon, issue, maturity in (("LIVE", 0.045, D(2023, 11, 15), D(2033, 11, 15)),
                                          ("MATURED", 0.02, D(2024, 3, 15), D(2027, 3, 15)),
                                          ("AT-DELIVERY", 0.02, D(2024, 3, 31), D(2027, 3, 31)),
                                          ("WI", 0.0425, D(2027, 5, 15), D(2034, 5, 15)),
                                          ("NEW", 0.0425, D(2027, 3, 31), D(2034, 3, 31))):
        ctx.insert_security(isin, zz.BondStatic(isin, "USD", coupon, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, issue,
                                                maturity, settlement_days=1))
    return ctx


@pytest.mark.parametrize("basket, refused", [
    ([("LIVE", 0.9202), ("MATURED", 0.95)], '"MATURED" matures on 2027-03-15, on or before delivery on 2027-03-31'),
    ([("MATURED", 0.95), ("LIVE", 0.9202)], '"MATURED" matures on 2027-03-15, on or before delivery on 2027-03-31'),
    ([("LIVE", 0.9202), ("AT-DELIVERY", 0.95)],
     '"AT-DELIVERY" matures on 2027-03-31, on or before delivery on 2027-03-31'),
    ([("LIVE", 0.9202), ("WI", 0.95)], '"WI" is issued on 2027-05-15, after delivery on 2027-03-31'),
    ([("WI", 0.95), ("LIVE", 0.9202)], '"WI" is issued on 2027-05-15, after delivery on 2027-03-31'),
])
def test_a_deliverable_matured_or_not_issued_by_delivery_is_refused_naming_it(basket, refused):
    """Redeemed before delivery its forward price is 0; issued after it, it is priced as if it existed (the
    when-issued bond was the cheapest to deliver at a theoretical 104.91): kept, either would compete with the bonds
    that can be delivered."""
    ctx = delivery_month_market()
    with pytest.raises(KorvaneError) as failure:
        zz.BondFuture(D(2027, 3, 31), basket).analyze(ctx, 109.4)
    assert str(failure.value) == f"bond future: {refused}"
    alone = zz.BondFuture(D(2027, 3, 31), [("LIVE", 0.9202)]).analyze(ctx, 109.4)
    assert (alone.ctd, round(alone.theoretical_price, 2)) == ("LIVE", 110.33)
    # Delivered the day before it matures, a bond is still deliverable.
    day_before = zz.BondFuture(D(2027, 3, 30), [("LIVE", 0.9202), ("AT-DELIVERY", 0.95)]).analyze(ctx, 109.4)
    assert [row[0] for row in day_before.rows] == ["LIVE", "AT-DELIVERY"]
    assert all(row[3] > 0.0 for row in day_before.rows)
    # Issued on the delivery date, a bond is deliverable.
    issued = zz.BondFuture(D(2027, 3, 31), [("LIVE", 0.9202), ("NEW", 0.95)]).analyze(ctx, 109.4)
    assert [row[0] for row in issued.rows] == ["LIVE", "NEW"]


def test_a_booked_forward_settling_after_its_bond_matures_is_refused():
    ctx = delivery_month_market()
    ctx.insert_security("SHORT", zz.BondStatic("SHORT", "USD", 0.02, "Fixed", "ACT/ACT.ICMA", "6M", 100.0,
                                               D(2024, 9, 15), D(2027, 9, 15), settlement_days=1))
    product = zz.Product(zz.BondRef("SHORT")).with_fixed_rate(99.0).with_notional(1e7)
    with pytest.raises(KorvaneError, match="^invalid build: bond SHORT: the forward date 2028-03-02 is on or after "
                                           "the bond's maturity 2027-09-15: nothing is left to deliver$"):
        product.with_forward_start("1Y").build_in(ctx)
    assert isinstance(product.with_forward_start("3M").build_in(ctx), zz.BondForward)


# --- bond total-return swaps -------------------------------------------------------

def trs(spread=0.001, side="receiver", tenor="1Y"):
    product = zz.Product("TRS-FLOAT-FUNDING", tenor).with_underlying(ISIN).with_funding_spread(spread)
    product = product.receiver() if side == "receiver" else product.payer()
    return product.with_notional(1e7).build_in(market())


def test_total_return_swap_from_its_template():
    ctx = market()
    receiver = trs()
    assert isinstance(receiver, zz.BondTotalReturnSwap)
    assert (receiver.bond_id, receiver.bond_ccy, receiver.funding_ccy, receiver.pay_total_return) == (
        ISIN, "USD", "USD", False)
    # Started today at the bond's price: the funding lends its dirty value.
    assert receiver.funded_notional == pytest.approx(1e7 / 100 * bond().dirty_price(DISC, REF), rel=1e-14)
    fair = receiver.fair_margin(ctx)
    assert trs(0.05, "payer").fair_margin(ctx) == fair
    assert trs(fair).npv(ctx) == pytest.approx(0.0, abs=1e-6)
    assert trs(side="payer").npv(ctx) == -receiver.npv(ctx)
    assert receiver.risk_in(ctx).npv == pytest.approx(receiver.npv(ctx), rel=1e-14)

    bare = market(repo=False)
    with pytest.raises(KorvaneError) as failure:
        receiver.npv(bare)
    missing_repo = 'bond TRS pricing failed: no repo curve pinned for US91282CJJ18; pin it with pin_repo("US91282CJJ18", …)'
    assert str(failure.value) == missing_repo
    with pytest.raises(KorvaneError) as failure:
        receiver.risk_in(bare)
    assert str(failure.value) == missing_repo
    with zz.tape():
        with pytest.raises(KorvaneError):
            receiver.risk_in(ctx)
    with pytest.raises(TypeError):
        zz.BondTotalReturnSwap()
    with pytest.raises(KorvaneError, match="TRS build is missing a required field: funding_spread"):
        zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying(ISIN).build_in(ctx)
    # A traded price replaces the bond's: the funding lends the notional's dirty value at it.
    traded = zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying(ISIN).with_funding_spread(0.001) \
        .with_initial_price(99.5).with_notional(1e7)
    assert traded.build_in(market()).funded_notional == pytest.approx(
        1e5 * (99.5 + bond().dirty_price(DISC, REF) - bond().clean_price(DISC, REF)), rel=1e-14)
    for price in (0.0, float("nan")):
        with pytest.raises(KorvaneError, match="initial price"):
            traded.with_initial_price(price).build_in(ctx)


def test_total_return_swap_reads_back_its_start_price_and_prints_it():
    traded = zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying(ISIN).with_funding_spread(0.001) \
        .with_initial_price(99.5).with_notional(1e7).build_in(market())
    assert traded.initial_price == 99.5
    # Started today without a traded price: the bond's price off the curves, the one the funding lends.
    today = trs()
    accrued = bond().dirty_price(DISC, REF) - bond().clean_price(DISC, REF)
    assert today.funded_notional == pytest.approx(1e5 * (today.initial_price + accrued), rel=1e-14)
    assert repr(traded).startswith(
        f'BondTotalReturnSwap(bond=Some("{ISIN}"), notional=10000000, initial_price=Some(99.5), funding=USD, ')
    assert repr(trs(side="payer")).endswith("pay_total_return=true)")


# A Treasury financed at its own repo rate: the swap is the repo-financed bond
# bought for settlement on its start and funded from that day, so it is worth
# nothing and needs no margin (the margin was 1,894.69 bp when the first period
# started at 100 and paid clean price changes, and -4.0 bp at 3M while the bond
# was bought a settlement lag after the funding started).
@pytest.mark.parametrize("tenor", ["3M", "1Y", "5Y"])
def test_total_return_swap_on_a_repo_financed_bond_has_no_margin(tenor):
    day = D(2026, 3, 23)
    flat = zz.DiscountCurve.from_discount_factors(
        day, [(day + dt.timedelta(days=int(365 * t)), math.exp(-0.037 * t)) for t in (0.25, 1, 2, 5, 10, 30)])
    ctx = zz.MarketContext(day)
    ctx.pin_discount("USD", flat)
    ctx.pin_repo("UST425", flat)
    ust = zz.BondStatic("UST425", "USD", 0.0425, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2024, 11, 15),
                        D(2034, 11, 15), calc_type=1, settlement_days=1)
    ctx.insert_security("UST425", ust)
    product = zz.Product(zz.template_by_code("TRS-FLOAT-FUNDING"), tenor).with_underlying("UST425").with_notional(1e7)
    trs = product.with_funding_spread(0.0).build_in(ctx)
    assert trs.pay_total_return
    assert trs.npv(ctx) == pytest.approx(0.0, abs=1e-6)
    assert 1e4 * trs.fair_margin(ctx) == pytest.approx(0.0, abs=1e-6)
    bond = zz.FixedRateBond.from_static(ust)
    assert trs.funded_notional == pytest.approx(1e5 * bond.dirty_price(flat, day), rel=1e-14)


def test_books_value_total_return_swaps_as_they_value():
    ctx = market()
    product = zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying(ISIN).with_funding_spread(0.001)
    book = zz.Book("financing")
    book.add_trade(zz.Trade("T1", "", REF, zz.SwapSide.RECEIVER, 1e7, product))
    book.add_trade(zz.Trade("T2", "", REF, zz.SwapSide.PAYER, 5e6, product))
    expected = trs().npv(ctx) - 0.5 * trs().npv(ctx)
    assert book.npv(ctx) == pytest.approx(expected, rel=1e-12)


# --- recorded risk against central bumps ------------------------------------------

ZEROS = {"discount": [0.039, 0.04, 0.0405, 0.041, 0.042, 0.043],
         "repo": [0.042, 0.0425, 0.043, 0.0435, 0.044, 0.045]}
YEARS = [0.5, 1, 2, 5, 10, 15]


def zero_market(discount=None, repo=None):
    ctx = zz.MarketContext(REF)
    make = lambda zs: zz.DiscountCurve.from_zero_rates(
        REF, [(REF + dt.timedelta(days=int(365 * t)), z) for t, z in zip(YEARS, zs)])
    ctx.pin_discount("USD", make(discount or ZEROS["discount"]))
    ctx.pin_repo("GC:USD", make(repo or ZEROS["repo"]))
    ctx.insert_security(ISIN, static())
    return ctx


@pytest.mark.parametrize("kind", ["forward", "trs"])
def test_risk_in_matches_central_bumps(kind):
    if kind == "forward":
        instrument = zz.BondForward(bond(), 1e7, 99.0, D(2025, 9, 12), D(2025, 9, 16))
    else:
        instrument = (zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying(ISIN).with_funding_spread(0.001)
                      .receiver().with_notional(1e7).build_in(zero_market()))
    frame = instrument.risk_in(zero_market())
    rows = {(role, node): value for role, _, node, _, value in frame.pillars()}
    h = 1e-6
    for role in ("discount", "repo"):
        for i in range(len(YEARS)):
            moved = lambda d: [z + (d if k == i else 0.0) for k, z in enumerate(ZEROS[role])]
            up = instrument.npv(zero_market(**{role: moved(h)}))
            down = instrument.npv(zero_market(**{role: moved(-h)}))
            expected = (up - down) / (2 * h)
            assert rows.get((role, i), 0.0) == pytest.approx(expected, rel=1e-7, abs=1e-9 * abs(frame.npv) + 1e-6)
