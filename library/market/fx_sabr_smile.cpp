#include "market/fx_sabr_smile.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/number_text.hpp"

namespace zadezozad::market {

namespace {

struct Parameters {
    double alpha, beta, rho, nu, forward, expiry;
};

// The shared z / chi factor of both expansions, 1 where chi vanishes.
double z_over_chi(const Parameters& p, double h, double x) {
    const double z = x * ((p.nu / p.alpha) * h);
    const double chi = std::log((z + std::sqrt(z * z + (1.0 - 2.0 * p.rho * z)) - p.rho) / (1.0 - p.rho));
    return std::fabs(chi) < 1e-14 ? 1.0 : z / chi;
}

// What both expansions share at a strike: x = ln(F/K), h = (F K)^((1-beta)/2),
// l = (1-beta)^2, the denominator 1 + l x^2/24 + l^2 x^4/1920, the z / chi
// factor away from the money, and the time correction's rho and nu terms.
struct Expansion {
    double x, h, l, denominator, skew, at_the_money;
    double correction_tail;
};

Expansion expand(const Parameters& p, double strike) {
    Expansion e{};
    e.x = std::log(p.forward / strike);
    e.h = std::pow(p.forward * strike, (1.0 - p.beta) / 2.0);
    e.l = (1.0 - p.beta) * (1.0 - p.beta);
    e.at_the_money = std::fabs(e.x) < 1e-10;
    const double x2 = e.x * e.x;
    e.denominator = 1.0 + e.l * x2 / 24.0 + e.l * e.l * x2 * x2 / 1920.0;
    e.skew = e.at_the_money ? 1.0 : z_over_chi(p, e.h, e.x);
    e.correction_tail =
        p.rho * p.beta * p.nu * p.alpha / (4.0 * e.h) + p.nu * p.nu * (2.0 - 3.0 * p.rho * p.rho) / 24.0;
    return e;
}

double lognormal(const Parameters& p, double strike) {
    const Expansion e = expand(p, strike);
    const double base = e.at_the_money ? p.alpha / e.h : p.alpha / (e.h * e.denominator) * e.skew;
    return base * (1.0 + p.expiry * (e.l * p.alpha * p.alpha / (24.0 * e.h * e.h) + e.correction_tail));
}

double normal(const Parameters& p, double strike) {
    const Expansion e = expand(p, strike);
    const double x2 = e.x * e.x;
    const double base = e.at_the_money ? p.alpha * std::pow(p.forward, p.beta)
                                       : p.alpha * std::pow(p.forward * strike, p.beta / 2.0) *
                                             (1.0 + x2 / 24.0 + x2 * x2 / 1920.0) / e.denominator * e.skew;
    return base * (1.0 + p.expiry * (-p.beta * (2.0 - p.beta) * p.alpha * p.alpha /
                                         (24.0 * std::pow(p.forward * strike, 1.0 - p.beta)) +
                                     e.correction_tail));
}

// ---------------------------------------------------------------- the fit

using Vector3 = std::array<double, 3>;

struct FitState {
    Vector3 p;  // alpha, rho, nu
    std::vector<double> residuals;
    double norm;
};

Parameters held_in_bounds(const Vector3& p, double beta, double forward, double expiry) {
    return {std::max(p[0], 1e-8), beta, std::clamp(p[1], -0.9999, 0.9999), std::max(p[2], 0.0), forward, expiry};
}

// Solves a x = b by Gaussian elimination with partial pivoting; false when a
// pivot is below 1e-300 in magnitude.
bool solve3(std::array<Vector3, 3> a, Vector3 b, Vector3& x) {
    for (std::size_t col = 0; col < 3; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < 3; ++r) {
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        }
        if (!(std::fabs(a[pivot][col]) >= 1e-300)) return false;
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        for (std::size_t r = col + 1; r < 3; ++r) {
            const double factor = a[r][col] / a[col][col];
            for (std::size_t c = col; c < 3; ++c) a[r][c] -= factor * a[col][c];
            b[r] -= factor * b[col];
        }
    }
    for (std::size_t i = 3; i-- > 0;) {
        double sum = b[i];
        for (std::size_t c = i + 1; c < 3; ++c) sum -= a[i][c] * x[c];
        x[i] = sum / a[i][i];
    }
    return true;
}

}  // namespace

std::expected<FxSabrSmile, FxVolError> FxSabrSmile::create(double alpha, double beta, double rho, double nu,
                                                           double forward, double expiry) {
    struct Check {
        bool ok;
        const char* domain;
        double value;
        const char* name;
    };
    const Check checks[] = {
        {alpha > 0.0, "alpha must be positive", alpha, "alpha"},
        {beta >= 0.0 && beta <= 1.0, "beta must lie in [0, 1]", beta, "beta"},
        {std::fabs(rho) < 1.0, "rho must lie in (-1, 1)", rho, "rho"},
        {nu >= 0.0, "nu must be non-negative", nu, "nu"},
        {forward > 0.0, "forward must be positive", forward, "forward"},
        {expiry > 0.0, "expiry must be positive", expiry, "expiry"},
    };
    for (const Check& c : checks) {
        if (!c.ok) return std::unexpected(FxVolError::sabr_parameters(c.domain));
        if (!std::isfinite(c.value)) {
            return std::unexpected(FxVolError::sabr_parameters(std::string(c.name) + " must be finite"));
        }
    }
    return FxSabrSmile(alpha, beta, rho, nu, forward, expiry);
}

namespace {

// Past a lognormal vol of 1000% (a normal vol of ten forwards) the expansion
// has left its domain long before it overflows: such a number prices nothing.
constexpr double kMaxSabrVol = 10.0;

std::expected<double, FxVolError> usable_vol(double vol, std::string_view kind, double strike, double forward,
                                             double scale) {
    if (std::isfinite(vol) && vol > 0.0 && vol <= kMaxSabrVol * scale) return vol;
    const std::string shown = std::isnan(vol) ? std::string("NaN") : fmt::format("{}", vol);
    if (std::isfinite(vol) && vol > 0.0) {
        return std::unexpected(FxVolError::sabr_out_of_domain(fmt::format(
            "the SABR {} vol at strike {} is {}, above {}: the expansion does not hold this far from the forward {}",
            kind, strike, shown, kMaxSabrVol * scale, forward)));
    }
    return std::unexpected(FxVolError::sabr_out_of_domain(fmt::format(
        "the SABR {} vol at strike {} is {}, not a finite positive number: the expansion does not hold this far "
        "from the forward {}",
        kind, strike, shown, forward)));
}

}  // namespace

std::expected<double, FxVolError> FxSabrSmile::lognormal_vol(double strike) const {
    return usable_vol(lognormal({alpha_, beta_, rho_, nu_, forward_, expiry_}, strike), "lognormal", strike,
                      forward_, 1.0);
}

std::expected<double, FxVolError> FxSabrSmile::normal_vol(double strike) const {
    return usable_vol(normal({alpha_, beta_, rho_, nu_, forward_, expiry_}, strike), "normal", strike, forward_,
                      forward_);
}

FxSabrSmile FxSabrSmile::with_expiry(double expiry) const {
    return FxSabrSmile(alpha_, beta_, rho_, nu_, forward_, expiry);
}

std::expected<FxSabrSmile, FxVolError> FxSabrSmile::fit(const std::vector<std::pair<double, double>>& quotes,
                                                        double beta, double forward, double expiry_years) {
    if (quotes.size() < 3) {
        return std::unexpected(
            FxVolError::sabr_parameters("need at least three quotes to fit; got " + std::to_string(quotes.size())));
    }
    // Held parameters outside their domains could only fail after the whole
    // search: refuse them before it.
    if (auto held = create(1.0, beta, 0.0, 0.0, forward, expiry_years); !held) return std::unexpected(held.error());
    // So are quotes no smile can meet, which would only leave a NaN misfit.
    for (std::size_t i = 0; i < quotes.size(); ++i) {
        const auto& [strike, vol] = quotes[i];
        if (!(std::isfinite(strike) && strike > 0.0 && std::isfinite(vol) && vol > 0.0)) {
            return std::unexpected(FxVolError::sabr_parameters(
                fmt::format("quote {} has strike {} and vol {}; both must be positive and finite", i,
                            core::plain_decimal(strike), core::plain_decimal(vol))));
        }
        if (vol > kMaxFxVolQuote) {
            return std::unexpected(FxVolError::sabr_parameters(
                fmt::format("quote {} has vol {}, above {}: vols are decimals (0.2 for 20%)", i,
                            core::plain_decimal(vol), core::plain_decimal(kMaxFxVolQuote))));
        }
    }
    const std::size_t n = quotes.size();
    auto evaluate = [&](const Vector3& p, const Parameters& model) {
        FitState s{p, std::vector<double>(n), 0.0};
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            s.residuals[i] = lognormal(model, quotes[i].first) - quotes[i].second;
            sum += s.residuals[i] * s.residuals[i];
        }
        s.norm = std::sqrt(sum);
        return s;
    };
    // The unclamped point is evaluated as given: only the Jacobian's bumped
    // points are held inside the parameter bounds.
    auto at = [&](const Vector3& p) { return evaluate(p, {p[0], beta, p[1], p[2], forward, expiry_years}); };

    std::size_t nearest = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (std::fabs(quotes[i].first - forward) < std::fabs(quotes[nearest].first - forward)) nearest = i;
    }
    FitState current = at({std::pow(forward, 1.0 - beta) * quotes[nearest].second, 0.0, 0.5});
    double lambda = 1e-3;
    for (int iteration = 0; iteration < 200 && current.norm >= 1e-12; ++iteration) {
        std::vector<Vector3> jacobian(n);
        for (std::size_t j = 0; j < 3; ++j) {
            Vector3 bumped = current.p;
            const double h = 1e-7 * std::max(std::fabs(current.p[j]), 1e-7);
            bumped[j] += h;
            const FitState moved = evaluate(bumped, held_in_bounds(bumped, beta, forward, expiry_years));
            for (std::size_t i = 0; i < n; ++i) jacobian[i][j] = (moved.residuals[i] - current.residuals[i]) / h;
        }
        std::array<Vector3, 3> normal_matrix{};
        Vector3 rhs{};
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t a = 0; a < 3; ++a) {
                rhs[a] -= jacobian[i][a] * current.residuals[i];
                for (std::size_t b = 0; b < 3; ++b) normal_matrix[a][b] += jacobian[i][a] * jacobian[i][b];
            }
        }
        for (std::size_t a = 0; a < 3; ++a) normal_matrix[a][a] += lambda;
        Vector3 step{};
        if (!solve3(normal_matrix, rhs, step)) {
            lambda *= 10.0;
            continue;
        }
        // nu is floored at zero like alpha: a negative vol of vol has no
        // meaning and would only fail the smile's own validation at the end.
        const Vector3 candidate_p{std::max(current.p[0] + step[0], 1e-8),
                                  std::clamp(current.p[1] + step[1], -0.9999, 0.9999),
                                  std::max(current.p[2] + step[2], 0.0)};
        FitState candidate = at(candidate_p);
        if (candidate.norm < current.norm) {
            current = std::move(candidate);
            lambda *= 0.3;
        } else {
            lambda *= 10.0;
            if (lambda > 1e12) break;
        }
    }
    // A NaN norm is no fit at all, so it fails like a large one.
    if (!(current.norm <= 1e-6)) return std::unexpected(FxVolError::sabr_fit_failure(current.norm));
    return create(current.p[0], beta, current.p[1], current.p[2], forward, expiry_years);
}

}  // namespace zadezozad::market
