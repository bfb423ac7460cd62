#include "instruments/rates/bonds/fitted_bond_fit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "core/tape_suspension.hpp"
#include "curves/calibration_core/normal_equations.hpp"
#include "instruments/rates/bonds/bond_functions.hpp"
#include "instruments/rates/bonds/fixed_rate_bond.hpp"
#include "statics/time/date_steps.hpp"

namespace zadezozad::instruments {

namespace {

namespace bf = bond_functions;
using models::FittedCurve;
using models::FittedForm;

constexpr int kMaxIterations = 100;
constexpr double kBump = 1e-6;

// One bond of the universe, prepared once before the search.
struct FitBond {
    FixedRateBond bond;
    Date settlement;
    double market_dirty = 0.0;
    double weight = 1.0;
    // Splines: (years from the reference date, amount per 100) of the flows
    // after settlement, and the settlement's time.
    std::vector<std::pair<double, double>> flows;
    double settlement_time = 0.0;
    std::size_t given = 0;  // its place in the universe as given
    bonds::BondQuote quote;
};

// A universe is a set: the search reads its bonds in one order, by maturity,
// coupon, identifier and quote, so their order as given never moves the
// sums, the starting point or where the search stops.
bool canonically_before(const FitBond& a, const FitBond& b) {
    const auto key = [](const FitBond& x) {
        return std::make_tuple(x.bond.maturity(), x.bond.coupon_rate(), x.bond.instrument_id().value_or(""),
                               x.quote.value, x.quote.measure, x.quote.units, x.market_dirty);
    };
    return key(a) < key(b);
}

// The residuals of the spline form priced straight from the parameters: the
// basis exponentials of every flow time are kept for the alpha they were
// computed at, so Jacobian columns that move only a weight reuse them.
class SplineResiduals {
public:
    SplineResiduals(const std::vector<FitBond>& bonds, std::size_t basis) : bonds_(bonds), basis_(basis) {
        for (const FitBond& b : bonds) {
            times_.push_back(b.settlement_time);
            for (const auto& flow : b.flows) times_.push_back(flow.first);
        }
    }

    std::expected<std::vector<double>, std::string> operator()(std::span<const double> p) {
        const double alpha = std::exp(p[basis_]);
        if (!(alpha > 0.0) || !std::isfinite(alpha)) return std::unexpected("exponential-splines decay must be positive");
        double sum = 0.0;
        for (std::size_t j = 0; j < basis_; ++j) sum += p[j];
        if (!(std::fabs(sum) > 1e-12)) return std::unexpected("exponential-splines weights must not sum to zero");
        if (alpha != cached_alpha_) {
            exponentials_.assign(times_.size() * basis_, 0.0);
            for (std::size_t i = 0; i < times_.size(); ++i) {
                for (std::size_t j = 0; j < basis_; ++j) {
                    exponentials_[i * basis_ + j] = std::exp(-static_cast<double>(j + 1) * alpha * times_[i]);
                }
            }
            cached_alpha_ = alpha;
        }
        auto df = [&](std::size_t row) {
            double total = 0.0;
            for (std::size_t j = 0; j < basis_; ++j) total += p[j] * exponentials_[row * basis_ + j];
            return total / sum;
        };
        std::vector<double> r;
        r.reserve(bonds_.size());
        std::size_t row = 0;
        for (const FitBond& b : bonds_) {
            const double at_settlement = df(row++);
            double value = 0.0;
            for (const auto& flow : b.flows) value += flow.second * df(row++);
            r.push_back(b.weight * (value / at_settlement - b.market_dirty));
        }
        return r;
    }

private:
    const std::vector<FitBond>& bonds_;
    std::size_t basis_;
    std::vector<double> times_;
    std::vector<double> exponentials_;
    double cached_alpha_ = std::nan("");
};

double norm(const std::vector<double>& r) {
    double total = 0.0;
    for (double x : r) total += x * x;
    return std::sqrt(total);
}

}  // namespace

std::expected<FittedBondCurveReport, std::string> fit_bond_curve(
    Date reference, const std::vector<std::pair<bonds::BondStatic, bonds::BondQuote>>& universe,
    std::optional<FittedForm> form_arg, std::optional<models::FitWeights> weights_arg, std::optional<std::uint64_t> basis) {
    FittedForm form = form_arg.value_or(models::fitted::NelsonSiegel{});
    auto* splines = std::get_if<models::fitted::ExponentialSplines>(&form);
    if (basis) {
        if (!splines) return std::unexpected("basis applies to the exponential_splines form only");
        splines->basis = *basis;
    }
    if (universe.empty()) return std::unexpected("fitted bond curve: no bonds supplied");
    // A spline fits its basis weights and one decay. The count is the
    // caller's, up to 2^64 - 1, so the parameters are counted wider than it.
    const unsigned __int128 parameters = splines ? static_cast<unsigned __int128>(splines->basis) + 1
                                         : std::holds_alternative<models::fitted::Svensson>(form) ? 6
                                                                                                  : 4;
    if (universe.size() < parameters) {
        return std::unexpected(fmt::format(
            "fitted bond curve: {} bonds cannot determine {} parameters — supply more bonds or choose Nelson-Siegel",
            universe.size(), parameters));
    }
    TapeSuspension plain;
    const models::FitWeights scheme = weights_arg.value_or(models::FitWeights::InverseDuration);
    std::vector<FitBond> bonds;
    std::vector<double> street_yields;  // the market's, as given
    bonds.reserve(universe.size());
    for (const auto& [record, quote] : universe) {
        auto bond = FixedRateBond::try_from_static(record);
        if (!bond) return std::unexpected(bond.error().display());
        auto settlement = bond->settlement_date(reference);
        if (!settlement) return std::unexpected(settlement.error().display());
        using M = bonds::BondMeasure;
        using U = bonds::QuoteUnits;
        const bool price = quote.units == U::PercentOfPar && (quote.measure == M::CleanPrice || quote.measure == M::DirtyPrice);
        const bool yield = quote.units == U::BasisPoints && quote.measure == M::Yield;
        if (!price && !yield) {
            return std::unexpected(
                "fitted bond curve: quotes must be clean/dirty prices (percent of par) or yields (basis points)");
        }
        auto dirty = bf::dirty_price_of_quote(*bond, *settlement, quote);
        if (!dirty) return std::unexpected(dirty.error().display());
        auto street = bf::street_yield(*bond, *settlement, *dirty);
        if (!street) return std::unexpected(street.error().display());
        FitBond item{std::move(*bond), *settlement, *dirty, 1.0, {}, 0.0, bonds.size(), quote};
        if (scheme == models::FitWeights::InverseDuration) {
            const PriceMoments m = bf::moments(item.bond, *settlement, time::Compounding::Compounded, *street);
            double duration = -m.first / m.price;
            if (std::isnan(duration)) duration = 0.25;
            item.weight = 1.0 / std::max(duration, 0.25);
        }
        street_yields.push_back(*street);
        if (splines) {
            item.settlement_time = static_cast<double>(*settlement - reference) / 365.0;
            const double per_100 = 100.0 / item.bond.face_amount();
            for (const auto& flow : item.bond.flows_received(*settlement)) {
                item.flows.emplace_back(static_cast<double>(flow.date - reference) / 365.0,
                                        flow.amount.value() * per_100);
            }
        }
        bonds.push_back(std::move(item));
    }
    if (splines && splines->basis < 2) return std::unexpected("exponential splines need ≥ 2 basis weights");

    std::stable_sort(bonds.begin(), bonds.end(), canonically_before);
    // The shortest and the longest bond start the search.
    const double y_short = street_yields[bonds.front().given];
    const double y_long = street_yields[bonds.back().given];
    std::vector<double> p;
    if (splines) {
        p.assign(splines->basis + 1, 0.01);
        p[0] = 1.0;
        p[splines->basis] = std::log(std::max(y_long, 0.01));
    } else if (std::holds_alternative<models::fitted::Svensson>(form)) {
        p = {y_long, y_short - y_long, 0.0, 0.0, std::log(2.0), std::log(5.0)};
    } else {
        p = {y_long, y_short - y_long, 0.0, std::log(2.0)};
    }

    std::optional<SplineResiduals> spline_residuals;
    if (splines) spline_residuals.emplace(bonds, splines->basis);
    auto residuals = [&](std::span<const double> at) -> std::expected<std::vector<double>, std::string> {
        if (spline_residuals) return (*spline_residuals)(at);
        auto curve = FittedCurve::curve_at(reference, form, at);
        if (!curve) return std::unexpected(curve.error());
        std::vector<double> r;
        r.reserve(bonds.size());
        for (const FitBond& b : bonds) {
            auto model = b.bond.dirty_per_100_on(*curve, nullptr, b.settlement);
            r.push_back(model ? b.weight * (*model - b.market_dirty) : std::nan(""));
        }
        return r;
    };

    auto r = residuals(p);
    if (!r) return std::unexpected(r.error());
    double mu = 1e-3;
    const std::size_t k = p.size();
    // Whether the search ended by its own rules (converged, damping cap) or
    // ran out of iterations while its steps still improved the fit.
    bool stopped = false;
    bool improving = false;
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        const double current = norm(*r);
        if (current < 1e-10) {
            stopped = true;
            break;
        }
        // Central differences, one column per parameter, stored by row.
        std::vector<std::vector<double>> jacobian(bonds.size(), std::vector<double>(k, 0.0));
        for (std::size_t j = 0; j < k; ++j) {
            std::vector<double> up = p;
            std::vector<double> down = p;
            up[j] += kBump;
            down[j] -= kBump;
            auto r_up = residuals(up);
            if (!r_up) return std::unexpected(r_up.error());
            auto r_down = residuals(down);
            if (!r_down) return std::unexpected(r_down.error());
            for (std::size_t i = 0; i < bonds.size(); ++i) jacobian[i][j] = ((*r_up)[i] - (*r_down)[i]) / (2.0 * kBump);
        }
        curves::Matrix a = curves::normal_matrix(jacobian, k);
        for (std::size_t j = 0; j < k; ++j) {
            const double diagonal = std::isnan(a[j][j]) ? 1e-12 : std::max(a[j][j], 1e-12);
            a[j][j] += mu * diagonal;
        }
        std::vector<double> g(k, 0.0);
        for (std::size_t i = 0; i < bonds.size(); ++i) {
            for (std::size_t j = 0; j < k; ++j) g[j] -= jacobian[i][j] * (*r)[i];
        }
        auto delta = curves::solve_spd(a, g);
        if (!delta) {
            improving = false;
            mu *= 10.0;
            continue;
        }
        std::vector<double> trial = p;
        for (std::size_t j = 0; j < k; ++j) trial[j] += (*delta)[j];
        auto r_trial = residuals(trial);
        // A refused trial vector is a rejected step; the search goes on.
        const double trial_norm = r_trial ? norm(*r_trial) : std::nan("");
        if (trial_norm < current) {
            improving = trial_norm < current * (1.0 - 1e-10);
            p = std::move(trial);
            r = std::move(r_trial);
            mu *= 0.1;
        } else {
            improving = false;
            mu *= 10.0;
        }
        if (mu > 1e12) {
            stopped = true;
            break;
        }
    }
    if (!std::isfinite(norm(*r)) || (!stopped && improving)) {
        return std::unexpected(fmt::format("fitted bond curve: no convergence after {} iterations", kMaxIterations));
    }
    auto curve = FittedCurve::curve_at(reference, form, p);
    if (!curve) return std::unexpected(curve.error());

    if (splines) {
        Date latest = reference;
        for (const FitBond& b : bonds) latest = std::max(latest, b.bond.maturity());
        double previous = 1.0;
        Date stepped = reference;
        while (true) {
            // Each step from the previous one, so a walk from the 31st
            // continues on the last day February has.
            auto next = time::add_period(stepped, 1, time::PeriodEnum::Month);
            stepped = next ? *next : latest;
            const Date at = std::min(stepped, latest);
            const double df = curve->discount(at).value();
            if (!(df > 0.0) || !(df < previous)) {
                return std::unexpected(
                    "fitted bond curve: the exponential-splines fit produced non-positive or non-monotone discounts "
                    "over the quote span — supply more quotes or reduce the basis count");
            }
            previous = df;
            if (stepped >= latest) break;
        }
    }

    // The rows stand in the universe's order as given.
    FittedBondCurveReport report{std::move(*curve), std::vector<BondFitRow>(bonds.size())};
    for (const FitBond& b : bonds) {
        const auto& id = b.bond.instrument_id();
        const std::string who = id && !id->empty() ? *id : "?";
        // A row whose model price no street yield reaches says which bond the
        // fitted curve cannot price, rather than carrying a NaN yield error.
        const auto unreported = [&](const std::string& why) {
            return std::unexpected(fmt::format("fitted bond curve: bond {} has no report row: {}", who, why));
        };
        const double accrued = b.bond.accrued_amount(b.settlement);
        if (!(report.curve.discount(b.settlement).value() > 0.0)) {
            return unreported(fmt::format("the fitted discount factor at its settlement {} is not positive",
                                          b.settlement.to_string()));
        }
        const auto model = b.bond.dirty_per_100_on(report.curve, nullptr, b.settlement);
        if (!model) return unreported(model.error().display());
        const auto model_yield = bf::street_yield(b.bond, b.settlement, *model);
        if (!model_yield) return unreported(model_yield.error().display());
        const auto market_yield = bf::street_yield(b.bond, b.settlement, b.market_dirty);
        if (!market_yield) return unreported(market_yield.error().display());
        report.rows[b.given] = {who, b.weight, b.market_dirty - accrued, *model - accrued, *model_yield - *market_yield};
    }
    return report;
}

}  // namespace zadezozad::instruments
