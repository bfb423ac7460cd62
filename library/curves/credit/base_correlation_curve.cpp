#include "curves/credit/base_correlation_curve.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/number_text.hpp"
#include "curves/debug_format.hpp"

namespace zadezozad::curves {
using core::plain_decimal;

std::string BaseCorrelationError::display() const {
    switch (kind) {
        case Kind::NoPoints: return "base correlation curve has no points";
        case Kind::BadAttachment:
            return fmt::format("attachment {} not strictly increasing in (0, 1]", plain_decimal(value));
        case Kind::BadCorrelation: return fmt::format("correlation {} outside [0, 1)", plain_decimal(value));
    }
    return "unknown base correlation error";
}

std::expected<BaseCorrelationCurve, BaseCorrelationError> BaseCorrelationCurve::create(
    const std::vector<std::pair<double, double>>& points) {
    if (points.empty()) return std::unexpected(BaseCorrelationError{BaseCorrelationError::Kind::NoPoints});
    BaseCorrelationCurve curve;
    curve.attachments_.reserve(points.size());
    curve.correlations_.reserve(points.size());
    double previous = 0.0;
    for (const auto& [detachment, correlation] : points) {
        // Written so that a NaN fails each test: a NaN detachment would
        // otherwise slip through and leave the lists unsorted.
        if (!(detachment > previous && detachment <= 1.0)) {
            return std::unexpected(BaseCorrelationError{BaseCorrelationError::Kind::BadAttachment, detachment});
        }
        if (!(correlation >= 0.0 && correlation < 1.0)) {
            return std::unexpected(BaseCorrelationError{BaseCorrelationError::Kind::BadCorrelation, correlation});
        }
        curve.attachments_.push_back(detachment);
        curve.correlations_.push_back(correlation);
        previous = detachment;
    }
    return curve;
}

double BaseCorrelationCurve::correlation(double detachment) const {
    // A NaN matches none of the cases below and must not reach the search.
    if (std::isnan(detachment)) return detachment;
    if (detachment <= attachments_.front()) return correlations_.front();
    if (detachment >= attachments_.back()) return correlations_.back();
    // 1 <= i <= n - 1 because the two ends were handled above.
    const auto i = static_cast<std::size_t>(
        std::lower_bound(attachments_.begin(), attachments_.end(), detachment) - attachments_.begin());
    const double a0 = attachments_[i - 1];
    const double a1 = attachments_[i];
    return correlations_[i - 1] + (detachment - a0) * (correlations_[i] - correlations_[i - 1]) / (a1 - a0);
}

std::string BaseCorrelationCurve::debug() const {
    return fmt::format("BaseCorrelationCurve {{ attachments: {}, correlations: {} }}", debug_f64_list(attachments_),
                       debug_f64_list(correlations_));
}

}  // namespace zadezozad::curves
