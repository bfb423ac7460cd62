#include "market/fx_pair_market.hpp"

#include <utility>

#include <fmt/format.h>

namespace zadezozad::market {

std::expected<FxPairMarket, FxPairError> FxPairMarket::resolve(const MarketContext& ctx, time::Currency base,
                                                               time::Currency quote, std::string_view collateral) {
    using recipes::CollateralSpec;
    auto base_curve = ctx.resolve_discount(CollateralSpec::collateralized(base.code(), collateral));
    if (!base_curve) return std::unexpected(FxPairError{std::move(base_curve.error())});
    auto quote_curve = ctx.resolve_discount(CollateralSpec::collateralized(quote.code(), collateral));
    if (!quote_curve) return std::unexpected(FxPairError{std::move(quote_curve.error())});
    auto spot = ctx.fx.spot(base, quote);
    if (!spot) return std::unexpected(FxPairError{std::move(spot.error())});
    auto spot_date = indices::fx_conventions::resolve_spot(base, quote, ctx.valuation_date);
    if (!spot_date) return std::unexpected(FxPairError{std::move(spot_date.error())});
    // The spot date must be one the curves answer: a curve dated after the
    // valuation date is a market error, not a silent extrapolation.
    for (const auto* curve : {base_curve->get(), quote_curve->get()}) {
        if (auto df = curve->checked_discount(*spot_date); !df) {
            return std::unexpected(FxPairError{PricingError::curve_query(df.error().display())});
        }
    }
    return FxPairMarket{base, quote, std::move(*base_curve), std::move(*quote_curve), *spot, *spot_date};
}

std::expected<void, PricingError> FxPairMarket::check_readable(Date date, std::string_view what) const {
    for (const auto& [currency, curve] : {std::pair{base, base_curve.get()}, std::pair{quote, quote_curve.get()}}) {
        if (auto readable = curve->check_readable(date); !readable) {
            return std::unexpected(PricingError::curve_query(fmt::format("{} {} cannot be read on the {} discount curve: {}",
                                                                         what, date.to_string(), currency.code(),
                                                                         readable.error().display())));
        }
    }
    return {};
}

std::expected<ActiveReal, PricingError> FxPairMarket::checked_forward(Date date, std::string_view what) const {
    if (auto readable = check_readable(date, what); !readable) return std::unexpected(std::move(readable.error()));
    return forward(date);
}

ActiveReal FxPairMarket::base_discount(Date date) const { return base_curve->discount(date); }
ActiveReal FxPairMarket::quote_discount(Date date) const { return quote_curve->discount(date); }

ActiveReal FxPairMarket::forward(Date date) const {
    return spot * (base_discount(date) / base_discount(spot_date)) / (quote_discount(date) / quote_discount(spot_date));
}

ActiveReal FxPairMarket::today_rate() const {
    return spot * quote_discount(spot_date) / base_discount(spot_date);
}

}  // namespace zadezozad::market
