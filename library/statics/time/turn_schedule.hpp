#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "core/vocabulary.hpp"
#include "statics/time/closed_set.hpp"
#include "statics/time/knots.hpp"

namespace zadezozad::time {

struct TurnPeriodTraits {
    enum Kind : std::uint8_t { YearEnd, QuarterEnd };
    static constexpr std::string_view kCodes[] = {"YearEnd", "QuarterEnd"};
    static constexpr std::string_view kNames[] = {"YearEnd", "QuarterEnd"};
    using ParseError = core::VocabularyParseError;
    // Compared after the vocabulary normaliser ("quarter_end", "Quarter End").
    static std::expected<Kind, ParseError> parse(std::string_view text);
};

// Which period boundaries carry a funding turn.
using TurnPeriod = ClosedSet<TurnPeriodTraits>;

// The turn dates of a period strictly after `start` and on or before `end`,
// as Turn knots in increasing order.
class TurnSchedule {
public:
    TurnSchedule(TurnPeriod period, Date start, Date end);

    const std::vector<KnottedDate>& knots() const { return knots_; }

private:
    std::vector<KnottedDate> knots_;
};

}  // namespace zadezozad::time
