#include "calibration/past_prints.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "cashflows/any_cashflow.hpp"
#include "cashflows/overnight_coupon_rate.hpp"
#include "market/past_resets_projected.hpp"

namespace zadezozad::calibration {

namespace {

// The first day a compounded coupon observes; none for one observing none.
std::optional<Date> first_observed(const cashflows::OvernightCompoundedCoupon& coupon) {
    if (const auto* grid = std::get_if<cashflows::ObservationGrid>(&coupon.observations)) {
        if (grid->observations.empty()) return std::nullopt;
        return grid->observations.front().window_start;
    }
    cashflows::DailyRuleCursor cursor(std::get<cashflows::DailyObservationRule>(coupon.observations));
    if (const auto first = cursor.next()) return first->window_start;
    return std::nullopt;
}

std::vector<Date> prints_read(const cashflows::IborLeg& leg, Date reference) {
    std::vector<Date> dates;
    for (const cashflows::AnyCashflow& item : leg.items()) {
        const auto* coupon = std::get_if<cashflows::IborCoupon>(&item);
        if (coupon == nullptr || coupon->payment <= reference) continue;
        if (coupon->fixing_date && *coupon->fixing_date <= reference) dates.push_back(*coupon->fixing_date);
    }
    return dates;
}

std::vector<Date> prints_read(const cashflows::OvernightLeg& leg, Date reference) {
    // The leg lists the days every coupon observed, paid ones too; no coupon
    // observes a day of another, so a paid coupon's days all come before the
    // first day of the first coupon still counted.
    std::optional<Date> first;
    for (const cashflows::AnyCashflow& item : leg.items()) {
        const auto* coupon = std::get_if<cashflows::OvernightCompoundedCoupon>(&item);
        if (coupon == nullptr || coupon->payment <= reference) continue;
        first = first_observed(*coupon);
        if (first) break;
    }
    if (!first || *first > reference) return {};
    std::vector<Date> dates = leg.elapsed_observation_dates(reference);
    std::erase_if(dates, [&](Date day) { return day < *first; });
    return dates;
}

}  // namespace

std::optional<std::string> missing_past_print(const HelperSubject& subject, std::string_view index,
                                              std::span<const Date> reads, Date reference,
                                              const market::FixingSource* fixings) {
    // A late print is projected off the curve being solved where the
    // valuations reading these fixings project it off the same curve.
    if (market::projects_missing_past_resets(fixings)) return std::nullopt;
    for (Date date : reads) {
        if (date >= reference) continue;
        if (fixings != nullptr && fixings->fixing(index, date).has_value()) continue;
        return fmt::format("{}: no fixing for index {} on {}, which is already past — add it to the "
                           "calibration's fixings",
                           subject(), index, date.to_string());
    }
    return std::nullopt;
}

std::vector<Date> prints_read(const instruments::SwapFloatLeg& leg, Date reference) {
    return std::visit([&](const auto& l) { return prints_read(l, reference); }, leg.leg());
}

std::optional<std::string> missing_past_print(const HelperSubject& subject, const instruments::SwapFloatLeg& leg,
                                              Date reference, const market::FixingSource* fixings) {
    const std::string_view index =
        std::visit([](const auto& l) -> std::string_view { return l.index.fixing_key; }, leg.leg());
    return missing_past_print(subject, index, prints_read(leg, reference), reference, fixings);
}

}  // namespace zadezozad::calibration
