#include "label_texts.hpp"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nb = nanobind;

namespace zadezozad::py {

namespace {

// One owner's texts by address. An address is unique among an owner's texts
// while it lives, and the weak reference keeps the owner's control block from
// being reused, so a live owner never matches a dead one's entry. Texts are kept in the order first read, and the next read is tried at the
// entry after the last one served: a ladder reads its Jacobian's labels in
// column order, so most reads are found without hashing.
struct OwnerTexts {
    std::weak_ptr<const void> owner;
    std::vector<std::pair<const std::string*, nb::object>> texts;
    std::unordered_map<const std::string*, std::size_t> position;
    std::size_t next = 0;

    const nb::object& text_of(const std::string* text) {
        if (next < texts.size() && texts[next].first == text) return texts[next++].second;
        if (const auto found = position.find(text); found != position.end()) {
            next = found->second + 1;
            return texts[found->second].second;
        }
        // Everything that can fail comes before the first change.
        nb::object fresh = nb::str(text->data(), text->size());
        texts.reserve(texts.size() + 1);
        position.emplace(text, texts.size());
        texts.emplace_back(text, std::move(fresh));
        next = texts.size();
        return texts.back().second;
    }
};

// The owners read most recently first. A handful covers every Jacobian of a
// market; older owners fall off the end.
constexpr std::size_t kOwners = 16;

std::vector<OwnerTexts>& owners() {
    // Never destroyed: the strings must not be released after the interpreter
    // has finalised.
    static auto* cache = new std::vector<OwnerTexts>();
    return *cache;
}

bool same_owner(const std::weak_ptr<const void>& a, const std::shared_ptr<const std::string>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

nb::object shared_label_text(const std::shared_ptr<const std::string>& text) {
    auto& cache = owners();
    auto hit = std::find_if(cache.begin(), cache.end(), [&](const OwnerTexts& e) { return same_owner(e.owner, text); });
    if (hit == cache.end()) {
        std::erase_if(cache, [](const OwnerTexts& e) { return e.owner.expired(); });
        if (cache.size() >= kOwners) cache.pop_back();
        cache.insert(cache.begin(), OwnerTexts{text, {}, {}, 0});
        hit = cache.begin();
    } else if (hit != cache.begin()) {
        std::rotate(cache.begin(), hit, hit + 1);
        hit = cache.begin();
    }
    return hit->text_of(text.get());
}

}  // namespace zadezozad::py
