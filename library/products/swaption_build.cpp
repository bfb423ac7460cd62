#include <utility>

#include "instruments/rates/swaps/bermudan_swaption.hpp"
#include "instruments/rates/swaps/european_swaption.hpp"
#include "products/rate_builds.hpp"

namespace zadezozad::products {

std::expected<AnyInstrument, ProductError> build_swaption(const templates::SwaptionTemplate& t, const BuildSpec& spec,
                                                          Date valuation_date) {
    if (auto strike = check_decimal_rate("strike", spec.fixed_rate); !strike) return std::unexpected(strike.error());
    // The underlying is a payer swap at par whatever the option's side and strike.
    BuildSpec terms = spec;
    terms.fixed_rate.reset();
    terms.side = instruments::SwapSide::Payer;
    terms.exercise_dates.reset();
    auto built = std::visit(
        [&](const auto& swap_template) {
            using T = std::decay_t<decltype(swap_template)>;
            if constexpr (std::is_same_v<T, templates::SwapTemplate>) {
                return build_vanilla(swap_template, terms, valuation_date);
            } else {
                return build_ois(swap_template, terms, valuation_date);
            }
        },
        t.underlying);
    if (!built) return std::unexpected(std::move(built.error()));
    instruments::SharedUnderlying underlying;
    if (const auto* vanilla = built->as<instruments::VanillaSwap>()) {
        underlying = instruments::underlying_of(*vanilla);
    } else {
        underlying = instruments::underlying_of(*built->as<instruments::OvernightIndexedSwap>());
    }

    if (!spec.exercise_dates) {
        // The option expires as its swap starts: on the first accrual date,
        // the effective date adjusted to a business day, however the start
        // was given (an effective date on a holiday is moved as a tenor's is).
        const Date expiry = underlying->fixed_schedule().front();
        return AnyInstrument(instruments::EuropeanSwaption(std::move(underlying), spec.fixed_rate, expiry, spec.side));
    }
    if (!spec.fixed_rate) {
        return std::unexpected(ProductError::invalid_build(
            "a Bermudan swaption requires an explicit strike (with_fixed_rate): the ATM-par marker has no single "
            "meaning across exercise dates"));
    }
    auto option =
        instruments::BermudanSwaption::create(*spec.exercise_dates, std::move(underlying), *spec.fixed_rate, spec.side);
    if (!option) return std::unexpected(ProductError::invalid_build(option.error().display()));
    return AnyInstrument(std::move(*option));
}

}  // namespace zadezozad::products
