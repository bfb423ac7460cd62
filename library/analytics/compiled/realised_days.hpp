// The realised days of a seasoned overnight coupon: compounded once from
// the pass's running products and fixing tables, with the rates a recording
// reads and what it owes each; and the places a recorded pass gives the
// tabled fixings so that coupons sharing a fixing owe it at one place.
// Reads the pass's fixing tables and the cashflows floor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "analytics/compiled/fixing_tables.hpp"
#include "analytics/daily_compounding_table.hpp"
#include "cashflows/any_cashflow.hpp"
#include "core/active_real.hpp"
#include "curves/yield_curve.hpp"

namespace zadezozad::analytics::compiled {

// What a recording needs of the running products' steps, found once per
// pass: each step's fixing's place among the tabled inputs and its w / (1 +
// r w), and how many steps up to each have no place (no tabled fixing, or
// one without a tape slot or place).
struct StepPartials {
    std::vector<std::uint32_t> place;     // by step
    std::vector<double> ratio;            // by step
    std::vector<double> rate;             // by step: the tabled fixing
    std::vector<std::uint32_t> unplaced;  // by step + 1, running

    bool places(std::size_t begin, std::size_t end, std::size_t gaps = 0) const {
        return end < unplaced.size() && unplaced[end] - unplaced[begin] == gaps;
    }
};

// The realised days of a compounded overnight coupon whose daily rule
// started before the reference date, compounded in plain numbers: the
// product, its weights, the day the projected part resumes from, and the
// rates read with d product / d r = product x w / (1 + r w) each. Off the
// recording thread a rate without a tape slot (a fixing missing from the
// tables, projected) makes the part unusable there: it is redone on the
// recording thread.
struct RealisedDays {
    double product = 1.0;
    double total = 0.0;
    Date resume;
    std::vector<ActiveReal> rates;
    std::vector<double> shares;
    bool complete = true;
    // Instead of `rates` and `shares` when every realised fixing has its
    // place: d product / d r is product x `partials->ratio` on the steps
    // [begin, end), the last one's with its own weight.
    const StepPartials* partials = nullptr;
    std::size_t begin = 0;
    std::size_t end = 0;
    double last_ratio = 0.0;
};

RealisedDays realised_days(const cashflows::OvernightCompoundedCoupon& coupon,
                           const cashflows::DailyObservationRule& rule, const curves::YieldCurve& projection,
                           const market::FixingSource& fixings, const BusinessDaySteps& steps,
                           const DailyCompoundingTable* compounding, bool need_slots,
                           std::span<const ActiveReal* const> tabled = {}, const StepPartials* partials = nullptr);

// The coupon rate from its realised days: the projected days from `resume`
// telescope into one ratio of discount factors, as the coupon computes it.
ActiveReal seasoned_overnight_rate(const cashflows::OvernightCompoundedCoupon& coupon,
                                   const cashflows::DailyObservationRule& rule, const curves::YieldCurve& projection,
                                   const RealisedDays& realised);

// The tape inputs of the tabled fixings, each given a place in the chunks'
// arrays of d value / d fixing, so coupons that share a fixing add up there
// instead of listing it once each.
class FixingPlaces {
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    explicit FixingPlaces(std::span<const FixingTable> tables) {
        std::uint32_t low = UINT32_MAX;
        std::uint32_t high = 0;
        for (const FixingTable& table : tables) {
            for (const auto& value : table.values) {
                if (!value || !value->has_slot()) continue;
                low = std::min(low, value->slot());
                high = std::max(high, value->slot());
                inputs_.push_back(*value);
            }
        }
        // The tables register their fixings one after another, so their
        // slots are nearly contiguous; a scattered set is left to the lists.
        if (inputs_.empty() || std::size_t(high - low) >= 4 * inputs_.size() + 64) {
            inputs_.clear();
            return;
        }
        first_ = low;
        place_.assign(std::size_t(high - low) + 1, kNone);
        for (std::size_t i = 0; i < inputs_.size(); ++i) place_[inputs_[i].slot() - low] = std::uint32_t(i);
    }

    std::uint32_t of(const ActiveReal& fixing) const {
        const std::uint32_t slot = fixing.slot();
        return slot >= first_ && slot - first_ < place_.size() ? place_[slot - first_] : kNone;
    }
    std::size_t size() const { return inputs_.size(); }
    const ActiveReal& input(std::size_t place) const { return inputs_[place]; }

private:
    std::uint32_t first_ = 0;
    std::vector<std::uint32_t> place_;  // by slot - first_
    std::vector<ActiveReal> inputs_;    // by place
};

// What a chunk of a recorded pass owes the tape beyond its factors: d value
// / d fixing in the reporting currency for each realised fixing a seasoned
// coupon read, by place for the tabled ones, else listed in trade order.
struct FixingPartials {
    std::vector<double> by_place;
    std::vector<ActiveReal> fixings;
    std::vector<double> partials;

    void add(const FixingPlaces& places, const ActiveReal& fixing, double partial) {
        if (const std::uint32_t place = places.of(fixing); place != FixingPlaces::kNone) {
            by_place[place] += partial;
        } else {
            fixings.push_back(fixing);
            partials.push_back(partial);
        }
    }
};

// The business-day steps of a rule's calendar, if the pass tabled them.
const BusinessDaySteps* steps_for(std::span<const BusinessDaySteps> steps, const cashflows::DailyObservationRule& rule);

// The running products of a coupon's index on its rule's calendar and day
// count, if the pass built them.
const DailyCompoundingTable* compounding_for(std::span<const std::shared_ptr<const DailyCompoundingTable>> tables,
                                             std::string_view index, const cashflows::DailyObservationRule& rule);

// A seasoned daily-rule overnight coupon, when `item` is one.
const cashflows::DailyObservationRule* seasoned_rule(const cashflows::AnyCashflow& item, Date reference);

}  // namespace zadezozad::analytics::compiled
