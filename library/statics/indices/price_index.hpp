#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "statics/indices/index_interpolation.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/date.hpp"
#include "statics/time/frequency.hpp"

namespace zadezozad::indices {

// A consumer price index, published monthly and observed with a lag.
struct PriceIndex {
    std::string name;      // "CPURNSA": also the key of its monthly fixings
    std::string region;    // two letters
    std::string currency;  // three letters
    time::Frequency frequency = time::Frequency::Monthly;
    std::uint32_t observation_lag_months = 0;
    IndexInterpolation interpolation = IndexInterpolation::Month;
};

namespace price {

PriceIndex cpi(std::string_view name, std::string_view region, const time::Currency& currency,
               std::uint32_t observation_lag_months, IndexInterpolation interpolation);

// Days of the month that holds the date (28 to 31), for any date the Date
// type can hold.
std::int64_t days_in_month(Date date);

}  // namespace price

}  // namespace zadezozad::indices
