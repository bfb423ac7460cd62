"""The explain across the publication of a price index month: the fixing surprise moves each linker to the months
the target publishes, as it moves a rate index's prints, so with one inflation curve pinned on both sides the
print's whole effect is its leg and the ladder ties out; with each day's re-fitted curve only the curve's own move
(which no rung replaces) is left in the tie-out residual."""

import datetime as dt

import pytest

import zadezozad as zz

D = dt.date


def discount(day):
    return zz.DiscountCurve.from_zero_rates(day, [(D(2060, 1, 2), 0.03)])


def months(first, last, start, step):
    """{first day of month: level} from `first` to `last`, rising by `step` a month from `start`."""
    out, day, level = {}, first, start
    while day <= last:
        out[day] = level
        day, level = D(day.year + day.month // 12, day.month % 12 + 1, 1), level + step
    return out


class Market:
    """A linker's market on any day of the window: a flat discount curve of that day, one inflation curve
    (`curve`, the same object every day unless a day's own is given) and the index months `prints`."""

    def __init__(self, code, currency, prints, base_day, statics, entity=None, rate=0.024):
        self.index = zz.PriceIndex.from_code(code)
        self.key = self.index.name
        self.currency, self.prints, self.statics, self.entity = currency, prints, statics, entity
        self.curve = self.fit(base_day, prints, rate)

    def fit(self, day, prints, rate):
        """The curve fitted on `day` to flat ZCIS quotes at `rate`, based at the month its lag reads."""
        held = zz.Fixings()
        for month, level in prints.items():
            held.set(self.key, month, level)
        base_month = self.index.reference_month(day)
        disc = discount(day)
        quotes = [(D(day.year + years, day.month, day.day), rate) for years in (1, 2, 5, 10)]
        return zz.InflationCurve.from_zcis(day, disc, self.index, prints[base_month], quotes, interp="loglinear",
                                           fixings=held)

    def at(self, day, prints=None, curve=None, projected=False):
        ctx = zz.MarketContext(day)
        for month, level in (self.prints if prints is None else prints).items():
            ctx.set_fixing(self.key, month, level)
        ctx.pin_discount(self.currency, discount(day))
        # Under the index's name and under any other spelling a bond names it by.
        for name in {self.key, *(static.index for static in self.statics)}:
            ctx.pin_inflation(name, curve or self.curve)
        if self.entity:
            ctx.pin_credit(self.entity, zz.FlatHazardCurve(day, 0.02))
            ctx.pin_recovery(self.entity, 0.4)
        if projected:
            ctx.allow_projected_past_resets()
        master = zz.Securities()
        for static in self.statics:
            master.insert_inflation(static.instrument_id, static)
        ctx.set_securities(master)
        return ctx


def trade(static, side=zz.SwapSide.RECEIVER, trade_id="T"):
    return zz.Trade(trade_id, "CP", D(2026, 1, 5), side, 1e6, zz.Product(zz.BondRef(static.instrument_id)))


def with_print(prints, month, level):
    return {**prints, month: level}


def legs(report):
    return {leg_id: amount for leg_id, _, amount in report.legs()}


# US CPI-U through March 2027; April (333.659 against the curve's 332.50) comes out on 13 May 2027.
CPI = {**months(D(2026, 1, 1), D(2026, 11, 1), 315.0, 0.9),
       D(2026, 12, 1): 326.752, D(2027, 1, 1): 328.166, D(2027, 2, 1): 330.356, D(2027, 3, 1): 331.887}
APRIL, APRIL_CPI = D(2027, 4, 1), 333.659
TIPS = zz.InflationBondStatic("US_TIPS34", "USD", "CPURNSA", 313.0, 0.01875, 3, "ACT/ACT.ICMA", "6M", 100.0,
                              D(2024, 7, 15), D(2034, 7, 15)).with_calc_type(65001)
RISKY_TIPS = zz.InflationBondStatic("US_RISKY34", "USD", "CPURNSA", 313.0, 0.01875, 3, "ACT/ACT.ICMA", "6M", 100.0,
                                    D(2024, 7, 15), D(2034, 7, 15)).with_credit_entity("ACME")
BY_CODE = zz.InflationBondStatic("US_CODE34", "USD", "US-CPI-U", 313.0, 0.01875, 3, "ACT/ACT.ICMA", "6M", 100.0,
                                 D(2024, 7, 15), D(2034, 7, 15)).with_calc_type(65001)
INTEREST_INDEXED = zz.InflationBondStatic("US_II34", "USD", "CPURNSA", 313.0, 0.01875, 3, "ACT/ACT.ICMA", "6M",
                                          100.0, D(2024, 7, 15), D(2034, 7, 15)).with_indexation_style(
                                              "interest_indexed")
B, T = D(2027, 5, 12), D(2027, 5, 14)


@pytest.fixture(scope="module")
def cpi_market():
    return Market("US-CPI-U", "USD", CPI, B, [TIPS, RISKY_TIPS, INTEREST_INDEXED, BY_CODE], entity="ACME")


@pytest.mark.parametrize("projected", [False, True])
def test_tips_across_an_april_print_explains_it_as_the_fixing_surprise(cpi_market, projected):
    """Only the July 2027 coupon reads April (weight 17/31 under the three-month interpolated lag): the surprise is
    that coupon's change at the print, discounted, whichever door explains it."""
    base = cpi_market.at(B, projected=projected)
    target = cpi_market.at(T, with_print(CPI, APRIL, APRIL_CPI), projected=projected)
    tips = trade(TIPS)
    report = tips.explain(base, target)
    coupon = 1e6 * 0.01875 / 2.0
    moved = (APRIL_CPI - cpi_market.curve.index_level(APRIL)) * 17.0 / 31.0 / 313.0
    expected = coupon * moved * discount(T).discount(D(2027, 7, 15))
    assert legs(report)["FIXING_SURPRISE"] == pytest.approx(expected, abs=0.01)
    assert legs(report)["FIXING_SURPRISE"] == pytest.approx(18.88, abs=0.01)
    assert report.tie_out_residual() == pytest.approx(0.0, abs=1e-6)
    # A book holding it long and short, and a portfolio holding that book, give each trade the same row.
    book = zz.Book("usd", "USD")
    book.add_trade(tips)
    book.add_trade(trade(TIPS, zz.SwapSide.PAYER, "S"))
    rows = book.explain(base, target).leg_by_trade("FIXING_SURPRISE")
    assert rows == [("T", pytest.approx(expected, abs=0.01)), ("S", pytest.approx(-expected, abs=0.01))]
    portfolio = zz.Portfolio()
    portfolio.add_book(book)
    assert portfolio.explain(base, target).legs() == book.explain(base, target).legs()


@pytest.mark.parametrize("base_april, target_april", [
    (None, None),              # no print in the window: nothing moves
    (None, APRIL_CPI),         # published inside the window
    (333.1, APRIL_CPI),        # revised inside the window
    (APRIL_CPI, None),         # held by the base only: the target reads the month off its curve
])
@pytest.mark.parametrize("static", [TIPS, RISKY_TIPS, INTEREST_INDEXED, BY_CODE],
                         ids=["tips", "credit-risky", "interest", "index-by-code"])
def test_the_surprise_is_the_whole_effect_of_the_target_prints(cpi_market, static, base_april, target_april):
    def prints(april):
        return CPI if april is None else with_print(CPI, APRIL, april)

    base = cpi_market.at(B, prints(base_april))
    target = cpi_market.at(T, prints(target_april))
    report = trade(static).explain(base, target)
    # The target's market valued with the base's prints instead: the surprise is what the prints alone move.
    as_base = trade(static).npv(cpi_market.at(T, prints(base_april)))
    assert legs(report)["FIXING_SURPRISE"] == pytest.approx(report.npv_target() - as_base, abs=1e-6)
    assert report.tie_out_residual() == pytest.approx(0.0, abs=1e-6)
    if base_april == target_april:
        assert legs(report)["FIXING_SURPRISE"] == 0.0


def test_with_each_days_refitted_curve_the_residual_is_the_curves_move_alone(cpi_market):
    published = with_print(CPI, APRIL, APRIL_CPI)
    refitted = cpi_market.fit(T, published, 0.0245)
    target = cpi_market.at(T, published, curve=refitted)
    tips = trade(TIPS)
    report = tips.explain(cpi_market.at(B), target)
    on_base_curve = tips.npv(cpi_market.at(T, published))
    assert report.tie_out_residual() == pytest.approx(on_base_curve - report.npv_target(), abs=1e-6)
    assert legs(report)["FIXING_SURPRISE"] == pytest.approx(on_base_curve - tips.npv(cpi_market.at(T)), abs=1e-6)


# UK RPI through February 2027; March comes out on 21 April. The 8-month gilt's coupon of 22 November 2027 reads
# March, flat. EUR HICPxT through February 2027, March out on 19 April: the ZCIS-shaped zero (its one flow the
# indexed notional) maturing 15 June 2027 reads March, flat, as a linker of no street convention does.
RPI = {**months(D(2026, 1, 1), D(2026, 12, 1), 381.1, 1.1), D(2027, 1, 1): 392.2, D(2027, 2, 1): 394.0}
GILT = zz.InflationBondStatic("GB_IL35", "GBP", "UKRPI", 193.725, 0.01125, 8, "ACT/ACT.ICMA", "6M", 100.0,
                              D(2005, 11, 22), D(2035, 11, 22)).with_calc_type(44)
HICP = {**months(D(2026, 1, 1), D(2026, 12, 1), 125.2, 0.2), D(2027, 1, 1): 127.4, D(2027, 2, 1): 128.1}
ZERO = zz.InflationBondStatic("EU_ZC27", "EUR", "HICPXT", 110.0, 0.0, 3, "ACT/ACT.ICMA", "1Y", 100.0,
                              D(2022, 6, 15), D(2027, 6, 15))


@pytest.mark.parametrize("code, currency, history, static, window, month, level, paid, factor", [
    ("UK-RPI", "GBP", RPI, GILT, (D(2027, 4, 20), D(2027, 4, 22)), D(2027, 3, 1), 397.3,
     D(2027, 11, 22), 0.01125 / 2.0 / 193.725),
    ("EUR-HICPXT", "EUR", HICP, ZERO, (D(2027, 4, 16), D(2027, 4, 19)), D(2027, 3, 1), 129.2,
     D(2027, 6, 15), 1.0 / 110.0),
], ids=["gilt-rpi", "zero-hicp"])
def test_linkers_across_a_print_of_their_index(code, currency, history, static, window, month, level, paid, factor):
    base_day, target_day = window
    market = Market(code, currency, history, base_day, [static])
    target = market.at(target_day, with_print(history, month, level))
    report = trade(static).explain(market.at(base_day), target)
    expected = 1e6 * (level - market.curve.index_level(month)) * factor
    expected *= discount(target_day).discount(paid)
    assert legs(report)["FIXING_SURPRISE"] == pytest.approx(expected, abs=0.01)
    assert report.tie_out_residual() == pytest.approx(0.0, abs=1e-6)
    unpublished = trade(static).explain(market.at(base_day), market.at(target_day))
    assert legs(unpublished)["FIXING_SURPRISE"] == 0.0
    assert unpublished.tie_out_residual() == 0.0
