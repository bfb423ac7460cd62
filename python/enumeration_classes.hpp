#pragma once

// The enumeration classes of the vocabulary and their argument adapters: how a binding takes a convention
// or vocabulary value that Python may give as a member of its enumeration
// class or as a code string, and how it hands a library value back as a
// member.
//
// T is the library type; include its header where you call these:
//   required kind (vocab_arg):
//     time::DayCountFraction      DayCountArg        (caller's name: day_count, fixed_day_count, ...)
//     curves::Interpolation       InterpArg          (interp, short, long, ...)
//     time::Frequency             FrequencyArg       (frequency; also takes "2W", "28D")
//     time::Compounding           CompoundingArg     (compounding)
//     time::BusinessDayConvention ConventionArg      (convention, business_day_convention)
//     models::FittedForm          fit_bond_curve's form= (a FittedForm or a text)
//   optional kind (optional_vocab_arg; omitted or None gives nullopt):
//     curves::Extrapolation          ExtrapolationArg        "extrapolation"
//     cashflows::Direction           DirectionArg            "side"
//     bonds::Seniority               SeniorityArg            "seniority"
//     instruments::SpreadLeg         SpreadLegArg            caller's (spread_leg, variable_leg)
//     instruments::SwapSide          SwapSideArg             "side" (a SwapSide or "payer"/"receiver")
//     analytics::DiffScheme          DiffSchemeArg           "scheme"
//     bonds::PriceBasis              PriceBasisArg           "price_type"
//     cashflows::ResetBasis          ResetBasisArg           caller's (reset, basis)
//     market::DeltaConvention        DeltaConventionArg      "delta_convention"
//     time::AccrualCompounding  AccrualCompoundingArg   "compounding"
//     cashflows::FixingMethod        FixingMethodArg         "fixing_method"
//   vocab_member, is_vocab_member, vocab_arg and the two-argument
//   optional_vocab_arg work for every type above and every other library
//   enumeration with a Python class (StubPeriodType, TurnPeriod,
//   IndexInterpolation, the bond and counterparty vocabularies, StrikeBasis,
//   ...); the one-argument optional_vocab_arg only for the fixed names above.
//
// Failures are raised as Python exceptions (nanobind::python_error or
// nanobind::type_error, which nanobind passes on unchanged): a wrong type is
// TypeError "argument '<name>': '<type>' object cannot be converted to 'str'",
// a text the library parser refuses is KorvaneError with the parser's text.
// Nothing is left behind by a failure.
//
// Take such parameters as nanobind::handle declared with `.none()` (for
// example `"side"_a.none() = nanobind::none()`), so that None reaches the
// adapter instead of failing nanobind's own dispatch.

#include <optional>
#include <string_view>

#include <nanobind/nanobind.h>

#include "argument_converters.hpp"

namespace zadezozad::py {

// A present argument (not None: test omission and None first and apply your
// default): a member of T's Python class, or a str read by T's parser.
template <class T>
T vocab_arg(nanobind::handle obj, std::string_view name);

// An argument whose signature default is None: a null handle (omitted) and
// None give nullopt; otherwise as vocab_arg. The one-argument form uses the
// adapter's own argument name from the table above.
template <class T>
std::optional<T> optional_vocab_arg(nanobind::handle obj, std::string_view name);
template <class T>
std::optional<T> optional_vocab_arg(nanobind::handle obj);

// A new member of T's Python class holding `value` (equal to the class
// attribute, not the same object). For time::Frequency an every-n-weeks or
// every-n-days value has no member: the result is then a null object (check
// is_valid()) and the caller raises its own message.
template <class T>
nanobind::object vocab_member(const T& value);

// True when obj is a member of T's Python class (or of a subclass).
template <class T>
bool is_vocab_member(nanobind::handle obj);

// Registers T's enumeration class on `m` (used by the binders in vocabularies.cpp).
template <class T>
void bind_vocabulary_class(nanobind::module_& m);

}  // namespace zadezozad::py
