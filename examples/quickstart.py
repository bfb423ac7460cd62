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
