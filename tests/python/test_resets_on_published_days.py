"""A total-return swap and a cross-currency swap read the day's prints as every other trade does, around the 2027
holidays of SOFR, ESTR, SONIA and their bond markets.

A foreign bond's return converts at the pair's fixing of the day, the print a roll writes for it; a swap's start,
resets and end fall on days its bond settles and its funding and FX fixings publish, so its request names published
prices and it values on them; a funding period starting today reads today's stored SOFR print; a cross-currency
swap's request lists the prints its legs' indices have published by the close, as an OIS on each index does."""

import datetime as dt
import math

import pytest

import zadezozad as zz
from test_bond_trs_own_price import reset_days

D = dt.date
DAY = dt.timedelta(days=1)
SOFR_DAYS = zz.Calendar.center("USNY.SOFR")

CURVES = {"USD": 0.043, "EUR": 0.020, "GBP": 0.037, ("EUR", "USD"): 0.0115, ("GBP", "USD"): 0.034,
          ("USD", "EUR"): 0.045, ("TRY", "USD"): 0.29}
PROJECTIONS = {"USD-SOFR": 0.043, "EUR-ESTR": 0.020, "GBP-SONIA": 0.037}
FX = {"FX-EURUSD": ("EUR", "USD", 1.16), "FX-GBPUSD": ("GBP", "USD", 1.27), "FX-USDTRY": ("USD", "TRY", 43.0)}
BONDS = {
    "UST425": zz.BondStatic("UST425", "USD", 0.0425, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2024, 5, 15),
                            D(2034, 5, 15), settlement_days=1),
    "DBR25": zz.BondStatic("DBR25", "EUR", 0.025, "Fixed", "ACT/ACT.ICMA", "1Y", 100.0, D(2025, 2, 15),
                           D(2035, 2, 15), settlement_days=2),
    "UKT41": zz.BondStatic("UKT41", "GBP", 0.04125, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2023, 7, 22),
                           D(2033, 7, 22), settlement_days=1),
}
REPO = {"UST425": 0.041, "DBR25": 0.0115, "UKT41": 0.034}
SECURITIES = zz.Securities()
for _id, _static in BONDS.items():
    SECURITIES.insert(_id, _static)


RECIPES = zz.CurveRecipes.with_defaults()
RECIPES.insert("GBP", zz.CurveRecipe("GBP").discount("GBP-SONIA-OIS", ["1Y", "2Y"]).self_discounting("GBP-SONIA"))
RECIPES.insert(("GBP", "USD"), zz.CurveRecipe("GBP").discount("GBP-USD-SONIA-SOFR-BASIS", ["1Y", "2Y"]))


def flat(v, r):
    return zz.DiscountCurve.from_zero_rates(v, [(v + dt.timedelta(days=366), r), (v + dt.timedelta(days=3660), r)])


def printed(key):
    """The value a print of `key` is stored at: a bond's clean price, a pair's rate, an overnight rate."""
    if key in BONDS:
        return 100.9
    return FX[key][2] if key in FX else 0.0412


def market(v, prints=(), values=None):
    """Curves at `v` and exactly `prints` ((key, day) pairs), each at `printed` unless `values` says otherwise."""
    m = zz.MarketContext(v)
    for key, r in CURVES.items():
        m.pin_discount(key, flat(v, r))
    for index, r in PROJECTIONS.items():
        m.pin_projection(index, flat(v, r))
    for base, quote, rate in FX.values():
        m.add_rate(zz.ExchangeRate(base, quote, rate))
    for bond_id, static in BONDS.items():
        m.insert_security(bond_id, static)
        m.pin_repo(bond_id, flat(v, REPO[bond_id]))
    for key, day in prints:
        m.set_fixing(key, day, (values or {}).get((key, day), printed(key)))
    return m


def book_of(product, trade_date, side=zz.SwapSide.RECEIVER, notional=1e7):
    book = zz.Book("b", "USD")
    book.add_trade(zz.Trade("T", "C", trade_date, side, notional, product))
    return book


def trs(bond_id, effective, tenor):
    return (zz.Product("TRS-FLOAT-FUNDING", tenor).with_underlying(bond_id).with_funding_spread(0.001)
            .with_effective_date(effective))


def ois_fixings(code, effective, v):
    p = zz.Product(code, "1Y").with_fixed_rate(0.04).with_effective_date(effective)
    return set(book_of(p, effective - 3 * DAY).market_data_request(v, recipes=RECIPES).fixings)


def test_a_foreign_bond_swap_started_before_a_holiday_values_the_same_with_the_rolls_fx_print_stored():
    """The Bund swap starting on the Friday before 5 July converts at the EURUSD fixing of the day, the forward for
    its value date: the print the roll to the next close writes. Storing it changes neither the build's funded
    notional nor the value."""
    v, after = D(2027, 7, 2), D(2027, 7, 6)
    p = trs("DBR25", v, "6M").with_notional(5e7)
    m = market(v, [("FX-EURUSD", D(2027, 6, 30))])
    fix = m.roll_to(after, "rigid").fixing("FX-EURUSD", v)
    stored = market(v, [("FX-EURUSD", D(2027, 6, 30)), ("FX-EURUSD", v)], {("FX-EURUSD", v): fix})
    # Settled two TARGET days on, on Tuesday 6 July, the spot date: the spot itself, not the forward for delivery
    # today.
    assert fix == zz.FxForward("EUR", "USD", 1, 1, value_date=D(2027, 7, 6)).fair_forward_rate(m) == 1.16
    assert zz.FxForward("EUR", "USD", 1, 1, value_date=v).fair_forward_rate(m) < 1.1597
    built = p.build_in(m)
    assert built.funded_notional == p.build_in(stored).funded_notional
    assert built.npv(m) == pytest.approx(built.npv(stored), rel=1e-12)


# (what, bond, effective date, tenor, the closes it is valued on): each close values the swap on a market holding
# exactly the prints its request lists.
SWAPS = [
    ("treasury from a Sunday, resetting after 4 July", "UST425", D(2027, 4, 4), "1Y",
     [D(2027, 4, 5), D(2027, 7, 2), D(2027, 7, 6), D(2027, 7, 7)]),
    ("treasury from Good Friday", "UST425", D(2027, 3, 26), "6M", [D(2027, 3, 29), D(2027, 3, 30), D(2027, 4, 1)]),
    ("bund from Easter Monday", "DBR25", D(2027, 3, 29), "6M",
     [D(2027, 3, 30), D(2027, 3, 31), D(2027, 6, 29), D(2027, 6, 30)]),
    ("bund resetting after 4 July", "DBR25", D(2027, 4, 5), "6M",
     [D(2027, 4, 5), D(2027, 7, 2), D(2027, 7, 6), D(2027, 7, 7)]),
    ("gilt from the May bank holiday", "UKT41", D(2027, 5, 3), "6M", [D(2027, 5, 4), D(2027, 5, 6)]),
]


@pytest.mark.parametrize("what, bond_id, effective, tenor, closes", SWAPS, ids=[s[0] for s in SWAPS])
def test_a_total_return_swap_asks_for_published_prints_and_values_on_them(what, bond_id, effective, tenor, closes):
    """Each close asks for the bond's price and the pair's fixing of the reset under way, a day the bond settles
    and the pair publishes, and for the SOFR prints a SOFR OIS started that day asks for, and so for a period paid
    on the close, whose cash the close reads; a market holding exactly those values the swap, and a reset today
    converts at the print the roll to the next close writes."""
    ccy = BONDS[bond_id].currency
    pair = None if ccy == "USD" else f"FX-{ccy}USD"
    p = trs(bond_id, effective, tenor)
    book = book_of(p, effective - 3 * DAY)
    schedule = reset_days(ccy, effective, tenor)
    for v in closes:
        starts = [d for d, end in zip(schedule, schedule[1:]) if d <= v <= end]
        asked = set(book.market_data_request(v, securities=SECURITIES, recipes=RECIPES).fixings)
        reset = {(bond_id, d) for d in starts} | ({(pair, d) for d in starts} if pair else set())
        assert {f for f in asked if f[0] in (bond_id, pair)} == reset, v
        assert asked - reset == set().union(*(ois_fixings("USD-SOFR-OIS", d, v) for d in starts)), v
        m = market(v, asked)
        value = book.npv(m)
        assert math.isfinite(value) and value != 0.0, v
        if pair and v in starts:
            # A roll writes the pair's prints where the store holds its series.
            unfixed = market(v, asked - {(pair, v)} | {(pair, D(2027, 1, 4))})
            fix = unfixed.roll_to(v + DAY, "rigid").fixing(pair, v)
            assert fix is not None
            fixed = market(v, asked | {(pair, D(2027, 1, 4))}, {(pair, v): fix})
            assert book.npv(unfixed) == pytest.approx(book.npv(fixed), rel=1e-12), v


def test_the_swap_resetting_on_a_holiday_no_longer_asks_for_a_price_nobody_publishes():
    """Effective on Sunday 4 April, the Treasury swap resets on Tuesday 6 July, not on the 5th, New York's holiday:
    on the 7th it asks for the 6th's price and values with every price the market published."""
    v = D(2027, 7, 7)
    p = trs("UST425", D(2027, 4, 4), "1Y").with_initial_price(99.0)
    book = book_of(p, D(2027, 4, 4))
    assert [f for f in book.market_data_request(v, securities=SECURITIES).fixings if f[0] == "UST425"] == [
        ("UST425", D(2027, 7, 6))]
    published = [(key, d) for d in (D(2027, 1, 1) + k * DAY for k in range((v - D(2027, 1, 1)).days))
                 if zz.Calendar.center("USNY").is_business_day(d) for key in ("UST425", "USD-SOFR")]
    assert math.isfinite(book.npv(market(v, published)))


@pytest.mark.parametrize("effective", [D(2027, 7, 2), D(2027, 7, 1)], ids=["starting today", "started yesterday"])
def test_a_funding_period_under_way_reads_todays_stored_sofr_print(effective):
    """Stored, today's SOFR print is the rate of today's window, to the next SOFR day (5 July is none), whether the
    period starts today or started before: the funding the payer of the total return receives grows by it over
    those four days instead of at the curve's forward, which stored changes nothing."""
    v, next_print = D(2027, 7, 2), D(2027, 7, 6)
    usd = flat(v, CURVES["USD"])
    history = [("USD-SOFR", d) for d in (D(2027, 6, 1) + k * DAY for k in range(31)) if SOFR_DAYS.is_business_day(d)]
    history += [("UST425", effective)] if effective < v else []
    swap = trs("UST425", effective, "6M").with_notional(5e7).payer().build_in(market(v, history))
    clean = swap.initial_price or printed("UST425")
    funded = 5e5 * (clean + zz.FixedRateBond.from_static(BONDS["UST425"]).accrued_amount(effective))
    grown_before = 1 + printed("USD-SOFR") * (v - effective).days / 360  # the prints of the days already run

    def value(today_print=None):
        if today_print is None:
            return swap.npv(market(v, history))
        return swap.npv(market(v, history + [("USD-SOFR", v)], {("USD-SOFR", v): today_print}))

    forward = (usd.discount(v) / usd.discount(next_print) - 1) * 360 / 4
    assert value(forward) == pytest.approx(value(), rel=1e-12, abs=1e-6)
    for x in (0.0400, 0.0460):
        moved = funded * grown_before * usd.discount(next_print) * (x - forward) * 4 / 360
        assert abs(moved) > 1e3
        assert value(x) - value() == pytest.approx(moved, rel=1e-9)


# (template, collateral, rate, struck FX rate, the OIS of each floating leg's index): two mark-to-market basis
# swaps and a constant-notional fixed-against-SOFR one.
XCCY = [
    ("EUR-USD-ESTR-SOFR-BASIS", "EUR", -0.0012, None, ("EUR-ESTR-OIS", "USD-SOFR-OIS")),
    ("GBP-USD-SONIA-SOFR-BASIS", None, -0.0008, None, ("GBP-SONIA-OIS", "USD-SOFR-OIS")),
    ("TRY-USD-CCS", None, 0.29, zz.ExchangeRate("USD", "TRY", 43.0), ("USD-SOFR-OIS",)),
]
# (effective date, close): a period starting on the close, ESTR's and SONIA's prints of the Thursday before Easter
# still unpublished on Easter Monday while SOFR's is, the closes after 4 July, Memorial Day and Christmas.
XCCY_CLOSES = [(D(2027, 7, 6), D(2027, 7, 6)), (D(2027, 3, 25), D(2027, 3, 29)), (D(2027, 3, 25), D(2027, 3, 30)),
               (D(2027, 7, 1), D(2027, 7, 6)), (D(2027, 5, 28), D(2027, 6, 1)), (D(2027, 12, 23), D(2027, 12, 29))]


@pytest.mark.parametrize("code, collateral, rate, struck, ois", XCCY, ids=[x[0] for x in XCCY])
def test_a_cross_currency_swap_asks_for_what_each_legs_ois_asks_for_and_values_on_it(code, collateral, rate, struck,
                                                                                    ois):
    """Each close asks for the prints an OIS on each leg's index, started the same day, asks for (none of a period
    starting that day, none its index has not published), and values on a market holding exactly those."""
    for effective, v in XCCY_CLOSES:
        p = zz.Product(code, "1Y").with_fixed_rate(rate).with_effective_date(effective)
        p = p.with_collateral(collateral) if collateral else p
        p = p.with_fx_rate(struck) if struck else p
        book = book_of(p, effective - 2 * DAY, zz.SwapSide.PAYER, 5e7)
        asked = set(book.market_data_request(v, recipes=RECIPES).fixings)
        rates = {f for f in asked if not f[0].startswith("FX-")}
        assert rates == set().union(*(ois_fixings(c, effective, v) for c in ois)), (effective, v)
        if effective == v:
            assert rates == set()
        if v == D(2027, 3, 29):  # SOFR's print of the 25th alone
            assert [d for _, d in rates] == [D(2027, 3, 25)] and rates == ois_fixings("USD-SOFR-OIS", effective, v)
        assert math.isfinite(book.npv(market(v, asked))), (effective, v)
