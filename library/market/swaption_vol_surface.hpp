#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/active_real.hpp"
#include "core/recording_tape.hpp"
#include "market/vol_convention.hpp"

namespace zadezozad::market {

// Why a swaption volatility grid could not be built or bumped.
struct SwaptionVolError {
    enum class Kind : std::uint8_t {
        EmptyPillars,
        ExpiriesNotAscending,
        TenorsNotAscending,
        RowsMismatch,
        ColumnsMismatch,
        NonFiniteExpiry,  // value
        NonFiniteTenor,   // value
        NonFiniteVol,     // value at (row, column)
        NonFiniteBump,    // value
        NegativeVol,      // value at (row, column)
        VolTooLarge,      // value at (row, column); the convention's ceiling
        NonPositiveExpiry,  // value
        NonPositiveTenor,   // value
    };
    Kind kind = Kind::EmptyPillars;
    double value = 0.0;
    std::size_t row = 0;
    std::size_t column = 0;
    VolConvention convention = VolConvention::Normal;  // NegativeVol, VolTooLarge

    std::string display() const;
};

// Volatilities over (option expiry, underlying tenor), both in years, quoted
// under one convention; the same grid serves bond-yield volatilities, whose
// second axis is a forward duration. Off-node queries interpolate linearly in
// volatility across tenor and linearly in total variance across expiry, flat
// beyond every edge. Nodes are active reals: the market context arms a copy
// with `with_nodes_registered`, so prices carry vega per node.
class SwaptionVolSurface {
public:
    // Refuses empty or unordered pillars, a ragged grid, non-finite numbers,
    // negative vols and vols above the convention's ceiling (kMaxNormalVol,
    // kMaxLognormalVol): a vol given in percent or basis points where a
    // decimal belongs is refused rather than priced. Zero vols are kept.
    static constexpr double kMaxNormalVol = 0.5;
    static constexpr double kMaxLognormalVol = 5.0;
    static std::expected<SwaptionVolSurface, SwaptionVolError> create(std::vector<double> expiries,
                                                                      std::vector<double> tenors,
                                                                      const std::vector<std::vector<double>>& vols,
                                                                      VolConvention convention);

    ActiveReal vol(double expiry_years, double tenor_years) const;

    // `delta` added to every node in the surface's own units; the copy's
    // nodes are passive whatever the source's were. The result is not
    // range-checked: a bump may take a node below zero, which the pricers
    // that read it refuse.
    std::expected<SwaptionVolSurface, SwaptionVolError> bumped(double delta) const;

    // A copy whose nodes are fresh inputs of `tape`, registered row by row in
    // storage order (the order `collect_vol_surface` reports them in).
    SwaptionVolSurface with_nodes_registered(Tape& tape) const;

    const std::vector<double>& expiries() const { return expiries_; }
    const std::vector<double>& tenors() const { return tenors_; }
    // One row of nodes per expiry, one node per tenor.
    const std::vector<std::vector<ActiveReal>>& vols() const { return vols_; }
    VolConvention convention() const { return convention_; }

private:
    SwaptionVolSurface(std::vector<double> expiries, std::vector<double> tenors,
                       std::vector<std::vector<ActiveReal>> vols, VolConvention convention)
        : expiries_(std::move(expiries)), tenors_(std::move(tenors)), vols_(std::move(vols)), convention_(convention) {}

    std::vector<double> expiries_;
    std::vector<double> tenors_;
    std::vector<std::vector<ActiveReal>> vols_;
    VolConvention convention_;
};

}  // namespace zadezozad::market
