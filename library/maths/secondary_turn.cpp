#include "maths/secondary_turn.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zadezozad::maths {

namespace {

// How far the weighted secondary rows may stand above the primary rows for
// the two to be solved stacked as they stand: a direction only the primary
// rows read then keeps an equilibrated pivot of a part in a million or more,
// well above the cut, and the fit's digits there.
constexpr double kSwampingRatio = 1e6;

double largest_entry(std::span<const std::vector<double>> rows, std::size_t n) {
    double largest = 0.0;
    for (const auto& row : rows) {
        for (std::size_t j = 0; j < std::min(n, row.size()); ++j) largest = std::fmax(largest, std::fabs(row[j]));
    }
    return largest;
}

}  // namespace

bool secondary_swamps(std::span<const std::vector<double>> primary, std::span<const std::vector<double>> secondary,
                      double weight, std::size_t n) {
    if (!(weight > 0.0) || secondary.empty() || n == 0) return false;
    const double read = largest_entry(primary, n);
    const double held = largest_entry(secondary, n);
    if (!(read > 0.0) || !(held > 0.0)) return false;
    return weight * (held / read) > kSwampingRatio;
}

std::optional<SecondaryTurn> SecondaryTurn::of(std::span<const std::vector<double>> primary,
                                               std::span<const std::vector<double>> secondary, double weight,
                                               std::size_t n) {
    if (!secondary_swamps(primary, secondary, weight, n)) return std::nullopt;
    SecondaryTurn turn(row_space(secondary, n), {}, n);
    if (turn.basis_.rank == 0) return std::nullopt;
    turn.secondary_.reserve(secondary.size());
    for (const auto& row : secondary) turn.secondary_.push_back(turn.turned(row, turn.basis_.rank));
    return turn;
}

std::vector<double> SecondaryTurn::turned(const std::vector<double>& row, std::size_t kept) const {
    std::vector<double> out = basis_.apply_qt(std::span<const double>(row.data(), n_));
    out.resize(n_);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(std::min(kept, n_)), out.end(), 0.0);
    return out;
}

std::vector<std::vector<double>> SecondaryTurn::primary_rows(std::span<const std::vector<double>> primary) const {
    std::vector<std::vector<double>> out;
    out.reserve(primary.size());
    for (const auto& row : primary) out.push_back(turned(row, n_));
    return out;
}

std::vector<double> SecondaryTurn::back(std::vector<double> y) const {
    y.resize(basis_.height, 0.0);
    return basis_.apply_q(std::move(y));
}

}  // namespace zadezozad::maths
