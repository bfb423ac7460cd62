#include "instruments/instrument_summary.hpp"

#include <fmt/format.h>

#include <string_view>

#include "core/number_text.hpp"

namespace zadezozad::instruments {
namespace {

using core::plain_decimal;

template <class Index>
std::string swap_summary(std::string_view name, const FixedFloatSwap<Index>& swap) {
    const std::optional<double>& rate = swap.legs.fixed_rate();
    return fmt::format("{}({}, {}, notional {} {}, fixed {}, {} to {})", name, swap.projection_key(),
                       code(swap.legs.side()), plain_decimal(swap.legs.notional()), swap.currency,
                       rate ? plain_decimal(*rate) : std::string("at par"), swap.start.to_string(),
                       swap.maturity.to_string());
}

}  // namespace

std::string describe(const VanillaSwap& swap) { return swap_summary("VanillaSwap", swap); }

std::string describe(const OvernightIndexedSwap& swap) { return swap_summary("OvernightIndexedSwap", swap); }

std::string describe(const FxForward& forward) {
    return fmt::format("FxForward({}/{}, {} {} against {} {}, value {}{})", forward.base().code(),
                       forward.quote().code(), plain_decimal(forward.base_amount()), forward.base().code(),
                       plain_decimal(forward.quote_amount()), forward.quote().code(), forward.value_date().to_string(),
                       forward.ndf() ? ", non-deliverable" : "");
}

}  // namespace zadezozad::instruments

namespace zadezozad::instruments::credit {

std::string describe(const CdsStatic& cds) {
    // A payer buys protection.
    return fmt::format("Cds({}, {}, notional {} {}, spread {}, {} to {})", cds.reference_entity,
                       cds.side == SwapSide::Payer ? "buys protection" : "sells protection",
                       core::plain_decimal(cds.notional), cds.currency, core::plain_decimal(cds.spread.value()),
                       cds.effective_date.to_string(), cds.maturity_date.to_string());
}

}  // namespace zadezozad::instruments::credit
