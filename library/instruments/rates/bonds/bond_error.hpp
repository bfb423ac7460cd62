#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "statics/time/date.hpp"

namespace zadezozad::instruments {

// Why a bond could not be built or could not answer a question about its
// market. Every text starts with the bond it concerns, so a caller holding a
// universe of bonds can tell which one failed.
struct BondError {
    enum class Kind : std::uint8_t {
        // A static that cannot be materialised; carries the registry's text.
        CalcMethod,
        // A schedule or a term refused where it enters.
        Invalid,
        // A yield or spread search whose target no value in its bracket reaches.
        Unreachable,
        // A measure that needs flows after the settlement date and has none.
        NoFlows,
        // A settlement date before the curve's reference date.
        SettlesBeforeCurve,
        // A yield at which the flows cannot be discounted, or whose measure
        // leaves the range of doubles.
        YieldOutOfRange,
        // A curve read at a date before it starts.
        CurveUnreadable,
    };

    Kind kind = Kind::Invalid;
    std::string text;

    std::string display() const { return text; }

    static BondError calc_method(std::string text) { return {Kind::CalcMethod, std::move(text)}; }
    static BondError invalid(std::string_view bond, std::string_view what);
    // A refusal whose text stands alone (it names no bond).
    static BondError invalid_text(std::string text) { return {Kind::Invalid, std::move(text)}; }
    // "bond X: street yield target 250 is outside the reachable range
    // [71.2, 180.4] of yields in [-0.9, 5]"
    static BondError unreachable(std::string_view bond, std::string_view search, double target, double low,
                                 double high, double bracket_low, double bracket_high, std::string_view variable);
    // "bond X: no yield: nothing is paid after the settlement date ..."; on
    // a redemption's due date before the day it is paid (a holiday between),
    // the text names both days instead.
    static BondError no_flows(std::string_view bond, std::string_view measure, Date settlement, Date due, Date paid);
    static BondError settles_before_curve(std::string_view bond, Date settlement, Date curve_date);
    // "bond X: yield -3 (compounded 2 times a year) cannot discount:
    // 1 + y/2 = -0.5 is not positive"
    static BondError yield_out_of_range(std::string_view bond, double yield, std::string_view basis,
                                        std::string_view why);
    // "bond X: the carry curve cannot be read at 2024-11-15: ..." with the
    // curve's own text after the colon.
    static BondError curve_unreadable(std::string_view bond, std::string_view curve_role, Date date,
                                      std::string_view why);

    friend bool operator==(const BondError&, const BondError&) = default;
};

// A face amount a bond can be priced on: finite, positive (or non-zero where
// a negative face books a short position), and no smaller in size than the
// smallest normal double, so that 100 / face, which turns amounts into
// prices per 100, stays finite.
std::expected<void, BondError> check_face_amount(std::string_view bond, double face, bool may_be_negative);

// A value or price a bond hands to its caller, refused when its terms (a
// spread, a face, an accretion) have carried it out of the range of doubles;
// `term` names the figure ("npv", "dirty price").
std::expected<void, BondError> check_finite_value(std::string_view bond, std::string_view term, double value);

}  // namespace zadezozad::instruments
