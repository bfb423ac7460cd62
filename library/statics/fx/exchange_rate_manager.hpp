#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/active_real.hpp"
#include "statics/fx/exchange_rate.hpp"
#include "statics/fx/fx_error.hpp"
#include "statics/time/currency.hpp"

namespace zadezozad::fx {

namespace fx_rates {

struct CodeHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view code) const { return std::hash<std::string_view>{}(code); }
};
template <class V>
using ByCode = std::unordered_map<std::string, V, CodeHash, std::equal_to<>>;

// source code -> target code -> rate, in the direction each rate was added.
using RateMap = ByCode<ByCode<ActiveReal>>;
// Every currency's neighbours (a stored rate in either direction), each list
// ascending byte-wise without repeats.
using Adjacency = ByCode<std::vector<std::string>>;

// Inserts b into a's neighbour list at its sorted place, unless present.
void link(Adjacency& adjacency, std::string_view a, std::string_view b);

}  // namespace fx_rates

// The FX rates a market context knows, one quoted direction per stored rate,
// answering any pair linked directly, inversely or through exactly one
// intermediate currency. Copies share both maps until one of them writes
// (copy on write), so a copied book is cheap and a shared map is never
// changed: readers of copies on any thread see rates that do not move.
// Rates are active reals: a rate registered as a tape input carries its
// sensitivity through every spot and conversion computed from it.
class ExchangeRateManager {
public:
    ExchangeRateManager();

    // Stores the rate under (source, target), replacing an earlier rate of
    // that ordered pair; a rate stored for the reverse pair stays.
    void add(const ExchangeRate& rate);

    // The rate stored for (from, to), else the reciprocal of the one stored
    // for (to, from), else nothing.
    std::optional<ActiveReal> direct_or_inverse(std::string_view from, std::string_view to) const;

    // The price of one unit of `from` in `to`: 1 for equal codes, else direct
    // or inverse, else through the first intermediate in code order whose
    // two legs resolve. Only one intermediate is tried.
    std::expected<ActiveReal, FxError> spot(const time::Currency& from, const time::Currency& to) const;

    // `amount` of `from` in `to`: amount × spot, recorded as one product per leg.
    std::expected<ActiveReal, FxError> convert(double amount, const time::Currency& from,
                                               const time::Currency& to) const;
    std::expected<ActiveReal, FxError> convert(const ActiveReal& amount, const time::Currency& from,
                                               const time::Currency& to) const;

    // Registers every stored rate as an input of the thread's active tape, in
    // (source, target) order, and stores the inputs in place of the rates.
    // Only for the armed copy of a context, with a recording open.
    void register_rates_as_inputs();

    // Whether both hold the same rates: the same maps, or the same pairs at
    // the same values, none of them a tape input.
    bool same_rates(const ExchangeRateManager& other) const;

    // Every stored rate, sorted by (source, target).
    std::vector<ExchangeRate> stored_rates() const;
    bool empty() const { return rates_->empty(); }

    std::string debug() const;

private:
    fx::fx_rates::RateMap& own_rates();
    fx::fx_rates::Adjacency& own_adjacency();

    std::shared_ptr<fx::fx_rates::RateMap> rates_;
    std::shared_ptr<fx::fx_rates::Adjacency> adjacency_;
};

}  // namespace zadezozad::fx
