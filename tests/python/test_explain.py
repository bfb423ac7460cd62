"""P&L explain, the market quote diff, the reconciliation against predicted P&L, and market-data requests."""

import datetime as dt
import json

import pytest

import zadezozad as zz
from zadezozad import KorvaneError

D0 = dt.date(2026, 3, 16)  # a Monday
D1 = dt.date(2026, 3, 17)
TENORS = ["1M", "3M", "6M", "1Y", "2Y", "3Y", "5Y", "7Y", "10Y", "15Y", "20Y", "30Y"]
EUR_TENORS = ["1Y", "2Y", "5Y", "10Y", "30Y"]


def recipes():
    def pillars(template, tenors):
        return [{"kind": "OIS", "curve_id": template, "locator": t} for t in tenors]
    return zz.CurveRecipes.from_json(json.dumps({"recipes": [
        {"key": "USD", "recipe": {"currency": "USD", "discount": pillars("USD-SOFR-OIS", TENORS),
                                  "projection": {"USD-SOFR": "discount"}}},
        {"key": "EUR", "recipe": {"currency": "EUR", "discount": pillars("EUR-ESTR-OIS", EUR_TENORS),
                                  "projection": {"EUR-ESTR": "discount"}}}]}))


def quotes(shift=0.0, keys=("USD",)):
    rows = []
    if "USD" in keys:
        rows += [("OIS", "USD-SOFR-OIS", t, 0.043 - 0.0006 * k + shift) for k, t in enumerate(TENORS)]
    if "EUR" in keys:
        rows += [("OIS", "EUR-ESTR-OIS", t, 0.021 + 0.0008 * k + shift) for k, t in enumerate(EUR_TENORS)]
    return rows


def context(day, shift=0.0, keys=("USD",)):
    book = recipes()
    ctx = zz.MarketContext(day, recipes=book)
    for key in keys:
        curves, jacobian = zz.calibrate_curves(key, day, quotes(shift, keys), recipes=book, jacobian=True)
        ctx.pin_calibrated(key, curves, jacobian)
    return ctx


def usd_book():
    book = zz.Book("usd", "USD")
    ois = zz.template_by_code("USD-SOFR-OIS")
    for k, (tenor, rate, side) in enumerate((("2Y", 0.041, "payer"), ("5Y", 0.039, "receiver"),
                                             ("10Y", 0.038, "payer"), ("30Y", 0.037, "receiver"))):
        book.book(ois.swap(tenor, notional=1e7 * (k + 1), fixed_rate=rate, side=side), id=f"T{k}", counterparty="C",
                  trade_date=D0)
    return book


def publish_rolled_fixings(base, target, index="USD-SOFR"):
    """The target publishes the window's fixings at the values the carry roll synthesizes."""
    rolled = base.roll_to(target.valuation_date, "rigid")
    d = base.valuation_date
    while d < target.valuation_date:
        value = rolled.fixing(index, d)
        if value is not None:
            target.set_fixing(index, d, value)
        d += dt.timedelta(days=1)


@pytest.fixture(scope="module")
def markets():
    base = context(D0)
    target = context(D1, shift=0.0003)
    publish_rolled_fixings(base, target)
    return base, target


def test_legs_tie_out_and_sum_per_trade(markets):
    base, target = markets
    book = usd_book()
    report = book.explain(base, target)
    ids = [leg_id for leg_id, _, _ in report.legs()]
    # SOFR projects off the USD discount curve: its move is RATES', with no BASIS leg of its own.
    assert ids == ["CARRY", "RATES:cash(USD)", "FX", "FIXING_SURPRISE"]
    assert report.legs()[0][1] == "translate to 2026-03-17"
    assert report.npv_base() == pytest.approx(book.npv(base), abs=1e-9)
    assert report.npv_target() == pytest.approx(book.npv(target), abs=1e-9)
    gross = sum(abs(t.notional) for t in book.trades)
    assert abs(report.tie_out_residual()) < 1e-12 * gross
    for leg_id, _, amount in report.legs():
        rows = report.leg_by_trade(leg_id)
        assert [trade for trade, _ in rows] == [t.id for t in book.trades]
        assert sum(v for _, v in rows) == pytest.approx(amount, abs=1e-12 * gross)
    assert report.total_pnl() == (report.npv_target() - report.npv_base()) + report.cash_amount()
    assert report.convention() == "time-first: CARRY -> RATES -> BASIS -> CREDIT -> REPO -> FX -> FIXING_SURPRISE"
    assert report.rolldown_memo() is not None
    assert book.explain(base, target, rolldown_memo=False).rolldown_memo() is None
    assert repr(report).startswith("ExplainReport(legs=4, npv_base=")
    with pytest.raises(KorvaneError, match=r'^no explain leg with id "carry"$'):
        report.leg_by_trade("carry")
    # Trade, book and portfolio agree.
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    assert portfolio.explain(base, target).legs() == report.legs()
    trade_legs = book.trades[0].explain(base, target).legs()
    assert trade_legs[0][2] == pytest.approx(report.leg_by_trade("CARRY")[0][1], abs=1e-9)


def test_a_rolled_target_explains_everything_as_carry(markets):
    base, _ = markets
    target = base.roll_to(D1, "rigid")
    publish_rolled_fixings(base, target)
    report = usd_book().explain(base, target)
    legs = {leg_id: amount for leg_id, _, amount in report.legs()}
    assert all(amount == 0.0 for leg_id, amount in legs.items() if leg_id != "CARRY")
    assert legs["CARRY"] == report.npv_target() - report.npv_base()
    assert report.tie_out_residual() == 0.0


def test_explain_refusals(markets):
    base, target = markets
    book = usd_book()
    with pytest.raises(KorvaneError, match=r"^explain target date 2026-03-16 is not after the base date 2026-03-16$"):
        book.explain(base, base)
    # The book's swaps start at spot and read no fixing of the window: a target that publishes none explains them.
    unpublished = context(D1, 0.0003)
    assert abs(book.explain(base, unpublished).tie_out_residual()) < 1e-6
    seasoned = zz.template_by_code("USD-SOFR-OIS").swap("2Y", notional=1e7, fixed_rate=0.04)
    book.book(seasoned, id="SEASONED", counterparty="C", trade_date=dt.date(2026, 3, 12))  # starts on the base date
    with pytest.raises(KorvaneError, match=r"^explain reprice failed: trade pricing failed: no fixing for index SOFR "
                                           r"on reset date 2026-03-16, which is already past"):
        book.explain(base, unpublished)
    with pytest.raises(TypeError):
        book.explain(base, target, rolldown_memo=1)


def test_a_book_is_explained_over_the_curves_and_fixings_it_reads(markets):
    """EUR data that no trade of a USD book reads neither refuses its explain nor gets a rung; once the book holds an
    ESTR swap, the same contexts are compared, and replaced, on its EUR curve and fixing."""
    base, target = markets
    book = usd_book()
    expected = book.explain(base, target).legs()
    with_eur = context(D0, keys=("USD", "EUR"))
    with_eur_target = context(D1, 0.0003, keys=("USD", "EUR"))
    for ctx in (with_eur, with_eur_target):
        ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.08))
    publish_rolled_fixings(with_eur, with_eur_target)  # SOFR's fixing alone: the target publishes no ESTR
    extra = context(D1, 0.0003)
    extra.pin_projection("EUR-ESTR", zz.DiscountCurve.from_zero_rates(D1, [(dt.date(2030, 1, 2), 0.02)]))
    publish_rolled_fixings(base, extra)
    for start, end in ((with_eur, with_eur_target), (with_eur, target), (base, extra)):
        report = book.explain(start, end)
        assert report.legs() == expected and abs(report.tie_out_residual()) < 1e-6
    book.book(zz.template_by_code("EUR-ESTR-OIS").swap("5Y", notional=1e7, fixed_rate=0.022), id="E", counterparty="C",
              trade_date=dt.date(2026, 3, 12))  # starts on the base date: it reads the window's ESTR fixing
    with pytest.raises(KorvaneError) as error:
        book.explain(with_eur, target)
    assert str(error.value) == ('contexts pin different curve keys: 2 missing in target ["discount cash(EUR)", '
                                '"projection ESTR"], 0 missing in base []')
    with pytest.raises(KorvaneError, match=r"^explain reprice failed: trade pricing failed: no fixing for index ESTR "
                                           r"on reset date 2026-03-16, which is already past"):
        book.explain(with_eur, with_eur_target)


def test_quote_diff_and_reconciliation(markets):
    base, target = markets
    rows = zz.market_quote_diff(base, target)
    assert [r[0] for r in rows] == ["DISCOUNT"] * len(TENORS)
    assert [r[1] for r in rows] == sorted(r[1] for r in rows)
    assert all(r[4] == pytest.approx(0.0003, abs=1e-15) for r in rows)
    assert all(r[4] == 0.0 for r in zz.market_quote_diff(base, base))
    book = usd_book()
    report = book.explain(base, target)
    frame = book.risk(base)
    reconciled = zz.reconcile_explain(report, frame, base, target)
    actual = report.npv_target() - report.npv_base()
    factors = {leg_id: (a, p) for leg_id, a, p in reconciled.factors()}
    assert factors["CARRY"] == (report.legs()[0][2], report.legs()[0][2])
    assert factors["FX"][1] is None and factors["FIXING_SURPRISE"][1] is None
    assert not reconciled.second_order()
    entries = reconciled.predicted_entries()
    assert len(entries) == len(TENORS) and all(e[5] == 0.0 for e in entries)
    assert reconciled.predicted_total() == pytest.approx(reconciled.time_term() + sum(e[4] for e in entries))
    assert reconciled.unexplained_residual() == pytest.approx(actual - reconciled.predicted_total(), abs=1e-9)
    # First order explains the 3bp move up to its convexity.
    assert abs(reconciled.unexplained_residual()) < 0.01 * abs(actual - reconciled.time_term())
    n = len(rows)
    with_zero_gamma = zz.reconcile_explain(report, frame, base, target, [[0.0] * n for _ in range(n)])
    assert with_zero_gamma.second_order()
    assert with_zero_gamma.unexplained_residual() == reconciled.unexplained_residual()
    with pytest.raises(KorvaneError, match=rf"gamma is misaligned: expected {n}×{n} to match the quote diff, got 0 rows"):
        zz.reconcile_explain(report, frame, base, target, [])
    with pytest.raises(KorvaneError, match=rf"got a row of width 3"):
        zz.reconcile_explain(report, frame, base, target, [[0.0] * 3 for _ in range(n)])
    with pytest.raises(TypeError):
        zz.reconcile_explain(report, frame, base, target, "gamma")
    # A gamma entry that is not finite is refused naming its row and column, whichever entry it is.
    for value, text in ((float("nan"), "NaN"), (float("inf"), "inf"), (float("-inf"), "-inf")):
        gamma = [[0.0] * n for _ in range(n)]
        gamma[n - 1][2] = value
        with pytest.raises(KorvaneError, match=rf"^gamma\[{n - 1}\]\[2\] is not finite: {text}$"):
            zz.reconcile_explain(report, frame, base, target, gamma)
    with pytest.raises(KorvaneError, match=r"^gamma\[0\]\[0\] is not finite: NaN$"):
        zz.reconcile_explain(report, frame, base, target, [[float("nan")] * n for _ in range(n)])
    bare = zz.MarketContext(D0)
    bare.pin_discount("USD", zz.DiscountCurve.from_zero_rates(D0, [(dt.date(2040, 1, 2), 0.04)]))
    bare.set_single_curve(True)
    with pytest.raises(KorvaneError, match="the risk frame carries no calibration Jacobian"):
        zz.reconcile_explain(report, book.risk(bare), base, target)
    assert repr(reconciled).startswith(f"ReconciledExplain(factors={len(report.legs())}, residual=")


def test_quote_diff_refusals(markets):
    base, _ = markets
    curves, jacobian = zz.calibrate_curves("USD", D0, quotes(), recipes=recipes(), jacobian=True)
    twice = zz.MarketContext(D0, recipes=recipes())
    twice.pin_calibrated("USD", curves)
    for _ in range(2):
        twice.attach_jacobian(jacobian)
    with pytest.raises(KorvaneError, match=r"^the base context quotes MarketQuoteId \{ role: Discount, maturity: "
                                           r"[0-9-]+ \} from more than one calibration system$"):
        zz.market_quote_diff(twice, base)
    # Each calibration's quotes are its own: EUR's against a market without them, and the same USD calibration
    # pinned under its key against it attached without one, pair with nothing.
    with pytest.raises(KorvaneError, match=rf"^quote sets are misaligned: {len(EUR_TENORS)} id\(s\) only in base "
                                           r"\[[^]]*\], 0 only in target \[\]$"):
        zz.market_quote_diff(context(D0, keys=("USD", "EUR")), base)
    # A bundle calibrated without a Jacobian attaches none under its key, so the one attached after is anonymous.
    anonymous = zz.MarketContext(D0, recipes=recipes())
    anonymous.pin_calibrated("USD", zz.calibrate_curves("USD", D0, quotes(), recipes=recipes()))
    anonymous.attach_jacobian(jacobian)
    with pytest.raises(KorvaneError, match=rf"^quote sets are misaligned: {len(TENORS)} id\(s\) only in base "):
        zz.market_quote_diff(base, anonymous)
    fewer = zz.MarketContext(D0)
    with pytest.raises(KorvaneError, match=rf"^quote sets are misaligned: {len(TENORS)} id\(s\) only in base \[Market"):
        zz.market_quote_diff(base, fewer)
    assert zz.market_quote_diff(fewer, fewer) == []


def test_the_fixing_surprise_replaces_the_prints_the_trades_read():
    """A seasoned EURIBOR swap reads its 29 Sep and 30 Mar resets: a target holding just the fixings its request
    lists explains it, and the surprise is the 30 Mar print's alone."""
    base_date, target_date = dt.date(2026, 3, 27), dt.date(2026, 3, 31)
    book = zz.Book("eur", "EUR")
    book.book(zz.Product("EUR-EURIBOR-6M-IRS", "5Y").with_fixed_rate(0.025).with_notional(1e7), id="S",
              counterparty="C", trade_date=dt.date(2025, 9, 29))
    tenors = ["1Y", "2Y", "5Y", "10Y"]
    book_recipes = zz.CurveRecipes.with_defaults()
    book_recipes.insert("EUR", zz.CurveRecipe("EUR").discount("EUR-ESTR-OIS", tenors).self_discounting("ESTR")
                        .projection("EUR-EURIBOR-6M", "EUR-EURIBOR-6M-IRS", tenors))

    def market(day, shift):
        ctx = zz.MarketContext(day)
        for pin, key, rate in ((ctx.pin_discount, "EUR", 0.021), (ctx.pin_projection, "EUR-EURIBOR-6M", 0.024)):
            pin(key, zz.DiscountCurve.from_zero_rates(day, [(dt.date(2027, 1, 4), rate + shift),
                                                            (dt.date(2036, 1, 2), rate + shift + 0.004)]))
        for index, day_fixed in book.market_data_request(day, recipes=book_recipes).fixings:
            ctx.set_fixing(index, day_fixed, 0.0205 if day_fixed < base_date else 0.0215)
        return ctx

    base, target = market(base_date, 0.0), market(target_date, 0.0002)
    assert book.market_data_request(target_date, recipes=book_recipes).fixings == [
        ("EUR-EURIBOR-6M", dt.date(2025, 9, 29)), ("EUR-EURIBOR-6M", dt.date(2026, 3, 30))]
    report = book.explain(base, target)
    legs = {leg_id: amount for leg_id, _, amount in report.legs()}
    assert legs["FIXING_SURPRISE"] != 0.0 and abs(report.tie_out_residual()) < 1e-6
    # Published at the value the carry rolled, the print is no surprise.
    rolled = base.roll_to(target_date, "rigid").fixing("EUR-EURIBOR-6M", dt.date(2026, 3, 30))
    target.set_fixing("EUR-EURIBOR-6M", dt.date(2026, 3, 30), rolled)
    assert dict((i, a) for i, _, a in book.explain(base, target).legs())["FIXING_SURPRISE"] == pytest.approx(0.0,
                                                                                                           abs=1e-9)


def test_a_request_lists_no_fixing_for_a_day_the_index_does_not_publish():
    """SOFR publishes nothing on Good Friday: a coupon starting that day first reads Monday's print, published on
    Tuesday (Tuesday's own is published on Wednesday)."""
    good_friday = dt.date(2026, 4, 3)
    book = zz.Book("usd", "USD")
    book.book(zz.Product("USD-SOFR-OIS", "1Y").with_effective_date(good_friday).with_fixed_rate(0.04)
              .with_notional(1e7), id="T", counterparty="C", trade_date=dt.date(2026, 4, 1))
    assert book.market_data_request(good_friday).fixings == []
    assert book.market_data_request(dt.date(2026, 4, 7)).fixings == [("SOFR", dt.date(2026, 4, 6))]


def test_market_data_request_lists_what_the_book_prices_from():
    book = usd_book()
    request = book.market_data_request(D0, recipes=recipes())
    assert zz.Book("empty", "USD").market_data_request(D0).quotes == []
    assert zz.Portfolio().market_data_request(D0).quotes == []
    listed = {(curve_id, locator) for _, _, _, curve_id, locator, _ in request.quotes}
    assert len(listed) == len(request.quotes)
    feed = {("USD-SOFR-OIS", t): q for _, _, t, q in quotes()}
    rows = [("OIS", curve_id, locator, feed[(curve_id, locator)]) for curve_id, locator in sorted(listed)]
    ctx = zz.MarketContext(D0, recipes=recipes())
    curves = zz.calibrate_curves("USD", D0, rows, recipes=recipes())
    ctx.pin_calibrated("USD", curves)
    assert book.npv(ctx) == pytest.approx(book.npv(context(D0)), rel=1e-9)
    trade = book.trades[0]
    assert trade.market_data_request(D0, "EUR").quotes == trade.market_data_request(D0).quotes
    mixed = zz.Portfolio()
    mixed.add_book(book)
    eur = zz.Book("eur", "EUR")
    eur.book(zz.template_by_code("EUR-ESTR-OIS").swap("5Y", notional=1e6, fixed_rate=0.02), id="E", counterparty="C",
             trade_date=D0)
    mixed.add_book(eur)
    assert {c for c, *_ in mixed.market_data_request(D0, recipes=recipes()).quotes} == {"USD", "EUR"}
    with pytest.raises(TypeError):
        book.market_data_request("2026-03-16")
    with pytest.raises(TypeError):
        book.market_data_request(D0, counterparties="BANK")


def test_fx_and_a_second_currency_have_their_own_legs():
    base = context(D0, keys=("USD", "EUR"))
    target = context(D1, shift=0.0003, keys=("USD", "EUR"))
    base.add_rate(zz.ExchangeRate("EUR", "USD", 1.08))
    target.add_rate(zz.ExchangeRate("EUR", "USD", 1.09))
    publish_rolled_fixings(base, target)
    publish_rolled_fixings(base, target, "EUR-ESTR")
    book = usd_book()
    book.book(zz.template_by_code("EUR-ESTR-OIS").swap("5Y", notional=2e7, fixed_rate=0.022), id="E",
              counterparty="C", trade_date=D0)
    report = book.explain(base, target)
    legs = {leg_id: amount for leg_id, _, amount in report.legs()}
    assert list(legs) == ["CARRY", "RATES:cash(EUR)", "RATES:cash(USD)", "FX", "FIXING_SURPRISE"]
    eur_leg = dict(report.leg_by_trade("FX"))
    # Only the EUR trade moves with EUR/USD: its value in EUR times the change of the rate.
    eur_value = book.trades[-1].npv(target)
    assert eur_leg["E"] == pytest.approx(eur_value * (1.09 - 1.08), rel=1e-12)
    assert all(v == 0.0 for k, v in eur_leg.items() if k != "E")
    assert abs(report.tie_out_residual()) < 1e-12 * sum(abs(t.notional) for t in book.trades)


def test_a_single_curve_book_explains_its_quote_move_under_rates():
    """Every quote 2bp higher a day later: the discount curve is also the SOFR curve, so RATES carries the move."""
    base = context(D0)
    target = context(D1, shift=0.0002)
    publish_rolled_fixings(base, target)
    book = usd_book()
    report = book.explain(base, target)
    legs = {leg_id: amount for leg_id, _, amount in report.legs()}
    assert not any(leg_id.startswith("BASIS:") for leg_id in legs)
    move = report.npv_target() - report.npv_base() - legs["CARRY"]
    assert abs(move) > 1e3
    assert legs["RATES:cash(USD)"] == pytest.approx(move, rel=0.01)
    # The quote-space prediction pairs the discount quotes with that same leg.
    reconciled = zz.reconcile_explain(report, book.risk(base), base, target)
    factors = {leg_id: predicted for leg_id, _, predicted in reconciled.factors()}
    assert factors["RATES:cash(USD)"] == pytest.approx(legs["RATES:cash(USD)"], rel=0.01)


def test_an_index_split_off_its_discount_curve_on_either_side_moves_under_basis(markets):
    """A target whose SOFR projection is a curve of its own: RATES moves the discount curve in every role it played,
    as it does when the target shares the curve, and the rest of SOFR's move is its own BASIS leg; the reverse too."""
    base, target = markets
    book = usd_book()
    def usd_curve(day, shift):
        return zz.calibrate_curves("USD", day, quotes(shift), recipes=recipes()).discount()
    own_sofr = usd_curve(D1, 0.0008)
    split = context(D1, 0.0003)
    split.pin_projection("USD-SOFR", own_sofr)
    publish_rolled_fixings(base, split)
    shared = {leg_id: amount for leg_id, _, amount in book.explain(base, target).legs()}
    report = book.explain(base, split)
    legs = {leg_id: amount for leg_id, _, amount in report.legs()}
    assert list(legs) == ["CARRY", "RATES:cash(USD)", "BASIS:SOFR", "FX", "FIXING_SURPRISE"]
    assert legs["RATES:cash(USD)"] == shared["RATES:cash(USD)"]
    assert legs["BASIS:SOFR"] == pytest.approx(book.npv(split) - book.npv(target), rel=1e-12)
    gross = sum(abs(t.notional) for t in book.trades)
    assert abs(legs["BASIS:SOFR"]) > 1e3 and abs(report.tie_out_residual()) < 1e-12 * gross
    split_base = context(D0)
    split_base.pin_projection("USD-SOFR", usd_curve(D0, 0.0005))
    publish_rolled_fixings(split_base, target)
    reverse = book.explain(split_base, target)
    assert [leg_id for leg_id, _, _ in reverse.legs()] == list(legs)
    assert abs(reverse.leg_by_trade("BASIS:SOFR")[0][1]) > 1.0 and abs(reverse.tie_out_residual()) < 1e-12 * gross


EURIBOR_TENORS = ["1Y", "2Y", "3Y", "5Y", "7Y", "10Y", "15Y", "20Y"]


def two_curve_context(day, estr_shift=0.0, euribor_shift=0.0):
    def pillars(kind, template, tenors):
        return [{"kind": kind, "curve_id": template, "locator": t} for t in tenors]
    book = zz.CurveRecipes.from_json(json.dumps({"recipes": [
        {"key": "EUR", "recipe": {"currency": "EUR", "discount": pillars("OIS", "EUR-ESTR-OIS", EUR_TENORS),
                                  "projection": {"EUR-ESTR": "discount", "EUR-EURIBOR-6M": {
                                      "pillars": pillars("IRS", "EUR-EURIBOR-6M-IRS", EURIBOR_TENORS)}}}}]}))
    rows = ([("OIS", "EUR-ESTR-OIS", t, 0.021 + 0.0008 * k + estr_shift) for k, t in enumerate(EUR_TENORS)]
            + [("IRS", "EUR-EURIBOR-6M-IRS", t, 0.024 + 0.0005 * k + euribor_shift)
               for k, t in enumerate(EURIBOR_TENORS)])
    ctx = zz.MarketContext(day, recipes=book)
    curves, jacobian = zz.calibrate_curves("EUR", day, rows, recipes=book, jacobian=True)
    ctx.pin_calibrated("EUR", curves, jacobian)
    return ctx


def test_a_two_curve_book_keeps_its_basis_move_under_basis():
    """EURIBOR quotes 2bp higher over ESTR quotes that stay put: the move is the 6M basis, not RATES."""
    base = two_curve_context(D0)
    target = two_curve_context(D1, euribor_shift=0.0002)
    for index in ("EUR-ESTR", "EUR-EURIBOR-6M"):
        publish_rolled_fixings(base, target, index)
    book = zz.Book("eur", "EUR")
    book.book(zz.template_by_code("EUR-EURIBOR-6M-IRS").swap("10Y", notional=5e7, fixed_rate=0.027), id="E",
              counterparty="C", trade_date=D0)
    report = book.explain(base, target)
    legs = {leg_id: amount for leg_id, _, amount in report.legs()}
    assert list(legs) == ["CARRY", "RATES:cash(EUR)", "BASIS:EUR-EURIBOR-6M", "FX", "FIXING_SURPRISE"]
    move = report.npv_target() - report.npv_base() - legs["CARRY"]
    assert legs["BASIS:EUR-EURIBOR-6M"] == pytest.approx(move, rel=0.02)
    assert abs(legs["RATES:cash(EUR)"]) < 0.02 * abs(move)


def test_a_trs_book_explains_its_day_with_todays_funding_fixing(markets):
    """A bond TRS funded off the SOFR-discounted curve, explained over its first day: the period that reset
    on the base date compounds the SOFR fixing the target publishes, so a fixing 10bp above the carry's
    moves the book by the funded notional times 10bp for one day, and the ladder still closes."""
    base, target = (ctx.clone() for ctx in markets)
    bond = zz.BondStatic("UST425", "USD", 0.0425, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, dt.date(2024, 11, 15),
                         dt.date(2034, 11, 15), calc_type=1, settlement_days=1)
    for ctx, rate in ((base, 0.039), (target, 0.0392)):
        ctx.insert_security("UST425", bond)
        ctx.pin_repo("GC:USD", zz.DiscountCurve.from_zero_rates(
            ctx.valuation_date, [(ctx.valuation_date + dt.timedelta(days=365 * y), rate) for y in (1, 5, 10)]))
    carried = base.roll_to(D1, "rigid").fixing("USD-SOFR", D0)
    target.set_fixing("USD-SOFR", D0, carried + 0.001)
    trs = zz.Product("TRS-FLOAT-FUNDING", "1Y").with_underlying("UST425").with_funding_spread(0.0005) \
        .with_initial_price(103.5).with_notional(1e7)
    book = zz.Book("trs", "USD")
    book.book(trs, id="TRS", counterparty="C", trade_date=D0)
    report = book.explain(base, target)
    legs = dict((name, amount) for name, _, amount in report.legs())
    assert {"CARRY", "RATES:cash(USD)", "REPO:GC:USD", "FIXING_SURPRISE"} <= legs.keys()
    assert report.npv_base() == book.npv(base) and report.npv_target() == book.npv(target)
    assert abs(report.tie_out_residual()) < 1e-6
    assert sum(legs.values()) == pytest.approx(report.npv_target() - report.npv_base(), abs=1e-6)
    # The payer of the total return receives the funding.
    funded = trs.build_in(base).funded_notional
    assert legs["FIXING_SURPRISE"] == pytest.approx(funded * 0.001 / 360, rel=1e-9)

