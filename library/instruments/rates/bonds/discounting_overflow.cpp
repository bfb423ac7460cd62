/*
 * Explains a bond figure that came out non-finite by separating flows that overflow by themselves
 * from discounting that overflows. The check returns at once on a finite value, so the flows and
 * curve are walked only on failure.
 */
#include "instruments/rates/bonds/discounting_overflow.hpp"

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "core/debug_f64.hpp"
#include "core/tape_suspension.hpp"
#include "curves/curve_error.hpp"

namespace zadezozad::instruments {

std::optional<BondError> discounting_overflow(std::string_view bond, std::string_view term, double value,
                                              std::span<const cashflows::Cashflow> flows,
                                              const curves::YieldCurve& discount, Date from) {
    double total = 0.0;
    for (const cashflows::Cashflow& flow : flows) total += flow.amount.value();
    // Finite amounts can still overflow together: two of 1e308 sum to infinity. The sum takes in
    // flows before `from` too.
    if (!std::isfinite(total)) return std::nullopt;
    TapeSuspension plain;  // a refusal's search records nothing
    for (const cashflows::Cashflow& flow : flows) {
        if (flow.date < from) continue;
        const double factor = discount.discount(flow.date).value();
        if (std::isfinite(factor)) continue;
        if (auto usable = curves::check_discount_factor(flow.date, factor); !usable) {
            return BondError::invalid(bond, usable.error().display());
        }
    }
    // Reached when no factor was refused, since finite factors can still overflow a product: 1e300
    // times 1e10 exceeds about 1.8e308.
    return BondError::invalid(
        bond, fmt::format("the {} is {}: its flows are finite and discounting carries it outside the range of doubles",
                          term, core::debug_f64(value)));
}

std::expected<void, BondError> check_discounted_value(std::string_view bond, std::string_view term, double value,
                                                      std::span<const cashflows::Cashflow> flows,
                                                      const curves::YieldCurve& discount, Date from) {
    if (std::isfinite(value)) return {};
    // An empty answer means the flows' own sum is not finite, so the plain finite check words the
    // result.
    if (auto why = discounting_overflow(bond, term, value, flows, discount, from)) return std::unexpected(*why);
    return check_finite_value(bond, term, value);
}

}  // namespace zadezozad::instruments
