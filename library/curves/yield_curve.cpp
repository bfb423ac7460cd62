/*
 * Supplies the concrete half of the curve interface: reads that report bad dates and unusable
 * results as errors, the registration step of a shared handle, and the helpers a composite uses to
 * join its parts' answers. The checked reads run the date check first, then the curve's own
 * virtual read, then a test of the plain number. Composites fold dates, kinks, refusals and risk
 * rows from their parts, where "none" and "an empty list" stay distinct answers.
 */
#include "curves/yield_curve.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/panic.hpp"

namespace zadezozad::curves {

void YieldCurve::discount_run(Date first, std::span<double> out) const {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = discount(first.add_days(std::int64_t(i)).value()).value();
}

// Example: with the reference on day 10 and the earliest readable day 14, day 12 is refused
// against 14 and day 8 against 10.
std::expected<void, CurveError> YieldCurve::check_readable(Date date) const {
    const Date earliest = earliest_readable_date();
    if (!(date < earliest)) return {};
    if (!is_before_reference(date, reference_date())) {
        return std::unexpected(CurveError::before_readable(date, earliest, reference_date()));
    }
    // The minimum matters where a curve reads from before its reference: with the reference on day
    // 10 and the earliest on day 7, day 8 passes and day 5 is refused against 7.
    return std::unexpected(CurveError::before_reference_date(date, std::min(earliest, reference_date())));
}

// Loops because a handle may hold another handle. The result is borrowed, so it lasts only as long
// as something owns that curve.
const YieldCurve& unwrap_handles(const YieldCurve& curve) {
    const YieldCurve* at = &curve;
    while (const auto* handle = dynamic_cast<const SharedCurveHandle*>(at)) at = handle->shared().get();
    return *at;
}

// The list must not be empty: the largest element is dereferenced unconditionally.
Date latest_of(std::initializer_list<Date> dates) { return *std::max_element(dates.begin(), dates.end()); }

std::vector<Date> union_of_dates(std::initializer_list<std::span<const Date>> lists) {
    std::vector<Date> out;
    for (const std::span<const Date> list : lists) out.insert(out.end(), list.begin(), list.end());
    std::sort(out.begin(), out.end());
    // unique drops only adjacent repeats, so it relies on the sort before it.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool all_log_linear(std::initializer_list<const YieldCurve*> parts) {
    return std::all_of(parts.begin(), parts.end(), [](const YieldCurve* c) { return c->log_linear_between_nodes(); });
}

// Only the entries appended here are sorted and thinned; what the caller already had in `out`
// keeps its place.
void union_of_time_kinks(std::initializer_list<const YieldCurve*> parts, Date from, Date to, std::vector<Date>& out) {
    const std::size_t first = out.size();
    for (const YieldCurve* part : parts) part->time_kinks(from, to, out);
    std::sort(out.begin() + std::ptrdiff_t(first), out.end());
    out.erase(std::unique(out.begin() + std::ptrdiff_t(first), out.end()), out.end());
}

bool all_log_linear_between_kinks(std::initializer_list<const YieldCurve*> parts) {
    return std::all_of(parts.begin(), parts.end(), [](const YieldCurve* c) { return c->log_linear_between_kinks(); });
}

std::expected<ActiveReal, CurveError> YieldCurve::checked_discount(Date date) const {
    if (auto readable = check_readable(date); !readable) return std::unexpected(readable.error());
    ActiveReal df = discount(date);
    if (auto usable = check_discount_factor(date, df.value()); !usable) return std::unexpected(usable.error());
    return df;
}

std::expected<ActiveReal, CurveError> YieldCurve::checked_zero_rate(Date date) const {
    if (auto readable = check_readable(date); !readable) return std::unexpected(readable.error());
    ActiveReal rate = zero_rate(date);
    if (!std::isfinite(rate.value())) {
        return std::unexpected(CurveError::non_finite_result(fmt::format("zero rate at {}", date.to_string())));
    }
    return rate;
}

std::expected<ActiveReal, CurveError> YieldCurve::checked_forward_rate(Date start, Date end) const {
    for (Date d : {start, end}) {
        if (auto readable = check_readable(d); !readable) return std::unexpected(readable.error());
    }
    ActiveReal rate = forward_rate(start, end);
    // Only finiteness is tested, so a negative rate passes.
    if (!std::isfinite(rate.value())) {
        return std::unexpected(CurveError::non_finite_result(
            fmt::format("forward rate from {} to {}", start.to_string(), end.to_string())));
    }
    return rate;
}

std::vector<ActiveReal> SharedCurveHandle::register_pillars_as_inputs() {
    if (curve_.use_count() != 1) {
        panic("pillars cannot be registered through a shared curve handle that has other owners; copy the curve "
              "with clone_box and register the copy");
    }
    // The handle points to a const curve, so even a sole owner must clone to get one it can
    // register.
    CurveBox copy = curve_->clone_box();
    std::vector<ActiveReal> inputs = copy->register_pillars_as_inputs();
    curve_ = SharedCurve(std::move(copy));
    return inputs;
}

namespace discount {

std::vector<std::pair<Date, double>> contributions_by_date(RiskRows rows) {
    std::vector<std::pair<Date, double>> out;
    if (!rows) return out;
    out.reserve(rows->size());
    for (const PillarRiskRow& row : *rows) out.emplace_back(row.date, row.value);
    return out;
}

}  // namespace discount

std::optional<std::string_view> first_refusal(std::initializer_list<const YieldCurve*> components) {
    for (const YieldCurve* component : components) {
        if (auto refusal = component->adjoint_refusal()) return refusal;
    }
    return std::nullopt;
}

RiskRows merge_risk_rows(std::vector<RiskRows> parts) {
    // One part with an empty list is enough for the answer to be an empty list, not none.
    if (std::none_of(parts.begin(), parts.end(), [](const RiskRows& p) { return p.has_value(); })) {
        return std::nullopt;
    }
    std::vector<PillarRiskRow> merged;
    std::uint64_t largest = 0;  // the largest index in `merged`, once it has rows
    for (const RiskRows& part : parts) {
        if (!part) continue;
        // Example: after rows 0, 1, 2 the shift is 3, so the next part's 0 and 1 become 3 and 4.
        // Parts without rows use up no indices.
        const std::uint64_t shift = merged.empty() ? 0 : largest + 1;
        for (const PillarRiskRow& row : *part) {
            merged.push_back({row.index + shift, row.date, row.value, row.origin});
            // A maximum, since a part's rows need not come in index order.
            largest = std::max(largest, row.index + shift);
        }
    }
    return merged;
}

RiskRows without_origin(RiskRows rows) {
    if (rows) {
        for (PillarRiskRow& row : *rows) row.origin = kNoOrigin;
    }
    return rows;
}

CurveOrigin fresh_curve_origin() {
    // Starts at 1 because 0 is kNoOrigin. Relaxed order suffices: the atomic increment alone keeps
    // the numbers distinct across threads.
    static std::atomic<CurveOrigin> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace zadezozad::curves
