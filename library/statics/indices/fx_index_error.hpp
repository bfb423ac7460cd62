#pragma once

#include <string>

namespace zadezozad::indices {

// Every failure of building or using an FX fixing index; the text names the
// offending pair, lag or currency.
struct FxIndexError {
    enum class Kind {
        Calendar,          // a finished message from spot-convention resolution
        MalformedPair,     // the pair text, or a currency error's message
        FixingLagNotDays,  // the lag's debug form
        NoMtmConvention,   // the six-letter pair code
    } kind;
    std::string text;

    std::string display() const;
};

}  // namespace zadezozad::indices
