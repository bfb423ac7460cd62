#pragma once

#include <cstdint>
#include <string>

#include "statics/time/date.hpp"

namespace zadezozad::curves {

// Why a credit curve could not be built, or could not answer a query. The
// first six kinds are the construction failures of every survival curve; the
// others are reachable from user input too (a non-finite hazard, a query date
// before the curve's anchor, pillars that a day count such as BUS/252 or
// 30/360 puts at the same time), so they are values and not aborts.
struct CreditCurveError {
    enum class Kind : std::uint8_t {
        NoPillars,
        NotAscending,
        PrecedesReference,
        ProbabilityOutOfRange,
        NegativeHazard,
        LengthMismatch,
        NonFiniteHazard,
        BeforeReference,
        NotAscendingTimes,
        // A survival probability that is zero where its log is needed (a
        // conditional survival), on a curve that holds no log survival.
        SurvivalUnderflow,
        // A scheme that reads a survival above 1 between two valid pillars.
        ReadsAboveOne,
    };

    Kind kind;
    // BeforeReference: the operation's label, the query date and the anchor;
    // SurvivalUnderflow: the curve and the date; ReadsAboveOne: the scheme,
    // the span's first and last date and the largest survival read there.
    std::string operation{};
    Date date{};
    Date reference{};
    Date until{};
    double read = 0.0;

    static CreditCurveError before_reference(std::string operation, Date date, Date reference) {
        return {Kind::BeforeReference, std::move(operation), date, reference};
    }

    static CreditCurveError survival_underflow(std::string curve, Date date) {
        return {Kind::SurvivalUnderflow, std::move(curve), date, {}};
    }

    static CreditCurveError reads_above_one(std::string scheme, Date from, Date to, double read) {
        return {Kind::ReadsAboveOne, std::move(scheme), from, {}, to, read};
    }

    std::string display() const;
    friend bool operator==(const CreditCurveError&, const CreditCurveError&) = default;
};

}  // namespace zadezozad::curves
