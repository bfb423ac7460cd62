#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "instruments/financing/bond_forward.hpp"
#include "instruments/financing/bond_total_return_swap.hpp"
#include "instruments/rates/swaps/xccy/cross_currency_swap.hpp"
#include "market/market_context.hpp"
#include "products/any_instrument.hpp"
#include "products/market_data/rate_fixing_days.hpp"
#include "statics/indices/overnight_index.hpp"

namespace zadezozad::analytics {

// A print a trade-aware roll stores for one trade: a rate fixing, an FX
// fixing (whose reversed pair's rolled print of the day gives way to it) or a
// bond's clean price under its security id.
// `Rolled` stores nothing: it notes that the trade reads the roll's own
// prints of the index keyed `fixing.index`.
struct RolledPrint {
    enum class Kind : std::uint8_t { Rate, Fx, Price, Rolled };
    Kind kind;
    market::KeyedFixing fixing;
    // Where prints of several trades are compared: the key compared under
    // when it is the reversed pair's, whose value is this one's inverse.
    std::string compared = {};
    bool inverted = false;
};

// What one roll keeps across the trades it walks: the rates it has projected,
// by the curve, index key and day they were projected for (trades projecting
// a day off the same curve reuse its rate), the curve it rolled each index
// off, and how far back each overnight index's days have been looked at.
class ProjectedRates {
public:
    // The fixing of `key` on `day` projected off `curve` (`key` as a trade
    // reads it); none when the index cannot date it.
    std::optional<double> rate(const curves::SharedCurve& curve, std::string_view key, Date day);

    // Whether the roll of `source` prints `key` off `curve` itself: on a
    // single-curve context, the discount curve of the index's own currency,
    // for an index whose projection is pinned under `key`.
    bool rolled_off(const market::MarketContext& source, const std::string& key, const curves::YieldCurve& curve);

    // Writes into `rolled` each past publication day of the overnight
    // index keyed `key` (its leg's `index`) from `first` on that the store
    // lacks, projected off `curve` as a valuation on `source` projects it:
    // the days an overnight leg observing from `first` may read. Each day is
    // looked at once a roll, however many legs ask, so a leg whose days were
    // all looked at costs nothing.
    std::expected<void, market::FixingError> fill_overnight_gaps(const indices::OvernightIndex& index,
                                                                 const std::string& key,
                                                                 const curves::YieldCurve& curve, Date first,
                                                                 const market::MarketContext& source,
                                                                 market::MarketContext& rolled);
    // The days of an overnight index looked at so far this roll start on or
    // before `first` (no leg observing from `first` needs another look).
    bool overnight_seen_from(std::string_view name, Date first) const;

    // The days before `to` from `first` on that `published` publishes (every
    // day, without a calendar) and `source` holds no print of `key` on,
    // ascending; from an earlier day when another leg asked from there. Each
    // day is looked at once a roll.
    const std::vector<Date>& lacking(const market::MarketContext& source, const std::string& key,
                                     const calendars::CalendarHandle& published, Date first, Date to);

    // The index a cross-currency swap's leg reading `key` dates its fixings
    // by (the swap's rate_index of `side`) and the days `key` is published
    // on, found once a roll for every swap reading the key.
    struct LegIndex {
        std::string key;
        std::optional<indices::AnyIndex> index;
        calendars::CalendarHandle published;
    };
    const LegIndex& leg_index(const instruments::CrossCurrencySwap& swap, instruments::SpreadLeg side,
                              const std::string& key);

private:
    std::vector<LegIndex> leg_indices_;
    struct Lacking {
        std::string key;
        Date from;
        std::vector<Date> days;
    };
    std::vector<Lacking> lacking_;
    struct OvernightSeen {
        std::string name;  // the index's
        Date from;         // the days from here to the index's first unpublished day are looked at
    };
    std::vector<OvernightSeen> overnight_;
    std::vector<std::pair<std::string, curves::SharedCurve>> roll_curves_;
    struct Key {
        const curves::YieldCurve* curve;
        std::string index;
        Date day;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    std::unordered_map<Key, std::optional<double>, KeyHash> rates_;
    // Rates are told apart by their curve's address, so every curve projected
    // off is held until the roll ends: a curve composed for one trade and then
    // dropped must never lend its address, and so its rates, to another's.
    std::unordered_map<const curves::YieldCurve*, curves::SharedCurve> held_;
    const curves::YieldCurve* last_held_ = nullptr;
};

// Stores `prints` in `rolled`: synthesized, never over a published fixing.
std::expected<void, market::FixingError> store_prints(std::span<const RolledPrint> prints,
                                                      market::MarketContext& rolled);

// The prints a roll of `source` to `rolled`'s date stores for the swap, the
// fixings the swap reads in the rolled window that `rolled` cannot give at
// the value `source` gave them for it, appended to `out`: for a total-return
// swap the bond's clean price on each reset date under its security id, the
// overnight prints its funding leg reads off the funding curve (each of them,
// as another trade may read the roll's print of the day at another value,
// but those a multi-curve roll prints off that very curve) and, for another
// funding currency, the pair's FX fixing; for a cross-currency
// swap the pair's FX resets; each as `source` forwards it. A roll of a
// context alone cannot give them (the prices are the bond's, not a curve's),
// so the rolls that hold the swaps (theta, the explain's carry, scenario roll
// steps) add them.
std::expected<void, instruments::BondTrsError> swap_prints(const instruments::BondTotalReturnSwap& swap,
                                                           const market::MarketContext& source,
                                                           const market::MarketContext& rolled,
                                                           std::vector<RolledPrint>& out);
std::expected<void, instruments::XccyError> swap_prints(const instruments::CrossCurrencySwap& swap,
                                                        const market::MarketContext& source,
                                                        const market::MarketContext& rolled,
                                                        std::vector<RolledPrint>& out);
std::expected<void, market::PricingError> forward_price_prints(const instruments::BondForward& forward,
                                                               const market::MarketContext& source,
                                                               const market::MarketContext& rolled,
                                                               std::vector<RolledPrint>& out);
// The rate prints of the instrument's floating legs: off the index's own
// curve (a multi-curve `source`), the past resets of synthesize_projected_resets,
// written into `rolled` itself as they are the same for every trade; on a
// single-curve `source`, every fixing of the instrument's index the roll makes
// past that `source` does not store, off the curve it projects that index off
// for the instrument (its discount curve), appended to `out`; when that is the
// curve the roll printed the index off, the window's days are the roll's
// (noted as a `Rolled` print) and only its missing past resets its own.
std::expected<void, market::PricingError> projected_prints(const products::AnyInstrument& instrument,
                                                           const market::MarketContext& source,
                                                           market::MarketContext& rolled, ProjectedRates& rates,
                                                           std::vector<RolledPrint>& out);

// Writes into `rolled`, a roll of `source` to a later date, for a bond
// forward whose forward date falls in the rolled window, the bond's clean
// price for delivery that day under its security id, as `source` carries it
// there. The settlement it fixes is read from the store once the date has
// passed, as a reset price is.
std::expected<void, market::PricingError> synthesize_forward_price(const instruments::BondForward& forward,
                                                                   const market::MarketContext& source,
                                                                   market::MarketContext& rolled);

// Writes into `rolled`, a roll of `source` to a later date, each past reset
// of the instrument's floating legs (term and overnight indices) that
// `source` holds no print of and projects, its projected past resets
// allowed: at the rate `source` projects it at for this instrument (off its
// discount curve on a single-curve context), a term index's fixing of the
// curve's date, an overnight day's rate over as many days from it. The roll
// would otherwise project the reset again from its own date, and a theta or
// carry would report the re-estimate of a fixing set long before as the
// day's move. A print already there is kept. Nothing is written for a past
// reset when `source` does not allow projecting them (it refuses the
// missing reset instead).
std::expected<void, market::PricingError> synthesize_projected_resets(const products::AnyInstrument& instrument,
                                                                      const market::MarketContext& source,
                                                                      market::MarketContext& rolled);

// Readies in `realised`, the market at `close`'s date that the cash of the
// window (from, close date] is read from, the bond forward's delivery price
// for a delivery fixed and settled inside the window: cash fixed on a close
// is valued on that close. Delivering on `close`'s date, the price `close`
// gives (a price published for the day stays); on an earlier day, the price
// published for it, refused naming the day when there is none (a roll's
// forecast of it is not that close's price).
std::expected<void, market::PricingError> ready_delivery_price(const instruments::BondForward& forward, Date from,
                                                               const market::MarketContext& close,
                                                               market::MarketContext& realised);

// The same for a total-return swap's periods ending inside the window: one
// ending on `close`'s date pays its return at the bond's price `close` gives
// and, for another funding currency, at the pair's FX fixing of the day as
// `close` gives it; one ending on an earlier day, at the price published for
// that day, refused naming the day when there is none.
std::expected<void, instruments::BondTrsError> ready_return_prices(const instruments::BondTotalReturnSwap& swap,
                                                                   Date from, const market::MarketContext& close,
                                                                   market::MarketContext& realised);

}  // namespace zadezozad::analytics
