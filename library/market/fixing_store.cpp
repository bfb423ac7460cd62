#include "market/fixing_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <tuple>
#include <utility>

#include "core/copy_on_write.hpp"
#include "core/debug_quote.hpp"
#include "curves/debug_format.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/indices/fx_index.hpp"

namespace zadezozad::market {
namespace {

template <class V>
const V* find(const FixingsByKey<V>& map, std::string_view index, Date date) {
    const auto by_key = map.find(index);
    if (by_key == map.end()) return nullptr;
    const auto entry = by_key->second.find(date);
    return entry == by_key->second.end() ? nullptr : &entry->second;
}

const StoredFixing* find(const SeriesByKey& map, std::string_view index, Date date) {
    const auto by_key = map.find(index);
    if (by_key == map.end()) return nullptr;
    return by_key->second.find(date);
}

// Every (key, date) of `map`, sorted by key byte-wise, then date.
template <class Map>
std::vector<std::pair<const std::string*, Date>> sorted_pairs(const Map& map) {
    std::vector<std::pair<const std::string*, Date>> pairs;
    for (const auto& [key, dates] : map) {
        for (const auto& entry : dates) pairs.emplace_back(&key, entry.first);
    }
    std::sort(pairs.begin(), pairs.end(),
              [](const auto& a, const auto& b) { return std::tie(*a.first, a.second) < std::tie(*b.first, b.second); });
    return pairs;
}

bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// The index whose prints a text (a code, a name or a fixing key) is stored
// under.
std::optional<indices::AnyIndex> registered_index(std::string_view index) {
    return indices::registry::index_of_key(indices::registry::canonical_fixing_key(index));
}

// checked_fixing_key, with the decimal rule for rates only when a user gave
// the value: a fixing rolled off a curve is whatever the curve implies. A
// rolled fixing under a key the library holds is stored under that key as
// it is, even where the key is also a name other indices carry.
std::expected<std::string, FixingError> checked_key(std::string_view index, Date date, double value,
                                                    bool given_rate) {
    if (!std::isfinite(value)) {
        return std::unexpected(FixingError{FixingError::Kind::NotFinite, std::string(index), {}, date, value});
    }
    const bool keyed = !given_rate && indices::registry::is_fixing_key(index);
    // Only a value no decimal rate could be, or no index level, asks the registry.
    std::optional<indices::AnyIndex> found;
    if (value <= 0.0 || std::abs(value) >= 1.0) {
        found = keyed ? indices::registry::index_of_key(index) : registered_index(index);
    }
    // A rate may be zero or negative; an index level may not.
    if (value <= 0.0 && found && std::holds_alternative<indices::PriceIndex>(*found)) {
        return std::unexpected(FixingError{FixingError::Kind::NotPositivePrint, std::string(index), {}, date, value});
    }
    // An overnight or term rate is a decimal; FX rates, index levels, prices
    // and keys no index reads keep their own checks.
    const bool rate_index = given_rate && found &&
                            (std::holds_alternative<indices::OvernightIndex>(*found) ||
                             std::holds_alternative<indices::IborIndex>(*found));
    if (rate_index && std::abs(value) >= 1.0) {
        return std::unexpected(FixingError{FixingError::Kind::PercentRate, std::string(index), {}, date, value});
    }
    auto key = keyed ? std::expected<std::string, FixingError>(std::string(index)) : fixing_write_key(index);
    if (!key) return key;
    if (auto fx = check_fx_fixing(*key, date, value); !fx) return std::unexpected(std::move(fx.error()));
    return key;
}

// The key a read of `index` falls back to when its exact key misses: none
// for a key the store holds or an index's own fixing key, which are read as
// the keys they are, never as a name another index carries; the canonical
// key of any other text (a code, a name one index carries).
std::optional<std::string> fallback_key(const SeriesByKey& held, std::string_view index) {
    if (held.find(index) != held.end()) return std::nullopt;
    std::string canonical = indices::registry::canonical_fixing_key(index);
    if (canonical == index) return std::nullopt;
    return canonical;
}

}  // namespace

std::expected<std::string, FixingError> checked_fixing_key(std::string_view index, Date date, double value) {
    return checked_key(index, date, value, true);
}

std::expected<void, FixingError> check_fx_fixing(std::string_view key, Date date, double value) {
    if (value > 0.0 || !indices::is_fx_fixing_key(key)) return {};
    return std::unexpected(FixingError{FixingError::Kind::NotPositiveFxRate, std::string(key), {}, date, value});
}

std::expected<std::string, FixingError> fixing_write_key(std::string_view index) {
    if (is_blank(index)) return std::unexpected(FixingError{FixingError::Kind::EmptyKey, std::string(index), {}, {}});
    auto key = indices::registry::unambiguous_fixing_key(index);
    if (!key) {
        return std::unexpected(
            FixingError{FixingError::Kind::SharedName, std::move(key.error().name), std::move(key.error().codes), {}});
    }
    return std::move(*key);
}

std::expected<std::string, FixingError> registered_fixing_key(std::string_view index) {
    auto key = fixing_write_key(index);
    if (!key) return key;
    const bool known = *key != index || indices::registry::index_of_key(*key) || indices::is_fx_fixing_key(index);
    if (!known) return std::unexpected(FixingError{FixingError::Kind::UnknownIndex, std::string(index), {}, {}});
    return key;
}

std::optional<ActiveReal> FixingStore::fixing(std::string_view index, Date date) const {
    if (auto hit = armed_or_passive(index, date)) return hit;
    if (fixings_->empty() && armed_.empty()) return std::nullopt;
    const auto fallback = fallback_key(*fixings_, index);
    if (!fallback) return std::nullopt;
    return armed_or_passive(*fallback, date);
}

bool FixingStore::is_published(std::string_view index, Date date) const {
    const StoredFixing* stored = find(*fixings_, index, date);
    return stored && stored->provenance == FixingProvenance::Published;
}

bool FixingStore::is_materialized(std::string_view index, Date date) const {
    if (materialized_ == 0) return false;
    const StoredFixing* stored = find(*fixings_, index, date);
    return stored && stored->provenance == FixingProvenance::Materialized;
}

std::optional<ActiveReal> FixingStore::armed_or_passive(std::string_view index, Date date) const {
    if (!armed_.empty()) {
        if (const ActiveReal* input = find(armed_, index, date)) return *input;
    }
    if (armed_source_ && active_tape_or_null() != nullptr) {
        if (const StoredFixing* armed = find(*armed_source_, index, date)) {
            auto by_key = armed_.find(index);
            if (by_key == armed_.end()) by_key = armed_.emplace(std::string(index), FixingsByDate<ActiveReal>{}).first;
            const ActiveReal input = by_key->second.emplace(date, ActiveReal::input(armed->value)).first->second;
            hold_recorded();
            return input;
        }
    }
    if (auto value = get(index, date)) return ActiveReal(*value);
    return std::nullopt;
}

FixingSeries& FixingStore::own(std::string_view index) {
    SeriesByKey& fixings = core::owned(fixings_);
    auto by_key = fixings.find(index);
    if (by_key == fixings.end()) by_key = fixings.emplace(std::string(index), FixingSeries()).first;
    return by_key->second;
}

std::optional<double> FixingStore::get(std::string_view index, Date date) const {
    const StoredFixing* stored = find(*fixings_, index, date);
    if (stored == nullptr) return std::nullopt;
    if (reads_ && stored->provenance == FixingProvenance::Synthesized) reads_->note(index, date);
    return stored->value;
}

bool FixingStore::holds(std::string_view index, Date date) const {
    if (fixings_->empty()) return false;
    if (find(*fixings_, index, date) != nullptr) return true;
    const auto fallback = fallback_key(*fixings_, index);
    return fallback && find(*fixings_, *fallback, date) != nullptr;
}

StoredSeries FixingStore::series(std::string_view index) const {
    StoredSeries series;
    series.materialized_ = materialized_ != 0;
    if (fixings_->empty()) return series;
    const auto by_key = [&](std::string_view key) -> const FixingSeries* {
        const auto found = fixings_->find(key);
        return found == fixings_->end() ? nullptr : &found->second;
    };
    series.exact_ = by_key(index);
    if (const auto fallback = fallback_key(*fixings_, index)) series.canonical_ = by_key(*fallback);
    return series;
}

bool StoredSeries::holds(Date date) const {
    return (exact_ != nullptr && exact_->contains(date)) || (canonical_ != nullptr && canonical_->contains(date));
}

std::optional<double> StoredSeries::value(Date date) const {
    for (const FixingSeries* entries : {exact_, canonical_}) {
        if (entries == nullptr) continue;
        if (const StoredFixing* entry = entries->find(date)) return entry->value;
    }
    return std::nullopt;
}

bool StoredSeries::is_materialized(Date date) const {
    if (!materialized_ || exact_ == nullptr) return false;
    const StoredFixing* entry = exact_->find(date);
    return entry != nullptr && entry->provenance == FixingProvenance::Materialized;
}

std::optional<Date> StoredSeries::last_materialized() const {
    if (!materialized_ || exact_ == nullptr) return std::nullopt;
    std::optional<Date> last;
    for (const auto& [date, entry] : *exact_) {
        if (entry.provenance == FixingProvenance::Materialized) last = date;
    }
    return last;
}

std::optional<Date> StoredSeries::latest_print() const {
    std::optional<Date> latest;
    for (const FixingSeries* entries : {exact_, canonical_}) {
        if (entries == nullptr) continue;
        const auto last = entries->latest_print();
        if (last && (!latest || *last > *latest)) latest = last;
    }
    return latest;
}

std::optional<Date> FixingStore::latest_print(std::string_view index) const {
    // A key the store holds is read as it is (fixing's rule), found with one look-up.
    if (const auto held = fixings_->find(index); held != fixings_->end()) {
        return held->second.latest_print();
    }
    return series(index).latest_print();
}

std::uint64_t FixingStore::next_generation() {
    static std::atomic<std::uint64_t> drawn{0};
    return drawn.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool FixingStore::plain_reads_repeat() const {
    return !reads_ && !written_since_armed_ && !indices::registry::has_user_indices();
}

FixingSeries& FixingStore::written(std::string_view index) {
    generation_ = next_generation();
    if (armed_source_) written_since_armed_ = true;
    return own(index);
}

void FixingStore::put(FixingSeries& series, Date date, StoredFixing fixing) {
    const auto replaced = series.insert(date, fixing);
    if (replaced && replaced->provenance == FixingProvenance::Materialized) --materialized_;
    if (fixing.provenance == FixingProvenance::Materialized) ++materialized_;
}

void FixingStore::insert(std::string_view index, Date date, double value, FixingProvenance provenance) {
    put(written(index), date, StoredFixing{value, provenance});
}

void FixingStore::insert_unsynthesized(const FixingStore& other) {
    const auto alike = [](const StoredFixing& a, const StoredFixing& b) {
        return a.provenance == b.provenance && std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value);
    };
    std::vector<std::pair<Date, StoredFixing>> changed;
    for (const auto& [index, series] : *other.fixings_) {
        const auto mine = fixings_->find(index);
        if (mine != fixings_->end() && mine->second.same_as(series)) continue;
        if (mine == fixings_->end() && !armed_source_) {
            std::size_t materialized = 0;
            const bool synthesized = std::ranges::any_of(series, [&](const auto& entry) {
                materialized += entry.second.provenance == FixingProvenance::Materialized ? 1 : 0;
                return entry.second.provenance == FixingProvenance::Synthesized;
            });
            if (!synthesized) {
                generation_ = next_generation();
                core::owned(fixings_).emplace(index, series);
                materialized_ += materialized;
                continue;
            }
        }
        const FixingSeries* held = mine == fixings_->end() || armed_source_ ? nullptr : &mine->second;
        changed.clear();
        for (const auto& [date, stored] : series) {
            if (stored.provenance == FixingProvenance::Synthesized) continue;
            if (held != nullptr) {
                const StoredFixing* at = held->find(date);
                if (at != nullptr && alike(*at, stored)) continue;
            }
            changed.emplace_back(date, stored);
        }
        for (const auto& [date, stored] : changed) insert(index, date, stored.value, stored.provenance);
    }
}

std::expected<void, FixingError> FixingStore::write(std::string_view index, Date date, double value,
                                                    FixingProvenance provenance) {
    auto key = checked_fixing_key(index, date, value);
    if (!key) return std::unexpected(std::move(key.error()));
    insert(*key, date, value, provenance);
    return {};
}

std::expected<void, FixingError> FixingStore::set_synthesized(std::string_view index, Date date, double value) {
    return set_synthesized(index, std::span<const Date>(&date, 1), value);
}

std::expected<void, FixingError> FixingStore::set_synthesized(std::string_view index, std::span<const Date> days,
                                                             double value) {
    if (days.empty()) return {};
    auto key = checked_key(index, days.front(), value, false);
    if (!key) return std::unexpected(std::move(key.error()));
    const auto open = [](const FixingSeries* series, Date day) {
        const StoredFixing* stored = series == nullptr ? nullptr : series->find(day);
        return stored == nullptr || stored->provenance != FixingProvenance::Published;
    };
    const auto held = fixings_->find(*key);
    const FixingSeries* before = held == fixings_->end() ? nullptr : &held->second;
    if (std::ranges::none_of(days, [&](Date day) { return open(before, day); })) return {};
    // The key is resolved once for the run, and the store's state moves once.
    FixingSeries& series = written(*key);
    for (const Date day : days) {
        if (open(&series, day)) put(series, day, StoredFixing{value, FixingProvenance::Synthesized});
    }
    return {};
}

void FixingStore::drop_synthesized(std::string_view index, Date date) { drop(index, date, FixingProvenance::Synthesized); }

void FixingStore::drop_published(std::string_view index, Date date) { drop(index, date, FixingProvenance::Published); }

void FixingStore::drop(std::string_view index, Date date, FixingProvenance provenance) {
    const StoredFixing* stored = find(*fixings_, index, date);
    if (stored == nullptr || stored->provenance != provenance) return;
    FixingSeries& series = written(index);
    series.erase(date);
    if (series.empty()) fixings_->erase(fixings_->find(index));
}

std::vector<KeyedFixing> FixingStore::synthesized_entries() const {
    std::vector<KeyedFixing> out;
    for (const auto& [key, dates] : *fixings_) {
        for (const auto& [date, stored] : dates) {
            if (stored.provenance == FixingProvenance::Synthesized) out.push_back({key, date, stored.value});
        }
    }
    return out;
}

void FixingStore::register_fixings_as_inputs() {
    armed_.clear();
    armed_source_ = fixings_;
}

std::vector<KeyedFixing> FixingStore::risk_contributions(const Tape& tape) const {
    std::vector<KeyedFixing> rows;
    for (const auto& [key, date] : sorted_pairs(armed_)) {
        const ActiveReal& input = armed_.find(*key)->second.find(date)->second;
        if (!input.has_slot()) continue;
        // A slot past the adjoint list reads as zero and is left out with the zeros.
        const double adjoint = tape.adjoint(input.slot());
        if (adjoint == 0.0) continue;
        rows.push_back({*key, date, adjoint});
    }
    return rows;
}

std::string FixingStore::debug() const {
    std::string fixings;
    std::string current;
    for (const auto& [key, date] : sorted_pairs(*fixings_)) {
        if (current != *key || fixings.empty()) {
            fixings += fixings.empty() ? "{" : "}, ";
            fixings += core::debug_quote(*key) + ": {";
            current = *key;
        } else {
            fixings += ", ";
        }
        fixings += date.to_string() + ": " + fixings_->find(*key)->second.find(date)->debug();
    }
    fixings += fixings.empty() ? "{}" : "}}";

    std::string armed = "{";
    for (const auto& [key, date] : sorted_pairs(armed_)) {
        if (armed.size() > 1) armed += ", ";
        armed += fmt::format("({}, {}): {}", core::debug_quote(*key), date.to_string(),
                             curves::debug_active(armed_.find(*key)->second.find(date)->second));
    }
    armed += "}";
    return fmt::format("FixingStore {{ fixings: {}, armed: {} }}", fixings, armed);
}

}  // namespace zadezozad::market
