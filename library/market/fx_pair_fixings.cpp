#include "market/fx_pair_fixings.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/debug_quote.hpp"
#include "core/debug_f64.hpp"
#include "core/number_text.hpp"
#include "market/security_prices.hpp"

namespace zadezozad::market {

std::optional<std::pair<std::string_view, std::string_view>> fx_key_codes(std::string_view key) {
    if (!indices::is_fx_fixing_key(key)) return std::nullopt;
    constexpr std::size_t codes = std::string_view("FX-").size();
    return std::pair{key.substr(codes, 3), key.substr(codes + 3, 3)};
}

std::optional<indices::FxIndex> fx_index_of_key(std::string_view key) {
    const auto codes = fx_key_codes(key);
    if (!codes) return std::nullopt;
    auto base = time::Currency::from_str(codes->first);
    auto quote = time::Currency::from_str(codes->second);
    if (!base || !quote) return std::nullopt;
    auto index = indices::FxIndex::for_pair(*base, *quote);
    if (!index) return std::nullopt;
    return std::move(*index);
}

std::optional<std::string> reversed_fx_fixing_key(std::string_view key) {
    const auto index = fx_index_of_key(key);
    if (!index) return std::nullopt;
    auto reversed = indices::FxIndex::for_pair(index->quote, index->base);
    if (!reversed) return std::nullopt;
    return std::move(reversed->name);
}

std::optional<indices::FxIndex> market_fx_index(std::string_view a, std::string_view b) {
    const auto [first, second] = normalize_fx_pair(a, b);
    auto base = time::Currency::from_str(first);
    auto quote = time::Currency::from_str(second);
    if (!base || !quote) return std::nullopt;
    auto index = indices::FxIndex::for_pair(*base, *quote);
    if (!index) return std::nullopt;
    return std::move(*index);
}

std::optional<double> held_fx_print(const MarketContext& ctx, const indices::FxIndex& index) {
    // The index's pair has an index either way round, so only its order is looked up.
    const bool market_order = normalize_fx_pair(index.base.code(), index.quote.code()).first == index.base.code();
    const time::Currency& base = market_order ? index.base : index.quote;
    const time::Currency& quote = market_order ? index.quote : index.base;
    double rate = 0.0;
    if (auto spot = ctx.fx.spot(base, quote)) {
        rate = spot->value();
    } else if (auto reversed = ctx.fx.spot(quote, base)) {
        rate = 1.0 / reversed->value();
    }
    if (!(rate > 0.0) || !std::isfinite(rate) || !std::isfinite(1.0 / rate)) return std::nullopt;
    return market_order ? rate : 1.0 / rate;
}

FxPairFixings::FxPairFixings(const MarketContext& ctx, indices::FxIndex index, std::string collateral)
    : ctx_(&ctx),
      index_(std::move(index)),
      reversed_key_(reversed_fx_fixing_key(index_.name).value_or(std::string())),
      collateral_(std::move(collateral)) {}

FxPairFixings::FxPairFixings(const MarketContext& ctx, indices::FxIndex index, FxPairMarket pair)
    : ctx_(&ctx),
      index_(std::move(index)),
      reversed_key_(reversed_fx_fixing_key(index_.name).value_or(std::string())),
      pair_(std::move(pair)) {}

std::expected<std::optional<ActiveReal>, PricingError> FxPairFixings::stored(Date date) const {
    const std::string& key = index_.name;
    const std::string& reversed = reversed_key_;
    if (ctx_->keys_read) {
        ctx_->keys_read->note(fixing_read_key(key));
        if (!reversed.empty()) ctx_->keys_read->note(fixing_read_key(reversed));
    }
    auto direct = ctx_->fixings->armed_or_passive(key, date);
    auto inverse = reversed.empty() ? std::nullopt : ctx_->fixings->armed_or_passive(reversed, date);
    if (!inverse) return direct;
    const ActiveReal inverted = ActiveReal(1.0) / *inverse;
    if (!std::isfinite(inverted.value())) {
        return std::unexpected(PricingError::instrument_undefined(fmt::format(
            "fixing of {} on {} overflows the {}/{} fixing as its inverse: got {}", core::debug_quote(reversed),
            date.to_string(), index_.base.code(), index_.quote.code(), core::debug_f64(inverse->value()))));
    }
    if (!direct) return inverted;
    const double a = direct->value();
    const double b = inverted.value();
    // A published fixing wins over one a roll wrote under the other key.
    const bool direct_published = ctx_->fixings->is_published(key, date);
    if (direct_published != ctx_->fixings->is_published(reversed, date)) {
        return direct_published ? direct : std::optional<ActiveReal>(inverted);
    }
    if (std::abs(a - b) > 1e-12 * std::max(std::abs(a), std::abs(b))) {
        return std::unexpected(PricingError::instrument_undefined(fmt::format(
            "the FX fixings of {} on {} disagree: {} holds {} and {} holds {}, whose inverse is {}; keep one of them",
            index_.pair_code(), date.to_string(), key, core::plain_decimal(a), reversed,
            core::plain_decimal(inverse->value()), core::plain_decimal(b))));
    }
    return direct;
}

std::expected<const FxPairMarket*, FxPairError> FxPairFixings::pair() {
    if (!pair_) {
        auto resolved = FxPairMarket::resolve(*ctx_, index_.base, index_.quote, collateral_);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        pair_ = std::move(*resolved);
    }
    return &*pair_;
}

std::expected<ActiveReal, FxPairError> FxPairFixings::forward(Date value_date) {
    auto market = pair();
    if (!market) return std::unexpected(std::move(market.error()));
    auto forward = (*market)->checked_forward(value_date, "the FX fixing's value date");
    if (!forward) return std::unexpected(FxPairError{std::move(forward.error())});
    return std::move(*forward);
}

std::expected<FxRateRead, FxPairError> FxPairFixings::rate(Date fixing_date, Date value_date) {
    const Date today = ctx_->valuation_date;
    if (fixing_date <= today) {
        auto held = stored(fixing_date);
        if (!held) return std::unexpected(FxPairError{std::move(held.error())});
        if (*held) return FxRateRead{**held, true};
        if (fixing_date < today && !ctx_->allow_projected_past_resets) {
            return std::unexpected(FxPairError{PricingError::missing_fx_fixing(index_.name, fixing_date)});
        }
    }
    // Projected, a past reset settles at today's rate: today's curves hold no
    // forward to a date behind them.
    auto forward = this->forward(std::max(value_date, today));
    if (!forward) return std::unexpected(std::move(forward.error()));
    return FxRateRead{std::move(*forward), false};
}

std::expected<FxRateRead, FxPairError> FxPairFixings::fixing(Date fixing_date) {
    auto value_date = index_.value_date(fixing_date);
    if (!value_date) {
        return std::unexpected(FxPairError{indices::FxConventionError{
            indices::FxConventionError::Kind::DateArithmetic, value_date.error().display()}});
    }
    return rate(fixing_date, *value_date);
}

}  // namespace zadezozad::market
