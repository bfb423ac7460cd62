/*
 * Builds plain-text keys from dates and numbers, without state, so that instruments can be
 * compared as strings.
 */
#include "calibration/instrument_terms.hpp"

#include <fmt/format.h>

#include <iterator>

namespace zadezozad::calibration {

std::string schedule_terms(std::span<const Date> dates, std::span<const double> values) {
    std::string out;
    for (std::size_t i = 0; i < dates.size(); ++i) {
        // The size test keeps a `values` shorter than `dates` from being read past its end.
        fmt::format_to(std::back_inserter(out), "{}:{} ", dates[i].to_string(),
                       i < values.size() ? fmt::format("{}", values[i]) : std::string("-"));
    }
    return out;
}

std::string window_terms(std::string_view kind, std::string_view index, Date start, Date end, double tau) {
    return fmt::format("{} {} {} {} {}", kind, index, start.to_string(), end.to_string(), tau);
}

}  // namespace zadezozad::calibration
