#include "market/shock_record.hpp"

#include <algorithm>
#include <utility>

namespace zadezozad::market {

ShockRecord::Node::Node(std::string text, std::shared_ptr<Node> behind)
    : label(std::move(text)), older(std::move(behind)), depth(older ? older->depth + 1 : 1) {}

ShockRecord::Node::~Node() {
    // Holding the next node while letting go of the one before it keeps each
    // release one call deep; the count read here only decides how far to
    // walk, and the release itself decides what is freed.
    std::shared_ptr<Node> next = std::move(older);
    while (next && next.use_count() == 1) next = next->older;
}

std::size_t ShockRecord::size() const { return newest_ ? newest_->depth : 0; }

void ShockRecord::push_back(std::string label) { newest_ = std::make_shared<Node>(std::move(label), std::move(newest_)); }

bool ShockRecord::contains(std::string_view label) const {
    for (const Node* node = newest_.get(); node != nullptr; node = node->older.get()) {
        if (node->label == label) return true;
    }
    return false;
}

std::vector<std::string_view> ShockRecord::labels() const {
    std::vector<std::string_view> out;
    out.reserve(size());
    for (const Node* node = newest_.get(); node != nullptr; node = node->older.get()) out.push_back(node->label);
    std::ranges::reverse(out);
    return out;
}

}  // namespace zadezozad::market
