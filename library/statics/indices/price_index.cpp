#include "statics/indices/price_index.hpp"

namespace zadezozad::indices::price {

PriceIndex cpi(std::string_view name, std::string_view region, const time::Currency& currency,
               std::uint32_t observation_lag_months, IndexInterpolation interpolation) {
    PriceIndex index;
    index.name = std::string(name);
    index.region = std::string(region);
    index.currency = currency.to_string();
    index.frequency = time::Frequency::Monthly;
    index.observation_lag_months = observation_lag_months;
    index.interpolation = interpolation;
    return index;
}

// Read from the date's own month rather than by subtracting two first days,
// so the last month of the date range has an answer too.
std::int64_t days_in_month(Date date) { return static_cast<std::int64_t>(date.days_in_month()); }

}  // namespace zadezozad::indices::price
