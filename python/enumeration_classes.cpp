// The enumeration classes of the vocabulary, their argument adapters, and the
// two classes whose values carry parameters (FixingMethod, FittedForm).
//
// Every plain enumeration class is generated from one traits specialisation
// per library type: its Python name, docstring, members in ordinal order, the
// library parser and the canonical code. A Python member holds only its member
// number; the library value is rebuilt from it on the way in.

#include "enumeration_classes.hpp"

#include <fmt/format.h>
#include <nanobind/stl/string.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "analytics/diff_scheme.hpp"
#include "statics/time/accrual_compounding.hpp"
#include "cashflows/direction.hpp"
#include "cashflows/fixing_method.hpp"
#include "cashflows/reset_basis.hpp"
#include "cashflows/spread_compounding.hpp"
#include "core/debug_quote.hpp"
#include "curves/interpolation.hpp"
#include "errors.hpp"
#include "instruments/rates/bonds/asset_swap_kind.hpp"
#include "instruments/rates/bonds/duration_kind.hpp"
#include "instruments/rates/bonds/strike_basis.hpp"
#include "instruments/rates/swaps/spread_leg.hpp"
#include "instruments/rates/swaps/swap_side.hpp"
#include "market/delta_convention.hpp"
#include "market/vol_convention.hpp"
#include "models/fit_weights.hpp"
#include "models/fitted_form.hpp"
#include "statics/bonds/bond_measure.hpp"
#include "statics/bonds/counterparty_type.hpp"
#include "statics/bonds/coupon_type.hpp"
#include "statics/bonds/indexation_style.hpp"
#include "statics/bonds/price_basis.hpp"
#include "statics/bonds/quote_units.hpp"
#include "statics/bonds/seniority.hpp"
#include "statics/bonds/yield_convention.hpp"
#include "statics/indices/index_interpolation.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/compounding.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "statics/time/frequency.hpp"
#include "statics/time/stub_period_type.hpp"
#include "statics/time/turn_schedule.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace zadezozad::py {

namespace {

// ---------------------------------------------------------------------------
// Traits: one specialisation per library enumeration with a Python class.

template <class T>
struct Vocab;

// Library types that are C++ enumerations: ordinal and value by cast.
template <class E>
struct EnumOrdinal {
    static std::optional<std::uint8_t> number(E value) { return static_cast<std::uint8_t>(value); }
    static E value(std::uint8_t number) { return static_cast<E>(number); }
};

// Library types that are small classes around a Kind enumeration.
template <class C>
struct KindOrdinal {
    static std::optional<std::uint8_t> number(C value) { return static_cast<std::uint8_t>(value.kind()); }
    static C value(std::uint8_t number) { return C(static_cast<typename C::Kind>(number)); }
    static std::string code(C value) { return std::string(value.code()); }
    static auto parse(std::string_view text) { return C::from_str(text); }
};

template <>
struct Vocab<time::DayCountFraction> : KindOrdinal<time::DayCountFraction> {
    static constexpr const char* name = "DayCountFraction";
    static constexpr const char* doc =
        "A day-count fraction: the FpML dayCountFraction codes (ACT/360, ACT/365.FIXED, 30/360, ...).";
    static constexpr std::array<const char*, 10> members{
        "ACT_360",           "ACT_365_FIXED", "NL_365",       "THIRTY_360",   "THIRTY_E_360",
        "THIRTY_E_360_ISDA", "ACT_ACT_ISDA",  "ACT_ACT_ICMA", "ACT_ACT_AFB",  "BUS_252",
    };
};

template <>
struct Vocab<time::BusinessDayConvention> : KindOrdinal<time::BusinessDayConvention> {
    static constexpr const char* name = "BusinessDayConvention";
    static constexpr const char* doc =
        "A business-day convention: the FpML BusinessDayConventionEnum (FOLLOWING, MODFOLLOWING, ...).";
    static constexpr std::array<const char*, 7> members{
        "FOLLOWING", "MODIFIED_FOLLOWING", "PRECEDING", "MODIFIED_PRECEDING",
        "NONE",      "NEAREST",            "HALF_MONTH_MODIFIED_FOLLOWING",
    };
};

template <>
struct Vocab<time::StubPeriodType> : KindOrdinal<time::StubPeriodType> {
    static constexpr const char* name = "StubPeriodType";
    static constexpr const char* doc =
        "Where a schedule puts its stub period: the FpML StubPeriodTypeEnum (ShortInitial, LongInitial, "
        "ShortFinal, LongFinal).";
    static constexpr std::array<const char*, 4> members{"SHORT_INITIAL", "LONG_INITIAL", "SHORT_FINAL",
                                                        "LONG_FINAL"};
};

template <>
struct Vocab<time::Compounding> : KindOrdinal<time::Compounding> {
    static constexpr const char* name = "Compounding";
    static constexpr const char* doc =
        "How a quoted rate compounds: simple, continuous or compounded at its frequency (the rate-quotation "
        "convention, not the accrual compounding of coupons).";
    static constexpr std::array<const char*, 3> members{"SIMPLE", "CONTINUOUS", "COMPOUNDED"};
};

template <>
struct Vocab<time::TurnPeriod> : KindOrdinal<time::TurnPeriod> {
    static constexpr const char* name = "TurnPeriod";
    static constexpr const char* doc = "Which period boundaries a turn schedule places knots on.";
    static constexpr std::array<const char*, 2> members{"YEAR_END", "QUARTER_END"};
};

template <>
struct Vocab<bonds::PriceBasis> : KindOrdinal<bonds::PriceBasis> {
    static constexpr const char* name = "PriceBasis";
    static constexpr const char* doc =
        "Whether a bond price excludes (CLEAN) or includes (DIRTY) accrued interest; the price_type= selector.";
    static constexpr const char* arg_name = "price_type";
    static constexpr std::array<const char*, 2> members{"CLEAN", "DIRTY"};
};

template <>
struct Vocab<bonds::QuoteUnits> : KindOrdinal<bonds::QuoteUnits> {
    static constexpr const char* name = "QuoteUnits";
    static constexpr const char* doc = "The scale a quote value is expressed in.";
    static constexpr std::array<const char*, 3> members{"PERCENT_OF_PAR", "AMOUNT", "BASIS_POINTS"};
};

template <>
struct Vocab<bonds::BondMeasure> : KindOrdinal<bonds::BondMeasure> {
    static constexpr const char* name = "BondMeasure";
    static constexpr const char* doc = "What the number of a tagged bond quote measures.";
    static constexpr std::array<const char*, 4> members{"CLEAN_PRICE", "DIRTY_PRICE", "YIELD", "SPREAD"};
};

template <>
struct Vocab<bonds::Seniority> : KindOrdinal<bonds::Seniority> {
    static constexpr const char* name = "Seniority";
    static constexpr const char* doc = "The repayment seniority of a debt security (FpML creditSeniority).";
    static constexpr const char* arg_name = "seniority";
    static constexpr std::array<const char*, 7> members{
        "SENIOR_SEC", "SENIOR_UNSEC", "SUB_TIER_1", "SUB_TIER_2", "SUB_LOWER_TIER_2", "SUB_TIER_3", "OTHER",
    };
};

template <>
struct Vocab<bonds::YieldConvention> : KindOrdinal<bonds::YieldConvention> {
    static constexpr const char* name = "YieldConvention";
    static constexpr const char* doc = "The street convention a market's quoted yield compounds in.";
    static constexpr std::array<const char*, 4> members{"DEFAULT", "US_STREET", "DE_GOVT", "UK_GILT"};
};

template <>
struct Vocab<bonds::CouponType> : KindOrdinal<bonds::CouponType> {
    static constexpr const char* name = "CouponType";
    static constexpr const char* doc = "The coupon type of a debt security (FpML couponType).";
    static constexpr std::array<const char*, 3> members{"FIXED", "FLOAT", "STRUCT"};
};

template <>
struct Vocab<bonds::IndexationStyle> : KindOrdinal<bonds::IndexationStyle> {
    static constexpr const char* name = "IndexationStyle";
    static constexpr const char* doc = "Whether an inflation-linked bond indexes its capital or its interest.";
    static constexpr std::array<const char*, 2> members{"CAPITAL_INDEXED", "INTEREST_INDEXED"};
};

template <>
struct Vocab<bonds::CounterpartyType> : KindOrdinal<bonds::CounterpartyType> {
    static constexpr const char* name = "CounterpartyType";
    static constexpr const char* doc = "The broad category of a trading counterparty.";
    static constexpr std::array<const char*, 6> members{"BANK", "CORPORATE", "SOVEREIGN", "FUND", "CCP", "OTHER"};
};

// The library's every-n-weeks and every-n-days frequencies have no member, so
// the member numbers skip them: 7 is the library's Once.
template <>
struct Vocab<time::Frequency> {
    static constexpr const char* name = "Frequency";
    static constexpr const char* doc =
        "A payment or compounding frequency. Its code is the period text (12M, 6M, 3M, 2M, 1M, 1W, 1D) or "
        "ONCE; every-n-weeks and every-n-days frequencies (2W, 28D) have no member but are accepted as "
        "strings wherever a frequency is taken.";
    static constexpr std::array<const char*, 8> members{"ANNUAL",  "SEMI_ANNUAL", "QUARTERLY", "BI_MONTHLY",
                                                        "MONTHLY", "WEEKLY",      "DAILY",     "ONCE"};
    static constexpr std::array<time::Frequency::Tag, 8> kTags{
        time::Frequency::Annual,  time::Frequency::SemiAnnual, time::Frequency::Quarterly,
        time::Frequency::BiMonthly, time::Frequency::Monthly, time::Frequency::Weekly,
        time::Frequency::Daily,   time::Frequency::Once,
    };
    static std::optional<std::uint8_t> number(time::Frequency value) {
        for (std::uint8_t i = 0; i < kTags.size(); ++i) {
            if (kTags[i] == value.tag() && value.count() == 0) return i;
        }
        return std::nullopt;
    }
    static time::Frequency value(std::uint8_t number) { return time::Frequency(kTags[number]); }
    static std::string code(time::Frequency value) { return value.code(); }
    static auto parse(std::string_view text) { return time::Frequency::from_str(text); }
};

template <>
struct Vocab<curves::Interpolation> : EnumOrdinal<curves::Interpolation> {
    static constexpr const char* name = "Interpolation";
    static constexpr const char* doc =
        "A curve interpolation scheme. Codes are lower case without separators (loglinear, naturalcubic, "
        "...); cubic, parabolic, logparabolic and monotoneconvex are accepted as aliases.";
    static constexpr std::array<const char*, 11> members{
        "LOG_LINEAR", "BACKWARD_FLAT",  "FORWARD_FLAT",        "LINEAR_ZERO",     "LOG_CUBIC",      "NATURAL_CUBIC",
        "LOG_HERMITE", "HERMITE",       "LOG_CUBIC_FLAT_LONG", "CUBIC_FLAT_LONG", "CONVEX_MONOTONE",
    };
    static_assert(members.size() == curves::kInterpolationCount);
    static std::string code(curves::Interpolation value) { return std::string(curves::code(value)); }
    static auto parse(std::string_view text) { return curves::parse_interpolation(text); }
};

template <>
struct Vocab<curves::Extrapolation> : EnumOrdinal<curves::Extrapolation> {
    static constexpr const char* name = "Extrapolation";
    static constexpr const char* doc =
        "What a curve does beyond its last pillar: hold the last value flat or continue the scheme.";
    static constexpr const char* arg_name = "extrapolation";
    static constexpr std::array<const char*, 2> members{"FLAT", "CONTINUE"};
    static std::string code(curves::Extrapolation value) { return std::string(curves::debug_name(value)); }
    static auto parse(std::string_view text) { return curves::parse_extrapolation(text); }
};

template <>
struct Vocab<indices::IndexInterpolation> : EnumOrdinal<indices::IndexInterpolation> {
    static constexpr const char* name = "IndexInterpolation";
    static constexpr const char* doc = "How a coupon date maps onto monthly price-index prints.";
    static constexpr std::array<const char*, 2> members{"MONTH", "INTERPOLATED"};
    static std::string code(indices::IndexInterpolation value) {
        return std::string(indices::debug_name(value));
    }
    static auto parse(std::string_view text) { return indices::index_interpolation_from_str(text); }
};

template <class E>
std::string_view library_code(E value) {
    return code(value);  // found by argument-dependent lookup in the value's namespace
}

// The vocabularies whose library side is an enumeration with code(value) and
// a parse_<name>(text) function.
template <class E, auto parser>
struct PlainVocab : EnumOrdinal<E> {
    static std::string code(E value) { return std::string(library_code(value)); }
    static auto parse(std::string_view text) { return parser(text); }
};

template <>
struct Vocab<cashflows::Direction> : PlainVocab<cashflows::Direction, &cashflows::parse_direction> {
    static constexpr const char* name = "Direction";
    static constexpr const char* doc =
        "A leg's cashflow direction: whether its payments are received or paid (not the contract-level "
        "SwapSide of a swap).";
    static constexpr const char* arg_name = "side";
    static constexpr std::array<const char*, 2> members{"RECEIVE", "PAY"};
};

template <>
struct Vocab<time::AccrualCompounding>
    : PlainVocab<time::AccrualCompounding, &time::parse_accrual_compounding> {
    static constexpr const char* name = "AccrualCompounding";
    static constexpr const char* doc =
        "How realised accrual is composed within a coupon (not the rate-quotation Compounding, whose "
        "members come in another order).";
    static constexpr const char* arg_name = "compounding";
    static constexpr std::array<const char*, 3> members{"SIMPLE", "COMPOUNDED", "CONTINUOUS"};
};

template <>
struct Vocab<cashflows::SpreadCompounding>
    : PlainVocab<cashflows::SpreadCompounding, &cashflows::parse_spread_compounding> {
    static constexpr const char* name = "SpreadCompounding";
    static constexpr const char* doc =
        "How an overnight coupon's spread combines with the compounded rate (FpML CompoundingMethodEnum).";
    static constexpr std::array<const char*, 2> members{"SPREAD_EXCLUSIVE", "STRAIGHT"};
};

template <>
struct Vocab<cashflows::ResetBasis> : PlainVocab<cashflows::ResetBasis, &cashflows::parse_reset_basis> {
    static constexpr const char* name = "ResetBasis";
    static constexpr const char* doc = "Which accrual boundary a floating reset is offset from.";
    static constexpr const char* arg_name = "reset";
    static constexpr std::array<const char*, 2> members{"ACCRUAL_START", "ACCRUAL_END"};
};

template <>
struct Vocab<market::DeltaConvention> : PlainVocab<market::DeltaConvention, &market::parse_delta_convention> {
    static constexpr const char* name = "DeltaConvention";
    static constexpr const char* doc =
        "Which delta an FX volatility quote's delta labels refer to: spot or forward terms, premium-"
        "unadjusted or premium-adjusted (premium in the base currency).";
    static constexpr const char* arg_name = "delta_convention";
    static constexpr std::array<const char*, 4> members{"SPOT", "FORWARD", "SPOT_PA", "FORWARD_PA"};
};

template <>
struct Vocab<market::VolConvention> : PlainVocab<market::VolConvention, &market::parse_vol_convention> {
    static constexpr const char* name = "VolConvention";
    static constexpr const char* doc = "Which volatility convention a swaption surface quotes in.";
    static constexpr std::array<const char*, 2> members{"NORMAL", "LOGNORMAL"};
};

template <>
struct Vocab<models::FitWeights> : PlainVocab<models::FitWeights, &models::parse_fit_weights> {
    static constexpr const char* name = "FitWeights";
    static constexpr const char* doc = "The least-squares weighting scheme of a fitted bond curve.";
    static constexpr std::array<const char*, 2> members{"INVERSE_DURATION", "EQUAL"};
};

template <>
struct Vocab<instruments::DurationKind> : PlainVocab<instruments::DurationKind, &instruments::parse_duration_kind> {
    static constexpr const char* name = "DurationKind";
    static constexpr const char* doc = "Which duration a yield-space duration query returns.";
    static constexpr std::array<const char*, 2> members{"MODIFIED", "MACAULAY"};
};

template <>
struct Vocab<instruments::StrikeBasis> : PlainVocab<instruments::StrikeBasis, &instruments::parse_strike_basis> {
    static constexpr const char* name = "StrikeBasis";
    static constexpr const char* doc =
        "What a bond-option strike number means, the strike_type= selector: a clean or dirty price, or a "
        "yield.";
    static constexpr std::array<const char*, 3> members{"CLEAN", "DIRTY", "YIELD"};
};

template <>
struct Vocab<instruments::AssetSwapKind> : PlainVocab<instruments::AssetSwapKind, &instruments::parse_asset_swap_kind> {
    static constexpr const char* name = "AssetSwapKind";
    static constexpr const char* doc = "Which asset-swap package a quote refers to: par-par or proceeds.";
    static constexpr std::array<const char*, 2> members{"PAR_PAR", "PROCEEDS"};
};

template <>
struct Vocab<instruments::SpreadLeg> : PlainVocab<instruments::SpreadLeg, &instruments::parse_spread_leg> {
    static constexpr const char* name = "SpreadLeg";
    static constexpr const char* doc =
        "Which leg of a cross-currency swap carries the quoted basis spread (codes pay and receive, in "
        "the reverse order of Direction).";
    static constexpr const char* arg_name = "spread_leg";
    static constexpr std::array<const char*, 2> members{"PAY", "RECEIVE"};
};

// The codes of the Python class are capitalised ("Payer"), while the library
// writes its own in lower case; both parse back, case being ignored. The
// class has no __str__, so str() of a member is its repr.
template <>
struct Vocab<instruments::SwapSide> : EnumOrdinal<instruments::SwapSide> {
    static constexpr const char* name = "SwapSide";
    static constexpr const char* doc =
        "The side of a swap's fixed leg: PAYER pays fixed and receives floating, RECEIVER the opposite "
        "(not a leg's Direction). from_code reads \"payer\" or \"receiver\" in any letter case and "
        "nothing else.";
    static constexpr const char* arg_name = "side";
    static constexpr bool has_str = false;
    static constexpr std::array<const char*, 2> members{"PAYER", "RECEIVER"};
    static std::string code(instruments::SwapSide value) {
        return value == instruments::SwapSide::Payer ? "Payer" : "Receiver";
    }
    static auto parse(std::string_view text) { return instruments::parse_swap_side(text); }
};

template <>
struct Vocab<analytics::DiffScheme> : PlainVocab<analytics::DiffScheme, &analytics::parse_diff_scheme> {
    static constexpr const char* name = "DiffScheme";
    static constexpr const char* doc = "The finite-difference scheme of a bucketed gamma: central or one-sided.";
    static constexpr const char* arg_name = "scheme";
    static constexpr std::array<const char*, 2> members{"CENTRAL", "ONE_SIDED"};
};

// ---------------------------------------------------------------------------
// The generic enumeration class.

// The payload of a Python member: its member number, nothing else.
template <class T>
struct Member {
    std::uint8_t number;
};

template <class T>
constexpr std::size_t kMemberCount = Vocab<T>::members.size();

// A class prints its code through str() unless its traits say otherwise.
template <class T>
constexpr bool has_str() {
    if constexpr (requires { Vocab<T>::has_str; }) {
        return Vocab<T>::has_str;
    } else {
        return true;
    }
}
template <class T>
constexpr bool kHasStr = has_str<T>();

// Codes and representation texts are fixed per member: built once.
template <class T>
const std::string& member_code(std::uint8_t number) {
    static const std::vector<std::string> codes = [] {
        std::vector<std::string> out;
        for (std::uint8_t i = 0; i < kMemberCount<T>; ++i) out.push_back(Vocab<T>::code(Vocab<T>::value(i)));
        return out;
    }();
    return codes[number];
}

template <class T>
const std::string& member_repr(std::uint8_t number) {
    static const std::vector<std::string> reprs = [] {
        std::vector<std::string> out;
        for (const char* member : Vocab<T>::members) out.push_back(fmt::format("{}.{}", Vocab<T>::name, member));
        return out;
    }();
    return reprs[number];
}

template <class T>
nb::object new_member(std::uint8_t number) {
    return nb::cast(Member<T>{number});
}

nb::object not_implemented() { return nb::borrow(Py_NotImplemented); }

// Equal to a member of the same class with the same number, or to an integer
// (anything with __index__) of that value; everything else is left to Python.
// Both operands arrive as handles so that an empty instance on either side
// compares as a foreign object instead of failing the call.
template <class T>
nb::object member_equals(nb::handle self_obj, nb::handle other, bool equal) {
    if (!holds_instance<Member<T>>(self_obj)) return not_implemented();
    const Member<T>& self = nb::cast<const Member<T>&>(self_obj);
    if (holds_instance<Member<T>>(other)) {
        return nb::bool_((nb::cast<const Member<T>&>(other).number == self.number) == equal);
    }
    const long long value = PyLong_AsLongLong(other.ptr());
    if (value == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return not_implemented();
    }
    return nb::bool_((value == self.number) == equal);
}

template <class T>
T parse_text(std::string_view text) {
    return unwrap(Vocab<T>::parse(text));
}

template <class T>
nb::object from_code(nb::handle code) {
    const std::string_view text = extract_str(code, "code");
    const T value = parse_text<T>(text);
    const std::optional<std::uint8_t> number = Vocab<T>::number(value);
    if (!number) {
        raise_korvane(fmt::format("{} is a valid {} code but has no typed member; pass the string form directly",
                                  core::debug_quote(text), Vocab<T>::name));
    }
    return new_member<T>(*number);
}

// Every class refuses construction, compares only for (in)equality and is
// unhashable; FixingMethod and FittedForm share this with the plain classes.
template <class Class>
void close_class(Class& cls, const char* name) {
    const std::string how = fmt::format("use one of its members or {}.from_code", name);
    refuse_construction(cls, name, how.c_str());
    nb::setattr(cls, "__hash__", nb::none());
}

template <class T>
void bind_enumeration(nb::module_& m) {
    if constexpr (requires { T::kCount; }) {
        static_assert(kMemberCount<T> == T::kCount, "every library member needs a Python name");
    }
    using M = Member<T>;
    nb::class_<M> cls(m, Vocab<T>::name, Vocab<T>::doc);
    close_class(cls, Vocab<T>::name);
    const std::string from_code_sig = fmt::format("def from_code(code: str) -> {}", Vocab<T>::name);
    cls.def(
           "code", [](const M& self) { return member_code<T>(self.number); },
           "The member's canonical code, the text that from_code reads back.")
        .def_static("from_code", &from_code<T>, "code"_a.none(), nb::sig(from_code_sig.c_str()),
                    "Parses a code or an accepted alias into a new member of the class.")
        .def("__repr__", [](const M& self) { return member_repr<T>(self.number); })
        .def("__int__", [](const M& self) { return static_cast<int>(self.number); })
        .def(
            "__eq__", [](nb::handle self, nb::handle other) { return member_equals<T>(self, other, true); },
            "other"_a.none(), nb::sig("def __eq__(self, other: object) -> bool"))
        .def(
            "__ne__", [](nb::handle self, nb::handle other) { return member_equals<T>(self, other, false); },
            "other"_a.none(), nb::sig("def __ne__(self, other: object) -> bool"));
    if constexpr (kHasStr<T>) {
        cls.def("__str__", [](const M& self) { return member_code<T>(self.number); });
    }
    for (std::uint8_t i = 0; i < kMemberCount<T>; ++i) nb::setattr(cls, Vocab<T>::members[i], new_member<T>(i));
    finish_public_class(cls);
}

// ---------------------------------------------------------------------------
// FixingMethod and FittedForm: values with parameters, built by class methods,
// printed as the call that builds them and compared by value.

template <class T>
struct ValueObject {
    T value;
};

template <class T>
constexpr bool kHasParameters = std::is_same_v<T, cashflows::FixingMethod> || std::is_same_v<T, models::FittedForm>;

template <>
struct Vocab<cashflows::FixingMethod> {
    static constexpr const char* arg_name = "fixing_method";
    static auto parse(std::string_view text) { return cashflows::parse_fixing_method(text); }
};

template <>
struct Vocab<models::FittedForm> {
    static constexpr const char* arg_name = "form";
    static auto parse(std::string_view text) { return models::parse_fitted_form(text); }
};

// A Python integer (or anything with __index__) as a signed 64-bit value; a
// value outside that range raises the interpreter's OverflowError unchanged.
std::int64_t extract_i64(nb::handle obj, std::string_view name) {
    if (!PyIndex_Check(obj.ptr())) raise_not_convertible(obj, name, "int");
    const long long value = PyLong_AsLongLong(obj.ptr());
    if (value == -1 && PyErr_Occurred()) throw nb::python_error();
    return value;
}

std::uint64_t extract_u64(nb::handle obj, std::string_view name) {
    if (!PyIndex_Check(obj.ptr())) raise_not_convertible(obj, name, "int");
    const nb::object index = nb::steal(PyNumber_Index(obj.ptr()));
    if (!index.is_valid()) throw nb::python_error();
    const unsigned long long value = PyLong_AsUnsignedLongLong(index.ptr());
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw nb::python_error();
    return value;
}

// Day counts are unsigned 16-bit: anything outside 0..65535 overflows.
std::uint16_t extract_days(nb::handle obj) {
    if (!PyIndex_Check(obj.ptr())) raise_not_convertible(obj, "days", "int");
    return index_to_u16(obj, "days");
}

std::string value_repr(const cashflows::FixingMethod& method) {
    using namespace cashflows::fixing;
    if (const auto* ibor = std::get_if<Ibor>(&method)) {
        return fmt::format("FixingMethod.ibor(lag={}, basis=\"{}\")", ibor->lag, cashflows::code(ibor->basis));
    }
    if (const auto* lookback = std::get_if<RfrLookback>(&method)) {
        return fmt::format("FixingMethod.rfr_lookback(days={})", lookback->days);
    }
    if (const auto* shift = std::get_if<RfrObservationShift>(&method)) {
        return fmt::format("FixingMethod.rfr_observation_shift(days={})", shift->days);
    }
    if (const auto* lockout = std::get_if<RfrLockout>(&method)) {
        return fmt::format("FixingMethod.rfr_lockout(days={})", lockout->days);
    }
    return fmt::format("FixingMethod.{}", cashflows::family(method));
}

std::string value_repr(const models::FittedForm& form) {
    if (const auto* splines = std::get_if<models::fitted::ExponentialSplines>(&form)) {
        return fmt::format("FittedForm.exponential_splines(basis={})", splines->basis);
    }
    return fmt::format("FittedForm.{}", models::family(form));
}

std::string_view value_family(const cashflows::FixingMethod& method) { return cashflows::family(method); }
std::string_view value_family(const models::FittedForm& form) { return models::family(form); }

// Equal only to another object of the same class holding an equal value.
// (str() falls back to repr(): these classes have no code.)
template <class T>
nb::object value_equals(nb::handle self, nb::handle other, bool equal) {
    if (!holds_instance<ValueObject<T>>(self) || !holds_instance<ValueObject<T>>(other)) return not_implemented();
    const T& mine = nb::cast<const ValueObject<T>&>(self).value;
    return nb::bool_((nb::cast<const ValueObject<T>&>(other).value == mine) == equal);
}

template <class T>
nb::class_<ValueObject<T>> value_class(nb::module_& m, const char* name, const char* doc) {
    using Object = ValueObject<T>;
    nb::class_<Object> cls(m, name, doc);
    close_class(cls, name);
    cls.def("__repr__", [](const Object& self) { return value_repr(self.value); })
        .def(
            "__eq__", [](nb::handle self, nb::handle other) { return value_equals<T>(self, other, true); },
            "other"_a.none(), nb::sig("def __eq__(self, other: object) -> bool"))
        .def(
            "__ne__", [](nb::handle self, nb::handle other) { return value_equals<T>(self, other, false); },
            "other"_a.none(), nb::sig("def __ne__(self, other: object) -> bool"))
        .def_prop_ro(
            "family", [](const Object& self) { return std::string(value_family(self.value)); },
            "The name of the variant, without its parameters.")
        .def_static(
            "from_code", [](nb::handle code) { return Object{parse_text<T>(extract_str(code, "code"))}; },
            "code"_a.none(),
            nb::sig(fmt::format("def from_code(code: str) -> {}", name).c_str()),
            "Parses a code or an accepted alias; only the forms without parameters have codes.");
    return cls;
}

void bind_value_class(nb::module_& m, std::type_identity<cashflows::FixingMethod>) {
    using namespace cashflows::fixing;
    using Object = ValueObject<cashflows::FixingMethod>;
    auto cls = value_class<cashflows::FixingMethod>(
        m, "FixingMethod",
        "How a floating coupon takes its fixings: one term fixing at a business-day lag, the daily overnight "
        "rate compounded or averaged, or compounded overnight with a payment delay, a lookback, an observation "
        "shift or a lockout. from_code reads Compound, Average and RfrPaymentDelay; the others are built with "
        "their parameters.");
    cls.def_static(
           "ibor",
           [](nb::handle lag, nb::handle basis) {
               const std::int64_t days = extract_i64(lag, "lag");
               const auto reset = optional_vocab_arg<cashflows::ResetBasis>(basis, "basis");
               return Object{Ibor{days, reset.value_or(cashflows::ResetBasis::AccrualStart)}};
           },
           "lag"_a.none() = nb::int_(-2), "basis"_a.none() = nb::none(),
           nb::sig("def ibor(lag: int = -2, basis: ResetBasis | str | None = None) -> FixingMethod"),
           "One term fixing, lag business days off the basis boundary of the accrual period. The lag is signed "
           "and a negative lag looks back; the common convention is -2 business days from the accrual start.")
        .def_static(
            "compound", [] { return Object{Compound{}}; },
            "The daily overnight rate compounded over the accrual period.")
        .def_static(
            "average", [] { return Object{Average{}}; },
            "The daily overnight rate averaged arithmetically over the accrual period.")
        .def_static(
            "rfr_payment_delay", [] { return Object{RfrPaymentDelay{}}; },
            "Compounded overnight, paid after the end of the accrual period.")
        .def_static(
            "rfr_lookback", [](nb::handle days) { return Object{RfrLookback{extract_days(days)}}; }, "days"_a.none(),
            nb::sig("def rfr_lookback(days: int) -> FixingMethod"),
            "Compounded overnight, each rate observed days business days before the accrual day it weights.")
        .def_static(
            "rfr_observation_shift", [](nb::handle days) { return Object{RfrObservationShift{extract_days(days)}}; },
            "days"_a.none(), nb::sig("def rfr_observation_shift(days: int) -> FixingMethod"),
            "Compounded overnight over an observation window shifted back by days business days.")
        .def_static(
            "rfr_lockout", [](nb::handle days) { return Object{RfrLockout{extract_days(days)}}; }, "days"_a.none(),
            nb::sig("def rfr_lockout(days: int) -> FixingMethod"),
            "Compounded overnight with the last days fixings locked to one rate.");
    finish_public_class(cls);
}

void bind_value_class(nb::module_& m, std::type_identity<models::FittedForm>) {
    using namespace models::fitted;
    using Object = ValueObject<models::FittedForm>;
    auto cls = value_class<models::FittedForm>(
        m, "FittedForm",
        "The parametric form a bond discount curve is fitted in: Nelson-Siegel, Svensson, or exponential "
        "splines with a number of basis functions. from_code reads NelsonSiegel (ns), Svensson (sv) and "
        "ExponentialSplines (exp_splines, es; 9 basis functions).");
    cls.def_static(
           "nelson_siegel", [] { return Object{NelsonSiegel{}}; },
           "Nelson-Siegel: level, slope, curvature and one decay (four parameters).")
        .def_static(
            "svensson", [] { return Object{Svensson{}}; },
            "Svensson: Nelson-Siegel with a second hump and decay (six parameters).")
        .def_static(
            "exponential_splines",
            [](nb::handle basis) {
                const bool given = basis.is_valid() && !basis.is_none();
                return Object{
                    ExponentialSplines{given ? extract_u64(basis, "basis") : ExponentialSplines::kDefaultBasis}};
            },
            "basis"_a.none() = nb::none(), nb::sig("def exponential_splines(basis: int | None = None) -> FittedForm"),
            "Exponential splines with basis basis functions (basis + 1 parameters); the default count is 9.");
    finish_public_class(cls);
}

// The Python payload type of library type T.
template <class T>
using Payload = std::conditional_t<kHasParameters<T>, ValueObject<T>, Member<T>>;

}  // namespace

// ---------------------------------------------------------------------------
// Public templates.

template <class T>
void bind_vocabulary_class(nb::module_& m) {
    if constexpr (kHasParameters<T>) {
        bind_value_class(m, std::type_identity<T>{});
    } else {
        bind_enumeration<T>(m);
    }
}

template <class T>
bool is_vocab_member(nb::handle obj) {
    return holds_instance<Payload<T>>(obj);
}

template <class T>
nb::object vocab_member(const T& value) {
    if constexpr (kHasParameters<T>) {
        return nb::cast(ValueObject<T>{value});
    } else {
        const std::optional<std::uint8_t> number = Vocab<T>::number(value);
        return number ? new_member<T>(*number) : nb::object();
    }
}

template <class T>
T vocab_arg(nb::handle obj, std::string_view name) {
    if (is_vocab_member<T>(obj)) {
        if constexpr (kHasParameters<T>) {
            return nb::cast<const ValueObject<T>&>(obj).value;
        } else {
            return Vocab<T>::value(nb::cast<const Member<T>&>(obj).number);
        }
    }
    return parse_text<T>(extract_str(obj, name));
}

template <class T>
std::optional<T> optional_vocab_arg(nb::handle obj, std::string_view name) {
    if (!obj.is_valid() || obj.is_none()) return std::nullopt;
    return vocab_arg<T>(obj, name);
}

template <class T>
std::optional<T> optional_vocab_arg(nb::handle obj) {
    return optional_vocab_arg<T>(obj, Vocab<T>::arg_name);
}

// Explicit instantiations: the templates are declared in enumeration_classes.hpp and
// defined only here.
#define ZADEZOZAD_VOCABULARY(Type)                                             \
    template void bind_vocabulary_class<Type>(nb::module_&);                   \
    template bool is_vocab_member<Type>(nb::handle);                           \
    template nb::object vocab_member<Type>(const Type&);                       \
    template Type vocab_arg<Type>(nb::handle, std::string_view);               \
    template std::optional<Type> optional_vocab_arg<Type>(nb::handle, std::string_view);
#define ZADEZOZAD_FIXED_ARG_NAME(Type) template std::optional<Type> optional_vocab_arg<Type>(nb::handle);

ZADEZOZAD_VOCABULARY(time::DayCountFraction)
ZADEZOZAD_VOCABULARY(time::BusinessDayConvention)
ZADEZOZAD_VOCABULARY(time::StubPeriodType)
ZADEZOZAD_VOCABULARY(time::Frequency)
ZADEZOZAD_VOCABULARY(time::Compounding)
ZADEZOZAD_VOCABULARY(time::TurnPeriod)
ZADEZOZAD_VOCABULARY(curves::Interpolation)
ZADEZOZAD_VOCABULARY(curves::Extrapolation)
ZADEZOZAD_VOCABULARY(indices::IndexInterpolation)
ZADEZOZAD_VOCABULARY(bonds::PriceBasis)
ZADEZOZAD_VOCABULARY(bonds::QuoteUnits)
ZADEZOZAD_VOCABULARY(bonds::BondMeasure)
ZADEZOZAD_VOCABULARY(bonds::Seniority)
ZADEZOZAD_VOCABULARY(bonds::YieldConvention)
ZADEZOZAD_VOCABULARY(bonds::CouponType)
ZADEZOZAD_VOCABULARY(bonds::IndexationStyle)
ZADEZOZAD_VOCABULARY(bonds::CounterpartyType)
ZADEZOZAD_VOCABULARY(cashflows::Direction)
ZADEZOZAD_VOCABULARY(time::AccrualCompounding)
ZADEZOZAD_VOCABULARY(cashflows::SpreadCompounding)
ZADEZOZAD_VOCABULARY(cashflows::ResetBasis)
ZADEZOZAD_VOCABULARY(cashflows::FixingMethod)
ZADEZOZAD_VOCABULARY(market::DeltaConvention)
ZADEZOZAD_VOCABULARY(market::VolConvention)
ZADEZOZAD_VOCABULARY(models::FitWeights)
ZADEZOZAD_VOCABULARY(models::FittedForm)
ZADEZOZAD_VOCABULARY(instruments::DurationKind)
ZADEZOZAD_VOCABULARY(instruments::StrikeBasis)
ZADEZOZAD_VOCABULARY(instruments::AssetSwapKind)
ZADEZOZAD_VOCABULARY(instruments::SpreadLeg)
ZADEZOZAD_VOCABULARY(instruments::SwapSide)
ZADEZOZAD_VOCABULARY(analytics::DiffScheme)

ZADEZOZAD_FIXED_ARG_NAME(curves::Extrapolation)
ZADEZOZAD_FIXED_ARG_NAME(cashflows::Direction)
ZADEZOZAD_FIXED_ARG_NAME(time::AccrualCompounding)
ZADEZOZAD_FIXED_ARG_NAME(cashflows::ResetBasis)
ZADEZOZAD_FIXED_ARG_NAME(cashflows::FixingMethod)
ZADEZOZAD_FIXED_ARG_NAME(market::DeltaConvention)
ZADEZOZAD_FIXED_ARG_NAME(bonds::PriceBasis)
ZADEZOZAD_FIXED_ARG_NAME(bonds::Seniority)
ZADEZOZAD_FIXED_ARG_NAME(instruments::SpreadLeg)
ZADEZOZAD_FIXED_ARG_NAME(instruments::SwapSide)
ZADEZOZAD_FIXED_ARG_NAME(analytics::DiffScheme)

}  // namespace zadezozad::py
