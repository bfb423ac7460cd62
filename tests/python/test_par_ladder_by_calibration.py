"""Quote risk is read through the Jacobian of the calibration that made each curve: a currency's pillars join its own
calibration's quotes even on days its pillar dates coincide with another currency's, so the ladder is the same in
every pin order and equals bump-and-recalibrate of each quote, on one trade, a book and a portfolio."""

import datetime as dt
import itertools
import json

import pytest

import zadezozad as zz

TENORS = ["1M", "3M", "6M", "9M", "1Y", "18M", "2Y", "3Y", "4Y", "5Y", "6Y", "7Y", "8Y", "9Y", "10Y", "12Y", "15Y", "20Y",
          "25Y", "30Y"]
# currency, quote template, index, quotes as start + step per tenor
CURRENCIES = {"USD": ("USD-SOFR-OIS", "USD-SOFR", 0.043, -0.0003), "EUR": ("EUR-ESTR-OIS", "EUR-ESTR", 0.019, 0.0003),
              "GBP": ("GBP-SONIA-OIS", "GBP-SONIA", 0.04, -0.0001)}
RECIPES = zz.CurveRecipes.from_json(json.dumps({"recipes": [
    {"key": ccy, "recipe": {"currency": ccy, "projection": {index: "discount"},
                            "discount": [{"kind": "OIS", "curve_id": code, "locator": t} for t in TENORS]}}
    for ccy, (code, index, _, _) in CURRENCIES.items()]}))
QUOTES = [("OIS", code, t, start + step * k)
          for code, _, start, step in CURRENCIES.values() for k, t in enumerate(TENORS)]
LADDER = zz.Measure.par_dv01_bucketed()
H = 3e-6  # the central bump of a quote, per unit: below the curvature and the solver tolerance's kinks


def calibrated(currencies, valued, quotes=QUOTES, recipes=RECIPES):
    return {ccy: zz.calibrate_curves(ccy, valued, quotes, recipes=recipes, jacobian=True) for ccy in currencies}


def market(valued, bundles, order, fixings=(), recipes=RECIPES, projections=(), discounts=()):
    """The calibrations pinned in `order`, then any (key, curve) of `discounts` and (index, curve) of `projections`
    pinned over them; a curve may be a function of the bundles (a calibration's own curve, bumped with it)."""
    ctx = zz.MarketContext(valued, recipes=recipes)
    for ccy in order:
        ctx.pin_calibrated(ccy, *bundles[ccy])
    for key, curve in discounts:
        ctx.pin_discount(key, curve(bundles) if callable(curve) else curve)
    for index, curve in projections:
        ctx.pin_projection(index, curve(bundles) if callable(curve) else curve)
    for index, day, rate in fixings:
        ctx.set_fixing(index, day, rate)
    for ccy, spot in (("EUR", 1.08), ("GBP", 1.27)):
        ctx.add_rate(zz.ExchangeRate(ccy, "USD", spot))
    return ctx


def ladder(container, ctx):
    return container.value(ctx).measures([LADDER])["PAR_DV01_BUCKETED"]


def bumped_ladder(container, valued, currencies, fixings=(), quotes=QUOTES, recipes=RECIPES, projections=(),
                  discounts=()):
    """Each quote of the currencies, per bp, by bumping it both ways and recalibrating its currency."""
    base = calibrated(currencies, valued, quotes, recipes)
    rows = []
    for ccy in sorted(currencies):
        for k in (k for k, q in enumerate(quotes) if q[1].startswith(ccy + "-")):
            npvs = []
            for h in (H, -H):
                bumped = list(quotes)
                bumped[k] = bumped[k][:3] + (bumped[k][3] + h,)
                bundles = dict(base, **calibrated([ccy], valued, bumped, recipes))
                npvs.append(container.npv(market(valued, bundles, sorted(currencies), fixings, recipes, projections,
                                                 discounts)))
            rows.append((npvs[0] - npvs[1]) / (2 * H) * 1e-4)
    return rows


def assert_rows_match(rows, expected):
    """Each row within 1e-6 of its bump, or, for a row near zero, within 1e-9 of the whole ladder."""
    scale = sum(abs(value) for value in expected)
    assert [value for _, value in rows] == pytest.approx(expected, rel=1e-6, abs=1e-9 * scale)


def test_a_swap_on_a_two_currency_market_reads_its_own_currencys_quotes_in_either_pin_order():
    valued = dt.date(2026, 4, 30)  # USD and EUR pillars share dates
    swap = zz.template_by_code("USD-SOFR-OIS").swap("10Y", notional=1e8, fixed_rate=0.038)
    book = zz.Book("b", "USD")
    book.book(swap, id="U", counterparty="X", trade_date=valued)
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    bundles = calibrated(["USD", "EUR"], valued)
    expected = bumped_ladder(book, valued, ["USD"])
    for order in (("USD", "EUR"), ("EUR", "USD")):
        ctx = market(valued, bundles, order)
        # The instrument's own frame, the trade's, the book's compiled pass and the portfolio's.
        frames = [swap.build_in(ctx).risk_in(ctx)] + [c.value(ctx) for c in (book.trades[0], book, portfolio)]
        for frame in frames:
            rows = frame.measures([LADDER])["PAR_DV01_BUCKETED"]
            assert len(rows) == 20
            assert sum(v for _, v in rows) == pytest.approx(81_822.0925, abs=1e-3)
            assert rows[0][1] == pytest.approx(-0.727572, abs=1e-6)
            assert_rows_match(rows, expected)


def overnight_prints(valued, start):
    """Every index's print on each weekday from `start` to the day before `valued`."""
    days = (start + dt.timedelta(days=n) for n in range((valued - start).days))
    return [(index, day, rate) for day in days if day.weekday() < 5
            for index, rate in (("USD-SOFR", 0.0425), ("EUR-ESTR", 0.0195), ("GBP-SONIA", 0.0395))]


def test_a_seasoned_three_currency_book_reads_each_currencys_quotes_in_every_pin_order():
    valued = dt.date(2026, 3, 25)  # USD and EUR pillars share two dates, EUR and GBP one
    struck = dt.date(2025, 9, 15)
    book = zz.Book("desk", "USD")
    for trade_id, code, tenor, rate in (("U", "USD-SOFR-OIS", "10Y", 0.038), ("E", "EUR-ESTR-OIS", "7Y", 0.022),
                                        ("G", "GBP-SONIA-OIS", "5Y", 0.041)):
        book.book(zz.template_by_code(code).swap(tenor, notional=1e8, fixed_rate=rate), id=trade_id,
                  counterparty="X", trade_date=struck)
    # Each trade in its own book, so every ladder row belongs to one currency's quotes.
    singles = {}
    for trade, ccy in zip(book.trades, ("USD", "EUR", "GBP")):
        singles[trade.id] = zz.Book(trade.id, ccy)
        singles[trade.id].add_trade(trade)
    fixings = overnight_prints(valued, dt.date(2025, 9, 1))
    bundles = calibrated(CURRENCIES, valued)
    expected = {trade_id: bumped_ladder(singles[trade_id], valued, [ccy], fixings)
                for trade_id, ccy in (("U", "USD"), ("E", "EUR"), ("G", "GBP"))}
    for order in itertools.permutations(CURRENCIES):
        ctx = market(valued, bundles, order, fixings)
        for trade_id, single in singles.items():
            assert_rows_match(ladder(single, ctx), expected[trade_id])
        # The book's rows in dollars, per calibration in key order whatever the pin order.
        assert_rows_match(ladder(book, ctx), [v * fx for ccy, fx in (("E", 1.08), ("G", 1.27), ("U", 1.0))
                                              for v in expected[ccy]])


EURIBOR_TENORS = ["1Y", "2Y", "3Y", "5Y", "7Y", "10Y", "15Y", "20Y"]


def with_euribor(ccy):
    """The currency's recipe; EUR's also calibrates EURIBOR 6M on its own swaps beside the ESTR it telescopes."""
    code, index, _, _ = CURRENCIES[ccy]
    projection = {index: "discount"}
    if ccy == "EUR":
        projection["EUR-EURIBOR-6M"] = {"pillars": [{"kind": "IRS", "curve_id": "EUR-EURIBOR-6M-IRS", "locator": t}
                                                    for t in EURIBOR_TENORS]}
    return {"key": ccy, "recipe": {"currency": ccy, "projection": projection,
                                   "discount": [{"kind": "OIS", "curve_id": code, "locator": t} for t in TENORS]}}


def euribor_market():
    """USD and EUR calibrated on EUR's recipe with EURIBOR 6M, and a EURIBOR 6M swap's book."""
    valued = dt.date(2026, 4, 30)  # the EUR 1M pillar pays on the USD 1M pillar's date
    recipes = zz.CurveRecipes.from_json(json.dumps({"recipes": [with_euribor(ccy) for ccy in ("USD", "EUR")]}))
    quotes = [q for q in QUOTES if not q[1].startswith("GBP")] + [
        ("IRS", "EUR-EURIBOR-6M-IRS", t, 0.022 + 0.0004 * k) for k, t in enumerate(EURIBOR_TENORS)]
    book = zz.Book("b", "EUR")
    book.book(zz.template_by_code("EUR-EURIBOR-6M-IRS").swap("10Y", notional=1e8, fixed_rate=0.027), id="E",
              counterparty="X", trade_date=valued)
    return valued, recipes, quotes, book, calibrated(["USD", "EUR"], valued, quotes, recipes)


def test_an_index_its_calibration_made_on_its_own_swaps_reads_that_calibrations_quotes_in_either_pin_order():
    valued, recipes, quotes, book, bundles = euribor_market()
    expected = bumped_ladder(book, valued, ["EUR"], quotes=quotes, recipes=recipes)
    for order in (("USD", "EUR"), ("EUR", "USD")):
        rows = ladder(book, market(valued, bundles, order, recipes=recipes))
        # EUR's 20 discount quotes, then its 8 EURIBOR swaps.
        assert [label.split(":")[0] for label, _ in rows] == ["discount"] * 20 + ["EUR-EURIBOR-6M"] * 8
        assert_rows_match(rows, expected)


def test_an_index_pinned_on_its_own_curve_over_its_calibration_reads_none_of_its_quotes():
    """The projection pinned on pillars at the discount curve's own dates: its risk is no quote's, in either pin order."""
    valued = dt.date(2026, 4, 30)
    book = usd_swap_book(valued)
    bundles = calibrated(["USD", "EUR"], valued)
    dates = [dt.date.fromisoformat(label.split(":")[1]) for label, _ in ladder(book, market(valued, bundles, ["USD"]))]
    own = [("USD-SOFR", zz.DiscountCurve.from_zero_rates(valued, [(day, 0.045) for day in dates]))]
    expected = bumped_ladder(book, valued, ["USD"], projections=own)
    for order in (("USD", "EUR"), ("EUR", "USD")):
        assert_rows_match(ladder(book, market(valued, bundles, order, projections=own)), expected)


def test_a_shocked_rolled_translated_or_repinned_market_keeps_each_ladder_on_its_own_calibration():
    valued = dt.date(2026, 4, 30)
    book = usd_swap_book(valued)
    bundles = calibrated(["USD", "EUR"], valued)
    higher = [q[:3] + (q[3] + 0.0005,) for q in QUOTES]
    moved = calibrated(["USD", "EUR"], valued, higher)
    # Every quote 5bp higher, by bump-and-recalibrate on a market holding only the USD ones.
    repinned_usd = bumped_ladder(book, valued, ["USD"], quotes=higher)
    by_order = {}
    for order in (("USD", "EUR"), ("EUR", "USD")):
        ctx = market(valued, bundles, order)
        base = ladder(book, ctx)
        assert len(base) == 20
        # The other currency's shock leaves the ladder; its own moves it, alike in either pin order.
        assert ladder(book, zz.Scenario("eur").parallel("EUR", 10.0).apply(ctx)) == base
        shocked = ladder(book, zz.Scenario("usd").parallel("USD", 10.0).apply(ctx))
        rolled = [ladder(book, ctx.roll_to(dt.date(2026, 5, 1), "implied")),
                  ladder(book, zz.Scenario("roll").translate(dt.date(2026, 5, 1)).apply(ctx))]
        # Re-pinning a currency replaces its Jacobian under its key, and a new counterparty master leaves them be.
        ctx.insert_counterparty("Y", zz.CounterpartyStatic("Y", "EUR-ESTR"))
        ctx.pin_calibrated("EUR", *moved["EUR"])
        assert ladder(book, ctx) == base
        ctx.pin_calibrated("USD", *moved["USD"])
        repinned = ladder(book, ctx)
        assert_rows_match(repinned, repinned_usd)
        by_order[order] = (shocked, rolled, repinned)
        for rows in [shocked, *rolled]:
            assert [label for label, _ in rows] == [label for label, _ in base]
    assert by_order[("USD", "EUR")] == by_order[("EUR", "USD")]


def usd_swap_book(valued):
    book = zz.Book("b", "USD")
    book.book(zz.template_by_code("USD-SOFR-OIS").swap("10Y", notional=1e8, fixed_rate=0.038), id="U",
              counterparty="X", trade_date=valued)
    return book


# Pins of USD-SOFR over both calibrations: "other" a curve of its own, "back" the USD calibration's discount curve.
PIN_SEQUENCES = [("other", "back"), ("back", "other", "back"), ("other", "back", "back"), ("back", "other")]


def test_an_index_pinned_away_and_back_reads_the_ladder_of_what_the_context_holds():
    """Whatever the pins before, the ladder is the one of a fresh market holding the same curves, and equals
    bump-and-recalibrate of each USD quote on it, in either currency's pin order."""
    valued = dt.date(2026, 4, 30)
    book = usd_swap_book(valued)
    bundles = calibrated(["USD", "EUR"], valued)
    curves = {"other": zz.DiscountCurve.from_zero_rates(valued, [(dt.date(2027, 4, 30), 0.045),
                                                                 (dt.date(2036, 4, 30), 0.045)]),
              "back": bundles["USD"][0].discount()}
    expected = {"back": bumped_ladder(book, valued, ["USD"]),
                "other": bumped_ladder(book, valued, ["USD"], projections=[("USD-SOFR", curves["other"])])}
    for order in (("USD", "EUR"), ("EUR", "USD")):
        fresh = {last: ladder(book, market(valued, bundles, order, projections=[("USD-SOFR", curves[last])]))
                 for last in curves}
        for sequence in PIN_SEQUENCES:
            ctx = market(valued, bundles, order, projections=[("USD-SOFR", curves[pin]) for pin in sequence])
            rows = ladder(book, ctx)
            assert rows == fresh[sequence[-1]], (order, sequence)
            assert_rows_match(rows, expected[sequence[-1]])
            if sequence[-1] == "back":
                assert sum(v for _, v in rows) == pytest.approx(81_822.0925, abs=1e-3)


def usd_shifted(quotes, shift):
    return [q[:3] + (q[3] + shift,) if q[1].startswith("USD-") else q for q in quotes]


def test_a_calibrated_bundle_pinned_without_a_jacobian_argument_is_read_through_its_own():
    valued = dt.date(2026, 4, 30)
    book = usd_swap_book(valued)
    up = usd_shifted(QUOTES, 0.01)
    bundles, moved = calibrated(["USD", "EUR"], valued), calibrated(["USD"], valued, up)
    expected, expected_up = bumped_ladder(book, valued, ["USD"]), bumped_ladder(book, valued, ["USD"], quotes=up)

    def pinned(*steps):
        ctx = zz.MarketContext(valued, recipes=RECIPES)
        for ccy, *args in steps:
            ctx.pin_calibrated(ccy, *args)
        return ctx

    usd, jacobian = bundles["USD"]
    moved_usd, moved_jacobian = moved["USD"]
    # Re-pinned over the old Jacobian, with the new one and on a fresh context: the new curves' own quotes.
    cases = {"re-pinned": pinned(("USD", usd, jacobian), ("USD", moved_usd)),
             "with its Jacobian": pinned(("USD", moved_usd, moved_jacobian)),
             "fresh": pinned(("USD", moved_usd))}
    for name, ctx in cases.items():
        rows = ladder(book, ctx)
        assert rows is not None, name
        assert_rows_match(rows, expected_up)
        assert rows == ladder(book, cases["with its Jacobian"]), name
    assert sum(v for _, v in ladder(book, cases["re-pinned"])) == pytest.approx(73_980.20, abs=5e-3)
    # The same bundle pinned again without the argument keeps its ladder.
    again = pinned(("USD", usd, jacobian), ("EUR", *bundles["EUR"]), ("USD", usd))
    assert_rows_match(ladder(book, again), expected)
    assert ladder(book, again) == ladder(book, pinned(("USD", usd, jacobian)))


def test_a_bundle_calibrated_without_a_jacobian_over_a_key_holding_another_has_no_par_rows():
    valued = dt.date(2026, 4, 30)
    book = usd_swap_book(valued)
    bundles = calibrated(["USD", "EUR"], valued)
    bare = zz.calibrate_curves("USD", valued, usd_shifted(QUOTES, 0.01), recipes=RECIPES)
    for order in (("USD", "EUR"), ("EUR", "USD")):
        ctx = market(valued, bundles, order)
        assert ladder(book, ctx) is not None
        ctx.pin_calibrated("USD", bare)
        # The market of a fresh context holding the same curves: EUR's Jacobian alone, which owns no USD pillar.
        fresh = market(valued, {"EUR": bundles["EUR"]}, ["EUR"])
        fresh.pin_calibrated("USD", bare)
        assert ladder(book, ctx) == ladder(book, fresh) is None
        assert book.npv(ctx) == book.npv(fresh)
        # Its Jacobian given again, the ladder is back.
        ctx.pin_calibrated("USD", *bundles["USD"])
        assert_rows_match(ladder(book, ctx), bumped_ladder(book, valued, ["USD"]))


def test_a_discount_curve_pinned_over_a_calibrated_key_reads_none_of_its_quotes():
    """Only the curves the calibration made read its quotes: a discount curve pinned over its key has no par rows,
    an index still projecting on the calibration's curve keeps them, and its curve pinned back restores them all,
    in either currency's pin order, each against bump-and-recalibrate of the USD quotes on the same pins."""
    valued = dt.date(2026, 4, 30)
    book = usd_swap_book(valued)
    bundles = calibrated(["USD", "EUR"], valued)
    # On the calibration's own pillar dates, so a join by date alone would read its rows.
    dates = [dt.date.fromisoformat(label.split(":")[1]) for label, _ in ladder(book, market(valued, bundles, ["USD"]))]
    own = zz.DiscountCurve.from_zero_rates(valued, [(day, 0.045) for day in dates])

    def back(pinned):
        return pinned["USD"][0].discount()

    cases = [  # discounts pinned, then projections of USD-SOFR
        ([own], []),
        ([own], [back]),
        ([own], [own]),
        ([own, back], []),
        ([own, back], [own, back]),
    ]
    for discounts, projections in cases:
        pins = {"discounts": [("USD", c) for c in discounts], "projections": [("USD-SOFR", c) for c in projections]}
        expected = bumped_ladder(book, valued, ["USD"], **pins)
        for order in (("USD", "EUR"), ("EUR", "USD")):
            rows = ladder(book, market(valued, bundles, order, **pins))
            if not any(expected):
                # Neither curve moves with a USD quote, and EUR's Jacobian owns no USD pillar.
                assert rows is None, (discounts, projections, order)
                continue
            assert_rows_match(rows, expected)
            if discounts[-1] is back:
                assert sum(v for _, v in rows) == pytest.approx(81_822.0925, abs=1e-3)


def test_a_bundle_pinned_under_its_currency_and_a_cross_collateral_key_reads_the_calibration_each_index_holds():
    """The same recipe calibrated on two quote sets, pinned under EUR and under EUR-in-USD: the index projects on the
    curve pinned last, and its rows read that calibration's quotes alone, in either pin order."""
    valued = dt.date(2026, 4, 30)
    cross = ("EUR", "USD")
    quotes = {"EUR": [q for q in QUOTES if q[1].startswith("EUR-")]}
    quotes[cross] = [q[:3] + (q[3] + 0.002,) for q in quotes["EUR"]]
    book = zz.Book("b", "EUR")
    book.book(zz.template_by_code("EUR-ESTR-OIS").swap("10Y", notional=1e8, fixed_rate=0.02), id="E", counterparty="X",
              trade_date=valued)

    def pinned(order, sets, jacobian=True):
        ctx = zz.MarketContext(valued, recipes=RECIPES)
        for key in order:
            solved = zz.calibrate_curves("EUR", valued, sets[key], recipes=RECIPES, jacobian=jacobian)
            ctx.pin_calibrated(key, *(solved if jacobian else (solved,)))
        return ctx

    for order in (("EUR", cross), (cross, "EUR")):
        expected = []
        for key in sorted(order, key=lambda k: k != "EUR"):  # the ladder's rows by key: cash EUR first
            for k in range(len(TENORS)):
                npvs = []
                for h in (H, -H):
                    sets = dict(quotes)
                    sets[key] = [q[:3] + (q[3] + (h if j == k else 0.0),) for j, q in enumerate(quotes[key])]
                    npvs.append(book.npv(pinned(order, sets, jacobian=False)))
                expected.append((npvs[0] - npvs[1]) / (2 * H) * 1e-4)
        # The calibration pinned first moves no curve the book reads once the second holds the index (EUR's
        # discount curve aside): its quotes whose rows are all zero are no rows of the ladder.
        if order[0] == "EUR":
            assert any(expected[:20]) and any(expected[20:])
        else:
            assert not any(expected[20:])
            expected = expected[:20]
        assert_rows_match(ladder(book, pinned(order, quotes)), expected)


def test_an_index_its_calibration_made_on_its_own_swaps_pinned_away_and_back_reads_what_the_context_holds():
    """EURIBOR 6M pinned on a curve of its own at its calibrated pillar dates reads none of EUR's quotes; its
    calibrated curve pinned back reads them again, in either pin order, against bump-and-recalibrate."""
    valued, recipes, quotes, book, bundles = euribor_market()
    dates = [dt.date.fromisoformat(label.split(":")[1])
             for label, _ in ladder(book, market(valued, bundles, ["EUR"], recipes=recipes))
             if label.startswith("EUR-EURIBOR-6M")]
    curves = {"other": zz.DiscountCurve.from_zero_rates(valued, [(day, 0.03) for day in dates]),
              "back": lambda pinned: pinned["EUR"][0].forward("EUR-EURIBOR-6M")}
    for sequence in PIN_SEQUENCES:
        pins = [("EUR-EURIBOR-6M", curves[pin]) for pin in sequence]
        expected = bumped_ladder(book, valued, ["EUR"], quotes=quotes, recipes=recipes, projections=pins)
        for order in (("USD", "EUR"), ("EUR", "USD")):
            assert_rows_match(ladder(book, market(valued, bundles, order, recipes=recipes, projections=pins)), expected)


def test_a_calibration_that_telescopes_nothing_leaves_an_earlier_calibrations_index_without_its_quotes():
    """A context whose USD recipe projects nothing, holding a bundle that telescoped USD-SOFR and then one that
    telescoped nothing under USD: SOFR stays on the first bundle's curve, which moves with none of the second's quotes,
    so the ladder is bump-and-recalibrate of the second's quotes alone."""
    valued = dt.date(2026, 4, 30)
    book = usd_swap_book(valued)

    def recipes(projection):
        code = CURRENCIES["USD"][0]
        return zz.CurveRecipes.from_json(json.dumps({"recipes": [{"key": "USD", "recipe": {
            "currency": "USD", "projection": projection,
            "discount": [{"kind": "OIS", "curve_id": code, "locator": t} for t in TENORS]}}]}))

    telescoping, bare = recipes({"USD-SOFR": "discount"}), recipes({})
    quotes = [q for q in QUOTES if q[1].startswith("USD-")]
    later = usd_shifted(quotes, 0.01)
    first = zz.calibrate_curves("USD", valued, quotes, recipes=telescoping, jacobian=True)

    def pinned(second):
        ctx = zz.MarketContext(valued, recipes=bare)
        ctx.pin_calibrated("USD", *first)
        ctx.pin_calibrated("USD", *second)
        return ctx

    expected = []
    for k in range(len(later)):
        npvs = []
        for h in (H, -H):
            bumped = [q[:3] + (q[3] + (h if j == k else 0.0),) for j, q in enumerate(later)]
            npvs.append(book.npv(pinned((zz.calibrate_curves("USD", valued, bumped, recipes=bare),))))
        expected.append((npvs[0] - npvs[1]) / (2 * H) * 1e-4)
    rows = ladder(book, pinned(zz.calibrate_curves("USD", valued, later, recipes=bare, jacobian=True)))
    assert_rows_match(rows, expected)
