#pragma once

#include <array>

// A 128-node Gauss-Legendre rule mapped onto a standard normal factor
// truncated to [-8, 8]: sum W f(z) approximates E[f(Z)]. Built once per
// process on first use and shared read-only.
namespace zadezozad::market::credit {

struct FactorNode {
    double z;
    double weight;
};

inline constexpr std::size_t kFactorNodes = 128;
// The factor's range the grid covers: [-kFactorBound, kFactorBound].
inline constexpr double kFactorBound = 8.0;

using FactorGrid = std::array<FactorNode, kFactorNodes>;

// Nodes ascending in z.
const FactorGrid& factor_grid();

// The same 128-node Gauss-Legendre rule on [-1, 1] before the mapping, nodes
// ascending: for integrals over a part of the factor's range.
const FactorGrid& legendre_rule();

}  // namespace zadezozad::market::credit
