#include "statics/time/convention_parse_error.hpp"

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "core/refusal_hint.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/compounding.hpp"
#include "statics/time/stub_period_type.hpp"

namespace zadezozad::time {

std::string ConventionParseError::display() const {
    // The error does not say which parser refused the text, so the hint names
    // the nearest code of the closed convention sets (business-day
    // conventions, stub types, compoundings); frequencies and rolls also read
    // tenors and day numbers that no list shows.
    static const std::vector<std::string_view> codes = [] {
        std::vector<std::string_view> out;
        for (const std::string_view code : BusinessDayConventionTraits::kCodes) out.push_back(code);
        for (const std::string_view code : StubPeriodTypeTraits::kCodes) out.push_back(code);
        for (const std::string_view code : CompoundingTraits::kCodes) out.push_back(code);
        return out;
    }();
    return core::vocabulary::with_refusal_hint(fmt::format("unknown convention code: {}", text), text, codes);
}

}  // namespace zadezozad::time
