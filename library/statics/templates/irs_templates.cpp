#include "statics/templates/irs_templates.hpp"

#include <array>

#include "core/panic.hpp"
#include "statics/calendars/lookup.hpp"
#include "statics/templates/template_entry.hpp"
#include "statics/templates/template_indices.hpp"

namespace zadezozad::templates {

namespace {

using time::BusinessDayConvention;
using time::CentralBank;
using time::DayCountFraction;
using time::Frequency;

constexpr DayCountFraction ACT_360 = DayCountFraction::Act360;
constexpr DayCountFraction ACT_365F = DayCountFraction::Act365Fixed;
constexpr DayCountFraction THIRTY_360 = DayCountFraction::Thirty360;
constexpr Frequency F12M = Frequency::Annual;
constexpr Frequency F6M = Frequency::SemiAnnual;
constexpr Frequency F3M = Frequency::Quarterly;
constexpr Frequency F1M = Frequency::Monthly;
constexpr Frequency F28D = *Frequency::every_n_days(28);
constexpr Frequency ONCE = Frequency::Once;
constexpr BusinessDayConvention MODFOLLOWING = BusinessDayConvention::ModifiedFollowing;
constexpr BusinessDayConvention FOLLOWING = BusinessDayConvention::Following;

constexpr std::string_view kOvernightMessage = "template references unknown overnight index code: {}";

struct OisRow {
    std::string_view entry;
    std::string_view code;
    std::string_view index;
    std::string_view calendar;
    DayCountFraction fixed_day_count;
    Frequency fixed_frequency;
    BusinessDayConvention convention;
    std::int32_t spot_lag;
    std::int32_t payment_lag;
    bool end_of_month;
};

struct MeetingRow {
    std::string_view entry;
    std::string_view code;
    std::string_view index;
    std::string_view calendar;
    CentralBank::Tag bank;
    DayCountFraction fixed_day_count;
};

struct IborRow {
    std::string_view entry;
    std::string_view code;
    std::string_view index;
    std::string_view calendar;
    DayCountFraction fixed_day_count;
    Frequency fixed_frequency;
    Frequency float_frequency;
    std::int32_t spot_lag;
    bool end_of_month;
};

struct BasisRow {
    std::string_view entry;
    std::string_view code;
    std::string_view first_index;
    Frequency first_frequency;
};

struct ZcsRow {
    std::string_view entry;
    std::string_view code;
    std::string_view index;
    Frequency float_frequency;
};

// clang-format off
constexpr std::array<OisRow, 16> IRS_OIS{{
    {"usd_sofr",      "USD-SOFR-OIS",    "USD-SOFR",    "USNY", ACT_360,  F12M, MODFOLLOWING, 2, 2, false},
    {"eur_estr",      "EUR-ESTR-OIS",    "EUR-ESTR",    "EUTA", ACT_360,  F12M, MODFOLLOWING, 2, 1, false},
    {"gbp_sonia",     "GBP-SONIA-OIS",   "GBP-SONIA",   "GBLO", ACT_365F, F12M, MODFOLLOWING, 0, 0, false},
    {"usd_fed_funds", "USD-EFFR-OIS",    "USD-EFFR",    "USNY", ACT_360,  F12M, MODFOLLOWING, 2, 0, true},
    {"jpy_tona",      "JPY-TONA-OIS",    "JPY-TONA",    "JPTO", ACT_365F, F12M, MODFOLLOWING, 2, 2, true},
    {"chf_saron",     "CHF-SARON-OIS",   "CHF-SARON",   "CHZU", ACT_360,  F12M, MODFOLLOWING, 2, 0, false},
    {"cad_corra",     "CAD-CORRA-OIS",   "CAD-CORRA",   "CATO", ACT_365F, F6M,  MODFOLLOWING, 1, 0, false},
    {"aud_aonia",     "AUD-AONIA-OIS",   "AUD-AONIA",   "AUSY", ACT_365F, F12M, MODFOLLOWING, 1, 0, true},
    {"nzd_nziona",    "NZD-NZIONA-OIS",  "NZD-NZIONA",  "NZAU", ACT_365F, F12M, MODFOLLOWING, 2, 0, false},
    {"try_tlref",     "TRY-TLREF-OIS",   "TRY-TLREF",   "TRIS", ACT_365F, F3M,  MODFOLLOWING, 1, 0, true},
    {"zar_zaronia",   "ZAR-ZARONIA-OIS", "ZAR-ZARONIA", "ZAJO", ACT_365F, F12M, MODFOLLOWING, 0, 0, false},
    {"ils_shir",      "ILS-SHIR-OIS",    "ILS-SHIR",    "ILTA", ACT_365F, F12M, MODFOLLOWING, 2, 0, true},
    {"inr_overnight", "INR-MIBOR-OIS",   "INR-MIBOR",   "INMU", ACT_365F, F6M,  MODFOLLOWING, 1, 0, false},
    {"nok_nowa",      "NOK-NOWA-OIS",    "NOK-NOWA",    "NOOS", ACT_365F, F12M, MODFOLLOWING, 2, 0, false},
    {"sek_swestr",    "SEK-SWESTR-OIS",  "SEK-SWESTR",  "SEST", ACT_360,  F12M, MODFOLLOWING, 2, 0, false},
    {"mxn_f_tiie",    "MXN-F-TIIE-OIS",  "MXN-F-TIIE",  "MXMC", ACT_360,  F28D, FOLLOWING,    2, 2, false},
}};

// Generated forward; otherwise an ordinary OIS row.
constexpr std::array<OisRow, 1> IRS_OIS_FWD{{
    {"cny_shifon", "CNY-SHIFON-OIS", "CNY-SHIFON", "CNSH.IB", ACT_365F, ONCE, MODFOLLOWING, 0, 0, false},
}};

constexpr std::array<MeetingRow, 3> IRS_MEETING_OIS{{
    {"usd_fomc_meeting_ois", "USD-SOFR-MeetingOIS",  "USD-SOFR",  "USNY", CentralBank::Fed, ACT_360},
    {"eur_ecb_meeting_ois",  "EUR-ESTR-MeetingOIS",  "EUR-ESTR",  "EUTA", CentralBank::Ecb, ACT_360},
    {"gbp_boe_meeting_ois",  "GBP-SONIA-MeetingOIS", "GBP-SONIA", "GBLO", CentralBank::Boe, ACT_365F},
}};

constexpr std::array<IborRow, 10> IRS_IBOR{{
    {"eur_euribor_3m", "EUR-EURIBOR-3M-IRS", "EUR-EURIBOR-3M", "EUTA",         THIRTY_360, F12M, F3M, 2, false},
    {"eur_euribor_6m", "EUR-EURIBOR-6M-IRS", "EUR-EURIBOR-6M", "EUTA",         THIRTY_360, F12M, F6M, 2, false},
    {"usd_libor",      "USD-LIBOR-3M-IRS",   "USD-LIBOR-3M",   "USNY",         THIRTY_360, F6M,  F3M, 2, false},
    {"gbp_libor_3m",   "GBP-LIBOR-3M-IRS",   "GBP-LIBOR-3M",   "GBLO",         ACT_365F,   F6M,  F3M, 0, false},
    {"jpy_tibor_6m",   "JPY-TIBOR-6M-IRS",   "JPY-TIBOR-6M",   "JPTO",         ACT_365F,   F6M,  F6M, 2, true},
    {"zar_jibar_3m",   "ZAR-JIBAR-3M-IRS",   "ZAR-JIBAR-3M",   "ZAJO",         ACT_365F,   F3M,  F3M, 0, false},
    {"aud_bbsw_6m",    "AUD-BBSW-6M-IRS",    "AUD-BBSW-6M",    "AUSY",         ACT_365F,   F6M,  F6M, 1, true},
    {"sar_saibor_3m",  "SAR-SAIBOR-3M-IRS",  "SAR-SAIBOR-3M",  "SARI",         ACT_360,    F12M, F3M, 2, true},
    {"cnh_hibor_3m",   "CNH-HIBOR-3M-IRS",   "CNH-HIBOR-3M",   "CNSH.IB,HKHK", ACT_360,    F3M,  F3M, 2, true},
    {"sek_stibor_3m",  "SEK-STIBOR-3M-IRS",  "SEK-STIBOR-3M",  "SEST",         ACT_360,    F12M, F3M, 2, false},
}};

constexpr std::array<IborRow, 1> IRS_IBOR_FWD{{
    {"cny_shibor_3m", "CNY-SHIBOR-3M-IRS", "CNY-SHIBOR-3M", "CNSH.IB", ACT_365F, F3M, F3M, 1, false},
}};

// The second leg of both rows is EURIBOR 3M.
constexpr std::array<BasisRow, 2> IRS_TENOR_BASIS{{
    {"eur_estr_euribor_basis",  "EUR-ESTR-EURIBOR-BASIS",  "EUR-ESTR",       F3M},
    {"eur_euribor_6m_3m_basis", "EUR-EURIBOR-6M-3M-BASIS", "EUR-EURIBOR-6M", F6M},
}};

constexpr std::array<ZcsRow, 2> IRS_ZCS{{
    {"eur_euribor_3m_zcs", "EUR-EURIBOR-3M-ZCS", "EUR-EURIBOR-3M", F3M},
    {"eur_euribor_1m_zcs", "EUR-EURIBOR-1M-ZCS", "EUR-EURIBOR-1M", F1M},
}};
// clang-format on

std::expected<OisTemplate, TemplateError> build_ois(const OisRow& r) {
    return irs::ois(r.code, r.index, r.calendar, r.fixed_day_count, r.fixed_frequency,
                    r.convention, r.spot_lag, r.payment_lag, r.end_of_month);
}

std::expected<SwapTemplate, TemplateError> build_ibor(const IborRow& r) {
    return irs::ibor_swap(r.code, r.index, r.calendar, r.fixed_day_count, r.fixed_frequency,
                          r.float_frequency, r.spot_lag, r.end_of_month);
}

// The forward rows differ from the plain ones only in the declared direction.
template <class T>
std::expected<AnyTemplate, TemplateError> generated_forward(std::expected<T, TemplateError> built) {
    if (built) built->date_generation = DateGeneration::Forward;
    return as_any_template(std::move(built));
}

std::expected<AnyTemplate, TemplateError> build_ois_row(std::size_t i) {
    return as_any_template(build_ois(IRS_OIS[i]));
}

std::expected<AnyTemplate, TemplateError> build_ois_fwd_row(std::size_t i) {
    return generated_forward(build_ois(IRS_OIS_FWD[i]));
}

std::expected<AnyTemplate, TemplateError> build_meeting_row(std::size_t i) {
    const MeetingRow& r = IRS_MEETING_OIS[i];
    return as_any_template(
        irs::meeting_ois(r.code, r.index, r.calendar, CentralBank(r.bank), r.fixed_day_count));
}

std::expected<AnyTemplate, TemplateError> build_ibor_row(std::size_t i) {
    return as_any_template(build_ibor(IRS_IBOR[i]));
}

std::expected<AnyTemplate, TemplateError> build_ibor_fwd_row(std::size_t i) {
    return generated_forward(build_ibor(IRS_IBOR_FWD[i]));
}

std::expected<AnyTemplate, TemplateError> build_basis_row(std::size_t i) {
    const BasisRow& r = IRS_TENOR_BASIS[i];
    return as_any_template(irs::tenor_basis(r.code, r.first_index, r.first_frequency));
}

std::expected<AnyTemplate, TemplateError> build_zcs_row(std::size_t i) {
    const ZcsRow& r = IRS_ZCS[i];
    return as_any_template(irs::zcs(r.code, r.index, r.float_frequency));
}

constexpr auto OIS_ENTRIES = make_template_entries(IRS_OIS, "irs", &build_ois_row);
constexpr auto MEETING_ENTRIES = make_template_entries(IRS_MEETING_OIS, "irs", &build_meeting_row);
constexpr auto IBOR_ENTRIES = make_template_entries(IRS_IBOR, "irs", &build_ibor_row);
constexpr auto OIS_FWD_ENTRIES = make_template_entries(IRS_OIS_FWD, "irs", &build_ois_fwd_row);
constexpr auto IBOR_FWD_ENTRIES = make_template_entries(IRS_IBOR_FWD, "irs", &build_ibor_fwd_row);
constexpr auto BASIS_ENTRIES = make_template_entries(IRS_TENOR_BASIS, "irs", &build_basis_row);
constexpr auto ZCS_ENTRIES = make_template_entries(IRS_ZCS, "irs", &build_zcs_row);

TenorBasisLeg basis_leg(std::string name, std::string_view code, Frequency frequency) {
    TenorBasisLeg leg;
    leg.index = std::move(name);
    leg.index_code = std::string(code);
    leg.calendar = calendars::lookup::center("EUTA");
    leg.frequency = frequency;
    leg.roll = time::RollConvention::None;
    leg.business_day_convention = MODFOLLOWING;
    leg.day_count = ACT_360;
    return leg;
}

}  // namespace

std::span<const TemplateEntry> irs_ois_entries() { return OIS_ENTRIES; }
std::span<const TemplateEntry> irs_meeting_ois_entries() { return MEETING_ENTRIES; }
std::span<const TemplateEntry> irs_ibor_entries() { return IBOR_ENTRIES; }
std::span<const TemplateEntry> irs_ois_fwd_entries() { return OIS_FWD_ENTRIES; }
std::span<const TemplateEntry> irs_ibor_fwd_entries() { return IBOR_FWD_ENTRIES; }
std::span<const TemplateEntry> irs_tenor_basis_entries() { return BASIS_ENTRIES; }
std::span<const TemplateEntry> irs_zcs_entries() { return ZCS_ENTRIES; }

namespace irs {

std::expected<OisTemplate, TemplateError> ois(std::string_view code, std::string_view index_code,
                                              std::string_view calendar_code,
                                              time::DayCountFraction fixed_day_count,
                                              time::Frequency fixed_frequency,
                                              time::BusinessDayConvention convention,
                                              std::int32_t spot_lag_days,
                                              std::int32_t payment_lag_days, bool end_of_month) {
    auto index = detail::overnight_index(index_code, kOvernightMessage);
    if (!index) return std::unexpected(std::move(index).error());
    OisTemplate t;
    t.name = std::string(code);
    t.index = std::move(*index);
    t.calendar = calendars::lookup::center(calendar_code);
    t.spot_lag = days(spot_lag_days);
    t.payment_lag = days(payment_lag_days);
    t.payment_calendar = std::nullopt;
    t.fixed_frequency = fixed_frequency;
    t.roll = time::RollConvention::None;
    t.end_of_month = end_of_month;
    t.date_generation = DateGeneration::Backward;
    t.business_day_convention = convention;
    t.fixed_day_count = fixed_day_count;
    return t;
}

std::expected<MeetingOisTemplate, TemplateError> meeting_ois(std::string_view code,
                                                             std::string_view index_code,
                                                             std::string_view calendar_code,
                                                             time::CentralBank bank,
                                                             time::DayCountFraction fixed_day_count) {
    auto index = detail::overnight_index(index_code, kOvernightMessage);
    if (!index) return std::unexpected(std::move(index).error());
    return MeetingOisTemplate{
        .name = std::string(code),
        .index = std::move(*index),
        .bank = std::move(bank),
        .calendar = calendars::lookup::center(calendar_code),
        .setting = 1,
        .fixed_day_count = fixed_day_count,
    };
}

std::expected<SwapTemplate, TemplateError> ibor_swap(std::string_view code,
                                                     std::string_view index_code,
                                                     std::string_view calendar_code,
                                                     time::DayCountFraction fixed_day_count,
                                                     time::Frequency fixed_frequency,
                                                     time::Frequency float_frequency,
                                                     std::int32_t spot_lag_days, bool end_of_month) {
    auto index = detail::term_index(index_code);
    if (!index) return std::unexpected(std::move(index).error());
    SwapTemplate t;
    t.name = std::string(code);
    t.float_index = std::move(*index);
    t.calendar = calendars::lookup::center(calendar_code);
    t.spot_lag = days(spot_lag_days);
    t.payment_lag = days(0);
    t.payment_calendar = std::nullopt;
    t.fixed_frequency = fixed_frequency;
    t.float_frequency = float_frequency;
    t.roll = time::RollConvention::None;
    t.end_of_month = end_of_month;
    t.date_generation = DateGeneration::Backward;
    t.business_day_convention = MODFOLLOWING;
    t.fixed_day_count = fixed_day_count;
    return t;
}

std::expected<std::string, TemplateError> any_index_name(std::string_view index_code) {
    auto names = detail::rate_index(index_code);
    if (!names) return std::unexpected(std::move(names).error());
    return std::move(names->name);
}

std::expected<TenorBasisTemplate, TemplateError> tenor_basis(std::string_view code,
                                                             std::string_view first_index_code,
                                                             time::Frequency first_frequency) {
    constexpr std::string_view kSecondIndex = "EUR-EURIBOR-3M";
    auto first = any_index_name(first_index_code);
    if (!first) return std::unexpected(std::move(first).error());
    auto second = any_index_name(kSecondIndex);
    if (!second) return std::unexpected(std::move(second).error());
    return TenorBasisTemplate{
        .name = std::string(code),
        .first_leg = basis_leg(std::move(*first), first_index_code, first_frequency),
        .second_leg = basis_leg(std::move(*second), kSecondIndex, F3M),
        .spot_lag = days(2),
    };
}

std::expected<ZcsTemplate, TemplateError> zcs(std::string_view code, std::string_view index_code,
                                              time::Frequency float_frequency) {
    auto index = detail::term_index(index_code);
    if (!index) return std::unexpected(std::move(index).error());
    ZcsTemplate t;
    t.name = std::string(code);
    t.float_index = std::move(*index);
    t.calendar = calendars::lookup::center("EUTA");
    t.spot_lag = days(2);
    t.float_frequency = float_frequency;
    t.roll = time::RollConvention::None;
    t.end_of_month = false;
    t.fixed_compounding = time::AccrualCompounding::Compounded;
    t.business_day_convention = MODFOLLOWING;
    t.fixed_day_count = THIRTY_360;
    t.float_day_count = ACT_360;
    return t;
}

std::expected<OisTemplate, TemplateError> ois_row(std::string_view code) {
    for (const OisRow& r : IRS_OIS) {
        if (r.code == code) return build_ois(r);
    }
    panic("swaption underlying names an OIS row that does not exist");
}

std::expected<SwapTemplate, TemplateError> ibor_row(std::string_view code) {
    for (const IborRow& r : IRS_IBOR) {
        if (r.code == code) return build_ibor(r);
    }
    panic("swaption underlying names an IBOR row that does not exist");
}

}  // namespace irs

}  // namespace zadezozad::templates
