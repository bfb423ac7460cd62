"""The enumeration classes of the vocabulary, FixingMethod and FittedForm, and
the object-or-string argument adapters behind the arguments that take them."""

import datetime

import pytest

import zadezozad as zz
from zadezozad import KorvaneError
from designed_text import shows_designed_text

# Every plain enumeration class: its members in ordinal order, as (Python name, code).
MEMBERS = {
    "DayCountFraction": [
        ("ACT_360", "ACT/360"), ("ACT_365_FIXED", "ACT/365.FIXED"), ("NL_365", "NL/365"),
        ("THIRTY_360", "30/360"), ("THIRTY_E_360", "30E/360"), ("THIRTY_E_360_ISDA", "30E/360.ISDA"),
        ("ACT_ACT_ISDA", "ACT/ACT.ISDA"), ("ACT_ACT_ICMA", "ACT/ACT.ICMA"), ("ACT_ACT_AFB", "ACT/ACT.AFB"),
        ("BUS_252", "BUS/252"),
    ],
    "BusinessDayConvention": [
        ("FOLLOWING", "FOLLOWING"), ("MODIFIED_FOLLOWING", "MODFOLLOWING"), ("PRECEDING", "PRECEDING"),
        ("MODIFIED_PRECEDING", "MODPRECEDING"), ("NONE", "NONE"), ("NEAREST", "NEAREST"),
        ("HALF_MONTH_MODIFIED_FOLLOWING", "HALFMONTHMODFOLLOWING"),
    ],
    "StubPeriodType": [
        ("SHORT_INITIAL", "ShortInitial"), ("LONG_INITIAL", "LongInitial"),
        ("SHORT_FINAL", "ShortFinal"), ("LONG_FINAL", "LongFinal"),
    ],
    "Frequency": [
        ("ANNUAL", "12M"), ("SEMI_ANNUAL", "6M"), ("QUARTERLY", "3M"), ("BI_MONTHLY", "2M"),
        ("MONTHLY", "1M"), ("WEEKLY", "1W"), ("DAILY", "1D"), ("ONCE", "ONCE"),
    ],
    "Compounding": [("SIMPLE", "Simple"), ("CONTINUOUS", "Continuous"), ("COMPOUNDED", "Compounded")],
    "Interpolation": [
        ("LOG_LINEAR", "loglinear"), ("BACKWARD_FLAT", "backwardflat"), ("FORWARD_FLAT", "forwardflat"),
        ("LINEAR_ZERO", "linearzero"), ("LOG_CUBIC", "logcubic"), ("NATURAL_CUBIC", "naturalcubic"),
        ("LOG_HERMITE", "loghermite"), ("HERMITE", "hermite"), ("LOG_CUBIC_FLAT_LONG", "logcubicflatlong"),
        ("CUBIC_FLAT_LONG", "cubicflatlong"), ("CONVEX_MONOTONE", "convexmonotone"),
    ],
    "Extrapolation": [("FLAT", "Flat"), ("CONTINUE", "Continue")],
    "ResetBasis": [("ACCRUAL_START", "start"), ("ACCRUAL_END", "end")],
    "Direction": [("RECEIVE", "receive"), ("PAY", "pay")],
    "SpreadCompounding": [("SPREAD_EXCLUSIVE", "SpreadExclusive"), ("STRAIGHT", "Straight")],
    "AccrualCompounding": [("SIMPLE", "Simple"), ("COMPOUNDED", "Compounded"), ("CONTINUOUS", "Continuous")],
    "IndexInterpolation": [("MONTH", "Month"), ("INTERPOLATED", "Interpolated")],
    "AssetSwapKind": [("PAR_PAR", "ParPar"), ("PROCEEDS", "Proceeds")],
    "PriceBasis": [("CLEAN", "clean"), ("DIRTY", "dirty")],
    "StrikeBasis": [("CLEAN", "clean"), ("DIRTY", "dirty"), ("YIELD", "yield")],
    "DurationKind": [("MODIFIED", "modified"), ("MACAULAY", "macaulay")],
    "FitWeights": [("INVERSE_DURATION", "InverseDuration"), ("EQUAL", "Equal")],
    "TurnPeriod": [("YEAR_END", "YearEnd"), ("QUARTER_END", "QuarterEnd")],
    "VolConvention": [("NORMAL", "Normal"), ("LOGNORMAL", "Lognormal")],
    "DeltaConvention": [
        ("SPOT", "spot"), ("FORWARD", "forward"), ("SPOT_PA", "spot_pa"), ("FORWARD_PA", "forward_pa"),
    ],
    "DiffScheme": [("CENTRAL", "Central"), ("ONE_SIDED", "OneSided")],
    "BondMeasure": [
        ("CLEAN_PRICE", "CleanGrossCurrentMarketPrice"), ("DIRTY_PRICE", "DirtyGrossCurrentMarketPrice"),
        ("YIELD", "Yield"), ("SPREAD", "CreditSpread"),
    ],
    "QuoteUnits": [("PERCENT_OF_PAR", "PercentOfPar"), ("AMOUNT", "Amount"), ("BASIS_POINTS", "BasisPoints")],
    "Seniority": [
        ("SENIOR_SEC", "SeniorSec"), ("SENIOR_UNSEC", "SeniorUnSec"), ("SUB_TIER_1", "SubTier1"),
        ("SUB_TIER_2", "SubTier2"), ("SUB_LOWER_TIER_2", "SubLowerTier2"), ("SUB_TIER_3", "SubTier3"),
        ("OTHER", "Other"),
    ],
    "CouponType": [("FIXED", "Fixed"), ("FLOAT", "Float"), ("STRUCT", "Struct")],
    "IndexationStyle": [("CAPITAL_INDEXED", "CapitalIndexed"), ("INTEREST_INDEXED", "InterestIndexed")],
    "YieldConvention": [
        ("DEFAULT", "Default"), ("US_STREET", "UsStreet"), ("DE_GOVT", "DeGovt"), ("UK_GILT", "UkGilt"),
    ],
    "CounterpartyType": [
        ("BANK", "Bank"), ("CORPORATE", "Corporate"), ("SOVEREIGN", "Sovereign"), ("FUND", "Fund"),
        ("CCP", "Ccp"), ("OTHER", "Other"),
    ],
    "SpreadLeg": [("PAY", "pay"), ("RECEIVE", "receive")],
}

MEMBER_CASES = [
    (cls, number, name, code)
    for cls, members in MEMBERS.items()
    for number, (name, code) in enumerate(members)
]


@pytest.mark.parametrize("cls_name, number, name, code", MEMBER_CASES)
def test_member_texts_number_and_round_trip(cls_name, number, name, code):
    cls = getattr(zz, cls_name)
    member = getattr(cls, name)
    assert getattr(cls, name) is member  # one object per class attribute
    assert type(member) is cls
    assert int(member) == number
    assert member == number and not member != number
    assert member != number + 1
    assert member.code() == code and str(member) == code and f"{member}" == code
    assert repr(member) == f"{cls_name}.{name}"
    parsed = cls.from_code(code)
    assert parsed == member and not parsed != member
    assert parsed is not member
    assert cls.from_code(code=code) == member


@pytest.mark.parametrize("cls_name", list(MEMBERS))
def test_class_protocol(cls_name):
    cls = getattr(zz, cls_name)
    first, second = (getattr(cls, name) for name, _ in MEMBERS[cls_name][:2])
    assert cls.__module__ == "zadezozad"
    assert cls.__doc__
    # Exactly the designed members, created in ordinal order.
    assert [n for n in vars(cls) if n.isupper()] == [name for name, _ in MEMBERS[cls_name]]
    assert first != second and not first == second
    assert first != first.code()  # a code string is never equal to its member
    for args, kwargs in (((), {}), ((0,), {}), ((), {"code": first.code()})):
        with pytest.raises(TypeError, match=f"^No constructor defined for {cls_name}$"):
            cls(*args, **kwargs)
    with pytest.raises(TypeError, match="unhashable"):
        hash(first)
    with pytest.raises(TypeError):
        {first: 1}
    with pytest.raises(TypeError):
        first < second
    with pytest.raises(TypeError):
        [0, 1][first]  # int() works, index conversion does not
    with pytest.raises(TypeError, match="^argument 'code': 'int' object cannot be converted to 'str'$"):
        cls.from_code(0)
    with pytest.raises(TypeError, match="^argument 'code': 'NoneType' object cannot be converted to 'str'$"):
        cls.from_code(None)
    with pytest.raises(TypeError, match=f"^argument 'code': '{cls_name}' object cannot be converted to 'str'$"):
        cls.from_code(first)
    with pytest.raises(TypeError):
        cls.from_code()
    with pytest.raises(UnicodeEncodeError):
        cls.from_code("\ud800")


def test_equality_with_numbers_and_other_classes():
    assert zz.Compounding.CONTINUOUS == 1
    assert zz.Compounding.CONTINUOUS == True  # noqa: E712  (bool is an int)
    assert not zz.Compounding.CONTINUOUS == 1.0
    assert not zz.Compounding.SIMPLE == zz.Extrapolation.FLAT  # both number 0
    assert zz.Compounding.SIMPLE != zz.AccrualCompounding.SIMPLE
    assert not zz.Compounding.SIMPLE == 2**70  # does not fit 64 bits
    assert not zz.DayCountFraction.ACT_360 == "ACT/360"
    assert not zz.DayCountFraction.ACT_360 == None  # noqa: E711
    # Look-alike vocabularies keep their own orders.
    assert int(zz.Direction.PAY) == 1 and int(zz.SpreadLeg.PAY) == 0
    assert zz.Direction.PAY == 1 and zz.SpreadLeg.RECEIVE == 1
    assert int(zz.Compounding.CONTINUOUS) == 1 and int(zz.AccrualCompounding.CONTINUOUS) == 2


# Spellings each parser accepts beyond the exact code.
ALIASES = [
    ("StubPeriodType", "SHORTINITIAL", "SHORT_INITIAL"),
    ("StubPeriodType", "shortinitial", "SHORT_INITIAL"),
    ("BusinessDayConvention", "modfollowing", "MODIFIED_FOLLOWING"),
    ("DayCountFraction", "act/365.fixed", "ACT_365_FIXED"),
    ("Compounding", "COMPOUNDED", "COMPOUNDED"),
    ("Interpolation", "Log-Linear", "LOG_LINEAR"),
    ("Interpolation", "LOG_LINEAR", "LOG_LINEAR"),
    ("Interpolation", "cubic", "NATURAL_CUBIC"),
    ("Interpolation", "parabolic", "HERMITE"),
    ("Interpolation", "logparabolic", "LOG_HERMITE"),
    ("Interpolation", "monotone-convex", "CONVEX_MONOTONE"),
    ("Frequency", " 6m ", "SEMI_ANNUAL"),
    ("Frequency", "1Y", "ANNUAL"),
    ("Frequency", "semi annual", "SEMI_ANNUAL"),
    ("Frequency", "Semi-Annual", "SEMI_ANNUAL"),
    ("Frequency", "once", "ONCE"),
    ("Extrapolation", "FLAT", "FLAT"),
    ("Extrapolation", "continue", "CONTINUE"),
    ("Direction", "PAY", "PAY"),
    ("Direction", " re-ceive\n", "RECEIVE"),
    ("ResetBasis", "Accrual-Start", "ACCRUAL_START"),
    ("ResetBasis", "accrual_end", "ACCRUAL_END"),
    ("TurnPeriod", "year_end", "YEAR_END"),
    ("AccrualCompounding", "compound", "COMPOUNDED"),
    ("BondMeasure", "clean", "CLEAN_PRICE"),
    ("BondMeasure", "credit-spread", "SPREAD"),
    ("QuoteUnits", "bps", "BASIS_POINTS"),
    ("IndexInterpolation", "interp", "INTERPOLATED"),
    ("IndexationStyle", "capital", "CAPITAL_INDEXED"),
    ("CouponType", "floating", "FLOAT"),
    ("YieldConvention", "gilt", "UK_GILT"),
    ("CounterpartyType", "sov", "SOVEREIGN"),
    ("Seniority", "sub lower tier 2", "SUB_LOWER_TIER_2"),
    ("DeltaConvention", "spot_premium_adjusted", "SPOT_PA"),
    ("VolConvention", "black", "LOGNORMAL"),
    ("VolConvention", "bachelier", "NORMAL"),
    ("AssetSwapKind", "par", "PAR_PAR"),
    ("DiffScheme", "one-sided", "ONE_SIDED"),
    ("DurationKind", "MACAULAY", "MACAULAY"),
]


@pytest.mark.parametrize("cls_name, text, name", ALIASES)
def test_accepted_spellings(cls_name, text, name):
    cls = getattr(zz, cls_name)
    parsed = cls.from_code(text)
    assert parsed == getattr(cls, name)
    assert parsed.code() == getattr(cls, name).code()  # the canonical code, not the alias


def vocabulary_error(kind, text, words):
    return f'unknown {kind} "{text}"; expected one of: {", ".join(words)}'


REFUSALS = [
    ("StubPeriodType", "short_initial", "unknown convention code: short_initial"),
    ("BusinessDayConvention", "MODIFIED_FOLLOWING", "unknown convention code: MODIFIED_FOLLOWING"),
    ("DayCountFraction", "ACT/365F", "unknown day-count code: ACT/365F"),
    ("DayCountFraction", " ACT/360", "unknown day-count code:  ACT/360"),
    ("Compounding", "", "unknown convention code: "),
    ("Compounding", "compound", "unknown convention code: compound"),
    ("Interpolation", "log linear", "unknown interpolator: log linear"),
    ("Frequency", "4M", "unknown convention code: 4M"),
    ("Frequency", "0D", "unknown convention code: 0D"),
    ("Frequency", "1T", "unknown convention code: 1T"),
    ("Frequency", "2Y", "unknown convention code: 2Y"),
    ("Frequency", "2W", '"2W" is a valid Frequency code but has no typed member; pass the string form directly'),
    ("Frequency", "7D", '"7D" is a valid Frequency code but has no typed member; pass the string form directly'),
    ("Extrapolation", "linear", vocabulary_error("extrapolation", "linear", ["Flat", "Continue"])),
    ("Extrapolation", "", vocabulary_error("extrapolation", "", ["Flat", "Continue"])),
    ("Direction", "sideways", vocabulary_error("direction", "sideways", ["receive", "pay"])),
    ("Direction", "recv", vocabulary_error("direction", "recv", ["receive", "pay"])),
    ("Direction", " -_ ", vocabulary_error("direction", " -_ ", ["receive", "pay"])),
    ("Direction", "\x0bpay", 'unknown direction "\\u{b}pay"; expected one of: receive, pay'),
    ("Direction", "PAŸ", vocabulary_error("direction", "PAŸ", ["receive", "pay"])),
    ("SpreadLeg", "recv", vocabulary_error("spread leg", "recv", ["pay", "receive"])),
    ("AccrualCompounding", "x", vocabulary_error("accrual compounding", "x",
                                                 ["Simple", "Compounded", "compound", "Continuous"])),
    ("SpreadCompounding", "x", vocabulary_error("spread compounding", "x", ["SpreadExclusive", "Straight"])),
    ("ResetBasis", "mid", vocabulary_error("reset basis", "mid", ["start", "accrual_start", "end", "accrual_end"])),
    ("IndexInterpolation", "x", vocabulary_error("index interpolation", "x", ["Month", "Interpolated", "interp"])),
    ("PriceBasis", "x", vocabulary_error("price basis", "x", ["clean", "dirty"])),
    ("StrikeBasis", "x", vocabulary_error("strike basis", "x", ["clean", "dirty", "yield"])),
    ("AssetSwapKind", "x", vocabulary_error("asset swap kind", "x", ["ParPar", "par", "Proceeds"])),
    ("FitWeights", "x", vocabulary_error("fit weights", "x", ["InverseDuration", "Equal"])),
    ("TurnPeriod", "x", vocabulary_error("turn period", "x", ["YearEnd", "QuarterEnd"])),
    ("DurationKind", "mod", vocabulary_error("duration kind", "mod", ["modified", "macaulay"])),
    ("DeltaConvention", "x", vocabulary_error("delta convention", "x", [
        "spot", "forward", "spot_pa", "spot_premium_adjusted", "forward_pa", "forward_premium_adjusted"])),
    ("DiffScheme", "x", vocabulary_error("difference scheme", "x", ["Central", "OneSided"])),
    ("VolConvention", "x", vocabulary_error("vol convention", "x", ["Normal", "bachelier", "Lognormal", "black"])),
    ("QuoteUnits", "x", vocabulary_error("quote units", "x", ["PercentOfPar", "Amount", "BasisPoints", "bp", "bps"])),
    ("BondMeasure", "price", vocabulary_error("bond measure", "price", [
        "CleanGrossCurrentMarketPrice", "cleanprice", "clean", "DirtyGrossCurrentMarketPrice", "dirtyprice",
        "dirty", "Yield", "CreditSpread", "spread"])),
    ("Seniority", "senior", vocabulary_error("seniority", "senior", [
        "SeniorSec", "SeniorUnSec", "SubTier1", "SubTier2", "SubLowerTier2", "SubTier3", "Other"])),
    ("YieldConvention", "street", vocabulary_error("yield convention", "street", [
        "Default", "UsStreet", "ust", "DeGovt", "bund", "UkGilt", "gilt"])),
    ("CouponType", "x", vocabulary_error("coupon type", "x", ["Fixed", "Float", "floating", "Struct", "structured"])),
    ("IndexationStyle", "x", vocabulary_error("indexation style", "x", [
        "CapitalIndexed", "capital", "InterestIndexed", "interest"])),
    ("CounterpartyType", "x", vocabulary_error("counterparty type", "x", [
        "Bank", "Corporate", "corp", "Sovereign", "sov", "Fund", "Ccp", "Other"])),
]


@pytest.mark.parametrize("cls_name, text, message", REFUSALS)
def test_refused_codes_raise_the_parser_text(cls_name, text, message):
    with pytest.raises(KorvaneError) as caught:
        getattr(zz, cls_name).from_code(text)
    assert len(caught.value.args) == 1 and shows_designed_text(caught.value.args[0], message)


def test_frequency_codes_come_from_the_period():
    assert zz.Frequency.ONCE.code() == "ONCE" and int(zz.Frequency.ONCE) == 7
    assert zz.Frequency.ANNUAL.code() == "12M"
    assert zz.Frequency.from_code("1W") == zz.Frequency.from_code("Weekly") == zz.Frequency.WEEKLY


# ---------------------------------------------------------------------------
# FixingMethod and FittedForm


def test_fixing_method_values_and_printed_forms():
    fm = zz.FixingMethod
    assert fm.ibor() == fm.ibor(-2, "start") == fm.ibor(lag=-2, basis=zz.ResetBasis.ACCRUAL_START)
    assert fm.ibor(basis=None) == fm.ibor()
    assert repr(fm.ibor()) == 'FixingMethod.ibor(lag=-2, basis="start")' == str(fm.ibor())
    assert repr(fm.ibor(lag=0, basis="accrual_end")) == 'FixingMethod.ibor(lag=0, basis="end")'
    assert fm.ibor(-2, "start") != fm.ibor(-2, "end")
    assert fm.ibor(-2, "start") != fm.ibor(-1)
    assert fm.rfr_lookback(5) != fm.rfr_observation_shift(5)
    assert repr(fm.rfr_lookback(5)) == "FixingMethod.rfr_lookback(days=5)"
    assert repr(fm.rfr_observation_shift(2)) == "FixingMethod.rfr_observation_shift(days=2)"
    assert repr(fm.rfr_lockout(0)) == "FixingMethod.rfr_lockout(days=0)"
    assert repr(fm.rfr_lockout(65535)) == "FixingMethod.rfr_lockout(days=65535)"
    assert [repr(fm.compound()), repr(fm.average()), repr(fm.rfr_payment_delay())] == [
        "FixingMethod.Compound", "FixingMethod.Average", "FixingMethod.RfrPaymentDelay"]
    assert fm.from_code("rfr_payment_delay") == fm.rfr_payment_delay()
    assert fm.from_code(code="COMPOUND") == fm.compound()
    assert fm.rfr_observation_shift(2).family == "RfrObservationShift"
    assert fm.ibor().family == "Ibor"
    assert not fm.compound() == "compound"
    assert fm.compound() == fm.compound() and fm.compound() is not fm.compound()
    assert not fm.compound() == zz.FittedForm.nelson_siegel()


class RaisingIndex:
    """An integer-like object whose conversion fails with its own error."""

    def __index__(self):
        raise ValueError("no integer here")


@pytest.mark.parametrize("call, error", [
    (lambda: zz.FixingMethod.rfr_lockout(65536), OverflowError),
    (lambda: zz.FixingMethod.rfr_lockout(RaisingIndex()), ValueError),
    (lambda: zz.FixingMethod.rfr_lookback(-1), OverflowError),
    (lambda: zz.FixingMethod.rfr_observation_shift(2**70), OverflowError),
    (lambda: zz.FixingMethod.rfr_lockout(1.5), TypeError),
    (lambda: zz.FixingMethod.rfr_lockout(None), TypeError),
    (lambda: zz.FixingMethod.ibor(None), TypeError),
    (lambda: zz.FixingMethod.ibor(2**63), OverflowError),
    (lambda: zz.FixingMethod.ibor(basis=3), TypeError),
    (lambda: zz.FixingMethod.ibor(basis="mid"), KorvaneError),
    (lambda: zz.FittedForm.exponential_splines(-1), OverflowError),
    (lambda: zz.FittedForm.exponential_splines(2**64), OverflowError),
    (lambda: zz.FittedForm.exponential_splines("9"), TypeError),
    (lambda: zz.FittedForm.from_code(1), TypeError),
])
def test_parameter_refusals(call, error):
    with pytest.raises(error):
        call()


def test_parameter_refusal_texts():
    with pytest.raises(OverflowError, match="^argument 'days': 65536 is outside the allowed range 0 to 65535$"):
        zz.FixingMethod.rfr_lockout(65536)
    with pytest.raises(TypeError, match="^argument 'basis': 'int' object cannot be converted to 'str'$"):
        zz.FixingMethod.ibor(basis=3)
    with pytest.raises(TypeError, match="^argument 'lag'"):
        zz.FixingMethod.ibor(lag="2")
    with pytest.raises(TypeError, match="^argument 'days'"):
        zz.FixingMethod.rfr_lookback(days=None)


@pytest.mark.parametrize("text", ["ibor", "rfr_lookback", "lookback", ""])
def test_parameterised_fixing_methods_have_no_code(text):
    with pytest.raises(KorvaneError) as caught:
        zz.FixingMethod.from_code(text)
    assert str(caught.value) == vocabulary_error(
        "fixing method (parameterized variants are constructed, not parsed)", text,
        ["Compound", "Average", "RfrPaymentDelay"])


def test_fitted_form_values_and_printed_forms():
    ff = zz.FittedForm
    default = ff.exponential_splines()
    assert default == ff.exponential_splines(9) == ff.exponential_splines(None)
    assert default == ff.from_code("es") == ff.from_code("exponential_splines")
    assert repr(default) == "FittedForm.exponential_splines(basis=9)" == str(default)
    assert default != ff.exponential_splines(8)
    assert repr(ff.exponential_splines(0)) == "FittedForm.exponential_splines(basis=0)"
    assert repr(ff.exponential_splines(2**64 - 1)) == f"FittedForm.exponential_splines(basis={2**64 - 1})"
    assert ff.exponential_splines(12).family == "ExponentialSplines"
    assert ff.from_code("NS") == ff.nelson_siegel()
    assert repr(ff.nelson_siegel()) == "FittedForm.NelsonSiegel"
    assert repr(ff.from_code("sv")) == "FittedForm.Svensson"
    with pytest.raises(KorvaneError) as caught:
        ff.from_code("spline")
    assert str(caught.value) == vocabulary_error(
        "fitted form", "spline", ["NelsonSiegel", "ns", "Svensson", "sv", "ExponentialSplines", "exp_splines", "es"])


@pytest.mark.parametrize("cls_name, value", [
    ("FixingMethod", lambda: zz.FixingMethod.compound()),
    ("FittedForm", lambda: zz.FittedForm.svensson()),
])
def test_parameter_classes_protocol(cls_name, value):
    cls = getattr(zz, cls_name)
    assert cls.__module__ == "zadezozad"
    with pytest.raises(TypeError, match=f"^No constructor defined for {cls_name}$"):
        cls()
    with pytest.raises(TypeError):
        hash(value())
    with pytest.raises(TypeError):
        value() < value()
    with pytest.raises(TypeError):
        int(value())
    assert not value() == 1
    assert not hasattr(value(), "code")


@pytest.mark.filterwarnings("ignore::RuntimeWarning")  # nanobind notes each touch of an empty instance
@pytest.mark.parametrize("cls_name, holder", [
    ("ResetBasis", lambda: zz.ResetBasis.ACCRUAL_END),
    ("FixingMethod", lambda: zz.FixingMethod.compound()),
])
def test_an_instance_made_without_a_value_is_never_read(cls_name, holder):
    # cls.__new__(cls) bypasses the refused constructor and holds no value:
    # it compares like a foreign object and an argument refuses it as a type.
    cls = getattr(zz, cls_name)
    empty = cls.__new__(cls)
    assert not holder() == empty and holder() != empty
    if cls is zz.ResetBasis:
        with pytest.raises(TypeError, match="^argument 'basis': 'ResetBasis' object cannot be converted to 'str'$"):
            zz.FixingMethod.ibor(basis=empty)
    with pytest.raises(TypeError):
        repr(empty)


# ---------------------------------------------------------------------------
# Adapters, through the public arguments that take them.


def public(name):
    obj = getattr(zz, name, None)
    if obj is None:
        pytest.skip(f"{name} is not bound in this build")
    return obj


def test_reset_basis_argument():
    ibor = zz.FixingMethod.ibor
    assert ibor(basis="Accrual-End") == ibor(basis=zz.ResetBasis.ACCRUAL_END) == ibor(basis="END")
    with pytest.raises(KorvaneError, match='^unknown reset basis "arrears"'):
        ibor(basis="arrears")
    with pytest.raises(TypeError, match="^argument 'basis': 'Direction' object cannot be converted to 'str'$"):
        ibor(basis=zz.Direction.PAY)


def test_day_count_argument():
    year_fraction = public("year_fraction")
    start, end = datetime.date(2024, 1, 1), datetime.date(2024, 7, 1)
    expected = 182 / 360
    for day_count in (zz.DayCountFraction.ACT_360, "ACT/360", "act/360"):
        assert year_fraction(day_count, start, end) == pytest.approx(expected, abs=1e-15)
    with pytest.raises(TypeError, match="^argument 'day_count': 'int' object cannot be converted to 'str'$"):
        year_fraction(0, start, end)
    with pytest.raises(TypeError, match="^argument 'day_count': 'Compounding' object"):
        year_fraction(zz.Compounding.SIMPLE, start, end)
    with pytest.raises(KorvaneError, match="^unknown day-count code: ACT/365F(; |$)"):
        year_fraction("ACT/365F", start, end)


def test_compounding_and_frequency_arguments():
    rate_convention = public("RateConvention")
    rc = rate_convention("act/360", "continuous", "semi-annual")
    assert rc.day_count == zz.DayCountFraction.ACT_360
    assert rc.compounding == zz.Compounding.CONTINUOUS
    assert rc.frequency == zz.Frequency.SEMI_ANNUAL
    assert rate_convention("ACT/360", zz.Compounding.SIMPLE, "2W").frequency_code == "2W"
    assert rate_convention("ACT/360", "Simple", "28D").frequency_code == "28D"
    assert rate_convention("ACT/360", "Simple", "Weekly").frequency == zz.Frequency.WEEKLY
    with pytest.raises(KorvaneError, match="^unknown convention code: 4M(; |$)"):
        rate_convention("ACT/360", "Simple", "4M")
    with pytest.raises(KorvaneError, match="^unknown convention code: compound(; |$)"):
        rate_convention("ACT/360", "compound")


def test_interpolation_argument():
    mixed = public("MixedInterpolation")
    boundary = datetime.date(2026, 1, 1)
    scheme = mixed("monotone-convex", boundary, zz.Interpolation.LOG_LINEAR)
    assert scheme.short == zz.Interpolation.CONVEX_MONOTONE
    assert scheme.long == zz.Interpolation.LOG_LINEAR
    with pytest.raises(KorvaneError, match="^unknown interpolator: log linear(; |$)"):
        mixed("log linear", boundary, "loglinear")


def test_business_day_convention_argument():
    calendar = public("Calendar").weekends_only()
    saturday = datetime.date(2024, 6, 29)
    assert calendar.adjust(saturday, "modfollowing") == datetime.date(2024, 6, 28)
    assert calendar.adjust(saturday, zz.BusinessDayConvention.FOLLOWING) == datetime.date(2024, 7, 1)
    with pytest.raises(KorvaneError, match="^unknown convention code: Modified Following(; |$)"):
        calendar.adjust(saturday, "Modified Following")


# ---------------------------------------------------------------------------
# SwapSide: the contract-level side of a swap, parsed by case only.


def test_swap_side_members_and_texts():
    side = zz.SwapSide
    assert side.__module__ == "zadezozad" and side.__doc__
    assert [n for n in vars(side) if n.isupper()] == ["PAYER", "RECEIVER"]
    assert side.PAYER == 0 and side.RECEIVER == 1 and not side.PAYER == 1
    assert int(side.RECEIVER) == 1
    assert (repr(side.PAYER), repr(side.RECEIVER)) == ("SwapSide.PAYER", "SwapSide.RECEIVER")
    assert str(side.PAYER) == "SwapSide.PAYER"  # no str of its own
    assert (side.PAYER.code(), side.RECEIVER.code()) == ("Payer", "Receiver")
    assert not side.PAYER == "Payer" and side.PAYER != "Payer"
    assert side.PAYER != zz.Direction.RECEIVE  # both number 0, different vocabularies
    for member in (side.PAYER, side.RECEIVER):
        parsed = side.from_code(member.code())
        assert parsed == member and parsed is not member
    with pytest.raises(TypeError):
        side.PAYER < side.RECEIVER
    with pytest.raises(TypeError):
        {side.PAYER: 1}
    with pytest.raises(TypeError, match="^No constructor defined for SwapSide$"):
        side()
    with pytest.raises(TypeError, match="^argument 'code'"):
        side.from_code(0)


@pytest.mark.parametrize("text, name", [("PAYER", "PAYER"), ("payer", "PAYER"), ("Payer", "PAYER"),
                                        ("rEcEiVeR", "RECEIVER")])
def test_swap_side_accepts_the_two_codes_in_any_case(text, name):
    assert zz.SwapSide.from_code(text) == getattr(zz.SwapSide, name)


@pytest.mark.parametrize("text", ["pay", " payer", "payer\n", "receiver_", "re-ceiver", "receive", ""])
def test_swap_side_refuses_everything_else_quoting_the_text(text):
    with pytest.raises(KorvaneError) as caught:
        zz.SwapSide.from_code(text)
    # Control characters of the echoed text are escaped, so the message stays on one line.
    shown, = caught.value.args
    assert shows_designed_text(shown, "unknown payer/receiver code: " + text.replace("\n", "\\n"))
