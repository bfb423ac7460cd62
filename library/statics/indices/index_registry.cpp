#include "statics/indices/index_registry.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <unordered_map>

#include "core/debug_quote.hpp"
#include "core/utf8.hpp"
#include "core/refusal_hint.hpp"
#include "statics/indices/fx_index.hpp"
#include "statics/indices/index_code_hint.hpp"
#include "statics/indices/index_entry.hpp"
#include "statics/time/ascii_case.hpp"

namespace zadezozad::indices::registry {

namespace {

using time::detail::ascii_upper;

template <class F>
void for_each_builtin(F&& f) {
    for (const IndexEntry& e : overnight_entries()) f(e);
    for (const IndexEntry& e : term_entries()) f(e);
    for (const IndexEntry& e : price_entries()) f(e);
}

struct BuiltinIndex {
    const IndexEntry* entry;
    std::string key;  // its fixing key
};

// Everything derived from the built-in tables, built once.
struct Builtins {
    std::unordered_map<std::string, BuiltinIndex> by_code;  // upper-cased code
    // Upper-cased index name to every entry that carries it, in table order.
    std::unordered_map<std::string, std::vector<const BuiltinIndex*>> by_name;
    // Fixing keys spelled as built, matched case-sensitively.
    std::unordered_map<std::string, const BuiltinIndex*> exact_keys;
    // The same keys upper-cased, for a key typed in another case.
    std::unordered_map<std::string, const BuiltinIndex*> upper_keys;

    Builtins() {
        std::vector<std::pair<std::string, std::string>> names;  // upper code, upper name
        for_each_builtin([&](const IndexEntry& e) {
            const AnyIndex index = e.build();
            const std::string upper = ascii_upper(e.code);
            by_code.emplace(upper, BuiltinIndex{&e, std::string(fixing_key(index))});
            names.emplace_back(upper, ascii_upper(index_name(index)));
        });
        // The map is complete, so pointers into it stay valid from here on.
        for (const auto& [code, name] : names) {
            const BuiltinIndex* b = &by_code.at(code);
            by_name[name].push_back(b);
            exact_keys.emplace(b->key, b);
            upper_keys.emplace(ascii_upper(b->key), b);
        }
    }
};

const Builtins& builtins() {
    static const Builtins instance;
    return instance;
}

struct UserEntry {
    std::string code;  // trimmed, as registered
    AnyIndex index;
    // Registered under the code of a built-in of its own kind, whose fixing
    // key it keeps, so the prints already stored for that code stay its own.
    bool keeps_builtin_key = false;
};

struct UserRegistry {
    std::shared_mutex mutex;
    std::unordered_map<std::string, UserEntry> by_code;  // upper-cased code
    // Upper-cased, trimmed index name to the upper-cased codes of the user
    // entries that carry it.
    std::unordered_map<std::string, std::vector<std::string>> codes_by_name;
    // Set once the first registration is stored. Until then readers skip
    // the lock: most processes never register an index, and the lock's
    // shared counter is the one line every pricing thread would write.
    std::atomic<bool> populated{false};

    bool empty() const { return !populated.load(std::memory_order_acquire); }

    void forget_name(const std::string& upper_code, const AnyIndex& index) {
        auto it = codes_by_name.find(name_key(index));
        if (it == codes_by_name.end()) return;
        std::erase(it->second, upper_code);
        if (it->second.empty()) codes_by_name.erase(it);
    }

    void remember_name(const std::string& upper_code, const AnyIndex& index) {
        std::string name = name_key(index);
        if (!name.empty()) codes_by_name[std::move(name)].push_back(upper_code);
    }

    static std::string name_key(const AnyIndex& index) {
        return ascii_upper(core::utf8::trim_white_space(index_name(index)));
    }
};

UserRegistry& user_registry() {
    static UserRegistry instance;
    return instance;
}

// Holds the user registry for reading, or nothing while it is empty.
class UserView {
public:
    UserView() : users_(user_registry()) {
        if (!users_.empty()) lock_ = std::shared_lock(users_.mutex);
    }
    bool any() const { return static_cast<bool>(lock_); }
    const UserEntry* by_code(const std::string& upper) const {
        if (!lock_) return nullptr;
        auto it = users_.by_code.find(upper);
        return it == users_.by_code.end() ? nullptr : &it->second;
    }
    const std::vector<std::string>* codes_by_name(const std::string& upper) const {
        if (!lock_) return nullptr;
        auto it = users_.codes_by_name.find(upper);
        return it == users_.codes_by_name.end() ? nullptr : &it->second;
    }

private:
    UserRegistry& users_;
    std::shared_lock<std::shared_mutex> lock_;
};

// The code as compared (trimmed and upper-cased), or none for a text that
// can be no code.
std::optional<std::string> comparable(std::string_view text) {
    const auto code = checked_code(text);
    if (!code) return std::nullopt;
    return ascii_upper(*code);
}

// One index that a name reaches: its code as listed and its fixing key.
struct Carrier {
    std::string_view code;
    std::string_view key;
};

// The indices carrying the upper-cased name: built-ins that no user code
// shadows, in table order, then user entries sorted by code.
std::vector<Carrier> carriers_of_name(const UserView& users, const std::string& upper_name) {
    std::vector<Carrier> found;
    const Builtins& b = builtins();
    if (auto it = b.by_name.find(upper_name); it != b.by_name.end()) {
        for (const BuiltinIndex* builtin : it->second) {
            if (!users.by_code(ascii_upper(builtin->entry->code))) {
                found.push_back({builtin->entry->code, builtin->key});
            }
        }
    }
    if (const auto* codes = users.codes_by_name(upper_name)) {
        const std::size_t first_user = found.size();
        for (const std::string& upper_code : *codes) {
            const UserEntry* user = users.by_code(upper_code);
            found.push_back({user->code, fixing_key(user->index)});
        }
        std::sort(found.begin() + static_cast<std::ptrdiff_t>(first_user), found.end(),
                  [](const Carrier& x, const Carrier& y) { return x.code < y.code; });
    }
    return found;
}

// The fixing key of the index a code names, if it names one.
std::optional<std::string> key_of_code(const UserView& users, const std::string& upper) {
    if (const UserEntry* user = users.by_code(upper)) return std::string(fixing_key(user->index));
    const auto& map = builtins().by_code;
    if (auto it = map.find(upper); it != map.end()) return it->second.key;
    return std::nullopt;
}

// The built-in a user entry under `upper` stands in for with its fixing key:
// one of the entry's own kind (overnight over overnight, term over term).
const BuiltinIndex* shadowed_alike(const std::string& upper, const AnyIndex& index) {
    const auto& map = builtins().by_code;
    const auto it = map.find(upper);
    if (it == map.end() || it->second.entry->kind != kind_text(index)) return nullptr;
    return &it->second;
}

void set_fixing_key(AnyIndex& index, std::string_view key) {
    std::visit(
        [&](auto& i) {
            using T = std::decay_t<decltype(i)>;
            if constexpr (std::is_same_v<T, OvernightIndex> || std::is_same_v<T, IborIndex>) {
                i.fixing_key = std::string(key);
            }
        },
        index);
}

}  // namespace

std::expected<std::string_view, RegistrationError> checked_code(std::string_view code) {
    const std::string_view trimmed = core::utf8::trim_white_space(code);
    const auto refuse = [&](std::string_view why) {
        // A pasted document must not come back whole inside the message.
        const std::string shown = code.size() <= 4 * kMaxCodeLength
                                      ? core::debug_quote(code)
                                      : fmt::format("of {} bytes", code.size());
        return std::unexpected(RegistrationError{fmt::format("index code {} {}", shown, why)});
    };
    if (trimmed.empty()) return refuse("is empty");
    std::size_t characters = 0;
    bool control = false;
    for (std::size_t i = 0; i < trimmed.size(); ++characters) {
        const auto byte = static_cast<unsigned char>(trimmed[i]);
        if (byte < 0x80) {  // the common case: an ASCII code
            control |= byte < 0x20 || byte == 0x7F;
            ++i;
            continue;
        }
        const auto c = core::utf8::decode_at(trimmed, i);
        i += c ? c->length : 1;
        control |= c && c->value <= 0x9F;
    }
    if (characters > kMaxCodeLength) {
        return refuse(fmt::format("is longer than {} characters", kMaxCodeLength));
    }
    if (control) return refuse("contains a control character");
    return trimmed;
}

std::optional<AnyIndex> lookup(std::string_view code) {
    const auto upper = comparable(code);
    if (!upper) return std::nullopt;
    {
        const UserView users;
        if (const UserEntry* user = users.by_code(*upper)) return user->index;
    }
    const auto& map = builtins().by_code;
    if (auto it = map.find(*upper); it != map.end()) return it->second.entry->build();
    return std::nullopt;
}

std::optional<AnyIndex> lookup_by_name(std::string_view name) {
    const std::string upper = ascii_upper(name);
    {
        const UserView users;
        if (const auto* codes = users.codes_by_name(upper)) return users.by_code(codes->front())->index;
    }
    const auto& map = builtins().by_name;
    if (auto it = map.find(upper); it != map.end()) return it->second.front()->entry->build();
    return std::nullopt;
}

namespace {

// The index keyed `key` (index_of_key): a user entry, else a built-in one
// still to be built, else neither.
struct KeyedIndex {
    std::optional<AnyIndex> user;
    const BuiltinIndex* builtin = nullptr;
};

KeyedIndex keyed_index(std::string_view key) {
    const Builtins& b = builtins();
    const auto found = b.exact_keys.find(std::string(key));
    const BuiltinIndex* builtin = found == b.exact_keys.end() ? nullptr : found->second;
    const UserView users;
    // A user index keyed by its own code answers to that code as the
    // registry compares codes; one standing in for a built-in answers to the
    // built-in's key.
    if (const auto upper = users.any() ? comparable(key) : std::nullopt) {
        const UserEntry* user = users.by_code(*upper);
        if (user && !user->keeps_builtin_key) return {user->index, nullptr};
    }
    if (builtin != nullptr) {
        const UserEntry* user = users.by_code(ascii_upper(builtin->entry->code));
        if (user && user->keeps_builtin_key) return {user->index, nullptr};
    }
    return {std::nullopt, builtin};
}

}  // namespace

std::optional<AnyIndex> index_of_key(std::string_view key) {
    KeyedIndex found = keyed_index(key);
    if (found.user) return std::move(found.user);
    if (found.builtin != nullptr) return found.builtin->entry->build();
    return std::nullopt;
}

bool is_fixing_key(std::string_view key) {
    if (is_fx_fixing_key(key)) return true;
    const KeyedIndex found = keyed_index(key);
    if (found.user) return fixing_key(*found.user) == key;
    return found.builtin != nullptr;
}

bool has_user_indices() { return !user_registry().empty(); }

namespace {

// The fixing key `upper` (a text trimmed and upper-cased) spells in another
// letter case, where no code could say otherwise: a built-in's or an FX
// pair's. A user index's own key is its code, which key_of_code reads; keys
// never differ only in case, since registration refuses a code spelling a
// built-in's name, key or FX key in any case.
std::optional<std::string> key_in_any_case(const std::string& upper) {
    if (const auto it = builtins().upper_keys.find(upper); it != builtins().upper_keys.end()) return it->second->key;
    if (is_fx_fixing_key(upper)) return upper;
    return std::nullopt;
}

// What an upper-cased text reads as before any name is tried, once it is not
// a key exactly as spelled: the key it spells in another case, else the key
// of the index its code names.
std::optional<std::string> key_before_names(const UserView& users, const std::string& upper) {
    if (auto key = key_in_any_case(upper)) return key;
    return key_of_code(users, upper);
}

// What a text reads as, copied out while the user registry is held: the
// fixing key it reaches (keys first, then codes, then a name one index
// carries), else the codes of the indices sharing it as their name. Neither
// for a text that means no index.
struct Reading {
    std::optional<std::string> key;
    std::vector<std::string> sharing;
};

Reading read_text(std::string_view text) {
    // A text that is exactly an index's fixing key is that key. The common
    // case, a built-in key with no user registration, takes no lock.
    if (user_registry().empty() ? builtins().exact_keys.contains(std::string(text)) : is_fixing_key(text)) {
        return {std::string(text), {}};
    }
    const auto upper = comparable(text);
    if (!upper) return {};
    const UserView users;
    if (auto key = key_before_names(users, *upper)) return {std::move(key), {}};
    const std::vector<Carrier> carriers = carriers_of_name(users, *upper);
    if (carriers.size() == 1) return {std::string(carriers.front().key), {}};
    Reading shared;
    for (const Carrier& c : carriers) shared.sharing.emplace_back(c.code);
    return shared;
}

}  // namespace

std::string canonical_fixing_key(std::string_view text) {
    Reading reading = read_text(text);
    return reading.key ? *std::move(reading.key) : std::string(text);
}

std::vector<std::string> codes_sharing_name(std::string_view text) { return read_text(text).sharing; }

std::string SharedIndexName::display() const {
    return fmt::format("index name {} is shared by several indices; name one by its code: {}",
                       core::debug_quote(name), fmt::join(codes, ", "));
}

std::expected<std::string, SharedIndexName> unambiguous_fixing_key(std::string_view text) {
    Reading reading = read_text(text);
    if (!reading.sharing.empty()) return std::unexpected(SharedIndexName{std::string(text), std::move(reading.sharing)});
    return reading.key ? *std::move(reading.key) : std::string(text);
}

std::vector<CodeRow> codes() {
    std::vector<CodeRow> rows;
    rows.reserve(overnight_entries().size() + term_entries().size() + price_entries().size());
    for_each_builtin([&](const IndexEntry& e) { rows.push_back({e.kind, e.name, e.code}); });
    return rows;
}

std::string unknown_code_hint(std::string_view code) {
    std::vector<std::string_view> known;
    for_each_builtin([&](const IndexEntry& e) { known.push_back(e.code); });
    const std::string hint = core::vocabulary::refusal_hint(core::utf8::trim_white_space(code), known);
    return hint.empty() ? hint : "; " + hint;
}

bool is_builtin_code(std::string_view code) {
    const auto upper = comparable(code);
    return upper && builtins().by_code.contains(*upper);
}

std::expected<void, RegistrationError> register_index(std::string_view code, AnyIndex index,
                                                      bool replace) {
    const auto trimmed = checked_code(code);
    if (!trimmed) return std::unexpected(trimmed.error());
    const std::string upper = ascii_upper(*trimmed);
    const auto refuse = [&](std::string_view why) {
        return std::unexpected(RegistrationError{fmt::format("index code {} {}", core::debug_quote(code), why)});
    };
    // A code that is already another index's fixing key, in any spelling,
    // would have the user's index read that index's prints as its own.
    if (is_fx_fixing_key(upper)) {
        return refuse(fmt::format("is the key of the {}/{} FX fixings; register the index under another code",
                                  upper.substr(3, 3), upper.substr(6, 3)));
    }
    const BuiltinIndex* alike = shadowed_alike(upper, index);
    if (const auto it = builtins().by_code.find(upper); it != builtins().by_code.end() && alike == nullptr &&
                                                        ascii_upper(it->second.key) == upper) {
        return refuse(fmt::format(
            "keys the fixings of the built-in {} index {}, which an index of another kind cannot take over; register "
            "the index under another code",
            it->second.entry->kind == "Overnight" ? "overnight" : "term", it->second.entry->code));
    }
    if (!replace && builtins().by_code.contains(upper)) {
        return refuse("already names a built-in index; pass replace=true to shadow it");
    }
    // A built-in index that shares no name keeps its fixings under that name;
    // a code spelling it would take over the name and the series.
    if (builtins().by_name.contains(upper)) {
        return refuse("is the name of a built-in index; register the index under another code");
    }
    UserRegistry& users = user_registry();
    std::unique_lock lock(users.mutex);
    auto it = users.by_code.find(upper);
    if (it != users.by_code.end() && !replace) {
        return refuse("is already registered; pass replace=true to replace it");
    }
    // A registered index keeps its own series under its code, whatever its
    // name, so that it never reads another index's fixings; registered again
    // in another spelling, it keeps the code and the key it was first given,
    // so its prints stay its own. One standing in for a built-in of its kind
    // keeps that built-in's series, so the prints held for the code read the
    // same before and after.
    const bool own_key_before = it != users.by_code.end() && !it->second.keeps_builtin_key;
    std::string kept = own_key_before ? it->second.code : std::string(*trimmed);
    set_fixing_key(index, alike ? std::string_view(alike->key) : std::string_view(kept));
    UserEntry entry{std::move(kept), std::move(index), alike != nullptr};
    if (it != users.by_code.end()) {
        users.forget_name(upper, it->second.index);
        it->second = std::move(entry);
    } else {
        it = users.by_code.emplace(upper, std::move(entry)).first;
        users.populated.store(true, std::memory_order_release);
    }
    users.remember_name(upper, it->second.index);
    return {};
}

}  // namespace zadezozad::indices::registry
