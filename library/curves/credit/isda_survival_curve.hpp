#pragma once

#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "core/gen_cache.hpp"
#include "curves/credit/default_term_structure.hpp"

namespace zadezozad::curves {

// The curve a CDS bootstrap produces: hazard i applies from pillar i-1 (the
// reference date for i = 0) exclusive to pillar i inclusive, and the last one
// continues beyond the last pillar. A CDS leg asks for many survival
// probabilities, so the cumulative hazard at each pillar is kept in a
// generation-stamped cache that is recomputed only after the hazards have
// been re-registered on a tape.
class IsdaSurvivalCurve final : public DefaultTermStructure {
public:
    using CumulativeHazards = std::shared_ptr<const std::vector<ActiveReal>>;

    // One hazard per pillar; pillar dates strictly ascending and after the
    // reference date; hazards finite (a bootstrap may pass through negative
    // ones, so their sign is not checked).
    static std::expected<IsdaSurvivalCurve, CreditCurveError> create(
        Date reference_date, std::vector<ActiveReal> segment_hazard_rates, std::vector<Date> pillar_dates,
        time::DayCountFraction day_count = time::DayCountFraction::Act365Fixed);
    static std::expected<IsdaSurvivalCurve, CreditCurveError> create(
        Date reference_date, const std::vector<double>& segment_hazard_rates, std::vector<Date> pillar_dates,
        time::DayCountFraction day_count = time::DayCountFraction::Act365Fixed);

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    time::DayCountFraction day_count() const override { return day_count_; }
    Result survival_probability(Date date) const override;
    Result log_survival_probability(Date date) const override;
    // The hazard of the segment holding the date; segments are closed on the right.
    Result hazard_rate(Date date) const override;
    // (pillar date, hazard) pairs.
    std::vector<std::pair<Date, double>> nodes() const override;
    // Registers every hazard and moves the cache to a new generation, so that
    // cumulative hazards built from the old slots are never served again.
    std::vector<ActiveReal> register_pillars_as_inputs() override;
    // Per hazard: the sensitivity per unit hazard of that segment.
    std::optional<std::vector<PillarRiskRow>> risk_contributions(const Tape& tape) const override;
    OwnedDefaultCurve clone_box() const override;

    const std::vector<ActiveReal>& segment_hazard_rates() const { return hazards_; }
    const std::vector<Date>& pillar_dates() const { return pillar_dates_; }
    const core::GenCache<CumulativeHazards>& cum_hazard() const { return cum_hazard_; }

    // Survival at each date (ascending, none before the reference date) into
    // `out`, the cumulative hazards read from the cache once for all of them.
    void survival_probabilities(std::span<const Date> dates, std::vector<ActiveReal>& out) const override;
    bool hazard_flat_between_nodes() const override { return true; }
    // The pillar dates, and the day count's kinks.
    void node_dates(Date from, Date to, std::vector<Date>& out) const override {
        out.assign(pillar_dates_.begin(), pillar_dates_.end());
        add_time_kinks(day_count_, reference_date_, from, to, out);
    }

    // The cumulative hazard at each pillar, summed segment by segment.
    std::vector<ActiveReal> cumulative_hazards() const;

private:
    IsdaSurvivalCurve(Date reference_date, std::vector<ActiveReal> hazards, std::vector<Date> pillar_dates,
                      time::DayCountFraction day_count);

    ActiveReal cumulative_hazard_at(const std::vector<ActiveReal>& cumulative, Date date) const;

    Date reference_date_;
    std::vector<ActiveReal> hazards_;
    std::vector<Date> pillar_dates_;
    time::DayCountFraction day_count_;
    core::GenCache<CumulativeHazards> cum_hazard_;
};

}  // namespace zadezozad::curves
