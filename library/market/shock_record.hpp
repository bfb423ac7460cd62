#pragma once

// The labels of the scenario steps a context was made with, oldest first. A
// step lays one label over the record it was laid on and shares the rest, so
// a context made by a thousand steps holds one node of its own, a copy is a
// reference count, and a read never pays for the steps behind it.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zadezozad::market {

class ShockRecord {
public:
    ShockRecord() = default;

    bool empty() const { return newest_ == nullptr; }
    std::size_t size() const;
    // Lays `label` over the record; the labels before it stay shared with
    // every other record they belong to.
    void push_back(std::string label);
    bool contains(std::string_view label) const;
    // The labels, oldest first; they live as long as the record.
    std::vector<std::string_view> labels() const;

private:
    // The last owner of a node lets go of the nodes behind it one by one, so
    // the longest record is freed without a call per step on the stack.
    struct Node {
        std::string label;
        std::shared_ptr<Node> older;
        std::size_t depth = 1;

        Node(std::string text, std::shared_ptr<Node> behind);
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        ~Node();
    };

    std::shared_ptr<Node> newest_;
};

}  // namespace zadezozad::market
