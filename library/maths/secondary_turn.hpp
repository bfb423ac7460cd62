#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "maths/householder_reduction.hpp"
#include "maths/stacked_least_squares.hpp"

// Secondary rows heavy enough to swamp the primary ones, solved apart by a
// turn of the unknowns: shared by the stacked fits' sources, not a public
// interface.

namespace zadezozad::maths {

// The unknowns turned onto an orthonormal basis Q = [Q1 Q2], Q1 spanning
// what the secondary rows read (each row at its own scale) and Q2 what they
// leave: with x = Q y, the secondary rows read the first coordinates alone,
// at their own scale, and the primary rows alone fix the rest, at theirs, so
// neither set's round-off reaches the other's directions however heavy the
// weight. The secondary rows' coordinates on Q2 hold only the round-off of
// turning them, and are taken as the zeros they are. The objective is the
// same in y as in x.
class SecondaryTurn {
public:
    // None unless the secondary rows swamp the primary ones.
    static std::optional<SecondaryTurn> of(std::span<const std::vector<double>> primary,
                                           std::span<const std::vector<double>> secondary, double weight,
                                           std::size_t n);

    // The primary rows over y.
    std::vector<std::vector<double>> primary_rows(std::span<const std::vector<double>> primary) const;
    // The secondary rows over y, exactly zero on Q2.
    const std::vector<std::vector<double>>& secondary_rows() const { return secondary_; }
    // x = Q y.
    std::vector<double> back(std::vector<double> y) const;

private:
    SecondaryTurn(HouseholderReduction basis, std::vector<std::vector<double>> secondary, std::size_t n)
        : basis_(std::move(basis)), secondary_(std::move(secondary)), n_(n) {}

    std::vector<double> turned(const std::vector<double>& row, std::size_t kept) const;

    HouseholderReduction basis_;
    std::vector<std::vector<double>> secondary_;
    std::size_t n_;
};

}  // namespace zadezozad::maths
