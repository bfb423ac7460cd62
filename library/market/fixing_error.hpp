#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "statics/time/date.hpp"

namespace zadezozad::market {

// Why a fixing was not written. A fixing is keyed by one index: a name that
// several indices share would file it under the wrong series, so it is
// refused with the codes to use instead.
struct FixingError {
    enum class Kind : std::uint8_t {
        SharedName,  // index: the name; codes: the indices that share it
        EmptyKey,    // index: the text as given
        NotFinite,   // index, date and value of the refused fixing
        UnknownIndex,  // index: a text that names no registered index
        NotPositivePrint,  // index, date and value of a price-index print at or below zero
        SecurityNamesIndex,  // index: a security id that is also an index name or code
        NotPositivePrice,    // index, date and value of a security price not positive and finite
        NotPositiveFxRate,  // index, date and value of an FX fixing at or below zero
        PercentRate,  // index, date and value of an interest-rate fixing of magnitude 1 or more
    };
    Kind kind;
    std::string index;
    std::vector<std::string> codes;
    Date date;
    double value = 0.0;

    std::string display() const;
};

}  // namespace zadezozad::market
