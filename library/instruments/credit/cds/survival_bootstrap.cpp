#include "instruments/credit/cds/survival_bootstrap.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/number_text.hpp"
#include "curves/calibration_core/normal_equations.hpp"
#include "instruments/credit/cds/cds_measures.hpp"

namespace zadezozad::instruments::credit {

namespace {

using curves::BootstrapError;

constexpr double kTolerance = 1e-12;
constexpr int kMaxSteps = 64;
constexpr int kMaxPasses = 4;
constexpr std::size_t kMaxHelpers = 1000;

CreditError failed(const BootstrapError& e) { return CreditError::of(e.display()); }

// The helpers by maturity, stable, checked strictly ascending from the reference date.
std::expected<std::vector<const CdsRateHelper*>, CreditError> sorted(Date reference_date,
                                                                      std::span<const CdsRateHelper> helpers) {
    if (helpers.empty()) return std::unexpected(failed(BootstrapError::no_helpers()));
    // Every quote's solve values a contract over all earlier pillars: the work grows with the square.
    if (helpers.size() > kMaxHelpers) {
        return std::unexpected(
            CreditError::of(fmt::format("a survival curve takes at most {} quotes; got {}", kMaxHelpers, helpers.size())));
    }
    std::vector<const CdsRateHelper*> order;
    order.reserve(helpers.size());
    for (const auto& h : helpers) {
        // A quote taken on another day values a different contract (its
        // step-in and accrual start move with the trade date).
        if (h.trade_date != reference_date) {
            return std::unexpected(CreditError::of(
                fmt::format("the CDS {} was taken on {}, not on the curve's reference date {}", h.describe(),
                            h.trade_date.to_string(), reference_date.to_string())));
        }
        order.push_back(&h);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const CdsRateHelper* a, const CdsRateHelper* b) { return a->pillar_date() < b->pillar_date(); });
    if (order.front()->pillar_date() < reference_date) {
        return std::unexpected(failed(BootstrapError::unsorted_maturities()));
    }
    for (std::size_t i = 1; i < order.size(); ++i) {
        if (order[i]->pillar_date() <= order[i - 1]->pillar_date()) {
            return std::unexpected(failed(BootstrapError::unsorted_maturities()));
        }
    }
    return order;
}

std::expected<curves::IsdaSurvivalCurve, CreditError> make_curve(Date reference_date, const std::vector<double>& hazards,
                                                                 const std::vector<Date>& pillars) {
    auto curve = curves::IsdaSurvivalCurve::create(reference_date, hazards, pillars);
    if (!curve) return std::unexpected(CreditError::of(curve.error().display()));
    return std::move(*curve);
}

std::expected<curves::IsdaSurvivalCurve, CreditError> solve(Date reference_date,
                                                            const std::vector<const CdsRateHelper*>& order,
                                                            const curves::YieldCurve& discount, double recovery) {
    const std::size_t n = order.size();
    std::vector<Date> pillars(n);
    std::vector<double> hazards(n);
    for (std::size_t i = 0; i < n; ++i) {
        pillars[i] = order[i]->pillar_date();
        const double coupon = order[i]->cds.spread.value();
        hazards[i] = std::max(std::max(coupon, 1e-4) / (1.0 - recovery), 1e-7);
    }
    CdsLegPlan plan;
    // A quote maturing on a weekend reads survival to the day before its
    // Monday payment, a day or two into the next pillar's piece: the pillars
    // are solved in order, then again until no quote moves.
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        bool moved = false;
        for (std::size_t i = 0; i < n; ++i) {
            const CdsRateHelper& helper = *order[i];
            // The quote's grid and discount factors do not move while its hazard does.
            plan.prepare(helper.cds, discount, pillars);
            auto settlement = quote_settlement(helper.cds, discount.reference_date());
            if (!settlement) return std::unexpected(CreditError::pricing(settlement.error()));
            const double offset = (helper.cds.spread.value() * settlement->rebate * helper.cds.notional -
                                   (helper.kind == CdsRateHelper::Kind::Upfront ? helper.points : 0.0)) *
                                  settlement_discount(discount, settlement->date).value();
            bool solved = false;
            for (int step = 0; step < kMaxSteps && !solved; ++step) {
                // Only hazard i moves in this solve, so only it takes a slot and
                // the recording holds only what depends on it.
                auto outcome = with_recording_tape([&](Tape& tape) -> std::expected<std::pair<double, double>, CreditError> {
                    std::vector<ActiveReal> active(hazards.begin(), hazards.end());
                    active[i] = ActiveReal::on_slot(hazards[i], tape.register_input());
                    auto curve = curves::IsdaSurvivalCurve::create(reference_date, std::move(active), pillars);
                    if (!curve) return std::unexpected(CreditError::of(curve.error().display()));
                    auto legs = plan.legs(helper.cds, *curve, recovery);
                    if (!legs) return std::unexpected(CreditError::pricing(legs.error()));
                    ActiveReal residual = legs->buyer_pv() + ActiveReal(offset);
                    if (std::fabs(residual.value()) < kTolerance) return std::pair{residual.value(), 1.0};
                    if (!residual.has_slot()) return std::pair{residual.value(), 0.0};
                    seed_and_sweep(tape, residual);
                    return std::pair{residual.value(), tape.adjoint(curve->segment_hazard_rates()[i].slot())};
                });
                if (!outcome) return std::unexpected(CreditError::of(outcome.error().display()));
                if (!*outcome) return std::unexpected(outcome->error());
                const auto [residual, derivative] = **outcome;
                if (std::fabs(residual) < kTolerance) {
                    solved = true;
                    break;
                }
                // A flat, infinite or undefined slope has no Newton step.
                if (!std::isfinite(residual) || derivative == 0.0 || !std::isfinite(derivative)) break;
                hazards[i] -= residual / derivative;
                moved = true;
                if (!std::isfinite(hazards[i])) break;
            }
            if (!solved) {
                return std::unexpected(CreditError::of(
                    fmt::format("{}: {}", failed(BootstrapError::not_converged(pillars[i])).text, helper.describe())));
            }
            if (hazards[i] < -1e-12) {
                return std::unexpected(CreditError::of(fmt::format(
                    "{}: {}", failed(BootstrapError::negative_hazard(pillars[i], hazards[i])).text, helper.describe())));
            }
        }
        if (!moved) break;
    }
    return make_curve(reference_date, hazards, pillars);
}

}  // namespace

std::expected<curves::IsdaSurvivalCurve, CreditError> bootstrap_survival_curve(Date reference_date,
                                                                                std::span<const CdsRateHelper> helpers,
                                                                                const curves::YieldCurve& discount,
                                                                                double recovery) {
    if (!(recovery >= 0.0 && recovery < 1.0)) {
        return std::unexpected(
            CreditError::of(fmt::format("market recovery {} outside [0, 1)", core::plain_decimal(recovery))));
    }
    auto order = sorted(reference_date, helpers);
    if (!order) return std::unexpected(order.error());
    return solve(reference_date, *order, discount, recovery);
}

std::expected<std::pair<curves::IsdaSurvivalCurve, curves::CalibrationJacobian>, CreditError>
bootstrap_survival_curve_with_jacobian(Date reference_date, std::span<const CdsRateHelper> helpers,
                                       const curves::YieldCurve& discount, double recovery,
                                       const std::string& entity) {
    if (!(recovery >= 0.0 && recovery < 1.0)) {
        return std::unexpected(
            CreditError::of(fmt::format("market recovery {} outside [0, 1)", core::plain_decimal(recovery))));
    }
    auto order = sorted(reference_date, helpers);
    if (!order) return std::unexpected(order.error());
    auto curve = solve(reference_date, *order, discount, recovery);
    if (!curve) return std::unexpected(curve.error());
    const std::size_t n = order->size();

    // A[i][j] = dq_i / dh_j from one recording of every model quote.
    auto recorded = with_recording_tape([&](Tape& tape) -> std::expected<curves::Matrix, CreditError> {
        curves::IsdaSurvivalCurve copy = *curve;
        const std::vector<ActiveReal> inputs = copy.register_pillars_as_inputs();
        std::vector<ActiveReal> quotes;
        quotes.reserve(n);
        for (const CdsRateHelper* h : *order) {
            auto q = helper_model_quote(*h, discount, copy, recovery);
            if (!q) return std::unexpected(CreditError::pricing(q.error()));
            quotes.push_back(*q);
        }
        curves::Matrix a(n, std::vector<double>(n, 0.0));
        for (std::size_t i = 0; i < n; ++i) {
            if (!quotes[i].has_slot()) continue;
            tape.zero_adjoints();
            seed_and_sweep(tape, quotes[i]);
            for (std::size_t j = 0; j < n; ++j) a[i][j] = tape.adjoint(inputs[j].slot());
        }
        return a;
    });
    if (!recorded) return std::unexpected(CreditError::of(recorded.error().display()));
    if (!*recorded) return std::unexpected(recorded->error());
    const curves::Matrix& a = **recorded;
    const curves::Matrix normal = curves::normal_matrix(a, n);
    const auto factor = curves::cholesky(normal);
    if (!factor) return std::unexpected(failed(BootstrapError::not_converged((*order)[0]->pillar_date())));
    std::vector<std::vector<double>> matrix(n, std::vector<double>(n, 0.0));
    for (std::size_t e = 0; e < n; ++e) {
        const std::vector<double> x = factor->solve(a[e]);
        for (std::size_t k = 0; k < n; ++k) matrix[k][e] = x[k];
    }
    std::vector<curves::CalibrationJacobian::RowLabel> labels;
    std::vector<double> quote_values;
    labels.reserve(n);
    for (const CdsRateHelper* h : *order) {
        labels.emplace_back(curves::CurveRole{curves::CurveRole::Kind::Credit, entity}, h->pillar_date());
        quote_values.push_back(h->quote);
    }
    curves::CalibrationJacobian jacobian(std::move(matrix), labels, labels,
                                         std::vector<std::optional<time::Period>>(n), std::move(quote_values));
    return std::pair{std::move(*curve), std::move(jacobian)};
}

}  // namespace zadezozad::instruments::credit
