#include "market/fixing_series.hpp"

#include <algorithm>

#include "core/copy_on_write.hpp"

namespace zadezozad::market {
namespace {

using fixing_series_nodes::kLeafBits;
using fixing_series_nodes::kLevels;
using fixing_series_nodes::Leaf;
using fixing_series_nodes::Node;

// The node behind `handle`, this tree's alone to write: made when missing,
// copied while another tree holds it. A copied node shares its children,
// which the write below copies in turn.
template <class T>
T& writable(std::shared_ptr<T>& handle) {
    if (!handle) {
        handle = std::make_shared<T>();
    } else if (!core::sole_holder(handle)) {
        handle = std::make_shared<T>(*handle);
    }
    return *handle;
}

std::optional<StoredFixing> put(Leaf& leaf, unsigned day, StoredFixing stored) {
    const std::uint64_t bit = std::uint64_t{1} << day;
    const auto at = static_cast<std::ptrdiff_t>(std::popcount(leaf.held & (bit - 1)));
    if ((leaf.held & bit) != 0) return std::exchange(leaf.prints[std::size_t(at)], stored);
    leaf.prints.insert(leaf.prints.begin() + at, stored);
    leaf.held |= bit;
    return std::nullopt;
}

template <unsigned L>
std::optional<StoredFixing> put(Node<L>& node, std::uint32_t place, StoredFixing stored) {
    auto& child = writable(node.children[Node<L>::slot(place)]);
    if constexpr (L == 1) {
        return put(child, place & 63u, stored);
    } else {
        return put(child, place, stored);
    }
}

// Removes the print of `day`, which the leaf holds; answers whether the leaf is left empty.
bool remove(Leaf& leaf, unsigned day) {
    const std::uint64_t bit = std::uint64_t{1} << day;
    const auto at = static_cast<std::ptrdiff_t>(std::popcount(leaf.held & (bit - 1)));
    leaf.prints.erase(leaf.prints.begin() + at);
    leaf.held &= ~bit;
    return leaf.held == 0;
}

// Removes the print at `place`, which the subtree holds, dropping every node
// it leaves empty; answers whether `node` is left empty.
template <unsigned L>
bool remove(Node<L>& node, std::uint32_t place) {
    auto& handle = node.children[Node<L>::slot(place)];
    bool emptied = false;
    if constexpr (L == 1) {
        emptied = remove(writable(handle), place & 63u);
    } else {
        emptied = remove(writable(handle), place);
    }
    if (emptied) handle.reset();
    return std::ranges::all_of(node.children, [](const auto& child) { return !child; });
}

// The first leaf at or after leaf number `from` (a place shifted down by
// the leaf bits) under `node`, with its number in `found`.
template <unsigned L>
const Leaf* leaf_from(const Node<L>& node, std::uint32_t from, std::uint32_t& found) {
    constexpr unsigned shift = Node<L>::shift - kLeafBits;
    const unsigned first = (from >> shift) & 15u;
    for (unsigned i = first; i < 16; ++i) {
        const auto& child = node.children[i];
        if (!child) continue;
        // Past the first child, the search starts at the child's first leaf.
        const std::uint32_t start = i == first ? from : ((from >> (shift + 4)) << (shift + 4)) | (i << shift);
        if constexpr (L == 1) {
            found = start;
            return child.get();
        } else {
            if (const Leaf* leaf = leaf_from(*child, start, found)) return leaf;
        }
    }
    return nullptr;
}

// The place of the latest print under `node`, whose first place is
// `first`, that `keep` accepts.
template <unsigned L>
std::optional<std::uint32_t> last_kept(const Node<L>& node, std::uint32_t first,
                                       bool (*keep)(const StoredFixing&)) {
    for (unsigned i = 16; i-- > 0;) {
        const auto& child = node.children[i];
        if (!child) continue;
        const std::uint32_t start = first | (i << Node<L>::shift);
        if constexpr (L == 1) {
            for (std::uint64_t left = child->held; left != 0;) {
                const unsigned day = 63u - unsigned(std::countl_zero(left));
                const std::uint64_t bit = std::uint64_t{1} << day;
                if (keep(child->prints[std::size_t(std::popcount(child->held & (bit - 1)))])) return start | day;
                left &= ~bit;
            }
        } else {
            if (const auto found = last_kept(*child, start, keep)) return found;
        }
    }
    return std::nullopt;
}

bool is_print(const StoredFixing& stored) { return stored.provenance != FixingProvenance::Materialized; }

}  // namespace

std::optional<Date> FixingSeries::last_where(bool (*keep)(const StoredFixing&)) const {
    if (!root_) return std::nullopt;
    const auto place = last_kept(*root_, 0, keep);
    if (!place) return std::nullopt;
    return Date::from_serial(static_cast<std::int64_t>(*place) - fixing_series_nodes::kOffset).value();
}

std::optional<StoredFixing> FixingSeries::insert(Date date, StoredFixing stored) {
    auto replaced = put(writable(root_), fixing_series_nodes::place(date), stored);
    if (!replaced) ++size_;
    if (is_print(stored)) {
        if (!latest_print_ || date > *latest_print_) latest_print_ = date;
    } else if (latest_print_ == date) {
        latest_print_ = last_where(is_print);
    }
    return replaced;
}

std::optional<StoredFixing> FixingSeries::erase(Date date) {
    const StoredFixing* held = find(date);
    if (held == nullptr) return std::nullopt;
    const StoredFixing removed = *held;
    if (remove(writable(root_), fixing_series_nodes::place(date))) root_.reset();
    --size_;
    if (latest_print_ == date) latest_print_ = last_where(is_print);
    return removed;
}

FixingSeries::Iterator::Iterator(const Root* root, std::uint32_t from) : root_(root) { settle(from); }

// Moves to the first print of the first leaf at or after leaf number `from`.
void FixingSeries::Iterator::settle(std::uint32_t from) {
    constexpr std::uint32_t leaves = std::uint32_t{1} << (kLevels * 4);
    leaf_ = root_ != nullptr && from < leaves ? leaf_from(*root_, from, leaf_place_) : nullptr;
    left_ = leaf_ != nullptr ? leaf_->held : 0;
    at_ = 0;
}

FixingSeries::Iterator::value_type FixingSeries::Iterator::operator*() const {
    const auto place = static_cast<std::int32_t>((leaf_place_ << kLeafBits) + unsigned(std::countr_zero(left_)));
    return {Date::from_serial(place - fixing_series_nodes::kOffset).value(), leaf_->prints[at_]};
}

FixingSeries::Iterator& FixingSeries::Iterator::operator++() {
    left_ &= left_ - 1;
    ++at_;
    if (left_ == 0) settle(leaf_place_ + 1);
    return *this;
}

}  // namespace zadezozad::market
