"""A European swaption expires as its swap starts: on the first accrual date, the effective date adjusted to a
business day. Booked with an explicit effective date on a holiday it expires on the adjusted start, as the same
start reached through a tenor does, and is worth what that one is, on every swaption template."""

import datetime as dt

import pytest

import zadezozad as zz

D = dt.date
ZEROS = [(1, 0.021), (5, 0.024), (13, 0.026)]
# Template, currency, its calendar, the curve keys it reads besides the currency's discount curve.
TEMPLATES = [
    ("EUR-EURIBOR-6M-SWAPTION", "EUR", "TARGET", ["EUR-EURIBOR-6M"]),
    ("EUR-ESTR-SWAPTION", "EUR", "TARGET", ["EUR-ESTR"]),
    ("USD-SOFR-SWAPTION", "USD", "USNY", ["USD-SOFR"]),
    ("GBP-SONIA-SWAPTION", "GBP", "GBLO", ["GBP-SONIA"]),
]
VOLS = zz.SwaptionVolSurface([0.25, 1, 5], [1, 5, 10], [[0.0075, 0.0085, 0.0088], [0.0080, 0.0087, 0.0089],
                                                        [0.0087, 0.0087, 0.0086]], "normal")


def market(valuation, currency, projections, prints=()):
    """Zero curves dated `valuation`, each projection 30bp above the discount curve, normal vols."""
    pillars = [(D(valuation.year + y, 3, 31), z) for y, z in ZEROS]
    ctx = zz.MarketContext(valuation)
    ctx.pin_discount(currency, zz.DiscountCurve.from_zero_rates(valuation, pillars))
    for key in projections:
        ctx.pin_projection(key, zz.DiscountCurve.from_zero_rates(valuation, [(d, z + 0.003) for d, z in pillars]))
    ctx.pin_swaption_vols(currency, VOLS)
    for key, day, rate in prints:
        ctx.set_fixing(key, day, rate)
    return ctx


def product(code, tenor="5Y"):
    return zz.Product(code, tenor).with_notional(1e8).with_fixed_rate(0.0275)


def holidays(calendar, year):
    """The weekdays of `year` the calendar closes."""
    days = (D(year, 1, 1) + dt.timedelta(days=k) for k in range(366 if year % 4 == 0 else 365))
    return [d for d in days if d.year == year and d.weekday() < 5 and not calendar.is_business_day(d)]


def next_open(calendar, day):
    while not calendar.is_business_day(day):
        day += dt.timedelta(days=1)
    return day


@pytest.mark.parametrize("code, currency, centre, projections", TEMPLATES, ids=[t[0] for t in TEMPLATES])
def test_booked_on_each_holiday_of_a_year_it_expires_and_values_as_the_tenor_path(code, currency, centre,
                                                                                   projections):
    valuation = D(2024, 12, 2)
    calendar = zz.Calendar.center(centre)
    ctx = market(valuation, currency, projections)
    spot = product(code).build_in(ctx).expiry
    days = holidays(calendar, 2025)
    assert len(days) >= 6
    for holiday in days:
        booked = product(code).with_effective_date(holiday).build_in(ctx)
        # The tenor path starts on the holiday moved to the next open day.
        by_tenor = product(code, f"{(holiday - spot).days}d5y").build_in(ctx)
        assert booked.expiry == by_tenor.expiry == next_open(calendar, holiday), holiday
        # Their swaps roll on the holiday's day of the month and on the open day's, and so may end on different
        # days: a few tenths of a percent apart at most, where four days less to expiry took several percent.
        assert booked.npv(ctx) == pytest.approx(by_tenor.npv(ctx), rel=5e-3), holiday


def test_the_desks_easter_week_bookings_expire_on_30_march_and_are_alive_until_then():
    """The desk's three bookings of one 5Y start in the Easter week of 2027 (Good Friday, Easter Monday, the adjusted
    start) expire on Tuesday 30 March. Easter Monday's swap rolls a day before the adjusted start's and is worth about
    the same; on the day the Good Friday expiry had lapsed each option is alive, and on its expiry each is worth its
    own swap's exercise value."""
    starts = [D(2027, 3, 26), D(2027, 3, 29), D(2027, 3, 30)]
    first_print = [("EUR-EURIBOR-6M", D(2027, 3, 24), 0.0262)]  # two TARGET days before the start

    def booked(valuation, prints=()):
        ctx = market(valuation, "EUR", ["EUR-EURIBOR-6M"], prints)
        options = [product("EUR-EURIBOR-6M-SWAPTION").with_effective_date(x).build_in(ctx) for x in starts]
        assert [o.expiry for o in options] == [D(2027, 3, 30)] * 3
        return ctx, [o.npv(ctx) for o in options]

    _, values = booked(D(2027, 3, 15))
    assert values[1] == pytest.approx(values[2], rel=1e-4)
    _, values = booked(D(2027, 3, 29), first_print)
    assert min(values) > 5e4
    ctx, values = booked(D(2027, 3, 30), first_print)
    swaps = [zz.Product("EUR-EURIBOR-6M-IRS", "5Y").with_notional(1e8).with_fixed_rate(0.0275).with_effective_date(x)
             .build_in(ctx) for x in starts]
    assert values == pytest.approx([max(s.npv(ctx), 0.0) for s in swaps], abs=1e-6)
    assert min(values) > 3e4
