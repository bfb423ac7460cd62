/*
 * Builds FX fixing indices and converts between their fixing dates and value dates. for_pair takes
 * the calendar and lag from the pair's spot conventions and caches the result, while from_spec
 * validates a template's text and lag, gets the pair's index from for_pair and adds a reset
 * convention to its own copy. Two sets of dating rules live side by side: value_date and
 * spot_fixing_date use the settlement calendar and fixing lag, and mtm_fixing_date uses only the
 * reset convention. Failures of calendars, currencies and spot conventions are all carried as
 * FxIndexError.
 */
#include "statics/indices/fx_index.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "statics/calendars/settlement_lag.hpp"
#include "statics/indices/fx_spot_conventions.hpp"
#include "statics/templates/mtm_fx_index.hpp"

namespace zadezozad::indices {

std::string FxIndexError::display() const {
    switch (kind) {
        case Kind::Calendar: return text;
        case Kind::MalformedPair: return fmt::format("malformed FX pair symbol: {}", text);
        case Kind::FixingLagNotDays:
            return fmt::format("FX fixing lag must be a day tenor, got: {}", text);
        case Kind::NoMtmConvention:
            return fmt::format(
                "no MtM reset convention is published for FX pair {} (no ISDA MTM Matrix entry); "
                "refusing to date an MtM reset fixing off the spot settlement convention",
                text);
    }
    // Reached only if kind holds a value the switch doesn't list; the bare text is then still
    // returned.
    return text;
}

namespace {

// One index per ordered pair, built on first use and kept for the process.
struct PairCache {
    std::shared_mutex mutex;
    std::unordered_map<std::string, FxIndex> by_pair;
};

PairCache& pair_cache() {
    // A function-local static is initialized on first use, and C++ makes that initialization
    // thread-safe.
    static PairCache cache;
    return cache;
}

}  // namespace

std::optional<std::uint8_t> FxIndex::mtm_reset_lag_days() const {
    if (!mtm_reset) return std::nullopt;
    return mtm_reset->lag_days;
}

// Null means that no reset convention is declared, so test the handle before using it.
calendars::CalendarHandle FxIndex::mtm_calendar() const {
    return mtm_reset ? mtm_reset->calendar : nullptr;
}

std::string FxIndex::pair_code() const { return fmt::format("{}{}", base.code(), quote.code()); }

FxIndex FxIndex::with_mtm_reset(calendars::CalendarHandle calendar, std::uint8_t lag_days) const {
    FxIndex copy = *this;
    // Works on a copy, so the index it is called on keeps its own convention.
    copy.mtm_reset = MtmResetConvention{std::move(calendar), lag_days};
    return copy;
}

std::expected<Date, FxIndexError> FxIndex::mtm_fixing_date(Date value_date) const {
    // There is no fallback to the spot lag: a pair without a reset convention gets an error, not a
    // date from the wrong rule.
    if (!mtm_reset) return std::unexpected(FxIndexError{FxIndexError::Kind::NoMtmConvention, pair_code()});
    const calendars::Calendar& calendar = *mtm_reset->calendar;
    // Rolling back comes before counting, so the lag starts from a business day. With lag 2 and no
    // holidays, a Sunday value date rolls to Friday and the fixing falls on Wednesday.
    auto rolled = calendar.adjust(value_date, time::BusinessDayConvention::Preceding);
    if (!rolled) return std::unexpected(FxIndexError{FxIndexError::Kind::Calendar, rolled.error().display()});
    auto fixing = calendar.add_business_days(*rolled, -static_cast<std::int64_t>(mtm_reset->lag_days));
    if (!fixing) return std::unexpected(FxIndexError{FxIndexError::Kind::Calendar, fixing.error().display()});
    return *fixing;
}

std::expected<Date, FxIndexError> FxIndex::value_date(Date fixing_date) const {
    const calendars::SettlementLag lag{nullptr, settlement_calendar, fixing_lag_days,
                                       time::BusinessDayConvention::Following, false};
    auto date = lag.apply(fixing_date);
    if (!date) return std::unexpected(FxIndexError{FxIndexError::Kind::Calendar, date.error().display()});
    return *date;
}

// Uses the same steps as mtm_fixing_date but with the settlement calendar and fixing lag, so it
// works without a reset convention. The two dates can differ for one value date.
std::expected<Date, FxIndexError> FxIndex::spot_fixing_date(Date value_date) const {
    auto rolled = settlement_calendar->adjust(value_date, time::BusinessDayConvention::Preceding);
    if (!rolled) return std::unexpected(FxIndexError{FxIndexError::Kind::Calendar, rolled.error().display()});
    auto fixing = settlement_calendar->add_business_days(*rolled, -static_cast<std::int64_t>(fixing_lag_days));
    if (!fixing) return std::unexpected(FxIndexError{FxIndexError::Kind::Calendar, fixing.error().display()});
    return *fixing;
}

std::expected<FxIndex, FxIndexError> FxIndex::for_pair(const time::Currency& base,
                                                       const time::Currency& quote) {
    // The order of the currencies is part of the key: EURUSD and USDEUR are separate entries,
    // although both take their conventions from the same table row.
    std::string key = fmt::format("{}{}", base.code(), quote.code());
    PairCache& cache = pair_cache();
    {
        // The shared lock ends with this block. It must be released before the exclusive lock
        // below, because a shared_mutex can't be upgraded and one thread holding both would
        // deadlock.
        std::shared_lock lock(cache.mutex);
        if (auto it = cache.by_pair.find(key); it != cache.by_pair.end()) return it->second;
    }
    // Built without a lock: two threads may build the same pair, and the
    // first one stored is the one everybody sees.
    auto spot = indices::fx_conventions::spot_calendar(base, quote);
    // A failure returns before anything is stored, so the next call for the pair tries again.
    if (!spot) return std::unexpected(FxIndexError{FxIndexError::Kind::Calendar, spot.error().display()});
    FxIndex index{
        .name = "FX-" + key,
        .base = base,
        .quote = quote,
        .fixing_lag_days = static_cast<std::uint8_t>(spot->lag),
        .settlement_calendar = std::move(spot->calendar),
        .mtm_reset = std::nullopt,
    };
    std::unique_lock lock(cache.mutex);
    // If another thread stored the pair first, try_emplace leaves that entry in place and the
    // index built here is dropped. The returned copy is made while the lock is still held.
    auto [it, inserted] = cache.by_pair.try_emplace(std::move(key), std::move(index));
    return it->second;
}

std::expected<FxIndex, FxIndexError> FxIndex::from_spec(const templates::FxIndexSpec& spec) {
    const std::string& pair = spec.pair;
    // A non-ASCII symbol is refused whole, so no message carries half a character.
    const bool ascii = std::all_of(pair.begin(), pair.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (pair.size() != 6 || !ascii) {
        return std::unexpected(FxIndexError{FxIndexError::Kind::MalformedPair, pair});
    }
    auto base = time::Currency::from_str(std::string_view(pair).substr(0, 3));
    if (!base) {
        return std::unexpected(FxIndexError{FxIndexError::Kind::MalformedPair, base.error().display()});
    }
    auto quote = time::Currency::from_str(std::string_view(pair).substr(3, 3));
    if (!quote) {
        return std::unexpected(
            FxIndexError{FxIndexError::Kind::MalformedPair, quote.error().display()});
    }
    // The lag must have a day count between 0 and 255, because it is stored in eight bits; 256
    // would wrap to 0 without this check.
    const auto lag_days = spec.reset_lag.in_days();
    if (!lag_days || *lag_days < 0 || *lag_days > 255) {
        return std::unexpected(
            FxIndexError{FxIndexError::Kind::FixingLagNotDays, spec.reset_lag.debug()});
    }
    // Comes after all the checks, so a malformed spec adds nothing to the cache. The reset
    // convention goes on the returned copy only, so templates with different lags for one pair
    // don't affect each other.
    auto index = for_pair(*base, *quote);
    if (!index) return std::unexpected(std::move(index).error());
    return index->with_mtm_reset(spec.publication_calendar, static_cast<std::uint8_t>(*lag_days));
}

bool is_fx_fixing_key(std::string_view key) {
    constexpr std::string_view prefix = "FX-";
    // The length test comes first and short-circuits the rest, so the substr calls stay in range.
    // "FX-EURUSD" has 9 characters, with the codes at positions 3 and 6.
    return key.size() == prefix.size() + 6 && key.starts_with(prefix) &&
           time::Currency::from_str(key.substr(prefix.size(), 3)) &&
           time::Currency::from_str(key.substr(prefix.size() + 3, 3));
}

}  // namespace zadezozad::indices
