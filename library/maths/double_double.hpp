#pragma once

#include <cmath>
#include <utility>

namespace zadezozad::maths {

// A number held as the unevaluated sum of two doubles, hi + lo with |lo| at
// most half an ulp of hi: about 32 significant digits in double's exponent
// range, each operation a handful of exact double operations (the sum's and
// the product's round-off recovered by the classical error-free
// transformations). For a small solve whose answer must hold digits that
// double's round-off of its largest terms would swamp; not a general number
// type (no infinities or NaN, and the low part is lost near underflow).
struct DoubleDouble {
    double hi = 0.0;
    double lo = 0.0;

    constexpr DoubleDouble() = default;
    constexpr DoubleDouble(double x) : hi(x) {}  // NOLINT: a double is exactly a DoubleDouble

    double value() const { return hi + lo; }

    // a + b exactly, for |a| >= |b| or a = 0.
    static DoubleDouble quick_sum(double a, double b) {
        const double s = a + b;
        return {s, b - (s - a), 0};
    }
    // a + b exactly.
    static DoubleDouble exact_sum(double a, double b) {
        const double s = a + b;
        const double v = s - a;
        return {s, (a - (s - v)) + (b - v), 0};
    }
    // a b exactly: a fused multiply-add recovers the product's round-off
    // where the target has one; elsewhere (where std::fma is a library call)
    // Dekker's product of the factors split into halves of 26 bits, exact for
    // factors below 2^995 in magnitude.
    static DoubleDouble exact_product(double a, double b) {
        const double p = a * b;
#ifdef __FMA__
        return {p, std::fma(a, b, -p), 0};
#else
        const auto [ah, al] = halves(a);
        const auto [bh, bl] = halves(b);
        return {p, product_error(p, ah, al, bh, bl), 0};
#endif
    }
    // x as two halves of 26 significant bits each (Dekker's split), exact
    // for |x| below 2^995.
    static std::pair<double, double> halves(double x) {
        const double t = 134217729.0 * x;  // 2^27 + 1
        const double high = t - (t - x);
        return {high, x - high};
    }
    // a b - p exactly, for p the rounded product of a and b given by their
    // halves: what exact_product takes where there is no fused multiply-add,
    // for a product whose factors were split once for many products.
    static double product_error(double p, double ah, double al, double bh, double bl) {
        return ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    }

    // The high parts' sum exactly, the low parts added to its round-off: an
    // error of about 2^-104 of |a| + |b| (not of |a + b|), which the solves
    // this type serves (sums of products, Householder reflections) bound
    // their own round-off by in any case.
    friend DoubleDouble operator+(DoubleDouble a, DoubleDouble b) {
        const DoubleDouble s = exact_sum(a.hi, b.hi);
        return quick_sum(s.hi, s.lo + (a.lo + b.lo));
    }
    friend DoubleDouble operator-(DoubleDouble a) { return {-a.hi, -a.lo, 0}; }
    friend DoubleDouble operator-(DoubleDouble a, DoubleDouble b) { return a + (-b); }
    friend DoubleDouble operator*(DoubleDouble a, DoubleDouble b) {
        const DoubleDouble p = exact_product(a.hi, b.hi);
        return quick_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
    }
    friend DoubleDouble operator/(DoubleDouble a, DoubleDouble b) {
        // Long division: each quotient digit's remainder formed exactly enough
        // that the next digit corrects it.
        const double q1 = a.hi / b.hi;
        const DoubleDouble r = a - b * DoubleDouble(q1);
        const double q2 = r.hi / b.hi;
        const DoubleDouble s = r - b * DoubleDouble(q2);
        const double q3 = s.hi / b.hi;
        return quick_sum(q1, q2) + DoubleDouble(q3);
    }
    DoubleDouble& operator+=(DoubleDouble b) { return *this = *this + b; }
    DoubleDouble& operator-=(DoubleDouble b) { return *this = *this - b; }
    DoubleDouble& operator*=(DoubleDouble b) { return *this = *this * b; }
    DoubleDouble& operator/=(DoubleDouble b) { return *this = *this / b; }

    friend bool operator<(DoubleDouble a, DoubleDouble b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }
    friend bool operator>(DoubleDouble a, DoubleDouble b) { return b < a; }
    friend bool operator==(DoubleDouble a, DoubleDouble b) { return a.hi == b.hi && a.lo == b.lo; }

    friend DoubleDouble abs(DoubleDouble a) { return a.hi < 0.0 ? -a : a; }
    // One Newton step from double's root doubles its digits.
    friend DoubleDouble sqrt(DoubleDouble a) {
        if (!(a.hi > 0.0)) return {};
        const double root = std::sqrt(a.hi);
        const DoubleDouble square = exact_product(root, root);
        return quick_sum(root, (a - square).hi / (2.0 * root));
    }

private:
    constexpr DoubleDouble(double h, double l, int) : hi(h), lo(l) {}
};

}  // namespace zadezozad::maths
