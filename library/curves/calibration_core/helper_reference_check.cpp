/*
 * Builds the refusals for helpers whose dates do not fit the curve's reference date: one found by
 * scanning a list, the other for a single helper its caller has already judged.
 */
#include "curves/calibration_core/helper_reference_check.hpp"

#include <fmt/format.h>

#include "core/debug_f64.hpp"

namespace zadezozad::curves {

std::expected<void, BootstrapError> check_helper_references(Date reference_date,
                                                            std::span<const SharedHelper> helpers) {
    for (const SharedHelper& helper : helpers) {
        const std::optional<Date> dated_from = helper->reference_date();
        // A helper that carries no reference date has nothing to compare and passes, so an empty
        // list passes too.
        if (!dated_from || *dated_from == reference_date) continue;
        const Date pillar = helper->pillar_date();
        return std::unexpected(BootstrapError::unusable_helper(
            fmt::format("the helper quoted {} with pillar {} was dated from {}, not from the curve's reference "
                        "date {}",
                        core::debug_f64(helper->quote().value()), pillar.to_string(), dated_from->to_string(),
                        reference_date.to_string()),
            pillar));
    }
    return {};
}

// Compares no dates itself: the caller must already have found the pillar on or before the
// reference date, since the message states it as fact.
BootstrapError pillar_not_after_reference(Date reference_date, const RateHelper& helper) {
    const Date pillar = helper.pillar_date();
    return BootstrapError::unusable_helper(
        fmt::format("the helper quoted {} with pillar {} is on or before the curve's reference date {}",
                    core::debug_f64(helper.quote().value()), pillar.to_string(), reference_date.to_string()),
        pillar);
}

}  // namespace zadezozad::curves
