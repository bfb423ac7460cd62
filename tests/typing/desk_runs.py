"""Desk calls that run, written as a typed user writes them: mypy checks them under strict settings against
the installed stubs, and tests/python/test_typing_scripts.py runs them, so a stub narrower than the call
that runs fails one side or the other."""

import datetime as dt
from collections import deque

import numpy

import zadezozad as zz

VALUATION = dt.date(2026, 3, 16)
# The built-in USD recipe's pillars: a row at a tenor it does not take is warned about, not used.
TENORS = ("2Y", "5Y")
QUOTES = [("OIS", "USD-SOFR-OIS", t, 0.04) for t in TENORS]


def market() -> zz.MarketContext:
    recipes = zz.CurveRecipes.with_defaults()
    ctx = zz.MarketContext(VALUATION, recipes=recipes)
    curves, jacobian = zz.calibrate_curves("USD", VALUATION, QUOTES, jacobian=True)
    # A one-stage recipe solve always carries its Jacobian; a two-stage one (a tenor-basis projection) has none.
    assert jacobian is not None
    ctx.pin_calibrated("USD", curves, jacobian)
    return ctx


def run() -> None:
    ctx = market()

    # Template codes in any letter case and in variables give a template with the swap families' door.
    code: str = "USD-SOFR-OIS"
    by_variable = zz.template_by_code(code).swap("5Y", notional=1e6, fixed_rate=0.04)
    lower_case = zz.template_by_code("usd-sofr-ois").swap("5Y", fixed_rate=0.039)
    named: zz.OisTemplate = zz.templates.irs.usd_sofr()
    future_template = zz.templates.mm.usd_sofr_3m_fut()
    future: zz.Product[zz.RateFuture] = zz.Product(future_template, "3M").with_contracts(10).with_fixed_rate(96.0)
    assert isinstance(future.build_in(ctx), zz.RateFuture)

    book = zz.Book("rates", "USD")
    booked: zz.Trade = book.book(by_variable, id="T1", counterparty="BANK-A", trade_date=VALUATION)
    book.book(lower_case.with_notional(2e6), id="T2", counterparty="BANK-B", trade_date=VALUATION)
    book.book(named.swap("2Y", notional=1e6, fixed_rate=0.041), id="T3", counterparty="BANK-B", trade_date=VALUATION)
    side: zz.SwapSide = booked.side
    ids: list[str] = [t.id for t in book.trades]
    payer: bool = side == zz.SwapSide.PAYER
    assert ids == ["T1", "T2", "T3"] and payer
    assert book.remove_trades(("T3",)) == 1
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    names: list[str] = [b.name for b in portfolio.books]
    assert names == ["rates"]

    result = book.value(ctx)
    rows: list[tuple[str, str, float, float]] = result.by_trade
    columns = result.by_trade_columns()
    local: list[float] = columns["npv_local"]
    assert [r[0] for r in rows] == columns["trade_id"] and len(local) == 2
    report = result.measures((zz.Measure.npv(),))
    assert report["PV"] == result.npv

    frame = book.risk(ctx)
    buckets: list[tuple[str, float]] = frame.tenor_buckets(("2Y", "5Y"))
    frame.tenor_buckets_by_curve(deque(["2Y", "5Y"]))
    frame.measures((zz.Measure.zero_dv01(), zz.Measure.zero_dv01_bucketed()), buckets=("2Y",))
    frame.measures(measures=[zz.Measure.zero_dv01_bucketed(("1Y", "5Y"))])
    dates: list[dt.date] = frame.pillar_columns()["date"]
    assert len(buckets) == 3 and dates
    n = len(frame.node_ladder())
    covariance = tuple(tuple(1e-8 if i == j else 0.0 for j in range(n)) for i in range(n))
    var99: float = frame.parametric_var(covariance, 0.99)
    allocated = frame.parametric_var(covariance, 0.99, allocation=True)
    assert allocated["VAR"] == var99 and len(allocated["ALLOCATION"]) == n
    frame.pca_risk(covariance=covariance)
    gamma = book.gamma(ctx, tenors=("2Y", "10Y"))
    parallel: float = round(gamma["PARALLEL_GAMMA"], 4)
    assert parallel == parallel and len(gamma["GAMMA_BUCKETED"]) == 3

    labels = [label for label, _ in frame.node_ladder()]
    lens = zz.RiskLens.from_matrix(tuple((1.0,) * len(labels) for _ in range(1)), labels, ("total",))
    assert lens.apply(tuple(frame.node_ladder()))[0][0] == "total"

    # A matrix is rows of floats or a 2-D array of them.
    as_array = numpy.array(covariance, dtype=numpy.float64)
    assert frame.parametric_var(as_array, 0.99) == var99
    frame.pca_risk(covariance=as_array, loadings=numpy.eye(n))
    assert zz.RiskLens.from_matrix(numpy.ones((1, len(labels))), labels, ("total",)).apply(frame.node_ladder())

    # Cash-flow records are typed columns; outrights by tenor come as a list or a tuple.
    curve = zz.DiscountCurve.from_zero_rates(VALUATION, [(dt.date(2036, 3, 16), 0.04)])
    records = named.swap("5Y", notional=1e6, fixed_rate=0.04).build_in(ctx).cashflow_records(curve)
    paid: list[dt.date] = records["pay_date"]
    pvs: list[float] = [pv for pv in records["pv"] if pv is not None]
    assert len(paid) == len(pvs) > 0
    crossed = ctx.clone()
    crossed.pin_discount("EUR", zz.DiscountCurve.from_zero_rates(VALUATION, [(dt.date(2036, 3, 16), 0.02)]))
    crossed.add_rate(zz.ExchangeRate("EUR", "USD", 1.085))
    outrights = (("1M", 1 / 1.0862), ("1Y", 1 / 1.1051))
    assert crossed.fx_implied_curve_from_tenors(outrights, "USD", "EUR").reference_date >= VALUATION

    # Recipes take template objects and any iterable of locators.
    recipe = zz.CurveRecipe("USD").discount(zz.templates.irs.usd_sofr(), ("1Y", dt.date(2031, 3, 18)))
    assert len(recipe.discount_strip(named, deque(["2Y"])).discount_pillars) == 3
    assert len(zz.CurveRecipe("USD").discount(zz.template_by_code(code), ["1Y"]).discount_pillars) == 1

    # A security spread pins a number or any rate curve.
    ctx.pin_security_spread("US91282CJJ18", zz.FlatForwardCurve(VALUATION, 0.001, ("ACT/365.FIXED", "CONTINUOUS")))
    ctx.pin_security_spread("US91282CJJ19", 0.002)

    static = zz.BondStatic("US91282CJJ18", "USD", 0.045, zz.CouponType.FIXED, "ACT/ACT.ICMA", "6M", 100.0,
                           dt.date(2023, 11, 15), dt.date(2033, 11, 15), seniority=zz.Seniority.SENIOR_UNSEC)
    document = static.to_dict()
    assert document["instrument_id"] == "US91282CJJ18"
    assert zz.BondStatic.from_dict(document).coupon_rate == 0.045
    quote = zz.BondQuote(99.5, "CleanPrice", zz.QuoteUnits.PERCENT_OF_PAR)
    assert quote.value == 99.5

    # Factories make what has no constructor; pillars come as a list or a tuple.
    act360: zz.DayCountFraction = zz.DayCountFraction.from_code("ACT/360")
    nyc: zz.Calendar = zz.Calendar.center("USNY")
    pillars = [(dt.date(2031, 3, 16), 0.03), (dt.date(2036, 3, 16), 0.032)]
    listed: zz.DiscountCurve = zz.DiscountCurve.from_zero_rates(VALUATION, pillars)
    tupled = zz.DiscountCurve.from_discount_factors(VALUATION, tuple((d, 0.9) for d, _ in pillars))
    assert act360.code() == "ACT/360" and nyc.is_business_day(VALUATION) and listed.discount(VALUATION) == 1.0
    assert tupled.discount(dt.date(2031, 3, 16)) == 0.9

    # Builder steps on the families that take them.
    swaption = zz.Product(zz.template_by_code("USD-SOFR-SWAPTION"), "1y5y").with_notional(1e6).with_fixed_rate(0.04)
    bermudan: zz.Product[zz.BermudanSwaption] = swaption.with_exercise_dates([dt.date(2027, 3, 18)])
    again: zz.Product[zz.BermudanSwaption] = bermudan.with_exercise_dates([dt.date(2027, 3, 18)])
    note: zz.Product[zz.CreditLinkedNote] = zz.Product(zz.template_by_code("CDS-STANDARD"), "5Y").as_cln()
    trs = zz.Product(zz.template_by_code("TRS-FLOAT-FUNDING"), "1Y").with_funding_spread(0.001)
    trs = trs.with_initial_price(101.0)
    index: zz.Product[zz.CdoTranche] = zz.Product("CDX.NA.IG", "5Y").with_series(47).with_tranche(0.03, 0.07)
    cds: zz.Product[zz.Cds] = zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_currency("EUR")
    cds = cds.with_recovery(0.4).with_upfront(0.01)
    linked: zz.Product[zz.CreditLinkedNote] = note.with_reference_entity("ACME").with_currency("EUR")
    linked = linked.with_recovery(0.4)
    trs = trs.with_underlying("UST425")
    bond = zz.Product(zz.BondRef("UST425")).with_underlying("UST426")
    struck: zz.Product[zz.CrossCurrencySwap] = zz.Product("CNH-USD-CCS", "2Y").with_fx_rate(
        zz.ExchangeRate("USD", "CNH", 7.12))
    assert repr(again) == repr(bermudan) and note is not None and trs is not None and index is not None
    assert repr(struck).endswith("fx USD/CNH 7.12)")
    assert cds is not None and linked is not None and bond.bond_isin == "UST425"


if __name__ == "__main__":
    run()
