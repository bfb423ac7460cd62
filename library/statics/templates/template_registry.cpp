#include "statics/templates/template_registry.hpp"

#include <array>
#include <span>
#include <string>
#include <unordered_map>

#include "statics/templates/template_entry.hpp"
#include "statics/time/ascii_case.hpp"

namespace zadezozad::templates::registry {

namespace {

using TableFn = std::span<const TemplateEntry> (*)();

constexpr std::array<TableFn, 16> kTables{
    &irs_ois_entries,    &irs_meeting_ois_entries, &irs_ibor_entries,   &irs_ois_fwd_entries,
    &irs_ibor_fwd_entries, &irs_tenor_basis_entries, &irs_zcs_entries,  &xccy_entries,
    &fxswap_entries,     &credit_entries,          &mm_deposit_entries, &mm_future_entries,
    &mm_fra_entries,     &trs_entries,             &bond_entries,       &swaption_entries,
};

using time::detail::ascii_upper;

// Built once; the first row of a repeated key wins.
const std::unordered_map<std::string, const TemplateEntry*>& entries() {
    static const auto map = [] {
        std::unordered_map<std::string, const TemplateEntry*> m;
        for (TableFn table : kTables) {
            for (const TemplateEntry& e : table()) m.emplace(ascii_upper(e.code), &e);
        }
        return m;
    }();
    return map;
}

}  // namespace

std::expected<std::optional<AnyTemplate>, TemplateError> lookup(std::string_view code) {
    const auto& map = entries();
    auto it = map.find(ascii_upper(code));
    if (it == map.end()) return std::optional<AnyTemplate>{};
    auto built = it->second->build();
    if (!built) return std::unexpected(std::move(built).error());
    return std::optional<AnyTemplate>{std::move(*built)};
}

std::vector<CodeRow> codes() {
    std::vector<CodeRow> rows;
    rows.reserve(16);
    for (TableFn table : kTables) {
        for (const TemplateEntry& e : table()) rows.push_back({e.family, e.name, e.code});
    }
    return rows;
}

}  // namespace zadezozad::templates::registry
