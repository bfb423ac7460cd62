#include "calibration/basis_swap_helper.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "calibration/instrument_terms.hpp"
#include "calibration/leg_reads.hpp"
#include "calibration/past_prints.hpp"
#include "cashflows/any_cashflow.hpp"
#include "cashflows/leg_valuation.hpp"
#include "core/debug_f64.hpp"
#include "curves/calibration_core/calibrated_curves.hpp"

namespace zadezozad::calibration {

std::expected<BasisSwapHelper, RateHelperError> BasisSwapHelper::from_legs(
    const instruments::BasisFloatLeg& spread_leg, const instruments::BasisFloatLeg& base_leg, double notional,
    double quote, Pins pins) {
    if (auto q = decimal_quote(quote); !q) return std::unexpected(q.error());
    if (auto n = finite_input("notional", notional); !n) return std::unexpected(n.error());
    if (notional == 0.0) return std::unexpected(RateHelperError::of("notional must not be zero"));
    // Keys re-keyed by hand meet their index's curve through the canonical key too.
    auto index = index_curve_key((pins == Pins::SpreadLeg ? spread_leg : base_leg).curve_key());
    if (!index) return std::unexpected(index.error());
    auto peer = index_curve_key((pins == Pins::SpreadLeg ? base_leg : spread_leg).curve_key());
    if (!peer) return std::unexpected(peer.error());
    if (*index == *peer) {
        return std::unexpected(RateHelperError::of(fmt::format(
            "both basis legs project on the curve {}; a basis helper cannot read the curve it solves", *index)));
    }
    const auto fail = [](std::string_view leg, const instruments::InstrumentError& e) {
        auto named = e;
        named.subject = std::string(leg);
        return std::unexpected(RateHelperError::of(named.display()));
    };
    auto spread = spread_leg.build(notional);
    if (!spread) return fail("spread leg", spread.error());
    auto base = base_leg.build(notional);
    if (!base) return fail("base leg", base.error());
    auto spread_end = spread_leg.last_payment();
    if (!spread_end) return fail("spread leg", spread_end.error());
    auto base_end = base_leg.last_payment();
    if (!base_end) return fail("base leg", base_end.error());
    return BasisSwapHelper(std::move(*index), std::move(*peer), pins, std::move(*spread), std::move(*base), quote,
                           std::max(*spread_end, *base_end));
}

ActiveReal BasisSwapHelper::implied_quote(const curves::HelperCurves& curves) const {
    const curves::YieldCurve& discount = curves.discount_curve();
    const curves::YieldCurve* read = curves.peer_projection;
    if (!read && curves.peers) read = curves.peers->forward(peer_);
    // Without either, the leg read projects on the discount curve; the
    // calibration's peer check keeps ordinary solves from getting here.
    const bool pins_spread = pins_ == Pins::SpreadLeg;
    const ActiveReal spread_value =
        spread_leg_.npv(discount, pins_spread ? curves.projection : read, curves.fixings);
    const ActiveReal base_value = base_leg_.npv(discount, pins_spread ? read : curves.projection, curves.fixings);
    // The annuity of the coupons the value counts, so a coupon paid on the
    // reference date weighs in neither.
    const ActiveReal annuity = cashflows::product_surface::counted_annuity(spread_leg_.coupons().items(), discount);
    return (base_value - spread_value) / annuity;
}

curves::CurveReads BasisSwapHelper::curve_reads(const curves::HelperCurves& view) const {
    std::vector<Date> pays = floating_pay_dates(spread_leg_.coupons());
    const std::vector<Date> base = floating_pay_dates(base_leg_.coupons());
    pays.insert(pays.end(), base.begin(), base.end());
    return valued_ratio_reads(*this, view, pays);
}

std::optional<std::string> BasisSwapHelper::refusal_on(Date reference, const market::FixingSource* fixings) const {
    const auto subject = [this] {
        return fmt::format("the basis helper on {} against {} quoted {} with pillar {}", index_, peer_,
                           core::debug_f64(quote_), pillar_.to_string());
    };
    for (const instruments::SwapFloatLeg* leg : {&spread_leg_, &base_leg_}) {
        if (auto missing = missing_past_print(subject, *leg, reference, fixings)) return missing;
    }
    return std::nullopt;
}

std::string BasisSwapHelper::instrument() const {
    return fmt::format("the basis helper on {} against {} to {}", index_, peer_, pillar_.to_string());
}

namespace {

// A floating leg is its accrual boundaries and each coupon's payment date and
// year fraction: a spot swap and a forward-starting one ending together share
// an end date and nothing else.
std::string leg_terms(const instruments::SwapFloatLeg& leg) {
    std::vector<Date> pays;
    std::vector<double> taus;
    for (const cashflows::AnyCashflow& item : leg.coupons().items()) {
        if (const auto nf = cashflows::nominal_and_year_fraction(item)) {
            pays.push_back(cashflows::payment_date(item));
            taus.push_back(nf->second);
        }
    }
    return fmt::format("[{} {}paid {}]", leg.is_overnight() ? "overnight" : "term",
                       schedule_terms(leg.coupons().terms.schedule, {}), schedule_terms(pays, taus));
}

}  // namespace

std::string BasisSwapHelper::instrument_terms() const {
    // The notional scales both legs alike and leaves the spread as it is.
    return fmt::format("basis {} {} {} {} spread {} base {}", index_, peer_,
                       pins_ == Pins::SpreadLeg ? "spread" : "base", pillar_.to_string(), leg_terms(spread_leg_),
                       leg_terms(base_leg_));
}

}  // namespace zadezozad::calibration
