#pragma once

#include <cstdint>
#include <string>

namespace zadezozad::market {

// The largest FX volatility quote taken, as a decimal. Nothing trades at
// 500%; a vol above it is a percentage typed for a decimal (20 for 0.20).
inline constexpr double kMaxFxVolQuote = 5.0;

// The failures of FX volatility smiles, surfaces and SABR fits.
struct FxVolError {
    enum class Kind : std::uint8_t {
        InvalidSmileNodes,       // text
        NoConvergence,           // value: the strike
        InvalidSurfaceExpiries,  // text
        InvalidSabrParameters,   // text
        SabrFitFailure,          // value: the residual norm
        QuotesNotPlaceable,      // text: the convention's code
        SabrOutOfDomain,         // text: the refusal naming strike and forward
    };
    Kind kind = Kind::InvalidSmileNodes;
    std::string text;
    double value = 0.0;

    static FxVolError smile_nodes(std::string detail) { return {Kind::InvalidSmileNodes, std::move(detail)}; }
    static FxVolError surface_expiries(std::string detail) {
        return {Kind::InvalidSurfaceExpiries, std::move(detail)};
    }
    static FxVolError sabr_parameters(std::string detail) { return {Kind::InvalidSabrParameters, std::move(detail)}; }
    static FxVolError no_convergence(double strike) { return {Kind::NoConvergence, {}, strike}; }
    static FxVolError sabr_fit_failure(double norm) { return {Kind::SabrFitFailure, {}, norm}; }
    static FxVolError quotes_not_placeable(std::string code) { return {Kind::QuotesNotPlaceable, std::move(code)}; }
    static FxVolError sabr_out_of_domain(std::string detail) { return {Kind::SabrOutOfDomain, std::move(detail)}; }

    std::string display() const;
};

}  // namespace zadezozad::market
