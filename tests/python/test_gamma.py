"""Bump-and-revalue gamma of trades, books and portfolios."""

import datetime as dt
import math

import pytest

import zadezozad as zz
from zadezozad import KorvaneError

pytest.importorskip("QuantLib")
from test_products_quantlib import NOTIONAL, Market, _quantlib_state  # noqa: E402,F401

REFERENCE = dt.date(2025, 3, 12)


@pytest.fixture
def market():
    return Market(REFERENCE, "EUR", "EUR-EURIBOR-6M", [(0.022, 0.008), (0.026, 0.009)])


def book_of(*deals):
    book = zz.Book("rates", "EUR")
    for k, (tenor, rate, side) in enumerate(deals):
        book.book(zz.template_by_code("EUR-EURIBOR-6M-IRS").swap(tenor, notional=NOTIONAL, fixed_rate=rate, side=side),
                  id=f"T{k}", counterparty="C", trade_date=REFERENCE)
    return book


BOOK = (("10Y", 0.0275, "payer"), ("2y5y", 0.03, "receiver"), ("30Y", 0.03, "receiver"))


def revalued(container, ctx, bp):
    shifted = zz.Scenario("s").parallel("EUR", bp).parallel("projection:EUR-EURIBOR-6M", bp).apply(ctx)
    return container.npv(shifted)


def test_central_parallel_gamma_is_the_second_difference_of_shifted_revaluations(market):
    book = book_of(*BOOK)
    for bump in (1e-4, 2e-4):
        report = book.gamma(market.ctx, bump=bump)
        assert list(report) == ["PARALLEL_GAMMA", "GAMMA_BUCKETED"]
        bp = bump * 1e4
        second = revalued(book, market.ctx, bp) - 2 * book.npv(market.ctx) + revalued(book, market.ctx, -bp)
        assert report["PARALLEL_GAMMA"] == pytest.approx(second / bp ** 2, rel=1e-6)
        # The bucketed profile is the change of each bucket's rates DV01: its total is the parallel gamma.
        total = sum(value for _, value in report["GAMMA_BUCKETED"])
        assert total == pytest.approx(report["PARALLEL_GAMMA"], rel=1e-5)
    labels = [label for label, _ in book.gamma(market.ctx)["GAMMA_BUCKETED"]]
    dates = sorted({d for _, _, _, d, _ in book.risk(market.ctx).pillars()})
    assert labels == [d.isoformat() for d in dates]


def test_trade_book_and_portfolio_agree_and_the_schemes_parse_alike(market):
    book = book_of(BOOK[0])
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    [trade] = book.trades
    reports = [c.gamma(market.ctx, 1e-4, "one_sided", ["1Y", "5Y"]) for c in (trade, book, portfolio)]
    # A book values its swaps by the compiled pass, a trade alone by its own: the values agree to rounding,
    # which a second difference over a 1bp bump scales by 1e8.
    for report in reports[1:]:
        assert report["PARALLEL_GAMMA"] == pytest.approx(reports[0]["PARALLEL_GAMMA"], rel=1e-9)
        assert [label for label, _ in report["GAMMA_BUCKETED"]] == [label for label, _ in reports[0]["GAMMA_BUCKETED"]]
        assert [v for _, v in report["GAMMA_BUCKETED"]] == pytest.approx(
            [v for _, v in reports[0]["GAMMA_BUCKETED"]], rel=1e-8, abs=1e-12)
    assert reports[1] == reports[2]
    report = reports[0]
    assert [label for label, _ in report["GAMMA_BUCKETED"]] == ["0-1Y", "1Y-5Y", "5Y+"]
    assert report["PARALLEL_GAMMA"] == sum(v for _, v in report["GAMMA_BUCKETED"])
    for scheme in ("OneSided", "one-sided", "ONE_SIDED", zz.DiffScheme.ONE_SIDED):
        assert trade.gamma(market.ctx, scheme=scheme, tenors=["5Y", "1Y"]) == report
    assert trade.gamma(market.ctx, tenors=["12M", "1Y"])["GAMMA_BUCKETED"][0][0] in ("0-12M", "0-1Y")
    assert trade.gamma(market.ctx, scheme="central") == trade.gamma(market.ctx)


def test_refusals_come_before_any_valuation(market):
    book = book_of(BOOK[0])
    with pytest.raises(KorvaneError, match="invalid period: 5Q"):
        book.gamma(market.ctx, tenors=["1Y", "5Q"])
    with pytest.raises(KorvaneError, match='difference scheme "forward"'):
        book.gamma(market.ctx, scheme="forward")
    # Too small a bump squares to nothing or differences rounding (the second
    # difference came back NaN at 1e-300); too large a one overflows.
    for bump, shown in ((0.0, "0"), (math.nan, "nan"), (math.inf, "inf"), (1e-300, "1e-300"), (5e-324, "5e-324"),
                        (9e-9, "9e-09"), (-1.5, "-1.5"), (200.0, "200")):
        for scheme in ("Central", "OneSided"):
            with pytest.raises(KorvaneError, match=rf"gamma bump {shown} must be finite and non-zero with a "
                                                   rf"magnitude from 1e-08 to 1 \(0.0001 bp to 10000 bp\)"):
                book.gamma(market.ctx, bump=bump, scheme=scheme)
    assert math.isfinite(book.gamma(market.ctx, bump=1e-8)["PARALLEL_GAMMA"])
    with pytest.raises(TypeError):
        book.gamma(market.ctx, tenors="1Y")
    with pytest.raises(TypeError):
        book.gamma(market.ctx, bump="1e-4")
    negative = book.gamma(market.ctx, bump=-1e-4)["PARALLEL_GAMMA"]
    assert negative == pytest.approx(book.gamma(market.ctx)["PARALLEL_GAMMA"], rel=1e-12)


def test_empty_and_mixed_containers(market):
    empty = zz.Book("empty", "EUR")
    assert empty.gamma(market.ctx) == {"PARALLEL_GAMMA": 0.0, "GAMMA_BUCKETED": []}
    one_sided = empty.gamma(market.ctx, scheme="OneSided")["PARALLEL_GAMMA"]
    assert one_sided == 0.0 and str(one_sided) == "-0.0"
    mixed = zz.Portfolio()
    mixed.add_book(book_of(BOOK[0]))
    mixed.add_book(zz.Book("usd", "USD"))
    with pytest.raises(KorvaneError, match="USD"):
        mixed.gamma(market.ctx)
    with zz.tape():
        assert book_of(BOOK[0]).gamma(market.ctx)["PARALLEL_GAMMA"] != 0.0  # central sets the tape aside
        with pytest.raises(KorvaneError):
            book_of(BOOK[0]).gamma(market.ctx, scheme="OneSided")
