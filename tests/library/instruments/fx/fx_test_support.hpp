#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/recording_tape.hpp"
#include "curves/piecewise_discount_curve.hpp"
#include "market/fx_delta_vol_smile.hpp"
#include "market/fx_delta_vol_surface.hpp"
#include "market/fixing_store.hpp"
#include "market/market_context.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/fx/exchange_rate.hpp"

namespace zadezozad::instruments::testing {

using market::MarketContext;
using recipes::CollateralSpec;
using Pillars = std::vector<std::pair<Date, double>>;

inline Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d).value(); }

// A market of zero-rate curves by collateral key and FX quotes, from which a
// context is built afresh for every bump.
struct FxMarketInputs {
    Date today;
    std::vector<std::pair<CollateralSpec, Pillars>> curves;
    std::vector<std::tuple<time::Currency, time::Currency, double>> rates;
    std::vector<std::pair<std::string, Pillars>> projections;
    std::vector<std::tuple<std::string, Date, double>> fixings;
    std::shared_ptr<const recipes::CurveRecipes> recipes;
    // A delta surface under a pair: expiries, one smile's delta indexes, and
    // the vols smile by smile.
    struct DeltaSurface {
        time::Currency base, quote;
        std::vector<Date> expiries;
        std::vector<double> indexes;
        std::vector<std::vector<double>> vols;
        market::DeltaConvention convention = market::DeltaConvention::Forward;
    };
    std::optional<DeltaSurface> surface;

    MarketContext context() const {
        MarketContext ctx(today);
        if (recipes) ctx.recipes = recipes;
        for (const auto& [key, zeros] : curves) {
            ctx.discount[key] = std::make_shared<const curves::PiecewiseDiscountCurve>(
                curves::PiecewiseDiscountCurve::from_zero_rates(today, zeros, curves::Interpolation::LogLinear)
                    .value());
        }
        for (const auto& [from, to, rate] : rates) ctx.fx.add(fx::ExchangeRate::create(from, to, rate).value());
        for (const auto& [name, zeros] : projections) {
            (void)ctx.pin_projection(name, std::make_shared<const curves::PiecewiseDiscountCurve>(
                                               curves::PiecewiseDiscountCurve::from_zero_rates(
                                                   today, zeros, curves::Interpolation::LogLinear)
                                                   .value()));
        }
        for (const auto& [name, date, value] : fixings) {
            ctx.fixings_mut().insert(name, date, value, market::FixingProvenance::Published);
        }
        if (surface) {
            std::vector<std::pair<Date, market::FxDeltaVolSmile>> smiles;
            for (std::size_t e = 0; e < surface->expiries.size(); ++e) {
                std::vector<std::pair<double, double>> nodes;
                for (std::size_t k = 0; k < surface->indexes.size(); ++k)
                    nodes.emplace_back(surface->indexes[k], surface->vols[e][k]);
                smiles.emplace_back(surface->expiries[e],
                                    market::FxDeltaVolSmile::create(nodes, surface->convention).value());
            }
            ctx.pin_fx_vols(surface->base.code(), surface->quote.code(),
                            market::AnyFxVolSurface{std::make_shared<const market::FxDeltaVolSurface>(
                                market::FxDeltaVolSurface::create(today, std::move(smiles)).value())});
        }
        return ctx;
    }
};

// Zero rates level + slope (1 - exp(-t / 3)) at 3M, 6M, 1Y ... 12Y.
inline Pillars sloped(Date today, double level, double slope) {
    Pillars out;
    for (int months : {3, 6, 12, 24, 36, 60, 84, 120, 144}) {
        const Date d = today.add_months(months).value();
        out.emplace_back(d, level + slope * (1.0 - std::exp(-(d - today) / 365.0 / 3.0)));
    }
    return out;
}

// The market's context valued on its own `today`, its curves dated `curves_date`, a few days later.
inline MarketContext curves_dated_later(FxMarketInputs inputs, Date curves_date) {
    const Date valuation = inputs.today;
    inputs.today = curves_date;
    MarketContext ctx = inputs.context();
    ctx.valuation_date = valuation;
    return ctx;
}

using ContextValue = std::function<double(const MarketContext&)>;
using RecordedValue = std::function<ActiveReal(const MarketContext&)>;

// Every curve-pillar and FX-spot row of one recorded valuation against
// central bump-and-reprice of the input it names; a pillar or spot the value
// depends on must have a row.
inline void expect_risk_matches_bumps(const FxMarketInputs& inputs, const RecordedValue& recorded,
                                      double relative = 1e-7) {
    market::RiskVector rows;
    auto ok = with_recording_tape([&](Tape& tape) {
        const MarketContext armed = inputs.context().arm();
        ActiveReal v = recorded(armed);
        seed_and_sweep(tape, v);
        rows = armed.collect_risk(tape).value();
    });
    ASSERT_TRUE(ok);
    const auto value = [&](const FxMarketInputs& in) { return recorded(in.context()).value(); };
    const auto row_of = [&](const market::MarketInputId& id) {
        for (const auto& row : rows)
            if (row.id == id) return row.value;
        return 0.0;
    };
    const auto check = [&](double row, FxMarketInputs up, FxMarketInputs down, double h, const std::string& what) {
        const double bumped = (value(up) - value(down)) / (2.0 * h);
        EXPECT_NEAR(row, bumped, relative * std::max(std::abs(bumped), 1.0)) << what;
    };
    using Id = market::MarketInputId;
    // Every pillar of one series of curves (`series` a member of the inputs), its row found by `is_curve`.
    const auto check_pillars = [&](auto series, const auto& is_curve, const auto& label) {
        for (std::size_t c = 0; c < (inputs.*series).size(); ++c) {
            for (std::size_t k = 0; k < (inputs.*series)[c].second.size(); ++k) {
                constexpr double h = 1e-6;
                auto up = inputs, down = inputs;
                (up.*series)[c].second[k].second += h;
                (down.*series)[c].second[k].second -= h;
                const Date date = (inputs.*series)[c].second[k].first;
                double row = 0.0;
                for (const auto& r : rows) {
                    if (const auto* p = std::get_if<Id::CurvePillar>(&r.id.value);
                        p != nullptr && p->date == date && is_curve(p->curve, (inputs.*series)[c].first)) {
                        row = r.value;
                    }
                }
                check(row, up, down, h, label((inputs.*series)[c].first) + " pillar " + date.to_string());
            }
        }
    };
    check_pillars(
        &FxMarketInputs::curves,
        [](const market::CurveId& curve, const CollateralSpec& key) { return curve == market::CurveId::discount(key); },
        [](const CollateralSpec& key) { return key.to_string(); });
    check_pillars(
        &FxMarketInputs::projections,
        [](const market::CurveId& curve, const std::string& name) {
            return curve.kind == market::CurveId::Kind::Projection &&
                   curve.name == indices::registry::unambiguous_fixing_key(name).value();
        },
        [](const std::string& name) { return name; });
    for (std::size_t f = 0; f < inputs.fixings.size(); ++f) {
        auto up = inputs, down = inputs;
        const double h = 1e-4 * std::get<2>(inputs.fixings[f]);  // values are linear in a fixing
        std::get<2>(up.fixings[f]) += h;
        std::get<2>(down.fixings[f]) -= h;
        check(row_of(Id{Id::Fixing{std::get<0>(inputs.fixings[f]), std::get<1>(inputs.fixings[f])}}), up, down, h,
              "fixing " + std::get<0>(inputs.fixings[f]));
    }
    if (inputs.surface) {
        const auto& [b, q] = market::normalize_fx_pair(inputs.surface->base.code(), inputs.surface->quote.code());
        const market::VolSurfaceId id{market::VolSurfaceId::Kind::FxDelta, {}, market::FxPair{b, q}};
        for (std::size_t e = 0; e < inputs.surface->expiries.size(); ++e) {
            for (std::size_t k = 0; k < inputs.surface->indexes.size(); ++k) {
                constexpr double h = 1e-6;
                auto up = inputs, down = inputs;
                up.surface->vols[e][k] += h;
                down.surface->vols[e][k] -= h;
                check(row_of(Id{Id::VolNode{id, e, k}}), up, down, h,
                      "vol node " + std::to_string(e) + "," + std::to_string(k));
            }
        }
    }
    for (std::size_t q = 0; q < inputs.rates.size(); ++q) {
        auto up = inputs, down = inputs;
        const double h = 1e-6 * std::get<2>(inputs.rates[q]);
        std::get<2>(up.rates[q]) += h;
        std::get<2>(down.rates[q]) -= h;
        const auto& [from, to, rate] = inputs.rates[q];
        check(row_of(Id{Id::FxSpot{market::FxPair{from.to_string(), to.to_string()}}}), up, down, h,
              "spot " + from.to_string() + to.to_string());
    }
}

}  // namespace zadezozad::instruments::testing
