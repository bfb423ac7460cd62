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

std::string describe(const FxSwap& swap) {
    const auto rate = [](const FxForward& leg) {
        const auto r = leg.contract_rate();
        return r ? plain_decimal(*r) : std::string("no rate");
    };
    return fmt::format("FxSwap({}/{}, near {} at {}, far {} at {})", swap.near().base().code(),
                       swap.near().quote().code(), swap.near().value_date().to_string(), rate(swap.near()),
                       swap.far().value_date().to_string(), rate(swap.far()));
}

std::string describe(const FxOption& option) {
    // A strike is a rate or a delta label solved at pricing.
    const std::string strike = option.label() ? *option.label() : plain_decimal(std::get<double>(option.strike()));
    return fmt::format("FxOption({}/{} {}, notional {} {}, strike {}, expiry {})", option.base().code(),
                       option.quote().code(), option.is_call() ? "call" : "put", plain_decimal(option.notional()),
                       option.base().code(), strike, option.expiry().to_string());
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
