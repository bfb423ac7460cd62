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

    // Whether this reset was stored explicitly, so that a coupon reads it
    // from the source although the reset lies in the future.
    virtual bool is_materialized(std::string_view index, Date date) const = 0;

protected:
    FixingSource() = default;
    FixingSource(const FixingSource&) = default;
    FixingSource& operator=(const FixingSource&) = default;
};

}  // namespace zadezozad::market
