#include "instruments/rates/bonds/parametric_box_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "instruments/rates/bonds/least_squares_stillness.hpp"
#include "models/fitted_curve.hpp"

namespace zadezozad::instruments {

namespace {

constexpr double kDampingStart = 1e-3;
constexpr double kDampingCap = 1e12;
constexpr double kDampingFloor = 1e-30;
constexpr int kPolishingSteps = 8;
// A column this small against the largest is a parameter the prices do not
// read (a decay whose betas are zero).
constexpr double kDeadColumn = 1e-24;
constexpr double kResidualUlps = 8.0;
// Two starts' objectives within this much of each other are one objective.
constexpr double kTieRoundOff = 1e-12;
constexpr double kTieFloor = 1e-28;
// The betas at a grid node are solved warm from a neighbour's, and again
// from the form's own: a few steps bring each to a lowest point of the
// node's betas, which only chooses where polishes start.
constexpr int kNodeSteps = 12;
constexpr double kNodeSettled = 1e-12;
constexpr int kFirstBudget = 60;
constexpr int kValleySteps = 200;

// The loadings of every time at one or two decays: slope and curvature of
// the first, curvature of the second, and each decay's shortfall (for the
// decays' own partials).
struct Loadings {
    std::vector<double> slope, curvature, shortfall, second_slope, second_curvature, second_shortfall;
};

// The universe's prices on plain arrays: one row per time, each bond its
// settlement's row, then its flows'.
class BoxPricing {
public:
    BoxPricing(std::span<const PricedFlows> bonds, bool svensson) : bonds_(bonds), svensson_(svensson) {
        for (const PricedFlows& b : bonds) {
            times_.push_back(b.settlement_time);
            times_.insert(times_.end(), b.times.begin(), b.times.end());
        }
        if (svensson_) no_hump_.assign(times_.size(), 0.0);
    }

    std::size_t betas() const { return svensson_ ? 4 : 3; }
    std::size_t parameters() const { return svensson_ ? 6 : 4; }
    std::size_t bonds() const { return bonds_.size(); }

    void load(double decay, std::vector<double>& slope, std::vector<double>& curvature,
              std::vector<double>* shortfall) const {
        slope.resize(times_.size());
        curvature.resize(times_.size());
        if (shortfall) shortfall->resize(times_.size());
        for (std::size_t row = 0; row < times_.size(); ++row) {
            const models::DecayLoadings l = models::decay_loadings(times_[row], decay);
            slope[row] = l.slope;
            curvature[row] = l.curvature;
            if (shortfall) (*shortfall)[row] = l.decay_shortfall;
        }
    }

    // The loadings at the decays of a full point.
    void load(std::span<const double> p, Loadings& l) const {
        load(std::exp(p[betas()]), l.slope, l.curvature, &l.shortfall);
        if (svensson_) load(std::exp(p[5]), l.second_slope, l.second_curvature, &l.second_shortfall);
    }

    // The residuals at `betas` on the given loadings, and their objective;
    // with `jacobian`, its first `columns` columns: the betas', then the
    // decays' (which read the shortfalls). Columns are 3 or 4 (a
    // Nelson-Siegel node or point), 4 or 6 (Svensson).
    double evaluate(std::span<const double> p, const double* slope, const double* curvature,
                    const double* second_curvature, const double* shortfall, const double* second_shortfall,
                    std::vector<double>& r, std::vector<std::vector<double>>* jacobian, std::size_t columns) const {
        const Rows rows{slope, curvature, second_curvature, shortfall, second_shortfall};
        if (!jacobian) return svensson_ ? priced<true, 0>(p, rows, r, nullptr) : priced<false, 0>(p, rows, r, nullptr);
        if (svensson_) return columns == 4 ? priced<true, 4>(p, rows, r, jacobian) : priced<true, 6>(p, rows, r, jacobian);
        return columns == 3 ? priced<false, 3>(p, rows, r, jacobian) : priced<false, 4>(p, rows, r, jacobian);
    }

    // Svensson betas whose second-hump beta is 0 price without the second
    // decay, so one evaluation at them serves a whole row of the grid, the
    // second hump's column of the Jacobian apart: `hump_free` prices them
    // with that column 0, keeping each row's present value (a settlement
    // row's discount) for `hump_column`, which fills it at a second decay.
    double hump_free(std::span<const double> p, const double* slope, const double* curvature, std::vector<double>& r,
                     std::vector<std::vector<double>>& jacobian, std::vector<double>& values) const {
        values.resize(times_.size());
        const Rows rows{slope, curvature, no_hump_.data(), nullptr, nullptr};
        return priced<true, 4>(p, rows, r, &jacobian, values.data());
    }

    void hump_column(const std::vector<double>& values, const double* second_curvature,
                     std::vector<std::vector<double>>& jacobian) const {
        std::size_t row = 0;
        for (std::size_t i = 0; i < bonds_.size(); ++i) {
            const PricedFlows& b = bonds_[i];
            const double settlement_time = times_[row];
            const double settlement_discount = values[row];
            const double at_settlement = second_curvature[row];
            ++row;
            double sum = 0.0;
            double moved = 0.0;
            for (std::size_t f = 0; f < b.times.size(); ++f, ++row) {
                sum += values[row];
                moved -= values[row] * times_[row] * second_curvature[row];
            }
            const double scale = b.weight * 100.0 / b.face / settlement_discount;
            jacobian[i][3] = scale * (moved + sum * settlement_time * at_settlement);
        }
    }

    double evaluate(std::span<const double> p, const Loadings& l, std::vector<double>& r,
                    std::vector<std::vector<double>>* jacobian) const {
        return evaluate(p, l.slope.data(), l.curvature.data(), svensson_ ? l.second_curvature.data() : nullptr,
                        l.shortfall.data(), svensson_ ? l.second_shortfall.data() : nullptr, r, jacobian,
                        jacobian ? parameters() : 0);
    }

private:
    // The loadings evaluate reads, one entry per time.
    struct Rows {
        const double* slope;
        const double* curvature;
        const double* second_curvature;
        const double* shortfall;
        const double* second_shortfall;
    };

    // evaluate for one form and column count, fixed when compiled.
    template <bool Svensson, std::size_t Columns>
    double priced(std::span<const double> p, const Rows& l, std::vector<double>& r,
                  std::vector<std::vector<double>>* jacobian, double* values = nullptr) const {
        r.resize(bonds_.size());
        double loads[6] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        double at_settlement[6] = {};
        double moved[6] = {};
        const auto fill = [&](std::size_t row) {
            loads[1] = l.slope[row];
            loads[2] = l.curvature[row];
            constexpr std::size_t next = Svensson ? 4 : 3;
            if constexpr (Svensson) loads[3] = l.second_curvature[row];
            if constexpr (Columns > next) {
                loads[next] = p[1] * l.curvature[row] + p[2] * (l.curvature[row] - l.shortfall[row]);
            }
            if constexpr (Svensson && Columns > 5) {
                loads[5] = p[3] * (l.second_curvature[row] - l.second_shortfall[row]);
            }
        };
        const auto zero = [&](std::size_t row) {
            double z = p[0] + p[1] * l.slope[row] + p[2] * l.curvature[row];
            if constexpr (Svensson) z = z + p[3] * l.second_curvature[row];
            return z;
        };
        double objective = 0.0;
        std::size_t row = 0;
        for (std::size_t i = 0; i < bonds_.size(); ++i) {
            const PricedFlows& b = bonds_[i];
            const double settlement_time = times_[row];
            const double settlement_discount = std::exp(-zero(row) * settlement_time);
            if (values) values[row] = settlement_discount;
            if constexpr (Columns > 0) {
                fill(row);
                std::copy(loads, loads + Columns, at_settlement);
                std::fill(moved, moved + Columns, 0.0);
            }
            ++row;
            double sum = 0.0;
            for (std::size_t f = 0; f < b.times.size(); ++f, ++row) {
                const double t = times_[row];
                const double value = b.amounts[f] * std::exp(-zero(row) * t);
                if (values) values[row] = value;
                sum += value;
                if constexpr (Columns > 0) {
                    fill(row);
                    for (std::size_t j = 0; j < Columns; ++j) moved[j] -= value * t * loads[j];
                }
            }
            r[i] = b.weight * (sum / settlement_discount / b.face * 100.0 - b.market_dirty);
            objective += r[i] * r[i];
            if constexpr (Columns > 0) {
                const double scale = b.weight * 100.0 / b.face / settlement_discount;
                for (std::size_t j = 0; j < Columns; ++j) {
                    (*jacobian)[i][j] = scale * (moved[j] + sum * settlement_time * at_settlement[j]);
                }
            }
        }
        return objective;
    }

    std::span<const PricedFlows> bonds_;
    bool svensson_;
    std::vector<double> times_;
    std::vector<double> no_hump_;  // the second curvature of a point without one
};

struct Box {
    std::vector<double> lower, upper;
};

Box box_of(std::size_t betas) {
    Box box;
    box.lower.assign(betas, -kLargestBeta);
    box.upper.assign(betas, kLargestBeta);
    for (std::size_t d = betas; d < (betas == 4 ? 6u : 4u); ++d) {
        box.lower.push_back(std::log(kShortestDecay));
        box.upper.push_back(std::log(kLongestDecay));
    }
    return box;
}

std::vector<double> clamped(std::vector<double> p, const Box& box) {
    for (std::size_t j = 0; j < p.size(); ++j) p[j] = std::clamp(p[j], box.lower[j], box.upper[j]);
    return p;
}

// The step of the betas' damped linear model within the box, from the
// normal equations of at most four columns: min |J d + r|^2 + mu sum_j
// |J_j|^2 d_j^2 with lower <= d <= upper. The columns are equilibrated and a
// column whose part independent of the others is within kNormalCut of its
// norm is left where it is (its step 0). Each round solves the free
// parameters with the pinned ones on their bounds, then pins the first that
// the box stops or lets go the one whose model falls inward most. False where
// the system is not finite.
constexpr double kNormalCut = 1e-12;
constexpr std::size_t kMostBetas = 4;

bool bounded_normal_step(const std::vector<std::vector<double>>& jacobian, const std::vector<double>& r, double mu,
                         std::span<const double> lower, std::span<const double> upper, std::vector<double>& d) {
    const std::size_t k = lower.size();
    double a[kMostBetas][kMostBetas] = {};
    double g[kMostBetas] = {};
    for (std::size_t i = 0; i < r.size(); ++i) {
        const std::vector<double>& row = jacobian[i];
        for (std::size_t p = 0; p < k; ++p) {
            g[p] += row[p] * r[i];
            for (std::size_t q = 0; q <= p; ++q) a[p][q] += row[p] * row[q];
        }
    }
    double scale[kMostBetas];
    for (std::size_t p = 0; p < k; ++p) {
        if (!std::isfinite(a[p][p]) || !std::isfinite(g[p])) return false;
        scale[p] = a[p][p] > 0.0 ? std::sqrt(a[p][p]) : 0.0;
    }
    // The damped, equilibrated system, both triangles.
    double m[kMostBetas][kMostBetas];
    for (std::size_t p = 0; p < k; ++p) {
        for (std::size_t q = 0; q <= p; ++q) {
            const double e = scale[p] > 0.0 && scale[q] > 0.0 ? a[p][q] / (scale[p] * scale[q]) : 0.0;
            m[p][q] = m[q][p] = e;
        }
        if (scale[p] > 0.0) m[p][p] = 1.0 + mu;
    }
    d.assign(k, 0.0);
    bool pinned[kMostBetas] = {};
    for (std::size_t p = 0; p < k; ++p) pinned[p] = !(scale[p] > 0.0);
    for (std::size_t round = 0; round < 4 * k + 4; ++round) {
        // The free parameters' Newton point with the pinned ones where they are,
        // in equilibrated units, by pivoted Cholesky.
        double rhs[kMostBetas];
        double c[kMostBetas][kMostBetas];
        std::size_t order[kMostBetas];
        std::size_t free_count = 0;
        for (std::size_t p = 0; p < k; ++p) {
            if (pinned[p]) continue;
            double v = -g[p] / scale[p];
            for (std::size_t q = 0; q < k; ++q) {
                if (pinned[q] && scale[q] > 0.0) v -= m[p][q] * d[q] * scale[q];
            }
            order[free_count] = p;
            rhs[free_count++] = v;
        }
        for (std::size_t u = 0; u < free_count; ++u) {
            for (std::size_t v = 0; v < free_count; ++v) c[u][v] = m[order[u]][order[v]];
        }
        double x[kMostBetas] = {};
        std::size_t perm[kMostBetas];
        for (std::size_t u = 0; u < free_count; ++u) perm[u] = u;
        std::size_t rank = 0;
        for (; rank < free_count; ++rank) {
            std::size_t best = rank;
            for (std::size_t u = rank + 1; u < free_count; ++u) {
                if (c[perm[u]][perm[u]] > c[perm[best]][perm[best]]) best = u;
            }
            std::swap(perm[rank], perm[best]);
            const std::size_t t = perm[rank];
            if (!(c[t][t] > kNormalCut)) break;
            const double root = std::sqrt(c[t][t]);
            c[t][t] = root;
            for (std::size_t u = rank + 1; u < free_count; ++u) c[perm[u]][t] /= root;
            for (std::size_t u = rank + 1; u < free_count; ++u) {
                for (std::size_t v = rank + 1; v <= u; ++v) {
                    c[perm[u]][perm[v]] -= c[perm[u]][t] * c[perm[v]][t];
                    c[perm[v]][perm[u]] = c[perm[u]][perm[v]];
                }
            }
        }
        double y[kMostBetas];
        for (std::size_t u = 0; u < rank; ++u) {
            double v = rhs[perm[u]];
            for (std::size_t w = 0; w < u; ++w) v -= c[perm[u]][perm[w]] * y[w];
            y[u] = v / c[perm[u]][perm[u]];
        }
        for (std::size_t u = rank; u-- > 0;) {
            double v = y[u];
            for (std::size_t w = u + 1; w < rank; ++w) v -= c[perm[w]][perm[u]] * x[perm[w]];
            x[perm[u]] = v / c[perm[u]][perm[u]];
        }
        // How far towards it the box lets the free parameters go.
        double target[kMostBetas] = {};
        for (std::size_t u = 0; u < free_count; ++u) {
            target[order[u]] = x[u] / scale[order[u]];
            if (!std::isfinite(target[order[u]])) return false;
        }
        double reach = 1.0;
        std::size_t stopper = k;
        for (std::size_t p = 0; p < k; ++p) {
            if (pinned[p]) continue;
            const double bound = std::clamp(target[p], lower[p], upper[p]);
            if (bound == target[p]) continue;
            const double part = (bound - d[p]) / (target[p] - d[p]);
            if (part < reach) {
                reach = std::max(part, 0.0);
                stopper = p;
            }
        }
        for (std::size_t p = 0; p < k; ++p) {
            if (!pinned[p]) d[p] = std::clamp(d[p] + reach * (target[p] - d[p]), lower[p], upper[p]);
        }
        if (stopper < k) {
            d[stopper] = target[stopper] < lower[stopper] ? lower[stopper] : upper[stopper];
            pinned[stopper] = true;
            continue;
        }
        // A parameter pinned on a bound whose model falls inward is let go.
        std::size_t freed = k;
        double strongest = 0.0;
        for (std::size_t p = 0; p < k; ++p) {
            if (!pinned[p] || !(scale[p] > 0.0)) continue;
            double slope = g[p] + mu * a[p][p] * d[p];
            for (std::size_t q = 0; q < k; ++q) slope += (q <= p ? a[p][q] : a[q][p]) * d[q];
            const bool inward = (d[p] <= lower[p] && slope < 0.0) || (d[p] >= upper[p] && slope > 0.0);
            if (inward && std::fabs(slope) > strongest) {
                strongest = std::fabs(slope);
                freed = p;
            }
        }
        if (freed == k) return true;
        pinned[freed] = false;
    }
    return true;
}

// The betas at a node's decays: bounded Gauss-Newton steps (damped only
// where a full step does not lower the objective) from the betas given,
// updated in place. Each step is the bounded least-squares step of the
// residuals' linear model, or, where `normal` is asked for, of its normal
// equations: cheaper, and as good where the solve only has to find which of
// two minima a start reaches. One solver serves every node of a grid: its
// buffers are sized once, so a node's solve allocates nothing.
class NodeSolver {
public:
    explicit NodeSolver(const BoxPricing& pricing)
        : pricing_(pricing),
          box_(box_of(pricing.betas())),
          lower_(pricing.betas()),
          upper_(pricing.betas()),
          jacobian_(pricing.bonds(), std::vector<double>(pricing.betas(), 0.0)),
          trial_jacobian_(jacobian_),
          held_(pricing.betas(), false),
          trial_(pricing.betas()) {}

    // The round-off of the objective at the betas the last solve ended on:
    // what its residuals are known to, `round_off` apart each.
    double level(std::span<const double> round_off) const {
        double total = 0.0;
        for (std::size_t i = 0; i < r_.size(); ++i) total += 2.0 * std::fabs(r_[i]) * round_off[i];
        return total;
    }

    // The node's objective.
    double solve(std::vector<double>& betas, const double* slope, const double* curvature,
                 const double* second_curvature, bool normal = false) {
        const double f = pricing_.evaluate(betas, slope, curvature, second_curvature, nullptr, nullptr, r_, &jacobian_,
                                           pricing_.betas());
        return descend(betas, f, slope, curvature, second_curvature, normal);
    }

    // The same from Svensson betas without a second hump, priced once for
    // the node's row by BoxPricing::hump_free.
    double solve_hump_free(std::vector<double>& betas, double f, const std::vector<double>& r,
                           const std::vector<std::vector<double>>& jacobian, const std::vector<double>& values,
                           const double* slope, const double* curvature, const double* second_curvature, bool normal) {
        r_.assign(r.begin(), r.end());
        for (std::size_t i = 0; i < jacobian.size(); ++i) {
            std::copy(jacobian[i].begin(), jacobian[i].end(), jacobian_[i].begin());
        }
        pricing_.hump_column(values, second_curvature, jacobian_);
        return descend(betas, f, slope, curvature, second_curvature, normal);
    }

private:
    double descend(std::vector<double>& betas, double f, const double* slope, const double* curvature,
                   const double* second_curvature, bool normal) {
        const std::size_t k = pricing_.betas();
        const std::size_t m = pricing_.bonds();
        if (!std::isfinite(f)) return f;
        double mu = 0.0;
        for (int step = 0; step < kNodeSteps; ++step) {
            for (std::size_t j = 0; j < k; ++j) {
                lower_[j] = box_.lower[j] - betas[j];
                upper_[j] = box_.upper[j] - betas[j];
            }
            const bool stepped = normal ? bounded_normal_step(jacobian_, r_, mu, lower_, upper_, d_)
                                        : bounded_least_squares_step(jacobian_, r_, mu, held_, lower_, upper_,
                                                                     step_workspace_, d_);
            if (!stepped) break;
            for (std::size_t j = 0; j < k; ++j) trial_[j] = std::clamp(betas[j] + d_[j], box_.lower[j], box_.upper[j]);
            if (trial_ == betas) break;
            // A full step whose linear model promises next to nothing ends the node.
            if (mu == 0.0) {
                double promised = 0.0;
                for (std::size_t i = 0; i < m; ++i) {
                    double linear = r_[i];
                    for (std::size_t j = 0; j < k; ++j) linear += jacobian_[i][j] * (trial_[j] - betas[j]);
                    promised += linear * linear;
                }
                if (f - promised <= kNodeSettled * f) break;
            }
            const double f_trial = pricing_.evaluate(trial_, slope, curvature, second_curvature, nullptr, nullptr,
                                                     trial_r_, &trial_jacobian_, k);
            if (f_trial < f) {
                std::copy(trial_.begin(), trial_.end(), betas.begin());
                std::swap(r_, trial_r_);
                std::swap(jacobian_, trial_jacobian_);
                f = f_trial;
                mu = mu > kDampingStart ? mu * 0.1 : 0.0;
            } else {
                mu = mu == 0.0 ? kDampingStart : mu * 10.0;
                if (mu > 1e6) break;
            }
        }
        return f;
    }

private:
    const BoxPricing& pricing_;
    const Box box_;
    std::vector<double> lower_, upper_;
    std::vector<double> r_, trial_r_;
    std::vector<std::vector<double>> jacobian_, trial_jacobian_;
    const std::vector<bool> held_;
    std::vector<double> trial_, d_;
    LeastSquaresStepWorkspace step_workspace_;
};

// Bounded Levenberg-Marquardt on exact partials from `p` until the point is
// stationary within the box: the Gauss-Newton step moves no parameter off
// its bound or inside it beyond round-off, and a parameter on a bound stays
// there only where the objective falls outward.
BoxPoint polish(const BoxPricing& pricing, std::vector<double> p, std::span<const double> round_off, int budget) {
    const std::size_t k = p.size();
    const std::size_t m = pricing.bonds();
    const Box box = box_of(pricing.betas());
    p = clamped(std::move(p), box);
    Loadings loadings;
    Loadings trial_loadings;
    pricing.load(p, loadings);
    std::vector<double> r;
    std::vector<double> r_trial;
    std::vector<std::vector<double>> jacobian(m, std::vector<double>(k, 0.0));
    double f = pricing.evaluate(p, loadings, r, &jacobian);
    BoxPoint out{p, f, false};
    if (!std::isfinite(f)) return out;
    std::vector<double> jacobian_round_off(m, 0.0);
    std::vector<double> lower(k), upper(k);
    // The buffers of every iteration's steps, trials and column tests.
    LeastSquaresStepWorkspace workspace;
    std::vector<double> step_buffer;
    std::vector<double> trial(k);
    std::vector<std::vector<double>> trial_jacobian = jacobian;
    std::vector<double> column(k);
    std::vector<bool> dead(k), held(k);
    NielsenDamping damping{kDampingStart};
    int polishing = 0;
    const auto stationary = [&] {
        out = {p, f, true};
        return out;
    };
    for (int iteration = 0; iteration < budget; ++iteration) {
        if (std::sqrt(f) < 1e-10) return stationary();
        std::fill(column.begin(), column.end(), 0.0);
        double largest = 0.0;
        for (std::size_t j = 0; j < k; ++j) {
            for (std::size_t i = 0; i < m; ++i) column[j] += jacobian[i][j] * jacobian[i][j];
            largest = std::max(largest, column[j]);
        }
        for (std::size_t j = 0; j < k; ++j) dead[j] = !(column[j] > kDeadColumn * largest);
        // A parameter on a bound where the objective falls outward is held there.
        held = dead;
        for (std::size_t j = 0; j < k; ++j) {
            double gradient = 0.0;
            for (std::size_t i = 0; i < m; ++i) gradient += jacobian[i][j] * r[i];
            if ((p[j] <= box.lower[j] && gradient >= 0.0) || (p[j] >= box.upper[j] && gradient <= 0.0)) held[j] = true;
        }
        for (std::size_t i = 0; i < m; ++i) {
            double row_largest = 0.0;
            for (double x : jacobian[i]) row_largest = std::max(row_largest, std::fabs(x));
            jacobian_round_off[i] = kResidualUlps * std::numeric_limits<double>::epsilon() * row_largest;
        }
        if (stationary_within_round_off(jacobian, r, round_off, jacobian_round_off, held)) return stationary();
        for (std::size_t j = 0; j < k; ++j) {
            lower[j] = box.lower[j] - p[j];
            upper[j] = box.upper[j] - p[j];
        }
        const auto promised = [&](const std::vector<double>& step) {
            double total = 0.0;
            for (std::size_t i = 0; i < m; ++i) {
                double linear = r[i];
                for (std::size_t j = 0; j < k; ++j) linear += jacobian[i][j] * step[j];
                total += linear * linear;
            }
            return f - total;
        };
        double gain = 0.0;
        const auto moved = [&](const std::vector<double>& step, bool level_will_do) {
            for (std::size_t j = 0; j < k; ++j) trial[j] = std::clamp(p[j] + step[j], box.lower[j], box.upper[j]);
            if (trial == p) return false;
            pricing.load(trial, trial_loadings);
            // Priced with its partials: most trials are taken, and a point
            // taken is then ready for the next step as it stands.
            const double f_trial = pricing.evaluate(trial, trial_loadings, r_trial, &trial_jacobian);
            double level = 0.0;
            if (level_will_do) {
                for (std::size_t i = 0; i < m; ++i) level += 2.0 * std::fabs(r[i]) * round_off[i];
            }
            if (!(f_trial < f) && !(level_will_do && f_trial <= f + level)) return false;
            const double fall = promised(step);
            gain = fall > 0.0 ? (f - f_trial) / fall : 0.0;
            std::swap(p, trial);
            std::swap(loadings, trial_loadings);
            std::swap(r, r_trial);
            std::swap(jacobian, trial_jacobian);
            f = f_trial;
            return true;
        };
        const auto settle_or_end = [&] {
            if (level_within_round_off(jacobian, r, round_off, held)) return stationary();
            out = {p, f, false};
            return out;
        };
        // The step at a damping, held in `step_buffer`; none where the system is not finite.
        const auto step_at = [&](double mu) -> const std::vector<double>* {
            return bounded_least_squares_step(jacobian, r, mu, dead, lower, upper, workspace, step_buffer)
                       ? &step_buffer
                       : nullptr;
        };
        if (polishing > 0) {
            const std::vector<double>* newton = step_at(0.0);
            if (polishing > kPolishingSteps || !newton || !moved(*newton, true)) return settle_or_end();
            ++polishing;
            continue;
        }
        const auto stepped = first_lowering_step(
            damping, kDampingCap, kDampingFloor, step_at,
            [&](const std::vector<double>& tried) { return moved(tried, false); }, gain);
        if (!stepped) return settle_or_end();
        if (*stepped) continue;
        // No damped step lowers the objective any more: Gauss-Newton steps
        // that leave it level within its round-off carry the point on.
        damping = NielsenDamping{kDampingStart};
        const std::vector<double>* newton = step_at(0.0);
        if (!newton || !moved(*newton, true)) return settle_or_end();
        polishing = 1;
    }
    out = {p, f, false};
    return out;
}

// Along a valley where betas and decays move together (two decays merging,
// or one running off while the betas grow towards their bounds) a search
// over every parameter creeps. Over the decays alone, with the betas solved
// at each (variable projection), the valley is a short slope: each step is
// the damped Gauss-Newton step of the residuals' part the betas cannot take
// up, and the betas are solved again where it lands. Ends where a step no
// longer lowers the objective; the full polish then settles the point.
BoxPoint along_the_valley(const BoxPricing& pricing, std::vector<double> p) {
    const std::size_t k = p.size();
    const std::size_t m = pricing.bonds();
    const std::size_t nb = pricing.betas();
    const Box box = box_of(nb);
    p = clamped(std::move(p), box);
    Loadings loadings;
    Loadings trial_loadings;
    pricing.load(p, loadings);
    NodeSolver solver(pricing);
    std::vector<double> betas(nb);
    const auto solved_at = [&](std::vector<double>& q, const Loadings& l) {
        std::copy(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(nb), betas.begin());
        const double f = solver.solve(betas, l.slope.data(), l.curvature.data(),
                                      nb == 4 ? l.second_curvature.data() : nullptr);
        std::copy(betas.begin(), betas.end(), q.begin());
        return f;
    };
    double f = solved_at(p, loadings);
    std::vector<double> r;
    std::vector<std::vector<double>> jacobian(m, std::vector<double>(k, 0.0));
    std::vector<bool> betas_held(k, false);
    for (std::size_t j = 0; j < nb; ++j) betas_held[j] = true;
    std::vector<double> lower(k, 0.0), upper(k, 0.0);
    // The buffers of every step's reduction, moves and trials.
    LeastSquaresStepWorkspace workspace;
    std::vector<bool> decays_held(k);
    std::vector<std::vector<double>> reduced;
    std::vector<double> column(m);
    std::vector<double> taken, move, trial;
    double mu = kDampingStart;
    for (int step = 0; step < kValleySteps && std::isfinite(f); ++step) {
        pricing.evaluate(p, loadings, r, &jacobian);
        // The decays' columns less what the free betas' columns take up.
        std::fill(decays_held.begin(), decays_held.end(), true);
        for (std::size_t j = 0; j < nb; ++j) decays_held[j] = p[j] <= box.lower[j] || p[j] >= box.upper[j];
        reduced = jacobian;
        for (std::size_t d = nb; d < k; ++d) {
            for (std::size_t i = 0; i < m; ++i) column[i] = jacobian[i][d];
            if (!damped_least_squares_step(jacobian, column, 0.0, decays_held, workspace, taken)) return {p, f, false};
            for (std::size_t i = 0; i < m; ++i) {
                for (std::size_t j = 0; j < nb; ++j) reduced[i][d] += jacobian[i][j] * taken[j];
            }
        }
        for (std::size_t j = nb; j < k; ++j) {
            lower[j] = box.lower[j] - p[j];
            upper[j] = box.upper[j] - p[j];
        }
        bool stepped = false;
        while (!stepped && mu <= kDampingCap) {
            if (!bounded_least_squares_step(reduced, r, mu, betas_held, lower, upper, workspace, move)) {
                return {p, f, false};
            }
            trial = p;
            for (std::size_t j = nb; j < k; ++j) trial[j] = std::clamp(p[j] + move[j], box.lower[j], box.upper[j]);
            if (trial == p) break;
            pricing.load(trial, trial_loadings);
            const double f_trial = solved_at(trial, trial_loadings);
            if (f_trial < f) {
                const bool level = f - f_trial <= kNodeSettled * f;
                std::swap(p, trial);
                std::swap(loadings, trial_loadings);
                f = f_trial;
                mu = std::max(mu * 0.3, kDampingFloor);
                stepped = !level;
                if (level) return {p, f, false};
            } else {
                mu *= 4.0;
            }
        }
        if (!stepped) break;
    }
    return {p, f, false};
}

// Whether `found` displaces `best`: only by more than round-off of the objective.
bool lower_than(const BoxPoint& found, const BoxPoint& best) {
    return found.objective < best.objective - kTieRoundOff * best.objective - kTieFloor;
}

std::vector<double> decay_grid() {
    std::vector<double> grid(kDecayNodes);
    const double low = std::log(kShortestDecay);
    const double high = std::log(kLongestDecay);
    for (int k = 0; k < kDecayNodes; ++k) {
        grid[k] = k + 1 == kDecayNodes ? high : low + (high - low) * k / (kDecayNodes - 1);
    }
    return grid;
}

// The grid's nodes no higher than any neighbour (Svensson: the eight around
// it), as starting points, in the grid's order.
std::vector<std::vector<double>> grid_starts(const BoxPricing& pricing, bool svensson, std::span<const double> own,
                                             std::span<const double> round_off) {
    const std::vector<double> grid = decay_grid();
    const std::size_t n = grid.size();
    std::vector<std::vector<double>> slope(n), curvature(n);
    for (std::size_t g = 0; g < n; ++g) pricing.load(std::exp(grid[g]), slope[g], curvature[g], nullptr);
    const Box box = box_of(pricing.betas());
    std::vector<double> betas(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(pricing.betas()));
    betas = clamped(betas, box);
    const std::size_t columns = svensson ? n : 1;
    const std::size_t k = betas.size();
    std::vector<double> objective(n * columns);
    // Every node's betas, k to a node.
    std::vector<double> solved(n * columns * k);
    const std::vector<double> first_betas = betas;
    std::vector<double> row_start = betas;
    std::vector<double> afresh(k);
    NodeSolver solver(pricing);
    // The form's own betas have no second hump: priced once a row.
    const bool hump_free = svensson && first_betas[3] == 0.0;
    std::vector<double> row_r, row_values;
    std::vector<std::vector<double>> row_jacobian(pricing.bonds(), std::vector<double>(k, 0.0));
    double row_f = 0.0;
    for (std::size_t a = 0; a < n; ++a) {
        if (hump_free) row_f = pricing.hump_free(first_betas, slope[a].data(), curvature[a].data(), row_r, row_jacobian,
                                                 row_values);
        // Each row warm from the node before it, its first node from the row above's.
        betas = row_start;
        for (std::size_t b = 0; b < columns; ++b) {
            const double* second = svensson ? curvature[b].data() : nullptr;
            const std::size_t node = a * columns + b;
            double f = solver.solve(betas, slope[a].data(), curvature[a].data(), second);
            const double level = solver.level(round_off);
            // With a price far from the others the betas' problem can hold
            // two minima, and the warm start may find the higher: solved
            // again from the form's own betas, the lower is kept, a tie
            // within the objective's round-off going to the warm solve.
            std::copy(first_betas.begin(), first_betas.end(), afresh.begin());
            const double g = hump_free ? solver.solve_hump_free(afresh, row_f, row_r, row_jacobian, row_values,
                                                                 slope[a].data(), curvature[a].data(), second, true)
                                       : solver.solve(afresh, slope[a].data(), curvature[a].data(), second, true);
            if (std::isfinite(g) && (!std::isfinite(f) || g < f - std::max(level, kTieRoundOff * f + kTieFloor))) {
                std::swap(betas, afresh);
                f = g;
            }
            objective[node] = f;
            std::copy(betas.begin(), betas.end(), solved.begin() + static_cast<std::ptrdiff_t>(node * k));
            if (b == 0) row_start = betas;
        }
    }
    std::vector<std::vector<double>> starts;
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = 0; b < columns; ++b) {
            const double here = objective[a * columns + b];
            if (!std::isfinite(here)) continue;
            bool lowest = true;
            for (int da = -1; da <= 1 && lowest; ++da) {
                for (int db = svensson ? -1 : 0; db <= (svensson ? 1 : 0) && lowest; ++db) {
                    const long na = static_cast<long>(a) + da;
                    const long nb = static_cast<long>(b) + db;
                    if ((da == 0 && db == 0) || na < 0 || nb < 0 || na >= static_cast<long>(n) ||
                        nb >= static_cast<long>(columns)) {
                        continue;
                    }
                    const double there = objective[static_cast<std::size_t>(na) * columns + static_cast<std::size_t>(nb)];
                    if (there < here) lowest = false;
                }
            }
            if (!lowest) continue;
            const auto first = solved.begin() + static_cast<std::ptrdiff_t>((a * columns + b) * k);
            std::vector<double> start(first, first + static_cast<std::ptrdiff_t>(k));
            start.push_back(grid[a]);
            if (svensson) start.push_back(grid[b]);
            starts.push_back(std::move(start));
        }
    }
    return starts;
}

}  // namespace

std::optional<BoxPoint> search_box(std::span<const PricedFlows> bonds, bool svensson, std::span<const double> own,
                                   std::span<const double> round_off) {
    const BoxPricing pricing(bonds, svensson);
    std::vector<std::vector<double>> starts{std::vector<double>(own.begin(), own.end())};
    for (auto& node : grid_starts(pricing, svensson, own, round_off)) starts.push_back(std::move(node));
    if (svensson) {
        // A Svensson curve with no second hump is a Nelson-Siegel curve, so
        // the Nelson-Siegel fit starts one more polish: the Svensson fit is
        // never above it.
        const std::vector<double> simpler_own{own[0], own[1], own[2], own[4]};
        if (const auto simpler = search_box(bonds, false, simpler_own, round_off)) {
            const std::vector<double>& q = simpler->point;
            starts.push_back({q[0], q[1], q[2], 0.0, q[3], q[3]});
        }
    }
    // Every start is polished to its own stop. Most settle within a few
    // dozen iterations; one creeping along a valley (two decays merging,
    // betas growing towards their bounds) may take thousands. So each is
    // first given a short budget; one not settled by then is carried along
    // its valley over the decays alone and given the budget again, then
    // polished on in growing budgets until it is stationary or has used the
    // whole bound.
    std::optional<BoxPoint> lowest;
    for (const std::vector<double>& start : starts) {
        BoxPoint point = polish(pricing, start, round_off, kFirstBudget);
        if (!point.stationary && std::isfinite(point.objective)) {
            const BoxPoint along = along_the_valley(pricing, point.point);
            if (along.objective < point.objective) point = polish(pricing, along.point, round_off, kFirstBudget);
        }
        int used = 2 * kFirstBudget;
        while (std::isfinite(point.objective) && !point.stationary && used < kPolishIterations) {
            const int more = std::min(kPolishIterations - used, 4 * used);
            point = polish(pricing, point.point, round_off, more);
            used += more;
        }
        if (std::isfinite(point.objective) && (!lowest || lower_than(point, *lowest))) lowest = std::move(point);
    }
    if (!lowest) return std::nullopt;
    // A valley level to the round-off of the polish's own test may still
    // fall, over a long way, towards a beta's bound: carried along it over
    // the decays with the betas solved, the lowest point is polished again
    // where that is lower.
    if (const BoxPoint along = along_the_valley(pricing, lowest->point); lower_than(along, *lowest)) {
        BoxPoint further = polish(pricing, along.point, round_off, kPolishIterations);
        if (lower_than(further, *lowest)) return further;
    }
    return lowest;
}

}  // namespace zadezozad::instruments
