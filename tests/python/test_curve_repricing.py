"""Every quote a recipe curve was calibrated to, rebuilt as a product from the
same template and tenor, prices back at its quote: OIS, FRA and IRS pillars at
market-standard tenors on valuation dates at month ends, before holidays, on
a leap day and on a holiday."""

import datetime as dt

import pytest

import zadezozad as zz

SWAP_TENORS = ["1Y", "18M", "2Y", "3Y", "4Y", "5Y", "6Y", "7Y", "8Y", "9Y", "10Y", "12Y", "15Y", "20Y", "25Y", "30Y"]
OIS_TENORS = ["1W", "1M", "3M", "6M", "9M"] + SWAP_TENORS
FRA_3M = ["1M", "3M", "6M"]  # forward starts from spot
FRA_6M = ["1M", "2M", "3M"]

VALUATION_DATES = [
    dt.date(2026, 4, 30),   # month end
    dt.date(2026, 5, 22),   # Friday before Memorial Day
    dt.date(2026, 6, 30),   # month and quarter end
    dt.date(2026, 9, 4),    # Friday before Labor Day
    dt.date(2026, 10, 30),  # last business day of the month
    dt.date(2027, 5, 28),   # Friday before Memorial Day
    dt.date(2027, 12, 24),  # Christmas Eve: a New York holiday that year
    dt.date(2028, 2, 29),   # leap day
]


def _ramp(kind, code, tenors, short, long):
    n = len(tenors)
    return [(kind, code, t, short + (long - short) * k / (n - 1)) for k, t in enumerate(tenors)]


QUOTES = (_ramp("OIS", "USD-SOFR-OIS", OIS_TENORS, 0.0431, 0.0372)
          + _ramp("OIS", "EUR-ESTR-OIS", OIS_TENORS, 0.0191, 0.0258)
          + _ramp("FRA", "EUR-EURIBOR-3M-FRA", FRA_3M, 0.0212, 0.0216)
          + _ramp("IRS", "EUR-EURIBOR-3M-IRS", SWAP_TENORS, 0.0220, 0.0273)
          + _ramp("FRA", "EUR-EURIBOR-6M-FRA", FRA_6M, 0.0222, 0.0226)
          + _ramp("IRS", "EUR-EURIBOR-6M-IRS", SWAP_TENORS, 0.0230, 0.0283))


@pytest.fixture(scope="module")
def recipes():
    book = zz.CurveRecipes.with_defaults()
    book.insert("USD", zz.CurveRecipe("USD").discount("USD-SOFR-OIS", OIS_TENORS).self_discounting("USD-SOFR"))
    book.insert("EUR", zz.CurveRecipe("EUR").discount("EUR-ESTR-OIS", OIS_TENORS).self_discounting("EUR-ESTR")
                .projection("EUR-EURIBOR-3M", "EUR-EURIBOR-3M-FRA", FRA_3M)
                .projection("EUR-EURIBOR-3M", "EUR-EURIBOR-3M-IRS", SWAP_TENORS)
                .projection("EUR-EURIBOR-6M", "EUR-EURIBOR-6M-FRA", FRA_6M)
                .projection("EUR-EURIBOR-6M", "EUR-EURIBOR-6M-IRS", SWAP_TENORS))
    return book


def _rebuilt(kind, code, tenor, ctx):
    if kind == "FRA":  # the pillar's tenor is the forward start: 3M on a 6M index is the 3x9
        period = code.split("-")[2]
        return zz.Product(code, tenor + period).build_in(ctx)
    return zz.template_by_code(code).swap(tenor).build_in(ctx)


@pytest.mark.parametrize("valuation", VALUATION_DATES, ids=str)
def test_every_quote_reprices_through_the_product_builder(recipes, valuation):
    ctx = zz.MarketContext(valuation, recipes=recipes)
    for key in ("USD", "EUR"):
        ctx.pin_calibrated(key, zz.calibrate_curves(key, valuation, QUOTES, recipes=recipes))
    misses = {(kind, code, tenor): (_rebuilt(kind, code, tenor, ctx).par_rate(ctx) - quote) * 1e4
              for kind, code, tenor, quote in QUOTES}
    assert {k: m for k, m in misses.items() if abs(m) > 1e-6} == {}


def test_spot_counts_business_days_after_a_holiday_trade_date():
    ql = pytest.importorskip("QuantLib")
    good_friday = dt.date(2025, 4, 18)
    expected = ql.TARGET().advance(ql.Date(18, 4, 2025), 2, ql.Days)
    assert (expected.year(), expected.month(), expected.dayOfMonth()) == (2025, 4, 23)
    ctx = zz.MarketContext(good_friday)
    for code in ("EUR-ESTR-OIS", "EUR-EURIBOR-6M-IRS"):
        assert zz.template_by_code(code).swap("2Y").build_in(ctx).effective_date == dt.date(2025, 4, 23)
    fra = zz.Product("EUR-EURIBOR-6M-FRA", "3M6M").build_in(ctx)
    assert fra.accrual_start == dt.date(2025, 7, 23)
    # The ESTR curve traded that day reprices its quotes from the same spot.
    rows = [q for q in QUOTES if q[1] == "EUR-ESTR-OIS"]
    recipe = zz.CurveRecipe("EUR").discount("EUR-ESTR-OIS", OIS_TENORS).self_discounting("EUR-ESTR")
    book = zz.CurveRecipes.with_defaults()
    book.insert("EUR", recipe)
    ctx = zz.MarketContext(good_friday, recipes=book)
    ctx.pin_calibrated("EUR", zz.calibrate_curves("EUR", good_friday, rows, recipes=book))
    for _, code, tenor, quote in rows:
        assert zz.template_by_code(code).swap(tenor).build_in(ctx).par_rate(ctx) == pytest.approx(quote, abs=1e-12)


def test_futures_pillars_reprice_as_built_futures():
    valuation = dt.date(2026, 4, 30)
    code = "USD-SOFR-3M-FUT"
    strip = [("JUN26", 95.90, 0.0), ("SEP26", 96.02, 0.00005), ("DEC26", 96.11, 0.0001), ("MAR27", 96.18, 0.0002)]
    long_end = ["2Y", "3Y", "5Y", "10Y"]
    recipe = (zz.CurveRecipe("USD").discount("USD-SOFR-OIS", ["1M", "3M"]).discount(code, [m for m, _, _ in strip])
              .discount("USD-SOFR-OIS", long_end).self_discounting("USD-SOFR"))
    book = zz.CurveRecipes.with_defaults()
    book.insert("USD", recipe)
    starts = {m: zz.imm_contract_date(code, m) for m, _, _ in strip}
    rows = (_ramp("OIS", "USD-SOFR-OIS", ["1M", "3M"], 0.0431, 0.0428)
            + [("RateFuture", code, starts[m].isoformat(), price, ca) for m, price, ca in strip]
            + _ramp("OIS", "USD-SOFR-OIS", long_end, 0.0380, 0.0372))
    ctx = zz.MarketContext(valuation, recipes=book)
    ctx.pin_calibrated("USD", zz.calibrate_curves("USD", valuation, rows, recipes=book))
    for month, price, ca in strip:
        future = (zz.Product(code, "3M").with_effective_date(starts[month]).with_fixed_rate(price).with_contracts(1)
                  .build_in(ctx).with_convexity_adjustment(ca))
        assert future.accrual_end == zz.imm_contract_date(code, {"JUN26": "SEP26", "SEP26": "DEC26",
                                                                 "DEC26": "MAR27", "MAR27": "JUN27"}[month])
        assert future.par_rate(ctx) == pytest.approx((100 - price) / 100, abs=1e-12), month


SINGLE_CURVE_CODES = [code for _, _, code in zz.template_codes()
                      if zz.template_kind(code) in ("ois", "irs") and code.endswith(("-OIS", "-IRS"))]


@pytest.mark.parametrize("code", SINGLE_CURVE_CODES)
def test_every_swap_template_reprices_its_own_curve(code):
    # End-of-month, Following and 28-day templates among them; one curve discounting and projecting.
    valuation = dt.date(2026, 4, 30)
    currency, kind = code[:3], code[-3:]
    tenors = ["1Y", "18M", "2Y", "3Y", "5Y", "7Y", "10Y", "15Y", "20Y", "30Y"]
    book = zz.CurveRecipes.with_defaults()
    book.insert(currency, zz.CurveRecipe(currency).discount(code, tenors).self_discounting(code[:-4]))
    rows = _ramp(kind, code, tenors, 0.031, 0.040)
    ctx = zz.MarketContext(valuation, recipes=book)
    ctx.pin_calibrated(currency, zz.calibrate_curves(currency, valuation, rows, recipes=book))
    for _, _, tenor, quote in rows:
        assert zz.template_by_code(code).swap(tenor).build_in(ctx).par_rate(ctx) == pytest.approx(quote, abs=1e-10)


# Monday 23 November 2026: spot plus one year is Thanksgiving 2027, open in
# TARGET and closed in New York, so the 1Y FX swap settles on the 26th.
FX_VALUATION = dt.date(2026, 11, 23)
FX_SPOT = 1.16
FX_POINTS = [("1W", 4.5), ("1M", 19.0), ("3M", 57.0), ("6M", 112.0), ("1Y", 221.0)]
BASIS = [("2Y", -0.0012), ("5Y", -0.0015), ("10Y", -0.0018)]


def test_fx_swap_and_basis_quotes_reprice_through_their_products(recipes):
    recipes = zz.CurveRecipes.from_dict(recipes.to_dict())
    recipes.insert(("EUR", "USD"), zz.CurveRecipe("EUR").discount("EUR-USD-FXSWAP", [t for t, _ in FX_POINTS])
                   .discount("EUR-USD-ESTR-SOFR-BASIS", [t for t, _ in BASIS]))
    usd = zz.calibrate_curves("USD", FX_VALUATION, QUOTES, recipes=recipes)
    eur = zz.calibrate_curves("EUR", FX_VALUATION, QUOTES, recipes=recipes)
    rows = ([("FxSwap", "EUR-USD-FXSWAP", tenor, FX_SPOT + points / 1e4) for tenor, points in FX_POINTS]
            + [("Xccy", "EUR-USD-ESTR-SOFR-BASIS", tenor, quote) for tenor, quote in BASIS])
    curve = zz.calibrate_cross_discount("EUR", "USD", FX_VALUATION, rows, collateral_curves=usd, spot=FX_SPOT,
                                        foreign_curves=eur, recipes=recipes)
    ctx = zz.MarketContext(FX_VALUATION, recipes=recipes)
    ctx.pin_calibrated("USD", usd)
    ctx.pin_calibrated("EUR", eur)
    ctx.pin_discount(("EUR", "USD"), curve)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", FX_SPOT))
    ctx.set_fixing("FX-EURUSD", FX_VALUATION, FX_SPOT)  # the first notional reset fixes today
    swaps = {tenor: zz.FxSwap("EUR", "USD", 1e7, FX_SPOT, FX_SPOT + points / 1e4, FX_VALUATION, tenor)
             for tenor, points in FX_POINTS}
    assert swaps["1Y"].far_value_date == dt.date(2027, 11, 26)
    assert {tenor: swap.fair_points(ctx) - points for (tenor, points), swap in zip(FX_POINTS, swaps.values())
            if abs(swap.fair_points(ctx) - points) > 1e-6} == {}
    for tenor, quote in BASIS:
        product = zz.Product("EUR-USD-ESTR-SOFR-BASIS", tenor).with_notional(1e7)
        assert product.build_in(ctx).fair_basis_spread(ctx) == pytest.approx(quote, abs=1e-9), tenor
        assert product.with_fixed_rate(quote).build_in(ctx).npv(ctx) == pytest.approx(0.0, abs=1e-8 * 1e7), tenor
