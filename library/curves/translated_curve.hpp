#pragma once

#include <expected>

#include "curves/wrapped_curve.hpp"

namespace zadezozad::curves {

// A curve moved to another valuation date keeping its discount factors at
// each calendar date, re-anchored to 1 at the new date: a later date in a
// roll, or an earlier one the base can read (a curve anchored at a spot date
// valued as of today). It bends where the base does, and is read from its
// new anchor on.
class TranslatedCurve final : public WrappedCurve {
public:
    // The new reference date must not be before the base's, nor before the
    // earliest date it reads when that comes first.
    static std::expected<TranslatedCurve, CurveError> create(CurveBox base, Date reference_date);
    // The curve as create moves it, wrapping the curve the first move started
    // from once: the translation of a translation reads the first one's base,
    // the translation of a roll is the roll of its base translated, and the
    // shocks laid between moves are carried beneath it (roll_layers.hpp). A
    // market moved and shocked day after day thus reads each curve through a
    // fixed few wrappers.
    static std::expected<CurveBox, CurveError> compose(const YieldCurve& base, Date reference_date);

    std::string debug() const override;
    Date reference_date() const override { return reference_date_; }
    Date earliest_readable_date() const override {
        return latest_of({reference_date_, base_->earliest_readable_date()});
    }
    ActiveReal discount(Date date) const override;
    ActiveReal log_discount(Date date) const override;
    CurveBox clone_box() const override { return CurveBox(new TranslatedCurve(base_->clone_box(), reference_date_)); }

private:
    TranslatedCurve(CurveBox base, Date reference_date) : WrappedCurve(std::move(base)), reference_date_(reference_date) {}

    Date reference_date_;
};

}  // namespace zadezozad::curves
