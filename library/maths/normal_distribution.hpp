#pragma once

#include "core/active_real.hpp"

// The standard normal distribution shared by the option formulas and the
// credit models: the distribution function by Hart's double-precision
// algorithm (West, 2005), its inverse by Acklam's rational approximation with
// one Newton step on that distribution function, and the density.
namespace zadezozad::maths {

inline constexpr double kSqrtTwoPi = 2.506628274631;

// exp(-x^2/2) / sqrt(2 pi), with the constant the distribution function uses.
double normal_density(double x);

// Phi(x) on plain numbers: exactly 0 below -37 and 1 above 37.
double norm_cdf(double x);

// Phi(x) recorded with the density as its derivative.
ActiveReal norm_cdf_ad(const ActiveReal& x);

// Phi^-1(p) for p strictly inside (0, 1) on plain numbers. Callers keep p
// inside that interval; the ends give infinities and NaN.
double inv_norm_cdf(double p);

// Acklam's rational approximation of Phi^-1(p) alone, without the Newton step
// (relative error below 1.2e-9): what parametric VaR quotes its z with.
double acklam_inverse_normal(double p);

// Phi^-1(p) recorded with 1 / density of the starting point as its derivative.
ActiveReal inv_norm_cdf(const ActiveReal& p);

}  // namespace zadezozad::maths
