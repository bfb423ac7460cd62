"""ZCIS-calibrated inflation curves against QuantLib 1.42.1's PiecewiseZeroInflation bootstrapping
ZeroCouponInflationSwapHelpers on the same quotes and the same base print."""

import datetime as dt

import pytest

import zadezozad as zz

ql = pytest.importorskip("QuantLib")
if ql.__version__ != "1.42.1":
    pytest.skip("reference figures need QuantLib 1.42.1", allow_module_level=True)

BASE = 314.2  # the February 2026 print: the base of a swap traded in May with a three-month lag
QUOTES = [(1, 0.0250), (2, 0.0262), (3, 0.0268), (5, 0.0274), (7, 0.0279), (10, 0.0283), (15, 0.0288),
          (20, 0.0290), (30, 0.0293)]


def months(first, last):
    """First days of the months from `first` to `last`, both included."""
    out, day = [], first
    while day <= last:
        out.append(day)
        day = dt.date(day.year + day.month // 12, day.month % 12 + 1, 1)
    return out


def quantlib_prints(today, observation, maturities):
    """QuantLib's projected monthly prints, keyed by the month's first day."""
    ql.Settings.instance().evaluationDate = ql.Date(today.day, today.month, today.year)
    handle = ql.RelinkableZeroInflationTermStructureHandle()
    index = ql.ZeroInflationIndex("CPI", ql.CustomRegion("Test", "TS"), False, ql.Monthly, ql.Period(2, ql.Months),
                                  ql.USDCurrency(), handle)
    index.addFixing(ql.Date(1, 2, 2026), BASE)
    kind = ql.CPI.Flat if observation == "Month" else ql.CPI.Linear
    helpers = [ql.ZeroCouponInflationSwapHelper(ql.QuoteHandle(ql.SimpleQuote(k)), ql.Period(3, ql.Months),
                                                ql.Date(m.day, m.month, m.year), ql.NullCalendar(), ql.Unadjusted,
                                                ql.Actual365Fixed(), index, kind)
               for m, (_, k) in zip(maturities, QUOTES)]
    curve = ql.PiecewiseZeroInflation(ql.Date(today.day, today.month, today.year), ql.Date(1, 2, 2026), ql.Monthly,
                                      ql.Actual365Fixed(), helpers)
    handle.linkTo(curve)
    last = maturities[-1]
    last_observed = dt.date(last.year - (last.month <= 3), (last.month - 4) % 12 + 1, 1)
    return {m: index.fixing(ql.Date(1, m.month, m.year)) for m in months(dt.date(2026, 2, 1), last_observed)}


@pytest.mark.parametrize("interp", ["linear", "loglinear"])
@pytest.mark.parametrize("today, observation", [
    (dt.date(2026, 5, 15), "Month"),
    (dt.date(2026, 5, 1), "Month"),
    (dt.date(2026, 5, 1), "Interpolated"),  # maturities on the first: QuantLib's pillar is the observed month
])
def test_zcis_curve_prints_match_quantlib(today, observation, interp):
    maturities = [dt.date(today.year + years, today.month, today.day) for years, _ in QUOTES]
    reference = quantlib_prints(today, observation, maturities)
    index = zz.PriceIndex("CPI", 3, observation)
    discount = zz.DiscountCurve.from_zero_rates(today, [(dt.date(2030, 1, 2), 0.03)])
    ours = zz.InflationCurve.from_zcis(today, discount, index, BASE, list(zip(maturities, (k for _, k in QUOTES))),
                                       interp=interp)
    observed = {index.reference_month(m) for m in maturities}
    for month in sorted(observed):
        assert ours.index_level(month) == pytest.approx(reference[month], rel=1e-10), month
    # Between the base and the first quote the two schemes interpolate differently, but both grow from the base.
    first = index.reference_month(maturities[0])
    for month in months(dt.date(2026, 2, 1), first):
        assert ours.index_level(month) == pytest.approx(reference[month], rel=5e-4), month
    assert ours.index_level(dt.date(2026, 2, 1)) == BASE
    assert ours.index_level(dt.date(2026, 3, 1)) > BASE


# --- a curve built with the prints published after its base month ----------------------------------------

def quantlib_from_last_print(name, today, lag, observation, prints, quotes):
    """QuantLib's index on a PiecewiseZeroInflation based at the last print, with every print stored."""
    ql.Settings.instance().evaluationDate = ql.Date(today.day, today.month, today.year)
    handle = ql.RelinkableZeroInflationTermStructureHandle()
    index = ql.ZeroInflationIndex(name, ql.CustomRegion(name, name), False, ql.Monthly, ql.Period(1, ql.Months),
                                  ql.USDCurrency(), handle)
    for month, level in prints:
        index.addFixing(ql.Date(1, month.month, month.year), level)
    kind = ql.CPI.Flat if observation == "Month" else ql.CPI.Linear
    helpers = [ql.ZeroCouponInflationSwapHelper(ql.QuoteHandle(ql.SimpleQuote(k)), ql.Period(lag, ql.Months),
                                                ql.Date(m.day, m.month, m.year), ql.NullCalendar(), ql.Unadjusted,
                                                ql.Actual365Fixed(), index, kind)
               for m, k in quotes]
    last = prints[-1][0]
    handle.linkTo(ql.PiecewiseZeroInflation(ql.Date(today.day, today.month, today.year),
                                            ql.Date(1, last.month, last.year), ql.Monthly, ql.Actual365Fixed(),
                                            helpers))
    return index, kind


US_PRINTS = [(dt.date(2025, 12, 1), 324.054), (dt.date(2026, 1, 1), 325.252), (dt.date(2026, 2, 1), 326.588)]
UK_PRINTS = [(dt.date(2026, 2, 1), 402.1), (dt.date(2026, 3, 1), 404.0)]


@pytest.mark.parametrize("name, today, observation, prints, quotes", [
    # US CPI, three-month lag interpolated, December's base and the January and February prints.
    ("USCPI", dt.date(2026, 3, 27), "Interpolated", US_PRINTS,
     [(dt.date(2027, 3, 27), 0.0262), (dt.date(2028, 3, 27), 0.0255), (dt.date(2031, 3, 27), 0.0251),
      (dt.date(2036, 3, 27), 0.0249)]),
    # UK RPI on a three-month lag, February's base and the March print, flat and interpolated.
    ("UKRPI", dt.date(2026, 5, 1), "Month", UK_PRINTS,
     [(dt.date(2027, 5, 1), 0.0330), (dt.date(2028, 5, 1), 0.0325), (dt.date(2031, 5, 1), 0.0318),
      (dt.date(2036, 5, 1), 0.0315)]),
    ("UKRPII", dt.date(2026, 5, 1), "Interpolated", UK_PRINTS,
     [(dt.date(2027, 5, 1), 0.0330), (dt.date(2028, 5, 1), 0.0325), (dt.date(2031, 5, 1), 0.0318)]),
])
def test_a_curve_with_published_prints_projects_from_the_last_one_as_quantlib_does(name, today, observation,
                                                                                   prints, quotes):
    reference, kind = quantlib_from_last_print(name, today, 3, observation, prints, quotes)
    index = zz.PriceIndex("CPURNSA", 3, observation)
    ctx = zz.MarketContext(today)
    for month, level in prints:
        ctx.set_fixing("CPURNSA", month, level)
    discount = zz.DiscountCurve.from_zero_rates(today, [(dt.date(2060, 1, 3), 0.03)])
    ours = zz.InflationCurve.from_zcis(today, discount, index, prints[0][1], quotes, interp="loglinear", fixings=ctx)
    # The curve reads its prints back, and each month after the last one grows from it.
    for month, level in prints:
        assert ours.index_level(month) == level
    for month in months(prints[-1][0], index.reference_month(quotes[-1][0])):
        assert ours.index_level(month) == pytest.approx(reference.fixing(ql.Date(1, month.month, month.year)),
                                                        rel=5e-4), month
    # Both reprice every quote: the level each swap observes at its maturity agrees to the last digits.
    for maturity, _ in quotes:
        observed = ours.index_level(index.reference_month(maturity))
        if observation == "Interpolated" and maturity.day != 1:
            nxt = index.reference_month(maturity)
            nxt = dt.date(nxt.year + nxt.month // 12, nxt.month % 12 + 1, 1)
            w = (maturity.day - 1) / ((dt.date(maturity.year + maturity.month // 12, maturity.month % 12 + 1, 1)
                                       - dt.date(maturity.year, maturity.month, 1)).days)
            observed += w * (ours.index_level(nxt) - observed)
        theirs = ql.CPI.laggedFixing(reference, ql.Date(maturity.day, maturity.month, maturity.year),
                                     ql.Period(3, ql.Months), kind)
        assert observed == pytest.approx(theirs, rel=1e-10), maturity


def test_the_reproducers_months_after_february_follow_quantlib():
    reference, _ = quantlib_from_last_print("USCPIR", dt.date(2026, 3, 27), 3, "Interpolated", US_PRINTS,
                                            [(dt.date(2027, 3, 27), 0.0262), (dt.date(2028, 3, 27), 0.0255)])
    ctx = zz.MarketContext(dt.date(2026, 3, 27))
    for month, level in US_PRINTS:
        ctx.set_fixing("CPURNSA", month, level)
    discount = zz.DiscountCurve.from_zero_rates(dt.date(2026, 3, 27), [(dt.date(2060, 1, 3), 0.0365)])
    ours = zz.InflationCurve.from_zcis(dt.date(2026, 3, 27), discount, zz.PriceIndex("CPURNSA", 3, "Interpolated"),
                                       324.054, [(dt.date(2027, 3, 27), 0.0262), (dt.date(2028, 3, 27), 0.0255)],
                                       interp="loglinear", fixings=ctx)
    levels = [ours.index_level(dt.date(2026, m, 1)) for m in (3, 4, 5, 6)]
    assert levels == pytest.approx([reference.fixing(ql.Date(1, m, 2026)) for m in (3, 4, 5, 6)], rel=5e-5)
    assert [round(x, 3) for x in levels] == [327.177, 327.83, 328.464, 329.119]


@pytest.mark.parametrize("quote, text", [
    ((dt.date(2026, 5, 27), 0.025), "ZCIS quote 0.025 at 2026-05-27: the maturity observes the index month "
                                    "2026-03-01, which already has a published print"),
    ((dt.date(2026, 5, 1), 0.025), "ZCIS quote 0.025 at 2026-05-01: the maturity observes the index month "
                                   "2026-02-01, which already has a published print"),
])
def test_a_quote_on_a_printed_month_is_refused_naming_it(quote, text):
    ctx = zz.MarketContext(dt.date(2026, 3, 27))
    for month, level in US_PRINTS + [(dt.date(2026, 3, 1), 327.0)]:
        ctx.set_fixing("CPURNSA", month, level)
    discount = zz.DiscountCurve.from_zero_rates(dt.date(2026, 3, 27), [(dt.date(2060, 1, 3), 0.0365)])
    with pytest.raises(ValueError, match=text):
        zz.InflationCurve.from_zcis(dt.date(2026, 3, 27), discount, zz.PriceIndex("CPURNSA", 3, "Interpolated"),
                                    324.054, [quote, (dt.date(2027, 3, 27), 0.0262)], fixings=ctx)


def test_a_curve_reads_back_the_prints_of_a_fixings_store():
    # A July print after a June base: the fit assumed it, and the curve read alone answers with it.
    today = dt.date(2027, 8, 20)
    store = zz.Fixings()
    store.set("CPIX", dt.date(2027, 7, 1), 132.0167)
    discount = zz.DiscountCurve.from_zero_rates(today, [(dt.date(2060, 1, 3), 0.03)])
    quotes = [(dt.date(2028 + k, 8, 20), 0.021 + 0.001 * k) for k in (0, 1, 2, 4, 9)]
    curve = zz.InflationCurve.from_zcis(today, discount, zz.PriceIndex("CPIX", 2, "Interpolated"), 131.74, quotes,
                                        fixings=store)
    assert curve.index_level(dt.date(2027, 6, 1)) == 131.74
    assert curve.index_level(dt.date(2027, 7, 1)) == 132.0167


def test_a_tips_on_the_curve_is_quantlibs_cpi_bond():
    # A TIPS maturing in July observes April and May, between the last print and the first quote's month: it
    # grows from February's print on both curves (it sat 0.336 per 100 low when the curve ran under the prints).
    today = dt.date(2026, 3, 27)
    quotes = [(dt.date(2027, 3, 27), 0.0262), (dt.date(2028, 3, 27), 0.0255)]
    reference, _ = quantlib_from_last_print("USTIPS", today, 3, "Interpolated", US_PRINTS, quotes)
    discount = zz.DiscountCurve.from_zero_rates(today, [(dt.date(2026, 6, 30), 0.0365), (dt.date(2060, 4, 1), 0.0365)])
    ctx = zz.MarketContext(today)
    ctx.pin_discount("USD", discount)
    for month, level in US_PRINTS:
        ctx.set_fixing("CPURNSA", month, level)
    ctx.pin_inflation("CPURNSA", zz.InflationCurve.from_zcis(
        today, discount, zz.PriceIndex("CPURNSA", 3, "Interpolated"), 324.054, quotes, interp="loglinear",
        fixings=ctx))
    static = zz.InflationBondStatic("US912828S502", "USD", "CPURNSA", 240.28, 0.00125, 3, "ACT/ACT.ICMA", "6M", 100.0,
                                    dt.date(2016, 7, 15), dt.date(2026, 7, 15)).with_calc_type(65001)
    ours = zz.InflationLinkedBond.from_static(static).npv(ctx)

    def qd(d):
        return ql.Date(d.day, d.month, d.year)

    schedule = ql.Schedule(qd(dt.date(2016, 7, 15)), qd(dt.date(2026, 7, 15)), ql.Period(ql.Semiannual),
                           ql.NullCalendar(), ql.Unadjusted, ql.Unadjusted, ql.DateGeneration.Backward, False)
    theirs = ql.CPIBond(0, 100.0, False, 240.28, ql.Period(3, ql.Months), reference, ql.CPI.Linear, schedule,
                        [0.00125], ql.ActualActual(ql.ActualActual.ISMA, schedule), ql.Unadjusted)
    curve = ql.ZeroCurve([qd(today), qd(dt.date(2026, 6, 30)), qd(dt.date(2060, 4, 1))], [0.0365] * 3,
                         ql.Actual365Fixed())
    theirs.setPricingEngine(ql.DiscountingBondEngine(ql.YieldTermStructureHandle(curve)))
    assert ours == pytest.approx(theirs.NPV(), abs=1e-6)


def test_an_rpi_curve_starts_from_the_published_base_print_as_quantlibs():
    # UK RPI on 15 March 2027 observes December 2026, whose print is 399.5: QuantLib bases every swap on it. A base
    # level of November's 398.2 would have fitted each projected level 0.33% low, so it is refused.
    today = dt.date(2027, 3, 15)
    prints = [(dt.date(2026, 11, 1), 398.2), (dt.date(2026, 12, 1), 399.5), (dt.date(2027, 1, 1), 398.9)]
    quotes = [(dt.date(2027 + y, 3, 15), k) for y, k in ((1, 0.0335), (2, 0.0330), (5, 0.0321), (10, 0.0318))]
    reference, kind = quantlib_from_last_print("UKRPIBASE", today, 3, "Month", prints, quotes)
    ctx = zz.MarketContext(today)
    for month, level in prints:
        ctx.set_fixing("UKRPI", month, level)
    discount = zz.DiscountCurve.from_zero_rates(today, [(today + dt.timedelta(days=30), 0.04),
                                                        (dt.date(2060, 1, 3), 0.04)])
    index = zz.PriceIndex("UKRPI", 3, "Month")
    good = zz.InflationCurve.from_zcis(today, discount, index, 399.5, quotes, fixings=ctx)
    for maturity, _ in quotes:
        theirs = ql.CPI.laggedFixing(reference, ql.Date(maturity.day, maturity.month, maturity.year),
                                     ql.Period(3, ql.Months), kind)
        assert good.index_level(index.reference_month(maturity)) == pytest.approx(theirs, rel=1e-12), maturity
    with pytest.raises(zz.KorvaneError, match=r"^base level 398\.2 differs from the print 399\.5 the fixings hold "
                                              r"for UKRPI in the base month 2026-12-01"):
        zz.InflationCurve.from_zcis(today, discount, index, 398.2, quotes, fixings=ctx)


# --- the months a calibration reads from its store --------------------------------------------------------

CPI_U = zz.PriceIndex.from_code("US-CPI-U")
CPI_U_PRINTS = {dt.date(2026, 12, 1): 326.752, dt.date(2027, 1, 1): 328.166, dt.date(2027, 2, 1): 330.356,
                dt.date(2027, 3, 1): 331.887}


def cpi_u_store(months_held):
    store = zz.Fixings()
    for month in months_held:
        store.set("CPURNSA", month, CPI_U_PRINTS[month])
    return store


def cpi_u_curve(today, fixings):
    discount = zz.DiscountCurve.from_zero_rates(today, [(dt.date(2060, 1, 2), 0.03)])
    quotes = [(dt.date(2027 + y, today.month, today.day), 0.024) for y in (1, 2, 5, 10)]
    return zz.InflationCurve.from_zcis(today, discount, CPI_U, CPI_U_PRINTS[dt.date(2027, 1, 1)], quotes,
                                       interp="loglinear", fixings=fixings)


def indexed_level(curve, fixings, day):
    flow = zz.IndexedCashFlow(day, 1.0, CPI_U, 1.0, day, curve)
    return zz.CustomLeg([flow], "USD").cashflows(fixings=fixings)[0][1]


@pytest.mark.parametrize("today, held", [
    (dt.date(2027, 4, 20), sorted(CPI_U_PRINTS)),
    # On 10 April March is not out yet: a store that ends in February is a whole history.
    (dt.date(2027, 4, 10), sorted(CPI_U_PRINTS)[:3]),
])
def test_a_store_of_the_published_history_calibrates_as_quantlibs_curve(today, held):
    store = cpi_u_store(held)
    curve = cpi_u_curve(today, store)
    reference, kind = quantlib_from_last_print("USCPIU", today, 3, "Interpolated",
                                               [(m, CPI_U_PRINTS[m]) for m in held],
                                               [(dt.date(2027 + y, today.month, today.day), 0.024) for y in (1, 2)])
    assert curve.index_level(dt.date(2027, 2, 1)) == 330.356
    one_year = dt.date(2028, today.month, today.day)
    theirs = ql.CPI.laggedFixing(reference, ql.Date(one_year.day, one_year.month, one_year.year),
                                 ql.Period(3, ql.Months), kind)
    assert indexed_level(curve, store, one_year) == pytest.approx(theirs, rel=1e-12)
    if today == dt.date(2027, 4, 20):
        assert round(indexed_level(curve, store, one_year), 4) == 337.4842


@pytest.mark.parametrize("today", [dt.date(2027, 4, 20), dt.date(2027, 4, 10)])
def test_a_month_missing_inside_the_published_history_refuses_the_calibration_naming_it(today):
    # February is the month after the base month (January), which an interpolated base reads: filled from the
    # curve being solved it would have fitted every pillar against a guessed base (the 1Y level 337.3285).
    gap = cpi_u_store([m for m in CPI_U_PRINTS if m != dt.date(2027, 2, 1)])
    text = ("no fixing for index CPURNSA on reset date 2027-02-01, which is already past — feed it into the fixing "
            "store, or call allow_projected_past_resets() to project it off the curve; pass it in the `fixings` "
            "store the calibration reads")
    with pytest.raises(zz.KorvaneError) as refused:
        cpi_u_curve(today, gap)
    assert str(refused.value) == text
    # Pricing on the same store refuses the same month, and so does QuantLib's index holding it.
    full = cpi_u_curve(today, cpi_u_store(CPI_U_PRINTS))
    with pytest.raises(zz.KorvaneError, match="on reset date 2027-02-01"):
        indexed_level(full, gap, dt.date(2027, 4, 20))
    with pytest.raises(RuntimeError, match="Missing .* fixing for February 1st, 2027"):
        quantlib_from_last_print("USCPIGAP", today, 3, "Interpolated",
                                 [(m, CPI_U_PRINTS[m]) for m in sorted(CPI_U_PRINTS) if m != dt.date(2027, 2, 1)],
                                 [(dt.date(2028, today.month, today.day), 0.024)])[0].fixing(ql.Date(1, 1, 2028))


def test_a_context_projecting_past_resets_reads_the_missing_month_off_the_curve_being_solved():
    today = dt.date(2027, 4, 20)
    ctx = zz.MarketContext(today)
    for month, level in CPI_U_PRINTS.items():
        if month != dt.date(2027, 2, 1):
            ctx.set_fixing("CPURNSA", month, level)
    with pytest.raises(zz.KorvaneError, match="on reset date 2027-02-01"):
        cpi_u_curve(today, ctx)
    ctx.allow_projected_past_resets()
    curve = cpi_u_curve(today, ctx)
    assert round(curve.index_level(dt.date(2027, 2, 1)), 4) == 330.1159


def test_a_month_flat_index_needs_no_print_of_its_base_month():
    # UK RPI on 20 April 2027 observes February, which is the caller's base level: the store need not hold it.
    today = dt.date(2027, 4, 20)
    index = zz.PriceIndex.from_code("UK-RPI")
    prints = {dt.date(2026, 12, 1): 399.5, dt.date(2027, 1, 1): 398.9, dt.date(2027, 2, 1): 401.6,
              dt.date(2027, 3, 1): 403.2}
    discount = zz.DiscountCurve.from_zero_rates(today, [(dt.date(2060, 1, 2), 0.04)])
    quotes = [(dt.date(2027 + y, 4, 20), 0.033) for y in (1, 2, 5, 10)]
    curves = []
    for drop in (None, dt.date(2027, 2, 1), dt.date(2027, 1, 1)):
        store = zz.Fixings()
        for month, level in prints.items():
            if month != drop:
                store.set("UKRPI", month, level)
        curves.append(zz.InflationCurve.from_zcis(today, discount, index, 401.6, quotes, fixings=store))
    for month in months(dt.date(2027, 2, 1), dt.date(2037, 6, 1)):
        assert curves[1].index_level(month) == curves[2].index_level(month) == curves[0].index_level(month), month
