"""One price per trade and context: every path that values a trade gives the same number.

The instrument's own `npv`, its recorded `risk_in`, the booked trade's `npv`, `value` and `risk`, the book's
`npv`, `value` and `risk` and an explain's base NPV all value one trade of each kind the product builder
makes, new and seasoned, in one context, to 1e-12 relative."""

import datetime as dt
import math

import pytest

import zadezozad as zz

V = dt.date(2026, 3, 16)
NEXT = dt.date(2026, 3, 17)
YEAR_AGO = dt.date(2025, 3, 14)
P = zz.Product


def years(n):
    return V + dt.timedelta(days=round(365.25 * n))


def zeros(base, slope):
    return zz.DiscountCurve.from_zero_rates(V, [(years(y), base + slope * y) for y in (1, 2, 5, 10, 30)])


def daily_fixings(ctx, index, rate, start, end):
    d = start
    while d < end:
        ctx.set_fixing(index, d, rate)
        d += dt.timedelta(days=1)


TREASURY = zz.BondStatic("US91282CJJ18", "USD", 0.045, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, dt.date(2023, 11, 15),
                         dt.date(2033, 11, 15), calc_type=1, settlement_days=1)


USD_TENORS = ["1M", "3M", "6M", "1Y", "2Y", "3Y", "5Y", "7Y", "10Y", "15Y", "30Y"]
USD_QUOTES = [0.0431, 0.0428, 0.0420, 0.0405, 0.0385, 0.0372, 0.0365, 0.0366, 0.0371, 0.0378, 0.0380]
# (how it is pinned, key, zero-rate level and slope per year)
EUR_CURVES = [("discount", "EUR", 0.020, 0.0004), ("projection", "EUR-ESTR", 0.020, 0.0004),
              ("projection", "EUR-EURIBOR-3M", 0.022, 0.0004), ("projection", "EUR-EURIBOR-6M", 0.023, 0.0004)]
HAZARDS = [("ACME", 0.016), ("CDX.NA.IG.44", 0.012)]
GC_REPO = (0.041, 0.0001)


def usd_calibrated():
    return zz.CurveRecipe("USD").discount("USD-SOFR-OIS", USD_TENORS).self_discounting("SOFR").calibrate(
        V, [("OIS", "USD-SOFR-OIS", t, q) for t, q in zip(USD_TENORS, USD_QUOTES)], jacobian=True)


def securities():
    """The bonds the book's bond trades reference, a total-return swap's included."""
    master = zz.Securities()
    master.insert("US91282CJJ18", TREASURY)
    master.insert("XS-CALLABLE-2033", zz.BondStatic(
        "XS-CALLABLE-2033", "USD", 0.055, "Fixed", "30/360", "6M", 100.0, dt.date(2023, 11, 15),
        dt.date(2033, 11, 15), settlement_days=1).with_call_schedule(
        [zz.Callability.call(dt.date(y, 11, 15), clean=100.0) for y in range(2027, 2033)]))
    note = zz.FloatingBondStatic("XS-FRN", "EUR-EURIBOR-3M", 0.01, 100.0, dt.date(2025, 1, 15), dt.date(2030, 1, 15))
    master.insert_floating("XS-FRN", note)
    master.insert_floating("XS-FRN-ACME", note.with_credit_entity("ACME"))
    master.insert("PIK1", zz.BondStatic("PIK1", "USD", 0.08, "Fixed", "30/360", "6M", 100.0,
                                        dt.date(2024, 1, 15), dt.date(2029, 1, 15)).paying_in_kind())
    master.insert_inflation("TIPS-2035", zz.InflationBondStatic(
        "TIPS-2035", "USD", "CPURNSA", 315.21, 0.02125, 3, "ACT/ACT.ICMA", "6M", 100.0, dt.date(2025, 1, 15),
        dt.date(2035, 1, 15)).with_calc_type(65001))
    return master


def pin_credit_and_models(ctx, day, hazards):
    """Flat hazards from `day` with 40% recovery, the index's base correlation, the swaption models, the bonds."""
    for name, hazard in hazards:
        ctx.pin_credit(name, zz.FlatHazardCurve(day, hazard))
        ctx.pin_recovery(name, 0.4)
    ctx.pin_base_correlation("CDX.NA.IG.44", zz.BaseCorrelationCurve.flat(0.3))
    vols = zz.SwaptionVolSurface([1, 2, 5, 10], [1, 5, 10], [[0.0100, 0.0097, 0.0094]] * 4, "normal")
    for ccy in ("USD", "EUR"):
        ctx.pin_swaption_vols(ccy, vols)
        ctx.pin_hull_white(ccy, 0.03, 0.009)
    ctx.set_securities(securities())


def rates_and_credit(fixings=True):
    """USD on one calibrated SOFR curve in both roles, EUR on ESTR and EURIBOR curves, credit, models, bonds; without
    `fixings`, no stored fixing."""
    usd, jacobian = usd_calibrated()
    ctx = zz.MarketContext(V)
    ctx.pin_calibrated("USD", usd, jacobian)
    for role, key, level, slope in EUR_CURVES:
        getattr(ctx, f"pin_{role}")(key, zeros(level, slope))
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.085))
    if fixings:  # a year of published fixings for the seasoned trades
        daily_fixings(ctx, "USD-SOFR", 0.0430, YEAR_AGO - dt.timedelta(days=10), V)
        daily_fixings(ctx, "EUR-ESTR", 0.0200, YEAR_AGO - dt.timedelta(days=10), V)
        for index, rate in (("EUR-EURIBOR-3M", 0.0225), ("EUR-EURIBOR-6M", 0.0235)):
            daily_fixings(ctx, index, rate, YEAR_AGO - dt.timedelta(days=10), V)
    pin_credit_and_models(ctx, V, HAZARDS)
    for m, level in ((1, 317.671), (2, 319.082), (3, 319.799), (4, 320.795), (5, 321.465), (6, 322.561),
                     (7, 323.048), (8, 323.976), (9, 324.800)):
        if fixings:
            ctx.set_fixing("CPURNSA", dt.date(2025, m, 1), level)
    ctx.pin_inflation("CPURNSA", zz.InflationCurve(V, [(dt.date(2025, 9, 1), 324.800),
                                                       (dt.date(2045, 9, 1), 324.800 * 1.025 ** 20)]))
    return ctx


def explain_target(ctx):
    target = ctx.roll_to(NEXT, "rigid")
    for index in ("USD-SOFR", "EUR-ESTR", "EUR-EURIBOR-3M", "EUR-EURIBOR-6M"):
        if (value := target.fixing(index, V)) is not None:
            target.set_fixing(index, V, value)
    return target


def contexts(fixings=True):
    """The plain market, one with a repo curve for the TRS, one with EUR collateralised in USD."""
    ctx = rates_and_credit(fixings)
    # A repo curve for the TRS.
    funded = ctx.clone()
    funded.pin_repo("GC:USD", zeros(*GC_REPO))
    # EUR collateralised in USD, on which a EUR bond's amounts convert into the funding dollars.
    funded.pin_discount(("EUR", "USD"), zeros(0.0185, 0.0004))
    # EUR collateralised in USD on an FX-implied curve anchored at spot, for the cross-currency swap; a roll
    # carries that curve over as it is, to be read re-anchored at the new date.
    implied = ctx.clone()
    implied.fx_implied_curve_from_tenors([("1M", 1 / 1.0862), ("1Y", 1 / 1.1051), ("5Y", 1 / 1.1712)], "USD", "EUR",
                                         pin=True)
    if fixings:
        implied.set_fixing("FX-EURUSD", V, 1.085)
    return {"plain": ctx, "funded": funded, "fx-implied": implied}


@pytest.fixture(scope="module")
def market():
    return {where: (ctx, explain_target(ctx)) for where, ctx in contexts().items()}


CDX = P("CDX.NA.IG", "5Y").with_series(44).with_notional(1e7)

# (name, context, product, trade date, reporting currency); a seasoned trade is built at its trade date,
# as a book builds it.
CASES = [
    ("sofr ois", "plain", P("USD-SOFR-OIS", "5Y").with_notional(1e7).with_fixed_rate(0.037), V, "USD"),
    ("sofr ois seasoned", "plain", P("USD-SOFR-OIS", "5Y").with_notional(1e7).with_fixed_rate(0.04), YEAR_AGO, "USD"),
    ("estr ois", "plain", P("EUR-ESTR-OIS", "5Y").with_notional(1e7).with_fixed_rate(0.022).receiver(), V, "EUR"),
    ("euribor irs", "plain", P("EUR-EURIBOR-6M-IRS", "7Y").with_notional(1e7).with_fixed_rate(0.026), V, "EUR"),
    ("euribor irs seasoned", "plain", P("EUR-EURIBOR-6M-IRS", "7Y").with_notional(1e7).with_fixed_rate(0.024),
     YEAR_AGO, "EUR"),
    ("zero coupon swap", "plain", P("EUR-EURIBOR-3M-ZCS", "5Y").with_notional(1e7).with_fixed_rate(0.025), V, "EUR"),
    ("fra", "plain", P("EUR-EURIBOR-3M-FRA", "3M").with_notional(1e7).with_fixed_rate(0.024), V, "EUR"),
    ("future", "plain", P("USD-SOFR-3M-FUT", "3M").with_fixed_rate(96.0).with_contracts(2), V, "USD"),
    ("cds", "plain", P("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7), V, "USD"),
    ("cds seasoned", "plain",  # a credit contract steps in the day after it trades
     P("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7).with_effective_date(YEAR_AGO),
     YEAR_AGO - dt.timedelta(days=1), "USD"),
    ("index cds", "plain", CDX, V, "USD"),
    ("tranche", "plain", CDX.with_tranche(0.03, 0.07), V, "USD"),
    ("credit-linked note", "plain",
     P("CDS-STANDARD", "3Y").as_cln().with_reference_entity("ACME").with_fixed_rate(0.04).with_notional(1e6), V, "USD"),
    ("european sofr swaption", "plain", P("USD-SOFR-SWAPTION", "2y8y").with_notional(1e7).with_fixed_rate(0.037), V,
     "USD"),
    ("european euribor swaption", "plain",
     P("EUR-EURIBOR-6M-SWAPTION", "1y9y").with_notional(1e7).with_fixed_rate(0.027).receiver(), V, "EUR"),
    ("european sofr swaption seasoned", "plain",
     P("USD-SOFR-SWAPTION", "2y8y").with_notional(1e7).with_fixed_rate(0.04), YEAR_AGO, "USD"),
    ("bermudan sofr swaption", "plain", "USD-SOFR", V, "USD"),
    ("bermudan sofr swaption seasoned", "plain", "USD-SOFR", YEAR_AGO, "USD"),
    ("bermudan euribor swaption", "plain", "EUR-EURIBOR-6M", V, "EUR"),
    ("fixed-rate bond", "plain", P(zz.BondRef("US91282CJJ18")).with_notional(1e6), V, "USD"),
    ("callable bond", "plain", P(zz.BondRef("XS-CALLABLE-2033")).with_notional(1e6), V, "USD"),
    ("floating-rate note", "plain", P(zz.BondRef("XS-FRN")).with_notional(1e6), V, "EUR"),
    ("risky floating-rate note", "plain", P(zz.BondRef("XS-FRN-ACME")).with_notional(1e6), V, "EUR"),
    ("payment-in-kind bond", "plain", P(zz.BondRef("PIK1")).with_notional(1e6).payer(), V, "USD"),
    ("inflation-linked bond", "plain", P(zz.BondRef("TIPS-2035")).with_notional(1e6), V, "USD"),
    ("bond total-return swap", "funded", P("TRS-FLOAT-FUNDING", "1Y").with_underlying("US91282CJJ18")
     .with_funding_spread(0.001).with_initial_price(101.25).with_notional(1e7), V, "USD"),
    ("bond total-return swap seasoned", "funded", P("TRS-FLOAT-FUNDING", "6M").with_underlying("US91282CJJ18")
     .with_funding_spread(0.001).with_initial_price(100.5).with_notional(1e7), V - dt.timedelta(days=30), "USD"),
    ("cross-currency basis swap", "fx-implied",
     P("EUR-USD-ESTR-SOFR-BASIS", "5Y").with_notional(1e8).with_fixed_rate(-0.0012), V, "EUR"),  # its pay currency
]

BERMUDAN_SWAPS = {"USD-SOFR": ("USD-SOFR-OIS", "USD-SOFR-SWAPTION", 0.037),
                  "EUR-EURIBOR-6M": ("EUR-EURIBOR-6M-IRS", "EUR-EURIBOR-6M-SWAPTION", 0.027)}


def bermudan(index, trade_date):
    swap_code, option_code, strike = BERMUDAN_SWAPS[index]
    swap = P(swap_code, "2y8y").with_notional(1e7).build_in(zz.MarketContext(trade_date))
    records = swap.cashflow_records(zeros(0.03, 0.0))
    starts = sorted({s for s, leg in zip(records["accrual_start"], records["leg"]) if leg == "Fixed"})
    return P(option_code, "2y8y").with_notional(1e7).with_fixed_rate(strike).with_exercise_dates(starts)


@pytest.mark.parametrize("name, where, product, trade_date, ccy", CASES, ids=[c[0] for c in CASES])
def test_every_path_values_a_trade_alike(market, name, where, product, trade_date, ccy):
    ctx, target = market[where]
    if isinstance(product, str):
        product = bermudan(product, trade_date)
    at_trade = zz.MarketContext(trade_date)
    at_trade.insert_security("US91282CJJ18", TREASURY)  # what a seasoned total-return swap references
    built = product.build_in(ctx if trade_date == V else at_trade)
    book = zz.Book("one", ccy)
    book.book(product, id="T", counterparty="BANK", trade_date=trade_date)
    trade = book.trades[0]
    npv = trade.npv(ctx)
    assert npv != 0.0
    paths = {"trade.value": trade.value(ctx).npv, "trade.risk": trade.risk(ctx).npv, "book.npv": book.npv(ctx),
             "book.value": book.value(ctx).npv, "book.risk": book.risk(ctx).npv}
    if hasattr(built, "npv"):  # a floating-rate note prices only as a trade
        paths["npv"] = built.npv(ctx)
    if hasattr(built, "risk_in"):
        paths["risk_in"] = built.risk_in(ctx).npv
    if target is not None:
        paths["explain.npv_base"] = book.explain(ctx, target).npv_base()
    assert paths == pytest.approx({path: npv for path in paths}, rel=1e-12, abs=1e-12 * abs(npv))


def risk_rows(frame):
    return [tuple(row) for part in (frame.pillars(), frame.vol_nodes(), frame.fx_deltas(), frame.reset_ladder())
            for row in part]


# Every case, and each new one booked a year ago as well.
FLAG_CASES = CASES + [(f"{name} booked a year ago", where, product, YEAR_AGO, ccy)
                      for name, where, product, trade_date, ccy in CASES
                      if trade_date == V and not isinstance(product, str)]


@pytest.mark.parametrize("name, where, product, trade_date, ccy", FLAG_CASES, ids=[c[0] for c in FLAG_CASES])
def test_projecting_past_resets_changes_nothing_where_every_fixing_is_stored(full_and_bare, name, where, product,
                                                                            trade_date, ccy):
    """The flag fills only a missing past fixing: with every fixing stored, every kind reads the same prints, bit
    for bit, in its value and its risk."""
    ctx = full_and_bare[0][where]
    flagged = ctx.clone()
    flagged.allow_projected_past_resets()
    if isinstance(product, str):
        product = bermudan(product, trade_date)
    book = zz.Book("one", ccy)
    book.book(product, id="T", counterparty="BANK", trade_date=trade_date)
    seen = []
    for c in (ctx, flagged):
        risk = book.risk(c)
        seen.append((book.npv(c), risk.npv, risk_rows(risk)))
    assert seen[1] == seen[0]


def request_recipes():
    """The built-in recipes, with EUR's term indices and EUR collateralised in USD."""
    book = zz.CurveRecipes.with_defaults()
    tenors = ["1Y", "2Y", "5Y", "10Y"]
    book.insert("EUR", zz.CurveRecipe("EUR").discount("EUR-ESTR-OIS", tenors).self_discounting("ESTR")
                .projection("EUR-EURIBOR-3M", "EUR-EURIBOR-3M-IRS", tenors)
                .projection("EUR-EURIBOR-6M", "EUR-EURIBOR-6M-IRS", tenors))
    book.insert(("EUR", "USD"), zz.CurveRecipe("EUR").discount("EUR-USD-ESTR-SOFR-BASIS", tenors))
    return book


# What a request cannot list: a Bermudan's model parameters have no recipe. (A linker's inflation curve has none
# either, but its request lists the nominal curve and the index prints it reads.)
NOT_DERIVED = {"bermudan sofr swaption": "bermudan swaption", "bermudan sofr swaption seasoned": "bermudan swaption",
               "bermudan euribor swaption": "bermudan swaption"}


# The extremes the inputs admit: the largest decimal rate fixings either way (a percent is refused at the store)
# and an FX fixing at either end of the doubles, each market's own fixings replaced.
EXTREMES = [(0.99, None), (-0.99, None), (0.99, 1.7e308), (0.5, 5e-324)]


@pytest.fixture(scope="module")
def extreme_markets(market):
    out = {}
    for rate, fx in EXTREMES:
        for where, (ctx, _) in market.items():
            extreme = ctx.clone()
            for index in ("USD-SOFR", "EUR-ESTR", "EUR-EURIBOR-3M", "EUR-EURIBOR-6M"):
                daily_fixings(extreme, index, rate, YEAR_AGO - dt.timedelta(days=10), V)
            if fx is not None:
                extreme.set_fixing("FX-EURUSD", V, fx)
            out[(rate, fx, where)] = extreme
    return out


@pytest.mark.parametrize("name, where, product, trade_date, ccy", CASES, ids=[c[0] for c in CASES])
def test_every_kind_at_the_extremes_of_its_inputs_is_finite_or_refused_by_name(
        extreme_markets, name, where, product, trade_date, ccy):
    """A notional of 1e18 on extreme fixings values to a finite number in a book, or is refused naming the
    input that leaves the doubles: never inf or NaN."""
    if isinstance(product, str):
        product = bermudan(product, trade_date)
    book = zz.Book("one", ccy)
    book.book(product.with_notional(1e18), id="T", counterparty="BANK", trade_date=trade_date)
    for rate, fx in EXTREMES:
        ctx = extreme_markets[(rate, fx, where)]
        try:
            values = [book.npv(ctx), book.value(ctx).npv]
        except zz.KorvaneError as refusal:
            assert "fixing of \"FX-EURUSD\" on 2026-03-16 overflows" in str(refusal), str(refusal)
            continue
        assert all(math.isfinite(v) for v in values), (rate, fx, values)


@pytest.mark.parametrize("name, where, product, trade_date, ccy", CASES, ids=[c[0] for c in CASES])
def test_every_kind_derives_its_market_data_request_in_a_book(name, where, product, trade_date, ccy):
    """A book, its portfolio and the trade itself derive a request for every kind the builder makes, bonds read from
    `securities=`, as the product does."""
    if isinstance(product, str):
        product = bermudan(product, trade_date)
    book = zz.Book("one", ccy)
    book.book(product, id="T", counterparty="BANK", trade_date=trade_date)
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    master, book_recipes = securities(), request_recipes()
    if name in NOT_DERIVED:
        with pytest.raises(zz.KorvaneError, match=f"an? {NOT_DERIVED[name]} is not single-curve priceable.*"
                                                  "market-data needs are not auto-derived for this product"):
            book.market_data_request(V, recipes=book_recipes, securities=master)
        return
    request = book.market_data_request(V, recipes=book_recipes, securities=master)
    assert request.quotes
    for other in (portfolio.market_data_request(V, recipes=book_recipes, securities=master),
                  book.trades[0].market_data_request(V, ccy, recipes=book_recipes, securities=master)):
        assert (other.quotes, other.fixings, other.fx) == (request.quotes, request.fixings, request.fx)
    if trade_date == V:
        alone = product.market_data_request(V, ccy, recipes=book_recipes, securities=master)
        assert (alone.quotes, alone.fixings, alone.fx) == (request.quotes, request.fixings, request.fx)
    if name == "bond total-return swap seasoned":
        # Funded at the SOFR curve's own rate, the period under way compounds SOFR's prints from its start on
        # Saturday 14 Feb: none that weekend nor on Presidents' Day, nor today's, published tomorrow.
        days = [day for _, day in request.fixings]
        assert {index for index, _ in request.fixings} == {"SOFR"}
        assert (days[0], days[-1]) == (dt.date(2026, 2, 17), dt.date(2026, 3, 13))
        assert len(days) == 19 and all(day.weekday() < 5 for day in days)
    if product.bond_isin is not None or name.startswith("bond total-return"):
        with pytest.raises(zz.KorvaneError, match="unknown security id"):
            book.market_data_request(V, recipes=book_recipes)


def test_a_bond_forward_requests_its_bonds_curves():
    """The bond carried to the forward date is priced on the bond's own curves (its repo curve is pinned, no
    recipe builds it)."""
    bond = P(zz.BondRef("US91282CJJ18")).with_notional(1e6)
    requests = []
    for product in (bond, bond.with_forward_start("3M").with_fixed_rate(99.5)):
        book = zz.Book("one", "EUR")
        book.book(product, id="T", counterparty="BANK", trade_date=V)
        requests.append(book.market_data_request(V, securities=securities()))
    assert [(r.quotes, r.fixings, r.fx) for r in requests] == [(requests[0].quotes, [], [("USD", "EUR")])] * 2


# Trade dates across a year, one on each side of Independence Day 2025 (a Friday).
TRADE_DATES = [YEAR_AGO, dt.date(2025, 7, 3), dt.date(2025, 7, 7), dt.date(2025, 10, 20), dt.date(2026, 1, 22), V]
LISTED = [case for case in CASES if case[3] == V and case[0] not in NOT_DERIVED]


@pytest.fixture(scope="module")
def full_and_bare():
    full, bare = contexts(), contexts(fixings=False)
    # The prices a total-return swap resets at and the FX fixings a resetting cross-currency swap reads, on every
    # day of the year.
    daily_fixings(full["funded"], "US91282CJJ18", 99.5, YEAR_AGO - dt.timedelta(days=10), V)
    daily_fixings(full["fx-implied"], "FX-EURUSD", 1.08, YEAR_AGO - dt.timedelta(days=10), V)
    return full, bare


@pytest.mark.parametrize("trade_date", TRADE_DATES)
@pytest.mark.parametrize("name, where, product, _, ccy", LISTED, ids=[c[0] for c in LISTED])
def test_a_trade_values_on_exactly_what_its_request_lists(full_and_bare, name, where, product, _, ccy, trade_date):
    """Whenever it was booked, a trade valued on a context holding only the fixings its request lists (its curves
    pinned as in the full market) is worth what it is worth on the full market."""
    full, bare = full_and_bare
    book = zz.Book("one", ccy)
    book.book(product, id="T", counterparty="BANK", trade_date=trade_date)
    request = book.market_data_request(V, recipes=request_recipes(), securities=securities())
    listed = bare[where].clone()
    for index, day in request.fixings:
        if (value := full[where].fixing(index, day)) is not None:
            listed.set_fixing(index, day, value)
    assert book.npv(listed) == pytest.approx(book.npv(full[where]), rel=1e-12)
