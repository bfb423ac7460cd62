/*
 * Turns a helper that cannot take part in a curve solve into a BootstrapError whose text gives its
 * quote and which, where one helper is to blame, carries its pillar date. The two checks walk the
 * helpers in the order given and stop at the first refusal; solve_curve runs them before it sorts
 * or seeds. The other functions test nothing themselves: they word a cause the caller has already
 * found.
 */
#include "curves/calibration_core/unusable_helper.hpp"

#include <fmt/format.h>

#include "core/debug_f64.hpp"

namespace zadezozad::curves {

std::expected<void, BootstrapError> check_helper_references(Date reference_date,
                                                            std::span<const SharedHelper> helpers,
                                                            const market::FixingSource* fixings) {
    for (const SharedHelper& helper : helpers) {
        // Asked before the dates are compared, so a helper that fails both ways is reported with
        // its own refusal.
        if (auto refusal = helper->refusal_on(reference_date, fixings)) {
            return std::unexpected(BootstrapError::unusable_helper(std::move(*refusal), helper->pillar_date()));
        }
        const std::optional<Date> dated_from = helper->reference_date();
        // A helper without a reference date has nothing to compare and passes; otherwise even one
        // day's difference, earlier or later, is refused.
        if (!dated_from || *dated_from == reference_date) continue;
        const Date pillar = helper->pillar_date();
        return std::unexpected(BootstrapError::unusable_helper(
            fmt::format("the helper quoted {} with pillar {} was dated from {}, not from the curve's reference "
                        "date {}",
                        core::debug_f64(helper->quote_as_given()), pillar.to_string(), dated_from->to_string(),
                        reference_date.to_string()),
            pillar));
    }
    return {};
}

std::expected<void, BootstrapError> check_reachable_quotes(std::span<const SharedHelper> helpers,
                                                           const std::function<bool(const RateHelper&)>& one_curve) {
    for (const SharedHelper& helper : helpers) {
        // The answer depends on the curve setup as well as the quote, so one_curve is evaluated
        // afresh for each helper.
        if (auto why = helper->unreachable_quote(one_curve(*helper))) {
            return std::unexpected(BootstrapError::unusable_helper(
                fmt::format("{} quoted {} is reached by no curve: {}", helper->instrument(),
                            core::debug_f64(helper->quote_as_given()), *why),
                helper->pillar_date()));
        }
    }
    return {};
}

BootstrapError pillar_not_after_reference(const RateHelper& helper, Date reference_date) {
    const Date pillar = helper.pillar_date();
    return BootstrapError::unusable_helper(
        fmt::format("the helper quoted {} with pillar {} is on or before the curve's reference date {}",
                    core::debug_f64(helper.quote_as_given()), pillar.to_string(), reference_date.to_string()),
        pillar);
}

BootstrapError no_solution_for(const RateHelper& helper, std::string_view why) {
    const Date pillar = helper.pillar_date();
    // `why` completes the sentence after the colon, so pass a clause such as "it implies a
    // discount factor of ...".
    return BootstrapError::unusable_helper(fmt::format("no solution for quote {} of the helper with pillar {}: {}",
                                                       core::debug_f64(helper.quote_as_given()), pillar.to_string(),
                                                       why),
                                           pillar);
}

BootstrapError no_starting_curve(std::string_view cause) {
    // No pillar is passed here, so this error cannot be traced to a quote row.
    return BootstrapError::unusable_helper(fmt::format("the helpers give no usable starting curve: {}", cause));
}

std::string quoted_instrument(const RateHelper& helper) {
    return fmt::format("{} quoted {}", helper.instrument(), core::debug_f64(helper.quote_as_given()));
}

}  // namespace zadezozad::curves
