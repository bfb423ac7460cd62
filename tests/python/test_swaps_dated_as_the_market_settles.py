"""A quoted swap's dates as the market settles it: a swap on an overnight index starts, rolls and pays on days its
index is published (a SOFR swap never on Good Friday, a New York banking day), and a template that rolls on month
ends ends a swap started on a month's last business day on a month end. Every door that builds from a template
(the product builder, the rate helpers, the recipes) dates the same swap, and the curves agree with QuantLib's
bootstrap set up as the market settles, so no curve jumps for one close on unchanged quotes."""

import datetime as dt
import math

import pytest

import zadezozad as zz
from quantlib_state import kept

D = dt.date
SOFR_TENORS = ["1M", "3M", "1Y", "10Y"]
SOFR_QUOTES = [0.043, 0.0425, 0.0395, 0.0369]
STRIP = ["1M", "3M", "6M", "1Y", "2Y", "5Y", "10Y", "30Y"]
STRIP_QUOTES = [0.0430, 0.0425, 0.0410, 0.0395, 0.0375, 0.0362, 0.0369, 0.0371]
TONA_TENORS = ["1M", "3M", "6M", "1Y", "2Y"]
TONA_QUOTES = [0.0050, 0.0065, 0.0075, 0.0090, 0.0110]


def built(code, tenor, trade_date):
    return zz.Product(code, tenor).build_in(zz.MarketContext(trade_date))


def flat(reference):
    return zz.DiscountCurve.from_discount_factors(reference, [(reference + dt.timedelta(days=20000), 0.2)])


# (trade date, spot): the Tuesday, Wednesday and Thursday before Good Friday 2027 (26 March) and 2028 (14 April).
SOFR_SPOTS = [(D(2027, 3, 23), D(2027, 3, 25)), (D(2027, 3, 24), D(2027, 3, 29)), (D(2027, 3, 25), D(2027, 3, 30)),
              (D(2028, 4, 11), D(2028, 4, 13)), (D(2028, 4, 12), D(2028, 4, 17)), (D(2028, 4, 13), D(2028, 4, 18))]


SOFR_DAYS = zz.Calendar.joint([zz.Calendar.center("USNY"), zz.Calendar.center("USNY.SOFR")])


def business_days_after(calendar, d, n):
    while n:
        d += dt.timedelta(days=1)
        n -= calendar.is_business_day(d)
    return d


def usd_try_market(trade_date):
    ctx = zz.MarketContext(trade_date)
    ctx.pin_discount("USD", zz.DiscountCurve.from_discount_factors(trade_date, [(D(2040, 1, 1), 0.5)]))
    ctx.pin_projection("USD-SOFR", zz.DiscountCurve.from_discount_factors(trade_date, [(D(2040, 1, 1), 0.5)]))
    ctx.pin_discount(("TRY", "USD"), zz.DiscountCurve.from_discount_factors(trade_date, [(D(2040, 1, 1), 0.05)]))
    ctx.add_rate(zz.ExchangeRate("USD", "TRY", 43.0))
    return ctx


@pytest.mark.parametrize("trade_date, spot", SOFR_SPOTS, ids=[str(t) for t, _ in SOFR_SPOTS])
def test_a_sofr_swap_starts_and_pays_on_days_sofr_is_published_at_every_door(trade_date, spot):
    ois = built("USD-SOFR-OIS", "1M", trade_date)
    assert ois.effective_date == spot
    # Paid two business days after its end, on the days New York's banks are open and SOFR is published.
    paid = set(ois.cashflow_records(flat(trade_date))["pay_date"])
    assert paid == {business_days_after(SOFR_DAYS, ois.maturity_date, 2)}
    # The helper pins that payment; the swaption on the swap a month forward expires as it starts.
    helper = zz.OisRateHelper(zz.template_by_code("USD-SOFR-OIS"), trade_date, "1M", 0.043)
    assert {d for d, _ in zz.calibrate_curve(trade_date, [helper]).pillars()[1:]} == paid
    assert built("USD-SOFR-SWAPTION", "1m1y", trade_date).expiry == SOFR_DAYS.advance(spot, "1M", "MODFOLLOWING")
    # A cross-currency swap whose other centre keeps Good Friday open settles on SOFR's days as well.
    ctx = usd_try_market(trade_date)
    ccs = (zz.Product("TRY-USD-CCS", "1Y").with_fixed_rate(0.29).with_fx_rate(zz.ExchangeRate("USD", "TRY", 43.0))
           .build_in(ctx))
    assert min(c["payment_date"] for c in ccs.cashflows(ctx)) == spot


@pytest.mark.parametrize("index, spot", [("USD-SOFR", D(2027, 3, 29)), ("USD-EFFR", D(2027, 3, 26))])
def test_any_template_dates_on_its_index_publication_days_and_keeps_its_calendar(index, spot):
    # A caller's template on New York's calendar: a SOFR swap skips Good Friday, an EFFR swap (the Fed publishes
    # on every New York banking day) does not; both records still say USNY.
    tpl = zz.OisTemplate("MY-OIS", index, "USNY", "ACT/360", "Annual", spot_lag=2, payment_lag=2)
    assert zz.Product(tpl, "1M").build_in(zz.MarketContext(D(2027, 3, 24))).effective_date == spot
    assert tpl.to_dict()["calendar"] == "USNY"
    assert zz.template_by_code("USD-SOFR-OIS").to_dict()["calendar"] == "USNY"


# A roll on a later Good Friday: spot 23 March 2027 rolls onto 23 March 2035; spot 31 March 2027 onto Saturday
# 31 March 2029, which modified following would carry back onto Good Friday 30 March.
@pytest.mark.parametrize("trade_date, tenor, moved, to", [
    (D(2027, 3, 19), "10Y", D(2035, 3, 23), D(2035, 3, 26)),
    (D(2027, 3, 29), "5Y", D(2029, 3, 30), D(2029, 3, 29)),
])
def test_a_long_sofr_swap_rolls_off_a_later_good_friday(trade_date, tenor, moved, to):
    records = built("USD-SOFR-OIS", tenor, trade_date).cashflow_records(flat(trade_date))
    starts, ends = set(records["accrual_start"]), set(records["accrual_end"])
    assert moved not in starts | ends
    assert to in starts & ends


# (template, trade date, tenor, effective, maturity): a start on a month's last business day that is not its last
# calendar day ends on the month end of the tenor; other starts keep the plain step.
END_OF_MONTH = [
    ("JPY-TONA-OIS", D(2027, 2, 24), "3M", D(2027, 2, 26), D(2027, 5, 31)),
    ("JPY-TONA-OIS", D(2027, 2, 22), "3M", D(2027, 2, 25), D(2027, 5, 25)),
    ("JPY-TONA-OIS", D(2027, 1, 27), "2Y", D(2027, 1, 29), D(2029, 1, 31)),
    ("AUD-AONIA-OIS", D(2027, 2, 25), "6M", D(2027, 2, 26), D(2027, 8, 31)),
    ("USD-EFFR-OIS", D(2027, 2, 24), "3M", D(2027, 2, 26), D(2027, 5, 28)),
    ("JPY-TIBOR-6M-IRS", D(2027, 2, 24), "1Y", D(2027, 2, 26), D(2028, 2, 29)),
    ("AUD-BBSW-6M-IRS", D(2027, 2, 25), "18M", D(2027, 2, 26), D(2028, 8, 31)),
    ("USD-SOFR-OIS", D(2027, 2, 24), "3M", D(2027, 2, 26), D(2027, 5, 26)),  # no month-end flag
]


@pytest.mark.parametrize("code, trade_date, tenor, effective, maturity", END_OF_MONTH,
                         ids=[f"{c}-{t}-{n}" for c, t, n, _, _ in END_OF_MONTH])
def test_an_end_of_month_template_ends_a_month_end_start_on_a_month_end(code, trade_date, tenor, effective, maturity):
    swap = built(code, tenor, trade_date)
    assert (swap.effective_date, swap.maturity_date) == (effective, maturity)
    records = swap.cashflow_records(flat(trade_date), flat(trade_date))
    assert max(records["accrual_end"]) == maturity


# (template, trade date, tenor, start, end): cross-currency swaps whose legs both roll on month ends end a month-end
# start on the month end of the tenor; TRY-USD-CCS's TRY leg does not roll on month ends, so its swap keeps the plain
# tenor end.
XCCY_END_OF_MONTH = [
    ("EUR-USD-ESTR-SOFR-BASIS", D(2027, 1, 27), "3M", D(2027, 1, 29), D(2027, 4, 30)),
    ("EUR-USD-ESTR-SOFR-BASIS", D(2027, 5, 26), "2Y", D(2027, 5, 28), D(2029, 5, 31)),
    ("EUR-USD-ESTR-SOFR-BASIS", D(2026, 4, 28), "3M", D(2026, 4, 30), D(2026, 7, 31)),
    ("GBP-USD-SONIA-SOFR-BASIS", D(2027, 2, 24), "1Y", D(2027, 2, 26), D(2028, 2, 29)),
    ("CZK-EUR-PRIBOR-EURIBOR-BASIS", D(2026, 4, 28), "3M", D(2026, 4, 30), D(2026, 7, 31)),
    ("HKD-USD-HIBOR-SOFR-BASIS", D(2027, 10, 27), "1Y", D(2027, 10, 29), D(2028, 10, 31)),
    ("CNH-USD-CCS", D(2027, 1, 27), "2Y", D(2027, 1, 29), D(2029, 1, 31)),
    ("EUR-USD-ESTR-SOFR-BASIS", D(2027, 1, 26), "3M", D(2027, 1, 28), D(2027, 4, 28)),  # no month-end start
    ("TRY-USD-CCS", D(2027, 1, 27), "3M", D(2027, 1, 29), D(2027, 4, 29)),
]
XCCY_MARKETS = {"EUR-USD-ESTR-SOFR-BASIS": ("EUR", "USD", ["EUR-ESTR", "USD-SOFR"]),
                "GBP-USD-SONIA-SOFR-BASIS": ("GBP", "USD", ["GBP-SONIA", "USD-SOFR"]),
                "CZK-EUR-PRIBOR-EURIBOR-BASIS": ("CZK", "EUR", ["CZK-PRIBOR-3M", "EUR-EURIBOR-3M"]),
                "HKD-USD-HIBOR-SOFR-BASIS": ("HKD", "USD", ["HKD-HIBOR-3M", "USD-SOFR"]),
                "CNH-USD-CCS": ("CNH", "USD", ["USD-SOFR"]), "TRY-USD-CCS": ("TRY", "USD", ["USD-SOFR"])}


def xccy_legs(code, tenor, trade_date, effective=None):
    """Each leg's boundary dates of the swap built from the template: the initial exchange, then each coupon's end."""
    first, second, projected = XCCY_MARKETS[code]
    ctx = zz.MarketContext(trade_date)
    for key in (first, second, (first, second), (second, first)):
        ctx.pin_discount(key, flat(trade_date))
    for index in projected:
        ctx.pin_projection(index, flat(trade_date))
    ctx.add_rate(zz.ExchangeRate(first, second, 1.0))
    ctx.allow_projected_past_resets()
    product = zz.Product(code, tenor).with_fixed_rate(0.0)
    rows = (product.with_effective_date(effective) if effective else product).build_in(ctx).cashflows(ctx)
    start = min(r["payment_date"] for r in rows if r["kind"] == "principal")
    return [[start] + sorted(r["payment_date"] for r in rows if r["leg"] == leg and r["kind"] == "coupon")
            for leg in ("pay", "receive")]


@pytest.mark.parametrize("code, trade_date, tenor, start, end", XCCY_END_OF_MONTH,
                         ids=[f"{c}-{t}-{n}" for c, t, n, _, _ in XCCY_END_OF_MONTH])
def test_a_cross_currency_swap_rolling_on_month_ends_ends_a_month_end_start_on_a_month_end(code, trade_date, tenor,
                                                                                         start, end):
    legs = xccy_legs(code, tenor, trade_date)
    assert [(leg[0], leg[-1]) for leg in legs] == [(start, end)] * 2
    # Booked with its start as the effective date, the same swap.
    assert xccy_legs(code, tenor, trade_date, effective=start) == legs


@pytest.fixture(scope="module")
def ql():
    ql = pytest.importorskip("QuantLib")
    if ql.__version__ != "1.42.1":
        pytest.skip("QuantLib 1.42.1 is the reference")
    with kept(ql):
        yield ql


def quantlib_curve(ql, close, index, spot, lag, end_of_month, tenors, quotes):
    """QuantLib's OIS bootstrap as the market settles the swaps: spot, schedule and payments on the index's calendar."""
    ql.Settings.instance().evaluationDate = ql.Date(close.day, close.month, close.year)
    helpers = [ql.OISRateHelper(spot, ql.Period(t), ql.QuoteHandle(ql.SimpleQuote(q)), index,
                                telescopicValueDates=True, paymentLag=lag, paymentFrequency=ql.Annual,
                                pillar=ql.Pillar.LastRelevantDate, endOfMonth=end_of_month)
               for t, q in zip(tenors, quotes)]
    curve = ql.PiecewiseLogLinearDiscount(ql.Date(close.day, close.month, close.year), helpers, ql.Actual365Fixed())
    curve.enableExtrapolation()
    return curve


def our_curve(close, currency, code, index, tenors, quotes):
    recipes = zz.CurveRecipes.with_defaults()
    recipes.insert(currency, zz.CurveRecipe(currency).discount(code, tenors).self_discounting(index))
    rows = [("OIS", code, t, q) for t, q in zip(tenors, quotes)]
    return zz.calibrate_curves(currency, close, rows, recipes=recipes).discount()


# (close, currency, template, index, QuantLib index, spot lag, payment lag, end of month, tenors, quotes)
CURVES = [
    *[(d, "USD", "USD-SOFR-OIS", "USD-SOFR", "Sofr", 2, 2, False, SOFR_TENORS, SOFR_QUOTES)
      for d in (D(2027, 3, 23), D(2027, 3, 24), D(2027, 3, 25), D(2027, 4, 12),
                D(2028, 3, 29), D(2028, 4, 11), D(2028, 4, 12), D(2028, 4, 13))],
    (D(2027, 3, 24), "USD", "USD-SOFR-OIS", "USD-SOFR", "Sofr", 2, 2, False, STRIP, STRIP_QUOTES),
    *[(d, "JPY", "JPY-TONA-OIS", "JPY-TONA", "Tonar", 2, 2, True, TONA_TENORS, TONA_QUOTES)
      for d in (D(2027, 2, 22), D(2027, 2, 24), D(2027, 2, 25))],
    (D(2027, 2, 25), "AUD", "AUD-AONIA-OIS", "AUD-AONIA", "Aonia", 1, 0, True, STRIP, STRIP_QUOTES),
    (D(2027, 2, 24), "USD", "USD-EFFR-OIS", "USD-EFFR", "FedFunds", 2, 0, True, STRIP, STRIP_QUOTES),
]


@pytest.mark.parametrize("close, currency, code, index, ql_index, spot, lag, end_of_month, tenors, quotes", CURVES,
                         ids=[f"{c[2]}-{c[0]}-{len(c[8])}" for c in CURVES])
def test_the_curve_of_a_close_is_quantlibs_as_the_market_settles(ql, close, currency, code, index, ql_index, spot,
                                                                  lag, end_of_month, tenors, quotes):
    theirs = quantlib_curve(ql, close, getattr(ql, ql_index)(), spot, lag, end_of_month, tenors, quotes)
    ours = our_curve(close, currency, code, index, tenors, quotes)
    for days in (1, 7, 30, 91, 182, 365, 730, 1826, 3652, 10957):
        d = close + dt.timedelta(days=days)
        expected = -math.log(theirs.discount(ql.Date(d.day, d.month, d.year))) / days * 365
        assert -math.log(ours.discount(d)) / days * 365 == pytest.approx(expected, abs=1e-8), d
