#include "statics/templates/money_market_templates.hpp"

#include <array>

#include "statics/calendars/jurisdictions.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/templates/irs_templates.hpp"
#include "statics/templates/template_entry.hpp"
#include "statics/templates/template_indices.hpp"

namespace zadezozad::templates {

namespace {

struct DepositRow {
    std::string_view entry;
    std::string_view code;
    std::string_view currency;
    std::string_view calendar;
};

struct FutureRow {
    std::string_view entry;
    std::string_view code;
    std::string_view index;
    std::string_view calendar;
};

struct FraRow {
    std::string_view entry;
    std::string_view code;
    std::string_view index;
};

struct FxSwapRow {
    std::string_view entry;
    std::string_view code;
    std::string_view name;
    std::string_view foreign_ccy;
    std::string_view collateral_ccy;
    std::string_view calendar;
};

struct TrsRow {
    std::string_view entry;
    std::string_view code;
    bool fixed_funding;
};

struct BondRow {
    std::string_view entry;
    std::string_view code;
    std::string_view calendar;
    std::uint16_t settlement_days;
};

struct SwaptionRow {
    enum class Underlying { Ois, Ibor };
    std::string_view entry;
    std::string_view code;
    std::string_view name;
    Underlying kind;
    std::string_view underlying_code;
};

// clang-format off
constexpr std::array<DepositRow, 2> MM_DEPOSIT{{
    {"usd_sofr_depo", "USD-SOFR-DEPO", "USD", "USNY"},
    {"eur_estr_depo", "EUR-ESTR-DEPO", "EUR", "EUTA"},
}};

constexpr std::array<FutureRow, 2> MM_FUTURE{{
    {"usd_sofr_3m_fut",    "USD-SOFR-3M-FUT",    "USD-SOFR",       "USNY"},
    {"eur_euribor_3m_fut", "EUR-EURIBOR-3M-FUT", "EUR-EURIBOR-3M", "EUTA"},
}};

constexpr std::array<FraRow, 2> MM_FRA{{
    {"eur_euribor_3m_fra", "EUR-EURIBOR-3M-FRA", "EUR-EURIBOR-3M"},
    {"eur_euribor_6m_fra", "EUR-EURIBOR-6M-FRA", "EUR-EURIBOR-6M"},
}};

// Mirror pairs list their centres in the order of their currencies.
constexpr std::array<FxSwapRow, 3> FXSWAP{{
    {"usd_eur_fxswap", "USD-EUR-FXSWAP", "usd_eur_fxswap", "USD", "EUR", "USNY,EUTA"},
    {"eur_usd_fxswap", "EUR-USD-FXSWAP", "eur_usd_fxswap", "EUR", "USD", "EUTA,USNY"},
    {"try_usd_fxswap", "TRY-USD-FXSWAP", "try_usd_fxswap", "TRY", "USD", "TRIS,USNY"},
}};

constexpr std::array<TrsRow, 2> TRS_TEMPLATES{{
    {"float_funding", "TRS-FLOAT-FUNDING", false},
    {"fixed_funding", "TRS-FIXED-FUNDING", true},
}};

constexpr std::array<BondRow, 3> BOND_TEMPLATES{{
    {"ust",      "BOND-UST",      "USNY.GOVBOND", 1},
    {"eur_govt", "BOND-EUR-GOVT", "EUTA",         2},
    {"corp_us",  "BOND-CORP-US",  "USNY",         2},
}};

constexpr std::array<SwaptionRow, 4> SWAPTIONS{{
    {"usd_sofr",       "USD-SOFR-SWAPTION",       "usd_sofr_swaption",       SwaptionRow::Underlying::Ois,  "USD-SOFR-OIS"},
    {"eur_estr",       "EUR-ESTR-SWAPTION",       "eur_estr_swaption",       SwaptionRow::Underlying::Ois,  "EUR-ESTR-OIS"},
    {"gbp_sonia",      "GBP-SONIA-SWAPTION",      "gbp_sonia_swaption",      SwaptionRow::Underlying::Ois,  "GBP-SONIA-OIS"},
    {"eur_euribor_6m", "EUR-EURIBOR-6M-SWAPTION", "eur_euribor_6m_swaption", SwaptionRow::Underlying::Ibor, "EUR-EURIBOR-6M-IRS"},
}};
// clang-format on

std::expected<AnyTemplate, TemplateError> build_deposit_row(std::size_t i) {
    const DepositRow& r = MM_DEPOSIT[i];
    return built_template(mm::deposit(r.code, r.currency, r.calendar));
}

std::expected<AnyTemplate, TemplateError> build_future_row(std::size_t i) {
    const FutureRow& r = MM_FUTURE[i];
    return as_any_template(mm::rate_future(r.code, r.index, r.calendar));
}

std::expected<AnyTemplate, TemplateError> build_fra_row(std::size_t i) {
    const FraRow& r = MM_FRA[i];
    return as_any_template(mm::fra(r.code, r.index));
}

std::expected<AnyTemplate, TemplateError> build_fxswap_row(std::size_t i) {
    const FxSwapRow& r = FXSWAP[i];
    return built_template(fx::fx_swap(r.name, r.foreign_ccy, r.collateral_ccy,
                                      calendars::lookup::center(r.calendar)));
}

std::expected<AnyTemplate, TemplateError> build_trs_row(std::size_t i) {
    const TrsRow& r = TRS_TEMPLATES[i];
    return built_template(TrsTemplate{
        .name = std::string(r.code),
        .currency = "USD",
        .funding_index = std::nullopt,
        .funding_frequency = time::Frequency::Quarterly,
        .fixed_funding = r.fixed_funding,
        .setting = 0,
    });
}

std::expected<AnyTemplate, TemplateError> build_bond_row(std::size_t i) {
    const BondRow& r = BOND_TEMPLATES[i];
    return built_template(BondTemplate{
        .name = std::string(r.code),
        .calendar = calendars::jurisdictions::calendar_for(r.calendar),
        .settlement_days = r.settlement_days,
        .quote_units = 0,
    });
}

std::expected<AnyTemplate, TemplateError> build_swaption_row(std::size_t i) {
    const SwaptionRow& r = SWAPTIONS[i];
    SwaptionTemplate t;
    if (r.kind == SwaptionRow::Underlying::Ois) {
        auto underlying = irs::ois_row(r.underlying_code);
        if (!underlying) return std::unexpected(std::move(underlying).error());
        t.underlying = std::move(*underlying);
    } else {
        auto underlying = irs::ibor_row(r.underlying_code);
        if (!underlying) return std::unexpected(std::move(underlying).error());
        t.underlying = std::move(*underlying);
    }
    t.name = std::string(r.name);
    t.setting = 0;
    return built_template(std::move(t));
}

constexpr auto DEPOSIT_ENTRIES = make_template_entries(MM_DEPOSIT, "mm", &build_deposit_row);
constexpr auto FUTURE_ENTRIES = make_template_entries(MM_FUTURE, "mm", &build_future_row);
constexpr auto FRA_ENTRIES = make_template_entries(MM_FRA, "mm", &build_fra_row);
constexpr auto FXSWAP_ENTRIES = make_template_entries(FXSWAP, "fx", &build_fxswap_row);
constexpr auto TRS_ENTRIES = make_template_entries(TRS_TEMPLATES, "trs", &build_trs_row);
constexpr auto BOND_ENTRIES = make_template_entries(BOND_TEMPLATES, "bond", &build_bond_row);
constexpr auto SWAPTION_ENTRIES = make_template_entries(SWAPTIONS, "swaption", &build_swaption_row);

}  // namespace

std::span<const TemplateEntry> mm_deposit_entries() { return DEPOSIT_ENTRIES; }
std::span<const TemplateEntry> mm_future_entries() { return FUTURE_ENTRIES; }
std::span<const TemplateEntry> mm_fra_entries() { return FRA_ENTRIES; }
std::span<const TemplateEntry> fxswap_entries() { return FXSWAP_ENTRIES; }
std::span<const TemplateEntry> trs_entries() { return TRS_ENTRIES; }
std::span<const TemplateEntry> bond_entries() { return BOND_ENTRIES; }
std::span<const TemplateEntry> swaption_entries() { return SWAPTION_ENTRIES; }

namespace mm {

DepositTemplate deposit(std::string_view code, std::string_view currency,
                        std::string_view calendar_code) {
    return DepositTemplate{
        .name = std::string(code),
        .currency = std::string(currency),
        .calendar = calendars::lookup::center(calendar_code),
        .business_day_convention = time::BusinessDayConvention::ModifiedFollowing,
        .day_count = time::DayCountFraction::Act360,
    };
}

std::expected<FutureTemplate, TemplateError> rate_future(std::string_view code,
                                                         std::string_view index_code,
                                                         std::string_view calendar_code) {
    auto names = detail::rate_index(index_code);
    if (!names) return std::unexpected(std::move(names).error());
    return FutureTemplate{
        .name = std::string(code),
        .index_name = std::move(names->name),
        .index_code = std::string(index_code),
        .currency = std::move(names->currency),
        .contract_tenor = time::Period(3, time::PeriodEnum::Month),
        .calendar = calendars::lookup::center(calendar_code),
        .contract_notional = 1'000'000.0,
        .contract_accrual = 0.25,
        .business_day_convention = time::BusinessDayConvention::ModifiedFollowing,
        .day_count = time::DayCountFraction::Act360,
    };
}

std::expected<FraTemplate, TemplateError> fra(std::string_view code, std::string_view index_code) {
    auto index = detail::term_index(index_code);
    if (!index) return std::unexpected(std::move(index).error());
    return FraTemplate{
        .name = std::string(code),
        .index = std::move(*index),
        .calendar = calendars::lookup::center("EUTA"),
        .business_day_convention = time::BusinessDayConvention::ModifiedFollowing,
    };
}

}  // namespace mm

namespace fx {

FxSwapTemplate fx_swap(std::string_view name, std::string_view foreign_ccy,
                       std::string_view collateral_ccy, calendars::CalendarHandle calendar) {
    return FxSwapTemplate{
        .name = std::string(name),
        .foreign_ccy = std::string(foreign_ccy),
        .collateral_ccy = std::string(collateral_ccy),
        .calendar = std::move(calendar),
        .business_day_convention = time::BusinessDayConvention::Following,
    };
}

}  // namespace fx

}  // namespace zadezozad::templates
