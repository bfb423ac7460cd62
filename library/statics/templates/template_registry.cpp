/*
 * Finds built-in templates by code and builds them on demand. The tables are walked once to fill a
 * map from upper-cased code to row. Both lookup and registered_code probe that map through
 * find_entry, and lookup then runs the row's build, so no finished template is cached. The listing
 * in codes() walks the tables directly without building anything, and unknown_code_message takes
 * its candidates from it.
 */
#include "statics/templates/template_registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "core/refusal_hint.hpp"
#include "statics/templates/template_code_hint.hpp"
#include "statics/templates/template_entry.hpp"
#include "statics/time/ascii_case.hpp"

namespace zadezozad::templates::registry {

namespace {

using TableFn = std::span<const TemplateEntry> (*)();

// The index of T among AnyTemplate's alternatives.
template <class T, class Variant>
struct AlternativeOf;
template <class T, class... Ts>
struct AlternativeOf<T, std::variant<Ts...>> {
    // The fold stops at the first match: each type before T adds one and yields true, T itself
    // yields false. For T = B in variant<A, B, C>, A raises the count to 1 and B ends it, giving
    // 1. A type not in the list would give the number of alternatives, which is no valid index.
    static constexpr std::size_t value = [] {
        std::size_t at = 0;
        ((std::is_same_v<T, Ts> ? false : (++at, true)) && ...);
        return at;
    }();
};

// A table and the one alternative every row of it builds.
struct Table {
    TableFn rows;
    std::size_t alternative;
};
template <class T>
constexpr Table table_of(TableFn rows) {
    return {rows, AlternativeOf<T, AnyTemplate>::value};
}

// The order here is the order codes() lists and decides which row wins a repeated code. The type
// named with each table must be the one its rows build, as nothing here checks it. If the array
// size exceeds the entries, the spare ones hold null functions that entries() would call.
const std::array<Table, 16> kTables{
    table_of<OisTemplate>(&irs_ois_entries),         table_of<MeetingOisTemplate>(&irs_meeting_ois_entries),
    table_of<SwapTemplate>(&irs_ibor_entries),       table_of<OisTemplate>(&irs_ois_fwd_entries),
    table_of<SwapTemplate>(&irs_ibor_fwd_entries),   table_of<TenorBasisTemplate>(&irs_tenor_basis_entries),
    table_of<ZcsTemplate>(&irs_zcs_entries),         table_of<XccySwapTemplate>(&xccy_entries),
    table_of<FxSwapTemplate>(&fxswap_entries),       table_of<CdsTemplate>(&credit_entries),
    table_of<DepositTemplate>(&mm_deposit_entries),  table_of<FutureTemplate>(&mm_future_entries),
    table_of<FraTemplate>(&mm_fra_entries),          table_of<TrsTemplate>(&trs_entries),
    table_of<BondTemplate>(&bond_entries),           table_of<SwaptionTemplate>(&swaption_entries),
};

using time::detail::ascii_upper;

// Probed with a view of a stack buffer, so a lookup allocates nothing.
struct ViewHash {
    using is_transparent = void;
    // Stored strings and probing views must hash alike, so both go through the string_view hash.
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Entries {
    // The pointers aim at the tables' own rows, so those rows must outlive this map.
    std::unordered_map<std::string, const TemplateEntry*, ViewHash, std::equal_to<>> by_code;
    std::size_t longest_code = 0;
};

// Built once; the first row of a repeated key wins.
const Entries& entries() {
    static const Entries instance = [] {
        Entries e;
        for (const Table& table : kTables) {
            for (const TemplateEntry& row : table.rows()) {
                // emplace leaves an existing key alone, so the first row wins. Keys are folded, so
                // codes that differ only in case count as repeats.
                e.by_code.emplace(ascii_upper(row.code), &row);
                e.longest_code = std::max(e.longest_code, row.code.size());
            }
        }
        return e;
    }();
    return instance;
}

// Must be no shorter than the longest built-in code, or find_entry would turn that code away.
constexpr std::size_t kCodeBuffer = 64;

// The row of a code, ASCII case ignored; null for an unknown code.
const TemplateEntry* find_entry(std::string_view code) {
    const Entries& e = entries();
    // No code is longer than the longest built-in one, so a longer text is
    // a miss without being folded.
    if (code.size() > e.longest_code || code.size() > kCodeBuffer) return nullptr;
    std::array<char, kCodeBuffer> upper;
    // This must fold exactly as ascii_upper does for the keys, or stored codes would be missed.
    std::transform(code.begin(), code.end(), upper.begin(), time::detail::ascii_upper_char);
    const auto it = e.by_code.find(std::string_view(upper.data(), code.size()));
    return it == e.by_code.end() ? nullptr : it->second;
}

}  // namespace

std::expected<std::optional<AnyTemplate>, TemplateError> lookup(std::string_view code) {
    using Result = std::expected<std::optional<AnyTemplate>, TemplateError>;
    const TemplateEntry* entry = find_entry(code);
    // A success holding an empty optional: an unknown code is not an error here.
    if (entry == nullptr) return Result{std::in_place};
    auto built = entry->build();
    if (!built) return std::unexpected(std::move(built).error());
    return Result{std::in_place, std::in_place, std::move(*built)};
}

std::optional<std::string_view> registered_code(std::string_view code) {
    const TemplateEntry* entry = find_entry(code);
    if (entry == nullptr) return std::nullopt;
    return entry->code;
}

std::vector<CodeRow> codes() {
    std::size_t count = 0;
    for (const Table& table : kTables) count += table.rows().size();
    std::vector<CodeRow> rows;
    rows.reserve(count);
    for (const Table& table : kTables) {
        for (const TemplateEntry& e : table.rows()) rows.push_back({e.family, e.name, e.code, table.alternative});
    }
    return rows;
}

std::string unknown_code_message(std::string_view code) {
    std::vector<std::string_view> known;
    // The rows are temporary, but the views refer to the tables' text and stay good after the
    // loop.
    for (const CodeRow& row : codes()) known.push_back(row.code);
    // The credit index families are templates too, spelled only so.
    known.push_back("ITRAXX.EUROPE");
    known.push_back("CDX.NA.IG");
    return core::vocabulary::with_refusal_hint(fmt::format("unknown template code: {}", code), code, known);
}

}  // namespace zadezozad::templates::registry
