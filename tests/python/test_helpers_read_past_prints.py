"""A swap or basis helper in its period reads its index's past prints as a future in its period does: a print the
context lacks is refused by index and date, unless the context projects missing past resets, where the helper
projects it off the curve being solved and the context's valuations reprice the quote; with every print stored,
nothing changes."""
import datetime as dt

import pytest

import zadezozad as zz

D = dt.date
DAY = dt.timedelta(days=1)
START, END = D(2027, 9, 15), D(2028, 9, 15)
QUARTERS = [START, D(2027, 12, 15), D(2028, 3, 15), D(2028, 6, 15), END]
SOFR_OIS = zz.template_by_code("USD-SOFR-OIS")
# Every weekday, so each index's publication days are all covered.
PRINTS = {"USD-SOFR": 0.043, "USD-LIBOR-3M": 0.045}


def context(close, skip=None, first=D(2027, 6, 1)):
    """Prints of both indices from `first` to the day before `close`, less the (index, day) `skip`."""
    ctx = zz.MarketContext(close)
    day = first
    while day < close:
        for index, value in PRINTS.items():
            if day.weekday() < 5 and (index, day) != skip:
                ctx.set_fixing(index, day, value)
        day += DAY
    return ctx


def calibrate(ctx, close, helper):
    ois = [zz.OisRateHelper(SOFR_OIS, close, tenor, quote) for tenor, quote in (("1M", 0.0428), ("5Y", 0.0365))]
    return ctx.calibrate("USD", [ois[0], helper, ois[1]])[0]


def sofr_leg_rate(ctx):
    return (zz.Product("USD-SOFR-OIS", "1Y").with_effective_date(START).with_fixed_rate(0.0425).build_in(ctx)
            .par_rate(ctx))


def libor_leg_rate(ctx):
    return (zz.Product("USD-LIBOR-3M-IRS", "1Y").with_effective_date(START).with_fixed_rate(0.0445).build_in(ctx)
            .par_rate(ctx))


def sofr_projected_on(curves, close, late):
    """The rate the curve projects a missing SOFR print at: its rate over as many publication days from the
    close (the curve reaches back no further)."""
    days = 1
    while not zz.Calendar.center("USNY.SOFR").is_business_day(late + days * DAY):
        days += 1
    return (1 / curves.discount().discount(close + days * DAY) - 1) * 360 / days


# Each sibling: the helper, the print it reads that is left out, and how the context reprices its quote once the
# print is projected (a product on the same terms, or, with no product for it, the same curve solved with the
# projected print stored).
SOFR_LEG = lambda: zz.LegRateHelper(0.0425, [START, END], [START, END], "USD-SOFR", "ACT/360",  # noqa: E731
                                    fixed_payment_lag=2, float_payment_lag=2, payment_calendar="USNY")
LIBOR_LEG = lambda: zz.LegRateHelper(0.0445, QUARTERS[::2], QUARTERS, "USD-LIBOR-3M", "30/360",  # noqa: E731
                                     float_day_count="ACT/360")
BASIS = lambda: zz.BasisSwapHelper("USD-LIBOR-3M", "USD-SOFR", QUARTERS, QUARTERS, 1.0, "ACT/360",  # noqa: E731
                                   0.0015)
CASES = {
    "leg on SOFR": (SOFR_LEG, ("USD-SOFR", D(2027, 11, 19)), "SOFR", sofr_leg_rate, 0.0425),
    "leg on SOFR, first print": (SOFR_LEG, ("USD-SOFR", START), "SOFR", sofr_leg_rate, 0.0425),
    "leg on LIBOR-3M": (LIBOR_LEG, ("USD-LIBOR-3M", D(2027, 9, 13)), "USD-LIBOR-3M", libor_leg_rate, 0.0445),
    "basis, base leg": (BASIS, ("USD-SOFR", D(2027, 11, 19)), "SOFR", None, None),
    "basis, spread leg": (BASIS, ("USD-LIBOR-3M", D(2027, 9, 13)), "USD-LIBOR-3M", None, None),
}
# A close on a weekday and on one SOFR does not publish (Thanksgiving).
CLOSES = [D(2027, 11, 24), D(2027, 11, 25)]


@pytest.mark.parametrize("close", CLOSES)
@pytest.mark.parametrize("kind", CASES)
def test_a_missing_past_print_is_refused_unless_projected_and_then_repriced(kind, close):
    make, skip, name, rate, quote = CASES[kind]
    ctx = context(close, skip=skip)
    with pytest.raises(zz.KorvaneError, match=f"no fixing for index {name} on {skip[1].isoformat()}, which is "
                                              "already past"):
        calibrate(ctx, close, make())
    ctx.allow_projected_past_resets()
    curves = calibrate(ctx, close, make())
    assert curves.dropped_pillars() == []
    if rate is not None:
        assert rate(ctx) == pytest.approx(quote, abs=1e-10)
    if skip[0] == "USD-SOFR" and rate is None:
        # Stored at the rate the curve projected, the print gives the same curves without the flag.
        printed = context(close)
        printed.set_fixing("USD-SOFR", skip[1], sofr_projected_on(curves, close, skip[1]))
        again = calibrate(printed, close, make())
        for pillar in (D(2028, 9, 15), D(2032, 11, 24)):
            assert again.forward("USD-LIBOR-3M").discount(pillar) == pytest.approx(
                curves.forward("USD-LIBOR-3M").discount(pillar), rel=1e-13)


@pytest.mark.parametrize("close", CLOSES)
@pytest.mark.parametrize("kind", CASES)
def test_with_every_print_stored_the_flag_changes_nothing(kind, close):
    make, _, _, rate, quote = CASES[kind]
    stored = context(close)
    curves = calibrate(stored, close, make())
    if rate is not None:
        assert rate(stored) == pytest.approx(quote, abs=1e-10)
    projecting = context(close)
    projecting.allow_projected_past_resets()
    again = calibrate(projecting, close, make())
    for pillar in (D(2028, 9, 15), D(2032, 11, 24)):
        assert again.discount().discount(pillar) == curves.discount().discount(pillar)


# A coupon already paid is no longer read: a print of its period missing from the store refuses nothing.
@pytest.mark.parametrize("index, fixed_day_count", [("USD-SOFR", "ACT/360"), ("USD-LIBOR-3M", "30/360")])
def test_a_print_of_a_paid_coupon_is_not_read(index, fixed_day_count):
    close = D(2027, 11, 24)
    dates = [D(2027, 6, 15)] + QUARTERS
    ctx = context(close, first=D(2027, 9, 13))  # the current term period's fixing on
    curves = calibrate(ctx, close, zz.LegRateHelper(0.0425, dates, dates, index, fixed_day_count))
    assert curves.dropped_pillars() == []
