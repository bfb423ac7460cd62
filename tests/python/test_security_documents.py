import collections.abc
import datetime
import decimal
import json
import math

import pytest

import zadezozad as zz

D = datetime.date
ISSUE, MATURITY = D(2020, 1, 15), D(2030, 1, 15)


def bond(instrument_id="US0001"):
    return zz.BondStatic(instrument_id, "USD", 0.05, "Fixed", "30/360", "6M", 100.0, ISSUE, MATURITY)


BUILDERS = {
    "seniority": lambda b: zz.BondStatic("US0001", "USD", 0.05, "Fixed", "30/360", "6M", 100.0, ISSUE, MATURITY,
                                         seniority="SubTier2"),
    "call_put_schedule": lambda b: b.with_call_schedule([
        zz.Callability.call(D(2025, 1, 15), clean=101.0),
        zz.Callability.put(D(2026, 1, 15), dirty=99.5),
        zz.Callability.make_whole(D(2026, 1, 15), "UST \"10\" é", 25.0),
    ]),
    "credit_entity": lambda b: b.with_credit_entity("ACME"),
    "yield_convention": lambda b: b.with_yield_convention("gilt"),
    "ex_div": lambda b: b.with_ex_div(7, "BUSINESS"),
    "calc_type": lambda b: b.with_calc_type(999),
    "coupon_step_days": lambda b: b.with_coupon_step_days(182),
    "repo_group": lambda b: b.with_repo_group("GC"),
    "ex_div_dates_empty": lambda b: b.with_ex_div_dates([]),
    # The maturity is a coupon date of every schedule the builders give.
    "ex_div_dates": lambda b: b.with_ex_div_dates([(MATURITY, D(2030, 1, 8))]),
    "settlement_days": lambda b: b.with_settlement_days(2),
    "pays_in_kind": lambda b: b.paying_in_kind(),
    "calc_mode_named": lambda b: b.with_calc_mode("Thai-BMA"),
    "calc_mode_default": lambda b: b.with_calc_mode("default"),
    "calc_mode_axes": lambda b: b.with_calc_mode(zz.BondCalcMode("linear_days", 360, "linear", "full_coupon")),
    "end_of_month": lambda b: b.with_end_of_month(),
    "schedule_override": lambda b: b.with_schedule([ISSUE, MATURITY]),
}


def all_fields():
    b = bond()
    for name, build in BUILDERS.items():
        if name != "seniority":
            b = build(b)
    return b


ROWS = [pytest.param(build(bond()), id=name) for name, build in BUILDERS.items()]
ROWS.append(pytest.param(all_fields(), id="all"))


@pytest.mark.parametrize("static", ROWS)
def test_fixed_record_round_trips_through_dict_and_json(static):
    assert zz.BondStatic.from_dict(static.to_dict()) == static
    master = zz.Securities()
    master.insert("K", static)
    text = master.to_json()
    again = zz.Securities.from_json(text)
    assert again.resolve("K") == static
    assert again.to_json() == text
    assert zz.Securities.from_dict(master.to_dict()).to_dict() == master.to_dict()


def test_minimal_record_writes_ten_keys_and_set_fields_follow_pays_in_kind():
    assert list(bond().to_dict()) == ["kind", "instrument_id", "currency", "coupon_rate", "coupon_type", "day_count",
                                      "payment_frequency", "face_amount", "issue", "maturity"]
    keys = list(all_fields().to_dict())
    assert keys[-4:] == ["pays_in_kind", "calc_mode", "end_of_month", "schedule_override"]
    axes = bond().with_calc_mode(zz.BondCalcMode("linear_days", 360.0)).to_dict()["calc_mode"]
    assert axes == {"accrual": "linear_days", "first_exponent": 360.0, "final_exponent": "regular",
                    "first_cashflow": "prorated", "mid_cashflow": "prorated"}
    assert bond().with_calc_mode("thaibma").to_dict()["calc_mode"] == "thai_bma"


@pytest.mark.parametrize("text", ["12M", "1Y", "Annual"])
def test_annual_frequency_spellings_read_back_as_annual(text):
    data = dict(bond().to_dict(), payment_frequency=text)
    assert zz.BondStatic.from_dict(data).to_dict()["payment_frequency"] == "12M"


def json_number(x):
    if not math.isfinite(x):
        return "null"
    sign, digits, exp = decimal.Decimal(repr(x)).normalize().as_tuple() if x != 0 else (
        math.copysign(1, x) < 0, (0,), 0)
    digits = "".join(map(str, digits))
    e = len(digits) - 1 + exp
    minus = "-" if sign else ""
    if -5 <= e <= 15:
        if e < 0:
            return f"{minus}0.{'0' * (-e - 1)}{digits}"
        whole, frac = digits[:e + 1].ljust(e + 1, "0"), digits[e + 1:]
        return f"{minus}{whole}.{frac or '0'}"
    mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    return f"{minus}{mantissa}e{'+' if e > 0 else '-'}{abs(e)}"


def oracle_json(document):
    """json.dumps with the documents' number rule for floats."""
    floats = []

    def hide(value):
        if isinstance(value, float):
            floats.append(value)
            return f"\x00{len(floats) - 1}\x00"
        if isinstance(value, dict):
            return {k: hide(v) for k, v in value.items()}
        if isinstance(value, list):
            return [hide(v) for v in value]
        return value

    text = json.dumps(hide(document), indent=2, ensure_ascii=False)
    for i, value in enumerate(floats):
        text = text.replace(f'"\\u0000{i}\\u0000"', json_number(value))
    return text


@pytest.mark.parametrize("value, text", [
    (100.0, "100.0"), (0.05, "0.05"), (1e-5, "0.00001"), (1e-6, "1e-6"), (1e16, "1e+16"), (2.5e-6, "2.5e-6"),
    (-0.0, "-0.0"), (123456.789, "123456.789"),
])
def test_number_rule_of_the_oracle(value, text):
    assert json_number(value) == text


def full_master():
    master = zz.Securities()
    master.insert("b\t\"é", all_fields())
    master.insert("B", bond("face").with_call_schedule([zz.Callability.call(D(2025, 1, 15), clean=1e16)]))
    frn = zz.FloatingBondStatic("F", "EUR-EURIBOR-6M", 0.0000025, 100.0, ISSUE, MATURITY, seniority="Other")
    master.insert_floating("B", frn.with_repo_group("R").with_credit_entity("C").with_calc_type(7))
    linker = zz.InflationBondStatic("I", "USD", "US-CPI", 251.5, 0.00125, 3, "ACT/ACT.ICMA", "6M", 100.0, ISSUE,
                                    MATURITY, calc_type=65001)
    master.insert_inflation("A", linker.with_redemption_floor(False).with_indexation_style("interest")
                            .with_ex_div(8))
    return master


def test_json_text_matches_the_standard_library_oracle():
    master = full_master()
    text = master.to_json()
    assert json.loads(text) == master.to_dict()
    assert oracle_json(master.to_dict()) == text
    assert [e["isin"] for e in master.to_dict()["securities"]] == ["A", "B", "B", "b\t\"é"]
    assert zz.Securities.from_json(text).to_json() == text
    for isin in ["A", "B", "b\t\"é"]:
        assert oracle_json(master.to_dict(isin)) == master.to_json(isin)


def test_empty_masters():
    assert zz.Securities().to_dict() == {"securities": []}
    assert zz.Securities().to_json() == '{\n  "securities": []\n}'
    assert zz.Securities.from_json(zz.Securities().to_json()).to_dict() == {"securities": []}
    assert zz.Counterparties().to_json() == '{\n  "counterparties": []\n}'
    assert zz.Counterparties.from_dict({"counterparties": []}).to_dict() == {"counterparties": []}


class TwiceMapping(collections.abc.Mapping):
    """A mapping that yields one key twice."""

    def __init__(self, data):
        self.data = data

    def __getitem__(self, key):
        return self.data[key]

    def __iter__(self):
        yield from self.data
        yield next(iter(self.data))

    def __len__(self):
        return len(self.data) + 1


class Interrupting(collections.abc.Mapping):
    def __getitem__(self, key):
        raise KeyboardInterrupt

    def __iter__(self):
        yield "securities"

    def __len__(self):
        return 1


def nested(depth):
    value = []
    for _ in range(depth - 1):
        value = [value]
    return value


def entry(**fields):
    return {"isin": "X1", "security": dict(bond().to_dict(), **fields)}


@pytest.mark.parametrize("document, message", [
    ({}, "missing field `securities`"),
    ({"kind": "fixed"}, "unknown field `kind`, expected `securities`"),
    ({"securities": [], "securites": []}, "unknown field `securites`, expected `securities`"),
    ("{}", "unexpected type: 'str' object cannot be converted to 'Mapping'"),
    ({"securities": {entry()["isin"]}}, "unexpected type: 'set' object cannot be converted to 'Sequence'"),
    ({"securities": "abc"}, "unexpected type: 'str' object cannot be converted to 'Sequence'"),
    ({"securities": [entry(coupon_rate=True)]},
     "invalid type: boolean `true`, expected f64 (entry 0: \"X1\")"),
    ({"securities": [entry(coupon_rate=float("nan"))]}, "coupon_rate must be finite, got nan (entry 0: \"X1\")"),
    ({"securities": [entry(issue=b"2020-01-01")]}, "invalid type: byte array, expected a string (entry 0: \"X1\")"),
    ({"securities": [entry(issue=D(2020, 1, 1))]}, "unsupported type date (entry 0: \"X1\")"),
    ({"securities": [entry(call_put_schedule={1})]}, "invalid type: sequence, expected a sequence (entry 0: \"X1\")"),
    ({"securities": [entry(), entry(day_count="ACT/999")]}, "unknown day count \"ACT/999\" (entry 1: \"X1\")"),
    ({"securities": [{1: "x"}]}, "dict keys must have type str"),
    ({"securities": [TwiceMapping(entry())]}, "duplicate field `isin`"),
    ({"securities": [], "ignored": nested(127)}, "recursion limit exceeded"),
    # A record whose own schedule, ex dates or coupon step the bond could not keep.
    ({"securities": [entry(schedule_override=["2020-01-15", "2025-01-15"])]},
     'schedule_override of "US0001" ends on 2025-01-15, not on its maturity 2030-01-15 (entry 0: "X1")'),
    ({"securities": [entry(ex_div_dates=[{"coupon": "2021-01-15", "ex_date": "2021-01-08"},
                                         {"coupon": "2021-01-15", "ex_date": "2021-01-01"}])]},
     'ex_div_dates of "US0001" give coupon 2021-01-15 two ex-dividend dates: 2021-01-08 and 2021-01-01 '
     '(entry 0: "X1")'),
    ({"securities": [entry(ex_div_dates=[{"coupon": "2021-01-18", "ex_date": "2021-01-08"}])]},
     'ex-dividend date 2021-01-08 of "US0001" is keyed by 2021-01-18, which is neither a coupon date nor the day a '
     'coupon is paid; the nearest coupon date is 2021-01-15 (entry 0: "X1")'),
    ({"securities": [entry(maturity="9999-12-31", coupon_step_days=1)]},
     'coupon_step_days 1 of "US0001": schedule from 2020-01-15 to 9999-12-31 every 1D would exceed 100000 dates '
     '(entry 0: "X1")'),
])
def test_dict_reading_errors(document, message):
    with pytest.raises(zz.KorvaneError) as info:
        zz.Securities.from_dict(document)
    assert str(info.value) == message


# A misspelt optional key would otherwise vanish unnoticed: records refuse keys they do not know.
def test_records_refuse_unknown_fields():
    with pytest.raises(zz.KorvaneError) as info:
        zz.Securities.from_dict({"securities": [entry(coupon_rat=0.05)]})
    assert str(info.value).startswith("unknown field `coupon_rat`, expected `instrument_id`, `currency`, ")
    assert str(info.value).endswith('`schedule_override` (entry 0: "X1")')
    with pytest.raises(zz.KorvaneError, match="^unknown field `settlement`, expected `instrument_id`"):
        zz.BondStatic.from_dict(dict(bond().to_dict(), settlement=2))


def test_nesting_limit_and_self_reference():
    # 125 levels convert; the key is then refused as one the document does not know.
    with pytest.raises(zz.KorvaneError, match="^unknown field `ignored`, expected `securities`$"):
        zz.Securities.from_dict({"securities": [], "ignored": nested(125)})
    loop = []
    loop.append(loop)
    with pytest.raises(zz.KorvaneError, match="recursion limit exceeded"):
        zz.Securities.from_dict({"securities": loop})
    deep_json = '{"securities": [], "x": ' + "[" * 127 + "]" * 127 + "}"
    with pytest.raises(zz.KorvaneError, match="recursion limit exceeded at line 1 column"):
        zz.Securities.from_json(deep_json)


def test_keyboard_interrupt_passes_through():
    with pytest.raises(KeyboardInterrupt):
        zz.Securities.from_dict(Interrupting())


@pytest.mark.parametrize("text, message", [
    ("", "EOF while parsing a value at line 1 column 0"),
    ('{"securities": []} x', "trailing characters at line 1 column 20"),
    ('{"securities": [{"isin": "A", "isin": "B"}]}', "duplicate field `isin` at line 1 column 36"),
    ('{"securities": [{"isin": "A", "security": {"kind": "fixed"}}]}',
     "missing field `instrument_id` at line 1 column 59"),
    (json.dumps({"securities": [entry(maturity="9999-12-31", coupon_step_days=1)]}),
     'coupon_step_days 1 of "US0001": schedule from 2020-01-15 to 9999-12-31 every 1D would exceed 100000 dates '
     '(entry 0: "X1")'),
])
def test_json_reading_errors(text, message):
    with pytest.raises(zz.KorvaneError) as info:
        zz.Securities.from_json(text)
    assert str(info.value) == message


def test_master_keys_kinds_and_lookups():
    master = zz.Securities()
    master.insert("X", bond("first"))
    master.insert("X", bond("second"))
    master.insert_floating("X", zz.FloatingBondStatic("F", "EUR-EURIBOR-3M", 0.0, 100.0, ISSUE, MATURITY))
    assert master.resolve("X") == bond("second")
    assert master.to_dict("X")["kind"] == "fixed"
    assert [e["security"]["kind"] for e in master.to_dict()["securities"]] == ["fixed", "floating"]
    with pytest.raises(zz.KorvaneError, match='^no security registered for "x"$'):
        master.resolve("x")
    with pytest.raises(zz.KorvaneError, match='^no inflation security registered for "X"$'):
        master.resolve_inflation("X")
    with pytest.raises(TypeError, match="argument 'bond'"):
        master.insert("Y", zz.FloatingBondStatic("F", "EUR-EURIBOR-3M", 0.0, 100.0, ISSUE, MATURITY))
    doc = master.to_dict()
    doc["securities"].append(doc["securities"][0] | {"security": bond("later").to_dict()})
    assert zz.Securities.from_dict(doc).resolve("X") == bond("later")


def test_record_classes_read_tagged_bare_and_refuse_other_kinds():
    fields = bond().to_dict()
    del fields["kind"]
    assert zz.BondStatic.from_dict(fields) == bond()
    floating = zz.FloatingBondStatic("F", "EUR-EURIBOR-3M", 0.0, 100.0, ISSUE, MATURITY)
    with pytest.raises(zz.KorvaneError, match="^expected a fixed security dict, got a floating/inflation one$"):
        zz.BondStatic.from_dict(floating.to_dict())
    with pytest.raises(zz.KorvaneError, match="^expected a floating security dict, got a fixed/inflation one$"):
        zz.FloatingBondStatic.from_dict(bond().to_dict())
    with pytest.raises(zz.KorvaneError, match="^expected an inflation security dict$"):
        zz.InflationBondStatic.from_dict(bond().to_dict())
    del fields["coupon_type"]
    with pytest.raises(zz.KorvaneError, match="^missing field `coupon_type`$"):
        zz.BondStatic.from_dict(fields)
    with pytest.raises(zz.KorvaneError, match="^unexpected type: 'list' object cannot be converted to 'Mapping'$"):
        zz.BondStatic.from_dict([])
    listed = dict(bond().to_dict(), call_put_schedule=[["Call", "2025-01-15", ["clean", 101.0]]])
    assert zz.BondStatic.from_dict(listed).call_put_schedule[0].price == 101.0
    del listed["kind"]
    with pytest.raises(zz.KorvaneError, match="^unexpected type: 'list' object cannot be converted to 'Mapping'$"):
        zz.BondStatic.from_dict(listed)
    with pytest.raises(zz.KorvaneError, match="^dict keys must have type str$"):
        zz.BondStatic.from_dict({1: "x"})
    back = zz.FloatingBondStatic.from_dict(floating.to_dict())
    assert back.to_dict() == floating.to_dict()


def test_counterparty_documents():
    master = zz.Counterparties()
    master.insert("key", zz.CounterpartyStatic("OWN", "usd-sofr", "US", "A", "corp", parent=""))
    master.insert("KEY", zz.CounterpartyStatic("K2", "EUR-ESTR", counterparty_type=zz.CounterpartyType.BANK))
    doc = master.to_dict()
    assert [e["acronym"] for e in doc["counterparties"]] == ["KEY", "key"]
    assert doc["counterparties"][1]["counterparty"] == {
        "acronym": "OWN", "parent": "", "country": "US", "internal_rating": "A", "counterparty_type": "Corporate",
        "csa": "USD-SOFR"}
    text = master.to_json()
    assert oracle_json(doc) == text
    assert zz.Counterparties.from_json(text).to_json() == text
    assert zz.Counterparties.from_dict(doc).to_dict() == doc
    assert master.to_dict("key")["acronym"] == "OWN"
    record = zz.CounterpartyStatic.from_dict(doc["counterparties"][0]["counterparty"])
    assert (record.acronym, record.parent, record.collateral_ccy, record.counterparty_type) == ("K2", None, "EUR", "Bank")
    assert repr(record) == 'CounterpartyStatic(acronym="K2", collateral_ccy="EUR", type="Bank")'


@pytest.mark.parametrize("change, message", [
    ({"counterparty_type": "nope", "csa": "NOPE"}, 'unknown counterparty type "nope" (entry 0: "A")'),
    ({"csa": "NOPE"}, 'unknown index code "NOPE" (entry 0: "A")'),
    ({"csa": "EUR-EURIBOR-3M"}, 'index "EUR-EURIBOR-3M" is not an overnight index (entry 0: "A")'),
    ({"country": 5}, "unexpected type: 'int' object cannot be converted to 'str' (entry 0: \"A\")"),
])
def test_counterparty_reading_errors(change, message):
    record = {"acronym": "A", "country": "", "internal_rating": "", "counterparty_type": "Bank", "csa": "USD-SOFR"}
    with pytest.raises(zz.KorvaneError) as info:
        zz.Counterparties.from_dict({"counterparties": [{"acronym": "A", "counterparty": record | change}]})
    assert str(info.value) == message
    with pytest.raises(zz.KorvaneError, match="^unknown field `acronym`, expected `counterparties`$"):
        zz.Counterparties.from_dict(record)
    with pytest.raises(zz.KorvaneError, match="^unknown field `rating`, expected `acronym`, `parent`, `country`"):
        zz.Counterparties.from_dict({"counterparties": [{"acronym": "A", "counterparty": record | {"rating": "A"}}]})
    with pytest.raises(zz.KorvaneError, match='^no counterparty registered for "none"$'):
        zz.Counterparties().resolve("none")


LINKER = ("I", "USD", "US-CPI", 251.5, 0.00125, 3, "ACT/ACT.ICMA", "6M", 100.0, ISSUE, MATURITY)
INFLATION_ROWS = {
    "seniority": lambda: zz.InflationBondStatic(*LINKER, seniority="SeniorSec"),
    "calc_type": lambda: zz.InflationBondStatic(*LINKER, calc_type=65002),
    "credit_entity": lambda: zz.InflationBondStatic(*LINKER).with_credit_entity("UST"),
    "ex_div": lambda: zz.InflationBondStatic(*LINKER).with_ex_div(8, "business"),
    "indexation_style": lambda: zz.InflationBondStatic(*LINKER).with_indexation_style("interest"),
    "redemption_floor": lambda: zz.InflationBondStatic(*LINKER).with_redemption_floor(False),
    "repo_group": lambda: zz.InflationBondStatic(*LINKER).with_repo_group("GC"),
    "all": lambda: zz.InflationBondStatic(*LINKER, seniority="Other", calc_type=44).with_credit_entity("C")
    .with_ex_div(7).with_indexation_style("interest").with_redemption_floor(True).with_repo_group("R"),
}
FLOATING_ROWS = {
    "plain": lambda: zz.FloatingBondStatic("F", "EUR-EURIBOR-3M", 0.01, 100.0, ISSUE, MATURITY),
    "all": lambda: zz.FloatingBondStatic("F", "eur-euribor-6m", -0.001, 1e6, ISSUE, MATURITY, gearing=1.5,
                                         fixing_lag=0, seniority="SubTier1", calc_type=227, coupon_step_days=91)
    .with_credit_entity("C").with_repo_group("R"),
}


@pytest.mark.parametrize("make", [pytest.param(f, id=k) for k, f in INFLATION_ROWS.items()])
def test_inflation_record_round_trips(make):
    static = make()
    assert zz.InflationBondStatic.from_dict(static.to_dict()) == static
    master = zz.Securities()
    master.insert_inflation("K", static)
    text = master.to_json()
    assert zz.Securities.from_json(text).resolve_inflation("K") == static
    assert zz.Securities.from_json(text).to_json() == text == oracle_json(master.to_dict())


@pytest.mark.parametrize("make", [pytest.param(f, id=k) for k, f in FLOATING_ROWS.items()])
def test_floating_record_round_trips(make):
    static = make()
    back = zz.FloatingBondStatic.from_dict(static.to_dict())
    assert back is not static and back.to_dict() == static.to_dict()
    master = zz.Securities()
    master.insert_floating("K", static)
    text = master.to_json()
    assert zz.Securities.from_json(text).to_json() == text == oracle_json(master.to_dict())
