#include "statics/time/tau_anchor.hpp"

#include <fmt/format.h>

#include "core/debug_f64.hpp"

namespace zadezozad::time {

std::int32_t day_ordinal(Date date) { return date.serial() - Date::min().serial() + 1; }

TauAnchor TauAnchor::from_day_count(DayCountFraction day_count, Date reference_date) {
    std::optional<double> basis;
    if (day_count == DayCountFraction::Act360) basis = 360.0;
    if (day_count == DayCountFraction::Act365Fixed) basis = 365.0;
    return {day_count, reference_date, day_ordinal(reference_date), basis};
}

TauAnchor TauAnchor::days_over_365(Date reference_date) {
    return {DayCountFraction::Act365Fixed, reference_date, day_ordinal(reference_date), 365.0};
}

double TauAnchor::time(Date date) const {
    if (fast_basis) return static_cast<double>(day_ordinal(date) - reference_ordinal) / *fast_basis;
    return day_count.year_fraction(reference_date, date);
}

std::string TauAnchor::debug() const {
    return fmt::format("TauAnchor {{ day_count: {}, reference_date: {}, reference_ordinal: {}, fast_basis: {} }}",
                       day_count.debug(), reference_date.to_string(), reference_ordinal,
                       fast_basis ? fmt::format("Some({})", core::debug_f64(*fast_basis)) : std::string("None"));
}

}  // namespace zadezozad::time
