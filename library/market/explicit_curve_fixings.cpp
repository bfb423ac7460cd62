#include "market/explicit_curve_fixings.hpp"

#include <string_view>

#include "market/pricing_error.hpp"

namespace zadezozad::market {

namespace {

std::string_view doors_advice(FixingDoors doors) {
    switch (doors) {
        case FixingDoors::Context: return "; explicit curves carry no fixings: price in a MarketContext that holds it";
        case FixingDoors::StoreOrContext:
            return "; on explicit curves pass it in the `fixings` store, or price in a MarketContext";
        case FixingDoors::Store: return "; on explicit curves pass it in the `fixings` store";
        case FixingDoors::BasisLegs:
            return "; a basis swap on explicit curves reads no fixings: value a seasoned one leg by leg with IborLeg / "
                   "OvernightLeg npv(..., fixings=)";
    }
    return {};
}

}  // namespace

std::optional<std::string> ExplicitCurveFixings::refusal() {
    auto miss = recording_.take_first_past_miss();
    if (!miss) return std::nullopt;
    std::string text = miss->error().display();
    text += doors_advice(doors_);
    return text;
}

}  // namespace zadezozad::market
