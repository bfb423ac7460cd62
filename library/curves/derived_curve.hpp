#pragma once

#include <memory>
#include <span>
#include <vector>

#include "curves/interpolation.hpp"
#include "curves/rate_laws.hpp"
#include "curves/yield_curve.hpp"

namespace zadezozad::curves {

// The ordinates a derived curve caches between registrations, with their
// moments under a cubic scheme (recorded with them), shared so that a cache
// hit copies a pointer, not the list.
struct DerivedOrdinates {
    std::vector<ActiveReal> values;
    SplineMoments spline;  // empty without moments
};
using CachedOrdinates = std::shared_ptr<const DerivedOrdinates>;

// The ordinates and, given moments, theirs, solved and recorded once: a read
// of a cubic scheme is then a statement over its piece alone.
inline CachedOrdinates derived_ordinates(std::vector<ActiveReal> values, Interpolation scheme,
                                         const SharedMoments& moments, std::span<const double> taus) {
    auto out = std::make_shared<DerivedOrdinates>();
    out->values = std::move(values);
    if (moments) out->spline = spline_moments(scheme, *moments, taus, out->values, true);
    return out;
}

// The scheme at `t` over cached ordinates.
inline ActiveReal read_derived(Interpolation scheme, const SharedMoments& moments, std::span<const double> taus,
                               const DerivedOrdinates& ordinates, double t) {
    if (moments) return interpolate_spline(scheme, *moments, taus, ordinates.values, ordinates.spline, t);
    return interpolate_with(scheme, nullptr, taus, ordinates.values, t);
}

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
