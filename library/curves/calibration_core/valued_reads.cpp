// The dates a helper's valuation asks of its curves, read off curves that
// note every date they are asked for.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core/tape_suspension.hpp"
#include "curves/calibration_core/rate_helper.hpp"

namespace zadezozad::curves {

namespace {

// A flat curve that notes each date it is read at. It names no nodes and
// claims no log-linear pieces, so a valuation that would integrate across a
// curve's nodes reads it day by day instead: it may note more dates than a
// solved curve is read at, never fewer.
class ReadLog final : public YieldCurve {
public:
    explicit ReadLog(Date reference) : reference_(reference) {}

    std::string debug() const override { return "ReadLog"; }
    Date reference_date() const override { return reference_; }
    ActiveReal discount(Date date) const override { return ActiveReal(std::exp(log_factor(date))); }
    ActiveReal log_discount(Date date) const override { return ActiveReal(log_factor(date)); }
    ActiveReal zero_rate(Date date) const override {
        note(date);
        return ActiveReal(kRate);
    }
    ActiveReal forward_rate(Date start, Date end) const override {
        note(start);
        note(end);
        return ActiveReal(kRate);
    }
    void discount_run(Date first, std::span<double> out) const override {
        Date day = first;
        for (double& factor : out) {
            factor = std::exp(log_factor(day));
            day = day.add_days(1).value_or(day);
        }
    }
    std::vector<ActiveReal> register_pillars_as_inputs() override { return {}; }
    RiskRows risk_contributions(const Tape&) const override { return std::nullopt; }
    CurveBox clone_box() const override { return std::make_unique<ReadLog>(*this); }

    // The dates noted, ascending, each once.
    std::vector<Date> noted() const {
        std::vector<Date> dates = noted_;
        std::sort(dates.begin(), dates.end());
        dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
        return dates;
    }

private:
    static constexpr double kRate = 0.02;

    void note(Date date) const { noted_.push_back(date); }
    double log_factor(Date date) const {
        note(date);
        return -kRate * static_cast<double>(date - reference_) / 365.0;
    }

    Date reference_;
    mutable std::vector<Date> noted_;
};

}  // namespace

CurveReadBounds bounds_of(const CurveReads& reads) {
    const auto bounds = [](const std::vector<Date>& dates) -> std::optional<DateBounds> {
        if (dates.empty()) return std::nullopt;
        const auto [earliest, latest] = std::minmax_element(dates.begin(), dates.end());
        return DateBounds{*earliest, *latest};
    };
    return CurveReadBounds{bounds(reads.discount), bounds(reads.projection), bounds(reads.peer), reads.ratios_only};
}

CurveReads valued_reads(const RateHelper& helper, const HelperCurves& view) {
    const Date reference = view.discount_curve().reference_date();
    const ReadLog discount(reference);
    const ReadLog projection(reference);
    const ReadLog peer(reference);
    HelperCurves probe = view;
    probe.discount = &discount;
    probe.projection = view.projection != nullptr ? &projection : nullptr;
    probe.peer_projection = view.peer_projection != nullptr ? &peer : nullptr;
    {
        // Values only: nothing of this valuation goes on a tape.
        TapeSuspension plain;
        (void)helper.implied_quote(probe);
    }
    return CurveReads{discount.noted(), projection.noted(), peer.noted()};
}

}  // namespace zadezozad::curves
