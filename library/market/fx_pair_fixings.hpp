#pragma once

// A currency pair's fixing for a date is one number, whoever reads it: the
// rate stored under the pair's series or, inverted, under the reversed
// pair's; a reset today with none stored fixes at the pair's forward, as
// every coupon that resets today does; a past one missing is refused unless
// projected past resets are allowed.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/active_real.hpp"
#include "market/fx_pair_error.hpp"
#include "market/fx_pair_market.hpp"
#include "market/market_context.hpp"
#include "statics/indices/fx_index.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::market {

// The two currency codes an FX fixing key names, as spelled ("FX-EURUSD":
// "EUR" then "USD"), unchecked; none for a key that is no FX fixing key.
std::optional<std::pair<std::string_view, std::string_view>> fx_key_codes(std::string_view key);

// The pair whose fixings an FX fixing key names, as spelled ("FX-EURUSD":
// EUR then USD); none for a key that names no pair of known currencies.
std::optional<indices::FxIndex> fx_index_of_key(std::string_view key);

// The series of the reversed pair of an FX fixing key ("FX-USDEUR" for
// "FX-EURUSD"); none for a key that names no pair of known currencies.
std::optional<std::string> reversed_fx_fixing_key(std::string_view key);

// The pair of `a` and `b` in its market orientation (normalize_fx_pair:
// EURUSD, USDJPY), the series the market publishes, a request asks for and a
// roll writes; none for a code that is no currency.
std::optional<indices::FxIndex> market_fx_index(std::string_view a, std::string_view b);

// The print a roll writes for a day of its window, from the base date to the
// target, in `index`'s orientation: a roll holds the pair's spot, so the
// context rolled to any such day reads the held spot for that day's own spot
// date, whatever the collateral or the roll's mode. It is the market
// orientation's spot (the inverse of the reversed one's where the book
// quotes only that), exactly inverted for the reversed pair's series, so one
// roll and a chain of shorter ones store the same prints and two series of
// one pair never disagree. None when the book holds no spot of the pair.
std::optional<double> held_fx_print(const MarketContext& ctx, const indices::FxIndex& index);

// A rate of the pair and whether a stored fixing gave it.
struct FxRateRead {
    ActiveReal rate;
    bool stored = false;
};

// The fixings of `index`'s pair read from one context. The pair's market is
// resolved under `collateral` at the first forward asked for, so a swap
// whose resets are all stored needs no curve of the pair.
class FxPairFixings {
public:
    FxPairFixings(const MarketContext& ctx, indices::FxIndex index, std::string collateral);
    // With the pair's market already resolved (its pair must be the index's).
    FxPairFixings(const MarketContext& ctx, indices::FxIndex index, FxPairMarket pair);

    // The fixing stored for `date` (the armed input on a risk pass): under
    // the pair's series, else the inverse of the reversed pair's. Both stored
    // and differing beyond 1e-12 relative is refused naming both keys, and an
    // inverse past the doubles is refused naming the stored value. Both keys
    // are noted among the fixings a watched valuation reads, whichever holds
    // the fixing, so the explain replaces the series that does.
    std::expected<std::optional<ActiveReal>, PricingError> stored(Date date) const;

    // The rate fixed on `fixing_date` for settlement on `value_date`: on or
    // before the valuation date the stored fixing; failing one, for today
    // (and for a past date when projected past resets are allowed) the
    // forward for `value_date`, or for today when that date is past; a past
    // one missing is refused naming the pair's series and the date. After
    // the valuation date, the forward for `value_date`.
    std::expected<FxRateRead, FxPairError> rate(Date fixing_date, Date value_date);

    // The pair's fixing of the day, the one a roll writes and every reader of
    // that day shares: rate() for settlement on the index's value date of
    // `fixing_date`, its fixing lag after it.
    std::expected<FxRateRead, FxPairError> fixing(Date fixing_date);

    // The pair's outright for value on `value_date`, refused when a curve of
    // the pair cannot be read there.
    std::expected<ActiveReal, FxPairError> forward(Date value_date);

    const indices::FxIndex& index() const { return index_; }

private:
    std::expected<const FxPairMarket*, FxPairError> pair();

    const MarketContext* ctx_;
    indices::FxIndex index_;
    std::string reversed_key_;
    std::string collateral_;
    std::optional<FxPairMarket> pair_;
};

}  // namespace zadezozad::market
