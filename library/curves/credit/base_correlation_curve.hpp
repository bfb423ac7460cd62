#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace zadezozad::curves {

// Why a base correlation curve could not be built; carries the first
// offending number of the caller's list.
struct BaseCorrelationError {
    enum class Kind : std::uint8_t { NoPoints, BadAttachment, BadCorrelation };

    Kind kind;
    double value = 0.0;

    std::string display() const;
};

// Base correlation by detachment point of a tranche market, linear between
// the points and flat outside them.
class BaseCorrelationCurve {
public:
    // Points are (detachment, correlation) pairs taken in the given order:
    // detachments strictly increasing in (0, 1], correlations in [0, 1).
    static std::expected<BaseCorrelationCurve, BaseCorrelationError> create(
        const std::vector<std::pair<double, double>>& points);

    double correlation(double detachment) const;

    const std::vector<double>& attachments() const { return attachments_; }
    const std::vector<double>& correlations() const { return correlations_; }

    std::string debug() const;

private:
    BaseCorrelationCurve() = default;

    std::vector<double> attachments_;
    std::vector<double> correlations_;
};

}  // namespace zadezozad::curves
