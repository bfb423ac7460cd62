#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "statics/indices/any_index.hpp"

namespace zadezozad::indices::registry {

// Registry codes are trimmed of white space and compared up to ASCII case.
// A code that is empty once trimmed, holds a control character or is longer
// than this many characters names no index and cannot be registered.
inline constexpr std::size_t kMaxCodeLength = 64;

// Why a code or a registration was refused.
struct RegistrationError {
    std::string text;
    std::string display() const { return text; }
};

// The code as the registry compares it (trimmed), or why it can be no code.
std::expected<std::string_view, RegistrationError> checked_code(std::string_view code);

// The index a registry code names ("USD-SOFR", any ASCII case, surrounding
// white space ignored): a user registration first, then the built-ins. Each
// call returns a fresh copy; a text that can be no code finds nothing.
std::optional<AnyIndex> lookup(std::string_view code);

// The index whose own name is `name` ("SOFR", "EURIBOR", any ASCII case); user
// registrations first. Codes and entry names are not names.
std::optional<AnyIndex> lookup_by_name(std::string_view name);

// The key under which the fixings of the one index that `text` means are
// stored. Keys come before names: a text that is an index's fixing key (an
// FX pair's "FX-EURUSD" included) is that key, exactly as spelled, else in
// any letter case ("sofr" is SOFR, "fx-eurusd" is FX-EURUSD); then a code is
// its index's key; only then does a name that a single index carries reach
// it. The input unchanged when it means no index, or when it is a name that
// several indices share (see codes_sharing_name).
std::string canonical_fixing_key(std::string_view text);

// The one index whose fixing key `key` is, exactly: a stored key or a
// projection's key mapped back to its index, never through a name. A user
// index answers to its code (compared as codes are); one registered under
// the code of a built-in of its own kind answers to that built-in's key in
// its place; every other key is a built-in's own. None for a key no index
// stores under.
std::optional<AnyIndex> index_of_key(std::string_view key);

// Whether `key` is, exactly as spelled, the fixing key of the index
// index_of_key maps it to, or an FX pair's ("FX-EURUSD"); no index is built.
bool is_fixing_key(std::string_view key);

// Whether any user index was ever registered. Until one is, canonical_fixing_key
// answers from the built-ins alone and never changes; once one is, it may.
bool has_user_indices();

// The codes of the indices that carry `text` as their name, when it is
// neither a fixing key in any letter case nor a code and more than one index
// carries it ("EURIBOR": EUR-EURIBOR-3M, EUR-EURIBOR-1M, EUR-EURIBOR-6M);
// empty for every other text. Built-in codes come in table order, then user
// codes as registered, sorted. A user index named like a built-in's key
// ("SOFR") shares nothing: that text reads as the key, and the copy by its code.
std::vector<std::string> codes_sharing_name(std::string_view text);

// A name that several indices share, refused where a text keys fixings or
// curves, since it cannot say which of those rates is meant.
struct SharedIndexName {
    std::string name;                // as the caller gave it
    std::vector<std::string> codes;  // the codes to use instead
    std::string display() const;
};

// The canonical fixing key of `text`, or the refusal of a shared name: what
// every writer of fixings, projection pins and curve keys calls where an
// index text enters.
std::expected<std::string, SharedIndexName> unambiguous_fixing_key(std::string_view text);

struct CodeRow {
    std::string_view kind;
    std::string_view name;
    std::string_view code;
};

// One row per built-in entry, in table order. User registrations are not listed.
std::vector<CodeRow> codes();

// True when the code, trimmed and ASCII upper-cased, is a built-in code.
bool is_builtin_code(std::string_view code);

// Adds a user index under `code` (trimmed, case-insensitive); its fixings are
// kept under the code as first registered, or, under the code of a built-in
// of its own kind (overnight over overnight, term over term), under that
// built-in's fixing key. Refused, changing nothing: a code that can be no
// code; one that is another index's fixing key in any spelling (an FX pair's
// "FX-EURUSD", or a built-in code keying that built-in's prints, such as
// TRY-TLREF, under an index of another kind); the name of a built-in index
// ("SOFR", "EURIBOR"), whose series or sharing it would take over; a
// built-in code and an already registered code unless `replace` is set.
std::expected<void, RegistrationError> register_index(std::string_view code, AnyIndex index,
                                                      bool replace);

}  // namespace zadezozad::indices::registry
