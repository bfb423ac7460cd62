#include "statics/bonds/explicit_ex_dates.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>

namespace zadezozad::bonds {

std::string ExDateRefusal::display(std::string_view owner) const {
    switch (kind) {
        case Kind::NoCoupon:
            return fmt::format(
                "ex-dividend date {} of {} is keyed by {}, which is neither a coupon date nor the day a coupon is "
                "paid; the nearest coupon date is {}",
                ex_date.to_string(), owner, key.to_string(), coupon.to_string());
        case Kind::TwoCoupons:
            return fmt::format(
                "ex-dividend date {} of {} is keyed by {}, the day both the {} and the {} coupons are paid; key it by "
                "its coupon date",
                ex_date.to_string(), owner, key.to_string(), coupon.to_string(), other.to_string());
        case Kind::Repeated:
            return fmt::format("ex_div_dates of {} give coupon {} two ex-dividend dates: {} and {}", owner,
                               coupon.to_string(), other.to_string(), ex_date.to_string());
        case Kind::AfterCoupon:
            return fmt::format("ex-dividend date {} of {} is after its coupon date {}", ex_date.to_string(), owner,
                               coupon.to_string());
        case Kind::BeforePeriod:
            return fmt::format("ex-dividend date {} of {} for its coupon {} is on or before {}, where that coupon's "
                               "period starts: a buyer settling between them would receive neither coupon",
                               ex_date.to_string(), owner, coupon.to_string(), other.to_string());
    }
    return "ex-dividend dates refused";
}

std::expected<std::vector<std::optional<Date>>, ExDateRefusal> explicit_ex_dates(
    const std::vector<std::pair<Date, Date>>& pairs, const std::vector<Date>& boundaries,
    const calendars::Calendar& calendar) {
    std::vector<std::optional<Date>> resolved(boundaries.size() < 2 ? 0 : boundaries.size() - 1);
    if (resolved.empty()) return resolved;
    const auto first = boundaries.begin() + 1;
    // Payment dates rise with coupon dates (Following never reorders), so
    // both lists are searched by bisection; they are rolled only when a pair
    // keys a day that is no coupon's date.
    std::vector<Date> paid;
    const auto paid_dates = [&]() -> const std::vector<Date>& {
        if (paid.empty()) {
            paid.reserve(resolved.size());
            for (auto it = first; it != boundaries.end(); ++it) {
                paid.push_back(calendar.adjust(*it, time::BusinessDayConvention::Following).value_or(*it));
            }
        }
        return paid;
    };
    for (const auto& [key, ex_date] : pairs) {
        std::size_t index = 0;
        const auto on_date = std::lower_bound(first, boundaries.end(), key);
        if (on_date != boundaries.end() && *on_date == key) {
            index = static_cast<std::size_t>(on_date - first);
        } else {
            const std::vector<Date>& days = paid_dates();
            const auto [low, high] = std::equal_range(days.begin(), days.end(), key);
            if (low == high) {
                // The nearest coupon date, the earlier of two equally near.
                Date nearest = on_date == boundaries.end() ? *(on_date - 1) : *on_date;
                if (on_date != first && on_date != boundaries.end() && key - *(on_date - 1) <= *on_date - key) {
                    nearest = *(on_date - 1);
                }
                return std::unexpected(ExDateRefusal{ExDateRefusal::Kind::NoCoupon, key, ex_date, nearest, key});
            }
            if (high - low > 1) {
                const auto i = static_cast<std::size_t>(low - days.begin());
                return std::unexpected(ExDateRefusal{ExDateRefusal::Kind::TwoCoupons, key, ex_date, first[i],
                                                     first[i + 1]});
            }
            index = static_cast<std::size_t>(low - days.begin());
        }
        const Date coupon = first[index];
        if (resolved[index]) {
            return std::unexpected(
                ExDateRefusal{ExDateRefusal::Kind::Repeated, key, ex_date, coupon, *resolved[index]});
        }
        if (coupon < ex_date) {
            return std::unexpected(ExDateRefusal{ExDateRefusal::Kind::AfterCoupon, key, ex_date, coupon, coupon});
        }
        if (!(boundaries[index] < ex_date)) {
            return std::unexpected(
                ExDateRefusal{ExDateRefusal::Kind::BeforePeriod, key, ex_date, coupon, boundaries[index]});
        }
        resolved[index] = ex_date;
    }
    return resolved;
}

}  // namespace zadezozad::bonds
