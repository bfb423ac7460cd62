"""A close that stores exactly the index months a linker's market-data request lists values and explains it as a
store of every published month does, for every linker form: a credit-risky linker loses its face indexed on the
valuation date, so its request lists the months that date observes beside those its unpaid flows observe, and the
later months that have ended by then, which the face reads on later dates (an explain's carry values the trade on
the base close's store at the target's date); a bump of any published month a request leaves out moves nothing."""

import datetime as dt
import math

import pytest

import zadezozad as zz

D = dt.date


def next_month(month):
    return D(month.year + month.month // 12, month.month % 12 + 1, 1)


# Each index: its currency, the day of the next month its print comes out, its level in January 2025 and monthly growth.
INDICES = {"US-CPI-U": ("USD", 13, 316.0, 0.0027), "UK-RPI": ("GBP", 21, 372.0, 0.0031),
           "EUR-HICPXT": ("EUR", 19, 124.0, 0.0018)}
KEYS = {code: zz.PriceIndex.from_code(code).name for code in INDICES}


def index_prints(code):
    """{month: (level, the day it is published)} from January 2025 to December 2027, wiggling about a trend."""
    _, day, level, growth = INDICES[code]
    out, month = {}, D(2025, 1, 1)
    for k in range(36):
        published = next_month(month).replace(day=day)
        while published.weekday() >= 5:
            published += dt.timedelta(days=1)
        out[month] = (level * math.exp(growth * k + 0.0009 * math.sin(1.7 * k)), published)
        month = next_month(month)
    return out


PRINTS = {code: index_prints(code) for code in INDICES}


CURRENCIES = {"CPURNSA": "USD", "US-CPI-U": "USD", "UKRPI": "GBP", "HICPXT": "EUR"}


def linker(name, index, coupon, lag, frequency, issue, maturity, calc_type=None, credit=False, interest=False):
    static = zz.InflationBondStatic(name, CURRENCIES[index], index, 300.0, coupon, lag, "ACT/ACT.ICMA", frequency,
                                    100.0, issue, maturity)
    if calc_type:
        static = static.with_calc_type(calc_type)
    if credit:
        static = static.with_credit_entity("ACME")
    if interest:
        static = static.with_indexation_style("interest_indexed")
    return static


TIPS = dict(index="CPURNSA", coupon=0.01875, lag=3, frequency="6M", issue=D(2024, 7, 15), maturity=D(2034, 7, 15))
GILT = dict(index="UKRPI", coupon=0.00625, lag=3, frequency="6M", issue=D(2024, 3, 22), maturity=D(2036, 3, 22),
            calc_type=44)
ZERO = dict(index="HICPXT", coupon=0.0, lag=3, frequency="1Y", issue=D(2021, 3, 1), maturity=D(2031, 3, 1))
# Each form by name: its index's code and its static.
FORMS = {
    "tips": ("US-CPI-U", linker("TIPS", **TIPS, calc_type=65001)),
    "credit-risky": ("US-CPI-U", linker("RISKY", **TIPS, credit=True)),
    "credit-risky tips": ("US-CPI-U", linker("RISKY_TIPS", **TIPS, calc_type=65001, credit=True)),
    "interest-indexed": ("US-CPI-U", linker("II", **TIPS, interest=True)),
    "credit-risky interest-indexed": ("US-CPI-U", linker("RISKY_II", **TIPS, interest=True, credit=True)),
    "index by code": ("US-CPI-U", linker("CODE", **{**TIPS, "index": "US-CPI-U"}, calc_type=65001, credit=True)),
    "gilt 3-month": ("UK-RPI", linker("GILT3", **GILT, credit=True)),
    "gilt 8-month": ("UK-RPI", linker("GILT8", **{**GILT, "lag": 8}, credit=True)),
    "hicpxt zero": ("EUR-HICPXT", linker("ZERO", **ZERO)),
    "credit-risky hicpxt zero": ("EUR-HICPXT", linker("RISKY_ZERO", **ZERO, credit=True)),
}
MASTER = zz.Securities()
for _, _static in FORMS.values():
    MASTER.insert_inflation(_static.instrument_id, _static)
RECIPES = zz.CurveRecipes.with_defaults()
RECIPES.insert("GBP", zz.CurveRecipe("GBP").discount("GBP-SONIA-OIS", ["1Y", "2Y"]).self_discounting("SONIA"))
RATES = {"USD": 0.03, "GBP": 0.035, "EUR": 0.022}


def discount(day, currency):
    return zz.DiscountCurve.from_zero_rates(day, [(D(2060, 1, 2), RATES[currency])])


def published(code, day):
    return {month: level for month, (level, out) in PRINTS[code].items() if out <= day}


def market(code, static, day, months):
    """The day's curves (the inflation curve fitted to that day's prints) and the index months `months`."""
    currency = INDICES[code][0]
    index = zz.PriceIndex.from_code(code)
    out = published(code, day)
    held = zz.Fixings()
    for month, level in out.items():
        held.set(KEYS[code], month, level)
    quotes = [(D(day.year + years, day.month, day.day), 0.024) for years in (1, 2, 5, 10, 30)]
    curve = zz.InflationCurve.from_zcis(day, discount(day, currency), index, out[index.reference_month(day)], quotes,
                                        interp="loglinear", fixings=held)
    ctx = zz.MarketContext(day)
    ctx.pin_discount(currency, discount(day, currency))
    for name in {KEYS[code], static.index}:
        ctx.pin_inflation(name, curve)
    ctx.pin_credit("ACME", zz.FlatHazardCurve(day, 0.02))
    ctx.pin_recovery("ACME", 0.4)
    ctx.set_securities(MASTER)
    for month, level in months.items():
        ctx.set_fixing(KEYS[code], month, level)
    return ctx


def trade(static):
    return zz.Trade("T", "CP", D(2026, 1, 5), zz.SwapSide.RECEIVER, 1e6, zz.Product(zz.BondRef(static.instrument_id)))


def listed(code, static, day):
    return [month for index, month in trade(static).market_data_request(day, recipes=RECIPES, securities=MASTER).fixings
            if index == KEYS[code]]


# Closes: a coupon date of the 15 January / July bonds, a 1st of the month (the HICPxT zero's anniversary), the day
# US CPI-U April comes out, the day UK RPI April does, the end of the half; each explained from the close before and
# from one five weeks before, across a month end or two.
CLOSES = [D(2027, 1, 15), D(2027, 3, 1), D(2027, 5, 13), D(2027, 5, 21), D(2027, 6, 30)]


@pytest.mark.parametrize("close", CLOSES)
@pytest.mark.parametrize("form", FORMS)
def test_a_close_of_what_the_request_lists_values_and_explains_as_the_full_store(form, close):
    code, static = FORMS[form]
    months = listed(code, static, close)
    full = published(code, close)
    asked = {month: full[month] for month in months if month in full}
    value = trade(static).npv(market(code, static, close, full))
    assert trade(static).npv(market(code, static, close, asked)) == value
    # Every published month left out moves nothing.
    for month in sorted(set(full) - set(months)):
        bumped = {**full, month: full[month] + 1.0}
        assert trade(static).npv(market(code, static, close, bumped)) == value, month
    # Explained, each side holding what its own request lists.
    for before in (close - dt.timedelta(days=3 if close.weekday() == 0 else 1), close - dt.timedelta(days=35)):
        full_before = published(code, before)
        asked_before = {month: full_before[month] for month in listed(code, static, before) if month in full_before}
        whole = trade(static).explain(market(code, static, before, full_before), market(code, static, close, full))
        alone = trade(static).explain(market(code, static, before, asked_before), market(code, static, close, asked))
        assert [leg[:2] for leg in alone.legs()] == [leg[:2] for leg in whole.legs()]
        assert [leg[2] for leg in alone.legs()] == pytest.approx([leg[2] for leg in whole.legs()], abs=1e-6)
        assert alone.tie_out_residual() == pytest.approx(whole.tie_out_residual(), abs=1e-6)


def test_a_credit_risky_linker_lists_the_months_its_face_reads_on_the_day_a_later_month_is_printed():
    # US CPI-U April 2027 is published on 13 May: the July coupon reads it, the face lost on default that day reads
    # February (three months back, flat without a street convention; under the TIPS convention, 12/31 of the way to
    # March), and on later dates March and April, which have ended.
    V = D(2027, 5, 13)
    cpi = zz.PriceIndex.from_code("US-CPI-U")
    prints = {D(2026, m, 1): 315.0 + 0.9 * m for m in range(1, 13)}
    prints.update({D(2027, 1, 1): 326.8, D(2027, 2, 1): 328.2, D(2027, 3, 1): 330.4, D(2027, 4, 1): 331.9})
    disc = zz.DiscountCurve.from_zero_rates(V, [(D(2060, 1, 2), 0.03)])
    held = zz.Fixings()
    for month, level in prints.items():
        held.set("CPURNSA", month, level)
    curve = zz.InflationCurve.from_zcis(V, disc, cpi, prints[D(2027, 2, 1)],
                                        [(D(2027 + y, 5, 13), 0.024) for y in (1, 2, 5, 10)], interp="loglinear",
                                        fixings=held)
    risky = zz.InflationBondStatic("US_RISKY34", "USD", "CPURNSA", 313.0, 0.01875, 3, "ACT/ACT.ICMA", "6M", 100.0,
                                   D(2024, 7, 15), D(2034, 7, 15)).with_credit_entity("ACME")
    master = zz.Securities()
    master.insert_inflation("US_RISKY34", risky)
    master.insert_inflation("US_RISKY_TIPS34", risky.with_calc_type(65001))

    def ctx(months):
        c = zz.MarketContext(V)
        c.pin_discount("USD", disc)
        c.pin_inflation("CPURNSA", curve)
        c.pin_credit("ACME", zz.FlatHazardCurve(V, 0.02))
        c.pin_recovery("ACME", 0.4)
        c.set_securities(master)
        for month in months:
            c.set_fixing("CPURNSA", month, prints[month])
        return c

    def request(bond):
        position = zz.Trade("T", "CP", D(2026, 1, 5), zz.SwapSide.RECEIVER, 1e6, zz.Product(zz.BondRef(bond)))
        return position, [m for i, m in position.market_data_request(V, securities=master).fixings if i == "CPURNSA"]

    position, months = request("US_RISKY34")
    assert months == [D(2027, 2, 1), D(2027, 3, 1), D(2027, 4, 1)]
    assert position.npv(ctx(months)) == position.npv(ctx(prints)) == pytest.approx(1054423.59, abs=0.005)
    position, months = request("US_RISKY_TIPS34")
    assert months == [D(2027, 2, 1), D(2027, 3, 1), D(2027, 4, 1), D(2027, 5, 1)]
    assert position.npv(ctx([m for m in months if m in prints])) == position.npv(ctx(prints))
    # Every door that lists a trade's needs lists the face's month.
    book = zz.Book("usd", "USD")
    book.add_trade(request("US_RISKY34")[0])
    product = zz.Product(zz.BondRef("US_RISKY34"))
    for listing in (book.market_data_request(V, securities=master), product.market_data_request(V, securities=master)):
        assert ("CPURNSA", D(2027, 2, 1)) in listing.fixings
