"""When a price index month needs its stored print. A month before the inflation curve's base month, or one on or
before the latest print the store holds (a gap in a published history), is read from the store and refused without
it; every later month is not out yet and is read off the curve, whatever the valuation date. The inflation coupons,
the indexed flow and the linkers read alike, checked against the observation by hand and QuantLib's index on the
same prints."""

import datetime as dt
import math

import pytest

import zadezozad as zz
from designed_text import shows_designed_text
from zadezozad import KorvaneError

D = dt.date
KEY = "CPURNSA"
INDEX = zz.PriceIndex.from_code("US-CPI-U")  # three months' lag, interpolated by day of month
TODAY = D(2027, 3, 10)                       # January 2027 is the latest print out
PRINTS = {**{D(2026, m, 1): 317.0 + 0.25 * m for m in range(1, 13)}, D(2027, 1, 1): 320.3}
CURVE = zz.InflationCurve(TODAY, [(D(2026, 12, 1), 320.0), (D(2037, 1, 1), 414.0)])  # based in December
DISC = zz.DiscountCurve.from_zero_rates(TODAY, [(D(2037, 3, 10), 0.04)])
PAID = D(2028, 6, 15)
MISSING = "^no fixing for index CPURNSA on reset date {}, which is already past"

STORES = {
    "none": None,
    "every print": PRINTS,
    "December missing": {m: v for m, v in PRINTS.items() if m != D(2026, 12, 1)},
}


def fixings(prints):
    if prints is None:
        return None
    store = zz.Fixings()
    for month, level in prints.items():
        store.set(KEY, month, level)
    return store


def next_month(month):
    return D(month.year + month.month // 12, month.month % 12 + 1, 1)


def observed(day, level):
    """The level observed on `day`: three months back, interpolated towards the next month by day of month."""
    first = D(day.year - (day.month <= 3), (day.month - 4) % 12 + 1, 1)
    weight = (day.day - 1) / (next_month(D(day.year, day.month, 1)) - D(day.year, day.month, 1)).days
    return level(first) if weight == 0 else level(first) + weight * (level(next_month(first)) - level(first))


# Each observation against each store: the month refused, or None where every month it reads is a print or the
# curve's. March 2027 is the valuation month, February the month before (neither is out on 10 March); November
# 2026 lies before the curve's base; December is the base month, inside the history when its print is missing.
CASES = [
    (D(2027, 6, 1), {}),                                   # March
    (D(2027, 6, 15), {}),                                  # March and April
    (D(2027, 5, 1), {}),                                   # February
    (D(2027, 5, 15), {}),                                  # February and March
    (D(2027, 2, 1), {"none": D(2026, 11, 1)}),             # November
    (D(2027, 2, 15), {"none": D(2026, 11, 1), "December missing": D(2026, 12, 1)}),
    (D(2027, 3, 1), {"December missing": D(2026, 12, 1)}),  # December
    (D(2027, 3, 15), {"December missing": D(2026, 12, 1)}),  # December and January
    (D(2027, 4, 15), {}),                                  # January and February
]


def items(day, curve=CURVE):
    """Each item kind observing `day`, with the level it must pay on: (item, amount as a function of a level)."""
    yoy_end = D(day.year + 1, day.month, day.day)
    yoy_tau = (yoy_end - day).days / 365
    return {
        "CpiCoupon": (zz.CpiCoupon(PAID, D(day.year - 1, day.month, day.day), day, 1e6, 0.02, "ACT/365.FIXED", INDEX,
                                   300.0, curve),
                      lambda level: 1e6 * 0.02 * observed(day, level) / 300.0
                      * (day - D(day.year - 1, day.month, day.day)).days / 365),
        "YoYCoupon": (zz.YoYCoupon(PAID, day, yoy_end, 1e6, INDEX, "ACT/365.FIXED", curve),
                      lambda level: 1e6 * (observed(yoy_end, level) / observed(day, level) - 1) * yoy_tau),
        "IndexedCashFlow": (zz.IndexedCashFlow(PAID, 1e6, INDEX, 318.0, day, curve, growth_only=True),
                            lambda level: 1e6 * (observed(day, level) / 318.0 - 1)),
    }


@pytest.mark.parametrize("store", STORES)
@pytest.mark.parametrize("day, refused", CASES)
@pytest.mark.parametrize("kind", ["CpiCoupon", "YoYCoupon", "IndexedCashFlow"])
def test_an_item_reads_a_due_month_from_the_store_and_every_later_one_off_the_curve(kind, day, refused, store):
    prints = STORES[store]
    item, pays = items(day)[kind]
    leg = zz.CustomLeg([item], "USD")
    if store in refused:
        for call in (lambda: leg.npv(DISC, fixings=fixings(prints)), lambda: leg.cashflows(fixings=fixings(prints))):
            with pytest.raises(KorvaneError, match=MISSING.format(refused[store].isoformat())):
                call()
        return
    printed = prints or {}
    amount = pays(lambda month: printed.get(month, CURVE.index_level(month)))
    assert leg.cashflows(fixings=fixings(prints)) == [(PAID, pytest.approx(amount, rel=1e-13))]
    assert leg.npv(DISC, fixings=fixings(prints)) == pytest.approx(amount * DISC.discount(PAID), rel=1e-13)


@pytest.mark.parametrize("store", ["every print", "December missing"])
@pytest.mark.parametrize("day, refused", CASES)
def test_the_observed_level_is_quantlibs_lagged_fixing(day, refused, store):
    """QuantLib's index holds the same prints and forecasts every month after the last one off a curve through our
    curve's monthly levels; it refuses a month inside the history it lacks, as we do."""
    ql = pytest.importorskip("QuantLib")
    if ql.__version__ != "1.42.1":
        pytest.skip("reference figures need QuantLib 1.42.1")
    prints = STORES[store]
    ql.Settings.instance().evaluationDate = ql.Date(TODAY.day, TODAY.month, TODAY.year)
    handle = ql.RelinkableZeroInflationTermStructureHandle()
    index = ql.ZeroInflationIndex("US", ql.CustomRegion("US", "US"), False, ql.Monthly, ql.Period(1, ql.Months),
                                  ql.USDCurrency(), handle)
    for month, level in prints.items():
        index.addFixing(ql.Date(1, month.month, month.year), level)
    # Based on October's print, both stores hold it; each later month's zero rate meets our curve's level there.
    base, counter = D(2026, 10, 1), ql.Actual365Fixed()
    dates, rates, month = [ql.Date(1, 10, 2026)], [0.0], base
    for _ in range(30):
        month = next_month(month)
        t = (month - base).days / 365
        dates.append(ql.Date(1, month.month, month.year))
        rates.append((CURVE.index_level(month) / PRINTS[base]) ** (1 / t) - 1)
    handle.linkTo(ql.ZeroInflationCurve(ql.Date(TODAY.day, TODAY.month, TODAY.year), dates, rates, ql.Monthly,
                                        counter))
    at = ql.Date(day.day, day.month, day.year)
    flow = zz.CustomLeg([zz.IndexedCashFlow(PAID, 1.0, INDEX, 1.0, day, CURVE)], "USD")
    if store in refused:
        month = refused[store]
        with pytest.raises(RuntimeError, match=f"Missing US US fixing for {ql.Date(1, month.month, month.year)}"):
            ql.CPI.laggedFixing(index, at, ql.Period(3, ql.Months), ql.CPI.Linear)
        with pytest.raises(KorvaneError, match=MISSING.format(month.isoformat())):
            flow.cashflows(fixings=fixings(prints))
        return
    theirs = ql.CPI.laggedFixing(index, at, ql.Period(3, ql.Months), ql.CPI.Linear)
    assert flow.cashflows(fixings=fixings(prints)) == [(PAID, pytest.approx(theirs, rel=1e-12))]


def yoy_on(today):
    curve = zz.InflationCurve(today, [(D(2026, 12, 1), 320.0), (D(2037, 1, 1), 414.0)])
    return zz.YoYCoupon(D(2028, 6, 15), D(2027, 6, 15), D(2028, 6, 15), 1e6, INDEX, "ACT/365.FIXED", curve), curve


@pytest.mark.parametrize("today, value", [(D(2027, 2, 26), 27_549.76), (D(2027, 3, 10), 27_586.01)])
def test_a_coupon_observing_months_not_yet_out_values_alike_before_and_after_the_month_turns(today, value):
    """The coupon of 15 June 2027 to 15 June 2028 reads March and April of 2027 and 2028 off the curve on
    26 February as on 10 March, with the prints out by then or without any: only its discounting moves."""
    coupon, curve = yoy_on(today)
    disc = zz.DiscountCurve.from_zero_rates(today, [(D(2037, 3, 10), 0.04)])
    hand = (1e6 * (observed(D(2028, 6, 15), curve.index_level) / observed(D(2027, 6, 15), curve.index_level) - 1)
            * 366 / 365 * disc.discount(D(2028, 6, 15)))
    leg = zz.CustomLeg([coupon], "USD")
    for store in (None, fixings(PRINTS)):
        assert leg.npv(disc, fixings=store) == pytest.approx(hand, rel=1e-13)
        assert round(leg.npv(disc, fixings=store), 2) == value
    other = yoy_on(D(2027, 2, 26) if today == TODAY else TODAY)[0]
    assert leg.cashflows(fixings=fixings(PRINTS)) == zz.CustomLeg([other], "USD").cashflows(fixings=fixings(PRINTS))


def test_an_indexed_flow_reads_the_month_its_docstring_names():
    """Each sentence of the docstring, run: the issue's curve, its first of April and a mid-month day, a month index,
    growth only, a stored print, and the CPI coupon ending on the same day reading the same level."""
    text = " ".join(zz.IndexedCashFlow.__doc__.split())
    for said in ("observed on `observation_date` with the index's observation lag and interpolation, as CpiCoupon "
                 "observes its accrual end", "`index.reference_month(observation_date)`",
                 "US CPI-U, lagged three months: 1 April 2028 reads January 2028",
                 "15 April 2028 reads January 2028 and 14/30 of the way to February",
                 "A realised print under the index name on the first of the month is used before the curve"):
        assert said in text
    curve = zz.InflationCurve(TODAY, [(D(2027, 1, 1), 320.0), (D(2037, 1, 1), 400.0)])
    january, february = curve.index_level(D(2028, 1, 1)), curve.index_level(D(2028, 2, 1))

    def paid(day, index=INDEX, prints=None, growth_only=False):
        flow = zz.IndexedCashFlow(PAID, 1e6, index, 300.0, day, curve, growth_only=growth_only)
        return zz.CustomLeg([flow], "USD").cashflows(fixings=fixings(prints))[0][1]

    assert INDEX.reference_month(D(2028, 4, 1)) == D(2028, 1, 1)
    assert january == pytest.approx(320.0 + 80.0 * 365 / 3653, rel=1e-15)  # linear in the level between nodes
    assert paid(D(2028, 4, 1)) == pytest.approx(1e6 * january / 300.0, rel=1e-15)
    assert paid(D(2028, 4, 1), growth_only=True) == pytest.approx(1e6 * (january / 300.0 - 1), rel=1e-13)
    mid_april = january + 14 / 30 * (february - january)
    assert paid(D(2028, 4, 15)) == pytest.approx(1e6 * mid_april / 300.0, rel=1e-15)
    assert paid(D(2028, 4, 15), zz.PriceIndex(KEY, 3)) == pytest.approx(1e6 * january / 300.0, rel=1e-15)
    printed = 330.0 + 14 / 30 * (february - 330.0)
    assert paid(D(2028, 4, 15), prints={D(2028, 1, 1): 330.0}) == pytest.approx(1e6 * printed / 300.0, rel=1e-15)
    coupon = zz.CpiCoupon(PAID, D(2027, 4, 15), D(2028, 4, 15), 1e6, 1.0, "ACT/365.FIXED", INDEX, 300.0, curve)
    assert zz.CustomLeg([coupon], "USD").cashflows()[0][1] == pytest.approx(paid(D(2028, 4, 15)) * 366 / 365,
                                                                              rel=1e-15)


# --- the linkers --------------------------------------------------------------------------------------------------

def tips(issue=D(2024, 5, 15), maturity=D(2034, 5, 15)):
    return zz.InflationLinkedBond.from_static(zz.InflationBondStatic(
        "US91282CJY84", "USD", KEY, 300.123, 0.02125, 3, "ACT/ACT.ICMA", "6M", 100.0, issue, maturity)
        .with_calc_type(65001))


def context(prints, curve=CURVE):
    ctx = zz.MarketContext(TODAY)
    ctx.pin_discount("USD", DISC)
    ctx.pin_inflation(KEY, curve)
    for month, level in (prints or {}).items():
        ctx.set_fixing(KEY, month, level)
    return ctx


@pytest.mark.parametrize("store", STORES)
@pytest.mark.parametrize("day, refused", CASES)
def test_a_linkers_index_ratio_reads_its_months_as_the_coupons_do(day, refused, store):
    prints = STORES[store]
    ctx, bond = context(prints), tips()
    if store in refused:
        with pytest.raises(KorvaneError, match=MISSING.format(refused[store].isoformat())):
            bond.index_ratio(day, ctx)
        # Projection is the caller's choice: the month is then read off the curve.
        ctx.allow_projected_past_resets()
    printed = prints or {}
    level = observed(day, lambda month: printed.get(month, CURVE.index_level(month)))
    assert bond.index_ratio(day, ctx) == pytest.approx(level / 300.123, abs=1e-5 + 1e-12)  # published rounding


def test_a_linker_with_a_print_missing_inside_its_history_is_refused_naming_it():
    """November 2026 left out of the US CPI history: QuantLib's index refuses it too. The curve, based in October,
    has a level there, but a published month is read from the store."""
    prints = {m: v for m, v in PRINTS.items() if m != D(2026, 11, 1)}
    october = zz.InflationCurve(TODAY, [(D(2026, 10, 1), 319.5), (D(2037, 1, 1), 414.0)])
    ctx = context(prints, october)
    with pytest.raises(KorvaneError, match=MISSING.format("2026-11-01")):
        tips().index_ratio(D(2027, 2, 1), ctx)
    flow = zz.IndexedCashFlow(D(2027, 6, 20), 1e6, INDEX, 318.0, D(2027, 2, 1), october, growth_only=True)
    with pytest.raises(KorvaneError, match=MISSING.format("2026-11-01")):
        zz.CustomLeg([flow], "USD").npv(DISC, fixings=fixings(prints))
    ctx.set_fixing(KEY, D(2026, 11, 1), 319.75)
    assert tips().index_ratio(D(2027, 2, 1), ctx) == round(319.75 / 300.123, 5)


def test_a_curve_first_noded_on_the_valuation_date_values_its_month_and_refuses_the_months_before():
    """The curve has no level of its own before its first node's month: March 2027 is read off it, February (not
    out either) is refused, as is every flow observing it."""
    curve = zz.InflationCurve(TODAY, [(TODAY, 321.0), (D(2037, 1, 1), 414.0)])
    ctx, bond = context(PRINTS, curve), tips()
    assert bond.index_ratio(D(2027, 6, 1), ctx) == round(curve.index_level(D(2027, 3, 1)) / 300.123, 5)
    for call in (lambda: bond.index_ratio(D(2027, 5, 1), ctx), lambda: bond.npv(ctx)):
        with pytest.raises(KorvaneError, match=MISSING.format("2027-02-01")):
            call()
    flow = zz.IndexedCashFlow(PAID, 1e6, INDEX, 318.0, D(2027, 5, 1), curve)
    with pytest.raises(KorvaneError, match=MISSING.format("2027-02-01")):
        zz.CustomLeg([flow], "USD").npv(DISC, fixings=fixings(PRINTS))
    june = zz.IndexedCashFlow(PAID, 1e6, INDEX, 318.0, D(2027, 6, 1), curve)
    assert zz.CustomLeg([june], "USD").cashflows(fixings=fixings(PRINTS)) == [
        (PAID, pytest.approx(1e6 * curve.index_level(D(2027, 3, 1)) / 318.0, rel=1e-15))]


def test_a_credit_risky_linker_indexes_its_face_lost_today_by_the_same_rule():
    """Its default notional is the face indexed today: the months the valuation date observes are read as a flow
    paid today reads them."""
    prints = {m: v for m, v in PRINTS.items() if m != D(2026, 12, 1)}
    static = zz.InflationBondStatic("US91282CJY84", "USD", KEY, 300.123, 0.02125, 3, "ACT/ACT.ICMA", "6M", 100.0,
                                    D(2024, 5, 15), D(2034, 5, 15)).with_calc_type(65001)
    risky = zz.InflationLinkedBond.from_static(static.with_credit_entity("ACME"))
    ctx = context(prints)
    ctx.pin_credit("ACME", zz.FlatHazardCurve(TODAY, 0.01))
    ctx.set_default_recovery(0.4)
    with pytest.raises(KorvaneError, match=MISSING.format("2026-12-01")):  # 10 March observes December
        risky.npv(ctx)
    ctx.set_fixing(KEY, D(2026, 12, 1), 320.0)
    assert risky.npv(ctx) > 0


# --- a month not yet past that the curve does not reach -----------------------------------------------------------

# Based in June 2027 on 10 March 2027, the curve has no level of its own for March or April 2027: neither month has
# ended, so no print of either can be out; each is refused as the curve not reaching it. February 2027 ended before
# the valuation date and may be out without the store knowing it, and November 2026, out of a history that runs to
# January 2027, is a past reset the store lacks: both keep the missing-fixing text.
JUNE = zz.InflationCurve(TODAY, [(D(2027, 6, 1), 322.0), (D(2037, 6, 1), 414.0)])


def not_reached(month):
    return (f"no level for index CPURNSA in {month} 2027, which is not yet past: the inflation curve does not reach "
            f"it, its first month being June 2027 \u2014 price on an inflation curve whose first month is {month} 2027 "
            "or earlier, or feed a print for the month into the fixing store")


def already_past(month):
    return (f"no fixing for index CPURNSA on reset date {month}, which is already past \u2014 feed it into the fixing "
            "store, or call allow_projected_past_resets() to project it off the curve")


WITHOUT_NOVEMBER = {m: v for m, v in PRINTS.items() if m != D(2026, 11, 1)}
# (observation, store, what is refused): the first of a month observes the month three before it alone; the 15th
# of June reads March and April, refused at March.
MONTHS = {
    "April, no store": (D(2027, 7, 1), None, not_reached("April")),
    "April, every print": (D(2027, 7, 1), PRINTS, not_reached("April")),
    "March, no store": (D(2027, 6, 1), None, not_reached("March")),
    "March, every print": (D(2027, 6, 1), PRINTS, not_reached("March")),
    "March and April": (D(2027, 6, 15), PRINTS, not_reached("March")),
    "February, every print": (D(2027, 5, 1), PRINTS, already_past("2027-02-01")),
    "November missing": (D(2027, 2, 1), WITHOUT_NOVEMBER, already_past("2026-11-01")),
}


def paying_on(day):
    """A TIPS whose coupons fall on the day and month of `day` and every six months from it, the first on `day`."""
    return zz.InflationBondStatic("TIPS-2032", "USD", KEY, 300.123, 0.02125, 3, "ACT/ACT.ICMA", "6M", 100.0,
                                  D(day.year - (day.month <= 6), (day.month + 5) % 12 + 1, 1),
                                  D(day.year + 5, day.month, 1)).with_calc_type(65001)


def booked_linker_npv(ctx, static):
    ctx.insert_inflation_security("TIPS-2032", static)
    book = zz.Book("linkers", "USD")
    book.add_trade(zz.Trade("t1", "S", D(2027, 3, 8), zz.SwapSide.RECEIVER, 1e6, zz.Product(zz.BondRef("TIPS-2032"))))
    return book.npv(ctx)


def doors(day, prints, curve):
    """Every door that reads the month `day` observes: (name, call)."""
    store = fixings(prints)
    listed = [(f"{kind} npv", lambda leg=zz.CustomLeg([item], "USD"): leg.npv(DISC, fixings=store))
              for kind, (item, _) in items(day, curve).items()]
    flow = zz.CustomLeg([items(day, curve)["IndexedCashFlow"][0]], "USD")
    return listed + [
        ("zero-coupon swap cashflows", lambda: flow.cashflows(fixings=store)[0][1]),
        ("multi leg npv", lambda: zz.MultiLeg([flow]).npv(DISC, fixings=store)),
        ("linker index ratio", lambda: tips().index_ratio(day, context(prints, curve))),
        ("linker invoice", lambda: tips().invoice(101.0, day, context(prints, curve))[3]),
    ] + ([("linker npv", lambda: zz.InflationLinkedBond.from_static(paying_on(day)).npv(context(prints, curve))),
          ("booked linker npv", lambda: booked_linker_npv(context(prints, curve), paying_on(day)))]
         if day.day == 1 and day > TODAY else [])


@pytest.mark.parametrize("case", MONTHS)
def test_a_month_not_yet_past_is_refused_as_the_curve_not_reaching_it_and_a_past_one_as_missing(case):
    day, prints, designed = MONTHS[case]
    for name, call in doors(day, prints, JUNE):
        with pytest.raises(KorvaneError) as refusal:
            call()
        shown = str(refusal.value).removeprefix("trade pricing failed: ")  # a book names the trade's pricing
        assert shows_designed_text(shown, designed), (name, shown)
        assert ("already past" in shown) == ("already past" in designed), name


@pytest.mark.parametrize("day", [D(2027, 7, 1), D(2027, 6, 1)])  # April, March
def test_the_doors_the_refusal_names_price_the_month(day):
    """A print for the month, or a curve whose first month is the month, gives it its level at every door."""
    month = D(2027, day.month - 3, 1)
    reaching = zz.InflationCurve(TODAY, [(month, 321.0), (D(2037, 6, 1), 414.0)])
    for prints, curve in (({**PRINTS, month: 321.5}, JUNE), (PRINTS, reaching)):
        for name, call in doors(day, prints, curve):
            assert math.isfinite(call()), name
    flow = zz.CustomLeg([zz.IndexedCashFlow(PAID, 1.0, INDEX, 1.0, day, JUNE)], "USD")
    assert flow.cashflows(fixings=fixings({**PRINTS, month: 321.5})) == [(PAID, 321.5)]
    assert zz.CustomLeg([zz.IndexedCashFlow(PAID, 1.0, INDEX, 1.0, day, reaching)], "USD").cashflows(
        fixings=fixings(PRINTS)) == [(PAID, pytest.approx(reaching.index_level(month), rel=1e-15))]
