#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "statics/templates/any_template.hpp"
#include "statics/templates/template_error.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::templates {

// One row of a built-in template table. Each build resolves the row's indices
// and calendars again, so a later user index registration is seen.
struct TemplateEntry {
    std::string_view family;  // "irs", "xccy", "fx", "credit", "mm", "trs", "bond", "swaption"
    std::string_view name;    // entry name, unique within its family only
    std::string_view code;    // registry code
    std::expected<AnyTemplate, TemplateError> (*build_row)(std::size_t row);
    std::size_t row;

    std::expected<AnyTemplate, TemplateError> build() const { return build_row(row); }
};

// The sixteen tables, in registry order.
std::span<const TemplateEntry> irs_ois_entries();          // IRS_OIS
std::span<const TemplateEntry> irs_meeting_ois_entries();  // IRS_MEETING_OIS
std::span<const TemplateEntry> irs_ibor_entries();         // IRS_IBOR
std::span<const TemplateEntry> irs_ois_fwd_entries();      // IRS_OIS_FWD
std::span<const TemplateEntry> irs_ibor_fwd_entries();     // IRS_IBOR_FWD
std::span<const TemplateEntry> irs_tenor_basis_entries();  // IRS_TENOR_BASIS
std::span<const TemplateEntry> irs_zcs_entries();          // IRS_ZCS
std::span<const TemplateEntry> xccy_entries();             // XCCY
std::span<const TemplateEntry> fxswap_entries();           // FXSWAP
std::span<const TemplateEntry> credit_entries();           // CREDIT
std::span<const TemplateEntry> mm_deposit_entries();       // MM_DEPOSIT
std::span<const TemplateEntry> mm_future_entries();        // MM_FUTURE
std::span<const TemplateEntry> mm_fra_entries();           // MM_FRA
std::span<const TemplateEntry> trs_entries();              // TRS_TEMPLATES
std::span<const TemplateEntry> bond_entries();             // BOND_TEMPLATES
std::span<const TemplateEntry> swaption_entries();         // SWAPTIONS

// A lag of n days, the unit every table states its lags in.
inline time::Period days(std::int32_t n) { return time::Period(n, time::PeriodEnum::Day); }

// A finished record as the registry hands it out, moved once into place.
template <class T>
std::expected<AnyTemplate, TemplateError> built_template(T record) {
    return std::expected<AnyTemplate, TemplateError>(std::in_place, std::in_place_type<T>,
                                                     std::move(record));
}

// A builder's result as the registry hands it out, moved once into place.
template <class T>
std::expected<AnyTemplate, TemplateError> as_any_template(std::expected<T, TemplateError> built) {
    if (!built) return std::unexpected(std::move(built).error());
    return std::expected<AnyTemplate, TemplateError>(std::in_place, std::in_place_type<T>,
                                                     std::move(*built));
}

// Builds the entries of a table of rows that each carry `entry` and `code`.
template <class Row, std::size_t N>
constexpr std::array<TemplateEntry, N> make_template_entries(
    const std::array<Row, N>& rows, std::string_view family,
    std::expected<AnyTemplate, TemplateError> (*build)(std::size_t)) {
    std::array<TemplateEntry, N> entries{};
    for (std::size_t i = 0; i < N; ++i) {
        entries[i] = TemplateEntry{family, rows[i].entry, rows[i].code, build, i};
    }
    return entries;
}

}  // namespace zadezozad::templates
