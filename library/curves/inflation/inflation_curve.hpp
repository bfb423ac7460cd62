#pragma once

#include <memory>
#include <string>

#include "core/active_real.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::curves {

// The projected level of a price index at any date. Coupons and bonds hold a
// curve through this interface; implementations are immutable once shared.
class InflationCurve {
public:
    virtual ~InflationCurve() = default;

    virtual std::string debug() const = 0;
    virtual Date reference_date() const = 0;
    // Cannot fail: outside its nodes a curve answers with its extrapolated level.
    virtual ActiveReal index_level(Date date) const = 0;
    // The first node's date. Before it a curve only repeats its first level,
    // so a month there is a published print or nothing, never a projection.
    virtual Date base_date() const = 0;
    virtual std::unique_ptr<InflationCurve> clone_box() const = 0;

protected:
    InflationCurve() = default;
    InflationCurve(const InflationCurve&) = default;
    InflationCurve& operator=(const InflationCurve&) = default;
};

}  // namespace zadezozad::curves
