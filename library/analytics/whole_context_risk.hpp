#pragma once

#include <expected>
#include <utility>

#include "analytics/position_error.hpp"
#include "analytics/product_risk.hpp"
#include "analytics/risk_frame.hpp"
#include "analytics/valuation_result.hpp"
#include "market/market_context.hpp"

namespace zadezozad::analytics {

// The risk frame of an instrument that prices in the whole context (it
// resolves its own curves, surfaces and models): one recording over the armed
// copy of `ctx`, `value(armed)`, one reverse sweep; a pricing failure becomes
// a position error. The context's calibration Jacobians are not carried.
// Refused when the calling thread already records.
template <class Value>
std::expected<RiskFrame, ValuationError> whole_context_risk_frame(const market::MarketContext& ctx, Value&& value) {
    auto frame = recorded_risk_frame(ctx, std::forward<Value>(value),
                                     [](auto error) { return PositionError::pricing(std::move(error)); });
    if (frame) frame->jacobians = nullptr;
    return frame;
}

}  // namespace zadezozad::analytics
