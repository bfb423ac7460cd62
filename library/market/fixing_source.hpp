#pragma once

#include <optional>
#include <string_view>

#include "core/active_real.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::market {

// What coupons and legs read fixings through. A source is handed to a
// valuation by reference for one call and never retained. Implementations
// are safe to read from several threads at once.
class FixingSource {
public:
    virtual ~FixingSource() = default;

    // The fixing of `index` on `date`, or nothing (the coupon then projects).
    virtual std::optional<ActiveReal> fixing(std::string_view index, Date date) const = 0;

    // The fixing of a day whose rate is not yet published at the valuation
    // date (read when stored, else projected): unlike `fixing`, its absence
    // is no missing past fixing.
    virtual std::optional<ActiveReal> unpublished_fixing(std::string_view index, Date date) const {
        return fixing(index, date);
    }

    // The fixing of a day whose rate is due whatever the valuation date (a
    // price index month its published history or its curve already passed):
    // its absence is a missing past fixing even on or after that date.
    virtual std::optional<ActiveReal> due_fixing(std::string_view index, Date date) const {
        return fixing(index, date);
    }

    // The print of a month that is due because the inflation curve reading it
    // starts at a later month, `curve_month` (no published history passes
    // it): due as for `due_fixing`, and a recording source that misses it
    // notes the curve's first month, so that a month not yet ended is
    // refused as the curve not reaching it rather than as a past reset.
    virtual std::optional<ActiveReal> due_before_curve(std::string_view index, Date date,
                                                       Date /*curve_month*/) const {
        return due_fixing(index, date);
    }

    // Whether this reset was stored explicitly, so that a coupon reads it
    // from the source although the reset lies in the future.
    virtual bool is_materialized(std::string_view index, Date date) const = 0;

    // The latest day the source holds a print of `index` for that was
    // published or rolled (a materialised future reset is no print): where
    // the index's published history ends. Nothing when it holds none.
    virtual std::optional<Date> latest_print(std::string_view index) const = 0;

protected:
    FixingSource() = default;
    FixingSource(const FixingSource&) = default;
    FixingSource& operator=(const FixingSource&) = default;
};

// The stored fixing a reset dated `date` takes when its rate would otherwise
// be projected on a curve whose reference date is `reference`; nothing means
// project. A reset before the reference date is due, so it is always asked
// for (a recording source notes the miss). On the reference date itself the
// day's fixing counts once it is stored: at the close it is known, and a
// stored fixing is never silently passed over. A later reset is read only
// when it was materialised.
inline std::optional<ActiveReal> stored_reset(const FixingSource& fixings, std::string_view index, Date date,
                                              Date reference) {
    if (date <= reference || fixings.is_materialized(index, date)) return fixings.fixing(index, date);
    return std::nullopt;
}

}  // namespace zadezozad::market
