#include "market/fixing_bump.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <variant>

#include "core/debug_quote.hpp"
#include "core/number_text.hpp"
#include "statics/indices/index_registry.hpp"

namespace zadezozad::market {

namespace {

std::unexpected<FixingBumpError> refuse(std::string text) { return std::unexpected(FixingBumpError{std::move(text)}); }

std::unexpected<FixingBumpError> unknown(std::string_view index, std::string_view reason) {
    return refuse(PricingError::unknown_index(index, reason).display());
}

}  // namespace

std::expected<double, FixingBumpError> bump_fixing(MarketContext& context, std::string_view index, Date fixing_date,
                                                   double bump_bp) {
    if (!std::isfinite(bump_bp)) {
        return refuse(
            fmt::format("bump_bp must be a finite number of basis points, got {}", core::plain_decimal(bump_bp)));
    }
    const auto key = indices::registry::unambiguous_fixing_key(index);
    if (!key) return refuse(key.error().display());
    const std::optional<indices::AnyIndex> found = indices::registry::index_of_key(*key);
    if (!found) {
        return unknown(index,
                       "not a registered index; name it by registry code (\"EUR-EURIBOR-3M\") or by index name "
                       "(\"EURIBOR\")");
    }
    const auto* term = std::get_if<indices::IborIndex>(&*found);
    if (!term) {
        return unknown(index, "not a term index — an overnight reset has no single fixing window to materialise");
    }

    if (!term->fixing_calendar->is_business_day(fixing_date)) {
        return refuse(fmt::format("{} does not fix on {}: its fixing calendar {} is closed that day", index,
                                  fixing_date.to_string(), term->fixing_calendar->name()));
    }
    // A past reset fixed on a published value: the curve, which starts at the
    // valuation date, has nothing to say about it.
    if (fixing_date < context.valuation_date && !context.fixings->get(term->fixing_key, fixing_date)) {
        return refuse(fmt::format("no fixing for index {} on reset date {}, which is already past: a past reset "
                                  "reads its published fixing, so store it with set_fixing first",
                                  index, fixing_date.to_string()));
    }

    // Curves are pinned under fixing keys; a key pinned verbatim by the caller's text is the fallback.
    auto curve = context.resolve_projection_by_index(term->fixing_key);
    if ((!curve || !*curve) && index != term->fixing_key) curve = context.resolve_projection_by_index(index);
    if (!curve || !*curve) {
        return refuse(PricingError::keyed(PricingError::Kind::MissingProjection, term->fixing_key).display());
    }
    const curves::YieldCurve& projection = ***curve;

    const auto window = indices::fixing_window(*term, fixing_date);
    if (!window) return refuse(window.error().display());
    const auto [start, end] = *window;
    const double tau = term->day_count.year_fraction(start, end);
    if (!(tau > 0.0)) {
        return refuse(fmt::format("{} fixing window {}..{} has no length", index, start.to_string(), end.to_string()));
    }
    const auto df_start = projection.checked_discount(start);
    if (!df_start) return refuse(PricingError::curve_query(df_start.error().display()).display());
    const auto df_end = projection.checked_discount(end);
    if (!df_end) return refuse(PricingError::curve_query(df_end.error().display()).display());
    const double forward = (df_start->value() / df_end->value() - 1.0) / tau;
    const double installed = forward + bump_bp * 1e-4;
    // Through the store's own door: a bumped fixing is a fixing like any
    // other, finite and a decimal rate, or nothing is stored. The caller's
    // text, checked above, keys it under the index's own fixing key.
    auto written = context.fixings_mut().write(index, fixing_date, installed, FixingProvenance::Materialized);
    if (!written) return refuse(written.error().display());
    return installed;
}

}  // namespace zadezozad::market
