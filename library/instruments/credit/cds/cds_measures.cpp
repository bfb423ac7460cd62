/*
 * Turns the leg values of cds_legs into a contract's value, annuity, fair quotes and risk numbers,
 * and into the residual and model quote of a calibration helper. Settlements are looked up as of
 * the discount curve's reference date, and failures come back as error values. Hazard and pillar
 * sensitivities come from recording one valuation on a tape and sweeping it backwards.
 * cs01_by_quote then carries the pillar gradient to market quotes through the calibration
 * Jacobian, and recovery01_total combines those rows with recovery01.
 */
#include "instruments/credit/cds/cds_measures.hpp"

#include <fmt/format.h>

#include "instruments/credit/cds/shifted_hazard_curve.hpp"

namespace zadezozad::instruments::credit {

namespace {

using market::PricingError;

// Bridges the two error types: the value is moved through unchanged and a PricingError is wrapped
// as a CreditError, so the risk functions can call the pricing ones.
template <class T>
std::expected<T, CreditError> lift(std::expected<T, PricingError>&& r) {
    if (!r) return std::unexpected(CreditError::pricing(r.error()));
    return std::move(*r);
}

// Settles the recovery before any leg is valued, so a recovery that cannot be resolved is reported
// ahead of curve errors. recovery_out, when given, receives the rate the legs were valued with; it
// is left untouched if resolving fails.
std::expected<CdsLegs, PricingError> legs_at(const CdsStatic& cds, const curves::YieldCurve& discount,
                                             const curves::DefaultTermStructure& survival,
                                             std::optional<double> market_recovery, double* recovery_out = nullptr) {
    auto r = cds.resolve_recovery(market_recovery);
    if (!r) return std::unexpected(r.error());
    if (recovery_out) *recovery_out = *r;
    return cds_legs(cds, discount, survival, *r);
}

// (premium + accrual) per unit coupon from legs already valued.
std::expected<ActiveReal, PricingError> annuity_from(const CdsStatic& cds, const CdsLegs& legs,
                                                     const curves::YieldCurve& discount,
                                                     const curves::DefaultTermStructure& survival) {
    // Both legs are proportional to the spread, so dividing it out gives the annuity without a
    // second valuation: 400,000 of premium and accrual at a spread of 0.01 is an annuity of
    // 40,000,000. It is a currency amount that scales with the notional.
    if (cds.spread.value() != 0.0) return (legs.premium + legs.accrual) / cds.spread;
    // At a zero spread both legs vanish and the ratio would be 0/0, so a copy of the contract is
    // valued at a spread of one. Recovery can be zero here because it enters only the protection
    // leg, which is not used.
    CdsStatic unit = cds;
    unit.spread = ActiveReal(1.0);
    auto u = cds_legs(unit, discount, survival, 0.0);
    if (!u) return std::unexpected(u.error());
    return u->premium + u->accrual;
}

}  // namespace

std::expected<ActiveReal, PricingError> cds_npv(const CdsStatic& cds, const curves::YieldCurve& discount,
                                                const curves::DefaultTermStructure& survival,
                                                std::optional<double> market_recovery) {
    // The legs are summed from the buyer's view and the settlement cash is added in the same view;
    // the side is applied once, at the end.
    auto legs = legs_at(cds, discount, survival, market_recovery);
    if (!legs) return std::unexpected(legs.error());
    ActiveReal value = legs->buyer_pv();
    // The upfront and the contract's rebate count until they are paid.
    if (const auto settlement = pending_settlement(cds, discount.reference_date())) {
        // The buyer receives the rebate of accrued premium and pays the upfront. With notional
        // 10,000,000, spread 0.01, rebate 0.1 and upfront 0.02, this is 10,000 - 200,000 =
        // -190,000 before discounting.
        const ActiveReal cash = cds.spread * ActiveReal(settlement->rebate * cds.notional) -
                                ActiveReal(cds.upfront * cds.notional);
        value = value + cash * settlement_discount(discount, settlement->date);
    }
    return cds.side == SwapSide::Payer ? value : -value;
}

// Needs no recovery from the caller, since only the premium and accrual legs are used. The
// settlement rebate is not deducted here; fair_spread_with does that for itself.
std::expected<ActiveReal, PricingError> risky_annuity(const CdsStatic& cds, const curves::YieldCurve& discount,
                                                      const curves::DefaultTermStructure& survival) {
    auto legs = cds_legs(cds, discount, survival, 0.0);
    if (!legs) return std::unexpected(legs.error());
    return annuity_from(cds, *legs, discount, survival);
}

namespace {

// The protection leg and the risky annuity, valued once.
struct QuoteLegs {
    ActiveReal protection;
    ActiveReal annuity;
};

std::expected<QuoteLegs, PricingError> quote_legs(const CdsStatic& cds, const curves::YieldCurve& discount,
                                                  const curves::DefaultTermStructure& survival,
                                                  std::optional<double> market_recovery) {
    auto legs = legs_at(cds, discount, survival, market_recovery);
    if (!legs) return std::unexpected(legs.error());
    auto annuity = annuity_from(cds, *legs, discount, survival);
    if (!annuity) return std::unexpected(annuity.error());
    return QuoteLegs{legs->protection, *annuity};
}

}  // namespace

// Solves for the spread s at which the clean value is zero: protection - s x annuity + s x rebate
// = 0, so the discounted rebate comes off the annuity. With protection 400,000, annuity 41,000,000
// and rebate 1,000,000, s is 400,000 / 40,000,000 = 0.01.
std::expected<ActiveReal, PricingError> fair_spread_with(const CdsStatic& cds, const curves::YieldCurve& discount,
                                                         const curves::DefaultTermStructure& survival,
                                                         std::optional<double> market_recovery) {
    auto q = quote_legs(cds, discount, survival, market_recovery);
    if (!q) return std::unexpected(q.error());
    auto settlement = quote_settlement(cds, discount.reference_date());
    if (!settlement) return std::unexpected(settlement.error());
    const ActiveReal rebate =
        ActiveReal(settlement->rebate * cds.notional) * settlement_discount(discount, settlement->date);
    return fair_spread_ratio(q->protection, q->annuity - rebate, "CDS", discount.reference_date(), cds.maturity_date);
}

// Gives a currency amount, not a fraction of notional, and takes no account of the contract's own
// upfront. Dividing by the settlement discount restates today's value as cash on the settlement
// date; the rebate is paid that same day, so it is added undiscounted. With a discount of 1,
// protection 500,000, coupons worth 400,000 and a rebate of 10,000, the result is 110,000.
std::expected<ActiveReal, PricingError> fair_upfront_with(const CdsStatic& cds, const curves::YieldCurve& discount,
                                                          const curves::DefaultTermStructure& survival,
                                                          std::optional<double> market_recovery) {
    auto q = quote_legs(cds, discount, survival, market_recovery);
    if (!q) return std::unexpected(q.error());
    auto settlement = quote_settlement(cds, discount.reference_date());
    if (!settlement) return std::unexpected(settlement.error());
    // An amount paid on the cash settlement date, as the standard model quotes it.
    return (q->protection - cds.spread * q->annuity) / settlement_discount(discount, settlement->date) +
           cds.spread * ActiveReal(settlement->rebate * cds.notional);
}

// Protection is proportional to 1 - R, so with the survival curve held fixed its slope in R is
// -protection / (1 - R), and no second valuation is needed. Protection of 600,000 at R = 0.4 gives
// -1,000,000 per unit of recovery. This is the buyer's view, with no side applied.
std::expected<ActiveReal, PricingError> recovery01(const CdsStatic& cds, const curves::YieldCurve& discount,
                                                   const curves::DefaultTermStructure& survival,
                                                   std::optional<double> market_recovery) {
    double r = 0.0;
    auto legs = legs_at(cds, discount, survival, market_recovery, &r);
    if (!legs) return std::unexpected(legs.error());
    return -legs->protection / ActiveReal(1.0 - r);
}

// Differentiates the buyer's leg value in a hazard shift, taken at a shift of zero, instead of
// repricing on a bumped curve. Settlement cash is left out because it does not depend on hazards.
std::expected<double, CreditError> cs01(const CdsStatic& cds, const curves::YieldCurve& discount,
                                        const curves::DefaultTermStructure& survival,
                                        std::optional<double> market_recovery) {
    auto r = cds.resolve_recovery(market_recovery);
    if (!r) return std::unexpected(CreditError::pricing(r.error()));
    auto out = with_recording_tape([&](Tape& tape) -> std::expected<double, CreditError> {
        // The shift must be a registered input before the legs are valued, or the tape would hold
        // no path from the value back to it.
        const ActiveReal shift = ActiveReal::on_slot(0.0, tape.register_input());
        const ShiftedHazardCurve shifted(survival.clone_box(), shift);
        auto legs = cds_legs(cds, discount, shifted, *r);
        if (!legs) return std::unexpected(CreditError::pricing(legs.error()));
        ActiveReal pv = legs->buyer_pv();
        // A value without a slot does not depend on the shift, so there is nothing to seed and the
        // sensitivity is zero.
        if (!pv.has_slot()) return 0.0;
        seed_and_sweep(tape, pv);
        // The adjoint is per unit of hazard; 1e-4 scales it to one basis point.
        return tape.adjoint(shift.slot()) * 1e-4;
    });
    // Two layers of failure: a failure of the tape itself is converted here, while an error from
    // the valuation travels inside *out and is returned as it is.
    if (!out) return std::unexpected(CreditError::of(out.error().display()));
    return *out;
}

// Chain rule in two steps: g[k] is the derivative of the buyer's value in pillar k, and
// matrix[k][e] that of pillar k in quote e. The rows follow the Jacobian's column order, carry the
// contract's side, and are not scaled to a basis point.
std::expected<std::vector<std::pair<Date, double>>, CreditError> cs01_by_quote(
    const CdsStatic& cds, const curves::YieldCurve& discount, const curves::IsdaSurvivalCurve& survival,
    const curves::CalibrationJacobian& jacobian, std::optional<double> market_recovery) {
    auto r = cds.resolve_recovery(market_recovery);
    if (!r) return std::unexpected(CreditError::pricing(r.error()));
    const auto& matrix = jacobian.matrix();
    const std::size_t pillars = survival.pillar_dates().size();
    const std::size_t columns = jacobian.col_labels().size();
    // Checked before any valuation because the final loop indexes matrix[k][e] directly. Extra
    // rows or columns are tolerated and ignored.
    bool fits = matrix.size() >= pillars;
    for (std::size_t k = 0; fits && k < pillars; ++k) fits = matrix[k].size() >= columns;
    if (!fits) {
        return std::unexpected(CreditError::of(fmt::format(
            "the Jacobian does not fit this curve: it needs a row for each of the curve's {} pillars, each with an "
            "entry for each of its {} quotes",
            pillars, columns)));
    }
    auto out = with_recording_tape([&](Tape& tape) -> std::expected<std::vector<double>, CreditError> {
        // Works on a copy, since the caller's curve is const and the registered pillars belong to
        // this tape. Registration has to come before cds_legs so that the legs are recorded
        // against the pillars.
        curves::IsdaSurvivalCurve copy = survival;
        copy.register_pillars_as_inputs();
        auto legs = cds_legs(cds, discount, copy, *r);
        if (!legs) return std::unexpected(CreditError::pricing(legs.error()));
        ActiveReal pv = legs->buyer_pv();
        std::vector<double> g(pillars, 0.0);
        if (!pv.has_slot()) return g;
        seed_and_sweep(tape, pv);
        // Pillars without a reported contribution keep the zero they were initialised with.
        if (auto rows = copy.risk_contributions(tape)) {
            for (const auto& row : *rows) g[row.index] = row.value;
        }
        return g;
    });
    if (!out) return std::unexpected(CreditError::of(out.error().display()));
    if (!*out) return std::unexpected(out->error());
    const std::vector<double>& g = **out;
    const double sign = cds.side_sign();
    std::vector<std::pair<Date, double>> rows;
    rows.reserve(columns);
    for (std::size_t e = 0; e < columns; ++e) {
        double v = 0.0;
        // For g = {2, 3} and a column {0.5, 0.1}, v = 2 x 0.5 + 3 x 0.1 = 1.3.
        for (std::size_t k = 0; k < pillars; ++k) v += g[k] * matrix[k][e];
        rows.emplace_back(jacobian.col_labels()[e].second, sign * v);
    }
    return rows;
}

// Recovery sensitivity with the market quotes held fixed, so the curve recalibrates as recovery
// moves. To the direct effect it adds, for each helper, the quote move that has the same effect on
// the curve as the recovery change, times the contract's sensitivity to that quote.
std::expected<double, CreditError> recovery01_total(const CdsStatic& cds, const curves::YieldCurve& discount,
                                                    const curves::IsdaSurvivalCurve& survival,
                                                    const curves::CalibrationJacobian& jacobian,
                                                    std::span<const CdsRateHelper> helpers,
                                                    std::optional<double> market_recovery) {
    auto r = cds.resolve_recovery(market_recovery);
    if (!r) return std::unexpected(CreditError::pricing(r.error()));
    auto direct = lift(recovery01(cds, discount, survival, market_recovery));
    if (!direct) return std::unexpected(direct.error());
    auto by_quote = cs01_by_quote(cds, discount, survival, jacobian, market_recovery);
    if (!by_quote) return std::unexpected(by_quote.error());
    // Helper i is paired with row i by position. Only the count is compared, so the order is the
    // caller's to keep.
    if (helpers.size() != by_quote->size()) {
        return std::unexpected(CreditError::of(
            "recovery01_total: helpers must be the ones that calibrated this curve, in the Jacobian's column order"));
    }
    const Date valuation = discount.reference_date();
    // Only the direct term needs the side; the rows of cs01_by_quote already carry it.
    double total = cds.side_sign() * direct->value();
    for (std::size_t i = 0; i < helpers.size(); ++i) {
        const CdsRateHelper& helper = helpers[i];
        auto legs = lift(cds_legs(helper.cds, discount, survival, *r));
        if (!legs) return std::unexpected(legs.error());
        // The helper's clean value moves with its own quote by d_i.
        auto settlement = quote_settlement(helper.cds, valuation);
        if (!settlement) return std::unexpected(CreditError::pricing(settlement.error()));
        const double settled = settlement_discount(discount, settlement->date).value();
        // For an upfront helper the points enter helper_residual as -points x discount, so the
        // derivative is minus the discount factor.
        double d = -settled;
        if (helper.kind == CdsRateHelper::Kind::Spread) {
            if (helper.quote == 0.0) {
                return std::unexpected(
                    CreditError::of("recovery01_total: a zero-spread helper has no quote sensitivity"));
            }
            // Minus the annuity net of the discounted rebate, the same denominator as in
            // fair_spread_with. Dividing by the quote gives the annuity only while the helper's
            // contract carries that quote as its spread.
            d = -((legs->premium.value() + legs->accrual.value()) / helper.quote -
                  settlement->rebate * helper.cds.notional * settled);
        }
        // The residual's slope in recovery, -protection / (1 - R), over its slope d in the quote.
        // Both are negative for positive protection and annuity, so a higher recovery then acts on
        // the curve like a higher quote.
        const double m = -legs->protection.value() / ((1.0 - *r) * d);
        total += (*by_quote)[i].second * m;
    }
    return total;
}

// The helper's clean value to the buyer at its quote, zero when the survival curve reprices it.
// Recovery is used as given, without resolve_recovery.
std::expected<ActiveReal, PricingError> helper_residual(const CdsRateHelper& helper, const curves::YieldCurve& discount,
                                                        const curves::DefaultTermStructure& survival, double recovery) {
    auto legs = cds_legs(helper.cds, discount, survival, recovery);
    if (!legs) return std::unexpected(legs.error());
    auto settlement = quote_settlement(helper.cds, discount.reference_date());
    if (!settlement) return std::unexpected(settlement.error());
    ActiveReal settled = helper.cds.spread * ActiveReal(settlement->rebate * helper.cds.notional);
    if (helper.kind == CdsRateHelper::Kind::Upfront) settled = settled - ActiveReal(helper.points);
    return legs->buyer_pv() + settled * settlement_discount(discount, settlement->date);
}

// The quote the curves imply, in the helper's own terms: an upfront per unit of notional, or a
// spread. Here recovery is passed as the market recovery and so goes through resolve_recovery.
std::expected<ActiveReal, PricingError> helper_model_quote(const CdsRateHelper& helper,
                                                           const curves::YieldCurve& discount,
                                                           const curves::DefaultTermStructure& survival,
                                                           double recovery) {
    if (helper.kind == CdsRateHelper::Kind::Upfront) {
        auto u = fair_upfront_with(helper.cds, discount, survival, recovery);
        if (!u) return u;
        return *u / ActiveReal(helper.cds.notional);
    }
    return fair_spread_with(helper.cds, discount, survival, recovery);
}

std::expected<ActiveReal, PricingError> CdsStatic::npv_with(const market::PricingInputs& inputs) const {
    // Without credit data there is no survival curve to value on, so the error names the reference
    // entity whose data is needed.
    if (!inputs.credit) return std::unexpected(PricingError::keyed(PricingError::Kind::MissingCredit, reference_entity));
    return cds_npv(*this, inputs.discount, inputs.credit->curve, inputs.credit->recovery);
}

}  // namespace zadezozad::instruments::credit
