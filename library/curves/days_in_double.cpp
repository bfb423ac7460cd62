#include "curves/days_in_double.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace zadezozad::curves {

namespace {

constexpr double kUnbounded = std::numeric_limits<double>::infinity();
// A log discount factor within this of zero gives a discount factor that is
// a normal double, with room to spare: double's least normal number is
// e^-708.4 and its largest e^709.8.
constexpr double kFarInsideDouble = 700.0;
// |x^3 - x| on [0, 1] peaks at 2 / (3 sqrt 3) < 0.385: a cubic spline
// segment departs from its chord by at most 0.385 h^2 / 6 times the sum of
// its end moments' sizes.
constexpr double kSplineBend = 0.385 / 6.0;
// |x^3 - 2x^2 + x| and |x^3 - x^2| on [0, 1] peak at 4/27: a Hermite segment
// departs from the convex combination of its ends by at most 4h/27 times the
// sum of its end slopes' sizes.
constexpr double kHermiteBend = 4.0 / 27.0;
// A Hermite slope inside the grid is a convex combination of the secants
// either side; at an end it extrapolates the first two secants, and is at
// most three times the larger.
constexpr double kHermiteEndSlope = 3.0;
// The monotone-convex forward's deviation g from its segment's discrete
// forward stays within the larger size of its end values in each of its
// shapes (one that dips between ends of one sign dips by less than either),
// and each end value is a knot forward less that discrete forward: a knot
// forward is a convex combination of the two discrete forwards around it,
// at an end 1.5 of one less 0.5 of a combination, or held at twice one, so
// each is at most 2F and each |g| at most 3F, F the largest discrete
// forward the segment's knots read. The log discount factor departs from
// its chord by the integral of g, at most h 3F; kept at twice that.
constexpr double kConvexDeviation = 6.0;

// The log discount factors of a grid, read by index: a curve's ordinates or
// plain numbers alike.
template <class Ordinates>
double ordinate(const Ordinates& y, std::size_t k) {
    if constexpr (std::is_same_v<typename Ordinates::value_type, double>) {
        return y[k];
    } else {
        return y[k].value();
    }
}

// The reach of one segment, read from the ordinates as they stand: nothing
// is copied, so a curve far inside double is passed at the cost of one read
// of each ordinate.
template <class Ordinates>
class SegmentReach {
public:
    SegmentReach(Interpolation scheme, std::span<const double> taus, const Ordinates& y,
                 std::span<const double> moments)
        : scheme_(scheme), taus_(taus), y_(y), moments_(moments) {}

    // A bound on |log DF| over segment i (taus[i] to taus[i + 1]).
    double operator()(std::size_t i) const {
        const std::size_t n = taus_.size();
        if (is_zero_rate_scheme(scheme_)) {
            // The zero rates on the grid without its first point, each log
            // discount factor their interpolant times t: up to the first of
            // them the rate is held, and the factor is at most the first's.
            if (i == 0) return std::fabs(ordinate(y_, 1));
            const double rates = scheme_ == Interpolation::LinearZero || n <= 3
                                     ? rate_chord(i - 1)
                                     : rate_chord(i - 1) + bend(i - 1, scheme_ == Interpolation::Hermite, true);
            return rates * taus_[i + 1];
        }
        switch (scheme_) {
            case Interpolation::LogCubic:
            case Interpolation::LogCubicFlatLong:
                if (n > 2) return chord(i) + bend(i, false, false);
                break;
            case Interpolation::LogHermite:
                if (n > 2) return chord(i) + bend(i, true, false);
                break;
            case Interpolation::ConvexMonotone:
                if (n > 2) return chord(i) + convex_deviation(i);
                break;
            default:
                break;
        }
        // LogLinear and the step schemes take values between their
        // segment's ordinates, as do the two-point forms of the others.
        return chord(i);
    }

private:
    double chord(std::size_t i) const { return std::fmax(std::fabs(ordinate(y_, i)), std::fabs(ordinate(y_, i + 1))); }

    // The spline's grid: the zero-rate schemes' runs from the second point.
    double x(std::size_t j, bool rates) const { return taus_[rates ? j + 1 : j]; }
    double f(std::size_t j, bool rates) const {
        return rates ? ordinate(y_, j + 1) / taus_[j + 1] : ordinate(y_, j);
    }
    double rate_chord(std::size_t j) const { return std::fmax(std::fabs(f(j, true)), std::fabs(f(j + 1, true))); }
    double secant(std::size_t j, bool rates) const {
        return std::fabs((f(j + 1, rates) - f(j, rates)) / (x(j + 1, rates) - x(j, rates)));
    }

    // How far segment j of the spline (or Hermite curve) over at least
    // three points departs from its chord.
    double bend(std::size_t j, bool hermite, bool rates) const {
        const double h = x(j + 1, rates) - x(j, rates);
        if (!hermite) {
            const std::size_t m = rates ? taus_.size() - 1 : taus_.size();
            if (moments_.size() != m) return kUnbounded;
            return kSplineBend * h * h * (std::fabs(moments_[j]) + std::fabs(moments_[j + 1]));
        }
        const std::size_t last = (rates ? taus_.size() - 1 : taus_.size()) - 1;
        const auto slope = [&](std::size_t k) {
            if (k == 0) return kHermiteEndSlope * std::fmax(secant(0, rates), secant(1, rates));
            if (k == last) return kHermiteEndSlope * std::fmax(secant(last - 1, rates), secant(last - 2, rates));
            return std::fmax(secant(k - 1, rates), secant(k, rates));
        };
        return kHermiteBend * h * (slope(j) + slope(j + 1));
    }

    double convex_deviation(std::size_t i) const {
        const std::size_t n = taus_.size();
        // Discrete forward of segment k (from taus[k - 1] to taus[k]).
        const auto forward = [&](std::size_t k) {
            return std::fabs((ordinate(y_, k) - ordinate(y_, k - 1)) / (taus_[k] - taus_[k - 1]));
        };
        double largest = 0.0;
        for (std::size_t k = std::max<std::size_t>(i, 1); k <= std::min(i + 2, n - 1); ++k) {
            largest = std::fmax(largest, forward(k));
        }
        return kConvexDeviation * (taus_[i + 1] - taus_[i]) * largest;
    }

    Interpolation scheme_;
    std::span<const double> taus_;
    const Ordinates& y_;
    std::span<const double> moments_;
};

// Whether a scheme over n points takes on each segment only values between
// the segment's two ordinates: log-linear, the steps, and the two-point
// forms of the discount-factor splines and the monotone-convex scheme.
bool stays_between_ordinates(Interpolation scheme, std::size_t n) {
    switch (scheme) {
        case Interpolation::LogLinear:
        case Interpolation::BackwardFlat:
        case Interpolation::ForwardFlat:
            return true;
        case Interpolation::LogCubic:
        case Interpolation::LogCubicFlatLong:
        case Interpolation::LogHermite:
        case Interpolation::ConvexMonotone:
            return n <= 2;
        default:
            return false;
    }
}

}  // namespace

std::vector<double> segment_log_df_reach(Interpolation scheme, std::span<const double> taus,
                                         std::span<const double> ordinates, std::span<const double> moments) {
    std::vector<double> reach;
    const SegmentReach<std::span<const double>> segment(scheme, taus, ordinates, moments);
    for (std::size_t i = 0; i + 1 < taus.size(); ++i) reach.push_back(segment(i));
    return reach;
}

std::optional<Date> first_day_outside_double(const PiecewiseDiscountCurve& curve) {
    const std::vector<Date>& dates = curve.dates();
    if (dates.size() < 2) return std::nullopt;
    // Where every segment's values lie between its ordinates, one pass over
    // them settles the curve: the common case, a calibration's every fit.
    const std::vector<ActiveReal>& ys = curve.log_dfs();
    if (!curve.split() && stays_between_ordinates(curve.interp(), dates.size()) &&
        std::all_of(ys.begin(), ys.end(),
                    [](const ActiveReal& y) { return std::fabs(y.value()) < kFarInsideDouble; })) {
        return std::nullopt;
    }
    const SegmentReach<std::vector<ActiveReal>> segment(curve.interp(), curve.taus(), curve.log_dfs(),
                                                        curve.ordinate_moments());
    const Date first = dates.front();
    const Date last = dates.back();
    for (std::size_t i = 0; i + 1 < dates.size(); ++i) {
        // A split curve keeps no bound here: its days are read.
        if (!curve.split() && segment(i) < kFarInsideDouble) continue;
        // Segment i holds the days from its first date up to the next: a
        // step scheme reads a pillar's own day on the segment that ends
        // there or on the one that starts there, never both.
        const std::int64_t from = std::max<std::int64_t>(dates[i] - first, 1);
        const std::int64_t to = std::min<std::int64_t>(dates[i + 1] - first - 1, last - first - 1);
        for (std::int64_t n = from; n <= to; ++n) {
            const auto day = first.add_days(n);
            if (!day) return dates[i];
            if (!std::isnormal(std::exp(curve.log_df(*day).value()))) return *day;
        }
    }
    return std::nullopt;
}

}  // namespace zadezozad::curves
