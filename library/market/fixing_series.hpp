#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "market/stored_fixing.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::market {

namespace fixing_series_nodes {

// A day's place in the tree: its serial moved so that every representable
// date (serials -719162 to 2932896) is a non-negative number below 2^22.
constexpr std::int32_t kOffset = 1 << 20;
constexpr unsigned kLeafBits = 6;  // 64 days a leaf
constexpr unsigned kFanBits = 4;   // 16 children a node
constexpr unsigned kLevels = 4;    // nodes above the leaves: 6 + 4 * 4 = 22 bits

inline std::uint32_t place(Date date) { return static_cast<std::uint32_t>(date.serial() + kOffset); }

// The prints of 64 consecutive days: one bit a day held, the prints of the
// days held in date order.
struct Leaf {
    std::uint64_t held = 0;
    std::vector<StoredFixing> prints;

    const StoredFixing* find(unsigned day) const {
        const std::uint64_t bit = std::uint64_t{1} << day;
        return (held & bit) == 0 ? nullptr : &prints[std::size_t(std::popcount(held & (bit - 1)))];
    }
};

template <unsigned L>
struct Node;
template <unsigned L>
using Child = std::conditional_t<L == 1, Leaf, Node<L - 1>>;

// A node of level L holds 16 subtrees, each of 64 * 16^(L-1) days; a
// missing one holds no print.
template <unsigned L>
struct Node {
    std::array<std::shared_ptr<Child<L>>, 16> children;

    static constexpr unsigned shift = kLeafBits + kFanBits * (L - 1);
    static unsigned slot(std::uint32_t place) { return (place >> shift) & 15u; }
};

using Root = Node<kLevels>;

}  // namespace fixing_series_nodes

// The prints of one fixing key by date, as a persistent map: copies share
// every node, and a write copies only the nodes on its day's path that
// another copy still holds (a leaf of 64 days and four nodes of 16 handles),
// so a series shared with the context it was copied from takes a new print,
// or loses one, without copying its past. Nodes no other copy holds are
// written in place, so a store filled day by day copies nothing. A series
// shared between threads is only read; iterates in date order.
class FixingSeries {
public:
    using Leaf = fixing_series_nodes::Leaf;
    using Root = fixing_series_nodes::Root;

    // Each print with its date, in date order.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::pair<Date, StoredFixing>;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;

        Iterator() = default;
        value_type operator*() const;
        Iterator& operator++();
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) {
            return a.leaf_ == b.leaf_ && a.left_ == b.left_;
        }

    private:
        friend class FixingSeries;
        Iterator(const Root* root, std::uint32_t from);
        void settle(std::uint32_t from);

        const Root* root_ = nullptr;
        const Leaf* leaf_ = nullptr;   // none at the end
        std::uint32_t leaf_place_ = 0;  // the leaf's first day's place, shifted down by the leaf bits
        std::uint64_t left_ = 0;        // the days of the leaf not yet visited
        std::size_t at_ = 0;            // the print of the lowest of them
    };

    const StoredFixing* find(Date date) const {
        namespace n = fixing_series_nodes;
        static_assert(n::kLevels == 4, "a look-up walks the four levels of nodes");
        if (!root_) return nullptr;
        const std::uint32_t at = n::place(date);
        const auto* l3 = root_->children[n::Node<4>::slot(at)].get();
        if (l3 == nullptr) return nullptr;
        const auto* l2 = l3->children[n::Node<3>::slot(at)].get();
        if (l2 == nullptr) return nullptr;
        const auto* l1 = l2->children[n::Node<2>::slot(at)].get();
        if (l1 == nullptr) return nullptr;
        const Leaf* leaf = l1->children[n::Node<1>::slot(at)].get();
        return leaf == nullptr ? nullptr : leaf->find(at & 63u);
    }
    bool contains(Date date) const { return find(date) != nullptr; }
    // The latest day whose print `keep` accepts; nothing when none does.
    // Walks back from the latest print, so it answers at once when that one
    // is kept.
    std::optional<Date> last_where(bool (*keep)(const StoredFixing&)) const;
    // The latest day of a print that is no materialised reset: where the
    // published (or rolled) history ends. Kept by every write, read at once.
    std::optional<Date> latest_print() const { return latest_print_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Stores `stored` for `date`, replacing what was there; answers the
    // print replaced.
    std::optional<StoredFixing> insert(Date date, StoredFixing stored);
    // Removes the print of `date`; answers it, none when there was none (and
    // then nothing is copied).
    std::optional<StoredFixing> erase(Date date);

    // Whether the two are copies of one series that neither wrote since:
    // then they hold the same prints.
    bool same_as(const FixingSeries& other) const { return root_ == other.root_; }

    Iterator begin() const { return Iterator(root_.get(), 0); }
    Iterator end() const { return Iterator(); }

private:
    std::shared_ptr<Root> root_;
    std::size_t size_ = 0;
    std::optional<Date> latest_print_;
};

}  // namespace zadezozad::market
