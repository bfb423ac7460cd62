#pragma once

#include <expected>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/active_real.hpp"
#include "core/recording_tape.hpp"
#include "market/fixing_error.hpp"
#include "market/fixing_reads.hpp"
#include "market/fixing_series.hpp"
#include "market/fixing_source.hpp"
#include "market/stored_fixing.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::market {

struct FixingKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};
struct FixingDateHash {
    std::size_t operator()(Date d) const { return std::hash<std::int32_t>{}(d.serial()); }
};

template <class V>
using FixingsByDate = std::unordered_map<Date, V, FixingDateHash>;
template <class V>
using FixingsByKey = std::unordered_map<std::string, FixingsByDate<V>, FixingKeyHash, std::equal_to<>>;

// The series of every index key: copies of a store share every series, and
// a write copies only what it writes of the one series it writes.
using SeriesByKey = std::unordered_map<std::string, FixingSeries, FixingKeyHash, std::equal_to<>>;

// One fixing named by its key and date, with a value (a stored fixing or a
// sensitivity to it).
struct KeyedFixing {
    std::string index;
    Date date;
    double value = 0.0;

    friend bool operator==(const KeyedFixing&, const KeyedFixing&) = default;
};

// The key under which a writer stores a fixing of `index`: the index's
// canonical fixing key. A name several indices share, and an empty key, are
// refused; the store itself never rewrites a key.
std::expected<std::string, FixingError> fixing_write_key(std::string_view index);
// fixing_write_key after the value's check: finite, for a price index (its
// prints are index levels) also positive, and for a registered overnight or
// term index a decimal rate (magnitude below 1). What every writer of a
// fixing calls; a fixing rolled off a curve skips only the decimal rule.
std::expected<std::string, FixingError> checked_fixing_key(std::string_view index, Date date, double value);
// An FX pair's fixing ("FX-EURUSD") is an exchange rate: refused unless
// positive. Other keys pass. checked_fixing_key calls it on the key it stores.
std::expected<void, FixingError> check_fx_fixing(std::string_view key, Date date, double value);
// fixing_write_key for a text that must name a registered index (a code, a
// fixing key or a name one index carries): a fixing filed under a text no
// index reads would be silently ignored by every valuation.
std::expected<std::string, FixingError> registered_fixing_key(std::string_view index);

// The entries of one index in a store, found once, answering `holds` and
// `is_materialized` for any date as the store would: a pass that asks about
// one index for many coupons hashes its key once. Borrowed from the store,
// and valid while the store is not written.
class StoredSeries {
public:
    bool holds(Date date) const;
    bool is_materialized(Date date) const;
    // The latest date `is_materialized` answers true for; none when there is
    // none. One pass over the index's entries.
    std::optional<Date> last_materialized() const;
    // The latest date of a print that is not materialised; none when there
    // is none.
    std::optional<Date> latest_print() const;
    // The stored value a plain read of the store answers with (exact key,
    // then fixing's fallback); on an armed store, only while it was not written since.
    std::optional<double> value(Date date) const;

private:
    friend class FixingStore;
    const FixingSeries* exact_ = nullptr;
    const FixingSeries* canonical_ = nullptr;  // none when the key is read exactly
    bool materialized_ = false;
};

// The fixings a market context knows, by exact index key and date, each with
// its provenance; while the owning context is armed for a risk pass, also one
// tape input per stored fixing read. A store shared between contexts is never
// written: the owner copies it first, so readers on any thread see a store
// that does not change. Copies share the stored entries until one of them
// writes, and then copy only the nodes of the one series written that hold
// the day written: arming a context with years of fixings copies none of
// them, and a roll's print costs the same over years of history as over none.
class FixingStore final : public FixingSource {
public:
    FixingStore() = default;

    // Exact key first; when it misses on a non-empty store, the canonical
    // key of a text that is neither a key the store holds nor an index's
    // fixing key (those are read exactly). A hit on the exact key never
    // consults the registry.
    std::optional<ActiveReal> fixing(std::string_view index, Date date) const override;
    // Exact key only; no lookup at all while nothing is materialised.
    bool is_materialized(std::string_view index, Date date) const override;
    // Under the key `fixing` reads.
    std::optional<Date> latest_print(std::string_view index) const override;

    // The armed tape input of (index, date), else the stored value without a
    // slot. Exact key only.
    std::optional<ActiveReal> armed_or_passive(std::string_view index, Date date) const;
    // The stored value under the exact key, never the armed input.
    std::optional<double> get(std::string_view index, Date date) const;
    // Whether the entry under the exact key was published, not written by a roll.
    bool is_published(std::string_view index, Date date) const;
    // Whether `fixing` would answer for (index, date), without reading it:
    // safe from any thread of a pass, armed or not.
    bool holds(std::string_view index, Date date) const;
    // The entries `holds` and `is_materialized` read for `index`, resolved once.
    StoredSeries series(std::string_view index) const;

    // Stores under the key exactly as passed, replacing any entry of that
    // (index, date) whatever its provenance.
    void insert(std::string_view index, Date date, double value, FixingProvenance provenance);

    // The writers' entry: the value passes checked_fixing_key, which also
    // canonicalises the key, before insert. A refusal changes nothing.
    std::expected<void, FixingError> write(std::string_view index, Date date, double value,
                                           FixingProvenance provenance);
    // insert of every print `other` holds that it did not synthesize. A
    // series held as `other` holds it is left as it is (a print already
    // stored alike is not written again), and a series this store lacks
    // whose prints `other` all published or materialised is shared.
    void insert_unsynthesized(const FixingStore& other);

    // A rolled fixing under the canonical key (a fixing key an index stores
    // under is its own, kept as passed), unless a published one is already
    // stored for that date. A refusal changes nothing.
    std::expected<void, FixingError> set_synthesized(std::string_view index, Date date, double value);
    // The same rolled fixing on each of `days`, as set_synthesized on each,
    // with the key and value checked once: a roll holds a rate over its window.
    std::expected<void, FixingError> set_synthesized(std::string_view index, std::span<const Date> days, double value);

    // Removes the rolled fixing of (index, date) under the exact key, so the
    // day reads as if no roll had fixed it; any other entry is kept.
    void drop_synthesized(std::string_view index, Date date);
    // Removes the published fixing of (index, date) under the exact key, so
    // the day reads as if it had not been published; any other entry is kept.
    void drop_published(std::string_view index, Date date);

    // Every synthesized fixing, in the store's (unspecified) order.
    std::vector<KeyedFixing> synthesized_entries() const;

    // From now on, notes each synthesized fixing read from this store or any
    // copy of it (reads of stored values; an armed read is not noted).
    void watch_synthesized_reads() { reads_ = std::make_shared<FixingReads>(); }
    // The synthesized fixings read since the store was watched; none when it
    // is not watched.
    const FixingReads* synthesized_reads() const { return reads_.get(); }

    // Arms the store: from now on each stored fixing becomes an input of the
    // reading thread's active tape at its first read (a read without one
    // stays plain), and later reads return that input. Only for the armed copy
    // of a context, which its recording thread alone reads.
    void register_fixings_as_inputs();
    // True once armed: reads must then go through armed_or_passive, which
    // registers a fixing at its first read.
    bool is_armed() const { return armed_source_ != nullptr; }

    // After the reverse sweep: the non-zero sensitivities of the armed
    // fixings, sorted by (key byte-wise, date). A NaN sensitivity is kept.
    std::vector<KeyedFixing> risk_contributions(const Tape& tape) const;

    // A number naming the store's entries as they stand, for a reader that
    // keeps what it derived from them: every write draws a fresh one from a
    // process-wide counter, so no two states of any stores share one, and a
    // copy keeps its source's, whose entries it shares.
    std::uint64_t generation() const { return generation_; }
    // Whether plain reads (no active tape) answer as the generation says, so
    // that what they gave may be kept under it: not while a read has an
    // effect a reader must repeat (synthesized reads are watched), after a
    // write to an armed store (its armed inputs keep the values they were
    // armed with), nor once a user index is registered (a read may then
    // resolve its key differently).
    bool plain_reads_repeat() const;

    bool empty() const { return fixings_->empty(); }
    // Whether any stored fixing is materialised: without one, no reset on or
    // after the valuation date is read from the store.
    bool has_materialized() const { return materialized_ != 0; }
    // Every series by key; a series is never empty.
    const SeriesByKey& fixings() const { return *fixings_; }
    const FixingsByKey<ActiveReal>& armed() const { return armed_; }

    std::string debug() const;

private:
    // The series of `index`, made this store's to write (created empty when
    // missing): the map of series is copied first while another store shares
    // it, and the series copies what it writes of what others share.
    FixingSeries& own(std::string_view index);
    // own(index) about to be written: the store's state moves, so what was
    // read of it before is read again.
    FixingSeries& written(std::string_view index);
    // Stores the fixing in a series written(), keeping the count of materialized ones.
    void put(FixingSeries& series, Date date, StoredFixing fixing);
    void drop(std::string_view index, Date date, FixingProvenance provenance);

    std::shared_ptr<SeriesByKey> fixings_ = std::make_shared<SeriesByKey>();
    mutable FixingsByKey<ActiveReal> armed_;
    // The entries as they stood when the store was armed: only those become
    // inputs, with the values they had then.
    std::shared_ptr<const SeriesByKey> armed_source_;
    // How many stored entries are materialised, kept by insert.
    std::size_t materialized_ = 0;
    std::shared_ptr<FixingReads> reads_;
    std::uint64_t generation_ = next_generation();
    bool written_since_armed_ = false;

    static std::uint64_t next_generation();
};

}  // namespace zadezozad::market
