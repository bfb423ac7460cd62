#include "statics/indices/index_registry.hpp"

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "core/debug_quote.hpp"
#include "statics/indices/index_entry.hpp"
#include "statics/time/ascii_case.hpp"

namespace zadezozad::indices::registry {

namespace {

using time::detail::ascii_iequals;
using time::detail::ascii_upper;

template <class F>
void for_each_builtin(F&& f) {
    for (const IndexEntry& e : overnight_entries()) f(e);
    for (const IndexEntry& e : term_entries()) f(e);
    for (const IndexEntry& e : price_entries()) f(e);
}

// Everything derived from the built-in tables, built once. The texts live in
// `keys` so that the views into them stay valid for the process.
struct Builtins {
    std::unordered_map<std::string, const IndexEntry*> by_code;  // upper-cased code
    std::unordered_map<std::string, const IndexEntry*> by_name;  // upper-cased index name
    // Fixing keys spelled as built, matched case-sensitively; the flag says
    // whether the key is also a registry code, which a user may have shadowed.
    std::unordered_map<std::string, bool> exact_keys;
    // Upper-cased index names and codes, each mapped to its fixing key; the
    // first entry in table order wins.
    std::unordered_map<std::string, std::string> aliases;

    Builtins() {
        for_each_builtin([&](const IndexEntry& e) { by_code.emplace(ascii_upper(e.code), &e); });
        for_each_builtin([&](const IndexEntry& e) {
            const AnyIndex index = e.build();
            const std::string name(index_name(index));
            const std::string key(fixing_key(index));
            by_name.emplace(ascii_upper(name), &e);
            exact_keys.emplace(key, by_code.contains(key));
            aliases.emplace(ascii_upper(name), key);
            aliases.emplace(ascii_upper(e.code), key);
        });
        // A name shared by several indices means the first of them, like
        // lookup_by_name; the key of that entry was inserted first above.
    }
};

const Builtins& builtins() {
    static const Builtins instance;
    return instance;
}

struct UserRegistry {
    std::shared_mutex mutex;
    std::unordered_map<std::string, AnyIndex> by_code;  // upper-cased code
    // Set once the first registration is stored. Until then readers skip
    // the lock: most processes never register an index, and the lock's
    // shared counter is the one line every pricing thread would write.
    std::atomic<bool> populated{false};

    bool empty() const { return !populated.load(std::memory_order_acquire); }
};

UserRegistry& user_registry() {
    static UserRegistry instance;
    return instance;
}

const AnyIndex* find_user_by_name(const UserRegistry& users, std::string_view name) {
    for (const auto& [code, index] : users.by_code) {
        if (ascii_iequals(index_name(index), name)) return &index;
    }
    return nullptr;
}

}  // namespace

std::optional<AnyIndex> lookup(std::string_view code) {
    const std::string upper = ascii_upper(code);
    if (UserRegistry& users = user_registry(); !users.empty()) {
        std::shared_lock lock(users.mutex);
        if (auto it = users.by_code.find(upper); it != users.by_code.end()) return it->second;
    }
    const auto& map = builtins().by_code;
    if (auto it = map.find(upper); it != map.end()) return it->second->build();
    return std::nullopt;
}

std::optional<AnyIndex> lookup_by_name(std::string_view name) {
    if (UserRegistry& users = user_registry(); !users.empty()) {
        std::shared_lock lock(users.mutex);
        if (const AnyIndex* found = find_user_by_name(users, name)) return *found;
    }
    const auto& map = builtins().by_name;
    if (auto it = map.find(ascii_upper(name)); it != map.end()) return it->second->build();
    return std::nullopt;
}

std::string canonical_fixing_key(std::string_view name) {
    const Builtins& b = builtins();
    const std::string text(name);
    const auto exact = b.exact_keys.find(text);
    // An index name that is already a key needs no lock; a key that is also a
    // code may have been shadowed by a user registration, so it is checked below.
    if (exact != b.exact_keys.end() && !exact->second) return text;

    const std::string upper = ascii_upper(name);
    if (UserRegistry& users = user_registry(); !users.empty()) {
        std::shared_lock lock(users.mutex);
        if (auto it = users.by_code.find(upper); it != users.by_code.end()) {
            return std::string(fixing_key(it->second));
        }
        if (const AnyIndex* found = find_user_by_name(users, name)) {
            return std::string(fixing_key(*found));
        }
    }
    if (exact != b.exact_keys.end()) return text;
    if (auto it = b.aliases.find(upper); it != b.aliases.end()) return it->second;
    return text;
}

std::vector<CodeRow> codes() {
    std::vector<CodeRow> rows;
    rows.reserve(overnight_entries().size() + term_entries().size() + price_entries().size());
    for_each_builtin([&](const IndexEntry& e) { rows.push_back({e.kind, e.name, e.code}); });
    return rows;
}

bool is_builtin_code(std::string_view code) {
    return builtins().by_code.contains(ascii_upper(code));
}

std::expected<void, RegistrationError> register_index(std::string_view code, AnyIndex index,
                                                      bool replace) {
    const std::string upper = ascii_upper(code);
    if (!replace && builtins().by_code.contains(upper)) {
        return std::unexpected(RegistrationError{fmt::format(
            "index code {} already names a built-in index; pass replace=true to shadow it",
            core::debug_quote(code))});
    }
    UserRegistry& users = user_registry();
    std::unique_lock lock(users.mutex);
    auto it = users.by_code.find(upper);
    if (it != users.by_code.end()) {
        if (!replace) {
            return std::unexpected(RegistrationError{fmt::format(
                "index code {} is already registered; pass replace=true to replace it",
                core::debug_quote(code))});
        }
        it->second = std::move(index);
    } else {
        users.by_code.emplace(upper, std::move(index));
        users.populated.store(true, std::memory_order_release);
    }
    return {};
}

}  // namespace zadezozad::indices::registry
