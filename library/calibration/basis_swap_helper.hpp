#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "curves/calibration_core/rate_helper.hpp"
#include "calibration/rate_helper_error.hpp"
#include "instruments/rates/swaps/basis_float_leg.hpp"

namespace zadezozad::calibration {

// A tenor basis swap pinning the projection curve of one leg's index
// against the curve of the other leg's index, which it reads (from the peer
// set, or solved alongside). The quote is the spread on the spread leg that
// makes both legs worth the same, whichever leg's curve it pins.
class BasisSwapHelper final : public curves::RateHelper {
public:
    // The leg whose index's curve the quote pins.
    enum class Pins : std::uint8_t { SpreadLeg, BaseLeg };

    // Both legs built once at `notional`; the pillar is the later of their
    // last payments. Legs whose curve keys meet on one curve ("SOFR" and
    // "USD-SOFR") are refused: the helper would read the curve it solves.
    static std::expected<BasisSwapHelper, RateHelperError> from_legs(const instruments::BasisFloatLeg& spread_leg,
                                                                     const instruments::BasisFloatLeg& base_leg,
                                                                     double notional, double quote,
                                                                     Pins pins = Pins::SpreadLeg);

    Date pillar_date() const override { return pillar_; }
    curves::CurveRole pillar_curve() const override { return curves::CurveRole::forward(index_); }
    ActiveReal quote() const override { return ActiveReal(quote_); }
    ActiveReal implied_quote(const curves::HelperCurves& curves) const override;
    // Both legs' reads, a payment date both pay on alone left out (leg_reads.hpp).
    curves::CurveReads curve_reads(const curves::HelperCurves& view) const override;
    std::vector<curves::PeerRequirement> required_peers() const override { return {curves::PeerRequirement::forward(peer_)}; }
    std::optional<std::string_view> peer_index() const override { return peer_; }
    std::optional<std::string_view> index_name() const override { return index_; }
    // Either leg in its period reads its own index's past prints, which the
    // fixings must hold unless they project a missing one.
    std::optional<std::string> refusal_on(Date reference, const market::FixingSource* fixings) const override;
    std::string instrument() const override;
    std::string instrument_terms() const override;

private:
    BasisSwapHelper(std::string index, std::string peer, Pins pins, instruments::SwapFloatLeg spread_leg,
                    instruments::SwapFloatLeg base_leg, double quote, Date pillar)
        : index_(std::move(index)), peer_(std::move(peer)), pins_(pins), spread_leg_(std::move(spread_leg)),
          base_leg_(std::move(base_leg)), quote_(quote), pillar_(pillar) {}

    std::string index_;  // the curve key of the pinned leg
    std::string peer_;   // the curve key of the leg read
    Pins pins_;
    instruments::SwapFloatLeg spread_leg_;
    instruments::SwapFloatLeg base_leg_;
    double quote_;
    Date pillar_;
};

}  // namespace zadezozad::calibration
