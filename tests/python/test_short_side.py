"""The other side of a trade: every kind the product builder makes, held short, is exactly minus the long.

A short is the opposite side where the side is the trade's direction, and a negative notional (or a negative
number of contracts) where the builder takes one. Who holds an embedded option is the contract's: a short
callable is still called by the issuer, a sold Bermudan is exercised by its buyer. The trades and the market are
those of the one-price table."""

import datetime as dt
import math
import re

import pytest

import zadezozad as zz
from test_one_price import CASES, TREASURY, V, bermudan, market, zeros  # noqa: F401  (the shared market fixture)
from test_wrapped_markets import ROLLS, ZERO_SHIFTS

SIDE, NOTIONAL, CONTRACTS = "opposite side", "negative notional", "negative contracts"
# A swaption's side is the option's type: it is held short through its notional only. A rate future is sized in
# contracts.
NOTIONAL_ONLY = ("european", "bermudan")
EXTRA = [
    ("puttable bond", "plain", zz.Product(zz.BondRef("XS-PUTTABLE-2033")).with_notional(1e6), V, "USD"),
    ("bond forward", "funded",
     zz.Product(zz.BondRef("US91282CJJ18")).with_forward_start("3M").with_fixed_rate(99.0).with_notional(1e6), V,
     "USD"),
    ("cross-currency bond total-return swap", "funded", zz.Product("TRS-FLOAT-FUNDING", "1Y")
     .with_underlying("DE-BUND-2034").with_funding_spread(0.001).with_initial_price(98.0).with_notional(1e7), V, "USD"),
    # Constant notionals, a fixed leg against SOFR and a term-rate basis, booked in neither's first currency.
    ("cross-currency fixed-float swap", "fx-implied",
     zz.Product("CNH-USD-CCS", "3Y").with_notional(7e8).with_fixed_rate(0.021)
     .with_fx_rate(zz.ExchangeRate("USD", "CNH", 7.12)), V, "USD"),
    ("cross-currency hibor basis swap", "fx-implied",
     zz.Product("HKD-USD-HIBOR-SOFR-BASIS", "5Y").with_notional(8e8).with_fixed_rate(0.0015)
     .with_fx_rate(zz.ExchangeRate("HKD", "USD", 1 / 7.78)), V, "EUR"),
]
TABLE = CASES + EXTRA
PUTTABLE = zz.BondStatic("XS-PUTTABLE-2033", "USD", 0.03, "Fixed", "30/360", "6M", 100.0, dt.date(2023, 11, 15),
                         dt.date(2033, 11, 15), settlement_days=1).with_call_schedule(
    [zz.Callability.put(dt.date(y, 11, 15), clean=100.0) for y in range(2027, 2033)])
BUND = zz.BondStatic("DE-BUND-2034", "EUR", 0.026, "Fixed", "ACT/ACT.ICMA", "1Y", 100.0, dt.date(2024, 2, 15),
                     dt.date(2034, 2, 15), settlement_days=2)


def short_forms(name):
    if name == "future":
        return (SIDE, CONTRACTS)
    return (NOTIONAL,) if name.startswith(NOTIONAL_ONLY) else (SIDE, NOTIONAL)


@pytest.fixture(scope="module")
def markets(market):  # noqa: F811
    for ctx, _ in market.values():
        ctx.insert_security("XS-PUTTABLE-2033", PUTTABLE)
        ctx.insert_security("DE-BUND-2034", BUND)
    implied = market["fx-implied"][0]
    for ccy, level, spot in (("CNH", 0.017, 7.12), ("HKD", 0.032, 7.78)):
        implied.pin_discount((ccy, "USD"), zeros(level, 0.0003))
        implied.add_rate(zz.ExchangeRate("USD", ccy, spot))
    implied.pin_projection("HKD-HIBOR-3M", zeros(0.034, 0.0003))
    funded = market["funded"][0]
    funded.pin_repo("DE-BUND-2034", zeros(0.019, 0.0003))
    # The day's fixing of the pair the swap's start converts at, published the other way round; a roll makes it
    # a past fixing the swap must find.
    funded.set_fixing("FX-USDEUR", V, 1 / 1.0862)
    return market


def resolved(product, trade_date):
    return bermudan(product, trade_date) if isinstance(product, str) else product


def held_short(product, form, long_trade):
    if form == SIDE:
        return product.receiver() if long_trade.side == zz.SwapSide.PAYER else product.payer()
    if form == CONTRACTS:
        return product.with_contracts(-2)
    return product.with_notional(-long_trade.notional)


def rows(frame):
    return [tuple(row) for part in (frame.pillars(), frame.vol_nodes(), frame.fx_deltas()) for row in part]


def negated(frame_rows):
    return [(*label, -value) for *label, value in frame_rows]


def booked(product, trade_date, ccy, *ids):
    book = zz.Book("side", ccy)
    for trade_id, p in zip(ids, product):
        book.book(p, id=trade_id, counterparty="BANK", trade_date=trade_date)
    return book


def paths(product, trade_date, ccy, ctx, built_in):
    """Every value of one position, its risk rows with each."""
    book = booked([product], trade_date, ccy, "T")
    trade = book.trades[0]
    out = {"trade.npv": (trade.npv(ctx), []), "trade.value": (trade.value(ctx).npv, []),
           "trade.risk": (trade.risk(ctx).npv, rows(trade.risk(ctx))), "book.npv": (book.npv(ctx), []),
           "book.value": (book.value(ctx).npv, rows(book.value(ctx).risk_frame())),
           "book.risk": (book.risk(ctx).npv, rows(book.risk(ctx)))}
    built = product.build_in(built_in)
    if hasattr(built, "npv"):
        out["npv"] = (built.npv(ctx), [])
    if hasattr(built, "risk_in"):
        frame = built.risk_in(ctx)
        out["risk_in"] = (frame.npv, rows(frame))
    return trade, out


def assert_flat(product, short, trade_date, ccy, ctx, long_paths):
    """A book holding a position both ways values 0 with no risk, gamma included."""
    # A book is swept once over one tape, so a row the two trades reach through several curves cancels to the
    # rounding of its adjoint sums, far below a cent of a 1bp move.
    hedged = booked([product, short], trade_date, ccy, "LONG", "SHORT")
    assert hedged.npv(ctx) == 0.0
    result = hedged.value(ctx)
    assert result.npv == 0.0
    rounding = 1e-14 * max([abs(v) for *_, v in long_paths["book.value"][1]], default=0.0)
    report = result.measures(HEDGE_MEASURES)
    for key, value in report.items():
        if isinstance(value, list):
            assert all(abs(v) <= rounding for _, v in value), key
        else:
            assert value is None or abs(value) <= rounding, key
    # Gamma revalues the book on shifted curves (its parallel figure cancels exactly) and differences the
    # recorded rates rows there (its buckets cancel as those rows do).
    try:
        booked([product], trade_date, ccy, "T").gamma(ctx)
    except zz.KorvaneError as refused:  # a kind the shifted curves cannot value refuses hedged or not
        with pytest.raises(zz.KorvaneError, match=re.escape(str(refused))):
            hedged.gamma(ctx)
        return
    gamma = hedged.gamma(ctx)
    assert gamma["PARALLEL_GAMMA"] == 0.0
    assert all(abs(v) <= 1e-4 * rounding for _, v in gamma["GAMMA_BUCKETED"])


CASE_FORMS = [(case, form) for case in TABLE for form in short_forms(case[0])]
HEDGE_MEASURES = [zz.Measure.zero_dv01(), zz.Measure.zero_dv01_bucketed(), zz.Measure.par_dv01_bucketed(),
                  zz.Measure.cs01(), zz.Measure.cs01_bucketed(), zz.Measure.vega(), zz.Measure.fx_delta()]


# The market as made, and markets derived from it by wrappers: zero shifts of every curve of a kind, the rolls and
# the translation.
DERIVED = {"fresh": lambda ctx, where: ctx,
           **{f"zero {kind} shift": lambda ctx, where, kind=kind: ZERO_SHIFTS[kind](where).apply(ctx)
              for kind in ZERO_SHIFTS},
           **{roll: lambda ctx, where, roll=roll: ROLLS[roll](ctx) for roll in ROLLS}}


@pytest.fixture(scope="module")
def derived(markets):
    return {(name, where): derive(ctx, where) for name, derive in DERIVED.items() for where, (ctx, _) in markets.items()}


@pytest.mark.parametrize("market_of", list(DERIVED))
@pytest.mark.parametrize("name, where, product, trade_date, ccy, form",
                         [(*case, form) for case, form in CASE_FORMS],
                         ids=[f"{case[0]}: {form}" for case, form in CASE_FORMS])
def test_a_short_is_exactly_minus_the_long_and_a_hedged_book_is_flat(markets, derived, market_of, name, where, product,
                                                                    trade_date, ccy, form):
    ctx = derived[(market_of, where)]
    product = resolved(product, trade_date)
    at_trade = markets[where][0]
    if trade_date != V:
        at_trade = zz.MarketContext(trade_date)
        at_trade.insert_security("US91282CJJ18", TREASURY)
    long_trade, long_paths = paths(product, trade_date, ccy, ctx, at_trade)
    short = held_short(product, form, long_trade)
    _, short_paths = paths(short, trade_date, ccy, ctx, at_trade)
    assert long_paths["trade.npv"][0] != 0.0
    for path, (value, risk) in long_paths.items():
        assert short_paths[path] == (-value, negated(risk)), path
    assert_flat(product, short, trade_date, ccy, ctx, long_paths)


def test_the_lattice_analytics_of_the_contract_are_the_same_on_either_side(markets):
    ctx, _ = markets["plain"]
    product = bermudan("USD-SOFR", V)
    bought, sold = product.build_in(ctx), product.with_notional(-1e7).build_in(ctx)
    assert sold.vega(ctx) == -bought.vega(ctx) != 0.0
    for isin in ("XS-CALLABLE-2033", "XS-PUTTABLE-2033"):
        product = zz.Product(zz.BondRef(isin)).with_notional(1e7)
        held, sold = product.build_in(ctx), product.payer().build_in(ctx)
        assert sold.option_value(ctx) == -held.option_value(ctx) != 0.0
        assert sold.oas(ctx, 101.0) == held.oas(ctx, 101.0)
        assert sold.price_from_oas(ctx, 0.01) == held.price_from_oas(ctx, 0.01)
        assert sold.effective_duration_convexity(ctx) == held.effective_duration_convexity(ctx)
        assert sold.vega(ctx) == -held.vega(ctx) != 0.0


def fx_market(markets):
    ctx = markets["fx-implied"][0].clone()
    smile = zz.FxDeltaVolSmile([(0.25, 0.085), (0.5, 0.08), (0.75, 0.083)])
    ctx.pin_fx_vols("EUR", "USD", zz.FxDeltaVolSurface(V, [(dt.date(2027, 3, 16), smile)]))
    return ctx


@pytest.mark.parametrize("make", [
    lambda n: zz.FxForward("EUR", "USD", n, 1.10, trade_date=V, tenor="6M"),
    lambda n: zz.FxOption("EUR", "USD", n, True, dt.date(2026, 9, 16), 1.10),
    lambda n: zz.FxOption("EUR", "USD", n, False, dt.date(2026, 9, 16), 1.05),
], ids=["fx forward", "fx call", "fx put"])
def test_fx_instruments_sold_are_minus_the_bought(markets, make):
    ctx = fx_market(markets)
    bought, sold = make(1e7), make(-1e7)
    assert math.isfinite(bought.npv(ctx)) and bought.npv(ctx) != 0.0
    assert sold.npv(ctx) == -bought.npv(ctx)
    assert rows(sold.risk_in(ctx)) == negated(rows(bought.risk_in(ctx)))


@pytest.mark.parametrize("mode", ["rigid", "implied"])
@pytest.mark.parametrize("name, where, product, trade_date, ccy, form",
                         [(*case, form) for case, form in CASE_FORMS],
                         ids=[f"{case[0]}: {form}" for case, form in CASE_FORMS])
def test_a_hedged_book_takes_no_theta(markets, mode, name, where, product, trade_date, ccy, form):
    ctx, _ = markets[where]
    product = resolved(product, trade_date)
    held = booked([product], trade_date, ccy, "T")
    short = held_short(product, form, held.trades[0])
    theta = held.value(ctx).theta(ctx, 1, mode)
    assert booked([short], trade_date, ccy, "T").value(ctx).theta(ctx, 1, mode) == -theta
    assert booked([product, short], trade_date, ccy, "LONG", "SHORT").value(ctx).theta(ctx, 1, mode) == 0.0


FUTURES = [("USD-SOFR-3M-FUT", 96.0, "USD"), ("EUR-EURIBOR-3M-FUT", 97.0, "EUR")]
FUTURE_MEASURES = [zz.Measure.zero_dv01(), zz.Measure.zero_dv01_bucketed(), zz.Measure.par_dv01_bucketed()]


def future_doors(trades, ccy, ctx, later):
    """Every figure of `trades` held in one book: each trade's own, the book's and a portfolio's, with their risk
    rows, measures and gamma, and the book's explain."""
    book = zz.Book("futures", ccy)
    for trade in trades:
        book.add_trade(trade)
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    out = {}
    for name, holder in [*((f"trade {t.id}", t) for t in trades), ("book", book), ("portfolio", portfolio)]:
        result = holder.value(ctx)
        out |= {f"{name} npv": holder.npv(ctx), f"{name} value": result.npv,
                f"{name} value rows": rows(result.risk_frame()), f"{name} risk rows": rows(holder.risk(ctx)),
                f"{name} measures": result.measures(FUTURE_MEASURES)}
    out["book gamma"] = book.gamma(ctx)
    explained = book.explain(ctx, later)
    out["explain"] = (explained.legs(), explained.cash_amount())
    return out


def minus(figure):
    """`figure` with every number negated: a float, a frame's rows, a report, a leg table."""
    if isinstance(figure, float):
        return -figure
    if isinstance(figure, dict):
        return {key: minus(value) for key, value in figure.items()}
    if isinstance(figure, list):
        return [minus(value) for value in figure]
    if isinstance(figure, tuple):
        return tuple(minus(value) for value in figure)
    return figure


@pytest.mark.parametrize("contracts", [1, 7])
@pytest.mark.parametrize("code, price, ccy", FUTURES, ids=[code for code, *_ in FUTURES])
def test_a_future_held_at_minus_its_notional_or_on_the_other_side_is_the_contracts_sold(markets, code, price, ccy,
                                                                                        contracts):
    """A rate future is sized by its contracts and held at its trade's notional: minus the booked notional sells
    the same contracts, as the other side does, exactly, on every door; a multiple of it holds that many times the
    contracts; a book holding both values 0 with no risk and explains no P&L."""
    ctx, later = markets["plain"]
    product = zz.Product(code, "3M").with_fixed_rate(price).with_contracts(contracts)
    notional = zz.Book("b", ccy).book(product, id="T", counterparty="BANK", trade_date=V).notional

    def held(side, at, of=product):
        return zz.Trade("T", "BANK", V, side, at, of)

    buy, sell = zz.SwapSide.RECEIVER, zz.SwapSide.PAYER
    long = future_doors([held(buy, notional)], ccy, ctx, later)
    assert long["trade T npv"] != 0.0 and long["trade T risk rows"]
    for short in (held(buy, -notional), held(sell, notional)):
        assert future_doors([short], ccy, ctx, later) == minus(long)
    # Held at three times its notional, the trade holds three times the contracts.
    tripled = future_doors([held(buy, 3 * notional)], ccy, ctx, later)
    assert tripled == future_doors([held(buy, 3 * notional, product.with_contracts(3 * contracts))], ccy, ctx, later)
    assert tripled["trade T npv"] == pytest.approx(3 * long["trade T npv"], rel=1e-14)
    # Both ways in one book: nothing, and no risk.
    hedged = future_doors([held(buy, notional).duplicate("LONG"), held(buy, -notional).duplicate("SHORT")], ccy, ctx,
                          later)
    assert hedged["book npv"] == hedged["book value"] == hedged["portfolio npv"] == 0.0
    assert all(v == 0.0 for key in ("book value rows", "book risk rows", "portfolio risk rows")
               for *_, v in hedged[key])
    assert hedged["book gamma"]["PARALLEL_GAMMA"] == 0.0
    assert all(v == 0.0 for _, v in hedged["book gamma"]["GAMMA_BUCKETED"])
    legs, cash = hedged["explain"]
    assert cash == 0.0 and all(v == 0.0 for *_, v in legs)


def test_a_future_of_no_contracts_is_held_only_at_no_notional():
    product = zz.Product("USD-SOFR-3M-FUT", "3M").with_fixed_rate(96.0).with_contracts(0)
    assert zz.Trade("T", "", V, zz.SwapSide.RECEIVER, 0.0, product).notional == 0.0
    with pytest.raises(zz.KorvaneError, match=re.escape(
            'trade "T": invalid build: a future of 0.0 contracts (a notional of 0.0) cannot be held at a notional of '
            '1000000.0')):
        zz.Trade("T", "", V, zz.SwapSide.RECEIVER, 1e6, product)
    with pytest.raises(zz.KorvaneError, match="invalid build: contracts"):
        zz.Trade("T", "", V, zz.SwapSide.RECEIVER, 1e6, product.with_contracts(math.nan))
