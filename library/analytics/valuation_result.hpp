#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "analytics/measures.hpp"
#include "analytics/risk_frame.hpp"
#include "analytics/valuable.hpp"
#include "core/recording_tape.hpp"
#include "market/market_context.hpp"
#include "market/roll_mode.hpp"

namespace zadezozad::analytics {

// Why a valuation with risk did not run (a recording already open, or
// another tape active, on the calling thread) or failed.
struct ValuationError {
    std::variant<TapeError, PositionError> error;
    std::string display() const;
};

// Why theta has no value: the roll was refused (or its target leaves the
// date range) or the rolled revaluation failed.
struct ThetaError {
    enum class Kind : std::uint8_t { Roll, OutOfRange, Reprice };
    Kind kind;
    std::string text;  // the roll or position error's display, or the refused count
    Date from;         // OutOfRange
    std::string display() const;
};

// The outcome of one recorded valuation: its frame (the NPV in the
// reporting currency, its sensitivity to every market input the pass read,
// the context's calibration Jacobians, shared, not copied, and the valuation
// date), the per-trade rows and a snapshot of what was valued, which theta
// revalues. Measures read the frame in place.
struct ValuationResult : RiskFrame {
    std::vector<TradeAttribution> by_trade;
    std::shared_ptr<const Valuable> valued;

    // A copy of the frame, to outlive the result.
    RiskFrame risk_frame() const;
    std::expected<MeasureReport, LensError> measures(const std::vector<Measure>& list, const MeasureInputs& inputs) const;
    // (forward pass of the snapshot on `ctx` rolled `days` weekdays on, minus
    // the stored NPV) / days. No realised cash is added. A count whose target
    // leaves the date range is refused before anything is stepped.
    std::expected<double, ThetaError> theta(const market::MarketContext& ctx, std::int64_t days,
                                            market::RollMode mode) const;
};

// Values a container with recorded risk on the calling thread: one recording
// over the armed copy of `ctx`, one forward pass, one reverse sweep. A book's
// compiled swaps are walked on the worker pool and enter the recording as
// one statement over the discount factors they read. The caller's context
// and tape state are left as they were.
std::expected<ValuationResult, ValuationError> value(const Valuable& container, const market::MarketContext& ctx);
// As above on a context the caller gives up (a private copy already): it is
// armed in place rather than copied again, and left armed.
std::expected<ValuationResult, ValuationError> value(const Valuable& container, market::MarketContext&& ctx);

// The valuation of a rolled container: each group's trades valued on its
// context, their rows in booking order, their NPVs and risk summed (a row
// of an input several groups read holds their sum).
std::expected<ValuationResult, ValuationError> value(const Valuable& container, RolledGroups groups);

// As `value`, its risk alone: the pass builds no row and keeps no snapshot.
std::expected<RiskFrame, ValuationError> risk(const Valuable& container, const market::MarketContext& ctx);
// As above on a context the caller gives up, armed in place.
std::expected<RiskFrame, ValuationError> risk(const Valuable& container, market::MarketContext&& ctx);

// The date `days` weekdays from `date` (Monday to Friday count, no holidays;
// 0 is the date itself); none when it leaves the date range.
std::optional<Date> add_weekdays(Date date, std::int64_t days);

}  // namespace zadezozad::analytics
