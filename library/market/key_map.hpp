#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zadezozad::market {

// The context's maps: few keys, read on every pricing, written rarely. Entries
// sit in one vector and an open-addressed table of power-of-two size indexes
// them, so a lookup is one hash, a mask and usually one key comparison, with
// no division and no node to chase. Lookups take any type the hash and the
// equality accept (a string_view for text keys), so probing allocates
// nothing. Insertion may move entries; erasure reorders them.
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

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() {
        entries_.clear();
        slots_.clear();
    }

    template <class K>
    iterator find(const K& key) {
        const std::size_t i = index_of(key);
        return i == npos ? entries_.end() : entries_.begin() + static_cast<std::ptrdiff_t>(i);
    }
    template <class K>
    const_iterator find(const K& key) const {
        const std::size_t i = index_of(key);
        return i == npos ? entries_.end() : entries_.begin() + static_cast<std::ptrdiff_t>(i);
    }
    template <class K>
    bool contains(const K& key) const {
        return index_of(key) != npos;
    }
    template <class K>
    const Value& at(const K& key) const {
        const std::size_t i = index_of(key);
        if (i == npos) throw std::out_of_range("KeyMap::at: no such key");
        return entries_[i].second;
    }
    template <class K>
    Value& at(const K& key) {
        return const_cast<Value&>(std::as_const(*this).at(key));
    }

    template <class K, class... Args>
    std::pair<iterator, bool> try_emplace(K&& key, Args&&... args) {
        if (const std::size_t i = index_of(key); i != npos) return {begin() + static_cast<std::ptrdiff_t>(i), false};
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                              std::forward_as_tuple(std::forward<Args>(args)...));
        index_last();
        return {entries_.end() - 1, true};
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
        if (i + 1 != entries_.size()) std::swap(entries_[i], entries_.back());
        entries_.pop_back();
        rebuild(slots_.size());
        return 1;
    }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    template <class K>
    std::size_t index_of(const K& key) const {
        if (slots_.empty()) return npos;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = Hash{}(key) & mask;; s = (s + 1) & mask) {
            const std::uint32_t slot = slots_[s];
            if (slot == 0) return npos;
            if (Equal{}(entries_[slot - 1].first, key)) return slot - 1;
        }
    }

    void place(std::size_t entry) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t s = Hash{}(entries_[entry].first) & mask;
        while (slots_[s] != 0) s = (s + 1) & mask;
        slots_[s] = static_cast<std::uint32_t>(entry + 1);
    }

    void rebuild(std::size_t capacity) {
        slots_.assign(capacity, 0);
        for (std::size_t e = 0; e < entries_.size(); ++e) place(e);
    }

    // Keeps the table at most half full.
    void index_last() {
        if (2 * entries_.size() > slots_.size()) {
            rebuild(slots_.empty() ? 8 : 2 * slots_.size());
        } else {
            place(entries_.size() - 1);
        }
    }

    std::vector<value_type> entries_;
    std::vector<std::uint32_t> slots_;
};

}  // namespace zadezozad::market
