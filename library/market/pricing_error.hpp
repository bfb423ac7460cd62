#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "statics/recipes/collateral_key.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::market {

// The error of every resolution and every pricing call on a market context:
// it names the missing key and, where one exists, the call that supplies it.
struct PricingError {
    enum class Kind : std::uint8_t {
        MissingDiscount,
        MissingProjection,
        MissingCredit,
        MissingRecovery,
        MissingCorrelation,
        MissingRepo,
        MissingHullWhite,
        MissingSwaptionVols,
        MissingFxVols,
        MissingBondYieldVols,
        RiskyCallableUnsupported,
        MissingInflation,
        MissingFxFixing,
        MissingRateFixing,
        UnknownIndex,
        MissingFxSpot,
        UnsupportedForProduct,
        // A curve refused a query on a date the caller chose (a value date
        // before its reference date); carries the curve's own text.
        CurveQuery,
        // An instrument cannot give a value on these inputs (a par rate with
        // nothing left to pay); carries the instrument's own text.
        InstrumentUndefined,
        // A price index month after the valuation date that the inflation
        // curve does not reach (it starts at a later month) and no print
        // covers: no past reset, but a level nobody has.
        IndexMonthBeforeCurve,
    };

    Kind kind;
    recipes::CollateralSpec collateral;  // MissingDiscount
    // The key of the single-text variants; index (12, 13), identifier (14),
    // from (15), product (16), the curve's or the instrument's text.
    std::string key;
    std::string detail;  // reason (14), to (15), use_instead (16)
    Date date;           // 12, 13, the month of IndexMonthBeforeCurve
    Date curve_month;    // IndexMonthBeforeCurve: the curve's first month

    static PricingError missing_discount(const recipes::CollateralSpec& key);
    static PricingError keyed(Kind kind, std::string_view key);  // variants 1 to 11
    static PricingError missing_fx_fixing(std::string_view index, Date date);
    static PricingError missing_rate_fixing(std::string_view index, Date date);
    static PricingError unknown_index(std::string_view identifier, std::string_view reason);
    static PricingError missing_fx_spot(std::string_view from, std::string_view to);
    static PricingError unsupported(std::string_view product, std::string_view use_instead);
    static PricingError curve_query(std::string text);
    static PricingError instrument_undefined(std::string text);
    static PricingError index_month_before_curve(std::string_view index, Date month, Date curve_month);

    std::string display() const;
    std::string debug() const;
    friend bool operator==(const PricingError&, const PricingError&) = default;
};

}  // namespace zadezozad::market
