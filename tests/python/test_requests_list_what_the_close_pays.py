"""A desk that stores exactly what each close's market-data request lists values and explains its trades as a market
holding every published print does. On the close a total-return period ends or resets the request lists the bond's
price and FX fixing of the day and the funding prints of the period paid there; on the close a cross-currency coupon
is paid, the prints it compounds that the close publishes; FX fixings are asked under the pair's market key. No
request lists a print not published by its close."""

import datetime as dt
import math

import pytest

import zadezozad as zz

D = dt.date
DAY = dt.timedelta(days=1)
# Each index's fixing key: its currency, the index it projects and the days it publishes on.
INDICES = {"SOFR": ("USD", "USD-SOFR", zz.Calendar.center("USNY.SOFR")),
           "ESTR": ("EUR", "EUR-ESTR", zz.Calendar.center("EUTA")),
           "CORRA": ("CAD", "CAD-CORRA", zz.Calendar.center("CATO"))}
RATES = {"USD": 0.043, "EUR": 0.021, "GBP": 0.039, "JPY": 0.007, "CAD": 0.031, "TRY": 0.38}
SPOTS = {"EUR": ("EUR", "USD", 1.16), "GBP": ("GBP", "USD", 1.27), "JPY": ("USD", "JPY", 151.0),
         "CAD": ("USD", "CAD", 1.37), "TRY": ("USD", "TRY", 41.0)}
# id: (static, the level its closing prices move about, a point or so from the curves' price)
BONDS = {
    "UST425": (zz.BondStatic("UST425", "USD", 0.0425, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2024, 5, 15),
                             D(2034, 5, 15), settlement_days=1), 98.7),
    "BUND": (zz.BondStatic("BUND", "EUR", 0.025, "Fixed", "ACT/ACT.ICMA", "1Y", 100.0, D(2025, 2, 15),
                           D(2035, 2, 15), settlement_days=2), 101.3),
    "UKT34": (zz.BondStatic("UKT34", "GBP", 0.045, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2023, 9, 7),
                            D(2034, 9, 7), settlement_days=1), 99.4),
    "JGB": (zz.BondStatic("JGB", "JPY", 0.011, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2024, 3, 20),
                          D(2034, 3, 20), settlement_days=2), 100.6),
    "CAN": (zz.BondStatic("CAN", "CAD", 0.0325, "Fixed", "ACT/ACT.ICMA", "6M", 100.0, D(2024, 6, 1),
                          D(2034, 6, 1), settlement_days=1), 99.1),
}
FX_KEYS = {"EUR": "FX-EURUSD", "GBP": "FX-GBPUSD", "JPY": "FX-USDJPY", "CAD": "FX-USDCAD"}
RECIPES = zz.CurveRecipes.with_defaults()
for _ccy, _template in (("EUR", "EUR-USD-ESTR-SOFR-BASIS"), ("TRY", "TRY-USD-CCS")):
    RECIPES.insert((_ccy, "USD"), zz.CurveRecipe(_ccy).discount(_template, ["1Y", "2Y"]))
RECIPES.insert(("CAD", "USD"), zz.CurveRecipe("CAD").discount("CAD-USD-CORRA-SOFR-BASIS", ["1Y", "2Y"]))
RECIPES.insert("TRY", zz.CurveRecipe("TRY").discount("TRY-USD-CCS", ["1Y", "2Y"]))
for _ccy, _index in (("GBP", "SONIA"), ("JPY", "TONA"), ("CAD", "CORRA")):
    RECIPES.insert(_ccy, zz.CurveRecipe(_ccy).discount(f"{_ccy}-{_index}-OIS", ["1Y", "2Y"]).self_discounting(_index))
MASTER = zz.Securities()
for _id, (_static, _) in BONDS.items():
    MASTER.insert(_id, _static)


def flat(v, r):
    return zz.DiscountCurve.from_discount_factors(v, [(v + dt.timedelta(days=int(365 * y)), math.exp(-r * y))
                                                      for y in (0.25, 1, 2, 5, 10, 30)])


def next_publication(index, day):
    out = day + DAY
    while not INDICES[index][2].is_business_day(out):
        out += DAY
    return out


def prints(first, last):
    """Every print from `first` to `last` with the close that publishes it: each index's rate on its next
    publication day, and each bond's closing price and each pair's fixing on every weekday they fall on."""
    out = {}
    day = first
    while day <= last:
        wiggle = day.toordinal() % 7
        for index, (ccy, _, calendar) in INDICES.items():
            if calendar.is_business_day(day):
                out[(index, day)] = (RATES[ccy] - 0.0005 + 1e-5 * wiggle, next_publication(index, day))
        if day.weekday() < 5:
            for bond_id, (_, level) in BONDS.items():
                out[(bond_id, day)] = (level + 0.03 * wiggle, day)
            for ccy, key in FX_KEYS.items():
                out[(key, day)] = (SPOTS[ccy][2] * (1.0 + 2e-3 * wiggle), day)
        day += DAY
    return out


def market(close, held):
    """The close's curves and spots (they move from close to close) and the prints `held`."""
    m = zz.MarketContext(close)
    level = 1e-4 * (close.toordinal() % 5)
    for ccy, rate in RATES.items():
        m.pin_discount(ccy, flat(close, rate + level))
        if ccy != "USD":
            m.pin_discount((ccy, "USD"), flat(close, rate + 0.001 + level))
            base, quote, spot = SPOTS[ccy]
            m.add_rate(zz.ExchangeRate(base, quote, spot * (1.0 + 10 * level)))
    for ccy, projected, _ in INDICES.values():
        m.pin_projection(projected, flat(close, RATES[ccy] + level))
    for bond_id, (static, _) in BONDS.items():
        m.insert_security(bond_id, static)
        m.pin_repo(bond_id, flat(close, RATES[static.currency] - 0.001 + level))
    for (key, day), value in held.items():
        m.set_fixing(key, day, value)
    return m


def trs(bond_id, tenor):
    return zz.Product("TRS-FLOAT-FUNDING", tenor).with_underlying(bond_id).with_funding_spread(0.001)


KINDS = {  # each kind's trades, from the anchor a period ends on
    **{name: lambda start, b=bond_id: [trs(b, "3M"), trs(b, "6M")]  # one ends on the anchor, one resets there
       for name, bond_id in (("UST", "UST425"), ("Bund", "BUND"), ("gilt", "UKT34"), ("JGB", "JGB"))},
    "basis swap": lambda start: [zz.Product("EUR-USD-ESTR-SOFR-BASIS", "2Y").with_fixed_rate(-0.0012)],
    "constant-notional swap": lambda start: [zz.Product("TRY-USD-CCS", "2Y").with_fixed_rate(0.38)
                                             .with_fx_rate(zz.ExchangeRate("USD", "TRY", 41.0))],
    # Its template holds the pair as CAD/USD, the market quotes USD/CAD.
    "reversed-pair basis swap": lambda start: [zz.Product("CAD-USD-CORRA-SOFR-BASIS", "2Y").with_fixed_rate(0.0005)],
}
# (the first close explained, the last, the day a period ends on: Independence Day, Easter Monday)
WINDOWS = {"july": (D(2027, 7, 2), D(2027, 7, 9), D(2027, 7, 5)),
           "easter": (D(2027, 3, 25), D(2027, 4, 1), D(2027, 3, 29))}


def three_months_before(day):
    return day.replace(year=day.year - (day.month <= 3), month=(day.month - 4) % 12 + 1)


@pytest.mark.parametrize("window", WINDOWS)
@pytest.mark.parametrize("kind", KINDS)
def test_a_store_of_what_each_close_asked_for_values_and_explains_as_the_whole_market(kind, window):
    first, last, anchor = WINDOWS[window]
    start = three_months_before(anchor)
    book = zz.Book("desk", "USD")
    for k, product in enumerate(KINDS[kind](start)):
        book.book(product.with_notional(1e7).with_effective_date(start), id=f"T{k}", counterparty="C",
                  trade_date=start - 3 * DAY)
    published = prints(start - 120 * DAY, last)
    listed, stores = set(), {}
    close = start - 3 * DAY
    while close <= last:
        if close.weekday() < 5:
            for need in book.market_data_request(close, recipes=RECIPES, securities=MASTER).fixings:
                assert need in published and published[need][1] <= close, (need, close)
                listed.add(need)
            if close >= first:
                out = {need: value for need, (value, on) in published.items() if on <= close}
                stores[close] = (market(close, {need: out[need] for need in listed if need in out}),
                                 market(close, out))
        close += DAY
    closes = sorted(stores)
    for close in closes:
        asked, whole = stores[close]
        assert book.npv(asked) == pytest.approx(book.npv(whole), rel=1e-12, abs=1e-6), close
    for base, target in [*zip(closes, closes[1:]), (first, last)]:
        reports = [book.explain(stores[base][k], stores[target][k]) for k in (0, 1)]
        assert reports[0].cash_amount() == pytest.approx(reports[1].cash_amount(), rel=1e-12, abs=1e-6)
        legs = [{name: amount for name, _, amount in report.legs()} for report in reports]
        assert legs[0] == pytest.approx(legs[1], rel=1e-9, abs=1e-6), (base, target)
    # A period ends or a coupon is paid in the window, and its cash counts.
    assert abs(book.explain(stores[first][1], stores[last][1]).cash_amount()) > 1.0


def test_the_close_a_period_ends_on_asks_for_what_its_cash_reads():
    july6 = D(2027, 7, 6)
    book = zz.Book("b", "USD")
    book.add_trade(zz.Trade("T", "C", D(2027, 4, 1), zz.SwapSide.RECEIVER, 1e7,
                            trs("UST425", "3M").with_effective_date(D(2027, 4, 5))))
    asked = book.market_data_request(july6, recipes=RECIPES, securities=MASTER).fixings
    assert [f for f in asked if f[1] >= D(2027, 6, 30)] == [
        ("SOFR", D(2027, 6, 30)), ("SOFR", D(2027, 7, 1)), ("SOFR", D(2027, 7, 2)), ("UST425", july6)]
    # A Bund ending on 9 June: its price and EURUSD's fixing of the day.
    bund = zz.Book("b", "USD")
    bund.book(trs("BUND", "3M").with_notional(1e7).with_effective_date(D(2027, 3, 9)), id="T", counterparty="C",
              trade_date=D(2027, 3, 5))
    june9 = bund.market_data_request(D(2027, 6, 9), recipes=RECIPES, securities=MASTER).fixings
    assert ("BUND", D(2027, 6, 9)) in june9 and ("FX-EURUSD", D(2027, 6, 9)) in june9
    # The basis swap's coupon paid on 6 July compounds ESTR to 5 July and SOFR to 2 July.
    basis = zz.Book("x", "USD")
    basis.book(zz.Product("EUR-USD-ESTR-SOFR-BASIS", "2Y").with_notional(1e7).with_fixed_rate(-0.0012)
               .with_effective_date(D(2027, 4, 6)), id="X", counterparty="C", trade_date=D(2027, 4, 1))
    asked = basis.market_data_request(july6, recipes=RECIPES).fixings
    assert ("ESTR", D(2027, 7, 5)) in asked and ("SOFR", D(2027, 7, 2)) in asked


@pytest.mark.parametrize("product, key", [
    (trs("JGB", "3M").with_effective_date(D(2027, 4, 5)), "FX-USDJPY"),
    (trs("CAN", "3M").with_effective_date(D(2027, 4, 5)), "FX-USDCAD"),
    (zz.Product("CAD-USD-CORRA-SOFR-BASIS", "1Y").with_fixed_rate(0.0005).with_effective_date(D(2027, 4, 6)),
     "FX-USDCAD"),
], ids=["yen bond", "canadian bond", "canadian basis swap"])
def test_fx_fixings_are_asked_under_the_pairs_market_key(product, key):
    book = zz.Book("b", "USD")
    book.book(product.with_notional(1e7), id="T", counterparty="C", trade_date=D(2027, 4, 1))
    keys = {name for name, _ in book.market_data_request(D(2027, 7, 6), recipes=RECIPES, securities=MASTER).fixings}
    assert key in keys and not any(name.startswith("FX-") and name != key for name in keys)
