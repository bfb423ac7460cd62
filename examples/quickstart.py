"""A first look at zadezozad: calendars, conventions, index data, a discount curve
and its first-order risk by reverse-mode differentiation."""

import datetime as dt

import zadezozad as zz

print("zadezozad", zz.version())

# Business-day calendars of the financial centres, joined by code.
trade = dt.date(2024, 7, 3)
new_york_london = zz.Calendar.center("USNY,GBLO")
print("USNY 2024-07-04 open?", zz.Calendar.center("USNY").is_business_day(dt.date(2024, 7, 4)))
print("2 days on from", trade, "on USNY,GBLO, following ->", new_york_london.advance(trade, "2D", "FOLLOWING"))

# A semi-annual schedule and its ACT/360 accruals.
dates = zz.schedule(dt.date(2024, 7, 8), dt.date(2026, 7, 8), "6M", new_york_london, "MODFOLLOWING")
accruals = [zz.year_fraction("ACT/360", a, b) for a, b in zip(dates, dates[1:])]
print("schedule:", [d.isoformat() for d in dates])
print("ACT/360 accruals:", [round(x, 6) for x in accruals])
print("CDS standard maturity of a 5Y trade:", zz.cds_maturity(trade, "5Y"))

# Reference data: the conventions of an index, looked up by code.
sofr = zz.index_convention("USD-SOFR")
print("USD-SOFR:", sofr.currency, sofr.day_count, "overnight" if sofr.is_overnight else "term")

# A discount curve from zero rates, and the sensitivity of a discount factor
# to every pillar, from one reverse sweep.
pillars = [(dt.date(2025, 7, 8), 0.052), (dt.date(2026, 7, 8), 0.047), (dt.date(2029, 7, 9), 0.042),
           (dt.date(2034, 7, 10), 0.041)]
curve = zz.DiscountCurve.from_zero_rates(trade, pillars)
target = dt.date(2028, 1, 10)
print(f"discount factor to {target}: {curve.discount(target):.8f}")
for pillar, sensitivity in curve.zero_rate_sensitivities(target).items():
    print(f"  d DF / d zero({pillar}) = {sensitivity:+.6f}")

# A credit curve: survival under a flat hazard rate.
hazard = zz.FlatHazardCurve(trade, 0.02)
print(f"5Y survival at 2% hazard: {hazard.survival_probability(dt.date(2029, 7, 3)):.6f}")

try:
    curve.discount(dt.date(2020, 1, 1))
except zz.KorvaneError as error:
    print("refused:", error)

# ---------------------------------------------------------------------------------------------
# The main road: quotes -> calibrated curves -> products from templates -> a book valued with
# its risk per market quote.
import json

VALUATION = dt.date(2026, 3, 16)


def recipe_pillars(kind, curve_id, tenors):
    return [{"kind": kind, "curve_id": curve_id, "locator": t} for t in tenors]


# A recipe book is a hand-editable JSON document: which instruments build which curve, no quotes.
# Market-standard tenors: every curve reprices each of its quotes when the
# quote is rebuilt as a product from the same template and tenor.
SWAP_TENORS = ["1Y", "18M", "2Y", "3Y", "4Y", "5Y", "6Y", "7Y", "8Y", "9Y", "10Y", "12Y", "15Y", "20Y", "25Y", "30Y"]
SOFR_TENORS = ["1M", "3M", "6M", "9M"] + SWAP_TENORS
ESTR_TENORS = ["1M", "3M", "6M", "9M"] + SWAP_TENORS
EURIBOR_TENORS = SWAP_TENORS
recipe_book_json = json.dumps({"recipes": [
    {"key": "USD", "recipe": {"currency": "USD", "discount": recipe_pillars("OIS", "USD-SOFR-OIS", SOFR_TENORS),
                              "projection": {"USD-SOFR": "discount"}}},
    {"key": "EUR", "recipe": {"currency": "EUR", "discount": recipe_pillars("OIS", "EUR-ESTR-OIS", ESTR_TENORS),
                              "projection": {
                                  "EUR-ESTR": "discount",
                                  "EUR-EURIBOR-3M": {"pillars": recipe_pillars("IRS", "EUR-EURIBOR-3M-IRS", EURIBOR_TENORS)},
                                  "EUR-EURIBOR-6M": {"pillars": recipe_pillars("IRS", "EUR-EURIBOR-6M-IRS", EURIBOR_TENORS)}}}},
]}, indent=2)
recipes = zz.CurveRecipes.from_json(recipe_book_json)


def ramp(short, long, tenors):  # a smooth synthetic quote curve
    return [short + (long - short) * k / (len(tenors) - 1) for k in range(len(tenors))]


# Quote rows: (kind, curve id, locator, quote), as they come from a market-data feed.
quotes = ([("OIS", "USD-SOFR-OIS", t, q) for t, q in zip(SOFR_TENORS, ramp(0.0431, 0.0372, SOFR_TENORS))]
          + [("OIS", "EUR-ESTR-OIS", t, q) for t, q in zip(ESTR_TENORS, ramp(0.0191, 0.0258, ESTR_TENORS))]
          + [("IRS", "EUR-EURIBOR-3M-IRS", t, q) for t, q in zip(EURIBOR_TENORS, ramp(0.0214, 0.0273, EURIBOR_TENORS))]
          + [("IRS", "EUR-EURIBOR-6M-IRS", t, q) for t, q in zip(EURIBOR_TENORS, ramp(0.0224, 0.0283, EURIBOR_TENORS))])

# Calibrate each key (every quote repriced) and pin the curves with their Jacobians in a context.
ctx = zz.MarketContext(VALUATION, recipes=recipes)
for key in ("USD", "EUR"):
    curves, jacobian = zz.calibrate_curves(key, VALUATION, quotes, recipes=recipes, jacobian=True)
    ctx.pin_calibrated(key, curves, jacobian)
    print(f"{key}: 10Y discount factor {curves.discount().discount(dt.date(2036, 3, 18)):.8f}")
ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.085))

# A product is one line from its template; pricing is the next. template_by_code and build_in return
# the object of the code's kind, and a type checker knows which from the code.
sofr_ois = zz.template_by_code("USD-SOFR-OIS")
euribor_6m = zz.template_by_code("EUR-EURIBOR-6M-IRS")
ois = sofr_ois.swap("10Y", notional=1e8, fixed_rate=0.0375).build_in(ctx)
print(f"10Y SOFR OIS: npv {ois.npv(ctx):,.2f}  par rate {ois.par_rate(ctx):.6f}")
quoted = dict(((kind, code, tenor), q) for kind, code, tenor, q in quotes)
euribor_7y = euribor_6m.swap("7Y").build_in(ctx)
print(f"7Y EURIBOR 6M swap rebuilt from its quote: par rate {euribor_7y.par_rate(ctx):.8f} "
      f"(quoted {quoted['IRS', 'EUR-EURIBOR-6M-IRS', '7Y']:.8f})")

# Trades book through the same builder; a book values in one call with risk to every quote.
book = zz.Book("rates", "USD")
book.book(sofr_ois.swap("5Y", notional=5e7, fixed_rate=0.0365),
          id="T1", counterparty="BANK-A", trade_date=VALUATION)
book.book(euribor_6m.swap("10Y", notional=4e7, fixed_rate=0.0260, side="receiver"),
          id="T2", counterparty="BANK-B", trade_date=VALUATION)
result = book.value(ctx)
print(f"book npv (USD): {result.npv:,.2f}")
# Measures are per basis point: ZERO_DV01 is the change for +1bp on every pillar's zero rate at once, by curve
# it shows which curve carries it, PAR_DV01_BUCKETED is per +1bp on each calibrating quote.
measures = result.measures([zz.Measure.npv(), zz.Measure.zero_dv01(), zz.Measure.zero_dv01_by_curve(),
                            zz.Measure.par_dv01_bucketed()])
print(f"PV {measures['PV']:,.2f}  zero DV01 {measures['ZERO_DV01']:,.2f}")
for curve_label, dv01 in measures["ZERO_DV01_BY_CURVE"] or []:
    print(f"  zero DV01 to {curve_label:28s} {dv01:12,.2f} per bp")
print("par DV01 per quote (the largest):")
for label, value in sorted(measures["PAR_DV01_BUCKETED"] or [], key=lambda row: -abs(row[1]))[:4]:
    print(f"  {label:32s} {value:12,.2f}")

# Frames are column dicts: they go straight into a data frame. The pillar rows are per unit (1.0 = 100%) of each
# pillar's zero rate, not per basis point: times 1e-4 for that.
try:
    import pandas as pd
    print(pd.DataFrame(result.by_trade_columns()))
    print(pd.DataFrame(book.risk(ctx).pillar_columns()).head(8))
except ImportError:
    print(result.by_trade_columns())

# ---------------------------------------------------------------------------------------------
# Scenarios, gamma and a day's P&L explained. What each scenario moves:
# - "usd +25bp": the zero rates of the USD cash discount curve, +25bp in every role it plays (SOFR projects off it);
# - "estr 10y key rate +10bp": a tent on the EUR cash discount (ESTR) curve alone, +10bp at 2036-03-18 falling to
#   zero a year either side. The EURIBOR 6M forward curve is a curve of its own and does not move, so the EURIBOR
#   swap's projection risk (its projection:EUR-EURIBOR-6M zero DV01 above) is not in this figure; the target
#   "projection:EUR-EURIBOR-6M" shocks that curve;
# - "one day on": the whole market rolled a day, holding forward rates (the carry).
scenarios = [zz.Scenario("base"),
             zz.Scenario("usd +25bp").parallel("USD", 25.0),
             zz.Scenario("estr 10y key rate +10bp").key_rate("EUR", dt.date(2036, 3, 18), 365, 10.0),
             zz.Scenario("one day on").translate(dt.date(2026, 3, 17))]
portfolio = zz.Portfolio()
portfolio.add_book(book)
cube = zz.run_scenarios(scenarios, portfolio, ctx)  # in parallel on the worker pool
# The USD curve is both the discount curve and the SOFR projection (SOFR discounts itself): shifting "USD"
# moves both, so the book moves by about 25 times its USD trade's zero DV01.
usd_dv01 = book.trades[0].value(ctx).measures([zz.Measure.zero_dv01()])["ZERO_DV01"]
assert usd_dv01 is not None  # None only for a frame without rates risk
base_npv = cube.npv("base")
for name in cube.scenarios():
    npv = cube.npv(name)
    assert npv is not None and base_npv is not None  # None only for a name the run does not hold
    print(f"scenario {name:24s} npv {npv:14,.2f}  move {npv - base_npv:+14,.2f}", end="")
    print(f"   (25 x T1 zero DV01 {25 * usd_dv01:+,.2f})" if name == "usd +25bp" else "")
for row in zz.run_scenarios_compact(scenarios, portfolio, ctx):  # one row of measures per scenario
    print(f"  {row.name:24s} {row.measures()}")
print("gamma:", {k: v for k, v in book.gamma(ctx, tenors=["2Y", "5Y", "10Y"]).items()})

# The next day every quote is 3bp higher and the overnight fixings are published: explain the move.
NEXT = dt.date(2026, 3, 17)
tomorrow = zz.MarketContext(NEXT, recipes=recipes)
for key in ("USD", "EUR"):
    moved = [(kind, curve_id, locator, q + 0.0003) for kind, curve_id, locator, q in quotes]
    next_curves, next_jacobian = zz.calibrate_curves(key, NEXT, moved, recipes=recipes, jacobian=True)
    tomorrow.pin_calibrated(key, next_curves, next_jacobian)
tomorrow.add_rate(zz.ExchangeRate("EUR", "USD", 1.087))
rolled = ctx.roll_to(NEXT, "rigid")
for index in ("USD-SOFR", "EUR-ESTR", "EUR-EURIBOR-3M", "EUR-EURIBOR-6M"):
    if (fixing := rolled.fixing(index, VALUATION)) is not None:
        tomorrow.set_fixing(index, VALUATION, fixing)
report = book.explain(ctx, tomorrow)
print(report)
for leg_id, label, amount in report.legs():
    print(f"  {leg_id:28s} {amount:14,.2f}   ({label})")
print(f"tie-out residual {report.tie_out_residual():.2e}, roll-down memo {report.rolldown_memo():,.2f}")

# --- Credit: a survival curve from CDS quotes, pinned with its Jacobian; a booked CDS with CS01 by quote. ---
usd_curves, _ = zz.calibrate_curves("USD", VALUATION, quotes, recipes=recipes, jacobian=True)
usd_discount = usd_curves.discount()
CDS_TENORS = ["6M", "1Y", "2Y", "3Y", "5Y", "7Y", "10Y"]
cds_quotes = [zz.CdsRateHelper.spread(VALUATION, t, s)  # clean par spreads, as the market quotes them
              for t, s in zip(CDS_TENORS, [0.0040, 0.0046, 0.0058, 0.0072, 0.0098, 0.0115, 0.0131])]
survival, credit_jacobian = zz.calibrate_survival_curve(VALUATION, cds_quotes, usd_discount, 0.4,
                                                         entity="ACME", jacobian=True)
ctx.pin_credit("ACME", survival, credit_jacobian)   # hazard risk flips to quote risk through the Jacobian
ctx.pin_recovery("ACME", 0.4)                        # the recovery the quotes were stated against

cds_trade = zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(1e7)  # buys protection
cds = cds_trade.build_in(ctx)
print(f"5Y ACME CDS: npv {cds.npv(ctx):,.2f}  fair spread {cds.fair_spread_with(usd_discount, survival, 0.4):.6f}  "
      f"CS01 {cds.cds01(usd_discount, survival, 0.4):,.2f} per bp of hazard")
# The upfront the trade settles at the standard 100 bp coupon, by the ISDA CDS standard model: clean (the
# accrued premium rebated) and paid on the cash settlement date, three business days after the trade.
print(f"5Y ACME CDS clean upfront at 100 bp: {cds.fair_upfront_with(usd_discount, survival, 0.4):,.2f}")
credit_book = zz.Book("credit", "USD")
credit_book.book(cds_trade, id="C1", counterparty="BANK-A", trade_date=VALUATION)
credit_measures = credit_book.value(ctx).measures([zz.Measure.cs01(), zz.Measure.cs01_bucketed()])
print(f"book CS01 {credit_measures['CS01']:,.2f} per bp of quoted spread, the sum of CS01 per quote:")
for label, value in credit_measures["CS01_BUCKETED"] or []:
    print(f"  {label:32s} {value:12,.2f}")

# Rate options on one-factor Hull-White. Sigma is fitted, at a mean reversion of 3%, to the co-terminal
# at-the-money swaptions of a 10NC1 on a normal-vol surface; the fit pins (a, sigma) in the context.
ctx.pin_swaption_vols("EUR", zz.SwaptionVolSurface(
    [1, 2, 5, 10], [1, 2, 5, 10],
    [[0.0098, 0.0096, 0.0092, 0.0088], [0.0095, 0.0093, 0.0090, 0.0086],
     [0.0090, 0.0088, 0.0085, 0.0082], [0.0084, 0.0083, 0.0081, 0.0079]], "normal"))
fit = ctx.calibrate_hull_white("EUR", strip=[(float(e), 10.0 - e) for e in range(1, 10)], mean_reversion=0.03)
print(fit, f"worst vol misfit {max(abs(row[4]) for row in fit.fits) * 1e4:.2f}bp")

# A European swaption is one line from its template ("1y9y": expiry, then swap tenor).
european = zz.Product("EUR-EURIBOR-6M-SWAPTION", "1y9y").with_notional(1e7).build_in(ctx)
print(f"{european}: npv {european.npv(ctx):,.2f}")

# The Bermudan: exercisable yearly into the rest of the 1y9y swap, on its fixed-leg accrual dates.
underlying = zz.Product("EUR-EURIBOR-6M-IRS", "1y9y").with_notional(1e7).build_in(ctx)
fixed_pays = sorted({d for d, amount in underlying.cashflows(curves.discount()) if amount < 0})
exercises = [underlying.effective_date] + fixed_pays[:-1]
bermudan = (zz.Product("EUR-EURIBOR-6M-SWAPTION", "1y9y").with_notional(1e7).with_fixed_rate(0.027)
            .with_exercise_dates(exercises))
option = bermudan.build_in(ctx)
print(f"{option}: npv {option.npv(ctx):,.2f}  vega (+1bp on the surface) {option.vega(ctx):,.2f}")

# Booked, it values with the book, and one recorded pass gives its delta to every curve pillar.
options = zz.Book("options", "EUR")
options.book(bermudan, id="B1", counterparty="BANK-A", trade_date=VALUATION)
frame = option.risk_in(ctx)
print(f"booked Bermudan npv {options.value(ctx).npv:,.2f} (EUR)")
for curve_name, total in frame.by_curve():
    print(f"  delta to {curve_name}: {total:,.2f} per unit zero rate")

# Bonds come from the security master the context holds: a Treasury prices
# from its static on the calibrated USD curve, and shows its street analytics.
ust = zz.BondStatic("US91282CJJ18", "USD", 0.045, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, dt.date(2023, 11, 15),
                    dt.date(2033, 11, 15), calc_type=1, settlement_days=1)
ctx.insert_security("US91282CJJ18", ust)
bond = zz.FixedRateBond.from_static(ctx.resolve_security("US91282CJJ18"))
settlement = bond.settlement_date(VALUATION)
clean, tier = bond.settlement_price_in(ctx, settlement, clean=True)
street = bond.street_yield(clean + bond.accrued_amount(settlement), settlement)
print(f"UST 4.5% 2033: npv per 100 {bond.npv(ctx):.6f}  clean {clean:.6f} ({tier})  accrued "
      f"{bond.accrued_amount(settlement):.6f}  street yield {street:.6%}  modified duration "
      f"{bond.duration(street, settlement):.4f}")

# A callable corporate books from its static like any bond and prices on the Hull-White lattice: its
# option-adjusted spread to a quoted price, the embedded call's value and effective duration; a European
# put on the Treasury prices off a bond yield-vol surface, with the numbers that make its premium.
ctx.pin_hull_white("USD", 0.03, 0.01)
ctx.insert_security("XS-CALLABLE-2033", zz.BondStatic(
    "XS-CALLABLE-2033", "USD", 0.055, "Fixed", "30/360", "6M", 100.0, dt.date(2023, 11, 15), dt.date(2033, 11, 15),
    settlement_days=1).with_call_schedule([zz.Callability.call(dt.date(y, 11, 15), clean=100.0)
                                           for y in range(2027, 2033)]))
callable_bond = zz.Product(zz.BondRef("XS-CALLABLE-2033")).with_notional(100.0).build_in(ctx)
assert isinstance(callable_bond, zz.CallableBond)
duration, convexity = callable_bond.effective_duration_convexity(ctx)
print(f"{callable_bond}: npv {callable_bond.npv(ctx):.6f}  OAS at 99.5 {callable_bond.oas(ctx, 99.5) * 1e4:.1f}bp  "
      f"call value {callable_bond.option_value(ctx):.6f}  effective duration {duration:.4f}")
ctx.pin_bond_yield_vols("USD", zz.SwaptionVolSurface([0.25, 5.0], [1.0, 10.0], [[0.009, 0.0085], [0.0088, 0.008]],
                                                     "normal"))
put = zz.BondOption(bond, dt.date(2026, 6, 15), 98.0, is_call=False)
print(f"{put}: premium per 100 {put.npv(ctx):.6f}  Hull-White {put.hull_white_npv(ctx):.6f}  "
      f"forward dirty {put.diagnostics(ctx)['forward_dirty']:.6f}")

# Inflation-linked bonds read the CPI prints the context holds, then its CPI
# curve: a TIPS booked by its ISIN prices in the context, and its invoice
# indexes a real clean price with the Treasury's rounded index ratio.
cpi = [(dt.date(2025, m, 1), v) for m, v in ((1, 317.671), (2, 319.082), (3, 319.799), (4, 320.795), (5, 321.465),
                                             (6, 322.561), (7, 323.048), (8, 323.976), (9, 324.800))]
for month, level in cpi:
    ctx.set_fixing("CPURNSA", month, level)
ctx.pin_inflation("CPURNSA", zz.InflationCurve(VALUATION, [(dt.date(2025, 9, 1), 324.800),
                                                           (dt.date(2045, 9, 1), 324.800 * 1.025 ** 20)]))
ctx.insert_inflation_security("TIPS-2035", zz.InflationBondStatic(
    "TIPS-2035", "USD", "CPURNSA", 315.21, 0.02125, 3, "ACT/ACT.ICMA", "6M", 100.0, dt.date(2025, 1, 15),
    dt.date(2035, 1, 15)).with_calc_type(65001))
tips = zz.Product(zz.BondRef("TIPS-2035")).with_notional(100.0).build_in(ctx)
assert isinstance(tips, zz.InflationLinkedBond)
ratio, clean, accrued, dirty = tips.invoice(98.75, settlement, ctx)
print(f"TIPS 2.125% 2035: npv per 100 {tips.npv(ctx):.6f}  index ratio {ratio:.5f}  invoice clean {clean:.6f} "
      f"accrued {accrued:.6f} dirty {dirty:.6f}  real yield {tips.real_yield_from_price(98.75, settlement):.4%}")

# ---------------------------------------------------------------------------------------------
# FX: a 25-delta EUR/USD call priced off a delta smile, and a template-built mark-to-market
# EUR/USD basis swap booked with its risk. EUR cash flows collateralised in USD discount on the
# curve implied by FX forward outrights over the calibrated USD curve. The outrights carry a
# cross-currency basis as the market quotes it: a spread on the EUR leg of a EUR/USD basis swap,
# negative when dollars borrowed against euros cost more than the two OIS curves imply. The EUR
# curve implied under USD collateral then sits that much below ESTR, and the basis swap's fair
# spread on the EUR leg comes out near the basis given.
import math

fx_ctx = ctx.clone()
usd_curve = zz.calibrate_curves("USD", VALUATION, quotes, recipes=recipes).discount()
eur_curve = zz.calibrate_curves("EUR", VALUATION, quotes, recipes=recipes).discount()
fx_spot_date = dt.date(2026, 3, 18)


def outright(tenor_years, basis=-0.0015):  # USD->EUR forward (EUR per USD), basis a spread on the EUR leg
    day = VALUATION + dt.timedelta(days=round(365.25 * tenor_years))
    growth = (usd_curve.discount(day) / usd_curve.discount(fx_spot_date)) / (
        eur_curve.discount(day) / eur_curve.discount(fx_spot_date))
    # EUR accrues at ESTR plus the basis until the forward date, so fewer euros are owed per dollar when it is
    # negative.
    return day, growth * math.exp(basis * tenor_years) / 1.085


fx_ctx.fx_implied_curve([outright(t) for t in (0.25, 0.5, 1, 2, 3, 5, 7, 10)], "USD", "EUR", pin=True)
smiles = [(VALUATION + dt.timedelta(days=days),
           zz.FxDeltaVolSmile.from_quotes(atm, [(0.25, rr, bf), (0.10, 1.9 * rr, 3.2 * bf)]))
          for days, atm, rr, bf in ((91, 0.0745, -0.0060, 0.0018), (182, 0.0771, -0.0068, 0.0021),
                                    (365, 0.0802, -0.0075, 0.0024))]
fx_ctx.pin_fx_vols("EUR", "USD", zz.FxDeltaVolSurface(VALUATION, smiles))
call = zz.FxOption("EUR", "USD", 1e7, True, VALUATION + dt.timedelta(days=182), "25d")
diag = call.diagnostics(fx_ctx)
print(f"25d EUR call: premium {call.npv(fx_ctx):,.2f} USD  strike {diag['strike']:.5f}  "
      f"vol {diag['vol']:.4%}  delta {diag['delta']:.4f}")

# The swap's first notional reset fixes today: feed the published EUR/USD fixing.
fx_ctx.set_fixing("FX-EURUSD", VALUATION, 1.085)
at_par = zz.Product("EUR-USD-ESTR-SOFR-BASIS", "5Y").with_notional(1e8).build_in(fx_ctx)
print(f"5Y EUR/USD MtM basis: fair spread on the EUR leg {at_par.fair_basis_spread(fx_ctx) * 1e4:.2f} bp "
      f"(outrights quoted at a -15.00 bp basis)")
basis = zz.Product("EUR-USD-ESTR-SOFR-BASIS", "5Y").with_notional(1e8).with_fixed_rate(-0.0012)  # EUR leg at -12bp
fx_book = zz.Book("fx", "USD")
fx_book.book(basis, id="XCCY-1", counterparty="BANK-C", trade_date=VALUATION)
fx_risk = fx_book.risk(fx_ctx)
print(f"basis swap npv (USD): {fx_risk.npv:,.2f}  FX deltas (per 1.0 of the spot rate): {fx_risk.fx_deltas()}")
print(f"  {len(fx_risk.pillars())} curve-pillar rows; EUR/USD fixing row: {fx_risk.reset_ladder()}")
