#include "market/swaption_vol_surface.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/number_text.hpp"
#include "curves/tape_inputs.hpp"
#include "market/recorded_statement.hpp"
#include "market/vol_interpolation.hpp"

namespace zadezozad::market {

using core::plain_decimal;

std::string SwaptionVolError::display() const {
    switch (kind) {
        case Kind::EmptyPillars: return "empty vol pillars";
        case Kind::ExpiriesNotAscending: return "expiry pillars must be strictly ascending";
        case Kind::TenorsNotAscending: return "tenor pillars must be strictly ascending";
        case Kind::RowsMismatch: return "vol rows must match expiry pillars";
        case Kind::ColumnsMismatch: return "vol cols must match tenor pillars";
        case Kind::NonFiniteExpiry: return fmt::format("expiry pillars must be finite; got {}", plain_decimal(value));
        case Kind::NonFiniteTenor: return fmt::format("tenor pillars must be finite; got {}", plain_decimal(value));
        case Kind::NonPositiveExpiry:
            return fmt::format("expiry pillars must be positive (years to expiry); got {}", plain_decimal(value));
        case Kind::NonPositiveTenor:
            return fmt::format("tenor pillars must be positive (years of the swap); got {}", plain_decimal(value));
        case Kind::NonFiniteVol:
            return fmt::format("vols must be finite; got {} in row {}, col {}", plain_decimal(value), row, column);
        case Kind::NonFiniteBump: return fmt::format("vol bump must be finite; got {}", plain_decimal(value));
        case Kind::NegativeVol:
            return fmt::format("vols must not be negative; got {} in row {}, col {}", plain_decimal(value), row,
                               column);
        case Kind::VolTooLarge:
            return fmt::format("vol {} in row {}, col {} is above {} ({} convention): give vols as decimals",
                               plain_decimal(value), row, column,
                               plain_decimal(convention == VolConvention::Normal ? SwaptionVolSurface::kMaxNormalVol
                                                                                 : SwaptionVolSurface::kMaxLognormalVol),
                               convention == VolConvention::Normal ? "normal" : "lognormal");
    }
    return "invalid swaption vol surface";
}

namespace {

bool strictly_ascending(const std::vector<double>& xs) {
    return std::adjacent_find(xs.begin(), xs.end(), [](double a, double b) { return !(b > a); }) == xs.end();
}

const double* first_non_finite(const std::vector<double>& xs) {
    const auto it = std::find_if(xs.begin(), xs.end(), [](double x) { return !std::isfinite(x); });
    return it == xs.end() ? nullptr : &*it;
}

}  // namespace

std::expected<SwaptionVolSurface, SwaptionVolError> SwaptionVolSurface::create(
    std::vector<double> expiries, std::vector<double> tenors, const std::vector<std::vector<double>>& vols,
    VolConvention convention) {
    using Kind = SwaptionVolError::Kind;
    if (expiries.empty() || tenors.empty()) return std::unexpected(SwaptionVolError{Kind::EmptyPillars});
    if (const double* bad = first_non_finite(expiries)) {
        return std::unexpected(SwaptionVolError{Kind::NonFiniteExpiry, *bad});
    }
    if (const double* bad = first_non_finite(tenors)) {
        return std::unexpected(SwaptionVolError{Kind::NonFiniteTenor, *bad});
    }
    // An option expires after today and exercises into a swap of some length.
    if (const auto bad = std::find_if(expiries.begin(), expiries.end(), [](double x) { return !(x > 0.0); });
        bad != expiries.end()) {
        return std::unexpected(SwaptionVolError{Kind::NonPositiveExpiry, *bad});
    }
    if (const auto bad = std::find_if(tenors.begin(), tenors.end(), [](double x) { return !(x > 0.0); });
        bad != tenors.end()) {
        return std::unexpected(SwaptionVolError{Kind::NonPositiveTenor, *bad});
    }
    if (!strictly_ascending(expiries)) return std::unexpected(SwaptionVolError{Kind::ExpiriesNotAscending});
    if (!strictly_ascending(tenors)) return std::unexpected(SwaptionVolError{Kind::TenorsNotAscending});
    if (vols.size() != expiries.size()) return std::unexpected(SwaptionVolError{Kind::RowsMismatch});
    for (const auto& row : vols) {
        if (row.size() != tenors.size()) return std::unexpected(SwaptionVolError{Kind::ColumnsMismatch});
    }
    std::vector<std::vector<ActiveReal>> nodes(vols.size());
    for (std::size_t i = 0; i < vols.size(); ++i) {
        for (std::size_t j = 0; j < vols[i].size(); ++j) {
            const double v = vols[i][j];
            if (!std::isfinite(v)) return std::unexpected(SwaptionVolError{Kind::NonFiniteVol, v, i, j});
            if (v < 0.0) return std::unexpected(SwaptionVolError{Kind::NegativeVol, v, i, j, convention});
            const double ceiling = convention == VolConvention::Normal ? SwaptionVolSurface::kMaxNormalVol
                                                                       : SwaptionVolSurface::kMaxLognormalVol;
            if (v > ceiling) return std::unexpected(SwaptionVolError{Kind::VolTooLarge, v, i, j, convention});
        }
        nodes[i].assign(vols[i].begin(), vols[i].end());
    }
    return SwaptionVolSurface(std::move(expiries), std::move(tenors), std::move(nodes), convention);
}

ActiveReal SwaptionVolSurface::vol(double expiry_years, double tenor_years) const {
    const std::size_t n = expiries_.size();
    auto row = [&](std::size_t k) { return vol::interp_vol(tenors_, vols_[k], tenor_years); };
    const double a = expiry_years;
    if (a <= expiries_[0]) return row(0);
    if (a >= expiries_[n - 1]) return row(n - 1);
    std::size_t g = 0;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (expiries_[k] <= a && a < expiries_[k + 1]) {
            g = k;
            break;
        }
    }
    const double t0 = expiries_[g];
    const double t1 = expiries_[g + 1];
    const double w = (a - t0) / (t1 - t0);
    const ActiveReal v0 = row(g);
    const ActiveReal v1 = row(g + 1);
    const double variance = (1.0 - w) * t0 * v0.value() * v0.value() + w * t1 * v1.value() * v1.value();
    // Total variance is linear in expiry. Where that has no meaning (a grid
    // that starts at or before zero expiry, nodes whose interpolated variance
    // vanishes, or a negative vol, which a bump can leave and squaring would
    // hide) the vols interpolate linearly instead, so a query never returns
    // NaN or an infinite slope and a negative read stays visible.
    if (!(a > 0.0) || !(variance > 0.0) || v0.value() < 0.0 || v1.value() < 0.0) {
        return recorded((1.0 - w) * v0.value() + w * v1.value(), {{v0, 1.0 - w}, {v1, w}});
    }
    const double result = std::sqrt(variance * (1.0 / a));
    const double scale = 1.0 / (a * result);
    return recorded(result, {{v0, (1.0 - w) * t0 * v0.value() * scale}, {v1, w * t1 * v1.value() * scale}});
}

std::expected<SwaptionVolSurface, SwaptionVolError> SwaptionVolSurface::bumped(double delta) const {
    if (!std::isfinite(delta)) return std::unexpected(SwaptionVolError{SwaptionVolError::Kind::NonFiniteBump, delta});
    std::vector<std::vector<ActiveReal>> nodes = vols_;
    for (auto& row : nodes) {
        for (ActiveReal& node : row) node = ActiveReal(delta + node.value());
    }
    return SwaptionVolSurface(expiries_, tenors_, std::move(nodes), convention_);
}

SwaptionVolSurface SwaptionVolSurface::with_nodes_registered(Tape& tape) const {
    std::vector<std::vector<ActiveReal>> nodes = vols_;
    for (auto& row : nodes) {
        for (ActiveReal& node : row) node = curves::register_fresh(tape, node);
    }
    return SwaptionVolSurface(expiries_, tenors_, std::move(nodes), convention_);
}

}  // namespace zadezozad::market
