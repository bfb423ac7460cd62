#include "maths/normal_distribution.hpp"

#include <cmath>



namespace zadezozad::maths {

namespace {

// The upper tail Q(a) = 1 - Phi(a) for a >= 0 (Hart, 1968, as published by
// West): a rational function times the Gaussian factor in the body, a
// continued fraction beyond 10 / sqrt(2).
double upper_tail(double a) {
    if (a > 37.0) return 0.0;
    const double e = std::exp(-a * a / 2.0);
    if (a < 7.07106781186547) {
        double n = 3.52624965998911e-02 * a + 0.700383064443688;
        n = n * a + 6.37396220353165;
        n = n * a + 33.912866078383;
        n = n * a + 112.079291497871;
        n = n * a + 221.213596169931;
        n = n * a + 220.206867912376;
        double d = 8.83883476483184e-02 * a + 1.75566716318264;
        d = d * a + 16.064177579207;
        d = d * a + 86.7807322029461;
        d = d * a + 296.564248779674;
        d = d * a + 637.333633378831;
        d = d * a + 793.826512519948;
        d = d * a + 440.413735824752;
        return e * n / d;
    }
    double f = a + 0.65;
    f = a + 4.0 / f;
    f = a + 3.0 / f;
    f = a + 2.0 / f;
    f = a + 1.0 / f;
    return e / f / kSqrtTwoPi;
}

// Acklam's starting point, relative error below 1.2e-9.
double acklam(double p) {
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                   1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                   6.680131188771972e+01, -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                   -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                   3.754408661907416e+00};
    constexpr double low = 0.02425;
    auto tail = [&](double q) {
        return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
               ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
    };
    if (p < low) return tail(std::sqrt(-2.0 * std::log(p)));
    if (p <= 1.0 - low) {
        const double q = p - 0.5;
        const double r = q * q;
        return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
               (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
    }
    return -tail(std::sqrt(-2.0 * std::log(1.0 - p)));
}

struct Inverse {
    double value;
    double start_density;
};

Inverse invert(double p) {
    const double x0 = acklam(p);
    const double density = normal_density(x0);
    // The Newton step p - Phi(x0) is taken on the tail that is small: above
    // the median as Q(x0) - (1 - p), where 1 - p is exact and Q keeps its
    // relative accuracy, so the upper tail is as accurate as the lower one.
    const double residual = x0 > 0.0 ? upper_tail(x0) - (1.0 - p) : p - upper_tail(-x0);
    return {x0 + residual / density, density};
}

}  // namespace

double normal_density(double x) { return std::exp(-x * x / 2.0) / kSqrtTwoPi; }

double norm_cdf(double x) {
    const double q = upper_tail(std::fabs(x));
    return x <= 0.0 ? q : 1.0 - q;
}

ActiveReal norm_cdf_ad(const ActiveReal& x) {
    return ActiveReal::unary(x, norm_cdf(x.value()), normal_density(x.value()));
}

double inv_norm_cdf(double p) { return invert(p).value; }

double acklam_inverse_normal(double p) { return acklam(p); }

ActiveReal inv_norm_cdf(const ActiveReal& p) {
    const Inverse inverse = invert(p.value());
    return ActiveReal::unary(p, inverse.value, 1.0 / inverse.start_density);
}

}  // namespace zadezozad::maths
