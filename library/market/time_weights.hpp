#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "market/fx_vol_error.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::market {

// The business-time measure of FX variance: each calendar day weighs 1.0
// unless given another non-negative weight (zero on weekends and holidays),
// and after normalisation each pillar segment is rescaled so that the
// weighted time at every pillar equals calendar time / 365. Between pillars
// variance accrues in proportion to the day weights.
//
// tau is answered from prefix sums over the weighted days and per-segment
// day counts, so a query costs a few binary searches whatever its length.
class TimeWeights {
public:
    TimeWeights() = default;

    // Refuses a negative or non-finite weight ("weight {} on {} must be
    // non-negative"), as an invalid-surface-expiries error.
    static std::expected<TimeWeights, FxVolError> create(std::map<Date, double> weights);

    // The weights rescaled per segment (reference, pillar 1], (pillar 1,
    // pillar 2], ...; refuses a pillar that does not follow its predecessor
    // and a segment whose weights sum to zero.
    static std::expected<TimeWeights, FxVolError> normalized_for(const TimeWeights& weights, Date reference_date,
                                                                 std::span<const Date> pillars);

    // The weighted year fraction of the days in (from, to]; 0 when to <= from.
    double tau(Date from, Date to) const;

    // The raw business time of (from, to], before any rescaling: its calendar
    // days with each weighted day counted at its weight. Summed entry by
    // entry, so days of zero weight sum to zero exactly whatever else is
    // weighted; 0 when to <= from.
    double weighted_days(Date from, Date to) const;

    const std::map<Date, double>& weights() const { return weights_; }
    // (pillar, factor) per segment; empty before normalisation.
    const std::vector<std::pair<Date, double>>& segments() const { return segments_; }

private:
    explicit TimeWeights(std::map<Date, double> weights);
    void index();
    double factor_at(Date day) const;
    // Sum of factor(d) over the calendar days d in (from, to].
    double scaled_days(Date from, Date to) const;
    // Sum of (weight - 1) factor(d) over the weighted days d in (from, to].
    double scaled_excess(Date from, Date to) const;

    std::map<Date, double> weights_;
    std::vector<std::pair<Date, double>> segments_;
    // Derived: the weighted days in order and prefix sums of their excess
    // weight (weight - 1) scaled by their segment's factor.
    std::vector<Date> days_;
    std::vector<double> scaled_excess_;
};

}  // namespace zadezozad::market
