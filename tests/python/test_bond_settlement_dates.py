"""A bond settles no earlier than its issue date, as QuantLib's bonds do: a note traded in its auction week settles
on its issue date through every door that settles a trade from a valuation date, agreeing with QuantLib's
FixedRateBond built with its issue date; a bond already issued settles as before, and a booked forward runs from it."""

import datetime as dt
import importlib.util
import pathlib

import pytest

import zadezozad as zz

ql = pytest.importorskip("QuantLib")
if ql.__version__ != "1.42.1":
    pytest.skip("the reference figures need QuantLib 1.42.1", allow_module_level=True)

D = dt.date
ISSUE, MATURITY, COUPON = D(2026, 6, 18), D(2029, 6, 15), 0.04
WI = zz.BondStatic("WI", "USD", COUPON, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, ISSUE, MATURITY, calc_type=1,
                   settlement_days=1)
CALENDAR = ql.UnitedStates(ql.UnitedStates.GovernmentBond)

_TOOL = pathlib.Path(__file__).resolve().parents[2] / "tools/bonds/fitted_curve_reference.py"
_SPEC = importlib.util.spec_from_file_location("fitted_curve_reference", _TOOL)
reference = importlib.util.module_from_spec(_SPEC)
_SPEC.loader.exec_module(reference)


def qd(d):
    return ql.Date(d.day, d.month, d.year)


def pd(d):
    return D(d.year(), d.month(), d.dayOfMonth())


def theirs(payment=ql.Following):
    schedule = ql.Schedule(qd(ISSUE), qd(MATURITY), ql.Period(ql.Semiannual), ql.NullCalendar(), ql.Unadjusted,
                           ql.Unadjusted, ql.DateGeneration.Backward, False)
    dc = ql.ActualActual(ql.ActualActual.ISMA, schedule)
    return ql.FixedRateBond(1, 100.0, schedule, [COUPON], dc, payment, 100.0, qd(ISSUE), CALENDAR), dc


def curve(reference_date):
    pillars = [(reference_date + dt.timedelta(days=int(365.25 * t)), 2.718281828 ** (-(0.038 + 0.002 * t) * t))
               for t in (0.25, 0.5, 1, 2, 3, 5)]
    return zz.DiscountCurve.from_discount_factors(reference_date, pillars, interp="loglinear",
                                                  extrapolation="continue")


def ql_curve(ours):
    c = ql.DiscountCurve([qd(d) for d, _ in ours.pillars()], [df for _, df in ours.pillars()], ql.Actual365Fixed())
    c.enableExtrapolation()
    return c


def context(valuation):
    ctx = zz.MarketContext(valuation)
    ctx.insert_security("WI", WI)
    ctx.pin_discount("USD", curve(valuation))
    ctx.pin_hull_white("USD", 0.03, 0.01)
    return ctx


# Weeks before the auction, its week (the issue's own case), the day before the issue (T+1 lands on it), the issue
# date itself (Juneteenth and a weekend after it) and a day after: settled by the rule and by QuantLib alike.
@pytest.mark.parametrize("valuation, settles", [
    (D(2026, 5, 29), ISSUE), (D(2026, 6, 10), ISSUE), (D(2026, 6, 16), ISSUE), (D(2026, 6, 17), ISSUE),
    (D(2026, 6, 18), D(2026, 6, 22)), (D(2026, 6, 24), D(2026, 6, 25)),
])
def test_price_accrued_yield_and_z_spread_at_the_settlement_agree_with_quantlib(valuation, settles):
    bond = zz.FixedRateBond.from_static(WI)
    s = bond.settlement_date(valuation)
    qb, dc = theirs()
    ql.Settings.instance().evaluationDate = qd(valuation)
    assert s == settles == pd(qb.settlementDate())
    disc = curve(valuation)
    qc = ql_curve(disc)
    handle = ql.YieldTermStructureHandle(qc)
    qb.setPricingEngine(ql.DiscountingBondEngine(handle))
    clean = bond.clean_price(disc, s)
    assert clean == pytest.approx(qb.cleanPrice(), abs=1e-10)
    assert bond.dirty_price(disc, s) == pytest.approx(qb.dirtyPrice(), abs=1e-10)
    assert bond.accrued_amount(s) == pytest.approx(qb.accruedAmount(), abs=1e-12)
    assert bond.npv_with(disc) == pytest.approx(qb.NPV(), abs=1e-10)
    unadjusted, _ = theirs(ql.Unadjusted)
    quoted = ql.BondPrice(clean - 0.5, ql.BondPrice.Clean)
    assert bond.yield_from_price(clean - 0.5, s) == pytest.approx(
        ql.BondFunctions.bondYield(unadjusted, quoted, dc, ql.Compounded, ql.Semiannual), abs=1e-10)
    assert bond.z_spread(clean - 0.5, disc, s) == pytest.approx(
        ql.BondFunctions.zSpread(qb, quoted, qc, ql.Actual365Fixed(), ql.Continuous, ql.Annual), abs=1e-10)
    del handle


def test_every_door_that_settles_a_trade_settles_a_when_issued_note_on_its_issue_date():
    valuation = D(2026, 6, 10)
    ctx = context(valuation)
    bond = zz.FixedRateBond.from_static(WI)
    qb, dc = theirs()
    ql.Settings.instance().evaluationDate = qd(valuation)
    qc = ql_curve(curve(valuation))
    handle = ql.YieldTermStructureHandle(qc)
    qb.setPricingEngine(ql.DiscountingBondEngine(handle))
    # A bullet callable prices as its host at the host's settlement.
    assert zz.CallableBond.from_static(WI).price_from_oas(ctx, 0.0) == pytest.approx(qb.cleanPrice(), abs=1e-9)
    # An option expiring in the auction week exercises into the issue.
    assert zz.BondOption(bond, valuation, 100.0, True, "clean").exercise_settlement == ISSUE
    # A booked position and a booked forward: the forward date runs from the settlement.
    position = zz.Product(zz.BondRef("WI")).with_notional(1e6).build_in(ctx)
    assert position.npv(ctx) == pytest.approx(qb.NPV() * 1e4, abs=1e-6)
    forward = zz.Product(zz.BondRef("WI")).with_forward_start("3M").with_fixed_rate(99.5).build_in(ctx)
    assert forward.fwd_date == pd(CALENDAR.advance(qd(ISSUE), ql.Period(3, ql.Months)))
    # A yield quote is a dirty price at the settlement: the asset swap reads the same price as the clean quote
    # QuantLib's bond gives at that yield.
    at_yield = qb.cleanPrice(0.045, dc, ql.Compounded, ql.Semiannual)
    assert zz.asset_swap_spread(bond, zz.BondQuote(450.0, "Yield", "BasisPoints"), ctx) == pytest.approx(
        zz.asset_swap_spread(bond, zz.BondQuote(at_yield, "CleanPrice", "PercentOfPar"), ctx), abs=1e-12)
    # A curve calibrated to the note's clean price: QuantLib's bootstrap over its bond.
    price = qb.cleanPrice()
    ours = zz.calibrate_curve(valuation, [zz.BondHelper(valuation, WI, zz.BondQuote(price, "CleanPrice",
                                                                                     "PercentOfPar"))])
    bootstrapped = ql.PiecewiseLogLinearDiscount(qd(valuation), [ql.BondHelper(
        ql.QuoteHandle(ql.SimpleQuote(price)), qb, ql.BondPrice.Clean)], ql.Actual365Fixed())
    assert ours.discount(MATURITY) == pytest.approx(bootstrapped.discount(qd(MATURITY)), rel=1e-10)
    del handle


# Treasuries settled T+1 on 10 June 2026 with the note in its auction week among them: our objective at our fitted
# point is QuantLib's at the same parameters, its bonds settling the note on its issue date.
@pytest.mark.parametrize("form", ["nelson_siegel", "svensson"])
def test_a_fit_holding_a_note_in_its_auction_week_settles_it_on_its_issue_date(form):
    june = D(2026, 6, 10)
    listing = reference.SEVEN + [(COUPON, ISSUE.isoformat(), MATURITY.isoformat(), 99.61)]
    pairs, bonds = reference.listed(june, "UST", listing)
    curve_, rows = zz.fit_bond_curve(june, pairs, form, "Equal")
    assert pd(bonds[-1].settlementDate(qd(june))) == ISSUE
    objective = sum((model - market) ** 2 for _, _, market, model, _ in rows)
    independent = reference.objective_of(june, bonds, [q.value for _, q in pairs], [1.0] * len(rows))
    assert independent.objective(reference.fitted_point(curve_)) == pytest.approx(objective, rel=1e-10)


# A Bund settles two TARGET business days after its trade: a forward booked on a Friday runs from the Tuesday, as the
# bond itself settles (the weekend's calendar days do not count), and one booked before Easter from after it.
@pytest.mark.parametrize("booked, settles", [
    (D(2026, 6, 12), D(2026, 6, 16)),   # Friday
    (D(2026, 4, 2), D(2026, 4, 8)),     # Thursday before Good Friday and Easter Monday
    (D(2026, 6, 10), D(2026, 6, 12)),
])
def test_a_booked_bond_forward_runs_from_the_bonds_own_settlement(booked, settles):
    bund = zz.BondStatic("DE", "EUR", 0.025, "Fixed", "ACT/ACT.ICMA", "1Y", 100.0, D(2024, 2, 15), D(2034, 2, 15),
                         settlement_days=2)
    ctx = zz.MarketContext(booked)
    ctx.insert_security("DE", bund)
    assert zz.FixedRateBond.from_static(bund).settlement_date(booked) == settles
    assert pd(ql.TARGET().advance(qd(booked), 2, ql.Days)) == settles
    forward = zz.Product(zz.BondRef("DE")).with_forward_start("3M").with_fixed_rate(99.5).build_in(ctx)
    assert forward.fwd_date == pd(ql.TARGET().advance(qd(settles), ql.Period(3, ql.Months)))


# A forward delivering the note before its issue date would value a bond no one holds yet: it is refused where it is
# built, naming the issue date, as a delivery on or after the redemption is; delivered on the issue date itself it is
# priced, its forward dirty price QuantLib's price of the note settling on that date (nothing accrued yet).
def test_a_forward_delivering_before_its_bonds_issue_date_is_refused_and_one_on_it_is_priced():
    valuation = D(2026, 6, 10)
    ctx = context(valuation)
    ctx.pin_repo("WI", curve(valuation))
    bond = zz.FixedRateBond.from_static(WI)
    for early in (D(2026, 6, 12), D(2026, 6, 17), valuation):
        with pytest.raises(zz.KorvaneError, match=f"^bond WI: the forward date {early} is before the bond's issue "
                                                  "date 2026-06-18: the bond does not yet exist to deliver$"):
            zz.BondForward(bond, 1e6, 99.5, early)
    forward = zz.BondForward(bond, 1e6, 99.5, ISSUE)
    qb, _ = theirs()
    ql.Settings.instance().evaluationDate = qd(valuation)
    qb.setPricingEngine(ql.DiscountingBondEngine(ql.YieldTermStructureHandle(ql_curve(curve(valuation)))))
    assert pd(qb.settlementDate()) == ISSUE and qb.accruedAmount() == 0.0
    disc = curve(valuation)
    assert forward.forward_price_with(disc, disc) == pytest.approx(1e4 * qb.dirtyPrice(), rel=1e-12)
    value = forward.npv(ctx)
    assert value == pytest.approx(1e4 * (qb.dirtyPrice() - 99.5) * disc.discount(ISSUE), rel=1e-12)
    assert forward.risk_in(ctx).npv == pytest.approx(value, rel=1e-12)


# A total-return swap's first period holds the bond from its start: booked in the note's auction week it would price
# a bond no one holds yet, so it is refused when booked, naming the issue date; one effective on the issue date books.
def test_a_total_return_swap_starting_before_its_bonds_issue_date_is_refused_when_booked():
    valuation = D(2026, 6, 10)
    ctx = context(valuation)
    ctx.pin_repo("WI", curve(valuation))
    product = zz.Product(zz.template_by_code("TRS-FLOAT-FUNDING"), "1Y").with_underlying("WI").with_notional(
        1e7).with_funding_spread(0.001)
    with pytest.raises(zz.KorvaneError, match="the total-return swap's start 2026-06-10 is before the bond's issue "
                                              "date 2026-06-18: the bond does not yet exist to hold"):
        product.build_in(ctx)
    swap = product.with_effective_date(ISSUE).build_in(ctx)
    qb, _ = theirs()
    ql.Settings.instance().evaluationDate = qd(valuation)
    qb.setPricingEngine(ql.DiscountingBondEngine(ql.YieldTermStructureHandle(ql_curve(curve(valuation)))))
    assert swap.initial_price == pytest.approx(qb.cleanPrice(), rel=1e-12)
