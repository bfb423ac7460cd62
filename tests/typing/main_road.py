"""The main road with every value's type written out: quotes, calibrated curves, a product from its
template, a booked trade valued with its risk. mypy checks it against the installed stubs; it is never run."""

import datetime as dt

import zadezozad as zz

VALUATION: dt.date = dt.date(2026, 3, 16)
TENORS: list[str] = ["1Y", "2Y", "5Y", "10Y"]

recipes: zz.CurveRecipes = zz.CurveRecipes.from_json(
    '{"recipes": [{"key": "USD", "recipe": {"currency": "USD", "discount": ['
    + ", ".join(f'{{"kind": "OIS", "curve_id": "USD-SOFR-OIS", "locator": "{t}"}}' for t in TENORS)
    + '], "projection": {"USD-SOFR": "discount"}}}]}'
)
quotes: list[tuple[str, str, str, float]] = [("OIS", "USD-SOFR-OIS", t, 0.04) for t in TENORS]

ctx: zz.MarketContext = zz.MarketContext(VALUATION, recipes=recipes)
calibrated = zz.calibrate_curves("USD", VALUATION, quotes, recipes=recipes)
assert isinstance(calibrated, zz.CalibratedCurves)
discount: zz.DiscountCurve = calibrated.discount()
factor: float = discount.discount(dt.date(2030, 3, 18))
ctx.pin_discount("USD", discount)

template = zz.template_by_code("USD-SOFR-OIS")
assert isinstance(template, zz.OisTemplate)
product: zz.Product = template.swap("5Y", notional=1e8, fixed_rate=0.0375)
swap = product.build_in(ctx)
assert isinstance(swap, zz.OvernightIndexedSwap)
npv: float = swap.npv(ctx)

book: zz.Book = zz.Book("rates", "USD")
book.book(product, id="T1", counterparty="BANK-A", trade_date=VALUATION)
result: zz.ValuationResult = book.value(ctx)
total: float = result.npv
trade_ids: list[str] = result.by_trade_columns()["trade_id"]
frame: zz.RiskFrame = book.risk(ctx)
by_curve: list[tuple[str, float]] = frame.by_curve()

day_count: zz.DayCountFraction = zz.DayCountFraction.from_code("ACT/360")
fraction: float = zz.year_fraction(day_count, VALUATION, dt.date(2027, 3, 16))
calendar: zz.Calendar = zz.Calendar.center("USNY")
next_day: dt.date = calendar.advance(VALUATION, "1D", "FOLLOWING")
