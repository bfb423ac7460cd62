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
// being reused, so a live owner never matches a dead one's entry.
struct OwnerTexts {
    std::weak_ptr<const void> owner;
    std::unordered_map<const std::string*, nb::object> texts;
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

nb::object fresh(const std::string& text) { return nb::str(text.data(), text.size()); }

}  // namespace

nb::object shared_label_text(const std::shared_ptr<const std::string>& text) {
    auto& cache = owners();
    auto hit = std::find_if(cache.begin(), cache.end(), [&](const OwnerTexts& e) { return same_owner(e.owner, text); });
    if (hit == cache.end()) {
        std::erase_if(cache, [](const OwnerTexts& e) { return e.owner.expired(); });
        if (cache.size() >= kOwners) cache.pop_back();
        cache.insert(cache.begin(), OwnerTexts{text, {}});
        hit = cache.begin();
    } else if (hit != cache.begin()) {
        std::rotate(cache.begin(), hit, hit + 1);
        hit = cache.begin();
    }
    auto [slot, inserted] = hit->texts.try_emplace(text.get());
    if (inserted) slot->second = fresh(*text);
    return slot->second;
}

}  // namespace zadezozad::py
