"""The cross-currency swap class: construction, FX-index resets, cashflow rows and refusals."""

from datetime import date

import pytest

import zadezozad as zz

TODAY = date(2026, 1, 9)
SPOT = 1.0875


def _curve(rate):
    return zz.DiscountCurve.from_zero_rates(TODAY, [(date(2027, 1, 11), rate), (date(2036, 1, 9), rate + 0.004)])


def _context():
    ctx = zz.MarketContext(TODAY)
    ctx.pin_discount(("EUR", "USD"), _curve(0.02))
    ctx.pin_discount("USD", _curve(0.035))
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", SPOT))
    return ctx


def _dates(start, quarters):
    out = [start]
    for q in range(1, quarters + 1):
        month = start.month - 1 + 3 * q
        out.append(date(start.year + month // 12, month % 12 + 1, start.day))
    return out


def _swap(start=date(2026, 1, 13), quarters=8, **kwargs):
    dates = _dates(start, quarters)
    return zz.CrossCurrencySwap(dates, dates, 1e7 * SPOT, 1e7, "USD", "EUR", 1 / SPOT, "ACT/360", "ACT/360", **kwargs)


def test_defaults_quote_and_reset_the_receive_leg():
    ctx = _context()
    constant = _swap()
    fair = constant.fair_basis_spread(ctx)
    assert _swap(recv_spread=fair).npv(ctx) == pytest.approx(0.0, abs=1e-6)
    # Quoting the pay leg: its marginal is minus its annuity.
    pay_fair = _swap(spread_leg="pay").fair_basis_spread(ctx)
    assert _swap(spread_leg="pay", pay_spread=pay_fair).npv(ctx) == pytest.approx(0.0, abs=1e-6)
    # The default resetting leg is the quoted receive leg: the marginal takes its reset notionals.
    resetting = _swap(mtm_resetting=True)
    fair = resetting.fair_basis_spread(ctx)
    assert _swap(mtm_resetting=True, recv_spread=fair).npv(ctx) == pytest.approx(0.0, abs=1e-6)
    rows = constant.cashflows(ctx)
    assert {row["kind"] for row in rows} == {"coupon", "principal"}
    assert all("fixing_date" not in row for row in rows)
    assert (constant.pay_ccy, constant.recv_ccy) == ("USD", "EUR")


def _stored(*fixings, projected=True):
    """The swap's market with the pair's fixings stored as (key, date, rate); its legs name no rate index, so
    their coupons under way project unless `projected` is off. A stored fixing is read the same either way."""
    ctx = _context()
    if projected:
        ctx.allow_projected_past_resets()
    for key, day, rate in fixings:
        ctx.set_fixing(key, day, rate)
    return ctx


PAST = date(2025, 10, 9)  # the seasoned swap's first reset; its second fixes today


def test_fx_index_resets_read_the_pairs_fixings_from_either_series():
    seasoned = _swap(date(2025, 10, 13), 8, mtm_resetting=True, variable_leg="pay",
                     fx_index=zz.FxIndex("EUR", "USD", "GBLO"))
    pair = _stored(("FX-EURUSD", PAST, 1.071), ("FX-EURUSD", TODAY, 1.0869))
    reversed_pair = _stored(("FX-USDEUR", PAST, 1 / 1.071), ("FX-USDEUR", TODAY, 1 / 1.0869))
    today_missing = _stored(("FX-EURUSD", PAST, 1.071))
    past_missing = _stored(("FX-EURUSD", TODAY, 1.0869), projected=False)

    def resets(ctx):
        return [(row["rate"], row["published"]) for row in seasoned.cashflows(ctx) if row["kind"] == "fx_reset"]

    value = seasoned.npv(pair)
    assert resets(pair)[:3] == [(1.071, True), (1.0869, True), (pytest.approx(resets(pair)[2][0]), False)]
    assert seasoned.risk_in(pair).npv == pytest.approx(value, rel=1e-14)
    # Stored the other way round, the same fixings give the same swap.
    assert seasoned.npv(reversed_pair) == pytest.approx(value, rel=1e-12)
    assert [rate for rate, _ in resets(reversed_pair)[:2]] == pytest.approx([1.071, 1.0869], rel=1e-15)
    # Without today's fixing the reset today is the forward for its value date, as FxForward gives it.
    forward = zz.FxForward("EUR", "USD", 1.0, 1.0, value_date=date(2026, 1, 13)).fair_forward_rate(today_missing)
    assert resets(today_missing)[1] == (pytest.approx(forward, rel=1e-15), False)
    assert seasoned.npv(today_missing) == pytest.approx(
        seasoned.npv(_stored(("FX-EURUSD", PAST, 1.071), ("FX-EURUSD", TODAY, forward))), abs=1e-6)
    # A past one missing is refused naming the pair and the date, unless projected past resets are allowed.
    with pytest.raises(zz.KorvaneError, match="^no published FX fixing for index FX-EURUSD on elapsed fixing date "
                                              "2025-10-09"):
        seasoned.npv(past_missing)
    past_missing.allow_projected_past_resets()
    today_rate = zz.FxForward("EUR", "USD", 1.0, 1.0, value_date=TODAY).fair_forward_rate(past_missing)
    assert resets(past_missing)[0] == (pytest.approx(today_rate, rel=1e-15), False)
    # Both series stored and disagreeing is refused naming both keys.
    with pytest.raises(zz.KorvaneError, match="^the FX fixings of EURUSD on 2025-10-09 disagree: FX-EURUSD holds "
                                              "1.071 and FX-USDEUR holds"):
        seasoned.npv(_stored(("FX-EURUSD", PAST, 1.071), ("FX-USDEUR", PAST, 1 / 1.0712)))
    # An inverted index reads the same fixings inverted.
    inverted = _swap(date(2025, 10, 13), 8, mtm_resetting=True, variable_leg="pay",
                     fx_index=zz.FxIndex("USD", "EUR", "GBLO"))
    for ctx in (pair, reversed_pair):
        assert inverted.npv(ctx) == pytest.approx(value, abs=1e-6)


@pytest.mark.parametrize("make, method, message", [
    (lambda: _swap(mtm_resetting=True, fx_index=zz.FxIndex("EUR", "USD")), "npv",
     "^no MtM reset convention is published for FX pair EURUSD"),
    (lambda: _swap(mtm_resetting=True, fx_index=zz.FxIndex("EUR", "USD")), "risk_in",
     "^fx index mismatch: no MtM reset convention is published for FX pair EURUSD"),
    (lambda: _swap(mtm_resetting=True, fx_index=zz.FxIndex("GBP", "USD", "GBLO")), "cashflows",
     "^fx index mismatch: index observes GBPUSD but the swap resets USD\u2192EUR$"),
    (lambda: _swap(mtm_resetting=True, fx_index=zz.FxIndex("GBP", "USD", "GBLO")), "risk_in",
     "^fx index mismatch: index observes GBPUSD but the swap resets USD\u2192EUR$"),
    (lambda: _swap(collateral="EUR"), "npv", "^no discount curve pinned for collateral USD-in-EUR(; |$)"),
    (lambda: _swap(date(2025, 10, 13), 8, mtm_resetting=True, variable_leg="pay"), "npv",
     "^the pay leg of the USD/EUR cross-currency swap resets on 2025-10-13, before the valuation date"),
])
def test_pricing_refusals(make, method, message):
    with pytest.raises(zz.KorvaneError, match=message):
        getattr(make(), method)(_context())


def test_construction_refusals():
    with pytest.raises(zz.KorvaneError, match="^leg schedule is empty"):
        zz.CrossCurrencySwap([date(2026, 1, 13)], _dates(date(2026, 1, 13), 4), 1.0, 1.0, "USD", "EUR", 0.9,
                             "ACT/360", "ACT/360")
    with pytest.raises(zz.KorvaneError, match="EURIBOR"):
        _swap(pay_index="EURIBOR")
    with pytest.raises(zz.KorvaneError, match="fx_spot NaN must be a positive finite rate"):
        _swap().__class__(_dates(date(2026, 1, 13), 4), _dates(date(2026, 1, 13), 4), 1.0, 1.0, "USD", "EUR",
                          float("nan"), "ACT/360", "ACT/360")
    # An unrelated index on a constant-notional swap is never read.
    assert _swap(fx_index=zz.FxIndex("GBP", "USD")).npv(_context()) == pytest.approx(_swap().npv(_context()))


def test_explicit_curves():
    swap = _swap(mtm_resetting=True, variable_leg="pay")
    value = swap.npv_with(_curve(0.035), _curve(0.02), SPOT)
    assert value == pytest.approx(swap.npv(_context()), rel=1e-9)
    fair = swap.fair_basis_spread_with(_curve(0.035), _curve(0.02), SPOT)
    assert _swap(mtm_resetting=True, variable_leg="pay", recv_spread=fair).npv_with(
        _curve(0.035), _curve(0.02), SPOT) == pytest.approx(0.0, abs=1e-6)


def test_template_build_and_booking():
    ctx = _context()
    ctx.pin_projection("EUR-ESTR", _curve(0.021))
    ctx.pin_projection("USD-SOFR", _curve(0.036))
    # A spot-starting swap's first reset fixes today, two London days before spot: before the day's fixing is
    # stored it is the forward to spot, which the fixing then replaces.
    unfixed = zz.Product("EUR-USD-ESTR-SOFR-BASIS", "5Y").build_in(ctx)
    first = next(row for row in unfixed.cashflows(ctx) if row["kind"] == "fx_reset")
    assert (first["fixing_date"], first["published"]) == (TODAY, False)
    assert first["rate"] == pytest.approx(SPOT, rel=1e-15)
    before = unfixed.npv(ctx)
    fixed = ctx.clone()
    fixed.set_fixing("FX-EURUSD", TODAY, SPOT + 0.01)
    first = next(row for row in unfixed.cashflows(fixed) if row["kind"] == "fx_reset")
    assert (first["rate"], first["published"]) == (SPOT + 0.01, True)
    assert unfixed.npv(fixed) != pytest.approx(before, abs=1e-9)  # on a notional of one
    ctx.set_fixing("FX-EURUSD", TODAY, SPOT)
    assert unfixed.npv(ctx) == pytest.approx(before, abs=1e-6)
    product = zz.Product("EUR-USD-ESTR-SOFR-BASIS", "5Y").with_notional(1e7).with_fixed_rate(-0.0012)
    swap = product.build_in(ctx)
    assert isinstance(swap, zz.CrossCurrencySwap)
    assert (swap.pay_ccy, swap.recv_ccy) == ("EUR", "USD")
    # The quote sits on the EUR leg: at the fair spread the swap is worth nothing.
    fair = swap.fair_basis_spread(ctx)
    at_fair = zz.Product("EUR-USD-ESTR-SOFR-BASIS", "5Y").with_notional(1e7).with_fixed_rate(-0.0012 + fair)
    assert at_fair.build_in(ctx).npv(ctx) == pytest.approx(0.0, abs=1e-6)
    book = zz.Book("xccy", "USD")
    book.book(product, id="X1", counterparty="", trade_date=TODAY)
    result = book.value(ctx)
    assert result.npv == pytest.approx(swap.npv(ctx) * ctx.convert(1.0, "EUR", "USD"), rel=1e-12)
    with pytest.raises(zz.KorvaneError, match="^no FX spot for cross-currency build: EUR/USD$"):
        product.build_in(zz.MarketContext(TODAY))


def test_fixed_quoted_leg_has_no_fair_basis_spread():
    ctx = zz.MarketContext(TODAY)
    ctx.add_rate(zz.ExchangeRate("USD", "TRY", 43.0))
    ccs = zz.Product("TRY-USD-CCS", "2Y").with_notional(1e7).build_in(ctx)
    with pytest.raises(zz.KorvaneError, match="^fair basis spread requires a floating quoted leg$"):
        ccs.fair_basis_spread(ctx)


def _seasoned_context():
    ctx = _context()
    ctx.pin_projection("USD-SOFR", _curve(0.036))
    ctx.pin_projection("EUR-EURIBOR-3M", _curve(0.021))
    return ctx


def _feed_rate_fixings(ctx):
    # SOFR on every day of the coupon under way (days that are no SOFR
    # business day are never read), EURIBOR 3M two TARGET days before the start.
    day = date(2025, 10, 13)
    while day < TODAY:
        ctx.set_fixing("USD-SOFR", day, 0.0431)
        day = date.fromordinal(day.toordinal() + 1)
    ctx.set_fixing("EUR-EURIBOR-3M", date(2025, 10, 9), 0.0201)


@pytest.mark.parametrize("start", [date(2025, 10, 13), TODAY])  # a SOFR coupon under way, one starting today
def test_todays_published_sofr_fixing_is_read_once_stored(start):
    ctx = _seasoned_context()
    _feed_rate_fixings(ctx)
    ctx.set_fixing("EUR-EURIBOR-3M", date(2026, 1, 7), 0.0201)
    swap = _swap(start, 8, pay_index="SOFR", recv_index="EUR-EURIBOR-3M")
    projected = swap.npv(ctx)
    sofr = _curve(0.036)
    monday = date(2026, 1, 12)
    forward = (sofr.discount(TODAY) / sofr.discount(monday) - 1.0) / (3 / 360)
    ctx.set_fixing("USD-SOFR", TODAY, forward)  # the day's fixing at the curve's own forward changes nothing
    assert swap.npv(ctx) == pytest.approx(projected, abs=1e-6)
    ctx.set_fixing("USD-SOFR", TODAY, forward + 0.01)  # one percent more for three days, paid in USD
    assert projected - swap.npv(ctx) == pytest.approx(1e7 * SPOT * 0.01 * 3 / 360, rel=0.05)


def test_coupons_under_way_read_their_index_fixings():
    ctx = _seasoned_context()
    seasoned = _swap(date(2025, 10, 13), 8, pay_index="SOFR", recv_index="EUR-EURIBOR-3M")
    missing = "^no fixing for index SOFR on reset date 2025-10-14, which is already past"
    for method in ("npv", "cashflows", "fair_basis_spread"):
        with pytest.raises(zz.KorvaneError, match=missing):
            getattr(seasoned, method)(ctx)
    with pytest.raises(zz.KorvaneError, match="explicit curves carry no fixings"):
        seasoned.npv_with(_curve(0.035), _curve(0.02), SPOT, _curve(0.036), _curve(0.021))
    projected = ctx.clone()
    projected.allow_projected_past_resets()
    _feed_rate_fixings(ctx)
    value = seasoned.npv(ctx)
    assert value != pytest.approx(seasoned.npv(projected), abs=1.0)
    # The rows carry the amounts the value uses: discounted, they give it back.
    usd, eur = _curve(0.035), _curve(0.02)
    spot_date = date(2026, 1, 13)
    today_rate = SPOT * usd.discount(spot_date) / eur.discount(spot_date)
    rows = [row for row in seasoned.cashflows(ctx) if row["payment_date"] > TODAY]
    pay = sum(row["amount"] * usd.discount(row["payment_date"]) for row in rows if row["leg"] == "pay")
    recv = sum(row["amount"] * eur.discount(row["payment_date"]) for row in rows if row["leg"] == "receive")
    assert value == pytest.approx(today_rate * recv - pay, rel=1e-12)
    current = next(row for row in rows if row["leg"] == "receive" and row["kind"] == "coupon")
    assert current["amount"] == pytest.approx(1e7 * 0.0201 * 92 / 360, rel=1e-14)
    frame = seasoned.risk_in(ctx)
    assert frame.npv == pytest.approx(value, rel=1e-14)
    # At the fair spread the seasoned swap is worth nothing on the same fixings.
    fair = seasoned.fair_basis_spread(ctx)
    repriced = _swap(date(2025, 10, 13), 8, pay_index="SOFR", recv_index="EUR-EURIBOR-3M", recv_spread=fair)
    assert repriced.npv(ctx) == pytest.approx(0.0, abs=1e-6)


def test_a_leg_without_index_cannot_read_its_coupon_under_way():
    ctx = _context()
    seasoned = _swap(date(2025, 10, 13), 8)
    refusal = ("^the pay leg of the USD/EUR cross-currency swap has a coupon under way from 2025-10-13, reset before "
               "the valuation date 2026-01-09, and no rate index to read its fixing from \u2014 name the leg's index "
               r"\(pay_index\)$")
    for call in (lambda: seasoned.npv(ctx), lambda: seasoned.cashflows(ctx), lambda: seasoned.risk_in(ctx),
                 lambda: seasoned.npv_with(_curve(0.035), _curve(0.02), SPOT),
                 lambda: seasoned.fair_basis_spread_with(_curve(0.035), _curve(0.02), SPOT)):
        with pytest.raises(zz.KorvaneError, match=refusal.replace("^", "^(trade pricing failed: )?")):
            call()
    ctx.allow_projected_past_resets()
    assert seasoned.npv(ctx) == pytest.approx(seasoned.risk_in(ctx).npv, rel=1e-14)


@pytest.mark.parametrize("pay, recv, sign", [("USD", "EUR", 1.0), ("USD", "EUR", -1.0), ("EUR", "USD", 1.0),
                                               ("EUR", "USD", -1.0)])
def test_a_leg_without_index_projects_its_coupon_under_way_over_its_own_length(pay, recv, sign):
    # Valued 9 Jan, the coupons under way ran from 15 Dec (90 days to 15 Mar, 25 elapsed): each is taken at the
    # forward over 90 days from the curve's date, never at the forward clamped to it (its elapsed days at 0).
    dates = _dates(date(2025, 12, 15), 8)
    notional = {"USD": sign * 1e7 * SPOT, "EUR": sign * 1e7}
    fx = 1 / SPOT if pay == "USD" else SPOT
    swap = zz.CrossCurrencySwap(dates, dates, notional[pay], notional[recv], pay, recv, fx, "ACT/360", "ACT/360")
    curves = {"USD": _curve(0.035), "EUR": _curve(0.02)}
    with pytest.raises(zz.KorvaneError, match="no rate index to read its fixing from"):
        swap.npv(_stored(projected=False))
    ctx = _stored()
    rows = [row for row in swap.cashflows(ctx) if row["kind"] == "coupon" and row["payment_date"] == date(2026, 3, 15)]
    for row in rows:
        curve = curves[row["currency"]]
        forward = (curve.discount(TODAY) / curve.discount(date(2026, 4, 9)) - 1) * 360 / 90
        assert row["amount"] == pytest.approx(notional[row["currency"]] * forward * 90 / 360, rel=1e-12)
    assert {row["leg"] for row in rows} == {"pay", "receive"}
    if pay == "USD":
        usd = next(row["amount"] for row in rows if row["currency"] == "USD")
        assert usd == pytest.approx(sign * 94_259, abs=1.0)   # 10,875,000 x 3.467% x 90/360
    long = zz.CrossCurrencySwap(dates, dates, abs(notional[pay]), abs(notional[recv]), pay, recv, fx, "ACT/360",
                                "ACT/360")
    assert swap.npv(ctx) == pytest.approx(sign * long.npv(ctx), rel=1e-14)
    assert swap.risk_in(ctx).npv == pytest.approx(swap.npv(ctx), rel=1e-14)


def test_market_data_request_needs_no_fx_spot_and_lists_what_pricing_reads():
    recipes = zz.CurveRecipes.with_defaults()
    recipes.insert(("EUR", "USD"), zz.CurveRecipe("EUR").discount("EUR-USD-ESTR-SOFR-BASIS", ["1Y", "2Y"]))
    product = zz.Product("EUR-USD-ESTR-SOFR-BASIS", "2Y").with_notional(1e7).with_effective_date(date(2025, 10, 14))
    request = product.market_data_request(TODAY, recipes=recipes)
    book = zz.Book("xccy", "USD")
    book.book(product, id="X1", counterparty="", trade_date=date(2025, 10, 10))
    booked = book.market_data_request(TODAY, recipes=recipes)
    assert (booked.quotes, booked.fixings, booked.fx) == (request.quotes, request.fixings, request.fx)
    assert ("USD", "EUR") in request.fx
    # Priced on exactly the fixings asked for: every overnight day of the
    # coupons under way published by today (today's SOFR comes out tomorrow:
    # read once stored, never asked for), and the FX fixing of the elapsed reset.
    ctx = _seasoned_context()
    ctx.pin_projection("EUR-ESTR", _curve(0.021))
    for index, day in request.fixings:
        ctx.set_fixing(index, day, 1.16 if index == "FX-EURUSD" else 0.03)
    assert ("SOFR", date(2026, 1, 8)) in request.fixings and ("SOFR", TODAY) not in request.fixings
    assert book.value(ctx).npv == pytest.approx(product.build_in(ctx).npv(ctx) * ctx.convert(1.0, "EUR", "USD"),
                                                rel=1e-12)


def test_a_quoted_leg_with_no_coupon_left_has_no_fair_spread():
    matured = [date(2025, 4, 14), date(2025, 7, 14), date(2025, 10, 14)]
    swap = zz.CrossCurrencySwap(_dates(date(2026, 1, 13), 4), matured, 1e7 * SPOT, 1e7, "USD", "EUR", 1 / SPOT,
                                "ACT/360", "ACT/360")
    refusal = "^the USD/EUR cross-currency swap's quoted leg has no unpaid coupon: its spread marginal is zero"
    for call in (lambda: swap.fair_basis_spread(_context()),
                 lambda: swap.fair_basis_spread_with(_curve(0.035), _curve(0.02), SPOT)):
        with pytest.raises(zz.KorvaneError, match=refusal):
            call()


def test_the_explain_replaces_todays_fx_fixing_whichever_series_publishes_it():
    """A spot-starting swap resets today at the forward; the next day's target publishes the day's fixing under the
    pair or the reversed pair, and the fixing surprise is the same move either way."""
    ctx = _context()
    ctx.pin_projection("EUR-ESTR", _curve(0.021))
    ctx.pin_projection("USD-SOFR", _curve(0.036))
    book = zz.Book("xccy", "USD")
    book.book(zz.Product("EUR-USD-ESTR-SOFR-BASIS", "5Y").with_notional(1e7).with_fixed_rate(-0.0012), id="X1",
              counterparty="", trade_date=TODAY)
    surprises = []
    for key, rate in (("FX-EURUSD", 1.09), ("FX-USDEUR", 1 / 1.09)):
        target = ctx.roll_to(date(2026, 1, 12), "rigid")
        target.set_fixing(key, TODAY, rate)
        report = book.explain(ctx, target)
        assert report.tie_out_residual() == pytest.approx(0.0, abs=1e-6)
        assert report.npv_target() == pytest.approx(book.npv(target), abs=1e-6)
        surprises.append(dict((leg, pnl) for leg, _, pnl in report.legs())["FIXING_SURPRISE"])
    assert surprises[0] == pytest.approx(surprises[1], rel=1e-9)
    assert abs(surprises[0]) > 1.0
