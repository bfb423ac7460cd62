#pragma once

#include <memory>
#include <vector>

#include "curves/rate_laws.hpp"
#include "curves/yield_curve.hpp"

namespace zadezozad::curves {

// The ordinates a derived curve caches between registrations, shared so that
// a cache hit copies a pointer, not the list.
using CachedOrdinates = std::shared_ptr<const std::vector<ActiveReal>>;

// A curve that defines only its discount factor: its zero and forward rates
// follow the shared laws (continuously compounded, days / 365).
class DerivedCurve : public YieldCurve {
public:
    ActiveReal zero_rate(Date date) const final { return zero_rate_from_discount(*this, date); }
    ActiveReal forward_rate(Date start, Date end) const final { return forward_rate_from_discount(*this, start, end); }

protected:
    DerivedCurve() = default;
    DerivedCurve(const DerivedCurve&) = default;
    DerivedCurve& operator=(const DerivedCurve&) = default;
};

}  // namespace zadezozad::curves
