import datetime

import pytest

import zadezozad as zz

D = datetime.date
ISSUE, MATURITY = D(2020, 1, 15), D(2030, 1, 15)
FIXED_ARGS = ("US1", "USD", 0.05, "Fixed", "ACT/360", "6M", 100.0, ISSUE, MATURITY)


def test_calc_mode_composition_and_names():
    assert zz.BondCalcMode().is_default
    assert not zz.BondCalcMode(first_cashflow="full_coupon").is_default
    thai = zz.BondCalcMode("Linear_Days", 365, 365.0, "FULL_COUPON", "full_coupon")
    assert thai == zz.BondCalcMode.from_code("THB GB") == zz.BondCalcMode.from_code("Thai-BMA")
    assert zz.BondCalcMode.from_code("street") == zz.BondCalcMode()
    assert zz.BondCalcMode.known_codes() == ["default", "thai_bma"]
    assert zz.BondCalcMode(first_exponent="LINEAR") == zz.BondCalcMode(first_exponent="Linear_In_Period")
    assert repr(zz.BondCalcMode(first_exponent=365)) == (
        "BondCalcMode(BondCalcMode { accrual: PeriodFraction, first_exponent: DayCountPerYear { basis: 365.0 }, "
        "final_exponent: RegularFraction, first_cashflow: Prorated, mid_cashflow: Prorated })")
    assert (zz.BondCalcMode() == "default") is False
    with pytest.raises(TypeError):
        hash(thai)
    with pytest.raises(TypeError):
        thai < thai


@pytest.mark.parametrize("kwargs, error, message", [
    ({"accrual": "linear-days"}, zz.KorvaneError,
     "unknown accrual measure: linear-days (known: period_fraction, linear_days)"),
    ({"accrual": 1}, TypeError, "argument 'accrual'"),
    ({"first_exponent": "365"}, zz.KorvaneError,
     "unknown period exponent: 365" + " " * 34 + "(known: regular, linear, or a day-count basis such as 365)"),
    ({"first_exponent": [1]}, zz.KorvaneError,
     "period exponent must be a day-count basis (e.g. 365) or one of" + " " * 30 + "'regular' / 'linear'"),
    ({"final_exponent": True}, zz.KorvaneError, "period exponent must be a day-count basis"),
    ({"final_exponent": 0}, zz.KorvaneError, "a day-count basis must be positive and finite, got 0.0"),
    ({"final_exponent": float("inf")}, zz.KorvaneError, "a day-count basis must be positive and finite, got inf"),
    ({"mid_cashflow": "fullcoupon"}, zz.KorvaneError,
     "unknown mid cashflow shape: fullcoupon (known: prorated, full_coupon)"),
    ({"first_cashflow": ""}, zz.KorvaneError, "unknown first cashflow shape:  (known: prorated, full_coupon)"),
])
def test_calc_mode_refusals(kwargs, error, message):
    with pytest.raises(error) as info:
        zz.BondCalcMode(**kwargs)
    assert str(info.value).startswith(message)


def test_bond_quote():
    q = zz.BondQuote(250, "spread", "bps")
    assert (q.value, q.measure, q.units) == (250.0, "CreditSpread", "BasisPoints")
    assert repr(zz.BondQuote(99.5, "CleanPrice", "PercentOfPar")) == (
        'BondQuote(99.5, "CleanGrossCurrentMarketPrice", "PercentOfPar")')
    assert repr(zz.BondQuote(1e23, "yield", "bp")) == f'BondQuote(1{"0" * 23}, "Yield", "BasisPoints")'
    with pytest.raises(zz.KorvaneError, match="bond measure"):
        zz.BondQuote(1.0, "price", "bp")
    with pytest.raises(TypeError, match="argument 'measure'"):
        zz.BondQuote(1.0, 3, "bp")
    with pytest.raises(zz.KorvaneError, match="^value must be finite, got nan$"):
        zz.BondQuote(float("nan"), "yield", "bp")


def test_callability_entries():
    d = D(2030, 6, 15)
    call = zz.Callability.call(d, clean=101.0)
    assert (call.kind, call.price_type, call.price, call.benchmark, call.spread_bp, call.is_make_whole) == (
        "Call", "Clean", 101.0, None, None, False)
    put = zz.Callability.put(d, dirty=100)
    assert (put.kind, put.price_type, put.price) == ("Put", "Dirty", 100.0)
    mw = zz.Callability.make_whole(d, "UST", 25.0)
    assert (mw.kind, mw.price_type, mw.price, mw.is_make_whole) == ("Call", "MakeWhole", None, True)
    assert repr(call) == 'Callability(kind="Call", date=2030-06-15, price=Clean(101.0))'
    assert zz.Callability.call(d, clean=None, dirty=100.0) != zz.Callability.call(d, clean=100.0)
    assert zz.Callability.make_whole(d, "UST", 25.0) == mw != zz.Callability.make_whole(d, "BUND", 25.0)
    for kwargs in ({}, {"clean": 101.0, "dirty": 100.0}):
        with pytest.raises(zz.KorvaneError, match="^pass exactly one of clean= or dirty= for a fixed-price entry$"):
            zz.Callability.call(d, **kwargs)
    with pytest.raises(zz.KorvaneError, match="^clean must be finite, got inf$"):
        zz.Callability.call(d, clean=float("inf"))
    with pytest.raises(TypeError):
        sorted([call, put])
    with pytest.raises(TypeError) as caught:
        zz.Callability(d, clean=101.0)
    assert str(caught.value) == "No constructor defined for Callability"


def test_fixed_static_construction_order_and_ranges():
    b = zz.BondStatic("US1", "usd", 0.05, "fixed", "ACT/360", "6M", 100.0, ISSUE, MATURITY)
    assert (b.currency, b.settlement_days, b.yield_convention, b.calc_mode) == ("usd", 0, "Default", None)
    with pytest.raises(zz.KorvaneError, match="coupon type"):
        zz.BondStatic("US1", "USD", 0.05, "zero", "ACT/999", "6M", 100.0, ISSUE, MATURITY)
    with pytest.raises(TypeError, match="argument 'settlement_days'"):
        zz.BondStatic("US1", "USD", 0.05, "Fixed", "ACT/999", "6M", 100.0, ISSUE, MATURITY, settlement_days=None)
    with pytest.raises(zz.KorvaneError, match='^unknown day count "ACT/999"$'):
        zz.BondStatic("US1", "USD", 0.05, "Fixed", "ACT/999", "9X", 100.0, ISSUE, MATURITY)
    with pytest.raises(OverflowError, match="^argument 'calc_type': 70000 is outside the allowed range 0 to 65535$"):
        zz.BondStatic(*FIXED_ARGS, calc_type=70000)
    with pytest.raises(TypeError, match="argument 'calc_type'"):
        zz.BondStatic(*FIXED_ARGS, calc_type=1.0)
    with pytest.raises(zz.KorvaneError, match="^coupon_rate must be finite, got nan$"):
        zz.BondStatic("US1", "USD", float("nan"), "Fixed", "ACT/360", "6M", 100.0, ISSUE, MATURITY)
    with pytest.raises(TypeError, match="argument 'coupon_rate'"):
        zz.BondStatic("US1", "USD", True, "Fixed", "ACT/360", "6M", 100.0, ISSUE, MATURITY)
    with pytest.raises(zz.KorvaneError, match="coupon_step_days must be positive"):
        zz.BondStatic(*FIXED_ARGS, coupon_step_days=0)


def test_fixed_static_builders():
    b = zz.BondStatic(*FIXED_ARGS)
    assert b.with_ex_div(2).ex_div == (2, "Calendar")
    assert b.with_ex_div(2, "BUSINESS").ex_div == (2, "Business")
    with pytest.raises(zz.KorvaneError, match='^unknown ex-div day type " business"; expected one of: Business, Calendar$'):
        b.with_ex_div(2, " business")
    for dates in ([], [ISSUE]):
        with pytest.raises(zz.KorvaneError, match=f"states {len(dates)} dates?; it needs at least two"):
            b.with_schedule(dates)
    with pytest.raises(TypeError, match="argument 'dates'"):
        b.with_schedule("2020-01-01")
    assert b.with_calc_mode(None) == b
    assert b.with_calc_mode("default") != b and b.with_calc_mode("default").calc_mode.is_default
    with pytest.raises(zz.KorvaneError, match=r"^unknown bond calc mode: zzz \(known: default, thai_bma\)$"):
        b.with_calc_mode("zzz")
    assert b.with_calc_type(65535).calc_type == 65535
    with pytest.raises(zz.KorvaneError, match="^vendor calc type 70000 is not in the curated registry"):
        b.with_calc_type(70000)
    with pytest.raises(OverflowError):
        b.with_calc_type(-1)
    with pytest.raises(TypeError, match="argument 'dates'"):
        b.with_ex_div_dates([[ISSUE, MATURITY]])
    with pytest.raises(zz.KorvaneError, match="coupon_step_days must be positive"):
        b.with_coupon_step_days(0)
    assert b.with_repo_group("G").repo_group == "G" and b.repo_group is None
    assert repr(b) == 'BondStatic(instrument_id="US1", currency="USD", coupon_rate=0.05)'
    assert "coupon_rate=0)" in repr(zz.BondStatic("US1", "USD", 0.0, *FIXED_ARGS[3:]))
    assert (b == "US1", b != "US1") == (False, True)
    with pytest.raises(TypeError):
        hash(b)


INFLATION_ARGS = ("I", "USD", "US-CPI", 100.0, 0.01, 3, "ACT/ACT.ICMA", "6M", 100.0, ISSUE, MATURITY)


# Data no bond has is refused wherever a static is made: constructors,
# builders and documents alike, each naming the field and the value.
@pytest.mark.parametrize("make, message", [
    (lambda: zz.BondStatic("", *FIXED_ARGS[1:]), '^instrument_id must not be empty, got ""$'),
    (lambda: zz.BondStatic(*FIXED_ARGS[:7], MATURITY, ISSUE),
     '^maturity 2020-01-15 of "US1" must be after its issue date 2030-01-15$'),
    (lambda: zz.BondStatic(*FIXED_ARGS[:7], ISSUE, ISSUE), "^maturity 2020-01-15 of \"US1\" must be after"),
    (lambda: zz.BondStatic(*FIXED_ARGS[:6], 0.0, ISSUE, MATURITY), '^face_amount of "US1" must be positive, got 0.0$'),
    (lambda: zz.BondStatic(*FIXED_ARGS).with_schedule([D(2025, 1, 15), D(2022, 1, 15)]),
     '^schedule_override of "US1" must be strictly increasing: 2022-01-15 follows 2025-01-15$'),
    (lambda: zz.BondStatic(*FIXED_ARGS).with_schedule([D(2025, 1, 15), D(2025, 1, 15)]),
     "strictly increasing: 2025-01-15 follows 2025-01-15$"),
    (lambda: zz.BondStatic(*FIXED_ARGS).with_schedule([D(2019, 1, 15), D(2025, 1, 15)]),
     '^schedule_override date 2019-01-15 of "US1" is outside its issue 2020-01-15 to maturity 2030-01-15$'),
    (lambda: zz.BondStatic(*FIXED_ARGS).with_ex_div_dates([(D(2025, 1, 15), D(2025, 1, 20))]),
     '^ex-dividend date 2025-01-20 of "US1" is after its coupon date 2025-01-15$'),
    (lambda: zz.BondStatic(*FIXED_ARGS).with_call_schedule([zz.Callability.call(D(2031, 1, 15), clean=100.0)]),
     '^call date 2031-01-15 of "US1" is outside its issue'),
    (lambda: zz.BondStatic(*FIXED_ARGS).with_call_schedule([zz.Callability.put(D(2025, 1, 15), dirty=-1.0)]),
     '^put price on 2025-01-15 of "US1" must not be negative, got -1.0$'),
    (lambda: zz.BondStatic(*FIXED_ARGS).with_credit_entity("  "), '^credit_entity of "US1" must not be blank'),
    (lambda: zz.BondStatic(*FIXED_ARGS).with_repo_group(""), '^repo_group of "US1" must not be blank'),
    (lambda: zz.FloatingBondStatic("F", "EUR-EURIBOR-3M", 0.01, -100.0, ISSUE, MATURITY),
     '^face_amount of "F" must be positive, got -100.0$'),
    (lambda: zz.InflationBondStatic(*INFLATION_ARGS[:3], 0.0, *INFLATION_ARGS[4:]),
     '^base_index of "I" must be positive, got 0.0$'),
    (lambda: zz.InflationBondStatic(*INFLATION_ARGS[:9], MATURITY, MATURITY), "^maturity 2030-01-15 of \"I\""),
    # A coupon is a decimal: 4.25 meant as a percentage would price some thirty times par.
    (lambda: zz.BondStatic(*FIXED_ARGS[:2], 4.25, *FIXED_ARGS[3:]),
     r"^coupon 4.25: rates are decimals \(0.0425 is 4.25%\)$"),
    (lambda: zz.BondStatic(*FIXED_ARGS[:2], 1.0, *FIXED_ARGS[3:]).paying_in_kind(), r"^coupon 1: rates are decimals"),
    (lambda: zz.BondStatic(*FIXED_ARGS[:2], -1.0, *FIXED_ARGS[3:]), r"^coupon -1: rates are decimals"),
    (lambda: zz.BondStatic.from_dict(zz.BondStatic(*FIXED_ARGS).to_dict() | {"coupon_rate": 5.0}),
     r"^coupon 5: rates are decimals \(0.05 is 5%\)$"),
    (lambda: zz.InflationBondStatic(*INFLATION_ARGS[:4], 2.125, *INFLATION_ARGS[5:]),
     r"^coupon 2.125: rates are decimals \(0.02125 is 2.125%\)$"),
])
def test_statics_refuse_data_no_bond_has(make, message):
    with pytest.raises(zz.KorvaneError, match=message):
        make()


@pytest.mark.parametrize("call, argument, value, high", [
    (lambda: zz.BondStatic(*FIXED_ARGS).with_ex_div(70000), "days", 70000, 65535),
    (lambda: zz.InflationBondStatic(*INFLATION_ARGS).with_ex_div(-1), "days", -1, 65535),
    (lambda: zz.BondStatic(*FIXED_ARGS).with_settlement_days(65536), "days", 65536, 65535),
    (lambda: zz.FloatingBondStatic("F", "EUR-EURIBOR-3M", 0.01, 100.0, ISSUE, MATURITY, fixing_lag=65536),
     "fixing_lag", 65536, 65535),
    (lambda: zz.InflationBondStatic(*INFLATION_ARGS[:5], 2**32, *INFLATION_ARGS[6:]), "indexation_lag_months",
     2**32, 2**32 - 1),
])
def test_out_of_range_integers_name_their_argument_and_range(call, argument, value, high):
    with pytest.raises(OverflowError, match=f"^argument '{argument}': {value} is outside the allowed range 0 to "
                                            f"{high}$"):
        call()


def test_documents_refuse_what_constructors_refuse():
    record = zz.BondStatic(*FIXED_ARGS).to_dict()
    record["maturity"], record["issue"] = record["issue"], record["maturity"]
    with pytest.raises(zz.KorvaneError, match='^maturity 2020-01-15 of "US1" must be after'):
        zz.BondStatic.from_dict(record)
    linker = zz.InflationBondStatic(*INFLATION_ARGS).to_dict()
    linker["base_index"] = -1.0
    with pytest.raises(zz.KorvaneError, match='^base_index of "I" must be positive'):
        zz.InflationBondStatic.from_dict(linker)


def test_floating_and_inflation_statics():
    f = zz.FloatingBondStatic("F", "EUR-EURIBOR-3M", 0.01, 100.0, ISSUE, MATURITY)
    assert f.to_dict()["fixing_lag"] == 2 and f.to_dict()["gearing"] == 1.0 and f.currency == "EUR"
    assert f != zz.FloatingBondStatic("F", "EUR-EURIBOR-3M", 0.01, 100.0, ISSUE, MATURITY)
    assert len({f, f}) == 1
    with pytest.raises(zz.KorvaneError, match='^index "USD-SOFR" is not a term \\(IBOR\\) index$'):
        zz.FloatingBondStatic("F", "USD-SOFR", 0.01, 100.0, ISSUE, MATURITY)
    with pytest.raises(TypeError, match="argument 'gearing'"):
        zz.FloatingBondStatic("F", "EUR-EURIBOR-3M", 0.01, 100.0, ISSUE, MATURITY, gearing=None)
    with pytest.raises(OverflowError):
        f.with_calc_type(65536)

    args = ("I", "USD", "US-CPI", 100.0, 0.01, 3, "ACT/ACT.ICMA", "6M", 100.0, ISSUE, MATURITY)
    i = zz.InflationBondStatic(*args)
    assert i == zz.InflationBondStatic(*args) != i.with_redemption_floor(False)
    assert i.with_redemption_floor(False).redemption_floor is False and i.redemption_floor is None
    assert i.with_indexation_style("interest").indexation_style == "InterestIndexed"
    assert i.with_indexation_style(zz.IndexationStyle.INTEREST_INDEXED).indexation_style == "InterestIndexed"
    assert i.with_ex_div(7, "business").ex_div == (7, "Business")
    assert zz.InflationBondStatic.from_dict(i.to_dict()) == i
    assert repr(i) == 'InflationBondStatic(instrument_id="I", index="US-CPI", real_coupon=0.01)'
    with pytest.raises(zz.KorvaneError, match='^unknown payment frequency "9X"$'):
        zz.InflationBondStatic(*args[:7], "9X", *args[8:])
    with pytest.raises(zz.KorvaneError, match="^base_index must be finite, got nan$"):
        zz.InflationBondStatic("I", "USD", "US-CPI", float("nan"), *args[4:])
    with pytest.raises(TypeError, match="argument 'floored'"):
        i.with_redemption_floor(1)


def test_counterparty_static_and_master():
    c = zz.CounterpartyStatic("BANK1", "usd-sofr")
    assert (c.country, c.internal_rating, c.counterparty_type, c.parent, c.collateral_ccy) == (
        "", "", "Other", None, "USD")
    assert "parent" not in c.to_dict()
    assert list(zz.CounterpartyStatic("A", "USD-SOFR", parent="P").to_dict())[1] == "parent"
    with pytest.raises(zz.KorvaneError, match="counterparty type"):
        zz.CounterpartyStatic("A", "USD-SOFR", counterparty_type="bogus")
    with pytest.raises(zz.KorvaneError, match='^index "EUR-EURIBOR-3M" is not an overnight index$'):
        zz.CounterpartyStatic("A", "EUR-EURIBOR-3M")
    master = zz.Counterparties.with_defaults()
    master.insert("A", c)
    assert master.resolve("A").acronym == "BANK1"
    with pytest.raises(TypeError, match="argument 'counterparty'"):
        master.insert("B", "BANK1")
