"""A book's theta and explain never fail on market data none of its trades reads: an FX vol surface whose first
expiry has no business time left rolls (that smile drops out, as an expired one does), anything else that still
cannot roll is left out of the call, and a single-curve valuation reads no pinned projection curve. Each figure is
compared with the same book on a market without the data it does not read."""

import datetime as dt

import pytest

import zadezozad as zz

D = dt.date
V, LONG = D(2027, 3, 22), D(2037, 3, 22)  # the Monday before Easter 2027
EASTER = {D(2027, 3, 26): 0.0, D(2027, 3, 27): 0.0, D(2027, 3, 28): 0.0, D(2027, 3, 29): 0.0}
MONDAY, APRIL = D(2027, 3, 29), D(2027, 4, 22)
NEAR = zz.FxDeltaVolSmile.from_quotes(0.075, [(0.25, -0.006, 0.0025)], "forward")
FAR = zz.FxDeltaVolSmile.from_quotes(0.085, [(0.25, -0.007, 0.0030)], "forward")


def flat(day, rate):
    return zz.DiscountCurve.from_zero_rates(day, [(LONG, rate)])


def easter_surface(day=V, smiles=((MONDAY, NEAR), (APRIL, FAR))):
    return zz.FxDeltaVolSurface(day, list(smiles), EASTER)


def market(day, unread, shift=0.0):
    """USD curves for a SOFR book; with `unread`, an Easter EUR/USD surface, GBP curves, SONIA prints and a survival
    curve beside them, none of which the book reads."""
    ctx = zz.MarketContext(day)
    ctx.pin_discount("USD", flat(day, 0.04 + shift))
    ctx.pin_projection("USD-SOFR", flat(day, 0.041 + shift))
    if unread:
        ctx.pin_fx_vols("EUR", "USD", easter_surface(V))
        ctx.pin_discount("GBP", flat(day, 0.045 + shift))
        ctx.pin_projection("GBP-SONIA", flat(day, 0.046 + 2 * shift))
        for past in (D(2027, 3, 18), D(2027, 3, 19)):
            ctx.set_fixing("GBP-SONIA", past, 0.0455)
        ctx.pin_credit("ACME", zz.FlatHazardCurve(V, 0.02))
    return ctx


def sofr_book():
    book = zz.Book("b", "USD")
    book.book(zz.Product("USD-SOFR-OIS", "5Y").with_notional(1e8).with_fixed_rate(0.04), id="S", counterparty="C",
              trade_date=V)
    book.book(zz.Product("USD-SOFR-OIS", "2Y").with_notional(5e7).with_fixed_rate(0.039), id="T", counterparty="C",
              trade_date=D(2026, 9, 14))
    return book


def with_prints(ctx):
    """The SOFR prints the seasoned trade reads, published up to the base's close."""
    day = D(2026, 9, 14)
    while day < V:
        ctx.set_fixing("USD-SOFR", day, 0.0415)
        day += dt.timedelta(days=1)
    return ctx


def test_a_new_swap_values_its_theta_to_the_thursday_before_easter():
    book = zz.Book("b", "USD")
    book.book(zz.Product("USD-SOFR-OIS", "5Y").with_notional(1e8).with_fixed_rate(0.04), id="S", counterparty="C",
              trade_date=V)
    ctx, bare = market(V, True), market(V, False)
    assert book.value(ctx).theta(ctx, 3, "rigid") == book.value(bare).theta(bare, 3, "rigid")


# Rolls of one to five weekdays from the Monday before Easter: to Thursday, then across Good Friday to Easter Monday.
@pytest.mark.parametrize("days", [1, 2, 3, 4, 5])
@pytest.mark.parametrize("mode", ["rigid", "implied"])
def test_theta_over_the_holiday_equals_the_book_on_a_market_without_the_unread_data(days, mode):
    book = sofr_book()
    ctx, bare = with_prints(market(V, True)), with_prints(market(V, False))
    assert book.value(ctx).theta(ctx, days, mode) == book.value(bare).theta(bare, days, mode)


@pytest.mark.parametrize("close", [D(2027, 3, 25), D(2027, 3, 26), D(2027, 3, 29), D(2027, 3, 30)])
def test_explain_over_the_holiday_equals_the_book_on_a_market_without_the_unread_data(close):
    book = sofr_book()

    def legs(unread):
        base, target = with_prints(market(V, unread)), with_prints(market(close, unread, shift=0.0005))
        day = V
        while day < close:
            target.set_fixing("USD-SOFR", day, 0.0416)
            day += dt.timedelta(days=1)
        report = book.explain(base, target)
        return report.legs(), [report.leg_by_trade(leg) for leg, _, _ in report.legs()], report.tie_out_residual()

    assert legs(True) == legs(False)


def test_the_rolled_surface_drops_the_smile_with_no_business_time_left_and_keeps_the_later_one():
    def priced_on(ctx, day):
        ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.08))
        ctx.pin_discount(("EUR", "USD"), flat(day, 0.02))
        return lambda option: option.npv(ctx)

    for day in (D(2027, 3, 25), D(2027, 3, 26), D(2027, 3, 28)):
        rolled = market(V, True).roll_to(day, "rigid")
        fresh, other = rolled.clone(), rolled.clone()
        fresh.pin_fx_vols("EUR", "USD", easter_surface(day, [(APRIL, FAR)]))
        other.pin_fx_vols("EUR", "USD", easter_surface(day, [(APRIL, NEAR)]))
        on_rolled, on_fresh, on_other = priced_on(rolled, day), priced_on(fresh, day), priced_on(other, day)
        for strike in (1.05, 1.08, 1.12):
            # The later smile keeps its expiry and vols: the rolled surface is the one built on the day from it.
            for expiry in (MONDAY, D(2027, 4, 1), APRIL, D(2027, 6, 1)):
                option = zz.FxOption("EUR", "USD", 1e7, True, expiry, strike)
                assert on_rolled(option) == on_fresh(option)
            # An option expiring on Easter Monday has no variance left: no vol moves it (beyond the sliver the
            # pricer's floor of 1e-12 of a year on time to expiry gives an option at the money, under 1 in 1e7).
            at_monday = zz.FxOption("EUR", "USD", 1e7, True, MONDAY, strike)
            assert on_rolled(at_monday) == pytest.approx(on_other(at_monday), abs=1.0)
            assert on_rolled(zz.FxOption("EUR", "USD", 1e7, True, APRIL, strike)) != on_other(
                zz.FxOption("EUR", "USD", 1e7, True, APRIL, strike))
    # On the Wednesday, Thursday is still a business day before the Monday expiry: its smile stays.
    wednesday = D(2027, 3, 24)
    rolled = market(V, True).roll_to(wednesday, "rigid")
    kept = rolled.clone()
    kept.pin_fx_vols("EUR", "USD", easter_surface(wednesday))
    option = zz.FxOption("EUR", "USD", 1e7, True, D(2027, 3, 25), 1.08)
    assert priced_on(rolled, wednesday)(option) == priced_on(kept, wednesday)(option)


# --- a single-curve valuation reads no pinned projection curve ---------------------------------------------------

V0, V1, L0 = D(2026, 6, 8), D(2026, 6, 11), D(2036, 6, 8)


def single_curve(day, ccy, index, projected):
    ctx = zz.MarketContext(day)
    ctx.set_single_curve(True)
    ctx.pin_discount(ccy, zz.DiscountCurve.from_zero_rates(day, [(L0, 0.020)]))
    if projected:
        ctx.pin_projection(index, zz.DiscountCurve.from_zero_rates(day, [(L0, 0.030)]))
    if day == V1:
        for published in (V0, D(2026, 6, 9), D(2026, 6, 10)):
            ctx.set_fixing(index, published, 0.0241)
    return ctx


@pytest.mark.parametrize("ccy, index, template", [
    ("EUR", "EUR-EURIBOR-3M", "EUR-EURIBOR-3M-IRS"),  # a term index fixing on the base date
    ("USD", "USD-SOFR", "USD-SOFR-OIS"),              # an overnight index printing each day
])
def test_a_single_curve_explain_neither_compares_nor_replaces_a_projection_no_trade_reads(ccy, index, template):
    book = zz.Book("e", ccy)
    book.book(zz.Product(template, "5Y").with_fixed_rate(0.024).with_notional(1e8), id="S", counterparty="C",
              trade_date=V0)
    assert book.npv(single_curve(V0, ccy, index, True)) == book.npv(single_curve(V0, ccy, index, False))
    plain = book.explain(single_curve(V0, ccy, index, False), single_curve(V1, ccy, index, False))
    legs = dict((leg, amount) for leg, _, amount in plain.legs())
    assert list(legs) == ["CARRY", f"RATES:cash({ccy})", "FX", "FIXING_SURPRISE"]
    assert abs(legs["FIXING_SURPRISE"]) > 1.0  # the index's prints are still read and replaced
    for base_pins, target_pins in [(True, False), (False, True), (True, True)]:
        report = book.explain(single_curve(V0, ccy, index, base_pins), single_curve(V1, ccy, index, target_pins))
        assert report.legs() == plain.legs()
        assert report.tie_out_residual() == plain.tie_out_residual()
