/*
 * Each builder wraps its arguments in one MarketInputId alternative and pairs it with a value, so
 * a test can state its risk rows in a line apiece. The rows are then collected in a vector and
 * handed to frame_of, which adds the Jacobians, the NPV and the date that a view reads beside
 * them.
 */
#pragma once

// Risk rows and frames built by hand, for tests of the read-side views.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analytics/risk_frame.hpp"

namespace zadezozad::analytics::testing {

using market::CurveId;
using market::MarketInputId;
using market::RiskRow;

inline Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

inline const Date kToday = ymd(2026, 1, 9);

inline RiskRow pillar(CurveId curve, Date date, double value, curves::CurveOrigin origin = curves::kNoOrigin) {
    return {MarketInputId{MarketInputId::CurvePillar{date, 0, std::move(curve), origin}}, value};
}
inline CurveId usd_discount() { return CurveId::discount(recipes::CollateralSpec::cash("USD")); }
inline CurveId named(CurveId::Kind kind, std::string name) { return CurveId::named(kind, std::move(name)); }
inline RiskRow fx(std::string base, std::string quote, double value) {
    return {MarketInputId{MarketInputId::FxSpot{{std::move(base), std::move(quote)}}}, value};
}
inline RiskRow meeting(Date date, double value) {
    return {MarketInputId{MarketInputId::MeetingKnot{{time::CentralBank::Fed, date}}}, value};
}
inline RiskRow fixing(std::string index, Date date, double value) {
    return {MarketInputId{MarketInputId::Fixing{std::move(index), date}}, value};
}
// The surface is the same USD swaption surface on each call, so two vol rows differ by their row
// and column indices alone.
inline RiskRow vol(std::uint64_t row, std::uint64_t column, double value) {
    market::VolSurfaceId surface{market::VolSurfaceId::Kind::Swaption, "USD", {}};
    return {MarketInputId{MarketInputId::VolNode{surface, row, column}}, value};
}

// A frame of these rows with an NPV of 123 at kToday.
inline RiskFrame frame_of(market::RiskVector rows, std::vector<curves::CalibrationJacobian> jacobians = {}) {
    // With no Jacobians given, the frame still holds a non-null pointer, to an empty vector.
    return RiskFrame{std::move(rows),
                     std::make_shared<const std::vector<curves::CalibrationJacobian>>(std::move(jacobians)), 123.0,
                     kToday};
}

}  // namespace zadezozad::analytics::testing
