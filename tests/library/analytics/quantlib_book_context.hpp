#pragma once

// QuantLib's swap book (tools/positions/quantlib_book.py): its curves,
// fixings and trades, and a context holding them.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analytics/positions.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/templates/template_registry.hpp"

namespace zadezozad::analytics::testing {

using market::MarketContext;
using recipes::CollateralSpec;

struct QlTrade {
    const char* id;
    const char* code;
    const char* trade_date;
    int years;
    const char* side;
    double rate;
    double notional;
    const char* ccy;
    const char* maturity;
    double npv;
};

#include "quantlib_book.inc"

using Nodes = std::vector<std::pair<const char*, double>>;

inline Date day(std::string_view text) { return Date::parse(text).value(); }
inline const Date kRef = day(kQlReference);

inline curves::SharedCurve curve_of(const Nodes& nodes) {
    std::vector<std::pair<Date, double>> pillars;
    for (const auto& [d, df] : nodes) pillars.emplace_back(day(d), df);
    return std::make_shared<const curves::PiecewiseDiscountCurve>(
        curves::PiecewiseDiscountCurve::from_discount_factors(kRef, pillars, curves::Interpolation::LogLinear).value());
}

inline std::string fixing_key(std::string_view code) { return indices::registry::canonical_fixing_key(code); }

// QuantLib's curves, fixings (unless left out) and an EUR/USD rate.
inline MarketContext ql_context(bool with_fixings = true, double eur_usd = 1.08) {
    MarketContext ctx(kRef);
    ctx.discount[CollateralSpec::cash("USD")] = curve_of(kQl_usd_disc);
    ctx.discount[CollateralSpec::cash("EUR")] = curve_of(kQl_eur_disc);
    EXPECT_TRUE(ctx.pin_projection("USD-SOFR", curve_of(kQl_usd_sofr)));
    EXPECT_TRUE(ctx.pin_projection("EUR-EURIBOR-6M", curve_of(kQl_eur_6m)));
    ctx.fx.add(fx::ExchangeRate::create(time::Currency::of("EUR"), time::Currency::of("USD"), eur_usd).value());
    if (with_fixings) {
        for (const auto& [d, v] : kQlSofrFixings) {
            EXPECT_TRUE(ctx.fixings_mut().write(fixing_key("USD-SOFR"), day(d), v, market::FixingProvenance::Published));
        }
        for (const auto& [d, v] : kQlEuriborFixings) {
            EXPECT_TRUE(
                ctx.fixings_mut().write(fixing_key("EUR-EURIBOR-6M"), day(d), v, market::FixingProvenance::Published));
        }
    }
    return ctx;
}

inline std::shared_ptr<const products::ProductBuilder> product(std::string_view code, int years, double rate) {
    auto builder = std::make_shared<products::ProductBuilder>(templates::registry::lookup(code).value().value(),
                                                              time::Period(years, time::PeriodEnum::Year));
    builder->fixed_rate = rate;
    return builder;
}

inline Trade trade_of(const QlTrade& t, std::string id = {}) {
    const auto side = std::string_view(t.side) == "payer" ? instruments::SwapSide::Payer : instruments::SwapSide::Receiver;
    return Trade::create(id.empty() ? t.id : id, "", day(t.trade_date), side, t.notional, product(t.code, t.years, t.rate))
        .value();
}

inline const QlTrade& ql_trade(std::string_view id) {
    for (const auto& t : kQlTrades) {
        if (id == t.id) return t;
    }
    throw std::runtime_error("no such trade");
}

}  // namespace zadezozad::analytics::testing
