#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "market/delta_error.hpp"
#include "market/fx_vol_error.hpp"
#include "market/pricing_error.hpp"
#include "statics/fx/fx_error.hpp"
#include "statics/indices/fx_index_error.hpp"
#include "statics/indices/fx_spot_conventions.hpp"

namespace zadezozad::instruments {

// The failures of FX forwards, FX swaps and FX options. Lower errors are kept
// whole where positions convert them (pricing and FX-rate failures) and by
// their text otherwise; each prints its own text unchanged.
struct FxInstrumentError {
    enum class Kind : std::uint8_t {
        Pricing,                   // wrapped PricingError
        Fx,                        // wrapped FxError
        FxConvention,              // text of an FxConventionError
        FxIndex,                   // text of an FxIndexError
        NdfSettlementOutsidePair,  // text: settlement, first: base, second: quote
        SwapLegsMismatch,          // text: the inner reason
        FxVol,                     // text of an FxVolError
        Delta,                     // text of a DeltaError
        UnparseableStrike,         // text: the label as stored
        Invalid,                   // text: a refused term, naming the instrument
        ImpliedVol,                // value: the premium out of reach
    };

    Kind kind = Kind::Invalid;
    std::variant<std::monostate, market::PricingError, fx::FxError> wrapped;
    std::string text;
    std::string first;
    std::string second;
    double value = 0.0;

    static FxInstrumentError pricing(market::PricingError error) {
        FxInstrumentError e = of(Kind::Pricing);
        e.wrapped = std::move(error);
        return e;
    }
    static FxInstrumentError fx(fx::FxError error) {
        FxInstrumentError e = of(Kind::Fx);
        e.wrapped = std::move(error);
        return e;
    }
    static FxInstrumentError convention(const indices::FxConventionError& error) {
        return of(Kind::FxConvention, error.display());
    }
    static FxInstrumentError index(const indices::FxIndexError& error) { return of(Kind::FxIndex, error.display()); }
    static FxInstrumentError vol(const market::FxVolError& error) { return of(Kind::FxVol, error.display()); }
    static FxInstrumentError delta(const market::DeltaError& error) { return of(Kind::Delta, error.display()); }
    static FxInstrumentError ndf_settlement_outside_pair(std::string settlement, std::string base, std::string quote) {
        FxInstrumentError e = of(Kind::NdfSettlementOutsidePair, std::move(settlement));
        e.first = std::move(base);
        e.second = std::move(quote);
        return e;
    }
    static FxInstrumentError swap_legs_mismatch(std::string reason) {
        return of(Kind::SwapLegsMismatch, std::move(reason));
    }
    static FxInstrumentError unparseable_strike(std::string label) {
        return of(Kind::UnparseableStrike, std::move(label));
    }
    static FxInstrumentError invalid(std::string text) { return of(Kind::Invalid, std::move(text)); }
    static FxInstrumentError implied_vol(double premium) {
        FxInstrumentError e = of(Kind::ImpliedVol);
        e.value = premium;
        return e;
    }

    std::string display() const;

private:
    static FxInstrumentError of(Kind kind, std::string text = {}) {
        FxInstrumentError e;
        e.kind = kind;
        e.text = std::move(text);
        return e;
    }
};

}  // namespace zadezozad::instruments
