#include <fmt/format.h>

#include <cmath>

#include "core/number_text.hpp"
#include "instruments/credit/cds/cds_legs.hpp"
#include "instruments/credit/tranche/cdo_tranche.hpp"

namespace zadezozad::instruments::credit {

namespace {

constexpr double kLow = 1e-4;
constexpr double kHigh = 0.9995;
constexpr int kMaxEvaluations = 60;
// Per unit pool: the residual a consistent top slice leaves is rounding.
constexpr double kTopSliceTolerance = 1e-12;
// Each slice costs up to 62 valuations: a bound on the work a caller can ask for.
constexpr std::size_t kMaxSlices = 1000;

std::string slice(double attach, double detach) {
    return fmt::format("[{}, {}]", core::plain_decimal(attach), core::plain_decimal(detach));
}

CreditError invalid(const std::string& text) {
    return CreditError::of(fmt::format("invalid base-correlation calibration input: {}", text));
}

CreditError unsolvable(double attach, double detach) {
    return CreditError::of(fmt::format("no correlation in (0, 1) reprices tranche slice {}", slice(attach, detach)));
}

}  // namespace

std::expected<curves::BaseCorrelationCurve, CreditError> calibrate_base_correlation(
    const templates::CreditIndexTemplate& t, Date valuation, std::uint32_t series, std::uint32_t tenor_years,
    const std::vector<TrancheQuote>& quotes, const curves::YieldCurve& discount,
    const curves::DefaultTermStructure& index_curve, double recovery) {
    if (quotes.empty()) return std::unexpected(CreditError::of("no tranche quotes supplied"));
    if (quotes.size() > kMaxSlices) {
        return std::unexpected(invalid(fmt::format("at most {} tranche slices; got {}", kMaxSlices, quotes.size())));
    }
    if (auto ok = check_recovery(recovery); !ok) return std::unexpected(invalid(ok.error().text));
    double previous = 0.0;
    for (const TrancheQuote& q : quotes) {
        for (const auto& [field, value] : {std::pair{"running", q.running}, std::pair{"upfront", q.upfront}}) {
            if (auto ok = check_finite_term(field, value); !ok) return std::unexpected(invalid(ok.error().text));
        }
        if (!(std::fabs(q.attach - previous) <= 1e-12) || !(q.detach > q.attach)) {
            return std::unexpected(CreditError::of(fmt::format(
                "tranche slices must be adjacent from zero attachment; offending slice {}", slice(q.attach, q.detach))));
        }
        previous = q.detach;
    }
    std::vector<std::pair<double, double>> points;
    std::optional<double> previous_rho;
    for (const TrancheQuote& q : quotes) {
        auto tranche = CdoTranche::standard(t, valuation, series, SwapSide::Payer, tenor_years, 1.0, q.attach, q.detach,
                                            q.running);
        if (!tranche) return std::unexpected(invalid(tranche.error().text));
        // Rebate and upfront settle on the quote's cash settlement date.
        auto settlement = quote_settlement(tranche->cds, discount.reference_date());
        if (!settlement) return std::unexpected(CreditError::pricing(settlement.error()));
        const double settled = settlement_discount(discount, settlement->date).value();
        const double rebate = settlement->rebate * q.running * tranche->width();
        const double attach_rho = previous_rho.value_or(0.0);
        // The slice's clean value at a candidate correlation of its detachment.
        const auto objective = [&](const ActiveReal& rho) -> std::expected<ActiveReal, CreditError> {
            auto legs = tranche_legs(tranche->cds, q.attach, q.detach, discount, index_curve, recovery, rho,
                                     ActiveReal(attach_rho));
            if (!legs) return std::unexpected(CreditError::pricing(legs.error()));
            return legs->protection - legs->premium + ActiveReal((rebate - q.upfront * tranche->width()) * settled);
        };
        if (q.detach == 1.0) {
            // The base tranche of the whole pool is the pool: its value does not depend on its correlation
            // (the integration grid's wings only add noise toward 1), so the top slice is set by the previous
            // slice's correlation alone. It is consistent or not; the curve carries that correlation to 100%.
            const double carried = previous_rho.value_or(kLow);
            auto f = objective(ActiveReal(carried));
            if (!f) return std::unexpected(f.error());
            if (!(std::fabs(f->value()) < kTopSliceTolerance)) return std::unexpected(unsolvable(q.attach, q.detach));
            points.emplace_back(q.detach, carried);
            previous_rho = carried;
            continue;
        }
        auto f_low = objective(ActiveReal(kLow));
        if (!f_low) return std::unexpected(f_low.error());
        auto f_high = objective(ActiveReal(kHigh));
        if (!f_high) return std::unexpected(f_high.error());
        const double lo_value = f_low->value();
        const double hi_value = f_high->value();
        if (std::isnan(lo_value) || std::isnan(hi_value) || std::signbit(lo_value) == std::signbit(hi_value)) {
            return std::unexpected(unsolvable(q.attach, q.detach));
        }
        const bool low_sign = std::signbit(lo_value);
        double lo = kLow;
        double hi = kHigh;
        double x = std::clamp(previous_rho.value_or(0.3), kLow, kHigh);
        std::optional<double> solved;
        for (int k = 0; k < kMaxEvaluations && !solved; ++k) {
            auto step = with_recording_tape([&](Tape& tape) -> std::expected<std::pair<double, double>, CreditError> {
                const ActiveReal rho = ActiveReal::on_slot(x, tape.register_input());
                auto f = objective(rho);
                if (!f) return std::unexpected(f.error());
                ActiveReal value = *f;
                if (!value.has_slot()) return std::pair{value.value(), 0.0};
                seed_and_sweep(tape, value);
                return std::pair{value.value(), tape.adjoint(rho.slot())};
            });
            if (!step) return std::unexpected(CreditError::of(step.error().display()));
            if (!*step) return std::unexpected(step->error());
            const auto [f, slope] = **step;
            if (std::isnan(f)) return std::unexpected(unsolvable(q.attach, q.detach));
            if (std::fabs(f) < 1e-12) {
                solved = x;
                break;
            }
            if (std::signbit(f) == low_sign) {
                lo = x;
            } else {
                hi = x;
            }
            const double newton = x - f / slope;
            // An infinite or undefined slope (near zero correlation) takes the midpoint.
            x = slope != 0.0 && std::isfinite(newton) && newton > lo && newton < hi ? newton : 0.5 * (lo + hi);
            if (hi - lo < 1e-14) solved = x;
        }
        if (!solved) return std::unexpected(unsolvable(q.attach, q.detach));
        points.emplace_back(q.detach, *solved);
        previous_rho = *solved;
    }
    auto curve = curves::BaseCorrelationCurve::create(points);
    if (!curve) return std::unexpected(invalid(curve.error().display()));
    return *curve;
}

}  // namespace zadezozad::instruments::credit
