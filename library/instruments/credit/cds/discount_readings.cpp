#include "instruments/credit/cds/discount_readings.hpp"

#include <algorithm>
#include <atomic>

#include "core/recording_tape.hpp"

namespace zadezozad::instruments::credit {

namespace {

std::atomic<std::uint64_t> next_reading_number{1};

}  // namespace

std::uint64_t DiscountReadings::fresh_number() { return next_reading_number.fetch_add(1, std::memory_order_relaxed); }

void DiscountReadings::bind(std::uint64_t table, Date reference) {
    if (bound_ != nullptr && bound_->table_ == table) return;
    const auto at = std::find_if(kept_.begin(), kept_.end(), [&](const auto& k) { return k->table_ == table; });
    if (at != kept_.end()) {
        bound_ = at->get();
        return;
    }
    // A pass reads one table at a time, and a table's number is never used
    // again: the readings of the one before are done with.
    std::erase_if(kept_, [](const auto& k) { return k->table_ != 0; });
    if (kept_.size() == kCurves) kept_.clear();
    auto& fresh = kept_.emplace_back(std::make_shared<Kept>());
    fresh->table_ = table;
    fresh->reference_ = reference;
    bound_ = fresh.get();
}

std::shared_ptr<DiscountReadings::Kept> DiscountReadings::bind(const curves::YieldCurve& curve) {
    bound_ = nullptr;
    const Tape* tape = active_tape_or_null();
    const std::uint64_t recording = tape != nullptr ? tape->recording() : 0;
    const curves::YieldCurve* itself = &curves::unwrap_handles(curve);
    auto at = std::find_if(kept_.begin(), kept_.end(), [&](const auto& k) { return k->curve_.curve() == itself; });
    if (at == kept_.end() || !(*at)->curve_.same_curve(curve) || (*at)->tape_ != tape ||
        (*at)->recording_ != recording) {
        // A split or turns change how the days between nodes are read: such
        // a curve's readings are made afresh for each contract (a curve known
        // again passed this when its readings were first kept).
        const curves::PiecewiseDiscountCurve* base = DiscountCurveState::base_of(curve);
        if (base == nullptr || base->split() || base->pillar_count() + 1 != base->dates().size()) return nullptr;
        // Readings of a curve since changed, or of a recording since closed,
        // are never read again: the new state takes their place.
        if (at == kept_.end()) {
            std::erase_if(kept_, [&](const auto& k) { return k->table_ == 0 && k->recording_ != recording; });
            if (kept_.size() == kCurves) kept_.clear();
            at = kept_.emplace(kept_.end());
        }
        *at = std::make_shared<Kept>();
        (*at)->curve_.remember(curve);
        (*at)->tape_ = tape;
        (*at)->recording_ = recording;
        (*at)->reference_ = curve.reference_date();
    }
    bound_ = at->get();
    return *at;
}

DiscountReadings::Reading* DiscountReadings::find(Date from, Date to) {
    return bound_ != nullptr ? bound_->find(from, to) : nullptr;
}

DiscountReadings::Reading* DiscountReadings::store(Date from, Date to) {
    return bound_ != nullptr ? bound_->store(from, to) : nullptr;
}

DiscountReadings::Reading* DiscountReadings::Kept::find(Date from, Date to) {
    if (from < reference_) return nullptr;
    const auto day = std::size_t(from - reference_);
    if (day >= first_.size()) return nullptr;
    for (std::uint32_t k = first_[day]; k != kNone; k = links_[k].next) {
        if (links_[k].to == to) return &readings_[k];
    }
    return nullptr;
}

DiscountReadings::Reading* DiscountReadings::Kept::store(Date from, Date to) {
    if (from < reference_) return nullptr;
    const auto day = std::size_t(from - reference_);
    if (day >= first_.size()) first_.resize(day + 1, kNone);
    links_.push_back(Link{to, first_[day]});
    first_[day] = std::uint32_t(links_.size() - 1);
    Reading& kept = readings_.emplace_back();
    kept.number = fresh_number();
    kept.kept = true;
    return &kept;
}

}  // namespace zadezozad::instruments::credit
