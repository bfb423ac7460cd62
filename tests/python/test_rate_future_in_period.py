"""A rate future whose period has started is valued on the rate it settles on: an overnight contract compounds the
stored prints of its elapsed days and the curve over the rest, as an overnight coupon over the same window does; a
term contract takes its index's fixing once the fixing date is today or past."""
import datetime as dt
import math

import pytest

import zadezozad as zz

D = dt.date
V = D(2026, 3, 16)
SOFR_START = D(2026, 2, 17)  # the started contract's window is 2026-02-17 .. 2026-05-18
PUBLISHED = zz.Calendar.center("USNY.SOFR")


def flat(t, r):
    return zz.DiscountCurve.from_discount_factors(
        t, [(t + dt.timedelta(days=int(365 * y)), math.exp(-r * y)) for y in (0.25, 1, 2, 5, 10)])


def days(first, last):
    d = first
    while d < last:
        if PUBLISHED.is_business_day(d):
            yield d
        d += dt.timedelta(days=1)


def print_on(d):
    """A print that changes from day to day, so the order and the days compounded show."""
    return 0.0430 + 0.0001 * (d.toordinal() % 7)


USD, SOFR = flat(V, 0.043), flat(V, 0.043)
EUR, EURIBOR = flat(V, 0.02), flat(V, 0.022)


def sofr_market(rate_of=print_on, today=None):
    ctx = zz.MarketContext(V)
    ctx.pin_discount("USD", USD)
    ctx.pin_projection("USD-SOFR", SOFR)
    for d in days(D(2025, 12, 1), V):
        if rate_of(d) is not None:
            ctx.set_fixing("USD-SOFR", d, rate_of(d))
    if today is not None:
        ctx.set_fixing("USD-SOFR", V, today)
    return ctx


def sofr_future(built=SOFR_START, side="receiver"):
    product = zz.Product("USD-SOFR-3M-FUT", "3M").with_fixed_rate(96.0).with_contracts(100)
    product = product.payer() if side == "payer" else product.receiver()
    return product.build_in(zz.MarketContext(built))


def coupon_rate(future, rate_of=print_on, today=None):
    """The rate of one overnight coupon over the contract's window, on the same curve and prints."""
    fixings = stored_prints(rate_of)
    if today is not None:
        fixings.set("USD-SOFR", V, today)
    leg = zz.OvernightLeg([future.accrual_start, future.accrual_end], 1.0, "USD-SOFR", day_count="ACT/360")
    [(_, amount)] = leg.cashflows(USD, SOFR, fixings)
    return amount / ((future.accrual_end - future.accrual_start).days / 360.0)


@pytest.mark.parametrize("rate_of, today", [(print_on, None), (lambda d: 0.08, None), (print_on, 0.0441)],
                         ids=["prints", "prints at 8%", "today's print stored"])
def test_a_started_overnight_future_settles_as_an_overnight_coupon(rate_of, today):
    ctx = sofr_market(rate_of, today)
    future = sofr_future()
    assert (future.accrual_start, future.accrual_end) == (SOFR_START, D(2026, 5, 18))
    rate = future.par_rate(ctx)
    assert rate == pytest.approx(coupon_rate(future, rate_of, today), abs=1e-15)
    adjusted = future.with_convexity_adjustment(0.001)
    assert adjusted.par_rate(ctx) == pytest.approx(rate + 0.001, abs=1e-15)
    ppv = future.price_point_value * future.contracts
    assert future.npv(ctx) == pytest.approx(ppv * (100.0 * (1.0 - rate) - 96.0), rel=1e-13)


def test_the_prints_move_the_rate_and_only_the_published_days_count():
    base = sofr_future().par_rate(sofr_market())
    high = sofr_future().par_rate(sofr_market(lambda d: 0.08))
    # The 27 elapsed days of the 90 at 3.7% more, compounded.
    assert high - base == pytest.approx(0.037 * 27 / 90, rel=0.02)
    # A print stored for a day the index does not publish (Presidents' Day) is not compounded.
    ctx = sofr_market()
    ctx.set_fixing("USD-SOFR", D(2026, 2, 16), 0.5)
    assert sofr_future().par_rate(ctx) == base


def test_a_future_whose_period_is_ahead_keeps_the_forward():
    ctx = sofr_market(today=0.0441)
    for built in (V + dt.timedelta(days=1), D(2026, 6, 17)):
        future = sofr_future(built)
        assert future.par_rate(ctx) == future.rate_with(SOFR)
        assert future.npv(ctx) == future.npv_with(USD, SOFR)


def euribor_market(stored):
    ctx = zz.MarketContext(V)
    ctx.pin_discount("EUR", EUR)
    ctx.pin_projection("EUR-EURIBOR-3M", EURIBOR)
    for day, rate in stored.items():
        ctx.set_fixing("EUR-EURIBOR-3M", day, rate)
    return ctx


def euribor_future(built, side="receiver"):
    product = zz.Product("EUR-EURIBOR-3M-FUT", "3M").with_fixed_rate(97.0).with_contracts(10)
    product = product.payer() if side == "payer" else product.receiver()
    return product.build_in(zz.MarketContext(built))


STORED = {D(2026, 2, 16): 0.04, D(2026, 3, 16): 0.05}


def flat_forward(curve, start, end):
    return (curve.discount(start) / curve.discount(end) - 1.0) / ((end - start).days / 360.0)


SOFR_GAP = D(2026, 3, 6)  # a Friday
# EURIBOR 3M fixed today would run from spot, two TARGET days on, for three months.
EURIBOR_TODAY = flat_forward(EURIBOR, D(2026, 3, 18), D(2026, 6, 18))


def sofr_gap_market():
    return sofr_market(lambda d: None if d == SOFR_GAP else print_on(d))


def euribor_unfixed():
    return euribor_market({})


def sofr_gap_filled(future, gap):
    """The overnight coupon over the window with the gap stored at the curve's forward over as many days from
    today (a Friday's rate runs three days): the rate a started contract settles on when the gap is projected."""
    filled = flat_forward(SOFR, V, V + dt.timedelta(days=3))
    return coupon_rate(future, lambda d: filled if d == gap else print_on(d))


def euribor_filled(future, fixing):
    """The term coupon over the window with its fixing stored as EURIBOR 3M's fixing of today."""
    fixings = zz.Fixings()
    fixings.set("EUR-EURIBOR-3M", fixing, EURIBOR_TODAY)
    leg = zz.IborLeg([future.accrual_start, future.accrual_end], 1.0, "EUR-EURIBOR-3M", day_count="ACT/360")
    [(_, amount)] = leg.cashflows(EUR, EURIBOR, fixings)
    return amount / ((future.accrual_end - future.accrual_start).days / 360.0)


@pytest.mark.parametrize("future, market, missing, settles", [
    (sofr_future(), sofr_gap_market, ("SOFR", SOFR_GAP), sofr_gap_filled),
    (sofr_future(side="payer"), sofr_gap_market, ("SOFR", SOFR_GAP), sofr_gap_filled),
    (euribor_future(D(2026, 2, 18)), euribor_unfixed, ("EUR-EURIBOR-3M", D(2026, 2, 16)), euribor_filled),
    (euribor_future(D(2026, 2, 18), "payer"), euribor_unfixed, ("EUR-EURIBOR-3M", D(2026, 2, 16)), euribor_filled),
    (euribor_future(D(2026, 3, 17)), euribor_unfixed, ("EUR-EURIBOR-3M", D(2026, 3, 13)), euribor_filled),
], ids=["overnight long", "overnight short", "term started", "term started short", "term fixed, not started"])
def test_a_missing_past_print_is_refused_or_projected_never_at_nothing(future, market, missing, settles):
    """Without the flag a missing past print is refused, naming it. With it the contract settles as the coupon over
    its window does with the print stored at its projection: an overnight day at the curve's forward over as many
    days from today, a term fixing as the index's fixing of today; the elapsed days never accrue at nothing."""
    ctx = market()
    index, day = missing
    for call in (future.par_rate, future.npv):
        with pytest.raises(zz.KorvaneError, match=f"^no fixing for index {index} on reset date {day}, which is "):
            call(ctx)
    ctx.allow_projected_past_resets()
    adjusted = future.with_convexity_adjustment(0.0005)
    rate = settles(future, day)
    # The projected print leaves the rate partly to come: it keeps the adjustment.
    assert future.par_rate(ctx) == pytest.approx(rate, abs=1e-15)
    assert adjusted.par_rate(ctx) == pytest.approx(rate + 0.0005, abs=1e-15)
    s = 1.0 if future.side() == zz.SwapSide.RECEIVER else -1.0
    ppv = future.price_point_value * future.contracts
    assert future.npv(ctx) == pytest.approx(s * ppv * (100.0 * (1.0 - rate) - future.traded_price), rel=1e-12)
    if settles is euribor_filled:
        # A curve clamped to today would accrue the elapsed days at nothing: 1.56% for the started window.
        assert rate == pytest.approx(EURIBOR_TODAY, abs=1e-15)
        # The fixing stored, it is read as it is without the flag, and wholly known carries no adjustment.
        stored = euribor_market({day: 0.031})
        flagged = euribor_market({day: 0.031})
        flagged.allow_projected_past_resets()
        assert adjusted.par_rate(flagged) == adjusted.par_rate(stored) == future.par_rate(stored) == 0.031


@pytest.mark.parametrize("code, start, ccy, market, missing, settles", [
    ("USD-SOFR-3M-FUT", SOFR_START, "USD", sofr_gap_market, SOFR_GAP, sofr_gap_filled),
    ("EUR-EURIBOR-3M-FUT", D(2026, 2, 18), "EUR", euribor_unfixed, D(2026, 2, 16), euribor_filled),
], ids=["overnight", "term"])
def test_a_book_projects_the_missing_print_as_the_contract_does(code, start, ccy, market, missing, settles):
    def product():
        return zz.Product(code, "3M").with_fixed_rate(96.5).with_contracts(7).with_effective_date(start)

    ctx = market()
    ctx.allow_projected_past_resets()
    alone = product().receiver().build_in(zz.MarketContext(start))
    book = zz.Book("futures", ccy)
    book.book(product().receiver(), id="L", counterparty="C", trade_date=start)
    assert book.npv(ctx) == pytest.approx(alone.npv(ctx), rel=1e-14)
    ppv = alone.price_point_value * 7
    assert book.npv(ctx) == pytest.approx(ppv * (100.0 * (1.0 - settles(alone, missing)) - 96.5), rel=1e-12)
    book.book(product().payer(), id="S", counterparty="C", trade_date=start)
    assert book.npv(ctx) == 0.0


def test_the_flag_changes_nothing_when_every_print_is_stored():
    full = sofr_market()
    flagged = full.clone()
    flagged.allow_projected_past_resets()
    future = sofr_future()
    assert future.par_rate(flagged) == future.par_rate(full)


@pytest.mark.parametrize("future, started", [
    (sofr_future(), "started on 2026-02-17"),
    (sofr_future(side="payer"), "started on 2026-02-17"),
    (sofr_future(D(2025, 9, 17)), "started on 2025-09-17"),                  # ended
    (sofr_future(D(2026, 3, 13)), "started on 2026-03-13"),                  # a business day in
    (euribor_future(D(2026, 3, 17)), "fixes on 2026-03-13"),                 # fixed, its window still ahead
], ids=["long", "short", "ended", "one day in", "term fixed"])
def test_curves_alone_refuse_a_started_future(future, started):
    """A curve holds no prints: each explicit-curve method refuses a contract that settles on a rate published
    before the curve's date, naming it and sending it to a MarketContext, rather than accrue its elapsed days at
    nothing; the context prices it."""
    message = (f"{future.index} future {future.accrual_start} to {future.accrual_end}: it {started}, before "
               f"the curve's reference date 2026-03-16, and settles on the {future.index} .*; explicit curves carry "
               r"no fixings: price it in a MarketContext that holds them \(par_rate\(ctx\), npv\(ctx\)\)$")
    disc, curve = (USD, SOFR) if future.currency == "USD" else (EUR, EURIBOR)
    for call in (lambda: future.rate_with(curve), lambda: future.price_with(curve),
                 lambda: future.npv_with(disc, curve)):
        with pytest.raises(zz.KorvaneError, match=message):
            call()
    if future.currency == "USD":
        ctx = sofr_market()
        for d in days(D(2025, 9, 1), D(2025, 12, 1)):
            ctx.set_fixing("USD-SOFR", d, print_on(d))
    else:
        ctx = euribor_market({D(2026, 3, 13): 0.021})
    assert math.isfinite(future.npv(ctx))


@pytest.mark.parametrize("built, stored, expected", [
    (D(2026, 2, 18), STORED, 0.04),         # fixed on 16 Feb, in its period
    (D(2026, 3, 18), STORED, 0.05),         # fixes today, the fixing stored
    (D(2026, 3, 18), {}, None),             # fixes today, nothing stored: the forward
    (D(2026, 3, 20), STORED, None),         # fixes after today: the forward
], ids=["past fixing", "today's fixing", "today unfixed", "fixing ahead"])
def test_a_term_future_settles_on_its_fixing(built, stored, expected):
    ctx = euribor_market(stored)
    future = euribor_future(built)
    if expected is None:
        assert future.par_rate(ctx) == future.rate_with(EURIBOR)
        assert future.npv(ctx) == future.npv_with(EUR, EURIBOR)
    else:
        # The fixing known, the contract settles on it: no convexity is left to adjust for.
        adjusted = future.with_convexity_adjustment(0.0005)
        assert future.par_rate(ctx) == adjusted.par_rate(ctx) == expected
        assert future.npv(ctx) == adjusted.npv(ctx) == pytest.approx(10 * 2500 * (100 * (1 - expected) - 97.0),
                                                                     rel=1e-13)


def test_an_ended_overnight_future_settles_on_its_prints_without_the_adjustment():
    def since_september(missing=None):
        ctx = zz.MarketContext(V)
        ctx.pin_discount("USD", USD)
        ctx.pin_projection("USD-SOFR", SOFR)
        for d in days(D(2025, 9, 1), V):
            if d != missing:
                ctx.set_fixing("USD-SOFR", d, print_on(d))
        return ctx

    ended = sofr_future(D(2025, 9, 17))
    assert ended.accrual_end < V
    adjusted = ended.with_convexity_adjustment(0.0005)
    ctx = since_september()
    assert adjusted.par_rate(ctx) == ended.par_rate(ctx)
    assert adjusted.npv(ctx) == ended.npv(ctx)
    # A print of the window missing and projected leaves the rate partly to come: it keeps the adjustment.
    gap = since_september(missing=D(2025, 10, 15))
    gap.allow_projected_past_resets()
    assert adjusted.par_rate(gap) == pytest.approx(ended.par_rate(gap) + 0.0005, abs=1e-15)


def booked(*sides):
    book = zz.Book("futures", "USD")
    for k, side in enumerate(sides):
        product = zz.Product("USD-SOFR-3M-FUT", "3M").with_fixed_rate(96.0).with_contracts(100)
        product = product.with_effective_date(SOFR_START)
        book.book(product.payer() if side == "payer" else product.receiver(), id=f"F{k}", counterparty="C",
                  trade_date=SOFR_START)
    return book


def test_the_prints_are_risk_inputs_and_a_short_is_minus_the_long():
    ctx = sofr_market()
    long, short = sofr_future(), sofr_future(side="payer")
    assert short.npv(ctx) == -long.npv(ctx)
    ladder = long.risk_in(ctx).reset_ladder()
    assert [(index, day) for index, day, _ in ladder] == [("SOFR", d) for d in days(SOFR_START, V)]
    # Each print weighs its days in the compounded rate: together the elapsed 27 of 90, at -100 price points
    # per 1.00 of rate on 100 contracts of 2,500.
    assert all(value < 0.0 for _, _, value in ladder)
    assert sum(value for _, _, value in ladder) == pytest.approx(-100 * 2500 * 100 * 27 / 90, rel=0.02)
    assert [(i, d, -v) for i, d, v in ladder] == short.risk_in(ctx).reset_ladder()
    # Booked, the same value and rows; a book holding both sides holds nothing.
    result = booked("receiver").value(ctx)
    assert result.npv == long.npv(ctx)
    assert result.risk_frame().reset_ladder() == ladder
    both = booked("receiver", "payer").value(ctx)
    assert (both.npv, both.risk_frame().reset_ladder()) == (0.0, [])


def test_the_request_lists_the_prints_and_values_the_future():
    book = booked("receiver")
    request = book.market_data_request(V)
    requested = set(request.fixings)
    assert {("SOFR", d) for d in days(SOFR_START, V)} <= requested <= {("SOFR", d) for d in days(SOFR_START, V)} | {
        ("SOFR", V)}
    full = sofr_market()
    only = zz.MarketContext(V)
    only.pin_discount("USD", USD)
    only.pin_projection("USD-SOFR", SOFR)
    for index, day in request.fixings:
        if full.fixing("USD-SOFR", day) is not None:
            only.set_fixing(index, day, full.fixing("USD-SOFR", day))
    assert book.npv(only) == book.npv(full)


def test_theta_on_a_rigid_roll_fixes_the_day_at_its_forward():
    """Held at its forwards, a day of the period fixes at the rate the curve projected for it: nothing is carried
    (an undiscounted contract), and no day is lost from the compounding."""
    ctx = sofr_market()
    book = zz.Book("futures", "USD")
    book.book(zz.Product("USD-SOFR-3M-FUT", "3M").with_fixed_rate(96.0).with_contracts(100), id="G",
              counterparty="C", trade_date=V)
    rolled = ctx.roll_to(V + dt.timedelta(days=1), "rigid")
    assert book.npv(rolled) - book.npv(ctx) == pytest.approx(0.0, abs=1e-6)
    assert book.value(ctx).theta(ctx, 1, "rigid") == pytest.approx(0.0, abs=1e-6)
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    cube = zz.run_scenarios([zz.Scenario("carry").translate(V + dt.timedelta(days=1))], portfolio, ctx)
    assert cube.npv("carry") == pytest.approx(book.npv(rolled), abs=1e-6)
    # The roll-down of the implied roll is a fraction of a basis point on the position, not a lost day (11,944).
    assert abs(book.value(ctx).theta(ctx, 1, "implied")) < 100.0


def test_the_explain_carries_and_surprises_the_prints():
    base = sofr_market()
    carried = base.roll_to(V + dt.timedelta(days=1), "rigid")
    target = carried.clone()
    surprise = 0.0530 - carried.fixing("USD-SOFR", V)  # published about 1% above the forward
    target.set_fixing("USD-SOFR", V, 0.0530)
    book = booked("receiver")
    report = book.explain(base, target)
    legs = {name: amount for name, _, amount in report.legs()}
    assert abs(report.tie_out_residual()) < 1e-6
    # One day of 90 at the surprise: about -100 contracts x 2,500 x 100 x surprise / 90.
    assert legs["FIXING_SURPRISE"] == pytest.approx(-100 * 2500 * 100 * surprise / 90, rel=0.02)
    assert legs["FIXING_SURPRISE"] == pytest.approx(book.npv(target) - book.npv(carried), rel=1e-9)
    assert abs(legs["CARRY"]) < 1e-6


def stored_prints(rate_of=print_on):
    fixings = zz.Fixings()
    for d in days(D(2025, 12, 1), V):
        if rate_of(d) is not None:
            fixings.set("USD-SOFR", d, rate_of(d))
    return fixings


def started_helper(**kwargs):
    return zz.FuturesRateHelper(SOFR_START, D(2026, 5, 18), 95.70, 0.0002, **kwargs)


def later_helpers():
    return [zz.RateForwardHelper("USD-SOFR", V, V + dt.timedelta(days=d), 0.0420, "ACT/360") for d in (180, 365)]


def test_a_started_futures_helper_fits_the_rate_the_contract_settles_on():
    """On the helpers road the contract in its period reads the stored prints as the product does, so the curve
    it calibrates prices the contract back at its quote."""
    curve = zz.calibrate_curve(V, [started_helper(index="USD-SOFR")] + later_helpers(), self_discounting="SOFR",
                               fixings=stored_prints())
    ctx = sofr_market()
    ctx.pin_discount("USD", curve)
    ctx.pin_projection("USD-SOFR", curve)
    future = sofr_future().with_convexity_adjustment(0.0002)
    assert future.par_rate(ctx) == pytest.approx(0.0430, abs=1e-12)


@pytest.mark.parametrize("kwargs, fixings, message", [
    ({}, stored_prints(), "the futures helper from 2026-02-17 to 2026-05-18 started before the curve's "
                          "reference date 2026-03-16: a contract in its period settles on its index's published "
                          "fixings, so give the helper the index it settles on"),
    ({"index": "USD-SOFR"}, None, "no fixing for index SOFR on 2026-02-17, which is already past"),
    ({"index": "USD-SOFR"}, stored_prints(lambda d: None if d == D(2026, 3, 13) else print_on(d)),
     "no fixing for index SOFR on 2026-03-13, which is already past"),
], ids=["no index", "no fixings", "a print missing"])
def test_a_started_futures_helper_is_refused_without_its_prints(kwargs, fixings, message):
    helpers = [started_helper(**kwargs)] + later_helpers()
    with pytest.raises(zz.KorvaneError, match=message):
        if fixings is None:
            zz.calibrate_curve(V, helpers, self_discounting="SOFR")
        else:
            zz.calibrate_curve(V, helpers, self_discounting="SOFR", fixings=fixings)


def test_a_term_futures_helper_whose_fixing_is_stored_pins_no_curve():
    fixings = zz.Fixings()
    fixings.set("EUR-EURIBOR-3M", D(2026, 2, 16), 0.04)
    helper = zz.FuturesRateHelper(D(2026, 2, 18), D(2026, 5, 20), 96.0, index="EUR-EURIBOR-3M")
    fras = [zz.RateForwardHelper("EUR-EURIBOR-3M", V, V + dt.timedelta(days=d), 0.022, "ACT/360") for d in (180, 365)]
    with pytest.raises(zz.KorvaneError, match="it settles on the EUR-EURIBOR-3M fixing of 2026-02-16, already "
                                              "stored, so it pins no curve"):
        zz.calibrate_curve(V, [helper] + fras, self_discounting="EUR-EURIBOR-3M", fixings=fixings)


def test_a_recipe_refuses_a_started_futures_pillar():
    recipe = (zz.CurveRecipe("USD").discount("USD-SOFR-3M-FUT", ["DEC25", "MAR26"])
              .discount("USD-SOFR-OIS", ["2Y", "5Y"]))
    rows = [("RateFuture", "USD-SOFR-3M-FUT", "2025-12-17", 96.0), ("RateFuture", "USD-SOFR-3M-FUT", "2026-03-18", 95.9),
            ("OIS", "USD-SOFR-OIS", "2Y", 0.040), ("OIS", "USD-SOFR-OIS", "5Y", 0.038)]
    with pytest.raises(zz.KorvaneError, match=r"^pillar RateFuture USD-SOFR-3M-FUT Date\(2025-12-17\): the "
                                              r"contract's period started on 2025-12-17, before the reference date "
                                              r"2026-03-16; a contract in its period settles on published fixings"):
        recipes = zz.CurveRecipes.with_defaults()
        recipes.insert("USD", recipe)
        zz.calibrate_curves("USD", V, rows, recipes=recipes)
