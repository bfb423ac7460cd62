#include "instruments/rates/bonds/fitted_bond_fit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "core/tape_suspension.hpp"
#include "curves/rate_laws.hpp"
#include "instruments/rates/bonds/bond_functions.hpp"
#include "instruments/rates/bonds/fixed_rate_bond.hpp"
#include "instruments/rates/bonds/least_squares_stillness.hpp"
#include "instruments/rates/bonds/parametric_box_search.hpp"
#include "statics/time/date_steps.hpp"

namespace zadezozad::instruments {

namespace {

namespace bf = bond_functions;
using models::FittedCurve;
using models::FittedForm;

// Each start searches until it is stationary; this bound only ends a start
// that is not (one creeping along a valley with no floor, or a decay running
// off), and is what a refusal reports.
constexpr int kIterationBound = 1000;
constexpr double kBump = 1e-6;
// A column this small against the largest is a parameter the prices no longer
// read: a decay run off to zero or infinity, or the loadings it carries.
constexpr double kDeadColumn = 1e-12;
constexpr double kDampingStart = 1e-3;
constexpr double kDampingCap = 1e12;
constexpr double kDampingFloor = 1e-30;
constexpr int kPolishingSteps = 8;

// The further starting decays of the spline form, a rate per year: short,
// middle and long humps, so a universe whose best curve bends early or late
// is reached from some start.
constexpr double kSplineDecays[] = {0.03, 0.06, 0.12, 0.25};
// Two starts' objectives within this much of each other are one objective.
constexpr double kTieRoundOff = 1e-12;
constexpr double kTieFloor = 1e-28;
constexpr double kResidualUlps = 8.0;

// One bond of the universe, prepared once before the search.
struct FitBond {
    FixedRateBond bond;
    Date settlement;
    double market_dirty = 0.0;
    double weight = 1.0;
    // (years from the reference date, amount) of the flows the buyer
    // receives, and the settlement's time: the price the curve gives them is
    // dirty_per_100_on's, computed on them in its own order.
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
            r.push_back(b.weight * (value / at_settlement / b.bond.face_amount() * 100.0 - b.market_dirty));
        }
        return r;
    }

    // Central differences, one column per parameter not fixed: the weights'
    // columns reuse the cached exponentials.
    std::expected<void, std::string> jacobian(std::span<const double> p, std::vector<std::vector<double>>& out,
                                              const std::vector<bool>& fixed) {
        for (std::size_t j = 0; j < p.size(); ++j) {
            if (fixed[j]) continue;
            std::vector<double> up(p.begin(), p.end());
            std::vector<double> down(p.begin(), p.end());
            up[j] += kBump;
            down[j] -= kBump;
            auto r_up = (*this)(up);
            auto r_down = r_up ? (*this)(down) : r_up;
            if (!r_down) return std::unexpected(r_down.error());
            for (std::size_t i = 0; i < out.size(); ++i) out[i][j] = ((*r_up)[i] - (*r_down)[i]) / (2.0 * kBump);
        }
        return {};
    }
    // A Jacobian by central differences knows each row to the residual's
    // round-off over the bump.
    static double jacobian_round_off(std::span<const double> /*row*/, double residual_round_off) {
        return residual_round_off / kBump;
    }

private:
    const std::vector<FitBond>& bonds_;
    std::size_t basis_;
    std::vector<double> times_;
    std::vector<double> exponentials_;
    double cached_alpha_ = std::nan("");
};

double squares(const std::vector<double>& r) {
    double total = 0.0;
    for (double x : r) total += x * x;
    return total;
}

// Where one start's search ended.
struct Searched {
    enum class End { Stationary, Failed, Exhausted };
    End end = End::Failed;
    std::vector<double> point;
    double objective = 0.0;
    std::string failure;  // the curve builder's refusal that ended it, if one did
};

// Levenberg-Marquardt from `p`, moving the parameters not `fixed`, until the
// Gauss-Newton step from the point moves none beyond round-off of its value
// (or the residuals fall below 1e-10, an exact fit). A parameter whose column
// the prices no longer read is held, so a decay run off to where the form
// does not depend on it leaves the rest to settle. Neither the damping cap
// nor the iteration bound ends a search as stationary: a point where the
// damped steps no longer lower the objective takes the Gauss-Newton step
// itself while that does not raise it, and a search the bound ends is not a
// fit.
template <class Model>
Searched search(Model& residuals, std::vector<double> p, const std::vector<bool>& fixed,
                std::span<const double> round_off) {
    Searched out;
    auto r = residuals(p);
    if (!r) {
        out.failure = r.error();
        return out;
    }
    double f = squares(*r);
    if (!std::isfinite(f)) return out;
    const std::size_t k = p.size();
    const std::size_t m = r->size();
    const auto stationary = [&] {
        out.end = Searched::End::Stationary;
        out.point = p;
        out.objective = f;
        return out;
    };
    std::vector<std::vector<double>> jacobian(m, std::vector<double>(k, 0.0));
    std::vector<double> column(k, 0.0);
    std::vector<double> jacobian_round_off(m, 0.0);
    NielsenDamping damping{kDampingStart};
    int polishing = 0;
    for (int iteration = 0; iteration < kIterationBound; ++iteration) {
        if (std::sqrt(f) < 1e-10) return stationary();
        if (auto built = residuals.jacobian(p, jacobian, fixed); !built) {
            out.failure = built.error();
            return out;
        }
        double largest = 0.0;
        for (std::size_t j = 0; j < k; ++j) {
            column[j] = 0.0;
            if (fixed[j]) continue;
            for (std::size_t i = 0; i < m; ++i) column[j] += jacobian[i][j] * jacobian[i][j];
            largest = std::max(largest, column[j]);
        }
        for (std::size_t i = 0; i < m; ++i) jacobian_round_off[i] = Model::jacobian_round_off(jacobian[i], round_off[i]);
        std::vector<bool> held = fixed;
        for (std::size_t j = 0; j < k; ++j) {
            if (!(column[j] > kDeadColumn * kDeadColumn * largest)) held[j] = true;
        }
        if (stationary_within_round_off(jacobian, *r, round_off, jacobian_round_off, held)) return stationary();
        // The objective's fall the linear model promises for a step, against
        // which the fall found sets the next damping (Nielsen's rule).
        const auto promised = [&](const std::vector<double>& step) {
            double total = 0.0;
            for (std::size_t row = 0; row < m; ++row) {
                double linear = (*r)[row];
                for (std::size_t j = 0; j < k; ++j) linear += jacobian[row][j] * step[j];
                total += linear * linear;
            }
            return f - total;
        };
        double gain = 0.0;
        const auto moved = [&](const std::vector<double>& step, bool level_will_do) {
            std::vector<double> trial = p;
            for (std::size_t j = 0; j < k; ++j) trial[j] += step[j];
            auto r_trial = residuals(trial);
            if (!r_trial) return false;
            const double f_trial = squares(*r_trial);
            // At the objective's round-off a step may leave it as level as
            // round-off can tell.
            double level = 0.0;
            if (level_will_do) {
                for (std::size_t i = 0; i < m; ++i) level += 2.0 * std::fabs((*r)[i]) * round_off[i];
            }
            if (!(f_trial < f) && !(level_will_do && f_trial <= f + level && trial != p)) return false;
            const double fall = promised(step);
            gain = fall > 0.0 ? (f - f_trial) / fall : 0.0;
            p = std::move(trial);
            r = std::move(r_trial);
            f = f_trial;
            return true;
        };
        const auto settle_or_end = [&] {
            if (level_within_round_off(jacobian, *r, round_off, held)) return stationary();
            out.end = Searched::End::Exhausted;
            return out;
        };
        if (polishing > 0) {
            // Gauss-Newton steps below the objective's round-off, until the
            // gradient is at its own round-off or a few have not brought it there.
            const auto newton = damped_least_squares_step(jacobian, *r, 0.0, held);
            if (polishing > kPolishingSteps || !newton || !moved(*newton, true)) return settle_or_end();
            ++polishing;
            continue;
        }
        const auto stepped = first_lowering_step(
            damping, kDampingCap, kDampingFloor, [&](double mu) { return damped_least_squares_step(jacobian, *r, mu, held); },
            [&](const std::vector<double>& step) { return moved(step, false); }, gain);
        if (!stepped) return out;
        if (*stepped) continue;
        // No damped step lowers the objective: the objective can no longer
        // tell the steps apart, though the residuals may. Gauss-Newton steps
        // that leave it level within its round-off carry the point on; where
        // none does, the point is stationary if no parameter's own best move
        // could lower the objective beyond its round-off.
        damping = NielsenDamping{kDampingStart};
        const auto newton = damped_least_squares_step(jacobian, *r, 0.0, held);
        if (!newton || !moved(*newton, true)) return settle_or_end();
        polishing = 1;
    }
    out.end = Searched::End::Exhausted;
    return out;
}

// Where the search from each start ends, the form's own start first: the
// further starts each put their decays in place of the own start's, fit the
// betas at those decays, then let every parameter move.
template <class Model>
std::vector<Searched> searches_from(Model& model, const std::vector<double>& own,
                                    const std::vector<std::vector<double>>& further,
                                    const std::vector<std::size_t>& decays, std::span<const double> round_off) {
    const std::vector<bool> free(own.size(), false);
    std::vector<bool> betas_only(own.size(), false);
    for (std::size_t j : decays) betas_only[j] = true;
    std::vector<Searched> found{search(model, own, free, round_off)};
    for (const std::vector<double>& starting : further) {
        std::vector<double> start = own;
        for (std::size_t d = 0; d < decays.size(); ++d) start[decays[d]] = starting[d];
        const Searched settled = search(model, start, betas_only, round_off);
        if (settled.end == Searched::End::Stationary) start = settled.point;
        found.push_back(search(model, start, free, round_off));
    }
    return found;
}

// Whether `found` displaces `best`: only by more than round-off of the objective.
bool lower_than(const Searched& found, const std::optional<Searched>& best) {
    return !best || found.objective < best->objective - kTieRoundOff * best->objective - kTieFloor;
}

// The form's own start first, then the same further starting decays on
// every call, so one universe keeps one result: `decays` names the
// parameters each further start puts its values in.
struct Starts {
    std::vector<double> own;
    std::vector<std::size_t> decays;
    std::vector<std::vector<double>> further;
};

// The shortest and the longest bond's yields start the parametric forms;
// `spline_basis` is the basis count of the exponential-splines form.
Starts starts_for(const FittedForm& form, std::optional<std::size_t> spline_basis, double y_short, double y_long) {
    Starts starts;
    if (spline_basis) {
        starts.own.assign(*spline_basis + 1, 0.01);
        starts.own[0] = 1.0;
        starts.own[*spline_basis] = std::log(std::max(y_long, 0.01));
        starts.decays = {*spline_basis};
        for (double alpha : kSplineDecays) starts.further.push_back({std::log(alpha)});
    } else if (std::holds_alternative<models::fitted::Svensson>(form)) {
        starts.own = {y_long, y_short - y_long, 0.0, 0.0, std::log(2.0), std::log(5.0)};
    } else {
        starts.own = {y_long, y_short - y_long, 0.0, std::log(2.0)};
    }
    return starts;
}

// The lowest stationary spline fit whose discounts fall over the quote span,
// ties to the earlier start.
template <class ShapeCheck>
std::expected<FittedCurve, std::string> lowest_spline_fit(std::vector<Searched> searched, Date reference,
                                                          const FittedForm& form, const ShapeCheck& shape_holds) {
    std::optional<Searched> best;
    std::optional<FittedCurve> best_curve;
    bool misshapen = false;
    const std::string own_refusal = searched.front().end == Searched::End::Failed ? searched.front().failure : "";
    for (Searched& found : searched) {
        if (found.end != Searched::End::Stationary || !lower_than(found, best)) continue;
        auto curve = FittedCurve::curve_at(reference, form, found.point);
        if (!curve) continue;
        if (!shape_holds(*curve)) {
            misshapen = true;
            continue;
        }
        best = std::move(found);
        best_curve = std::move(*curve);
    }
    if (best_curve) return std::move(*best_curve);
    if (misshapen) {
        return std::unexpected(
            "fitted bond curve: the exponential-splines fit produced non-positive or non-monotone discounts "
            "over the quote span — supply more quotes or reduce the basis count");
    }
    if (!own_refusal.empty()) return std::unexpected(own_refusal);
    return std::unexpected(fmt::format("fitted bond curve: no convergence after {} iterations", kIterationBound));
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
        item.settlement_time = curves::days_over_365(reference, *settlement);
        for (const auto& flow : item.bond.flows_received(*settlement)) {
            if (flow.date > reference) {
                item.flows.emplace_back(curves::days_over_365(reference, flow.date), flow.amount.value());
            }
        }
        bonds.push_back(std::move(item));
    }
    if (splines && splines->basis < 2) return std::unexpected("exponential splines need ≥ 2 basis weights");

    std::stable_sort(bonds.begin(), bonds.end(), canonically_before);
    // The shortest and the longest bond start the search.
    const double y_short = street_yields[bonds.front().given];
    const double y_long = street_yields[bonds.back().given];
    const Starts starts = starts_for(form, splines ? std::optional<std::size_t>(splines->basis) : std::nullopt,
                                     y_short, y_long);
    const std::vector<double>& own = starts.own;


    // What each residual is known to: a few ulps of the weighted price.
    std::vector<double> round_off;
    for (const FitBond& b : bonds) {
        round_off.push_back(kResidualUlps * std::numeric_limits<double>::epsilon() * b.weight * std::fabs(b.market_dirty));
    }
    Date latest = reference;
    for (const FitBond& b : bonds) latest = std::max(latest, b.bond.maturity());
    const auto shape_holds = [&](const FittedCurve& curve) {
        double previous = 1.0;
        Date stepped = reference;
        while (true) {
            // Each step from the previous one, so a walk from the 31st
            // continues on the last day February has.
            auto next = time::add_period(stepped, 1, time::PeriodEnum::Month);
            stepped = next ? *next : latest;
            const Date at = std::min(stepped, latest);
            const double df = curve.discount(at).value();
            if (!(df > 0.0) || !(df < previous)) return false;
            previous = df;
            if (stepped >= latest) return true;
        }
    };

    std::optional<FittedCurve> curve;
    if (splines) {
        SplineResiduals spline_residuals(bonds, splines->basis);
        auto fitted = lowest_spline_fit(searches_from(spline_residuals, own, starts.further, starts.decays, round_off),
                                        reference, form, shape_holds);
        if (!fitted) return std::unexpected(fitted.error());
        curve = std::move(*fitted);
    } else {
        std::vector<PricedFlows> priced;
        priced.reserve(bonds.size());
        for (const FitBond& b : bonds) {
            PricedFlows flows{{}, {}, b.settlement_time, b.bond.face_amount(), b.weight, b.market_dirty};
            for (const auto& [t, amount] : b.flows) {
                flows.times.push_back(t);
                flows.amounts.push_back(amount);
            }
            priced.push_back(std::move(flows));
        }
        const auto found = search_box(priced, std::holds_alternative<models::fitted::Svensson>(form), own, round_off);
        if (!found) {
            return std::unexpected(fmt::format("fitted bond curve: no convergence after {} iterations", kPolishIterations));
        }
        auto built = FittedCurve::curve_at(reference, form, found->point);
        if (!built) return std::unexpected(built.error());
        curve = std::move(*built);
    }

    // The rows stand in the universe's order as given.
    FittedBondCurveReport report{std::move(*curve), std::vector<BondFitRow>(bonds.size())};
    for (const FitBond& b : bonds) {
        const auto& id = b.bond.instrument_id();
        const std::string who = id && !id->empty() ? *id : "?";
        // A curve that cannot price a bond has no row for it; one that prices
        // it where no street yield reaches still does, its yield misfit NaN.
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
        if (!model_yield && model_yield.error().kind != BondError::Kind::Unreachable) {
            return unreported(model_yield.error().display());
        }
        const auto market_yield = bf::street_yield(b.bond, b.settlement, b.market_dirty);
        if (!market_yield) return unreported(market_yield.error().display());
        const double misfit = model_yield ? *model_yield - *market_yield : std::numeric_limits<double>::quiet_NaN();
        report.rows[b.given] = {who, b.weight, b.market_dirty - accrued, *model - accrued, misfit};
    }
    return report;
}

}  // namespace zadezozad::instruments
