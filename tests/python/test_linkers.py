"""Inflation-linked and payment-in-kind bonds from Python: a 30-year TIPS and
an 8-month gilt valued in a context beside QuantLib's CPIBond (our month-first
levels handed to QuantLib as fixings), the TIPS real twin beside QuantLib's
FixedRateBond, the street analytics' conventions and errors, the PIK bases,
and both kinds built from a BondRef against the context's security master."""

import datetime as dt
import math
import re

import pytest

import zadezozad as zz

D = dt.date
REF = D(2025, 3, 10)
RATE = 0.031
INDEX = "CPURNSA"


def months(first=(2015, 1), last=(2056, 12)):
    y, m = first
    while (y, m) <= last:
        yield D(y, m, 1)
        y, m = (y + 1, 1) if m == 12 else (y, m + 1)


def node(d):
    k = (d.year - 2015) * 12 + d.month - 1
    return 240.0 * math.exp(0.025 * k / 12.0) * (1.0 + 0.003 * math.sin(0.9 * k))


NODES = [(d, node(d)) for d in months()]
PRINTS = [(d, node(d) * (1.0 + 0.002 * math.cos(1.7 * i))) for i, (d, _) in enumerate(NODES) if d <= D(2025, 1, 1)]


def discount():
    pillars = [(REF + dt.timedelta(days=365 * k), math.exp(-RATE * k)) for k in range(1, 41)]
    return zz.DiscountCurve.from_discount_factors(REF, pillars, extrapolation="continue")


def context(currency="USD"):
    ctx = zz.MarketContext(REF)
    ctx.pin_discount(currency, discount())
    ctx.pin_inflation(INDEX, zz.InflationCurve(REF, NODES))
    for d, v in PRINTS:
        ctx.set_fixing(INDEX, d, v)
    return ctx


def tips_static(issue=D(2024, 2, 15), maturity=D(2054, 2, 15), coupon=0.02125, base=300.123, lag=3, calc=65001,
                currency="USD", isin="US91282CJY84"):
    s = zz.InflationBondStatic(isin, currency, INDEX, base, coupon, lag, "ACT/ACT.ICMA", "6M", 100.0, issue, maturity)
    return s.with_calc_type(calc)


def tips(**kw):
    return zz.InflationLinkedBond.from_static(tips_static(**kw))


ql = None
try:
    import QuantLib as _ql

    if _ql.__version__ == "1.42.1":
        ql = _ql
except ImportError:
    pass
needs_ql = pytest.mark.skipif(ql is None, reason="the reference figures need QuantLib 1.42.1")


def qd(d):
    return ql.Date(d.day, d.month, d.year)


def ql_cpi_bond(issue, maturity, coupon, base, lag, interpolation, currency):
    ql.Settings.instance().evaluationDate = qd(REF)
    index = ql.ZeroInflationIndex("T", ql.CustomRegion("Test", "TT"), False, ql.Monthly, ql.Period(-600, ql.Months),
                                  ql.USDCurrency())
    printed = dict(PRINTS)
    for d, v in NODES:
        index.addFixing(qd(d), printed.get(d, v), True)
    schedule = ql.Schedule(qd(issue), qd(maturity), ql.Period(ql.Semiannual), ql.NullCalendar(), ql.Unadjusted,
                           ql.Unadjusted, ql.DateGeneration.Backward, False)
    # Indexed on the nominal coupon dates, paid the next business day of the settlement centre.
    paid_on = ql.UnitedKingdom() if currency == "GBP" else ql.UnitedStates(ql.UnitedStates.Settlement)
    bond = ql.CPIBond(0, 100.0, False, base, ql.Period(lag, ql.Months), index, interpolation, schedule, [coupon],
                      ql.ActualActual(ql.ActualActual.ISMA, schedule), ql.Following, ql.Date(), paid_on)
    curve = ql.YieldTermStructureHandle(ql.FlatForward(qd(REF), RATE, ql.Actual365Fixed(), ql.Continuous))
    bond.setPricingEngine(ql.DiscountingBondEngine(curve))
    return bond


@needs_ql
@pytest.mark.parametrize("issue, maturity, coupon, base, lag, calc, currency", [
    (D(2024, 2, 15), D(2054, 2, 15), 0.02125, 300.123, 3, 65001, "USD"),   # 30-year TIPS
    (D(2005, 11, 22), D(2035, 11, 22), 0.01125, 193.725, 8, 44, "GBP"),    # 8-month gilt, flat month
    (D(2010, 3, 22), D(2040, 3, 22), 0.00625, 217.5, 3, 44, "GBP"),        # 3-month gilt, interpolated
])
def test_linker_npv_is_quantlibs_cpi_bond(issue, maturity, coupon, base, lag, calc, currency):
    ours = tips(issue=issue, maturity=maturity, coupon=coupon, base=base, lag=lag, calc=calc, currency=currency)
    theirs = ql_cpi_bond(issue, maturity, coupon, base, lag, ql.CPI.Flat if lag == 8 else ql.CPI.Linear, currency)
    assert ours.npv(context(currency)) == pytest.approx(theirs.NPV(), rel=1e-12)


@needs_ql
def test_tips_real_twin_is_quantlibs_fixed_rate_bond():
    bond = tips()
    schedule = ql.Schedule(qd(D(2024, 2, 15)), qd(D(2054, 2, 15)), ql.Period(ql.Semiannual), ql.NullCalendar(),
                           ql.Unadjusted, ql.Unadjusted, ql.DateGeneration.Backward, False)
    dc = ql.ActualActual(ql.ActualActual.ISMA, schedule)
    twin = ql.FixedRateBond(0, 100.0, schedule, [0.02125], dc, ql.Unadjusted)
    for settlement in (D(2024, 3, 1), D(2025, 3, 11), D(2025, 8, 14), D(2025, 8, 15), D(2031, 12, 31)):
        ql.Settings.instance().evaluationDate = qd(settlement)
        assert bond.real_accrued(settlement) == pytest.approx(twin.accruedAmount(qd(settlement)), abs=1e-12)
        for y in (-0.005, 0.021, 0.06):
            clean = bond.real_price_from_yield(y, settlement)
            expected = twin.cleanPrice(y, dc, ql.Compounded, ql.Semiannual, qd(settlement))
            assert clean == pytest.approx(expected, abs=1e-10)
            assert bond.real_yield_from_price(clean, settlement) == pytest.approx(
                twin.bondYield(ql.BondPrice(clean, ql.BondPrice.Clean), dc, ql.Compounded, ql.Semiannual,
                               qd(settlement), 1e-14, 100), abs=1e-10)


def test_linker_surface_and_invoice():
    bond = tips()
    assert (bond.instrument_id, bond.index, bond.base_index, bond.real_coupon) == ("US91282CJY84", INDEX, 300.123,
                                                                                  0.02125)
    assert bond.linker_convention == "US TIPS real-yield"
    assert repr(bond) == 'InflationLinkedBond(isin=Some("US91282CJY84"), index="CPURNSA")'
    ctx = context()
    s = D(2025, 3, 11)
    ratio, clean, accrued, dirty = bond.invoice(99.25, s, ctx)
    assert ratio == bond.index_ratio(s, ctx) == round(ratio, 5)
    assert clean == pytest.approx(99.25 * ratio, abs=1e-12)
    assert accrued == pytest.approx(ratio * bond.real_accrued(s), abs=1e-12)
    assert dirty == pytest.approx(clean + accrued, abs=1e-12)
    assert not bond.is_ex_div(s)
    # The dirty real price needs nothing of the market.
    assert bond.real_price_from_yield(0.02, s, "dirty") == pytest.approx(
        bond.real_price_from_yield(0.02, s) + bond.real_accrued(s), abs=1e-12)


def test_linker_conventions_and_errors():
    ctx = context()
    carriage = zz.InflationLinkedBond.from_static(tips_static(calc=195))
    assert carriage.linker_convention is None and carriage.npv(ctx) > 0
    with pytest.raises(zz.KorvaneError, match="^vendor calc type 195 is carriage-only"):
        carriage.invoice(100.0, REF, ctx)
    with pytest.raises(zz.KorvaneError, match="^this linker static carries no calc type"):
        zz.InflationLinkedBond.from_static(
            zz.InflationBondStatic("X", "USD", INDEX, 300.0, 0.01, 3, "ACT/ACT.ICMA", "6M", 100.0, D(2024, 2, 15),
                                   D(2034, 2, 15))).index_ratio(REF, ctx)
    gilt8 = tips(issue=D(2005, 11, 22), maturity=D(2035, 11, 22), lag=8, calc=44, currency="GBP")
    with pytest.raises(zz.KorvaneError, match=r"serves the 3-month-lag settlement \(8-month-lag gilts invoice in "
                                              "money terms\\) family; the bond's convention is UK DMO"):
        gilt8.invoice(100.0, REF, context("GBP"))
    with pytest.raises(zz.KorvaneError, match="^the UK DMO 8-month-lag clean price needs index data"):
        gilt8.real_price_from_yield(0.01, REF)
    with pytest.raises(zz.KorvaneError, match=r"yield -2 \(compounded 2 times a year\) cannot discount: 1 \+ y/2 = 0"):
        tips().real_price_from_yield(-2.0, REF)
    money = gilt8.uk_money_dirty_from_real_yield(0.012, REF, context("GBP"))
    assert gilt8.uk_real_yield_from_money_dirty(money, REF, context("GBP")) == pytest.approx(0.012, abs=1e-10)
    ntnb = tips(calc=1193, currency="BRL", lag=0)
    with pytest.raises(zz.KorvaneError, match=r"serves the real-yield \(TIPS/RRB/DMO\) family; the bond's convention "
                                              "is ANBIMA BUS/252"):
        ntnb.invoice(100.0, REF, ctx)
    with pytest.raises(zz.KorvaneError, match="^no inflation curve pinned for price index CPURNSA — pin one with "
                                              "pin_inflation"):
        ntnb.invoice(100.0, REF, zz.MarketContext(REF))
    with pytest.raises(zz.KorvaneError, match="^unknown business center: XXXX"):
        ntnb.anbima_price(0.06, REF, 4000.0, "XXXX")
    with pytest.raises(zz.KorvaneError, match="a redemption floor cannot combine with the interest-indexed style"):
        zz.InflationLinkedBond.from_static(tips_static().with_indexation_style("interest").with_redemption_floor(True))
    with pytest.raises(TypeError, match="argument 'curve'"):
        ctx.pin_inflation(INDEX, discount())
    with pytest.raises(TypeError, match="argument 's'"):
        zz.InflationLinkedBond.from_static(zz.BondStatic("X", "USD", 0.05, "Fixed", "ACT/360", "6M", 100.0,
                                                         D(2024, 1, 1), D(2030, 1, 1)))


def test_anbima_chain_round_trips_and_truncates():
    ntnb = tips(issue=D(2023, 5, 15), maturity=D(2035, 5, 15), coupon=0.06, base=1614.62, lag=0, calc=1193,
                currency="BRL")
    vna = ntnb.anbima_vna(REF, context())
    assert vna == math.trunc(vna * 1e6) / 1e6
    cotacao, price, parcels = ntnb.anbima_price(0.0712, REF, 4312.123456)
    assert cotacao == math.trunc(sum(p[2] for p in parcels) * 1e4) / 1e4
    assert parcels[0][2] == pytest.approx(2.956301 / 1.0712 ** (parcels[0][1] / 252), abs=1e-9)
    assert parcels[-1][0] == D(2035, 5, 15)
    tir = ntnb.anbima_yield_from_price(price, REF, 4312.123456)
    assert ntnb.anbima_price(tir, REF, 4312.123456)[1] == price
    assert ntnb.anbima_price(0.07, D(2035, 5, 15), 4000.0) == (0.0, 0.0, [])


# Each street formula compounds at its market's frequency; a yield at which that compounding cannot discount
# is refused by name, also where a power of a negative base would still give a finite number (the Australian
# formula on a coupon date raises v = -2 to whole powers only).
@pytest.mark.parametrize("call, text", [
    (lambda: tips().real_price_from_yield(-1e308, REF), "bond US91282CJY84: yield -1e+308 (compounded 2 times a year)"),
    (lambda: tips(issue=D(2005, 11, 22), maturity=D(2035, 11, 22), lag=8, calc=44, currency="GBP")
     .uk_money_dirty_from_real_yield(-2.0, REF, context("GBP")),
     "linker US91282CJY84: yield -2 (compounded 2 times a year) cannot discount: 1 + y/2 = 0 is not positive"),
    (lambda: tips(coupon=0.06, base=1614.62, lag=0, calc=1193, currency="BRL").anbima_price(-1.0, REF, 4000.0),
     "linker US91282CJY84: yield -1 (compounded once a year) cannot discount: 1 + y/1 = 0 is not positive"),
    (lambda: tips(calc=175, currency="AUD", lag=6)
     .australian_price_from_real_yield(-6.0, D(2025, 2, 15), 1.25, context()),
     "linker US91282CJY84: yield -6 (compounded 4 times a year) cannot discount: 1 + y/4 = -0.5 is not positive"),
])
def test_yields_their_compounding_cannot_discount_are_refused(call, text):
    with pytest.raises(zz.KorvaneError, match=re.escape(text)):
        call()


def pik_static(coupon=0.10, maturity=D(2025, 1, 15)):
    return zz.BondStatic("PIK1", "USD", coupon, "Fixed", "30/360", "6M", 100.0, D(2024, 1, 15), maturity).paying_in_kind()


def test_pik_capitalises_and_keeps_its_bases_apart():
    bond = zz.PaymentInKindBond.from_static(pik_static())
    assert bond.capitalisations() == [(D(2024, 7, 15), 100.0, 105.0), (D(2025, 1, 15), 105.0, pytest.approx(110.25))]
    assert bond.accretion_factor(D(2024, 7, 14)) == 1.0 and bond.current_face(D(2024, 7, 15)) == pytest.approx(105.0)
    assert (bond.instrument_id, bond.maturity, bond.schedule) == ("PIK1", D(2025, 1, 15),
                                                                  [D(2024, 1, 15), D(2024, 7, 15), D(2025, 1, 15)])
    s = D(2024, 9, 1)
    f = bond.accretion_factor(s)
    for c in ("simple", "continuous", "compounded", zz.Compounding.SIMPLE):
        assert bond.ytm_from_par_face(bond.dirty_price_on_par_face(0.07, s, c), s, c) == pytest.approx(0.07, abs=1e-12)
        assert bond.clean_price_on_par_face(0.07, s, c) == pytest.approx(
            bond.clean_price_on_accreted_face(0.07, s, c) * f, abs=1e-12)
    assert bond.to_par_basis(bond.to_accreted_basis(98.7, s), s) == pytest.approx(98.7, abs=1e-12)
    assert bond.accrued_on_par_face(s) == pytest.approx(bond.accrued_on_accreted_face(s) * f, abs=1e-14)
    ctx = zz.MarketContext(D(2024, 3, 1))
    ctx.pin_discount("USD", zz.DiscountCurve.from_discount_factors(D(2024, 3, 1), [(D(2026, 3, 1), 0.9)],
                                                                   extrapolation="continue"))
    assert bond.npv(ctx) == pytest.approx(110.25 * 0.9 ** ((D(2025, 1, 15) - D(2024, 3, 1)).days / 730), rel=1e-12)
    with pytest.raises(zz.KorvaneError, match="cash-coupon static routed to the PIK materialiser"):
        zz.PaymentInKindBond.from_static(zz.BondStatic("X", "USD", 0.1, "Fixed", "30/360", "6M", 100.0, D(2024, 1, 15),
                                                       D(2025, 1, 15)))
    with pytest.raises(zz.KorvaneError):
        bond.dirty_price_on_par_face(0.07, s, "weekly")
    # No NaN from finite inputs: yields and prices without an answer raise.
    with pytest.raises(zz.KorvaneError, match="gives no positive discount factor"):
        bond.dirty_price_on_par_face(-3.0, s, "compounded")
    with pytest.raises(zz.KorvaneError, match="must be positive and finite"):
        bond.ytm_from_accreted_face(-5.0, s, "continuous")
    with pytest.raises(TypeError, match="argument 'settlement'"):
        bond.accrued_on_par_face("2024-01-01")


def test_bond_refs_build_the_static_kinds():
    ctx = context()
    ctx.insert_inflation_security("US91282CJY84", tips_static())
    ctx.insert_security("PIK1", pik_static(maturity=D(2029, 1, 15)))
    linker = zz.Product(zz.BondRef("US91282CJY84")).with_notional(100.0).build_in(ctx)
    assert isinstance(linker, zz.InflationLinkedBond)
    assert linker.npv(ctx) == pytest.approx(tips().npv(ctx), rel=1e-14)
    pik = zz.Product(zz.BondRef("PIK1")).with_notional(100.0).build_in(ctx)
    assert isinstance(pik, zz.PaymentInKindBond)
    assert pik.npv(ctx) == pytest.approx(zz.PaymentInKindBond.from_static(pik_static(maturity=D(2029, 1, 15))).npv(ctx),
                                         rel=1e-14)


def test_books_and_requests_resolve_bond_refs():
    ctx = context()
    ctx.insert_inflation_security("US91282CJY84", tips_static())
    ctx.insert_security("PIK1", pik_static(maturity=D(2029, 1, 15)))
    book = zz.Book("linkers", "USD")
    book.book(zz.Product(zz.BondRef("US91282CJY84")).with_notional(1e6), id="L", counterparty="BANK-A", trade_date=REF)
    book.book(zz.Product(zz.BondRef("PIK1")).with_notional(2e6).payer(), id="P", counterparty="BANK-A", trade_date=REF)
    linker = zz.Product(zz.BondRef("US91282CJY84")).with_notional(1e6).build_in(ctx).npv(ctx)
    pik = zz.Product(zz.BondRef("PIK1")).with_notional(2e6).payer().build_in(ctx).npv(ctx)
    assert pik < 0 < linker
    assert book.value(ctx).npv == pytest.approx(linker + pik, rel=1e-14)
    # The request build reads the securities given.
    securities = zz.Securities()
    securities.insert("PIK1", pik_static(maturity=D(2029, 1, 15)))
    assert zz.Product(zz.BondRef("PIK1")).market_data_request(REF, securities=securities) is not None
    with pytest.raises(zz.KorvaneError, match='unknown security id "PIK1"'):
        zz.Product(zz.BondRef("PIK1")).market_data_request(REF)


def test_a_month_before_the_curve_base_with_no_print_is_refused_not_read_off_the_curve():
    # US CPI printed from January 2024 to February 2026 except October 2025; the curve starts at December.
    today = D(2026, 1, 10)

    def december_context(prints):
        ctx = zz.MarketContext(today)
        ctx.pin_discount("USD", zz.DiscountCurve.from_zero_rates(today, [(D(2056, 1, 10), 0.04)]))
        ctx.pin_inflation(INDEX, zz.InflationCurve(today, [(D(2025, 12, 1), 324.0), (D(2036, 12, 1), 420.0)]))
        for month in prints:
            ctx.set_fixing(INDEX, month, 300.0 + (month.year - 2024) * 12 + month.month)
        return ctx

    ctx = december_context([m for m in months((2024, 1), (2026, 2)) if m != D(2025, 10, 1)])
    bond = tips(issue=D(2024, 1, 15), maturity=D(2034, 1, 15), base=301.0)
    missing = "no fixing for index CPURNSA on reset date 2025-10-01, which is already past"
    with pytest.raises(zz.KorvaneError, match=missing):
        bond.index_ratio(D(2026, 1, 15), ctx)
    with pytest.raises(zz.KorvaneError, match=missing):  # the coupon of 15 January observes October
        bond.npv(ctx)
    ctx.set_fixing(INDEX, D(2025, 10, 1), 322.0)
    assert bond.index_ratio(D(2026, 1, 15), ctx) == round((322.0 + 14 / 31 * (323.0 - 322.0)) / 301.0, 5)
    assert math.isfinite(bond.npv(ctx))
    # Projection is the caller's choice, and then reads the curve's start as before.
    projected = december_context([])
    projected.allow_projected_past_resets()
    assert bond.index_ratio(D(2026, 1, 15), projected) == round(324.0 / 301.0, 5)


def test_a_linkers_request_lists_its_nominal_curve_and_the_published_months_it_reads():
    """Its inflation curve has no recipe to name, so the request lists the nominal curve's quotes and the months
    its flows still to be paid observe before today; on those prints alone it values as on the whole history."""
    today = D(2026, 1, 10)
    static = tips_static(issue=D(2024, 1, 15), maturity=D(2034, 1, 15), base=301.0)
    securities = zz.Securities()
    securities.insert_inflation("US91282CJY84", static)
    book = zz.Book("linkers", "USD")
    book.book(zz.Product(zz.BondRef("US91282CJY84")).with_notional(1e6), id="L", counterparty="BANK-A",
              trade_date=today)
    request = book.market_data_request(today, securities=securities)
    assert request.quotes and request.fixings == [(INDEX, D(2025, 10, 1)), (INDEX, D(2025, 11, 1))]

    def valued(prints):
        ctx = zz.MarketContext(today)
        ctx.pin_discount("USD", zz.DiscountCurve.from_zero_rates(today, [(D(2056, 1, 10), 0.04)]))
        ctx.pin_inflation(INDEX, zz.InflationCurve(today, [(D(2025, 12, 1), 324.0), (D(2036, 12, 1), 420.0)]))
        ctx.insert_inflation_security("US91282CJY84", static)
        for month in prints:
            ctx.set_fixing(INDEX, month, 300.0 + (month.year - 2024) * 12 + month.month)
        return book.npv(ctx)

    assert valued([day for _, day in request.fixings]) == valued(months((2024, 1), (2025, 12)))
