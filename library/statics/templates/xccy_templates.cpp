#include "statics/templates/xccy_templates.hpp"

#include <array>
#include <optional>

#include "statics/calendars/lookup.hpp"
#include "statics/templates/template_entry.hpp"
#include "statics/templates/template_indices.hpp"

namespace zadezozad::templates {

namespace {

using time::DayCountFraction;
using time::Frequency;
using Coupon = XccyCoupon::Kind;

constexpr DayCountFraction ACT_360 = DayCountFraction::Act360;
constexpr DayCountFraction ACT_365F = DayCountFraction::Act365Fixed;
constexpr Frequency F12M = Frequency::Annual;
constexpr Frequency F3M = Frequency::Quarterly;
constexpr Frequency ONCE = Frequency::Once;

constexpr std::string_view kXccyOvernightMessage =
    "xccy template references unknown overnight index code: {}";

struct LegRow {
    std::string_view currency;
    Coupon coupon;
    Frequency frequency;
    std::int32_t lags[3];  // spot / payment / fixing, business days
    bool end_of_month;
    DayCountFraction day_count;
};

struct MtmRow {
    std::string_view pair;
    std::string_view reset_currency;
    std::string_view calendar;
};

struct XccyRow {
    std::string_view entry;
    std::string_view code;
    LegRow first;
    LegRow second;
    std::string_view calendar;   // both legs
    std::string_view csa_index;  // the overnight index the collateral earns
    std::optional<MtmRow> mtm;
    std::uint8_t setting;
    bool quote_on_second_leg;
};

constexpr std::optional<MtmRow> NO_MTM = std::nullopt;

// clang-format off
constexpr std::array<XccyRow, 9> XCCY{{
    {"try_usd_ccs", "TRY-USD-CCS",
     {"TRY", Coupon::Fixed,     F12M, {2, 0, 0}, false, ACT_360},
     {"USD", Coupon::Overnight, F3M,  {2, 1, 0}, true,  ACT_360},
     "TRIS,USNY", "USD-SOFR", NO_MTM, 0, false},
    {"usd_brl_simple_zero", "USD-BRL-ZERO",
     {"USD", Coupon::Fixed, ONCE, {0, 0, 0}, false, ACT_360},
     {"BRL", Coupon::Fixed, ONCE, {0, 0, 0}, false, ACT_360},
     "BRBD", "USD-SOFR", NO_MTM, 1, true},
    {"eur_usd_estr_sofr_basis_q", "EUR-USD-ESTR-SOFR-BASIS",
     {"EUR", Coupon::Overnight, F3M, {2, 1, 0}, true, ACT_360},
     {"USD", Coupon::Overnight, F3M, {2, 1, 0}, true, ACT_360},
     "EUTA,USNY", "USD-SOFR", MtmRow{"EURUSD", "USD", "GBLO"}, 0, false},
    {"gbp_usd_sonia_sofr_basis_q", "GBP-USD-SONIA-SOFR-BASIS",
     {"GBP", Coupon::Overnight, F3M, {2, 1, 0}, true, ACT_365F},
     {"USD", Coupon::Overnight, F3M, {2, 1, 0}, true, ACT_360},
     "GBLO,USNY", "USD-SOFR", MtmRow{"GBPUSD", "USD", "GBLO"}, 0, false},
    {"cad_usd_corra_sofr_basis_q", "CAD-USD-CORRA-SOFR-BASIS",
     {"CAD", Coupon::Overnight, F3M, {2, 1, 0}, true, ACT_365F},
     {"USD", Coupon::Overnight, F3M, {2, 1, 0}, true, ACT_360},
     "CATO,USNY", "USD-SOFR", MtmRow{"CADUSD", "USD", "CATO,USNY,GBLO"}, 0, false},
    {"cnh_usd_ccs_q", "CNH-USD-CCS",
     {"CNH", Coupon::Fixed,     F3M, {2, 0, 0}, true, ACT_360},
     {"USD", Coupon::Overnight, F3M, {2, 1, 0}, true, ACT_360},
     "CNSH.IB,HKHK,USNY", "USD-SOFR", NO_MTM, 0, false},
    {"czk_eur_pribor_euribor_basis_q", "CZK-EUR-PRIBOR-EURIBOR-BASIS",
     {"CZK", Coupon::Term, F3M, {0, 0, 2}, true, ACT_360},
     {"EUR", Coupon::Term, F3M, {0, 0, 2}, true, ACT_360},
     "CZPR,EUTA", "EUR-ESTR", MtmRow{"EURCZK", "EUR", "CZPR,EUTA"}, 0, false},
    {"dkk_usd_cibor_sofr_basis_q", "DKK-USD-CIBOR-SOFR-BASIS",
     {"DKK", Coupon::Term,      F3M, {2, 0, 2}, true, ACT_360},
     {"USD", Coupon::Overnight, F3M, {2, 1, 0}, true, ACT_360},
     "DKCO,USNY", "USD-SOFR", MtmRow{"USDDKK", "USD", "DKCO"}, 0, false},
    {"hkd_usd_hibor_sofr_basis_q", "HKD-USD-HIBOR-SOFR-BASIS",
     {"HKD", Coupon::Term,      F3M, {2, 0, 0}, true, ACT_365F},
     {"USD", Coupon::Overnight, F3M, {2, 1, 0}, true, ACT_360},
     "HKHK,USNY", "USD-SOFR", NO_MTM, 0, false},
}};
// clang-format on

void fill_leg(XccyLegTemplate& leg, const LegRow& r, calendars::CalendarHandle calendar) {
    leg.currency = std::string(r.currency);
    leg.calendar = std::move(calendar);
    leg.spot_lag = days(r.lags[0]);
    leg.payment_lag = days(r.lags[1]);
    leg.fixing_lag = days(r.lags[2]);
    leg.frequency = r.frequency;
    leg.coupon = XccyCoupon{r.coupon, 0};
    leg.end_of_month = r.end_of_month;
    leg.setting = 0;
    leg.business_day_convention = time::BusinessDayConvention::ModifiedFollowing;
    leg.day_count = r.day_count;
}

std::expected<AnyTemplate, TemplateError> build_xccy_row(std::size_t i) {
    const XccyRow& r = XCCY[i];
    // Filled where the registry hands it out: the record is large.
    std::expected<AnyTemplate, TemplateError> out(std::in_place, std::in_place_type<XccySwapTemplate>);
    auto& t = std::get<XccySwapTemplate>(*out);
    t.name = std::string(r.code);
    // Both legs carry the row's joint calendar: one shared handle.
    const calendars::CalendarHandle calendar = calendars::lookup::center(r.calendar);
    fill_leg(t.first_leg, r.first, calendar);
    fill_leg(t.second_leg, r.second, calendar);
    if (r.mtm) t.fx_index = xccy::fx(r.mtm->pair, r.mtm->calendar, r.mtm->reset_currency);
    auto csa = r.csa_index == "USD-SOFR" ? CsaSpec::usd_sofr() : CsaSpec::from_code(r.csa_index);
    if (!csa) return std::unexpected(std::move(csa).error());
    t.csa = std::move(*csa);
    if (r.mtm) t.mtm_reset.emplace();
    t.non_deliverable = std::nullopt;
    t.spot_lag = days(2);
    t.setting = r.setting;
    t.quote_on_second_leg = r.quote_on_second_leg;
    return out;
}

constexpr auto XCCY_ENTRIES = make_template_entries(XCCY, "xccy", &build_xccy_row);

}  // namespace

std::span<const TemplateEntry> xccy_entries() { return XCCY_ENTRIES; }

namespace xccy {

std::optional<LegIndexCodes> leg_index_codes(std::string_view template_code) {
    struct Row {
        std::string_view code;
        LegIndexCodes legs;
    };
    static constexpr std::array<Row, XCCY.size()> kRows{{
        {"TRY-USD-CCS", {"", "USD-SOFR"}},
        {"USD-BRL-ZERO", {"", ""}},
        {"EUR-USD-ESTR-SOFR-BASIS", {"EUR-ESTR", "USD-SOFR"}},
        {"GBP-USD-SONIA-SOFR-BASIS", {"GBP-SONIA", "USD-SOFR"}},
        {"CAD-USD-CORRA-SOFR-BASIS", {"CAD-CORRA", "USD-SOFR"}},
        {"CNH-USD-CCS", {"", "USD-SOFR"}},
        {"CZK-EUR-PRIBOR-EURIBOR-BASIS", {"CZK-PRIBOR-3M", "EUR-EURIBOR-3M"}},
        {"DKK-USD-CIBOR-SOFR-BASIS", {"DKK-CIBOR-3M", "USD-SOFR"}},
        {"HKD-USD-HIBOR-SOFR-BASIS", {"HKD-HIBOR-3M", "USD-SOFR"}},
    }};
    for (const Row& row : kRows) {
        if (row.code == template_code) return row.legs;
    }
    return std::nullopt;
}

FxIndexSpec fx(std::string_view pair, std::string_view calendar_code,
               std::string_view reset_currency) {
    return FxIndexSpec{
        .pair = std::string(pair),
        .reset_currency = std::string(reset_currency),
        .reset_lag = days(2),
        .publication_calendar = calendars::lookup::center(calendar_code),
    };
}

}  // namespace xccy

std::expected<CsaSpec, TemplateError> CsaSpec::from_code(std::string_view index_code) {
    auto index = detail::overnight_index(index_code, kXccyOvernightMessage);
    if (!index) return std::unexpected(std::move(index).error());
    std::string currency = index->currency;
    return CsaSpec{std::move(currency), std::move(*index)};
}

std::expected<CsaSpec, TemplateError> CsaSpec::usd_sofr() {
    auto index = detail::overnight_index("USD-SOFR", kXccyOvernightMessage);
    if (!index) return std::unexpected(std::move(index).error());
    return CsaSpec{"USD", std::move(*index)};
}

}  // namespace zadezozad::templates
