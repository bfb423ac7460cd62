"""The README's road as a user writes it: no casts, no isinstance checks, no ignores. Each value's type
comes from the stubs alone (a template code names its template and its instrument), so a signature that
loses precision fails here. mypy checks it; it is never run."""

import datetime as dt

import zadezozad as zz

valuation_date = dt.date(2026, 3, 16)
tenors = ["1Y", "2Y", "5Y", "10Y"]
recipe_book_json = (
    '{"recipes": [{"key": "USD", "recipe": {"currency": "USD", "discount": ['
    + ", ".join(f'{{"kind": "OIS", "curve_id": "USD-SOFR-OIS", "locator": "{t}"}}' for t in tenors)
    + '], "projection": {"USD-SOFR": "discount"}}}]}'
)
quotes = [("OIS", "USD-SOFR-OIS", t, 0.04) for t in tenors]

# Curves from quotes, pinned with their Jacobian.
recipes = zz.CurveRecipes.from_json(recipe_book_json)
ctx = zz.MarketContext(valuation_date, recipes=recipes)
curves, jacobian = zz.calibrate_curves("USD", valuation_date, quotes, recipes=recipes, jacobian=True)
ctx.pin_calibrated("USD", curves, jacobian)
recipe_curves, recipe_jacobian = zz.CurveRecipe("USD").calibrate(valuation_date, quotes, jacobian=True)
print(recipe_curves.discount().discount(dt.date(2030, 3, 18)), recipe_jacobian)
print(zz.CurveRecipe("USD").calibrate(valuation_date, quotes).discount())

# A product in one line from its template code, priced in the next.
ois = zz.template_by_code("USD-SOFR-OIS").swap("10Y", notional=1e8, fixed_rate=0.0375).build_in(ctx)
print(ois.npv(ctx), ois.par_rate(ctx), ois.risk_in(ctx).by_curve())
euribor = zz.template_by_code("EUR-EURIBOR-6M-IRS").swap("7Y").build_in(ctx)
print(euribor.par_rate(ctx))
cds = zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7).build_in(ctx)
print(cds.npv(ctx), cds.maturity_date)
swaption = zz.Product("EUR-ESTR-SWAPTION", "1y5y").with_fixed_rate(0.025).build_in(ctx)
print(swaption.npv(ctx))
xccy = zz.Product(zz.template_by_code("EUR-USD-ESTR-SOFR-BASIS"), "5Y").build_in(ctx)
print(xccy.npv(ctx))

# Books value in one call, with the risk to every curve pillar and every quote.
book = zz.Book("rates", "USD")
book.book(zz.template_by_code("USD-SOFR-OIS").swap("5Y", notional=5e7, fixed_rate=0.0365),
          id="T1", counterparty="BANK-A", trade_date=valuation_date)
result = book.value(ctx)
print(result.measures([zz.Measure.npv(), zz.Measure.par_dv01_bucketed()]), book.risk(ctx).pillar_columns())

# Any pinnable curve goes wherever a curve is taken: an analytic flat curve as well as a calibrated one.
flat = zz.FlatForwardCurve(valuation_date, 0.03, ("ACT/365.FIXED", "CONTINUOUS"))
ctx.pin_discount("USD", flat)
ctx.pin_projection("USD-SOFR", flat)
helpers = [zz.CdsRateHelper.spread(valuation_date, t, 0.01) for t in ("1Y", "5Y")]
survival = zz.calibrate_survival_curve(valuation_date, helpers, flat, 0.4)
print(cds.fair_spread_with(flat, survival, 0.4))
treasury = zz.BondStatic("US91282CJJ18", "USD", 0.045, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, dt.date(2023, 11, 15),
                         dt.date(2033, 11, 15))
bond = zz.FixedRateBond.from_static(treasury)
print(bond.cashflow_records(flat), bond.npv(ctx))
print(ois.npv_with(flat), euribor.cashflow_records(flat, flat), xccy.npv_with(flat, flat, 1.1))
