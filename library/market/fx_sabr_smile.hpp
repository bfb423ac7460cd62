#pragma once

#include <expected>
#include <utility>
#include <vector>

#include "market/fx_vol_error.hpp"

namespace zadezozad::market {

// One expiry's SABR smile on its own forward: Hagan's (2002) lognormal
// implied-vol expansion and its normal (Bachelier) variant. SABR smiles work
// on plain doubles; they carry no vega on the tape.
class FxSabrSmile {
public:
    // Domains, tested in this order: alpha > 0, beta in [0, 1], |rho| < 1,
    // nu >= 0, forward > 0, expiry > 0, each finite.
    static std::expected<FxSabrSmile, FxVolError> create(double alpha, double beta, double rho, double nu,
                                                         double forward, double expiry);

    // Levenberg-Marquardt fit of (alpha, rho, nu) at fixed beta, forward and
    // expiry to (strike, lognormal vol) quotes; a root-summed squared misfit
    // above 1e-6, or one that is not a number, is a failure.
    static std::expected<FxSabrSmile, FxVolError> fit(const std::vector<std::pair<double, double>>& quotes,
                                                      double beta, double forward, double expiry_years);

    // Far enough from the forward the expansion breaks down: a vol that comes
    // out not finite or not positive is refused, naming strike and forward.
    std::expected<double, FxVolError> lognormal_vol(double strike) const;
    std::expected<double, FxVolError> normal_vol(double strike) const;

    // The same parameters on another expiry (a surface's weighted pillar time).
    FxSabrSmile with_expiry(double expiry) const;

    double alpha() const { return alpha_; }
    double beta() const { return beta_; }
    double rho() const { return rho_; }
    double nu() const { return nu_; }
    double forward() const { return forward_; }
    double expiry() const { return expiry_; }

private:
    FxSabrSmile(double alpha, double beta, double rho, double nu, double forward, double expiry)
        : alpha_(alpha), beta_(beta), rho_(rho), nu_(nu), forward_(forward), expiry_(expiry) {}

    double alpha_;
    double beta_;
    double rho_;
    double nu_;
    double forward_;
    double expiry_;
};

}  // namespace zadezozad::market
