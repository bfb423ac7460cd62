"""A scenario shift that carries a valuation out of the doubles is refused naming the trade and the shock, by every
door a shocked context is valued through: instruments, trades, books, portfolios, scenario runs and the explain. A
total of finite trades that leaves the doubles is refused naming the container, and a risk row that is not finite
naming the trade behind it; a book's pass and its trades' own give the same rows."""

import datetime as dt
import math
import re

import pytest

import zadezozad as zz
import test_one_price as op
from test_surface_robustness import _based_linker, _callable_with  # noqa: E402

V = dt.date(2026, 3, 13)
SHOCK = zz.Scenario("wild").parallel("projection:USD-SOFR", 1e8)
SHOCK_TEXT = r"on a context shocked by projection:SOFR parallel \+100000000bp"


def base_context(day=V):
    curve = zz.DiscountCurve.from_zero_rates(day, [(dt.date(2027, 3, 15), 0.04), (dt.date(2040, 1, 2), 0.04)])
    ctx = zz.MarketContext(day)
    ctx.pin_discount("USD", curve)
    ctx.pin_projection("USD-SOFR", curve)
    if day > V:
        ctx.set_fixing("USD-SOFR", V, 0.04)
    return ctx


def future_product(contracts=1):
    return zz.Product(zz.template_by_code("USD-SOFR-3M-FUT"), "3M").with_fixed_rate(96.0).with_contracts(contracts)


def book_of(contracts=1):
    book = zz.Book("B", "USD")
    book.book(future_product(contracts), id="F1", counterparty="", trade_date=V)
    return book


def portfolio_of(book):
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    return portfolio


def test_the_shift_leaves_the_doubles_where_the_base_does_not():
    base = base_context()
    assert math.isfinite(book_of().npv(base))
    instrument = future_product().build_in(base)
    with pytest.raises(zz.KorvaneError, match="values to (nan|-?inf) " + SHOCK_TEXT):
        instrument.npv(SHOCK.apply(base))


@pytest.mark.parametrize("contracts", [1, -1], ids=["long", "short"])
@pytest.mark.parametrize("door", [
    lambda book, ctx: book.npv(ctx),
    lambda book, ctx: book.value(ctx),
    lambda book, ctx: book.risk(ctx),
    lambda book, ctx: book.gamma(ctx),
    lambda book, ctx: portfolio_of(book).npv(ctx),
    lambda book, ctx: portfolio_of(book).value(ctx),
    lambda book, ctx: portfolio_of(book).risk(ctx),
    lambda book, ctx: portfolio_of(book).gamma(ctx),
], ids=["book npv", "book value", "book risk", "book gamma", "portfolio npv", "portfolio value", "portfolio risk",
        "portfolio gamma"])
def test_books_on_a_shocked_context_refuse_naming_the_trade_and_the_shock(door, contracts):
    with pytest.raises(zz.KorvaneError, match="trade F1 values to (nan|-?inf) " + SHOCK_TEXT):
        door(book_of(contracts), SHOCK.apply(base_context()))


# An FX forward discounts its pay leg on the shocked curve: the shift carries its value past the doubles, refused by
# the instrument's own doors as by a book's.
@pytest.mark.parametrize("notional", [1e6, -1e6], ids=["long", "short"])
@pytest.mark.parametrize("bp", [1e8, -1e8])
def test_an_fx_forward_on_a_shocked_context_is_refused_naming_the_method_and_the_shock(bp, notional):
    ctx = zz.MarketContext(V)
    curve = zz.DiscountCurve.from_zero_rates(V, [(dt.date(2027, 3, 15), 0.04), (dt.date(2040, 1, 2), 0.04)])
    for key in ("USD", "EUR", ("EUR", "USD")):
        ctx.pin_discount(key, curve)
    ctx.add_rate(zz.ExchangeRate("EUR", "USD", 1.1))
    forward = zz.FxForward("EUR", "USD", notional, 1.1, value_date=dt.date(2026, 9, 16))
    assert math.isfinite(forward.npv(ctx))
    shocked = zz.Scenario("x").parallel("USD", bp).apply(ctx)
    shock = re.escape(f"on a context shocked by USD parallel {bp:+.0f}bp")
    for method in ("npv", "risk_in"):
        with pytest.raises(zz.KorvaneError, match=f"FxForward {method} values to -?(nan|inf) {shock}"):
            getattr(forward, method)(shocked)


def test_a_scenario_run_fails_that_scenario_with_the_refusal():
    portfolio = portfolio_of(book_of())
    for run in (zz.run_scenarios, zz.run_scenarios_compact):
        with pytest.raises(zz.KorvaneError, match="scenario 'wild' valuation failed: .*trade F1 values to "
                                                  "(nan|-?inf) " + SHOCK_TEXT):
            run([zz.Scenario("calm").parallel("USD", 1.0), SHOCK], portfolio, base_context())


# The explain prices both ends first: a shocked end is refused as its valuation is, whichever end it is.
def test_an_explain_to_or_from_a_shocked_context_is_refused():
    base, later = base_context(), base_context(dt.date(2026, 3, 16))
    for start, end in ((base, SHOCK.apply(later)), (SHOCK.apply(base), later)):
        with pytest.raises(zz.KorvaneError, match="trade F1 values to (nan|-?inf) " + SHOCK_TEXT):
            book_of().explain(start, end)


# Bonds whose discounting a shift carries past the doubles: a callable bond on its lattice either way, a linker
# whose flows are finite but whose sum is not (refused where it is valued, naming the security).
@pytest.mark.parametrize("holding, bp", [
    (lambda: _callable_with("call", 100.0), 1e6),
    (lambda: _callable_with("call", 100.0), -1e6),
    (lambda: _based_linker(300.0, 1e6), -1e6),
    (lambda: _based_linker(300.0, -1e6), -1e6),
], ids=["callable up", "callable down", "linker long", "linker short"])
def test_shocked_bonds_are_refused_naming_the_trade_and_the_shift(holding, bp):
    book, ctx = holding()
    shocked = zz.Scenario("x").parallel("USD", bp).apply(ctx)
    for door in (book.npv, book.value, book.risk):
        with pytest.raises(zz.KorvaneError, match=r"(trade T|linker TIPS1) values to (-?nan|-?inf) on a context "
                                                  r"shocked by " + re.escape(f"USD parallel {bp:+.0f}bp")):
            door(shocked)


# A security whose redemption and coupons sum past the doubles: its terms, not its discounting, overflow.
BIG = zz.BondStatic("BIG", "USD", 0.045, "Fixed", "30/360", "6M", 1.7e308, dt.date(2023, 11, 15),
                    dt.date(2033, 11, 15), settlement_days=1)
# Factors that grow past the doubles by 2030 on a market no scenario touched.
OVERFLOWING = zz.DiscountCurve.from_discount_factors(op.V, [(dt.date(2027, 1, 1), 1e250), (dt.date(2030, 1, 1), 1e300)],
                                                     interp="loglinear", extrapolation="continue")


def _market(where, shift=None, gearing=None, discount=None):
    """The one-price market `where` holding BIG, its EURIBOR note geared `gearing`, discounting USD on `discount`,
    shifted in parallel by `shift` (a currency and basis points)."""
    ctx = op.contexts()[where]
    ctx.insert_security("BIG", BIG)
    if gearing is not None:
        note = zz.FloatingBondStatic("XS-FRN", "EUR-EURIBOR-3M", 0.01, 100.0, dt.date(2025, 1, 15),
                                     dt.date(2030, 1, 15))
        ctx.insert_floating_security("XS-FRN", zz.FloatingBondStatic.from_dict({**note.to_dict(), "gearing": gearing}))
    if discount is not None:
        ctx.pin_discount("USD", discount)
    return zz.Scenario("x").parallel(*shift).apply(ctx) if shift else ctx


def _booked(product, ccy, **market):
    """A trade's and its book's doors, `product(sign)` booked long or short."""
    def doors(sign):
        book = zz.Book("b", ccy)
        trade = book.book(product(sign), id="T", counterparty="C", trade_date=op.V)
        return [trade.npv, trade.value, trade.risk, book.npv, book.risk, book.gamma], _market(**market)
    return doors


def _forward(static, **market):
    """A forward's own doors on the bond `static` describes, bought or sold."""
    def doors(sign):
        forward = zz.BondForward(zz.FixedRateBond.from_static(static), 1e6, 99.0, dt.date(2026, 9, 16),
                                 long=sign > 0)
        return [forward.npv, forward.risk_in], _market(**market)
    return doors


def _trs(security):
    return lambda sign: op.P("TRS-FLOAT-FUNDING", "1Y").with_underlying(security).with_funding_spread(0.001) \
        .with_notional(sign * 1e7)


def _bond(security):
    return lambda sign: op.P(zz.BondRef(security)).with_notional(sign * 1e6)


USD_DOWN, EUR_DOWN = ("USD", -1e8), ("EUR", -1e8)
# (case, doors by side, the refusal after its door's own words; {inf} is the long's sign)
OVERFLOWS = [
    ("fixed-rate bond", _booked(_bond("US91282CJJ18"), "USD", where="plain", shift=USD_DOWN),
     "bond US91282CJJ18: discount factor overflows at 2026-05-15"),
    ("floating-rate note", _booked(_bond("XS-FRN"), "EUR", where="plain", shift=EUR_DOWN),
     "bond XS-FRN: discount factor overflows at 2026-04-15"),
    ("risky floating-rate note", _booked(_bond("XS-FRN-ACME"), "EUR", where="plain", shift=EUR_DOWN),
     "bond XS-FRN: discount factor overflows at 2026-04-15"),
    ("payment-in-kind bond", _booked(_bond("PIK1"), "USD", where="plain", shift=USD_DOWN),
     "bond PIK1: discount factor overflows at 2029-01-16"),
    ("bond total-return swap", _booked(_trs("US91282CJJ18"), "USD", where="funded", shift=USD_DOWN),
     "bond US91282CJJ18: discount factor overflows at 2026-05-15"),
    ("bond forward", _forward(op.TREASURY, where="funded", shift=USD_DOWN),
     "bond US91282CJJ18: discount factor overflows at 2026-05-15"),
    # A linker on a shocked market names the shock; on a curve of its own that overflows, the factor.
    ("inflation-linked bond", _booked(_bond("TIPS-2035"), "USD", where="plain", discount=OVERFLOWING),
     "linker TIPS-2035: discount factor overflows at 2030-07-15"),
    # The terms themselves past the doubles keep their words.
    ("geared note", _booked(_bond("XS-FRN"), "EUR", where="plain", gearing=1e305),
     "bond XS-FRN: gearing 1e+305 overflows its valuation: the coupon paid on 2026-04-15 is {inf}"),
    ("total-return swap on a bond past the doubles", _booked(_trs("BIG"), "USD", where="funded"),
     "bond BIG: the dirty price is inf: the bond's terms carry it outside the range of doubles"),
    ("forward on a bond past the doubles", _forward(BIG, where="funded"),
     "bond BIG: the dirty price is inf: the bond's terms carry it outside the range of doubles"),
]


@pytest.mark.parametrize("sign", [1, -1], ids=["long", "short"])
@pytest.mark.parametrize("holding, refusal", [o[1:] for o in OVERFLOWS], ids=[o[0] for o in OVERFLOWS])
def test_a_valuation_past_the_doubles_names_the_discount_factor_or_the_terms_behind_it(holding, refusal, sign):
    """Shifted down a million percent, a bond's flows stay finite and its discount factors overflow: every door
    refuses naming the first payment's factor, not the bond's terms. Terms that overflow on their own are named."""
    doors, ctx = holding(sign)
    text = refusal.format(inf="inf" if sign > 0 else "-inf")
    for door in doors:
        with pytest.raises(zz.KorvaneError, match=r"^[\w ]+ failed: " + re.escape(text) + "$"):
            door(ctx)


def test_a_trade_refuses_its_npv_where_its_value_refuses():
    """Every door of a CDS valued on a market shifted ten million basis points refuses alike, `npv` included."""
    ctx = base_context()
    ctx.pin_credit("ACME", zz.FlatHazardCurve(V, 0.016))
    ctx.pin_recovery("ACME", 0.4)
    shocked = zz.Scenario("w").parallel("USD", 1e7).apply(ctx)
    for notional in (1e7, -1e7):
        book = zz.Book("B", "USD")
        trade = book.book(zz.Product("CDS-STANDARD", "5Y").with_reference_entity("ACME").with_notional(notional),
                          id="C1", counterparty="", trade_date=V)
        for door in (trade.npv, trade.value, book.npv):
            with pytest.raises(zz.KorvaneError, match=r"trade C1 values to -?nan on a context shocked by USD "
                                                      r"parallel \+10000000bp"):
                door(shocked)


def _geared_notes(gearing, counts, notional=1e6):
    """The one-price market with its EURIBOR note geared `gearing`, and a book of `count` such notes per count."""
    ctx = op.contexts()["plain"]
    terms = zz.FloatingBondStatic("XS-FRN", "EUR-EURIBOR-3M", 0.01, 100.0, dt.date(2025, 1, 15), dt.date(2030, 1, 15))
    ctx.insert_floating_security("XS-FRN", zz.FloatingBondStatic.from_dict({**terms.to_dict(), "gearing": gearing}))
    books = []
    for name, count in counts:
        book = zz.Book(name, "EUR")
        for i in range(count):
            book.book(op.P(zz.BondRef("XS-FRN")).with_notional(notional), id=f"F{i}", counterparty="C",
                      trade_date=op.V)
        books.append(book)
    return ctx, books


def total_refused(subject, parts):
    return re.escape(subject) + f" values to -?inf, not a finite number: each {parts} is finite and their sum leaves " \
                                 "the doubles"


@pytest.mark.parametrize("notional", [1e6, -1e6], ids=["long", "short"])
def test_totals_of_finite_trades_past_the_doubles_are_refused_naming_the_container(notional):
    # Each note is worth 9.13e306: thirty leave the doubles, fifteen do not, two books of fifteen do.
    ctx, (thirty,) = _geared_notes(1e302, [("n", 30)], notional)
    assert math.isfinite(thirty.trades[0].npv(ctx))
    for door in (thirty.npv, thirty.value, thirty.risk, portfolio_of(thirty).npv, portfolio_of(thirty).value):
        with pytest.raises(zz.KorvaneError, match=total_refused("book n's total", "trade")):
            door(ctx)
    ctx, books = _geared_notes(1e302, [("a", 15), ("b", 15)], notional)
    portfolio = zz.Portfolio()
    for book in books:
        assert math.isfinite(book.npv(ctx))
        portfolio.add_book(book)
    for door in (portfolio.npv, portfolio.value, portfolio.risk):
        with pytest.raises(zz.KorvaneError, match=total_refused("the portfolio's total (books a, b)", "book")):
            door(ctx)


@pytest.mark.parametrize("notional", [1e6, -1e6], ids=["long", "short"])
def test_a_risk_row_past_the_doubles_is_refused_naming_the_trade_and_its_gearing(notional):
    """A note geared 1e303 has a finite value and risk that overflows: every door that reports its risk refuses
    naming it and the gearing, in a book or alone; thirty notes geared 1e301, each finite, overflow only summed."""
    ctx, (book,) = _geared_notes(1e303, [("n", 1)], notional)
    trade = book.trades[0]
    assert math.isfinite(trade.npv(ctx)) and book.npv(ctx) == trade.npv(ctx)
    for door in (trade.value, trade.risk, book.value, book.risk, portfolio_of(book).risk, book.gamma):
        with pytest.raises(zz.KorvaneError, match=r"trade F0's risk to CurvePillar \{.*"
                                                  r"Projection\(\"EUR-EURIBOR-3M\"\) \} values to -?(nan|inf), not a "
                                                  r"finite number: gearing 1e\+303 carries it outside the range of "
                                                  r"doubles"):
            door(ctx)
    ctx, (thirty,) = _geared_notes(1e301, [("n", 30)], notional)
    assert all(math.isfinite(v) for *_, v in thirty.trades[0].risk(ctx).pillars())
    with pytest.raises(zz.KorvaneError, match="book n's risk to .* values to -?inf, not a finite number: each trade's "
                                              "risk is finite and their sum leaves the doubles"):
        thirty.risk(ctx)


def _frame_rows(frame):
    """A frame's rows by input; a zero row one path keeps and the other drops reads as missing."""
    return {tuple(row[:-1]): row[-1] for part in (frame.pillars(), frame.vol_nodes(), frame.fx_deltas())
            for row in part if row[-1] != 0.0}


def _outcome(call):
    try:
        return call()
    except zz.KorvaneError as refusal:
        return refusal


def _assert_finite(figure):
    """Every float reachable in `figure` (a number, a frame's rows, a report, a cube) is finite."""
    if isinstance(figure, float):
        assert math.isfinite(figure)
    elif isinstance(figure, dict):
        for value in figure.values():
            _assert_finite(value)
    elif isinstance(figure, (list, tuple)):
        for value in figure:
            _assert_finite(value)


MEASURES = [zz.Measure.npv(), zz.Measure.zero_dv01(), zz.Measure.zero_dv01_bucketed(), zz.Measure.cs01(),
            zz.Measure.vega()]


def _doors(trade, book, base, scenario):
    """Every door, each giving plain figures: trade, book and portfolio alike, the runs, the explain both ways."""
    shocked = scenario.apply(base)
    later = op.explain_target(base)
    portfolio = portfolio_of(book)

    def cube():
        ran = zz.run_scenarios([scenario], portfolio, base)
        return [(ran.npv(n), list(_frame_rows(ran.risk_frame(n)).values())) for n in ran.scenarios()]

    doors = {"explain to": lambda: book.explain(base, scenario.apply(later)).legs(),
             "explain from": lambda: book.explain(shocked, later).legs(),
             "run": cube,
             "compact run": lambda: [(r.npv, r.measures()) for r in zz.run_scenarios_compact([scenario], portfolio,
                                                                                             base, MEASURES)]}
    for name, holder in (("trade", trade), ("book", book), ("portfolio", portfolio)):
        doors |= {f"{name} npv": lambda h=holder: h.npv(shocked),
                  f"{name} value": lambda h=holder: h.value(shocked).npv,
                  f"{name} risk": lambda h=holder: _frame_rows(h.risk(shocked)),
                  f"{name} measures": lambda h=holder: h.value(shocked).measures(MEASURES),
                  f"{name} gamma": lambda h=holder: h.gamma(shocked)}
    return doors


# Kinds on each path a book takes: compiled swaps and CDS, the per-trade path (options, bonds, notes, funded and
# cross-currency swaps), with the currency shifted.
KINDS = [("sofr ois", "USD"), ("future", "USD"), ("cds", "USD"), ("index cds", "USD"), ("tranche", "USD"),
         ("credit-linked note", "USD"), ("callable bond", "USD"), ("floating-rate note", "EUR"),
         ("inflation-linked bond", "USD"), ("bond total-return swap", "USD"), ("cross-currency basis swap", "USD")]


@pytest.mark.parametrize("bp", [1e6, -1e6, 1e8, -1e8])
@pytest.mark.parametrize("kind, shifted", KINDS, ids=[k for k, _ in KINDS])
def test_every_door_gives_finite_figures_or_refuses_and_a_book_agrees_with_its_trade(kind, shifted, bp):
    """Long and short, each door gives finite figures or refuses, the short refusing where the long does; a book's
    risk rows are its trade's, both refused or both finite to 1e-9."""
    _, where, product, trade_date, ccy = next(case for case in op.CASES if case[0] == kind)
    base = op.contexts()[where]
    scenario = zz.Scenario("s").parallel(shifted, bp)
    outcomes = []
    long = zz.Book("one", ccy).book(product, id="T", counterparty="BANK", trade_date=trade_date)
    for side, notional in ((long.side, long.notional), (long.side, -long.notional)):
        trade = zz.Trade("T", "BANK", trade_date, side, notional, product)
        book = zz.Book("one", ccy)
        book.add_trade(trade)
        outcomes.append({door: _outcome(call) for door, call in _doors(trade, book, base, scenario).items()})
    for door, figure in outcomes[0].items():
        assert isinstance(figure, zz.KorvaneError) == isinstance(outcomes[1][door], zz.KorvaneError), door
        if not isinstance(figure, zz.KorvaneError):
            _assert_finite((figure, outcomes[1][door]))
    for side in outcomes:
        trade_rows = side["trade risk"]
        for other in ("book", "portfolio"):
            rows = side[f"{other} risk"]
            assert isinstance(rows, zz.KorvaneError) == isinstance(trade_rows, zz.KorvaneError), other
            if not isinstance(rows, zz.KorvaneError):
                inputs = sorted(rows.keys() | trade_rows.keys(), key=repr)
                assert [rows.get(i, 0.0) for i in inputs] == pytest.approx([trade_rows.get(i, 0.0) for i in inputs],
                                                                           rel=1e-9, abs=0.0), other
        if not isinstance(side["trade npv"], zz.KorvaneError):
            assert side["book npv"] == pytest.approx(side["trade npv"], rel=1e-12)
    # The instrument's own recorded risk refuses where the trade's does.
    built = product.build_in(base)
    if hasattr(built, "risk_in"):
        rows = _outcome(lambda: _frame_rows(built.risk_in(scenario.apply(base))))
        assert isinstance(rows, zz.KorvaneError) == isinstance(outcomes[0]["trade risk"], zz.KorvaneError)
        if not isinstance(rows, zz.KorvaneError):
            _assert_finite(rows)
    long_npv, short_npv = outcomes[0]["book npv"], outcomes[1]["book npv"]
    if not isinstance(long_npv, zz.KorvaneError):
        assert short_npv == pytest.approx(-long_npv, rel=1e-12, abs=1e-9)


@pytest.mark.parametrize("notional", [1e7, -1e7], ids=["long", "short"])
def test_a_book_under_a_huge_shift_reports_its_trades_finite_risk(notional):
    """Shifted a million basis points, a five-year SOFR swap's late projection factors are so small that their
    square underflows; the book's pass gives the trade's own rows, to 1e-9."""
    ctx = op.contexts()["plain"]
    book = zz.Book("b", "USD")
    trade = book.book(op.P("USD-SOFR-OIS", "5Y").with_notional(notional).with_fixed_rate(0.037), id="T",
                      counterparty="C", trade_date=op.V)
    shocked = zz.Scenario("x").parallel("USD", 1e6).apply(ctx)
    assert book.npv(shocked) == pytest.approx(trade.npv(shocked), rel=1e-12)
    alone, booked = trade.risk(shocked), book.risk(shocked)
    assert [row[:-1] for row in booked.pillars()] == [row[:-1] for row in alone.pillars()]
    assert [v for *_, v in booked.pillars()] == pytest.approx([v for *_, v in alone.pillars()], rel=1e-9, abs=0.0)
