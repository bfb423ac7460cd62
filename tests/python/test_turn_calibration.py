"""Turns calibrate however many share a segment and wherever they fall, at every door; a context calibrated from
helpers prices what it calibrated; a recipe curve left out for want of quotes is named."""
import datetime as dt
import warnings

import pytest

import zadezozad as zz

D = dt.date
REF = D(2026, 3, 16)
DAY = dt.timedelta(days=1)
FRONT = {"USD": ("USD-SOFR-MeetingOIS", "USD-SOFR-OIS", "FED", "USD-SOFR", 360),
         "EUR": ("EUR-ESTR-MeetingOIS", "EUR-ESTR-OIS", "ECB", "EUR-ESTR", 360)}


def book(key, recipe):
    b = zz.CurveRecipes.with_defaults()
    b.insert(key, recipe)
    return b


def turn_rate(curve, start, end, basis):
    return (curve.discount(start) / curve.discount(end) - 1) * basis / (end - start).days


def step_front_end(key, turns, ois=("1Y", "2Y", "5Y"), meetings=6):
    """A meeting-step front end with `turns` (a named spec and horizon, or explicit windows) before the OIS."""
    meeting, code, bank, index, _ = FRONT[key]
    level = 0.043 if key == "USD" else 0.021
    recipe = zz.CurveRecipe(key)
    if meetings:
        recipe = recipe.discount(meeting, list(range(1, meetings + 1)), as_of=REF)
    recipe = recipe.turns(*turns, as_of=REF) if isinstance(turns[0], str) else recipe.turns(turns)
    recipe = recipe.discount(code, list(ois)).self_discounting(index)
    dates = [d for d, _ in zz.meeting_schedule(bank) if d > REF][:meetings]
    rows = ([("MeetingOis", meeting, m.isoformat(), level - 0.0008 * n) for n, m in enumerate(dates)]
            + [("Turn", "", p.locator, level + 0.004 + 0.0005 * n)
               for n, p in enumerate(p for p in recipe.discount_pillars if p.kind == "Turn")]
            + [("OIS", code, t, level - 0.003 - 0.0002 * n) for n, t in enumerate(ois)])
    return recipe, rows


def windows(recipe):
    return [(D.fromisoformat(p["locator"]), D.fromisoformat(p["window_end"]))
            for p in book(recipe.currency, recipe).to_dict(recipe.currency)["discount"] if p["kind"] == "Turn"]


CASES = {
    "quarter ends through 2Y": ("USD", ("QuarterEnd", "2Y")),
    "year ends through 5Y": ("USD", ("YearEnd", "5Y")),
    "year ends through 4Y": ("USD", ("YearEnd", "4Y")),
    "ECB quarter ends through 2Y": ("EUR", ("QuarterEnd", "2Y")),
    "year end and January month end": ("USD", [(D(2026, 12, 31), D(2027, 1, 4)), (D(2027, 1, 29), D(2027, 2, 1))]),
    "two turns in one meeting window": ("USD", [(D(2026, 6, 16), D(2026, 6, 17)), (D(2026, 6, 30), D(2026, 7, 1))]),
}


@pytest.mark.parametrize("case", list(CASES))
def test_turns_sharing_segments_reprice_every_quote(case):
    key, turns = CASES[case]
    recipe, rows = step_front_end(key, turns)
    assert sum(1 for r in rows if r[0] == "Turn") >= 2
    recipes = book(key, recipe)
    curves, jacobian = zz.calibrate_curves(key, REF, rows, recipes=recipes, jacobian=True)
    curve = curves.discount()
    basis = FRONT[key][4]
    quoted = {r[2]: r[3] for r in rows if r[0] == "Turn"}
    for start, end in windows(recipe):
        assert turn_rate(curve, start, end, basis) == pytest.approx(quoted[start.isoformat()], abs=1e-12), start
    ctx = zz.MarketContext(REF, recipes=recipes)
    ctx.pin_calibrated(key, curves, jacobian)
    for row in rows:
        if row[0] == "OIS":
            rate = zz.template_by_code(row[1]).swap(row[2]).build_in(ctx).par_rate(ctx)
            assert rate == pytest.approx(row[3], abs=1e-12), row


def test_the_issue_front_ends_calibrate_at_every_horizon():
    # The reproducer: meeting windows, quarter-end turns through 18M and 2Y, OIS from 1Y.
    for through in ("18M", "2Y"):
        recipe, rows = step_front_end("USD", ("QuarterEnd", through))
        curve = zz.calibrate_curves("USD", REF, rows, recipes=book("USD", recipe)).discount()
        quoted = {r[2]: r[3] for r in rows if r[0] == "Turn"}
        for start, end in windows(recipe):
            assert turn_rate(curve, start, end, 360) == pytest.approx(quoted[start.isoformat()], abs=1e-12)


def test_a_ladder_through_several_turns_equals_bump_and_recalibrate():
    recipe, rows = step_front_end("USD", ("QuarterEnd", "2Y"), meetings=2)
    recipes = book("USD", recipe)
    trade = zz.template_by_code("USD-SOFR-OIS").swap("21M", notional=1e8, fixed_rate=0.04)
    b = zz.Book("b", "USD")
    b.book(trade, id="t", counterparty="X", trade_date=REF)

    def context(quotes, jac):
        solved = zz.calibrate_curves("USD", REF, quotes, recipes=recipes, jacobian=jac)
        ctx = zz.MarketContext(REF, recipes=recipes)
        ctx.pin_calibrated("USD", *solved) if jac else ctx.pin_calibrated("USD", solved)
        return ctx

    ladder = [v for _, v in b.value(context(rows, True)).measures([zz.Measure.par_dv01_bucketed()])
              ["PAR_DV01_BUCKETED"]]
    bumps = []
    for k in range(len(rows)):
        up, down = ([tuple(r[:3]) + (r[3] + (h if n == k else 0.0),) for n, r in enumerate(rows)] for h in (1e-4, -1e-4))
        bumps.append((b.npv(context(up, False)) - b.npv(context(down, False))) / 2)
    # The ladder's rows run in pillar order, the rows here by kind.
    assert sorted(ladder) == pytest.approx(sorted(bumps), rel=1e-6, abs=1e-4)
    assert sum(1 for v in bumps if abs(v) > 1.0) >= 3


O = zz.template_by_code("USD-SOFR-OIS")
YEAR_END = (D(2027, 12, 31), D(2028, 1, 3), 0.0480)


def closes(first, last):
    d = first
    while d <= last:
        if d.weekday() < 5:
            yield d
        d += DAY


def one_month_and_year_end(close):
    return [zz.OisRateHelper(O, close, "1M", 0.0428), zz.TurnRateHelper(*YEAR_END, "ACT/360")]


def assert_reprices_one_month_and_turn(ctx, curve, close):
    assert turn_rate(curve, YEAR_END[0], YEAR_END[1], 360) == pytest.approx(YEAR_END[2], abs=1e-12), close
    assert O.swap("1M").build_in(ctx).par_rate(ctx) == pytest.approx(0.0428, abs=1e-12), close


@pytest.mark.parametrize("close", list(closes(D(2027, 11, 24), D(2027, 12, 10))))
def test_a_year_end_turn_beside_a_one_month_ois_calibrates_at_each_door(close):
    # On 24-25 November the OIS pays on the turn's end: the two share that date.
    ctx = zz.MarketContext(close)
    curves, _ = ctx.calibrate("USD", one_month_and_year_end(close))
    assert_reprices_one_month_and_turn(ctx, curves.discount(), close)
    cal = zz.CurveCalibrator(close)
    for helper in one_month_and_year_end(close):
        cal.add_helper(helper)
    assert cal.calibrate().discount().discount(D(2028, 1, 10)) == pytest.approx(
        curves.discount().discount(D(2028, 1, 10)), rel=1e-13)


def test_two_helpers_of_one_kind_on_a_date_stay_refused():
    close = D(2027, 11, 24)
    twin = zz.TurnRateHelper(D(2027, 12, 30), D(2028, 1, 3), 0.05, "ACT/360")
    with pytest.raises(zz.KorvaneError, match="two helpers pin the same pillar date 2028-01-03"):
        zz.MarketContext(close).calibrate("USD", one_month_and_year_end(close) + [twin])


@pytest.mark.parametrize("code,ccy", [("GBP-SONIA-OIS", "GBP"), ("JPY-TONA-OIS", "JPY"), ("CHF-SARON-OIS", "CHF"),
                                      ("USD-SOFR-OIS", "USD"), ("EUR-ESTR-OIS", "EUR")])
def test_a_context_calibrated_from_ois_helpers_prices_its_own_swaps(code, ccy):
    t = zz.template_by_code(code)
    ctx = zz.MarketContext(REF)
    quotes = (("1Y", 0.01), ("2Y", 0.011), ("5Y", 0.012))
    ctx.calibrate(ccy, [zz.OisRateHelper(t, REF, n, q) for n, q in quotes])
    for tenor, q in quotes:
        assert t.swap(tenor).build_in(ctx).par_rate(ctx) == pytest.approx(q, abs=1e-12), (code, tenor)


@pytest.mark.parametrize("calibrated_before", [False, True])
def test_a_projection_pinned_by_hand_is_kept(calibrated_before):
    # The same final state however it was reached: a hand pin made over a
    # SONIA an earlier calibration placed is as much the user's as one made
    # before any calibration.
    t = zz.template_by_code("GBP-SONIA-OIS")
    helpers = [zz.OisRateHelper(t, REF, n, q) for n, q in (("1Y", .01), ("2Y", .011))]
    ctx = zz.MarketContext(REF)
    if calibrated_before:
        ctx.calibrate("GBP", helpers)
    hand = zz.DiscountCurve.from_zero_rates(REF, [(D(2036, 3, 16), 0.02)])
    ctx.pin_projection("GBP-SONIA", hand)
    curves, _ = ctx.calibrate("GBP", helpers)
    swap = t.swap("2Y").build_in(ctx)
    assert swap.par_rate(ctx) != pytest.approx(0.011, abs=1e-6)
    fut = zz.FuturesRateHelper(D(2026, 6, 17), D(2026, 9, 16), 96.0, 0.0, "ACT/365.FIXED", index="GBP-SONIA")
    with pytest.raises(zz.KorvaneError, match="projects off a curve pinned by hand"):
        ctx.calibrate("GBP", helpers + [fut])
    # Pinned back on the calibrated curve, SONIA is the calibration's again.
    ctx.pin_projection("GBP-SONIA", curves.discount())
    ctx.calibrate("GBP", helpers)
    assert t.swap("2Y").build_in(ctx).par_rate(ctx) == pytest.approx(0.011, abs=1e-12)


@pytest.mark.parametrize("code,key,own", [("USD-SOFR-OIS", "EUR", "USD"), ("EUR-ESTR-OIS", "USD", "EUR"),
                                          ("GBP-SONIA-OIS", "JPY", "GBP")])
def test_a_context_refuses_helpers_of_another_currency(code, key, own):
    t = zz.template_by_code(code)
    ctx = zz.MarketContext(REF)
    helpers = [zz.OisRateHelper(t, REF, n, q) for n, q in (("1Y", .04), ("2Y", .038), ("5Y", .0365))]
    # The helper named is the shortest, whatever the order given.
    for listed in (helpers, helpers[::-1]):
        with pytest.raises(zz.KorvaneError, match=f"^the OIS helper on \\w+ 1Y quoted 0.04 is a {own} instrument, "
                                                  f"but the calibration solves {key}'s curves"):
            ctx.calibrate(key, listed)
    with pytest.raises(zz.KorvaneError, match="no discount curve|not pinned|no curve"):
        t.swap("5Y").build_in(ctx).par_rate(ctx)
    # A turn names no currency and is accepted beside helpers of the key's own.
    usd = [zz.OisRateHelper(O, REF, n, q) for n, q in (("1Y", .04), ("2Y", .038))]
    ctx.calibrate("USD", usd + [zz.TurnRateHelper(D(2026, 12, 31), D(2027, 1, 4), 0.045, "ACT/360")])


@pytest.mark.parametrize("discount,projection", [("USD-SOFR-OIS", None), (None, "USD-LIBOR-3M-IRS")])
def test_a_recipe_refuses_pillars_of_another_currency(discount, projection):
    # The bundle carries the recipe's currency: a SOFR pillar in an EUR
    # recipe would pass the pin's key check as an EUR curve.
    recipe = zz.CurveRecipe("EUR").discount(discount or "EUR-ESTR-OIS", ["1Y", "2Y"])
    rows = [("OIS", discount or "EUR-ESTR-OIS", t, q) for t, q in (("1Y", .03), ("2Y", .031))]
    if projection:
        recipe = recipe.projection("USD-LIBOR-3M", projection, ["2Y"])
        rows.append(("IRS", projection, "2Y", .04))
    else:
        recipe = recipe.self_discounting("EUR-ESTR")
    with pytest.raises(zz.KorvaneError, match=f"pillar (OIS|IRS) {discount or projection} .* quotes a USD "
                                              "instrument, but the EUR recipe solves EUR's curves"):
        zz.calibrate_curves("EUR", REF, rows, recipes=book("EUR", recipe))


def calibrated_by(door, helpers, peers=None, fx=None):
    calibrator = zz.CurveCalibrator(REF)
    for helper in helpers:
        calibrator.add_helper(helper)
    if peers:
        calibrator.with_peers(peers)
        calibrator.with_fx(fx)
    return calibrator.calibrate() if door == "calibrate" else calibrator.calibrate_lm()[0]


NEW_YEAR = zz.TurnRateHelper(D(2026, 12, 31), D(2027, 1, 4), 0.045, "ACT/360")


@pytest.mark.parametrize("door", ["calibrate", "calibrate_lm"])
def test_a_calibrator_bundle_is_pinned_only_under_keys_of_its_helpers_currency(door):
    # A turn names no currency: the bundle carries the OIS helpers' USD.
    bundle = calibrated_by(door, [zz.OisRateHelper(O, REF, t, q) for t, q in (("1Y", .04), ("2Y", .038))]
                           + [NEW_YEAR])
    ctx = zz.MarketContext(REF)
    for key, text in (("EUR", "cash\\(EUR\\)"), (("EUR", "USD"), "EUR-in-USD")):
        with pytest.raises(zz.KorvaneError, match=f"^the bundle was calibrated for USD cash flows and cannot be "
                                                  f"pinned under the key {text}"):
            ctx.pin_calibrated(key, bundle)
    with pytest.raises(zz.KorvaneError, match="no discount curve|not pinned"):
        zz.template_by_code("EUR-ESTR-OIS").swap("2Y").build_in(ctx).par_rate(ctx)
    ctx.pin_calibrated("USD", bundle)
    assert O.swap("2Y").build_in(ctx).par_rate(ctx) == pytest.approx(.038, abs=1e-12)


def test_a_calibrator_of_fx_swaps_carries_the_currency_of_the_curve_it_solves():
    def flat(rate):
        return zz.DiscountCurve.from_zero_rates(REF, [(D(2036, 3, 16), rate)])
    peers = zz.PeerCurves().with_discount(zz.Currency("USD"), flat(.04)).with_discount(zz.Currency("EUR"), flat(.025))
    fx = zz.ExchangeRateManager()
    fx.add(zz.ExchangeRate("EUR", "USD", 1.10))
    swaps = [zz.FxSwapHelper("EUR-USD-FXSWAP", REF, t, q) for t, q in (("3M", 1.1043), ("1Y", 1.1170))]
    bundle = calibrated_by("calibrate", swaps, peers, fx)
    ctx = zz.MarketContext(REF)
    with pytest.raises(zz.KorvaneError, match="calibrated for EUR cash flows and cannot be pinned under the key "
                                              "cash\\(USD\\)"):
        ctx.pin_calibrated("USD", bundle)
    ctx.pin_calibrated(("EUR", "USD"), bundle)


FLAT_USD = zz.DiscountCurve.from_zero_rates(REF, [(D(2046, 3, 16), 0.03)])
MIXED = "but the OIS helper on SOFR 1Y quoted 0.04 is a USD instrument: one calibration solves one currency's curves"


@pytest.mark.parametrize("door, refusal", [
    ("calibrate", MIXED),
    ("calibrate_lm", MIXED),
    ("calibrate_curve", MIXED),
    ("calibrate_spread_curve", MIXED),
    ("context", "but the calibration solves USD's curves"),
])
def test_helpers_of_two_currencies_are_refused_at_every_helper_door(door, refusal):
    # The turn names none and is passed over; the helpers are read in one order, so the refusal names the
    # shortest USD swap and the ESTR swap in every order they are given.
    estr = zz.template_by_code("EUR-ESTR-OIS")
    helpers = [NEW_YEAR, zz.OisRateHelper(O, REF, "1Y", .04), zz.OisRateHelper(estr, REF, "2Y", .021),
               zz.OisRateHelper(O, REF, "2Y", .038)]
    for listed in (helpers, helpers[::-1], helpers[2:] + helpers[:2]):
        with pytest.raises(zz.KorvaneError, match=f"^the OIS helper on ESTR 2Y quoted 0.021 is a EUR instrument, "
                                                  f"{refusal}"):
            if door == "context":
                zz.MarketContext(REF).calibrate("USD", listed)
            elif door == "calibrate_curve":
                zz.calibrate_curve(REF, listed)
            elif door == "calibrate_spread_curve":
                zz.calibrate_spread_curve(REF, FLAT_USD, listed)
            else:
                calibrated_by(door, listed)


@pytest.mark.parametrize("options", [{}, {"smoothing": 0.0}])
def test_the_free_doors_refuse_one_curve_through_two_currencies_quotes(options):
    # Solved, the ESTR 10Y would be the USD 10Y swap's par rate: both free doors, on either solver, refuse the
    # list before solving, with the calibrator's text.
    estr = zz.template_by_code("EUR-ESTR-OIS")
    helpers = [zz.OisRateHelper(O, REF, "1Y", 0.04), zz.OisRateHelper(O, REF, "2Y", 0.038),
               zz.OisRateHelper(estr, REF, "10Y", 0.022)]
    text = ("the OIS helper on ESTR 10Y quoted 0.022 is a EUR instrument, but the OIS helper on SOFR 1Y quoted 0.04 is "
            "a USD instrument: one calibration solves one currency's curves, pinned under keys of that currency "
            "alone — calibrate the EUR and USD helpers apart")
    for solve in (lambda: zz.calibrate_curve(REF, helpers, **options),
                  lambda: zz.calibrate_spread_curve(REF, FLAT_USD, helpers, **options)):
        with pytest.raises(zz.KorvaneError) as refused:
            solve()
        assert str(refused.value) == text
    assert zz.calibrate_curve(REF, helpers[:2] + [NEW_YEAR], **options).discount(D(2027, 3, 16)) > 0


def sofr_context(close, first_print, skip=None):
    ctx = zz.MarketContext(close)
    d = first_print
    center = zz.Calendar.center("USNY.SOFR")
    while d < close:
        if center.is_business_day(d) and d != skip:
            ctx.set_fixing("USD-SOFR", d, 0.043)
        d += DAY
    return ctx


@pytest.mark.parametrize("start,end", [(D(2027, 9, 15), D(2027, 12, 15)), (D(2027, 12, 15), D(2028, 3, 15))])
def test_a_sofr_future_with_its_index_joins_the_discount_curve(start, end):
    close = D(2027, 11, 24)
    ctx = sofr_context(close, D(2027, 9, 15))
    fut = zz.FuturesRateHelper(start, end, 95.76, 0.0, "ACT/360", index="USD-SOFR")
    helpers = [zz.OisRateHelper(O, close, "1M", 0.0428), fut, zz.OisRateHelper(O, close, "1Y", 0.040),
               zz.OisRateHelper(O, close, "5Y", 0.0365)]
    curves, _ = ctx.calibrate("USD", helpers)
    assert len(curves.discount().pillars()) - 1 == 4 and curves.dropped_pillars() == []
    product = (zz.Product("USD-SOFR-3M-FUT", "3M").with_effective_date(start).with_fixed_rate(95.76)
               .with_contracts(1).build_in(ctx))
    assert product.par_rate(ctx) == pytest.approx(0.0424, abs=1e-10)


@pytest.mark.parametrize("late", [D(2027, 9, 15), D(2027, 11, 19), D(2027, 11, 23)])
def test_a_late_print_in_a_futures_period_is_projected_off_the_solved_curve_under_the_flag(late):
    close, start, end = D(2027, 11, 24), D(2027, 9, 15), D(2027, 12, 15)

    def calibrate(ctx):
        fut = zz.FuturesRateHelper(start, end, 95.76, 0.0, "ACT/360", index="USD-SOFR")
        return ctx.calibrate("USD", [zz.OisRateHelper(O, close, "1M", 0.0428), fut,
                                     zz.OisRateHelper(O, close, "1Y", 0.040), zz.OisRateHelper(O, close, "5Y", 0.0365)])

    def future_rate(ctx):
        return (zz.Product("USD-SOFR-3M-FUT", "3M").with_effective_date(start).with_fixed_rate(95.76)
                .with_contracts(1).build_in(ctx).par_rate(ctx))

    ctx = sofr_context(close, start, skip=late)
    with pytest.raises(zz.KorvaneError, match=f"no fixing for index SOFR on {late.isoformat()}, which is already past"):
        calibrate(ctx)
    ctx.allow_projected_past_resets()
    curves, _ = calibrate(ctx)
    assert len(curves.discount().pillars()) - 1 == 4 and curves.dropped_pillars() == []
    assert future_rate(ctx) == pytest.approx(0.0424, abs=1e-10)
    # The print the helper projected is the curve's rate over as many days
    # from the close (the curve reaches back no further): stored at that
    # rate, the same quotes solve the same curve without the flag.
    days = 1
    while not zz.Calendar.center("USNY.SOFR").is_business_day(late + days * DAY):
        days += 1
    projected = (1 / curves.discount().discount(close + days * DAY) - 1) * 360 / days
    assert projected != pytest.approx(0.043, abs=1e-5)
    printed = sofr_context(close, start)
    printed.set_fixing("USD-SOFR", late, projected)
    again, _ = calibrate(printed)
    for pillar in (D(2027, 12, 15), D(2028, 11, 24), D(2032, 11, 24)):
        assert again.discount().discount(pillar) == pytest.approx(curves.discount().discount(pillar), rel=1e-13)
    assert future_rate(printed) == pytest.approx(0.0424, abs=1e-10)


def test_a_future_on_a_hand_pinned_projection_is_refused_naming_the_pin():
    # No recipe places SONIA: the OIS helpers' index would join the solved
    # curve, but its projection was pinned by hand and is kept, so a future on
    # it would solve a curve the context does not use.
    ctx = zz.MarketContext(REF)
    ctx.pin_projection("GBP-SONIA", zz.DiscountCurve.from_zero_rates(REF, [(D(2030, 1, 2), 0.04)]))
    fut = zz.FuturesRateHelper(D(2026, 6, 17), D(2026, 9, 16), 96.0, 0.0, "ACT/365.FIXED", index="GBP-SONIA")
    sonia = zz.template_by_code("GBP-SONIA-OIS")
    later = zz.FuturesRateHelper(D(2026, 9, 16), D(2026, 12, 16), 96.1, 0.0, "ACT/365.FIXED", index="GBP-SONIA")
    helpers = [later, zz.OisRateHelper(sonia, REF, "1Y", 0.040), fut]
    # The earlier future is named in every order the helpers are given.
    for listed in (helpers, helpers[::-1]):
        with pytest.raises(zz.KorvaneError, match="^the futures helper from 2026-06-17 to 2026-09-16 on SONIA quoted "
                                                  "96.0 pins the curve of SONIA, which this context projects off a "
                                                  "curve pinned by hand"):
            ctx.calibrate("GBP", listed)


def test_a_recipe_curve_left_out_for_want_of_quotes_is_named_once():
    q = [("OIS", "EUR-ESTR-OIS", t, r) for t, r in (("2Y", .0205), ("5Y", .0225), ("10Y", .0248))]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        curves = zz.calibrate_curves("EUR", REF, q)
    texts = [str(w.message) for w in caught]
    assert len(texts) == 1
    assert "EUR-EURIBOR-3M's forward curve (2 pillars) was not calibrated" in texts[0]
    assert "solved from the recipe's 2 pillars alone" in texts[0]
    assert curves.dropped_pillars() == []
    # Rows on every curve: no word of a curve left out.
    q += [("IRS", "EUR-EURIBOR-3M-IRS", t, r) for t, r in (("2Y", .023), ("5Y", .025))]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        zz.calibrate_curves("EUR", REF, q)
    assert all("not calibrated" not in str(w.message) for w in caught)


# Each quote of a calibration reports under the pillar its quote solves. A turn ending on the pillar of a helper of
# another kind is solved at its start (or at the start of the turns running into it back to back) and reports
# there; a turn that shares no date reports at its end.
LADDER = zz.Measure.par_dv01_bucketed()
SHARED_CLOSE = D(2027, 11, 24)  # the 1M OIS pays on 2028-01-03, the year-end turn's end


def labelled_helpers(close, turns, quotes):
    return ([zz.OisRateHelper(O, close, "1M", quotes[0])]
            + [zz.TurnRateHelper(s, e, q, "ACT/360") for (s, e), q in zip(turns, quotes[1:-1])]
            + [zz.OisRateHelper(O, close, "1Y", quotes[-1])])


def helper_context(door, close, helpers):
    """The context with the helpers' curves pinned, and their Jacobian."""
    ctx = zz.MarketContext(close)
    if door == "context":
        return ctx, ctx.calibrate("USD", helpers)[1]
    # A smoothing term, however small, routes the calibrator to least squares.
    cal = zz.CurveCalibrator(close, smoothing=0.0 if door == "least squares" else None)
    for helper in helpers:
        cal.add_helper(helper)
    curves, jacobian = cal.calibrate_lm()
    ctx.pin_calibrated("USD", curves, jacobian)
    return ctx, jacobian


def one_month_book(close, start=D(2027, 12, 1)):
    b = zz.Book("x", "USD")
    b.book(zz.Product("USD-SOFR-OIS", "1M").with_effective_date(start).with_notional(1e9).with_fixed_rate(0.04),
           id="T", counterparty="C", trade_date=close)
    return b


def bumped(b, quotes, context_of):
    """Per quote, the book's value per bp of it by central bump-and-recalibrate."""
    out = []
    for k in range(len(quotes)):
        up, down = ([q + (h if n == k else 0.0) for n, q in enumerate(quotes)] for h in (1e-4, -1e-4))
        out.append((b.npv(context_of(up)) - b.npv(context_of(down))) / 2)
    return out


LABEL_CASES = {
    # turns, the label of each turn's quote
    "year end on the 1M OIS's date": ([(D(2027, 12, 31), D(2028, 1, 3))], ["discount:2027-12-31"]),
    "two turns back to back into it": ([(D(2027, 12, 29), D(2027, 12, 31)), (D(2027, 12, 31), D(2028, 1, 3))],
                                       ["discount:2027-12-31", "discount:2027-12-29"]),
    "a turn sharing no date": ([(D(2027, 12, 29), D(2027, 12, 30))], ["discount:2027-12-30"]),
}


@pytest.mark.parametrize("door", ["context", "calibrator", "least squares"])
@pytest.mark.parametrize("case", list(LABEL_CASES))
def test_each_quote_reports_under_the_pillar_it_solves(door, case):
    turns, turn_labels = LABEL_CASES[case]
    quotes = [0.0428] + [0.048 + 0.001 * n for n in range(len(turns))] + [0.042]

    def context_of(q):
        return helper_context(door, SHARED_CLOSE, labelled_helpers(SHARED_CLOSE, turns, q))

    ctx, jacobian = context_of(quotes)
    b = one_month_book(SHARED_CLOSE)
    ladder = b.value(ctx).measures([LADDER])["PAR_DV01_BUCKETED"]
    labels = [label for label, _ in ladder]
    # One row per quote in the helpers' order, each under a label of its own.
    assert labels[0] == "discount:2028-01-03" and labels[1:-1] == turn_labels
    assert len(set(labels)) == len(labels) == len(quotes)
    # The label is the pillar the quote solves: each is a row of the Jacobian, a pillar of the solved curve.
    columns = next(iter(jacobian.to_dict().values()))
    assert [f"{role}:{date}" for role, date, _ in columns] == labels
    assert {f"{role}:{date}" for role, date in jacobian.to_dict()} == set(labels)
    assert [label for label, _ in b.risk(ctx).par_rate_sensitivities(jacobian)] == labels
    assert [v for _, v in ladder] == pytest.approx(bumped(b, quotes, lambda q: context_of(q)[0]), rel=1e-6, abs=1e-4)


def test_a_turn_inside_a_meeting_window_reports_at_its_start():
    # The turn 16-17 June ends on the meeting window's end, the pillar of the window's quote.
    recipe, rows = step_front_end("USD", [(D(2026, 6, 16), D(2026, 6, 17))], meetings=3)
    recipes = book("USD", recipe)

    def context(quotes, close=REF):
        ctx = zz.MarketContext(close, recipes=recipes)
        ctx.pin_calibrated("USD", *zz.calibrate_curves("USD", close, quotes, recipes=recipes, jacobian=True))
        return ctx

    b = one_month_book(REF, start=D(2026, 6, 1))
    ladder = b.value(context(rows)).measures([LADDER])["PAR_DV01_BUCKETED"]
    labels = [label for label, _ in ladder]
    assert len(set(labels)) == len(labels) == len(rows)
    # The ladder runs in the order of the pillars' maturities, the turn's beside the window it lies in (ending
    # on 17 June); the rows run by kind.
    assert labels[1:3] == ["discount:2026-06-17", "discount:2026-06-16"]
    bumps = bumped(b, [r[3] for r in rows], lambda q: context([r[:3] + (v,) for r, v in zip(rows, q)]))
    by_row = [0, 1, 3, 2, 4, 5, 6]  # the ladder's k-th row is rows[by_row[k]]
    assert [v for _, v in ladder] == pytest.approx([bumps[k] for k in by_row], rel=1e-6, abs=1e-4)
    # Two closes holding the turn: one move per quote, the turn's under its own date.
    moved = [r[:3] + (r[3] + 1e-4 * n,) for n, r in enumerate(rows)]
    diff = zz.market_quote_diff(context(rows), context(moved, REF + DAY))
    assert [f"discount:{maturity}" for _, maturity, *_ in diff] == sorted(labels)
    assert diff[1][1:] == ("2026-06-16", 0.047, 0.047 + 3e-4, pytest.approx(3e-4, abs=1e-15))


def test_a_quote_diff_and_its_explain_pair_the_shared_date_turn_with_its_own_risk():
    # 24 and 25 November both hold the turn on the 1M OIS's date.
    quotes = {SHARED_CLOSE: [0.0428, 0.048, 0.042], SHARED_CLOSE + DAY: [0.0430, 0.049, 0.0421]}
    year_end = [(D(2027, 12, 31), D(2028, 1, 3))]
    base, target = (helper_context("context", close, labelled_helpers(close, year_end, q))[0]
                    for close, q in quotes.items())
    diff = zz.market_quote_diff(base, target)
    assert [(m, b, t) for _, m, b, t, _ in diff] == [("2027-12-31", 0.048, 0.049), ("2028-01-03", 0.0428, 0.043),
                                                     ("2028-12-01", 0.042, 0.0421)]
    b = one_month_book(SHARED_CLOSE)
    ladder = dict(b.value(base).measures([LADDER])["PAR_DV01_BUCKETED"])
    reconciled = zz.reconcile_explain(b.explain(base, target), b.risk(base), base, target)
    for _, maturity, delta, move, first, _ in reconciled.predicted_entries():
        # Each quote's move meets its own delta (per unit of quote; the ladder is per bp).
        assert delta * 1e-4 == pytest.approx(ladder[f"discount:{maturity}"], rel=1e-12)
        assert first == pytest.approx(delta * move, rel=1e-12)


YEAR_END_WINDOW = [(D(2027, 12, 31), D(2028, 1, 3))]
UNSHARED_CLOSE = SHARED_CLOSE - DAY  # the 1M OIS pays on 2027-12-29


# The 1M OIS pays on the turn's end on the 24th and 25th, on 2027-12-29 on the 23rd and on 2028-01-04 on the 26th.
@pytest.mark.parametrize("closes", [(UNSHARED_CLOSE, SHARED_CLOSE), (SHARED_CLOSE + DAY, SHARED_CLOSE + 2 * DAY)])
def test_a_turn_pairs_with_itself_across_closes_sharing_its_end_on_one_alone(closes):
    # The turn's label moves between its end and its start as the 1M OIS comes to pay on its end or leaves it; the
    # diff still pairs the turn with itself, once, and its explain takes the base close's own ladder row.
    quotes = dict(zip(closes, ([0.0428, 0.048, 0.042], [0.0430, 0.0495, 0.0421])))
    (base, _), (target, _) = (helper_context("context", close, labelled_helpers(close, YEAR_END_WINDOW, q))
                                     for close, q in quotes.items())
    turn_label = "2028-01-03" if closes[0] == UNSHARED_CLOSE else "2027-12-31"
    diff = zz.market_quote_diff(base, target)
    assert len(diff) == 3
    turn = [row for row in diff if row[1] == turn_label and row[2] == 0.048]
    assert [row[2:4] for row in turn] == [(0.048, 0.0495)]
    assert turn[0][4] == pytest.approx(0.0015, abs=1e-15)
    assert sorted(row[2] for row in diff) == sorted(quotes[closes[0]])
    b = one_month_book(closes[0])
    ladder = b.value(base).measures([LADDER])["PAR_DV01_BUCKETED"]
    assert len(dict(ladder)) == len(ladder) == 3
    reconciled = zz.reconcile_explain(b.explain(base, target), b.risk(base), base, target)
    entries = reconciled.predicted_entries()
    assert len(entries) == 3
    for _, maturity, delta, move, first, _ in entries:
        assert delta * 1e-4 == pytest.approx(dict(ladder)[f"discount:{maturity}"], rel=1e-12)
        assert first == pytest.approx(delta * move, rel=1e-12)
    (turn_entry,) = [e for e in entries if e[3] == pytest.approx(0.0015, abs=1e-15)]
    assert turn_entry[1] == turn_label
    assert turn_entry[4] == pytest.approx(dict(ladder)[f"discount:{turn_label}"] * 1e4 * 0.0015, rel=1e-12)


def test_a_jacobian_pinned_again_keeps_its_turns_window():
    # The calibration's Jacobian taken out and pinned with its curves into a fresh context, attached without a key
    # into another, and cloned: each still pairs the turn with itself on a close where it shares no date.
    curves, jacobian = zz.MarketContext(SHARED_CLOSE).calibrate(
        "USD", labelled_helpers(SHARED_CLOSE, YEAR_END_WINDOW, [0.0428, 0.048, 0.042]))
    pinned = zz.MarketContext(SHARED_CLOSE)
    pinned.pin_calibrated("USD", curves, jacobian)
    attached = zz.MarketContext(SHARED_CLOSE)
    attached.attach_jacobian(jacobian)
    later, _ = helper_context("context", UNSHARED_CLOSE, labelled_helpers(UNSHARED_CLOSE, YEAR_END_WINDOW,
                                                                         [0.0428, 0.049, 0.042]))
    unkeyed = zz.MarketContext(UNSHARED_CLOSE)
    unkeyed.attach_jacobian(helper_context("context", UNSHARED_CLOSE, labelled_helpers(
        UNSHARED_CLOSE, YEAR_END_WINDOW, [0.0428, 0.049, 0.042]))[1])
    for base, target in ((pinned, later), (pinned.clone(), later), (attached, unkeyed)):
        diff = zz.market_quote_diff(base, target)
        assert [(m, round(move, 12)) for _, m, _, _, move in diff] == [
            ("2027-12-31", 0.001), ("2028-01-03", 0.0), ("2028-12-01", 0.0)]
