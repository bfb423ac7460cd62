/*
 * Reads survival from hazards that are constant on each segment between pillars. The hazard-time
 * products are summed up to each pillar, held in cum_hazard_, and shared by the single, log and
 * batch queries; a date then needs just one more partial segment. Hazard i covers the days after
 * pillar i-1 up to and including pillar i, and the last one runs on past the final pillar.
 * Registering new tape inputs must also discard the held sums, because they are built from the old
 * hazards.
 */
#include "curves/credit/isda_survival_curve.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "curves/credit/credit_detail.hpp"
#include "curves/debug_format.hpp"
#include "curves/tape_inputs.hpp"

namespace zadezozad::curves {

IsdaSurvivalCurve::IsdaSurvivalCurve(Date reference_date, std::vector<ActiveReal> hazards,
                                     std::vector<Date> pillar_dates, time::DayCountFraction day_count)
    : reference_date_(reference_date),
      hazards_(std::move(hazards)),
      pillar_dates_(std::move(pillar_dates)),
      day_count_(day_count) {}

std::expected<IsdaSurvivalCurve, CreditCurveError> IsdaSurvivalCurve::create(
    Date reference_date, std::vector<ActiveReal> segment_hazard_rates, std::vector<Date> pillar_dates,
    time::DayCountFraction day_count) {
    using Kind = CreditCurveError::Kind;
    // Lengths are compared first, so hazards given without dates report a mismatch, and NoPillars
    // means that both lists are empty. That check must in turn come before front() is read.
    if (segment_hazard_rates.size() != pillar_dates.size()) return std::unexpected(CreditCurveError{Kind::LengthMismatch});
    if (pillar_dates.empty()) return std::unexpected(CreditCurveError{Kind::NoPillars});
    // A pillar on the reference date is refused too, since the first segment would have no days.
    if (pillar_dates.front() <= reference_date) return std::unexpected(CreditCurveError{Kind::PrecedesReference});
    for (std::size_t i = 1; i < pillar_dates.size(); ++i) {
        // Strict order is what the binary searches below rely on, and it rules out two hazards
        // ending on the same day.
        if (pillar_dates[i] <= pillar_dates[i - 1]) return std::unexpected(CreditCurveError{Kind::NotAscending});
    }
    for (const ActiveReal& h : segment_hazard_rates) {
        // Only finiteness is tested, so a negative hazard is accepted here and makes the survival
        // rise over its segment.
        if (!std::isfinite(h.value())) return std::unexpected(CreditCurveError{Kind::NonFiniteHazard});
    }
    return IsdaSurvivalCurve(reference_date, std::move(segment_hazard_rates), std::move(pillar_dates), day_count);
}

std::expected<IsdaSurvivalCurve, CreditCurveError> IsdaSurvivalCurve::create(
    Date reference_date, const std::vector<double>& segment_hazard_rates, std::vector<Date> pillar_dates,
    time::DayCountFraction day_count) {
    // Plain numbers become ActiveReal values without tape inputs, and the other overload does all
    // the checking.
    return create(reference_date, std::vector<ActiveReal>(segment_hazard_rates.begin(), segment_hazard_rates.end()),
                  std::move(pillar_dates), day_count);
}

std::vector<ActiveReal> IsdaSurvivalCurve::cumulative_hazards() const {
    // Year fractions are taken segment by segment, so under a day count that
    // is not additive the sum differs from one fraction from the reference date.
    const std::size_t n = hazards_.size();
    std::vector<ActiveReal> cumulative;
    cumulative.reserve(n);
    Date previous = reference_date_;
    ActiveReal sum(0.0);
    for (std::size_t i = 0; i < n; ++i) {
        sum = sum + hazards_[i] * ActiveReal(day_count_.year_fraction(previous, pillar_dates_[i]));
        cumulative.push_back(sum);
        previous = pillar_dates_[i];
    }
    return cumulative;
}

// Adds the partial segment to the sum at the last pillar before the date. With pillars at 365 and
// 730 days and sums 0.01 and 0.03, day 438 has g = 1 and reads 0.01 + 0.02 x 73/365 = 0.014.
ActiveReal IsdaSurvivalCurve::cumulative_hazard_at(const std::vector<ActiveReal>& cumulative, Date date) const {
    const std::size_t n = cumulative.size();
    if (n == 0) return hazards_.front() * ActiveReal(day_count_.year_fraction(reference_date_, date));
    // g = the number of pillars strictly before the date.
    const auto g = static_cast<std::size_t>(
        std::lower_bound(pillar_dates_.begin(), pillar_dates_.begin() + static_cast<std::ptrdiff_t>(n), date) -
        pillar_dates_.begin());
    // A date on a pillar takes the stored sum as it is, with no further segment to add.
    if (g < n && pillar_dates_[g] == date) return cumulative[g];
    if (g == 0) return hazards_[0] * ActiveReal(day_count_.year_fraction(reference_date_, date)) + ActiveReal(0.0);
    // Past the last pillar g equals n, which is no valid hazard index, so the last hazard is used:
    // in the example above day 1095 reads 0.03 + 0.02 = 0.05.
    const std::size_t segment = std::min(g, n - 1);
    return cumulative[g - 1] + hazards_[segment] * ActiveReal(day_count_.year_fraction(pillar_dates_[g - 1], date));
}

DefaultTermStructure::Result IsdaSurvivalCurve::survival_probability(Date date) const {
    if (auto ok = credit_detail::check_on_or_after("IsdaSurvivalCurve::survival_probability", date, reference_date_);
        !ok) {
        return std::unexpected(ok.error());
    }
    // Exactly 1 with no link to any hazard, and the sums need not be built for it.
    if (date == reference_date_) return ActiveReal(1.0);
    const CumulativeHazards cumulative = cum_hazard_.get_or_compute(
        [this] { return std::make_shared<const std::vector<ActiveReal>>(cumulative_hazards()); });
    return exp(-cumulative_hazard_at(*cumulative, date));
}

DefaultTermStructure::Result IsdaSurvivalCurve::log_survival_probability(Date date) const {
    if (auto ok = credit_detail::check_on_or_after("IsdaSurvivalCurve::log_survival_probability", date,
                                                   reference_date_);
        !ok) {
        return std::unexpected(ok.error());
    }
    // The log counterpart of a survival of 1. Other dates return the negated sum directly, which
    // stays finite where its exponential would round to zero.
    if (date == reference_date_) return ActiveReal(0.0);
    const CumulativeHazards cumulative = cum_hazard_.get_or_compute(
        [this] { return std::make_shared<const std::vector<ActiveReal>>(cumulative_hazards()); });
    return -cumulative_hazard_at(*cumulative, date);
}

// Walks the pillars once alongside the dates instead of searching for each. The dates are not
// checked here: one that came after a later date could be read from the wrong segment, because g
// never moves back.
void IsdaSurvivalCurve::survival_probabilities(std::span<const Date> dates, std::vector<ActiveReal>& out) const {
    out.clear();
    const CumulativeHazards cumulative = cum_hazard_.get_or_compute(
        [this] { return std::make_shared<const std::vector<ActiveReal>>(cumulative_hazards()); });
    const std::vector<ActiveReal>& cum = *cumulative;
    const std::size_t n = cum.size();
    std::size_t g = 0;  // pillars strictly before the date; dates ascend, so it only moves forward
    for (const Date date : dates) {
        if (date == reference_date_) {
            out.emplace_back(1.0);
            continue;
        }
        while (g < n && pillar_dates_[g] < date) ++g;
        // exp(-(cum[g-1] + h * tau)) as one statement over the cumulative hazard and the segment's hazard.
        const std::size_t segment = std::min(g, n - 1);
        // On a pillar the sum already includes the whole segment ending there, so tau is zero and
        // nothing is added for the hazard.
        const bool on_pillar = g < n && pillar_dates_[g] == date;
        const double tau = on_pillar ? 0.0 : day_count_.year_fraction(g == 0 ? reference_date_ : pillar_dates_[g - 1], date);
        // The sum at the pillar where the partial segment starts, or zero in the first segment,
        // which starts at the reference date.
        const ActiveReal base = on_pillar ? cum[g] : g == 0 ? ActiveReal(0.0) : cum[g - 1];
        const ActiveReal& h = hazards_[segment];
        const double value = std::exp(-(base.value() + h.value() * tau));
        const std::array<ActiveReal, 2> operands{base, h};
        // Derivatives of exp(-(base + h x tau)) by base and by h. With base 0.01, h 0.02 and tau
        // 0.2 the value is about 0.9861 and the partials are -0.9861 and -0.1972. On a pillar the
        // hazard acts through base alone, so its own partial is zero.
        const std::array<double, 2> partials{-value, on_pillar ? 0.0 : -value * tau};
        // A statement is recorded only when an operand has a slot and a tape is active; otherwise
        // the result is a plain number.
        out.push_back((base.has_slot() || h.has_slot()) && active_tape_or_null() != nullptr
                          ? linearized(value, operands, partials)
                          : ActiveReal(value));
    }
}

DefaultTermStructure::Result IsdaSurvivalCurve::hazard_rate(Date date) const {
    if (auto ok = credit_detail::check_on_or_after("IsdaSurvivalCurve::hazard_rate", date, reference_date_); !ok) {
        return std::unexpected(ok.error());
    }
    const std::size_t n = pillar_dates_.size();
    // Finds the first pillar on or after the date, so a pillar date reads the segment that ends on
    // it. With pillars at 365 and 730 days, day 365 reads the first hazard and day 366 the second.
    const auto first_on_or_after = static_cast<std::size_t>(
        std::lower_bound(pillar_dates_.begin(), pillar_dates_.end(), date) - pillar_dates_.begin());
    // A date past the last pillar has no segment of its own and takes the last hazard.
    const std::size_t k = first_on_or_after < n ? first_on_or_after : n - 1;
    return hazards_[k];
}

std::vector<std::pair<Date, double>> IsdaSurvivalCurve::nodes() const {
    std::vector<std::pair<Date, double>> out;
    out.reserve(hazards_.size());
    // Each pillar is paired with the hazard of the segment ending there, not with a survival
    // probability, and as a plain value without its slot.
    for (std::size_t i = 0; i < hazards_.size(); ++i) out.emplace_back(pillar_dates_[i], hazards_[i].value());
    return out;
}

std::vector<ActiveReal> IsdaSurvivalCurve::register_pillars_as_inputs() {
    for (ActiveReal& h : hazards_) h = register_fresh(h);
    // Must accompany any change to hazards_. Sums kept from before would not depend on the new
    // slots, so survival read from them would give these inputs no sensitivity.
    cum_hazard_.bump();
    return hazards_;
}

std::optional<std::vector<PillarRiskRow>> IsdaSurvivalCurve::risk_contributions(const Tape& tape) const {
    if (hazards_.empty()) return std::vector<PillarRiskRow>{};
    // The first hazard answers for all of them, since registration gives every hazard a slot in
    // the same call.
    if (!hazards_.front().has_slot()) return std::nullopt;
    std::vector<PillarRiskRow> rows;
    rows.reserve(hazards_.size());
    for (std::size_t i = 0; i < hazards_.size(); ++i) {
        // Rows follow pillar order, the order in which registration returned the inputs, so index
        // i means the same hazard in both.
        rows.push_back({i, pillar_dates_[i], adjoint_of(tape, hazards_[i])});
    }
    return rows;
}

OwnedDefaultCurve IsdaSurvivalCurve::clone_box() const { return std::make_unique<IsdaSurvivalCurve>(*this); }

std::string IsdaSurvivalCurve::debug() const {
    return fmt::format(
        "IsdaSurvivalCurve {{ reference_date: {}, segment_hazard_rates: {}, pillar_dates: {}, day_count: {}, "
        "cum_hazard: {} }}",
        reference_date_.to_string(), debug_active_list(hazards_), debug_date_list(pillar_dates_), day_count_.debug(),
        cum_hazard_.debug());
}

}  // namespace zadezozad::curves
