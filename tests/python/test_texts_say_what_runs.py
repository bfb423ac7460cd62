"""What the docstrings and refusals tell a user is what the code does: each row reads a text and runs the behaviour
it describes, or provokes a refusal and follows the door it names."""

import datetime as dt
import math

import pytest

import zadezozad as zz
from test_bond_trs_life import UST, book_of, flat as trs_curve, market as trs_market, product as trs_product
from test_fx_implied_curve_rolls_with_spot import implied_market, outright, spot_of

D = dt.date
V = D(2026, 3, 16)
# The designed missing-fixing text, which the library's explicit-curve advice follows after "; ".
MISSING = ("no fixing for index {} on reset date {}, which is already past \u2014 feed it into the fixing store, or "
           "call allow_projected_past_resets() to project it off the curve; ")
STORE_ONLY = "on explicit curves pass it in the `fixings` store"
STORE_OR_CONTEXT = "on explicit curves pass it in the `fixings` store, or price in a MarketContext"
CONTEXT_ONLY = "explicit curves carry no fixings: price in a MarketContext that holds it"
BASIS_LEGS = ("a basis swap on explicit curves reads no fixings: value a seasoned one leg by leg with IborLeg / "
              "OvernightLeg npv(..., fixings=)")


def flat(day, rate):
    return zz.DiscountCurve.from_zero_rates(day, [(D(day.year + 10, day.month, day.day), rate)])


def doc(obj):
    return " ".join(obj.__doc__.split())


def roll_stores_the_held_spot_for_every_quoted_pair():
    text = doc(zz.MarketContext.roll_to)
    for stale in ("whose series the store holds", "at the pair's forward", "by the days rolled", "book's `theta`"):
        assert stale not in text
    assert "every pair the FX book quotes directly, with or without a series in the store" in text
    assert "stored at the spot the context holds for the pair" in text
    assert "under the reversed key, at the reciprocal, only where the store holds that key" in text
    day = D(2026, 5, 22)  # the Friday before Memorial Day
    quoted = zz.MarketContext(day)
    for key, rate in (("USD", 0.04), ("JPY", 0.006), (("USD", "JPY"), 0.04)):
        quoted.pin_discount(key, flat(day, rate))
    quoted.add_rate(zz.ExchangeRate("USD", "JPY", 150.0))
    forward = zz.FxForward("USD", "JPY", 1e6, 150.0, value_date=D(2026, 5, 27))
    assert forward.fair_forward_rate(quoted) < 149.99  # the forward, which the roll does not store
    rolled = quoted.roll_to(D(2026, 5, 27))
    assert [rolled.fixing("FX-USDJPY", d) for d in (day, D(2026, 5, 25), D(2026, 5, 26))] == [150.0] * 3
    assert rolled.fixing("FX-JPYUSD", D(2026, 5, 25)) is None
    quoted.set_fixing("FX-JPYUSD", D(2026, 5, 21), 1 / 151.0)
    assert quoted.roll_to(D(2026, 5, 27)).fixing("FX-JPYUSD", D(2026, 5, 25)) == 1 / 150.0


def implied_roll_moves_an_fx_implied_anchor_to_the_targets_spot_date():
    text = doc(zz.MarketContext.roll_to)
    assert ("\"implied\" moves an FX-implied curve's anchor from the pair's spot date of the current valuation date "
            "to its spot date of `date`") in text
    day, target = D(2027, 6, 9), D(2027, 6, 10)  # one day rolled, the spot date from Friday 11 to Monday 14 June
    c, anchor = implied_market(day, "JPY", 148.2, 0.006)
    assert (anchor, spot_of(target, "JPY", 148.2, 0.006)) == (D(2027, 6, 11), D(2027, 6, 14))
    rolled = c.roll_to(target, "implied")
    for k in (7, 30, 365):
        assert outright(rolled, "JPY", 148.2, D(2027, 6, 14) + dt.timedelta(k)) == pytest.approx(
            outright(c, "JPY", 148.2, anchor + dt.timedelta(k)), rel=1e-12)


def theta_is_the_valuation_results():
    assert "`ValuationResult.theta`" in doc(zz.MarketContext.roll_to)
    assert callable(zz.ValuationResult.theta) and not hasattr(zz.Book, "theta")


def ibor_coupon_names_the_store_its_leg_reads():
    text = doc(zz.IborCoupon)
    assert "where projecting it is allowed" not in text
    assert ("a `fixing_date` before the projection curve's reference date is read from the `fixings` store passed to "
            "`npv` or `cashflows`, and refused") in text


def trs_projects_a_past_reset_where_the_context_allows_it():
    text = doc(zz.BondTotalReturnSwap.npv)
    assert ("unless the context allows projected past resets (`allow_projected_past_resets()`): such a period then "
            "starts at the bond's forward clean price for the context's date") in text
    later = D(2026, 4, 22)
    swap = book_of(trs_product())
    with pytest.raises(zz.KorvaneError, match="no price of security UST425 is stored for 2026-03-23"):
        swap.npv(trs_market(later))
    projected = trs_market(later)
    projected.allow_projected_past_resets()
    stored = trs_market(later)
    stored.set_fixing("UST425", D(2026, 3, 23), zz.FixedRateBond.from_static(UST).clean_price(trs_curve(later), later))
    assert swap.npv(projected) == pytest.approx(swap.npv(stored), rel=1e-12)


def recipe_reads_the_index_text_as_filed():
    for method in (zz.CurveRecipe.telescopes, zz.CurveRecipe.projection_pillars):
        assert "exactly the text `index`" in doc(method)
    assert "`telescopes(\"SOFR\")` is True and `telescopes(\"USD-SOFR\")` False" in doc(zz.CurveRecipe.telescopes)
    usd, eur = zz.curve_recipe("USD"), zz.curve_recipe("EUR")
    assert (usd.projection_indices, eur.projection_indices) == (["SOFR"], ["ESTR", "EUR-EURIBOR-3M"])
    assert (usd.telescopes("SOFR"), usd.telescopes("USD-SOFR")) == (True, False)
    assert (usd.projection_pillars("SOFR"), usd.projection_pillars("USD-SOFR")) == ([], None)
    assert eur.telescopes("ESTR") and len(eur.projection_pillars("EUR-EURIBOR-3M")) == 2


def negative_notional_is_the_other_side():
    text = doc(zz.Product.with_notional)
    assert "not its sign" not in text
    assert "A negative notional is the other side" in text
    assert "a payer at -1e6 values as the receiver at +1e6 (its side still reads \"payer\")" in text
    ctx = zz.MarketContext(V)
    ctx.pin_discount("USD", flat(V, 0.03))
    ctx.pin_projection("SOFR", flat(V, 0.031))
    swap = zz.Product("USD-SOFR-OIS", "5Y").with_fixed_rate(0.035)
    payer = swap.payer().with_notional(-1e6).build_in(ctx)
    assert payer.npv(ctx) == swap.receiver().with_notional(1e6).build_in(ctx).npv(ctx) != 0.0
    assert "payer" in repr(payer)


def fx_option_collateralises_in_the_quote_currency_by_default():
    assert "one collateral currency (the quote currency unless given)" in doc(zz.FxOption)
    today = D(2026, 1, 9)
    ctx = zz.MarketContext(today)
    for key, rate in (("USD", 0.04), ("EUR", 0.022), (("EUR", "USD"), 0.019), (("USD", "EUR"), 0.045)):
        ctx.pin_discount(key, flat(today, rate))
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.0875))
    smile = zz.FxDeltaVolSmile.from_quotes(0.082, [(0.25, -0.006, 0.002)], "forward")
    ctx.pin_fx_vols("EUR", "USD", zz.FxDeltaVolSurface(today, [(D(2026, 7, 9), smile)]))

    def premium(**collateral):
        return zz.FxOption("EUR", "USD", 1e6, True, D(2026, 7, 9), 1.1, **collateral).npv(ctx)

    assert premium() == premium(collateral="USD") != premium(collateral="EUR")


def from_fx_forwards_names_the_fault_met():
    usd = flat(V, 0.04)
    spot_date = D(2026, 3, 18)

    def build(forwards, spot=150.0):
        return zz.DiscountCurve.from_fx_forwards(V, spot, usd, forwards, "USD", "JPY")

    assert build([(D(2026, 6, 18), 149.0)]).reference_date == spot_date
    for forwards, spot, text in [
        ([(D(2026, 3, 17), 149.9)], 150.0, "FX forward outright dated 2026-03-17 is not after the curve's anchor "
                                           "2026-03-18 (the FX spot date): every outright must fall after it"),
        ([(spot_date, 149.9)], 150.0, "FX forward outright dated 2026-03-18 is not after the curve's anchor"),
        ([(D(2026, 9, 18), 148.0), (D(2026, 6, 18), 149.0)], 150.0, "pillar dates must be strictly ascending"),
        ([(D(2026, 9, 18), 148.0), (D(2026, 3, 17), 149.0)], 150.0, "FX forward outright dated 2026-03-17 is not "
                                                                    "after the curve's anchor 2026-03-18"),
        ([(D(2026, 6, 18), -1.0)], 150.0, "FX forward outright at 2026-06-18 must be positive, got -1"),
        ([(D(2026, 6, 18), 0.0)], 150.0, "FX forward outright at 2026-06-18 must be positive, got 0"),
        ([(D(2026, 6, 18), math.inf)], 150.0, "FX forward outright at 2026-06-18 must be a finite number, got inf"),
        ([(D(2026, 6, 18), 149.0)], -1.0, "FX spot must be positive, got -1"),
        ([(D(2026, 6, 18), 149.0)], math.nan, "FX spot must be a finite number, got nan"),
    ]:
        with pytest.raises(zz.KorvaneError) as refusal:
            build(forwards, spot)
        assert str(refusal.value).startswith(text), str(refusal.value)


def ois_template_dates_its_swaps_on_the_index_publication_days():
    sofr = zz.template_by_code("USD-SOFR-OIS")
    assert "closed also on the days the overnight index is not published" in doc(type(sofr).payment_calendar)
    assert "counted on the payment calendar closed also on the days the overnight index is not published" in doc(
        type(sofr).payment_lag)
    assert "Payments still fall only on days the overnight index is published" in doc(type(sofr).with_payment_calendar)
    assert "only on business days of its calendars that are also days the overnight index is published" in doc(
        zz.OisTemplate)
    assert "dated on them closed also on the days the overnight index is not published" in doc(type(sofr).to_dict)
    # A term-rate template dates on its own calendars, and says only that.
    assert "published" not in doc(zz.SwapTemplate.payment_calendar) + doc(zz.SwapTemplate.payment_lag)
    for kind in (zz.ProductTemplate, zz.TenorBasisTemplate):
        assert "overnight index" in doc(kind) and "published" in doc(kind)
    # The records keep the template's own calendars.
    assert (sofr.payment_calendar, sofr.to_dict()["calendar"], sofr.to_dict()["payment_calendar"]) == ("USNY",) * 3
    # What the texts say: a 1Y swap from Monday 23 March 2026 ends Thursday 25 March 2027 and pays two New York
    # business days later skipping Good Friday, when SOFR is not published; so too on an explicit USNY.
    for template in (sofr, sofr.with_payment_calendar("USNY")):
        assert template.payment_calendar == "USNY" and template.payment_lag == 2
        swap = zz.Product(template, "1Y").build_in(zz.MarketContext(D(2026, 3, 23)))
        assert (swap.effective_date, swap.maturity_date) == (D(2026, 3, 25), D(2027, 3, 25))
        assert set(swap.cashflow_records(flat(D(2026, 3, 23), 0.03))["pay_date"]) == {D(2027, 3, 30)}
        assert zz.Calendar.center("USNY").is_business_day(D(2027, 3, 26))


def basis_swap_values_a_seasoned_swap_leg_by_leg():
    """The door the basis swap's refusal names: its legs as IborLeg and OvernightLeg value it, to the last bit on
    curves it can read, and price the seasoned swap with the prints in their `fixings` store."""
    dates = [D(2026, 1, 15), D(2026, 4, 15), D(2026, 7, 15), D(2026, 10, 15)]
    swap = zz.BasisSwap("EUR-EURIBOR-3M", "EUR-ESTR", dates, 1e6, "ACT/360")

    def by_legs(disc, fwd_spread, fwd_base, fixings=None):
        spread = zz.IborLeg(dates, 1e6, "EUR-EURIBOR-3M", day_count="ACT/360")
        base = zz.OvernightLeg(dates, 1e6, "EUR-ESTR", day_count="ACT/360", side="pay")
        return spread.npv(disc, fwd_spread, fixings=fixings) + base.npv(disc, fwd_base, fixings=fixings)

    before = D(2026, 1, 12)
    curves = (flat(before, 0.03), flat(before, 0.032), flat(before, 0.029))
    assert by_legs(*curves) == swap.npv_with(*curves) != 0.0
    seasoned = (CURVE, flat(V, 0.032), flat(V, 0.029))
    for method in (swap.npv_with, swap.fair_spread_with):
        with pytest.raises(zz.KorvaneError) as refusal:
            method(*seasoned)
        assert str(refusal.value) == MISSING.format("ESTR", D(2026, 1, 15)) + BASIS_LEGS
    fixings = zz.Fixings()
    fixings.set("EUR-EURIBOR-3M", D(2026, 1, 13), 0.0205)
    day = D(2026, 1, 15)
    while day < V:
        if zz.Calendar.center("TARGET").is_business_day(day):
            fixings.set("ESTR", day, 0.019)
        day += dt.timedelta(days=1)
    assert math.isfinite(by_legs(*seasoned, fixings=fixings))


@pytest.mark.parametrize("case", [
    ois_template_dates_its_swaps_on_the_index_publication_days,
    basis_swap_values_a_seasoned_swap_leg_by_leg,
    roll_stores_the_held_spot_for_every_quoted_pair,
    implied_roll_moves_an_fx_implied_anchor_to_the_targets_spot_date,
    theta_is_the_valuation_results,
    ibor_coupon_names_the_store_its_leg_reads,
    trs_projects_a_past_reset_where_the_context_allows_it,
    recipe_reads_the_index_text_as_filed,
    negative_notional_is_the_other_side,
    fx_option_collateralises_in_the_quote_currency_by_default,
    from_fx_forwards_names_the_fault_met,
], ids=lambda case: case.__name__)
def test_the_text_says_what_runs(case):
    case()


# --- a missing past fixing on explicit curves: the advice names the doors the object has ---------------------------

CURVE = flat(V, 0.03)
IBOR = zz.IborCoupon(D(2026, 4, 15), D(2026, 1, 15), D(2026, 4, 15), 1e6, "EUR-EURIBOR-3M", "ACT/360",
                     fixing_date=D(2026, 1, 13), currency="EUR")
# Paid after the valuation date on a month well before it: its print is due whatever the publication rule.
CPI = zz.CpiCoupon(D(2026, 4, 1), D(2024, 10, 1), D(2025, 10, 1), 1e6, 0.01, "ACT/360", zz.PriceIndex("CPI", 3),
                   100.0, zz.InflationCurve(V, [(V, 100.0), (D(2028, 1, 1), 105.0)]))
RATE_LEG, CPI_LEG = zz.CustomLeg([IBOR], "EUR"), zz.CustomLeg([CPI], "USD")
IBOR_MISS, CPI_MISS = ("EUR-EURIBOR-3M", D(2026, 1, 13)), ("CPI", D(2025, 7, 1))
BASIS = zz.BasisSwap("EUR-EURIBOR-3M", "EUR-ESTR", [D(2026, 1, 15), D(2026, 4, 15), D(2026, 7, 15), D(2026, 10, 15)],
                     1e6, "ACT/360")


def seasoned(template):
    ctx = zz.MarketContext(V)
    for ccy, index in (("EUR", "EUR-EURIBOR-3M"), ("USD", "SOFR")):
        ctx.pin_discount(ccy, CURVE)
        ctx.pin_projection(index, CURVE)
    return zz.Product(template, "2Y").with_notional(1e6).with_effective_date(D(2026, 2, 17)).build_in(ctx)


@pytest.mark.parametrize("call, owner, miss, advice", [
    (lambda f: RATE_LEG.npv(CURVE, CURVE, fixings=f), zz.CustomLeg, IBOR_MISS, STORE_ONLY),
    (lambda f: RATE_LEG.npv(CURVE, fixings=f, forwards={"EUR-EURIBOR-3M": CURVE}), zz.CustomLeg, IBOR_MISS, STORE_ONLY),
    (lambda f: RATE_LEG.cashflows(CURVE, fixings=f), zz.CustomLeg, IBOR_MISS, STORE_ONLY),
    (lambda f: CPI_LEG.npv(CURVE, fixings=f), zz.CustomLeg, CPI_MISS, STORE_ONLY),
    (lambda f: CPI_LEG.cashflows(fixings=f), zz.CustomLeg, CPI_MISS, STORE_ONLY),
    (lambda f: zz.MultiLeg([RATE_LEG]).npv(CURVE, fixings=f), zz.MultiLeg, IBOR_MISS, STORE_ONLY),
    (lambda f: zz.MultiLeg([RATE_LEG]).cashflows(CURVE, fixings=f), zz.MultiLeg, IBOR_MISS, STORE_ONLY),
    (lambda f: zz.MultiLeg([CPI_LEG]).npv(CURVE, fixings=f), zz.MultiLeg, CPI_MISS, STORE_ONLY),
    # Its risk is that of the value npv gives, so it is refused where npv is.
    (lambda f: zz.MultiLeg([RATE_LEG]).npv_curve_sensitivities(CURVE, {"EUR-EURIBOR-3M": CURVE}, fixings=f),
     zz.MultiLeg, IBOR_MISS, STORE_ONLY),
    (lambda f: zz.IborLeg([D(2026, 1, 15), D(2026, 4, 15)], 1e6, "EUR-EURIBOR-3M").npv(CURVE, fixings=f), zz.IborLeg,
     ("EUR-EURIBOR-3M", D(2026, 1, 13)), STORE_OR_CONTEXT),
    (lambda f: zz.OvernightLeg([D(2026, 2, 17), D(2026, 5, 18)], 1e6, "USD-SOFR").npv(CURVE, fixings=f), zz.OvernightLeg,
     ("SOFR", D(2026, 2, 17)), STORE_OR_CONTEXT),
    (lambda f: seasoned("EUR-EURIBOR-3M-IRS").npv_with(CURVE, CURVE), zz.VanillaSwap, ("EUR-EURIBOR-3M", D(2026, 2, 13)),
     CONTEXT_ONLY),
    (lambda f: seasoned("USD-SOFR-OIS").npv_with(CURVE, CURVE), zz.OvernightIndexedSwap, ("SOFR", D(2026, 2, 17)), CONTEXT_ONLY),
    # A basis swap has neither a store nor a context: its legs do.
    (lambda f: BASIS.npv_with(CURVE, CURVE, CURVE), zz.BasisSwap, ("ESTR", D(2026, 1, 15)), BASIS_LEGS),
    (lambda f: BASIS.fair_spread_with(CURVE, CURVE, CURVE), zz.BasisSwap, ("ESTR", D(2026, 1, 15)), BASIS_LEGS),
    (lambda f: zz.BasisSwap("EUR-ESTR", "EUR-EURIBOR-6M", [D(2026, 1, 19), D(2026, 7, 20)], 1e6, "ACT/360")
     .npv_with(CURVE), zz.BasisSwap, ("EUR-EURIBOR-6M", D(2026, 1, 15)), BASIS_LEGS),
], ids=["custom npv", "custom npv forwards", "custom cashflows", "custom cpi npv", "custom cpi cashflows",
        "multi npv", "multi cashflows", "multi cpi npv", "multi sensitivities", "ibor leg", "overnight leg",
        "swap npv_with", "ois npv_with", "basis npv_with", "basis fair_spread_with", "basis spread overnight"])
def test_a_missing_past_fixing_on_explicit_curves_advises_the_doors_the_object_has(call, owner, miss, advice):
    with pytest.raises(zz.KorvaneError) as refusal:
        call(None)
    index, day = miss
    assert str(refusal.value) == MISSING.format(index, day) + advice
    assert ("MarketContext" in advice) == hasattr(owner, "risk_in")
    if advice == STORE_ONLY:
        # The one door named works: the print passed in the store prices it.
        fixings = zz.Fixings()
        fixings.set(index, day, 101.0 if index == "CPI" else 0.031)
        call(fixings)
