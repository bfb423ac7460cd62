#include "analytics/instrument_risk.hpp"

namespace zadezozad::analytics {

PositionError position_error(const instruments::FxInstrumentError& error) {
    using Kind = instruments::FxInstrumentError::Kind;
    switch (error.kind) {
        case Kind::Pricing: return PositionError::pricing(std::get<market::PricingError>(error.wrapped));
        case Kind::Fx: return PositionError::fx(std::get<fx::FxError>(error.wrapped));
        default: return PositionError::with_text(PositionError::Kind::FxInstrument, error.display());
    }
}

PositionError position_error(const instruments::XccyError& error) {
    using Kind = instruments::XccyError::Kind;
    switch (error.kind) {
        case Kind::Pricing: return PositionError::pricing(std::get<market::PricingError>(error.wrapped));
        case Kind::Fx: return PositionError::fx(std::get<fx::FxError>(error.wrapped));
        case Kind::Currency: return PositionError::with_text(PositionError::Kind::Currency, error.text);
        case Kind::FxIndexMismatch:
        case Kind::FxIndex: return PositionError::with_text(PositionError::Kind::FxIndex, error.text);
        case Kind::Invalid: return PositionError::with_text(PositionError::Kind::FxInstrument, error.text);
    }
    return PositionError::with_text(PositionError::Kind::FxInstrument, error.display());
}

}  // namespace zadezozad::analytics
