#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "market/fixing_source.hpp"

namespace zadezozad::market {

// The fixings of a valuation that projects a past reset missing from them
// rather than refusing it (a market context allowing projected past resets):
// a calibration reading its context's prints through it lets a helper in its
// period project a late print off the curve being solved, the curve the
// context then projects that print off. It reads the source it wraps.
class PastResetsProjected final : public FixingSource {
public:
    explicit PastResetsProjected(std::shared_ptr<const FixingSource> inner) : inner_(std::move(inner)) {}

    std::optional<ActiveReal> fixing(std::string_view index, Date date) const override {
        return inner_->fixing(index, date);
    }
    std::optional<ActiveReal> unpublished_fixing(std::string_view index, Date date) const override {
        return inner_->unpublished_fixing(index, date);
    }
    std::optional<ActiveReal> due_fixing(std::string_view index, Date date) const override {
        return inner_->due_fixing(index, date);
    }
    bool is_materialized(std::string_view index, Date date) const override {
        return inner_->is_materialized(index, date);
    }
    std::optional<Date> latest_print(std::string_view index) const override { return inner_->latest_print(index); }

private:
    std::shared_ptr<const FixingSource> inner_;
};

// The fixings the valuations of a market context read from its `store`:
// projecting a missing past reset where the context allows it.
inline std::shared_ptr<const FixingSource> context_valuation_fixings(std::shared_ptr<const FixingSource> store,
                                                                     bool allow_projected_past_resets) {
    if (!allow_projected_past_resets) return store;
    return std::make_shared<const PastResetsProjected>(std::move(store));
}

// Whether a valuation reading `fixings` projects a missing past reset.
inline bool projects_missing_past_resets(const FixingSource* fixings) {
    return dynamic_cast<const PastResetsProjected*>(fixings) != nullptr;
}

}  // namespace zadezozad::market
