#include "curves/interpolation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <ranges>

#include "core/panic.hpp"
#include "core/refusal_hint.hpp"
#include "curves/debug_format.hpp"

namespace zadezozad::curves {

// ---------------------------------------------------------------- vocabulary

namespace {

struct SchemeName {
    Interpolation scheme;
    std::string_view debug;
    std::string_view code;
    std::string_view alias;  // empty when the scheme has none
};

constexpr std::array<SchemeName, kInterpolationCount> kSchemes{{
    {Interpolation::LogLinear, "LogLinear", "loglinear", ""},
    {Interpolation::BackwardFlat, "BackwardFlat", "backwardflat", ""},
    {Interpolation::ForwardFlat, "ForwardFlat", "forwardflat", ""},
    {Interpolation::LinearZero, "LinearZero", "linearzero", ""},
    {Interpolation::LogCubic, "LogCubic", "logcubic", ""},
    {Interpolation::NaturalCubic, "NaturalCubic", "naturalcubic", "cubic"},
    {Interpolation::LogHermite, "LogHermite", "loghermite", "logparabolic"},
    {Interpolation::Hermite, "Hermite", "hermite", "parabolic"},
    {Interpolation::LogCubicFlatLong, "LogCubicFlatLong", "logcubicflatlong", ""},
    {Interpolation::CubicFlatLong, "CubicFlatLong", "cubicflatlong", ""},
    {Interpolation::ConvexMonotone, "ConvexMonotone", "convexmonotone", "monotoneconvex"},
}};

constexpr std::array<core::vocabulary::Word<Extrapolation>, 2> kExtrapolationWords{{
    {"Flat", Extrapolation::Flat},
    {"Continue", Extrapolation::Continue},
}};

}  // namespace

std::string InterpParseError::display() const {
    static const std::vector<std::string_view> codes = [] {
        std::vector<std::string_view> out;
        for (const SchemeName& name : kSchemes) out.push_back(name.code);
        return out;
    }();
    return core::vocabulary::with_refusal_hint(fmt::format("unknown interpolator: {}", text), text, codes);
}

std::expected<Interpolation, InterpParseError> parse_interpolation(std::string_view text) {
    std::string folded;
    folded.reserve(text.size());
    for (char c : text) {
        if (c == '-' || c == '_') continue;
        folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    for (const SchemeName& name : kSchemes) {
        if (folded == name.code || (!name.alias.empty() && folded == name.alias)) return name.scheme;
    }
    return std::unexpected(InterpParseError{std::string(text)});
}

std::expected<Extrapolation, core::VocabularyParseError> parse_extrapolation(std::string_view text) {
    return core::vocabulary::parse_word<Extrapolation>(text, "extrapolation", kExtrapolationWords);
}

std::string_view debug_name(Interpolation scheme) { return kSchemes.at(static_cast<std::size_t>(scheme)).debug; }
std::string_view code(Interpolation scheme) { return kSchemes.at(static_cast<std::size_t>(scheme)).code; }
std::string_view debug_name(Extrapolation extrapolation) {
    return extrapolation == Extrapolation::Flat ? "Flat" : "Continue";
}

// ---------------------------------------------------------------- bracket and moments

namespace interp {

Bracket bracket(std::span<const double> taus, double t) {
    const std::size_t n = taus.size();
    if (n == 0) panic("interp::bracket: empty grid");
    if (n == 1 || t <= taus[0]) return {0, 0.0};
    if (t >= taus[n - 1]) return {n - 2, 1.0};
    // The first grid point after t, as std::upper_bound finds it, by a
    // binary search whose halving steps are conditional moves rather than
    // branches a curve's queries keep mispredicting.
    std::size_t lo = 0;
    for (std::size_t len = n; len > 1;) {
        const std::size_t half = len / 2;
        lo = taus[lo + half] <= t ? lo + half : lo;
        len -= half;
    }
    const std::size_t j = lo + (taus[lo] <= t ? 1 : 0);
    const std::size_t i = j - 1;
    return {i, (t - taus[i]) / (taus[i + 1] - taus[i])};
}

std::vector<double> second_derivative_weight_matrix(std::span<const double> xs, bool flat_long) {
    const std::size_t m = xs.size();
    std::vector<double> g(m * m, 0.0);
    if (m < 2 || (m == 2 && !flat_long)) return g;

    // Unknowns M_1 .. M_last; M_0 = 0 (natural left end) and, for the natural
    // right end, M_{m-1} = 0 as well.
    const std::size_t first = 1;
    const std::size_t last = flat_long ? m - 1 : m - 2;
    const std::size_t k_count = last - first + 1;
    std::vector<double> h(m - 1);
    for (std::size_t k = 0; k + 1 < m; ++k) h[k] = xs[k + 1] - xs[k];

    // Tridiagonal rows: sub[r] M_{r-1} + diag[r] M_r + sup[r] M_{r+1}, r over
    // the unknowns. The right-hand side of row r has at most three ordinate
    // coefficients; the system is solved for all ordinate columns at once,
    // row by row, writing each unknown's row of g in place.
    std::vector<double> c_prime(k_count, 0.0);
    double previous_c = 0.0;
    for (std::size_t r = 0; r < k_count; ++r) {
        const std::size_t k = first + r;
        double sub = 0.0, diag = 0.0, sup = 0.0;
        double* row = g.data() + k * m;
        if (k <= m - 2) {
            sub = h[k - 1];
            diag = 2.0 * (h[k - 1] + h[k]);
            sup = h[k];
            const double a = 6.0 / h[k];
            const double b = 6.0 / h[k - 1];
            row[k + 1] += a;
            row[k] += -a - b;
            row[k - 1] += b;
        } else {  // flat first derivative at the last point
            sub = h[m - 2];
            diag = 2.0 * h[m - 2];
            const double a = 6.0 / h[m - 2];
            row[m - 1] += -a;
            row[m - 2] += a;
        }
        if (r == 0) sub = 0.0;
        const double denom = diag - sub * previous_c;
        c_prime[r] = sup / denom;
        previous_c = c_prime[r];
        if (r > 0) {
            const double* above = row - m;
            for (std::size_t col = 0; col < m; ++col) row[col] -= sub * above[col];
        }
        for (std::size_t col = 0; col < m; ++col) row[col] /= denom;
    }
    for (std::size_t r = k_count - 1; r-- > 0;) {
        double* row = g.data() + (first + r) * m;
        const double* below = row + m;
        for (std::size_t col = 0; col < m; ++col) row[col] -= c_prime[r] * below[col];
    }
    return g;
}

// ---------------------------------------------------------------- buffer pool

namespace {

// Set when the thread's pool has been destroyed. A plain flag has no
// destructor, so it can still be read while the thread's other objects are
// torn down, unlike a member of the destroyed pool itself.
thread_local bool t_pool_destroyed = false;

struct Pool {
    std::vector<std::vector<double>> stack;
    ~Pool() { t_pool_destroyed = true; }
};

Pool* thread_pool() {
    if (t_pool_destroyed) return nullptr;
    thread_local Pool pool;
    return &pool;
}

}  // namespace

std::vector<double> pooled_vec(std::size_t n) {
    std::vector<double> buffer;
    if (Pool* pool = thread_pool(); pool != nullptr && !pool->stack.empty()) {
        buffer = std::move(pool->stack.back());
        pool->stack.pop_back();
    }
    buffer.assign(n, 0.0);
    return buffer;
}

void recycle_vec(std::vector<double> buffer) {
    // During thread teardown the pool may already be gone; the buffer is then
    // simply freed.
    if (Pool* pool = thread_pool(); pool != nullptr) pool->stack.push_back(std::move(buffer));
}

std::size_t pool_size() {
    Pool* pool = thread_pool();
    return pool ? pool->stack.size() : 0;
}

PooledVec::PooledVec(std::size_t n) : buffer_(pooled_vec(n)) {}
PooledVec::~PooledVec() { recycle_vec(std::move(buffer_)); }

}  // namespace interp

CubicMoments::CubicMoments(std::vector<double> xs, SplineRightEnd right) : xs_(std::move(xs)), right_(right) {
    // The same elimination second_derivative_weight_matrix runs over every
    // ordinate column at once, kept here for one column at a time.
    const std::size_t m = xs_.size();
    const bool flat_long = right_ == SplineRightEnd::FlatFirstDeriv;
    if (m < 2 || (m == 2 && !flat_long)) return;
    for (std::size_t k = 0; k + 1 < m; ++k) h_.push_back(xs_[k + 1] - xs_[k]);
    const std::size_t unknowns = (flat_long ? m - 1 : m - 2);
    double previous_c = 0.0;
    for (std::size_t r = 0; r < unknowns; ++r) {
        const std::size_t k = 1 + r;
        double sub = 0.0, diag = 0.0, sup = 0.0;
        if (k <= m - 2) {
            sub = h_[k - 1];
            diag = 2.0 * (h_[k - 1] + h_[k]);
            sup = h_[k];
        } else {  // flat first derivative at the last point
            sub = h_[m - 2];
            diag = 2.0 * h_[m - 2];
        }
        if (r == 0) sub = 0.0;
        const double denom = diag - sub * previous_c;
        previous_c = sup / denom;
        sub_.push_back(sub);
        denom_.push_back(denom);
        c_prime_.push_back(previous_c);
    }
}

std::span<const double> CubicMoments::row(std::size_t i) const {
    std::call_once(dense_once_, [this] {
        g_ = interp::second_derivative_weight_matrix(xs_, right_ == SplineRightEnd::FlatFirstDeriv);
    });
    return {g_.data() + i * xs_.size(), xs_.size()};
}

template <class Read>
double CubicMoments::rhs(std::size_t r, const Read& f) const {
    const std::size_t m = xs_.size();
    const std::size_t k = 1 + r;
    if (k <= m - 2) {
        const double a = 6.0 / h_[k];
        const double b = 6.0 / h_[k - 1];
        return a * f(k + 1) + (-a - b) * f(k) + b * f(k - 1);
    }
    const double a = 6.0 / h_[m - 2];
    return -a * f(m - 1) + a * f(m - 2);
}

std::vector<double> CubicMoments::solve(std::span<const double> f) const {
    if (f.size() != xs_.size()) panic("CubicMoments::solve: one value per grid point");
    std::vector<double> moments(xs_.size(), 0.0);
    const std::size_t unknowns = denom_.size();
    if (unknowns == 0) return moments;
    const auto read = [&](std::size_t k) { return f[k]; };
    std::vector<double> d(unknowns);
    for (std::size_t r = 0; r < unknowns; ++r) {
        d[r] = (rhs(r, read) - (r > 0 ? sub_[r] * d[r - 1] : 0.0)) / denom_[r];
    }
    moments[unknowns] = d[unknowns - 1];
    for (std::size_t r = unknowns - 1; r-- > 0;) moments[1 + r] = d[r] - c_prime_[r] * moments[2 + r];
    return moments;
}

std::vector<ActiveReal> CubicMoments::record(std::span<const ActiveReal> values, std::span<const double> scale) const {
    if (values.size() != xs_.size() || (!scale.empty() && scale.size() != xs_.size())) {
        panic("CubicMoments::record: one value per grid point");
    }
    std::vector<ActiveReal> moments(xs_.size(), ActiveReal(0.0));
    const std::size_t unknowns = denom_.size();
    if (unknowns == 0) return moments;
    const auto scaled = [&](std::size_t k) { return scale.empty() ? 1.0 : scale[k]; };
    const auto read = [&](std::size_t k) { return scaled(k) * values[k].value(); };
    const std::size_t m = xs_.size();
    std::vector<ActiveReal> d;
    d.reserve(unknowns);
    std::array<ActiveReal, 4> operands;
    std::array<double, 4> partials{};
    for (std::size_t r = 0; r < unknowns; ++r) {
        const std::size_t k = 1 + r;
        const double denom = denom_[r];
        const double before = r > 0 ? sub_[r] * d[r - 1].value() : 0.0;
        const double value = (rhs(r, read) - before) / denom;
        std::size_t count = 0;
        const auto add = [&](const ActiveReal& x, double partial) {
            operands[count] = x;
            partials[count] = partial;
            ++count;
        };
        if (k <= m - 2) {
            const double a = 6.0 / h_[k];
            const double b = 6.0 / h_[k - 1];
            add(values[k + 1], a * scaled(k + 1) / denom);
            add(values[k], (-a - b) * scaled(k) / denom);
            add(values[k - 1], b * scaled(k - 1) / denom);
        } else {
            const double a = 6.0 / h_[m - 2];
            add(values[m - 1], -a * scaled(m - 1) / denom);
            add(values[m - 2], a * scaled(m - 2) / denom);
        }
        if (r > 0) add(d[r - 1], -sub_[r] / denom);
        d.push_back(linearized(value, std::span(operands).first(count), std::span(partials).first(count)));
    }
    moments[unknowns] = d[unknowns - 1];
    for (std::size_t r = unknowns - 1; r-- > 0;) {
        const ActiveReal& next = moments[2 + r];
        const std::array<ActiveReal, 2> pair{d[r], next};
        const std::array<double, 2> weights{1.0, -c_prime_[r]};
        moments[1 + r] = linearized(d[r].value() - c_prime_[r] * next.value(), pair, weights);
    }
    return moments;
}

namespace {

std::optional<SplineRightEnd> spline_right_end(Interpolation scheme) {
    switch (scheme) {
        case Interpolation::LogCubic:
        case Interpolation::NaturalCubic:
            return SplineRightEnd::Natural;
        case Interpolation::LogCubicFlatLong:
        case Interpolation::CubicFlatLong:
            return SplineRightEnd::FlatFirstDeriv;
        default:
            return std::nullopt;
    }
}

}  // namespace

std::shared_ptr<const CubicMoments> CubicMoments::for_kind(Interpolation scheme, std::span<const double> taus) {
    const auto right = spline_right_end(scheme);
    if (!right) return nullptr;
    std::span<const double> grid = is_zero_rate_scheme(scheme) && !taus.empty() ? taus.subspan(1) : taus;
    if (grid.size() <= 2) return nullptr;
    return std::make_shared<const CubicMoments>(std::vector<double>(grid.begin(), grid.end()), *right);
}

bool CubicMoments::matches(std::span<const double> grid, SplineRightEnd right) const {
    return right == right_ && grid.size() == xs_.size() &&
           (grid.data() == xs_.data() || std::memcmp(grid.data(), xs_.data(), grid.size() * sizeof(double)) == 0);
}

std::string CubicMoments::debug() const {
    const std::string rows =
        debug_list(std::views::iota(std::size_t{0}, size()), [this](std::size_t i) { return debug_f64_list(row(i)); });
    return fmt::format("CubicMoments {{ xs: {}, right: {}, g: {} }}", debug_f64_list(xs_),
                       right_ == SplineRightEnd::Natural ? "Natural" : "FlatFirstDeriv", rows);
}

// ---------------------------------------------------------------- the schemes

namespace {

// Where a query's weights live: a constant, a single ordinate, weights
// w[0 .. hi-lo) on the ordinates lo .. hi-1, or, for a value non-linear in the
// ordinates, that value (`constant`) with its partials w on them.
struct Plan {
    enum class Kind { Constant, Ordinate, Weights, Linearized } kind = Kind::Constant;
    double constant = 0.0;
    std::size_t lo = 0;
    std::size_t hi = 0;
    const double* w = nullptr;
};

// Weight storage for one query: a small local window for the schemes with
// local support (monotone convex's band included), a pooled buffer for the
// splines, whose weights reach every ordinate.
class Scratch {
public:
    // Zeroed room for up to eight weights.
    double* local() {
        local_.fill(0.0);
        return local_.data();
    }
    double* dense(std::size_t n) {
        dense_.emplace(n);
        return dense_->data();
    }

private:
    std::array<double, 8> local_{};
    std::optional<interp::PooledVec> dense_;
};

Plan constant_plan(double v) { return Plan{Plan::Kind::Constant, v, 0, 0, nullptr}; }
Plan ordinate_plan(std::size_t k) { return Plan{Plan::Kind::Ordinate, 0.0, k, k + 1, nullptr}; }
Plan weights_plan(std::size_t lo, std::size_t hi, const double* w) { return Plan{Plan::Kind::Weights, 0.0, lo, hi, w}; }
Plan linearized_plan(std::size_t lo, std::size_t hi, const double* partials, double value) {
    return Plan{Plan::Kind::Linearized, value, lo, hi, partials};
}

const CubicMoments* usable_moments(const CubicMoments* supplied, std::span<const double> grid, SplineRightEnd right,
                                   std::optional<CubicMoments>& temporary) {
    if (supplied != nullptr && supplied->matches(grid, right)) return supplied;
    temporary.emplace(std::vector<double>(grid.begin(), grid.end()), right);
    return &*temporary;
}

// Adds the cubic-spline weights at t over `grid` (ordinates 0 .. m-1) into w.
void add_spline_weights(std::span<const double> grid, const CubicMoments* supplied, SplineRightEnd right, double t,
                        double* w) {
    const std::size_t m = grid.size();
    if (m == 1) {
        w[0] += 1.0;
        return;
    }
    const auto [i, x] = interp::bracket(grid, t);
    w[i] += 1.0 - x;
    w[i + 1] += x;
    if (m == 2) return;  // two points: the linear weights
    const double h = grid[i + 1] - grid[i];
    const double u = 1.0 - x;
    const double a = h * h / 6.0 * (u * u * u - u);
    const double b = h * h / 6.0 * (x * x * x - x);
    if (a == 0.0 && b == 0.0) return;  // on a grid point: the ordinate itself, exactly
    std::optional<CubicMoments> temporary;
    const CubicMoments* moments = usable_moments(supplied, grid, right, temporary);
    const auto row_i = moments->row(i);
    const auto row_j = moments->row(i + 1);
    for (std::size_t k = 0; k < m; ++k) w[k] += a * row_i[k] + b * row_j[k];
}

// Window of ordinates the Hermite value at segment i depends on.
std::pair<std::size_t, std::size_t> hermite_window(std::size_t m, std::size_t i) {
    if (m <= 2) return {0, m};
    const std::size_t lo = i == 0 ? 0 : i - 1;
    const std::size_t hi = std::max(std::min(i + 3, m), std::size_t{3});
    return {lo, hi};
}

// Adds the Hermite (parabolic-slope) weights at t over `grid` into w, where
// w[k - base] is the weight of ordinate k.
void add_hermite_weights(std::span<const double> grid, double t, double* w, std::size_t base) {
    const std::size_t m = grid.size();
    auto add = [&](std::size_t k, double c) { w[k - base] += c; };
    if (m == 1) {
        add(0, 1.0);
        return;
    }
    const auto [i, x] = interp::bracket(grid, t);
    if (m == 2) {  // two points: the linear weights (no slopes to fit)
        add(0, 1.0 - x);
        add(1, x);
        return;
    }
    const double x2 = x * x;
    const double x3 = x2 * x;
    add(i, 2.0 * x3 - 3.0 * x2 + 1.0);
    add(i + 1, 3.0 * x2 - 2.0 * x3);
    const double h = grid[i + 1] - grid[i];
    const double c_i = h * (x3 - 2.0 * x2 + x);
    const double c_j = h * (x3 - x2);
    auto hs = [&](std::size_t k) { return grid[k + 1] - grid[k]; };
    // Adds scale times the slope m_k as a combination of ordinates.
    auto add_slope = [&](std::size_t k, double scale) {
        if (scale == 0.0) return;
        if (k == 0) {
            const double h0 = hs(0), h1 = hs(1), s = h0 + h1;
            add(0, scale * (-(2.0 * h0 + h1) / h0) / s);
            add(1, scale * ((2.0 * h0 + h1) / h0 + h0 / h1) / s);
            add(2, scale * (-h0 / h1) / s);
        } else if (k == m - 1) {
            const double ha = hs(m - 2), hb = hs(m - 3), s = ha + hb;
            add(m - 1, scale * ((2.0 * ha + hb) / ha) / s);
            add(m - 2, scale * (-(2.0 * ha + hb) / ha - ha / hb) / s);
            add(m - 3, scale * (ha / hb) / s);
        } else {
            const double hp = hs(k - 1), hn = hs(k), s = hp + hn;
            add(k - 1, scale * (-hn / hp) / s);
            add(k, scale * (hn / hp - hp / hn) / s);
            add(k + 1, scale * (hp / hn) / s);
        }
    };
    add_slope(i, c_i);
    add_slope(i + 1, c_j);
}

// A number with its partial derivatives with respect to g0 and g1, enough to
// differentiate the monotone-convex integral exactly through its branches.
struct GDual {
    double v = 0.0;
    double d0 = 0.0;
    double d1 = 0.0;
};
GDual operator+(GDual a, GDual b) { return {a.v + b.v, a.d0 + b.d0, a.d1 + b.d1}; }
GDual operator-(GDual a, GDual b) { return {a.v - b.v, a.d0 - b.d0, a.d1 - b.d1}; }
GDual operator*(GDual a, GDual b) { return {a.v * b.v, a.d0 * b.v + a.v * b.d0, a.d1 * b.v + a.v * b.d1}; }
GDual operator/(GDual a, GDual b) {
    const double q = a.v / b.v;
    return {q, (a.d0 - q * b.d0) / b.v, (a.d1 - q * b.d1) / b.v};
}
GDual operator*(double c, GDual a) { return {c * a.v, c * a.d0, c * a.d1}; }
GDual constant(double c) { return {c, 0.0, 0.0}; }

// The integral over [0, x] of a segment's forward deviation g, whose ends
// are g0 and g1, in units of the segment's width (Hagan and West's four
// regions). Zero at both ends of the segment by construction.
// With `break_at`, the share where the deviation changes its form inside the
// segment (a kink of its slope), where it does, is put there.
GDual integrated_g(GDual g0, GDual g1, double x, double* break_at = nullptr) {
    if (x >= 1.0 || x <= 0.0) return {};  // on a grid point: the ordinate itself, exactly
    const auto inner_break = [&](double eta) {
        if (break_at != nullptr && eta > 0.0 && eta < 1.0) *break_at = eta;
    };
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double v0 = g0.v;
    const double v1 = g1.v;
    // I = a g0 + b g1, with a and b depending on g0 and g1 only through eta.
    const auto combine = [&](GDual a, GDual b) { return a * g0 + b * g1; };
    if (std::fabs(v0) < 1e-14 && std::fabs(v1) < 1e-14) {
        return combine(constant(x - x2 / 2.0), constant(x2 / 2.0));
    }
    if ((v0 > 0.0 && -2.0 * v0 <= v1 && v1 <= -v0 / 2.0) || (v0 < 0.0 && -v0 / 2.0 <= v1 && v1 <= -2.0 * v0)) {
        return combine(constant(x - 2.0 * x2 + x3), constant(x3 - x2));
    }
    if ((v0 < 0.0 && v1 > -2.0 * v0) || (v0 > 0.0 && v1 < -2.0 * v0)) {
        const GDual eta = (2.0 * g0 + g1) / (g1 - g0);
        if (eta.v >= 1.0) return combine(constant(x - 1.5 * x2 + 0.5 * x3), constant(0.0));
        inner_break(eta.v);
        if (x <= eta.v) return combine(constant(x), constant(0.0));
        const GDual rest = constant(x) - eta;
        const GDual tail = constant(1.0) - eta;
        const GDual b = rest * rest * rest / (3.0 * tail * tail);
        return combine(constant(x) - b, b);
    }
    if ((v0 > 0.0 && -v0 / 2.0 < v1 && v1 < 0.0) || (v0 < 0.0 && 0.0 < v1 && v1 < -v0 / 2.0)) {
        const GDual eta = 3.0 * g1 / (g1 - g0);
        if (eta.v <= 0.0) return combine(constant(0.0), constant(x3 / 3.0 - (x - x3 / 3.0) / 2.0));
        inner_break(eta.v);
        if (x <= eta.v) {
            const GDual a = (eta * eta * constant(x) - eta * constant(x2) + constant(x3 / 3.0)) / (eta * eta);
            return combine(a, constant(x) - a);
        }
        return combine((1.0 / 3.0) * eta, constant(x) - (1.0 / 3.0) * eta);
    }
    const GDual sum = g0 + g1;
    GDual eta = sum.v != 0.0 ? g1 / sum : constant(0.0);
    if (eta.v <= 0.0) eta = constant(0.0);
    if (eta.v >= 1.0) eta = constant(1.0);
    inner_break(eta.v);
    if (x <= eta.v) {
        const GDual q = eta.v == 0.0 ? constant(0.0)
                                     : (eta * eta * constant(x) - eta * constant(x2) + constant(x3 / 3.0)) / (eta * eta);
        const GDual spread = constant(x) - q;
        return combine(q - 0.5 * eta * spread, -0.5 * (constant(1.0) - eta) * spread);
    }
    const GDual rest = constant(x) - eta;
    const GDual tail = constant(1.0) - eta;
    const GDual r = eta.v == 1.0 ? constant(0.0) : rest * rest * rest / (3.0 * tail * tail);
    const GDual s = constant(x) - (1.0 / 3.0) * eta - r;
    return combine((1.0 / 3.0) * eta - 0.5 * eta * s, r - 0.5 * tail * s);
}

// Hagan-West monotone convex on the ordinates (log discount factors).
template <class Value>
Plan convex_monotone(std::span<const double> taus, const Value& y, double t, Scratch& scratch,
                     double* break_at = nullptr) {
    const std::size_t n = taus.size();
    const double t_clamped = std::min(t, taus[n - 1]);
    const auto [i, x] = interp::bracket(taus, t_clamped);
    const double h = taus[i + 1] - taus[i];
    // The value reads the discrete forwards of the segment and its two
    // neighbours, so at most the four ordinates i - 1 .. i + 2: its weights
    // are kept over that band, each vector's entry k at k - lo.
    const std::size_t lo = i > 0 ? i - 1 : 0;
    const std::size_t hi = std::min(n, i + 3);

    auto dt = [&](std::size_t k) { return taus[k] - taus[k - 1]; };
    // Discrete forward of segment k (from tau_{k-1} to tau_k), k = 1 .. n-1.
    auto fd = [&](std::size_t k) { return -(y(k) - y(k - 1)) / dt(k); };
    auto add_fd = [&](double* v, std::size_t k, double c) {
        v[k - 1 - lo] += c / dt(k);
        v[k - lo] -= c / dt(k);
    };
    // Knot forward of an interior knot.
    auto interior_f = [&](std::size_t k) {
        return (dt(k) * fd(k + 1) + dt(k + 1) * fd(k)) / (taus[k + 1] - taus[k - 1]);
    };
    auto add_interior_f = [&](double* v, std::size_t k, double c) {
        const double s = taus[k + 1] - taus[k - 1];
        add_fd(v, k + 1, c * dt(k) / s);
        add_fd(v, k, c * dt(k + 1) / s);
    };
    auto knot_f = [&](std::size_t k) {
        if (k == 0) return 1.5 * fd(1) - 0.5 * interior_f(1);
        if (k == n - 1) return 1.5 * fd(n - 1) - 0.5 * interior_f(n - 2);
        return interior_f(k);
    };
    auto add_knot_f = [&](double* v, std::size_t k, double c) {
        if (k == 0) {
            add_fd(v, 1, 1.5 * c);
            add_interior_f(v, 1, -0.5 * c);
        } else if (k == n - 1) {
            add_fd(v, n - 1, 1.5 * c);
            add_interior_f(v, n - 2, -0.5 * c);
        } else {
            add_interior_f(v, k, c);
        }
    };
    // Knot forward with the positivity bound of Hagan and West: next to a
    // segment whose discrete forward is positive the knot forward is kept in
    // [0, 2 fd], which keeps the instantaneous forward positive over that
    // segment when the inputs' forwards are. Segments with a negative
    // discrete forward are left as computed, so negative-rate curves are
    // unchanged. Adds c times its weight vector into v and returns its value.
    auto bounded_knot_f = [&](double* v, std::size_t k, double c) {
        double cap = HUGE_VAL;
        std::size_t cap_segment = 0;
        if (k >= 1 && fd(k) > 0.0 && 2.0 * fd(k) < cap) {
            cap = 2.0 * fd(k);
            cap_segment = k;
        }
        if (k + 1 <= n - 1 && fd(k + 1) > 0.0 && 2.0 * fd(k + 1) < cap) {
            cap = 2.0 * fd(k + 1);
            cap_segment = k + 1;
        }
        const double f = knot_f(k);
        if (cap_segment != 0) {
            if (f < 0.0) return 0.0;
            if (f > cap) {
                add_fd(v, cap_segment, 2.0 * c);
                return cap;
            }
        }
        add_knot_f(v, k, c);
        return f;
    };

    double* w = scratch.local();
    std::array<double, 4> g0v{};
    std::array<double, 4> g1v{};
    const double fd_seg = fd(i + 1);
    const double g0 = bounded_knot_f(g0v.data(), i, 1.0) - fd_seg;
    add_fd(g0v.data(), i + 1, -1.0);
    const double g1 = bounded_knot_f(g1v.data(), i + 1, 1.0) - fd_seg;
    add_fd(g1v.data(), i + 1, -1.0);

    // The curve's value is linear in the ordinates apart from I(g0, g1),
    // whose shape (and split point eta) moves with g0 and g1; its partials
    // carry that motion onto the tape, so pillar risk is the true derivative.
    const GDual integral = integrated_g(GDual{g0, 1.0, 0.0}, GDual{g1, 0.0, 1.0}, x, break_at);
    const double value = (1.0 - x) * y(i) + x * y(i + 1) - h * integral.v;
    w[i - lo] += 1.0 - x;
    w[i + 1 - lo] += x;
    if (integral.d0 != 0.0 || integral.d1 != 0.0) {
        for (std::size_t k = 0; k < hi - lo; ++k) w[k] -= h * (integral.d0 * g0v[k] + integral.d1 * g1v[k]);
    }
    return linearized_plan(lo, hi, w, value);
}

// The weights of one query. `y(k)` reads ordinate k's value; only the
// monotone-convex scheme looks at it.
template <class Value>
Plan plan_query(Interpolation scheme, const CubicMoments* moments, std::span<const double> taus, const Value& y,
                double t, Scratch& scratch) {
    const std::size_t n = taus.size();
    if (n == 0) panic("interpolate_with: empty grid");
    if (is_zero_rate_scheme(scheme)) {
        if (n < 2) panic("interpolate_with: a zero-rate scheme needs at least two grid points");
        if (t <= taus[0]) return constant_plan(0.0);
        const auto sub = taus.subspan(1);
        const std::size_t m = n - 1;
        if (scheme == Interpolation::LinearZero) {
            double* w = scratch.local();
            if (t <= taus[1]) {
                w[0] = t / taus[1];
                return weights_plan(1, 2, w);
            }
            if (t >= taus[n - 1]) {
                w[0] = t / taus[n - 1];
                return weights_plan(n - 1, n, w);
            }
            const auto [i, x] = interp::bracket(taus, t);
            w[0] = (1.0 - x) * (t / taus[i]);
            w[1] = x * (t / taus[i + 1]);
            return weights_plan(i, i + 2, w);
        }
        if (scheme == Interpolation::Hermite) {
            const auto [lo, hi] = hermite_window(m, interp::bracket(sub, t).index);
            double* w = scratch.local();
            add_hermite_weights(sub, t, w, lo);
            for (std::size_t k = lo; k < hi; ++k) w[k - lo] *= t / sub[k];
            return weights_plan(lo + 1, hi + 1, w);
        }
        const SplineRightEnd right =
            scheme == Interpolation::CubicFlatLong ? SplineRightEnd::FlatFirstDeriv : SplineRightEnd::Natural;
        double* w = scratch.dense(n);
        add_spline_weights(sub, moments, right, t, w + 1);
        for (std::size_t k = 1; k < n; ++k) w[k] *= t / taus[k];
        return weights_plan(0, n, w);
    }
    if (n == 1) {
        // One point: the step schemes hand back the ordinate itself, every
        // other scheme records it as a one-term weighted sum.
        if (scheme == Interpolation::ForwardFlat || scheme == Interpolation::BackwardFlat) return ordinate_plan(0);
        double* w = scratch.local();
        w[0] = 1.0;
        return weights_plan(0, 1, w);
    }
    switch (scheme) {
        case Interpolation::ForwardFlat: {
            if (t <= taus[0]) return ordinate_plan(0);
            if (t >= taus[n - 1]) return ordinate_plan(n - 1);
            return ordinate_plan(interp::bracket(taus, t).index);
        }
        case Interpolation::BackwardFlat: {
            if (t <= taus[0]) return ordinate_plan(0);
            if (t >= taus[n - 1]) return ordinate_plan(n - 1);
            return ordinate_plan(interp::bracket(taus, t).index + 1);
        }
        case Interpolation::LogCubic:
        case Interpolation::LogCubicFlatLong: {
            const SplineRightEnd right =
                scheme == Interpolation::LogCubicFlatLong ? SplineRightEnd::FlatFirstDeriv : SplineRightEnd::Natural;
            if (n == 2) break;  // two points: the linear weights
            double* w = scratch.dense(n);
            add_spline_weights(taus, moments, right, t, w);
            return weights_plan(0, n, w);
        }
        case Interpolation::LogHermite: {
            const auto [lo, hi] = hermite_window(n, interp::bracket(taus, t).index);
            double* w = scratch.local();
            add_hermite_weights(taus, t, w, lo);
            return weights_plan(lo, hi, w);
        }
        case Interpolation::ConvexMonotone: {
            if (n <= 2) break;  // computes as log-linear, left end included
            if (t <= taus[0]) return constant_plan(0.0);
            return convex_monotone(taus, y, t, scratch);
        }
        default:
            break;
    }
    // LogLinear, and the two-point forms of the cubic and monotone-convex schemes.
    const auto [i, x] = interp::bracket(taus, t);
    double* w = scratch.local();
    w[0] = 1.0 - x;
    w[1] = x;
    return weights_plan(i, i + 2, w);
}

}  // namespace

std::vector<double> convex_monotone_breaks(std::span<const double> taus, std::span<const double> ordinates) {
    std::vector<double> out;
    if (taus.size() < 3 || ordinates.size() != taus.size()) return out;
    Scratch scratch;
    const auto y = [&](std::size_t k) { return ordinates[k]; };
    for (std::size_t i = 0; i + 1 < taus.size(); ++i) {
        double eta = -1.0;
        convex_monotone(taus, y, 0.5 * (taus[i] + taus[i + 1]), scratch, &eta);
        if (eta > 0.0) out.push_back(taus[i] + eta * (taus[i + 1] - taus[i]));
    }
    return out;
}

void append_ordinates_read(Interpolation scheme, std::span<const double> taus, double t, std::size_t offset,
                           std::vector<std::size_t>& out, OrdinateReads reads) {
    const std::size_t n = taus.size();
    if (n == 0) panic("ordinates_read: empty grid");
    const auto range = [&](std::size_t lo, std::size_t hi) {
        for (std::size_t k = lo; k < hi; ++k) out.push_back(offset + k);
    };
    const bool zero_rate = is_zero_rate_scheme(scheme);
    if ((zero_rate || scheme == Interpolation::ConvexMonotone) && t <= taus[0]) return;
    if (spline_right_end(scheme) && n >= (zero_rate ? 4 : 3)) {
        // Inside a segment the value reads the segment's two ordinates and
        // its two moments, and each moment reads every ordinate of the
        // spline's grid (the inverse of its tridiagonal system has no zero).
        const std::size_t first = zero_rate ? 1 : 0;
        const auto [i, x] = interp::bracket(taus.subspan(first), t);
        if (x <= 0.0) return range(first + i, first + i + 1);
        if (x >= 1.0) return range(first + i + 1, first + i + 2);
        return range(first, n);
    }
    if (scheme == Interpolation::ConvexMonotone && n >= 3) {
        const auto [i, x] = interp::bracket(taus, std::min(t, taus[n - 1]));
        if (x <= 0.0) return range(i, i + 1);
        if (x >= 1.0) return range(i + 1, i + 2);
        // A knot forward next to a segment of positive forward is held at
        // zero, or at twice that forward, at some ordinates: the neighbours
        // are read through it only where it is not.
        if (reads == OrdinateReads::Direct) return range(i, i + 2);
        return range(i > 0 ? i - 1 : 0, std::min(n, i + 3));
    }
    if (scheme == Interpolation::LogLinear) {
        const auto [i, x] = interp::bracket(taus, t);
        if (n == 1 || x <= 0.0) return range(i, i + 1);
        if (x >= 1.0) return range(i + 1, i + 2);
        return range(i, i + 2);
    }
    // The local linear schemes: the ordinates the query weighs, its weights
    // fixed by the grid alone.
    Scratch scratch;
    const auto y = [](std::size_t) { return 0.0; };
    const Plan plan = plan_query(scheme, nullptr, taus, y, t, scratch);
    switch (plan.kind) {
        case Plan::Kind::Constant:
            return;
        case Plan::Kind::Ordinate:
            return range(plan.lo, plan.lo + 1);
        case Plan::Kind::Weights:
        case Plan::Kind::Linearized:
            break;
    }
    for (std::size_t k = plan.lo; k < plan.hi; ++k) {
        if (plan.w[k - plan.lo] != 0.0) out.push_back(offset + k);
    }
}

std::vector<std::size_t> ordinates_read(Interpolation scheme, std::span<const double> taus, double t,
                                        OrdinateReads reads) {
    std::vector<std::size_t> read;
    append_ordinates_read(scheme, taus, t, 0, read, reads);
    return read;
}

ActiveReal interpolate_with(Interpolation scheme, const CubicMoments* moments, std::span<const double> taus,
                            std::span<const ActiveReal> ordinates, double t) {
    if (ordinates.size() != taus.size()) panic("interpolate_with: ordinates and grid differ in length");
    if (scheme == Interpolation::LogLinear && taus.size() >= 2) {
        return interpolate_log_linear(ordinates, interp::bracket(taus, t));
    }
    Scratch scratch;
    const auto y = [&](std::size_t k) { return ordinates[k].value(); };
    const Plan plan = plan_query(scheme, moments, taus, y, t, scratch);
    switch (plan.kind) {
        case Plan::Kind::Constant:
            return ActiveReal(plan.constant);
        case Plan::Kind::Ordinate:
            return ordinates[plan.lo];
        case Plan::Kind::Linearized:
            return linearized(plan.constant, ordinates.subspan(plan.lo, plan.hi - plan.lo),
                              std::span(plan.w, plan.hi - plan.lo));
        case Plan::Kind::Weights:
            break;
    }
    return weighted_sum(ordinates.subspan(plan.lo, plan.hi - plan.lo), std::span(plan.w, plan.hi - plan.lo));
}

ActiveReal interpolate_log_linear(std::span<const ActiveReal> ordinates, interp::Bracket bracket) {
    // The hot path of every log-linear curve: two weights, no scratch.
    const auto [i, x] = bracket;
    const double weights[2] = {1.0 - x, x};
    if (active_tape_or_null() == nullptr) {
        return ActiveReal(weights[0] * ordinates[i].value() + weights[1] * ordinates[i + 1].value());
    }
    return weighted_sum(ordinates.subspan(i, 2), weights);
}

double interpolate_value(Interpolation scheme, const CubicMoments* moments, std::span<const double> taus,
                         std::span<const double> ordinates, double t) {
    if (ordinates.size() != taus.size()) panic("interpolate_value: ordinates and grid differ in length");
    Scratch scratch;
    const auto y = [&](std::size_t k) { return ordinates[k]; };
    const Plan plan = plan_query(scheme, moments, taus, y, t, scratch);
    switch (plan.kind) {
        case Plan::Kind::Constant:
        case Plan::Kind::Linearized:
            return plan.constant;
        case Plan::Kind::Ordinate:
            return ordinates[plan.lo];
        case Plan::Kind::Weights:
            break;
    }
    double total = 0.0;
    for (std::size_t k = plan.lo; k < plan.hi; ++k) total += plan.w[k - plan.lo] * ordinates[k];
    return total;
}

namespace {

// Where a spline scheme's values live among the ordinates interpolate_with
// takes: the zero-rate schemes run over the grid without its first point,
// on the ordinates over their times, and scale the spline by t.
struct SplineGrid {
    std::span<const double> xs;
    std::size_t offset;  // of the spline's first point among the ordinates
    bool zero_rate;
};

SplineGrid spline_grid(Interpolation scheme, std::span<const double> taus) {
    const bool zero = is_zero_rate_scheme(scheme);
    return SplineGrid{zero ? taus.subspan(1) : taus, zero ? std::size_t{1} : std::size_t{0}, zero};
}

}  // namespace

SplineMoments spline_moments(Interpolation scheme, const CubicMoments& moments, std::span<const double> taus,
                             std::span<const ActiveReal> ordinates, bool record) {
    const SplineGrid grid = spline_grid(scheme, taus);
    if (ordinates.size() != taus.size() || !moments.matches(grid.xs, moments.right())) {
        panic("spline_moments: moments built for another grid");
    }
    const std::span<const ActiveReal> values = ordinates.subspan(grid.offset);
    SplineMoments state;
    std::vector<double> f(values.size());
    std::vector<double> scale;
    for (std::size_t k = 0; k < values.size(); ++k) {
        f[k] = grid.zero_rate ? values[k].value() / grid.xs[k] : values[k].value();
        state.active = state.active || values[k].has_slot();
    }
    state.values = moments.solve(f);
    if (record && state.active && active_tape_or_null() != nullptr) {
        if (grid.zero_rate) {
            for (const double x : grid.xs) scale.push_back(1.0 / x);
        }
        state.recorded = moments.record(values, scale);
    }
    return state;
}

namespace {

// One spline query: the segment of the spline's grid that holds t, and the
// weights of its two values and two moments.
struct SplineQuery {
    std::size_t index;
    std::array<double, 4> weights;
    // On a grid point (or clamped beyond the ends) the moments weigh nothing:
    // the ordinate itself, exactly.
    bool bends;
};

SplineQuery spline_query(const SplineGrid& grid, double t) {
    const auto [i, x] = interp::bracket(grid.xs, t);
    const double u = 1.0 - x;
    const double h = grid.xs[i + 1] - grid.xs[i];
    const double a = h * h / 6.0 * (u * u * u - u);
    const double b = h * h / 6.0 * (x * x * x - x);
    // The spline's value times t, and each value over its time, for the
    // zero-rate schemes.
    const double outer = grid.zero_rate ? t : 1.0;
    return SplineQuery{i,
                       {u * (grid.zero_rate ? t / grid.xs[i] : 1.0), x * (grid.zero_rate ? t / grid.xs[i + 1] : 1.0),
                        a * outer, b * outer},
                       a != 0.0 || b != 0.0};
}

double spline_query_value(const SplineQuery& q, const SplineGrid& grid, std::span<const ActiveReal> ordinates,
                          const SplineMoments& state) {
    const std::size_t i = q.index;
    double value = q.weights[0] * ordinates[grid.offset + i].value() + q.weights[1] * ordinates[grid.offset + i + 1].value();
    if (q.bends) value += q.weights[2] * state.values[i] + q.weights[3] * state.values[i + 1];
    return value;
}

}  // namespace

double interpolate_spline_value(Interpolation scheme, std::span<const double> taus,
                                std::span<const ActiveReal> ordinates, const SplineMoments& state, double t) {
    const SplineGrid grid = spline_grid(scheme, taus);
    if (grid.zero_rate && t <= taus[0]) return 0.0;
    return spline_query_value(spline_query(grid, t), grid, ordinates, state);
}

ActiveReal interpolate_spline(Interpolation scheme, const CubicMoments& moments, std::span<const double> taus,
                              std::span<const ActiveReal> ordinates, const SplineMoments& state, double t) {
    const SplineGrid grid = spline_grid(scheme, taus);
    if (grid.zero_rate && t <= taus[0]) return ActiveReal(0.0);
    const SplineQuery query = spline_query(grid, t);
    const std::size_t i = query.index;
    const std::array<double, 4>& weights = query.weights;
    const ActiveReal& y0 = ordinates[grid.offset + i];
    const ActiveReal& y1 = ordinates[grid.offset + i + 1];
    const double value = spline_query_value(query, grid, ordinates, state);
    if (active_tape_or_null() == nullptr) return ActiveReal(value);

    std::vector<ActiveReal> own;
    const std::vector<ActiveReal>* recorded = &state.recorded;
    if (state.active && recorded->empty()) {
        // Ordinates put on the tape after the moments were solved (a solver's
        // trial pillar): this query records the solve for itself.
        std::vector<double> scale;
        if (grid.zero_rate) {
            for (const double xs : grid.xs) scale.push_back(1.0 / xs);
        }
        own = moments.record(ordinates.subspan(grid.offset), scale);
        recorded = &own;
    }
    const std::array<ActiveReal, 4> operands{
        y0, y1, state.active ? (*recorded)[i] : ActiveReal(state.values[i]),
        state.active ? (*recorded)[i + 1] : ActiveReal(state.values[i + 1])};
    const ActiveReal result = weighted_sum(operands, weights);
    return ActiveReal::on_slot(value, result.slot());
}

}  // namespace zadezozad::curves
