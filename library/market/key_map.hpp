#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/copy_on_write.hpp"

namespace zadezozad::market {

// The context's maps: few keys, read on every pricing, written rarely. Entries
// sit in one vector and an open-addressed table of power-of-two size indexes
// them, so a lookup is one hash, a mask and usually one key comparison, with
// no division and no node to chase. Lookups take any type the hash and the
// equality accept (a string_view for text keys), so probing allocates
// nothing. Insertion may move entries; erasure reorders them.
//
// A copy shares the table, so copying a context costs a few reference counts
// whatever it holds: every valuation reads a copy, which keeps its tables while
// the caller's context changes. Anything that may write (an insertion, an
// erasure, any non-const access) first takes a table of its own while the
// table is shared, so an iterator taken before reads the table as it was. A
// map is written only by the thread that holds it and never copied while
// written, so a count of one means that no one else reads the table.
template <class Key, class Value, class Hash, class Equal = std::equal_to<>>
class KeyMap {
public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = std::pair<Key, Value>;
    using pointer = value_type*;
    using const_pointer = const value_type*;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    iterator begin() { return entries_mut().begin(); }
    iterator end() { return entries_mut().end(); }
    const_iterator begin() const { return entries().begin(); }
    const_iterator end() const { return entries().end(); }
    std::size_t size() const { return table_ ? table_->entries.size() : 0; }
    bool empty() const { return size() == 0; }
    void clear() { table_.reset(); }

    template <class K>
    iterator find(const K& key) {
        const std::size_t i = index_of(key);
        return i == npos ? end() : begin() + static_cast<std::ptrdiff_t>(i);
    }
    template <class K>
    const_iterator find(const K& key) const {
        const std::size_t i = index_of(key);
        return i == npos ? end() : begin() + static_cast<std::ptrdiff_t>(i);
    }
    template <class K>
    bool contains(const K& key) const {
        return index_of(key) != npos;
    }
    template <class K>
    const Value& at(const K& key) const {
        const std::size_t i = index_of(key);
        if (i == npos) throw std::out_of_range("KeyMap::at: no such key");
        return table_->entries[i].second;
    }
    template <class K>
    Value& at(const K& key) {
        const std::size_t i = index_of(key);
        if (i == npos) throw std::out_of_range("KeyMap::at: no such key");
        return own().entries[i].second;
    }

    template <class K, class... Args>
    std::pair<iterator, bool> try_emplace(K&& key, Args&&... args) {
        if (const std::size_t i = index_of(key); i != npos) return {begin() + static_cast<std::ptrdiff_t>(i), false};
        Table& table = own();
        table.entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                                   std::forward_as_tuple(std::forward<Args>(args)...));
        table.index_last();
        return {table.entries.end() - 1, true};
    }
    template <class K, class V>
    std::pair<iterator, bool> insert_or_assign(K&& key, V&& value) {
        auto [it, inserted] = try_emplace(std::forward<K>(key), std::forward<V>(value));
        if (!inserted) it->second = std::forward<V>(value);
        return {it, inserted};
    }
    template <class K>
    Value& operator[](K&& key) {
        return try_emplace(std::forward<K>(key)).first->second;
    }
    template <class K>
    std::size_t erase(const K& key) {
        const std::size_t i = index_of(key);
        if (i == npos) return 0;
        Table& table = own();
        if (i + 1 != table.entries.size()) std::swap(table.entries[i], table.entries.back());
        table.entries.pop_back();
        table.rebuild(table.slots.size());
        return 1;
    }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    struct Table {
        std::vector<value_type> entries;
        std::vector<std::uint32_t> slots;

        void place(std::size_t entry) {
            const std::size_t mask = slots.size() - 1;
            std::size_t s = Hash{}(entries[entry].first) & mask;
            while (slots[s] != 0) s = (s + 1) & mask;
            slots[s] = static_cast<std::uint32_t>(entry + 1);
        }

        void rebuild(std::size_t capacity) {
            slots.assign(capacity, 0);
            for (std::size_t e = 0; e < entries.size(); ++e) place(e);
        }

        // Keeps the table at most half full.
        void index_last() {
            if (2 * entries.size() > slots.size()) {
                rebuild(slots.empty() ? 8 : 2 * slots.size());
            } else {
                place(entries.size() - 1);
            }
        }
    };

    // The range of a map with no table: never written, since nothing is
    // inserted through an iterator.
    static std::vector<value_type>& no_entries() {
        static std::vector<value_type> none;
        return none;
    }

    const std::vector<value_type>& entries() const { return table_ ? table_->entries : no_entries(); }
    std::vector<value_type>& entries_mut() { return table_ ? own().entries : no_entries(); }

    // The table this map alone holds, copied first while a copy shares it.
    Table& own() {
        if (!table_) table_ = std::make_shared<Table>();
        return core::owned(table_);
    }

    template <class K>
    std::size_t index_of(const K& key) const {
        if (!table_ || table_->slots.empty()) return npos;
        const std::vector<std::uint32_t>& slots = table_->slots;
        const std::size_t mask = slots.size() - 1;
        for (std::size_t s = Hash{}(key) & mask;; s = (s + 1) & mask) {
            const std::uint32_t slot = slots[s];
            if (slot == 0) return npos;
            if (Equal{}(table_->entries[slot - 1].first, key)) return slot - 1;
        }
    }

    std::shared_ptr<Table> table_;
};

}  // namespace zadezozad::market
