#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "statics/time/closed_set.hpp"
#include "statics/time/date.hpp"
#include "statics/time/frequency.hpp"

namespace zadezozad::time {

struct DayCountParseError {
    std::string text;  // the rejected text exactly as given
    std::string display() const;
};

// What a caller knows of the coupon period that two dates lie in. ACT/ACT.ICMA
// reads the reference period, 30E/360.ISDA the schedule's termination date.
struct PeriodContext {
    // The reference period is one `frequency` period ending on `period_end`.
    struct Scheduled {};
    // The reference period's length given directly, in days.
    struct ReferenceDays {
        std::uint16_t days;
    };

    std::variant<Scheduled, ReferenceDays> reference = Scheduled{};
    Frequency frequency = Frequency::Annual;
    Date period_end;
    Date schedule_end;
    // Rolls on month ends: a Scheduled reference period then starts on one.
    bool end_of_month = false;
};

struct DayCountError {
    enum class Kind : std::uint8_t {
        // The convention needs a coupon period and none was given.
        MissingPeriodContext,
        // The reference period's start (period end less one period) lies
        // before the first representable date.
        DateOverflow,
    };
    Kind kind;
    std::string code;  // the day count's code
    // "ACT/ACT.ICMA requires a reference period (schedule context)".
    std::string display() const;
    // "MissingPeriodContext(\"ACT/ACT.ICMA\")".
    std::string debug() const;
};

struct DayCountFractionTraits {
    enum Kind : std::uint8_t {
        Act360,
        Act365Fixed,
        Nl365,
        Thirty360,
        ThirtyE360,
        ThirtyE360Isda,
        ActActIsda,
        ActActIcma,
        ActActAfb,
        Bus252,
    };
    // FpML day-count codes.
    static constexpr std::string_view kCodes[] = {"ACT/360",      "ACT/365.FIXED", "NL/365",       "30/360",
                                                  "30E/360",      "30E/360.ISDA",  "ACT/ACT.ISDA", "ACT/ACT.ICMA",
                                                  "ACT/ACT.AFB",  "BUS/252"};
    static constexpr std::string_view kNames[] = {"Act360",     "Act365Fixed", "Nl365",      "Thirty360",
                                                  "ThirtyE360", "ThirtyE360Isda", "ActActIsda", "ActActIcma",
                                                  "ActActAfb",  "Bus252"};
    using ParseError = DayCountParseError;
    // ASCII upper-cased, then exactly one of the ten codes: "act/360" parses,
    // "ACT360", "ACT/365" and " ACT/360" do not.
    static std::expected<Kind, ParseError> parse(std::string_view text);
};

// The ten day-count conventions that turn two dates into a year fraction.
class DayCountFraction : public ClosedSet<DayCountFractionTraits> {
public:
    using ClosedSet::ClosedSet;

    static std::expected<DayCountFraction, DayCountParseError> from_str(std::string_view text) {
        auto kind = DayCountFractionTraits::parse(text);
        if (!kind) return std::unexpected(std::move(kind.error()));
        return DayCountFraction(*kind);
    }

    // Without a coupon period: ACT/ACT.ICMA computes as ACT/ACT.ISDA and
    // 30E/360.ISDA has no termination date. BUS/252 counts Monday to Friday;
    // callers with a holiday calendar count its business days themselves.
    double year_fraction(Date start, Date end) const;

    // As year_fraction, except that with a context ACT/ACT.ICMA divides by its
    // reference period and 30E/360.ISDA uses `schedule_end` as the termination
    // date. ACT/ACT.ICMA without a context is MissingPeriodContext.
    std::expected<double, DayCountError> year_fraction_with_context(
        Date start, Date end, const std::optional<PeriodContext>& context) const;
};

}  // namespace zadezozad::time
