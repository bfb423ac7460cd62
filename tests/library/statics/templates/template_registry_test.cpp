#include <gtest/gtest.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "statics/calendars/lookup.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/templates/credit_templates.hpp"
#include "statics/templates/template_registry.hpp"

namespace zadezozad::templates {
namespace {

// Every calendar code the template tables name; a template's calendar is
// reported by the code whose lookup gives the very same handle.
const std::vector<std::string> kCalendarCodes = {
    "USNY", "EUTA", "GBLO", "JPTO", "CHZU", "CATO", "AUSY", "NZAU", "TRIS", "ZAJO",
    "ILTA", "INMU", "NOOS", "SEST", "MXMC", "CNSH.IB", "SARI", "CNSH.IB,HKHK", "USNY.GOVBOND",
    "USNY,EUTA", "EUTA,USNY", "TRIS,USNY", "BRBD", "GBLO,USNY", "CATO,USNY", "CATO,USNY,GBLO",
    "CNSH.IB,HKHK,USNY", "CZPR,EUTA", "DKCO,USNY", "DKCO", "HKHK,USNY"};

std::string cal(const calendars::CalendarHandle& handle) {
    if (!handle) return "-";
    for (const auto& code : kCalendarCodes) {
        if (calendars::lookup::lookup(code)->get() == handle.get()) return code;
    }
    return fmt::format("<{}>", handle->name());
}

std::string cal(const std::optional<calendars::CalendarHandle>& handle) {
    return handle ? cal(*handle) : "-";
}

std::string lag(const time::Period& p) { return p.to_string(); }

std::string ois_fields(const OisTemplate& t) {
    return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", t.name, t.index.fixing_key,
                       cal(t.calendar), t.fixed_day_count.code(), t.fixed_frequency.code(),
                       t.business_day_convention.code(), lag(t.spot_lag), lag(t.payment_lag),
                       t.end_of_month, text(t.date_generation), t.roll.code(),
                       cal(t.payment_calendar));
}

std::string swap_fields(const SwapTemplate& t) {
    return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", t.name, t.float_index.fixing_key,
                       cal(t.calendar), t.fixed_day_count.code(), t.fixed_frequency.code(),
                       t.float_frequency.code(), t.business_day_convention.code(),
                       lag(t.spot_lag), lag(t.payment_lag), t.end_of_month,
                       text(t.date_generation), t.roll.code(), cal(t.payment_calendar));
}

std::string basis_leg(const TenorBasisLeg& l) {
    return fmt::format("{}/{}/{}/{}/{}/{}/{}", l.index, l.index_code, cal(l.calendar),
                       l.frequency.code(), l.roll.code(), l.business_day_convention.code(),
                       l.day_count.code());
}

std::string xccy_leg(const XccyLegTemplate& l) {
    static constexpr const char* kCoupons[] = {"Fixed", "Overnight", "Term"};
    return fmt::format("{}/{}/{}/{},{},{}/{}/{}/{}/{}/{}/{}", l.currency,
                       kCoupons[static_cast<int>(l.coupon.kind)], l.frequency.code(),
                       lag(l.spot_lag), lag(l.payment_lag), lag(l.fixing_lag), l.end_of_month,
                       l.setting, l.coupon.setting, l.business_day_convention.code(),
                       l.day_count.code(), cal(l.calendar));
}

std::string cds_fields(const CdsTemplate& t) {
    return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", t.name, lag(t.spot_lag), lag(t.second_lag),
                       cal(t.calendar), cal(t.second_calendar), t.coupon, t.frequency.code(),
                       t.roll.code(), text(t.date_generation), t.business_day_convention.code(),
                       t.day_count.code());
}

// kind | template fields, in the column order of the reference tables.
std::string describe(const AnyTemplate& any) {
    const std::string k(kind(any));
    return std::visit(
        [&](const auto& t) -> std::string {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, OisTemplate>) {
                return k + "|" + ois_fields(t);
            } else if constexpr (std::is_same_v<T, SwapTemplate>) {
                return k + "|" + swap_fields(t);
            } else if constexpr (std::is_same_v<T, MeetingOisTemplate>) {
                return fmt::format("{}|{}|{}|{}|{}|{}|{}", k, t.name, t.index.fixing_key,
                                   cal(t.calendar), t.bank.to_string(), t.fixed_day_count.code(),
                                   t.setting);
            } else if constexpr (std::is_same_v<T, TenorBasisTemplate>) {
                return fmt::format("{}|{}|{}|{}", k, t.name, basis_leg(t.first_leg),
                                   basis_leg(t.second_leg));
            } else if constexpr (std::is_same_v<T, ZcsTemplate>) {
                return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", k, t.name,
                                   t.float_index.fixing_key, cal(t.calendar), lag(t.spot_lag),
                                   t.float_frequency.code(), t.roll.code(), t.end_of_month,
                                   time::code(t.fixed_compounding),
                                   t.business_day_convention.code(), t.fixed_day_count.code(),
                                   t.float_day_count.code());
            } else if constexpr (std::is_same_v<T, XccySwapTemplate>) {
                const std::string fx =
                    t.fx_index ? fmt::format("{}/{}/{}/{}", t.fx_index->pair,
                                             t.fx_index->reset_currency, lag(t.fx_index->reset_lag),
                                             cal(t.fx_index->publication_calendar))
                               : "-";
                const std::string mtm =
                    t.mtm_reset ? fmt::format("mtm[{}]", t.mtm_reset->size()) : "-";
                return fmt::format("{}|{}|{}|{}|{}/{}|{}|{}|{}|{}|{}|{}", k, t.name,
                                   xccy_leg(t.first_leg), xccy_leg(t.second_leg), t.csa.currency,
                                   t.csa.index.fixing_key, mtm, fx,
                                   t.non_deliverable.value_or("-"), lag(t.spot_lag), t.setting,
                                   t.quote_on_second_leg);
            } else if constexpr (std::is_same_v<T, FxSwapTemplate>) {
                return fmt::format("{}|{}|{}|{}|{}|{}", k, t.name, t.foreign_ccy, t.collateral_ccy,
                                   cal(t.calendar), t.business_day_convention.code());
            } else if constexpr (std::is_same_v<T, CdsTemplate>) {
                return k + "|" + cds_fields(t);
            } else if constexpr (std::is_same_v<T, CreditIndexTemplate>) {
                return fmt::format("{}|{}|{}|{}|{}|{}", k, t.family, t.currency, t.coupon,
                                   t.recovery, cds_fields(t.cds));
            } else if constexpr (std::is_same_v<T, DepositTemplate>) {
                return fmt::format("{}|{}|{}|{}|{}|{}", k, t.name, t.currency, cal(t.calendar),
                                   t.business_day_convention.code(), t.day_count.code());
            } else if constexpr (std::is_same_v<T, FutureTemplate>) {
                return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", k, t.name, t.index_name,
                                   t.currency, t.contract_tenor.to_string(), cal(t.calendar),
                                   t.contract_notional, t.contract_accrual,
                                   t.business_day_convention.code(), t.day_count.code(),
                                   t.price_point_value());
            } else if constexpr (std::is_same_v<T, FraTemplate>) {
                return fmt::format("{}|{}|{}|{}|{}", k, t.name, t.index.fixing_key, cal(t.calendar),
                                   t.business_day_convention.code());
            } else if constexpr (std::is_same_v<T, TrsTemplate>) {
                return fmt::format("{}|{}|{}|{}|{}|{}|{}", k, t.name, t.currency,
                                   t.funding_index.value_or("-"), t.funding_frequency.code(),
                                   t.fixed_funding, t.setting);
            } else if constexpr (std::is_same_v<T, BondTemplate>) {
                return fmt::format("{}|{}|{}|{}|{}", k, t.name, cal(t.calendar), t.settlement_days,
                                   t.quote_units);
            } else {
                static_assert(std::is_same_v<T, SwaptionTemplate>);
                const std::string underlying = std::visit(
                    [](const auto& u) -> std::string {
                        if constexpr (std::is_same_v<std::decay_t<decltype(u)>, OisTemplate>) {
                            return "ois:" + ois_fields(u);
                        } else {
                            return "irs:" + swap_fields(u);
                        }
                    },
                    t.underlying);
                return fmt::format("{}|{}|{}|{}", k, t.name, t.setting, underlying);
            }
        },
        any);
}

struct Row {
    const char* family;
    const char* entry;
    const char* code;
    const char* expected;  // describe() of the built template
};

// The 63 built-in templates, transcribed from the reference tables.
// clang-format off
const Row kRows[] = {
    // IRS_OIS: name|index key|calendar|fixed dc|fixed freq|bdc|spot|pay|eom|generation|roll|payment calendar
    {"irs", "usd_sofr", "USD-SOFR-OIS", "ois|USD-SOFR-OIS|SOFR|USNY|ACT/360|12M|MODFOLLOWING|2D|2D|false|Backward|NONE|-"},
    {"irs", "eur_estr", "EUR-ESTR-OIS", "ois|EUR-ESTR-OIS|ESTR|EUTA|ACT/360|12M|MODFOLLOWING|2D|1D|false|Backward|NONE|-"},
    {"irs", "gbp_sonia", "GBP-SONIA-OIS", "ois|GBP-SONIA-OIS|SONIA|GBLO|ACT/365.FIXED|12M|MODFOLLOWING|0D|0D|false|Backward|NONE|-"},
    {"irs", "usd_fed_funds", "USD-EFFR-OIS", "ois|USD-EFFR-OIS|EFFR|USNY|ACT/360|12M|MODFOLLOWING|2D|0D|true|Backward|NONE|-"},
    {"irs", "jpy_tona", "JPY-TONA-OIS", "ois|JPY-TONA-OIS|TONA|JPTO|ACT/365.FIXED|12M|MODFOLLOWING|2D|2D|true|Backward|NONE|-"},
    {"irs", "chf_saron", "CHF-SARON-OIS", "ois|CHF-SARON-OIS|SARON|CHZU|ACT/360|12M|MODFOLLOWING|2D|0D|false|Backward|NONE|-"},
    {"irs", "cad_corra", "CAD-CORRA-OIS", "ois|CAD-CORRA-OIS|CORRA|CATO|ACT/365.FIXED|6M|MODFOLLOWING|1D|0D|false|Backward|NONE|-"},
    {"irs", "aud_aonia", "AUD-AONIA-OIS", "ois|AUD-AONIA-OIS|AONIA|AUSY|ACT/365.FIXED|12M|MODFOLLOWING|1D|0D|true|Backward|NONE|-"},
    {"irs", "nzd_nziona", "NZD-NZIONA-OIS", "ois|NZD-NZIONA-OIS|NZIONA|NZAU|ACT/365.FIXED|12M|MODFOLLOWING|2D|0D|false|Backward|NONE|-"},
    {"irs", "try_tlref", "TRY-TLREF-OIS", "ois|TRY-TLREF-OIS|TRY-TLREF|TRIS|ACT/365.FIXED|3M|MODFOLLOWING|1D|0D|true|Backward|NONE|-"},
    {"irs", "zar_zaronia", "ZAR-ZARONIA-OIS", "ois|ZAR-ZARONIA-OIS|ZARONIA|ZAJO|ACT/365.FIXED|12M|MODFOLLOWING|0D|0D|false|Backward|NONE|-"},
    {"irs", "ils_shir", "ILS-SHIR-OIS", "ois|ILS-SHIR-OIS|SHIR|ILTA|ACT/365.FIXED|12M|MODFOLLOWING|2D|0D|true|Backward|NONE|-"},
    {"irs", "inr_overnight", "INR-MIBOR-OIS", "ois|INR-MIBOR-OIS|MIBOR|INMU|ACT/365.FIXED|6M|MODFOLLOWING|1D|0D|false|Backward|NONE|-"},
    {"irs", "nok_nowa", "NOK-NOWA-OIS", "ois|NOK-NOWA-OIS|NOWA|NOOS|ACT/365.FIXED|12M|MODFOLLOWING|2D|0D|false|Backward|NONE|-"},
    {"irs", "sek_swestr", "SEK-SWESTR-OIS", "ois|SEK-SWESTR-OIS|SWESTR|SEST|ACT/360|12M|MODFOLLOWING|2D|0D|false|Backward|NONE|-"},
    {"irs", "mxn_f_tiie", "MXN-F-TIIE-OIS", "ois|MXN-F-TIIE-OIS|F-TIIE|MXMC|ACT/360|28D|FOLLOWING|2D|2D|false|Backward|NONE|-"},
    // IRS_MEETING_OIS: name|index key|calendar|bank|fixed dc|setting
    {"irs", "usd_fomc_meeting_ois", "USD-SOFR-MeetingOIS", "meeting-ois|USD-SOFR-MeetingOIS|SOFR|USNY|FED|ACT/360|1"},
    {"irs", "eur_ecb_meeting_ois", "EUR-ESTR-MeetingOIS", "meeting-ois|EUR-ESTR-MeetingOIS|ESTR|EUTA|ECB|ACT/360|1"},
    {"irs", "gbp_boe_meeting_ois", "GBP-SONIA-MeetingOIS", "meeting-ois|GBP-SONIA-MeetingOIS|SONIA|GBLO|BOE|ACT/365.FIXED|1"},
    // IRS_IBOR: name|index key|calendar|fixed dc|fixed freq|float freq|bdc|spot|pay|eom|generation|roll|payment calendar
    {"irs", "eur_euribor_3m", "EUR-EURIBOR-3M-IRS", "irs|EUR-EURIBOR-3M-IRS|EUR-EURIBOR-3M|EUTA|30/360|12M|3M|MODFOLLOWING|2D|0D|false|Backward|NONE|-"},
    {"irs", "eur_euribor_6m", "EUR-EURIBOR-6M-IRS", "irs|EUR-EURIBOR-6M-IRS|EUR-EURIBOR-6M|EUTA|30/360|12M|6M|MODFOLLOWING|2D|0D|false|Backward|NONE|-"},
    {"irs", "usd_libor", "USD-LIBOR-3M-IRS", "irs|USD-LIBOR-3M-IRS|USD-LIBOR-3M|USNY|30/360|6M|3M|MODFOLLOWING|2D|0D|false|Backward|NONE|-"},
    {"irs", "gbp_libor_3m", "GBP-LIBOR-3M-IRS", "irs|GBP-LIBOR-3M-IRS|GBP-LIBOR-3M|GBLO|ACT/365.FIXED|6M|3M|MODFOLLOWING|0D|0D|false|Backward|NONE|-"},
    {"irs", "jpy_tibor_6m", "JPY-TIBOR-6M-IRS", "irs|JPY-TIBOR-6M-IRS|TIBOR|JPTO|ACT/365.FIXED|6M|6M|MODFOLLOWING|2D|0D|true|Backward|NONE|-"},
    {"irs", "zar_jibar_3m", "ZAR-JIBAR-3M-IRS", "irs|ZAR-JIBAR-3M-IRS|JIBAR|ZAJO|ACT/365.FIXED|3M|3M|MODFOLLOWING|0D|0D|false|Backward|NONE|-"},
    {"irs", "aud_bbsw_6m", "AUD-BBSW-6M-IRS", "irs|AUD-BBSW-6M-IRS|BBSW|AUSY|ACT/365.FIXED|6M|6M|MODFOLLOWING|1D|0D|true|Backward|NONE|-"},
    {"irs", "sar_saibor_3m", "SAR-SAIBOR-3M-IRS", "irs|SAR-SAIBOR-3M-IRS|SAIBOR|SARI|ACT/360|12M|3M|MODFOLLOWING|2D|0D|true|Backward|NONE|-"},
    {"irs", "cnh_hibor_3m", "CNH-HIBOR-3M-IRS", "irs|CNH-HIBOR-3M-IRS|CNH-HIBOR-3M|CNSH.IB,HKHK|ACT/360|3M|3M|MODFOLLOWING|2D|0D|true|Backward|NONE|-"},
    {"irs", "sek_stibor_3m", "SEK-STIBOR-3M-IRS", "irs|SEK-STIBOR-3M-IRS|STIBOR|SEST|ACT/360|12M|3M|MODFOLLOWING|2D|0D|false|Backward|NONE|-"},
    // IRS_OIS_FWD, IRS_IBOR_FWD
    {"irs", "cny_shifon", "CNY-SHIFON-OIS", "ois|CNY-SHIFON-OIS|SHIFON|CNSH.IB|ACT/365.FIXED|ONCE|MODFOLLOWING|0D|0D|false|Forward|NONE|-"},
    {"irs", "cny_shibor_3m", "CNY-SHIBOR-3M-IRS", "irs|CNY-SHIBOR-3M-IRS|SHIBOR|CNSH.IB|ACT/365.FIXED|3M|3M|MODFOLLOWING|1D|0D|false|Forward|NONE|-"},
    // IRS_TENOR_BASIS: name|leg index/code/calendar/freq/roll/bdc/dc x2
    {"irs", "eur_estr_euribor_basis", "EUR-ESTR-EURIBOR-BASIS", "tenor-basis|EUR-ESTR-EURIBOR-BASIS|ESTR/EUR-ESTR/EUTA/3M/NONE/MODFOLLOWING/ACT/360|EURIBOR/EUR-EURIBOR-3M/EUTA/3M/NONE/MODFOLLOWING/ACT/360"},
    {"irs", "eur_euribor_6m_3m_basis", "EUR-EURIBOR-6M-3M-BASIS", "tenor-basis|EUR-EURIBOR-6M-3M-BASIS|EURIBOR/EUR-EURIBOR-6M/EUTA/6M/NONE/MODFOLLOWING/ACT/360|EURIBOR/EUR-EURIBOR-3M/EUTA/3M/NONE/MODFOLLOWING/ACT/360"},
    // IRS_ZCS: name|index key|calendar|spot|float freq|roll|eom|compounding|bdc|fixed dc|float dc
    {"irs", "eur_euribor_3m_zcs", "EUR-EURIBOR-3M-ZCS", "zcs|EUR-EURIBOR-3M-ZCS|EUR-EURIBOR-3M|EUTA|2D|3M|NONE|false|Compounded|MODFOLLOWING|30/360|ACT/360"},
    {"irs", "eur_euribor_1m_zcs", "EUR-EURIBOR-1M-ZCS", "zcs|EUR-EURIBOR-1M-ZCS|EUR-EURIBOR-1M|EUTA|2D|1M|NONE|false|Compounded|MODFOLLOWING|30/360|ACT/360"},
    // XCCY: name|legs (ccy/coupon/freq/lags/eom/setting/coupon setting/bdc/dc/calendar)|csa|mtm|fx spec|nd|spot|setting|quote on second
    {"xccy", "try_usd_ccs", "TRY-USD-CCS", "xccy|TRY-USD-CCS|TRY/Fixed/12M/2D,0D,0D/false/0/0/MODFOLLOWING/ACT/360/TRIS,USNY|USD/Overnight/3M/2D,1D,0D/true/0/0/MODFOLLOWING/ACT/360/TRIS,USNY|USD/SOFR|-|-|-|2D|0|false"},
    {"xccy", "usd_brl_simple_zero", "USD-BRL-ZERO", "xccy|USD-BRL-ZERO|USD/Fixed/ONCE/0D,0D,0D/false/0/0/MODFOLLOWING/ACT/360/BRBD|BRL/Fixed/ONCE/0D,0D,0D/false/0/0/MODFOLLOWING/ACT/360/BRBD|USD/SOFR|-|-|-|2D|1|true"},
    {"xccy", "eur_usd_estr_sofr_basis_q", "EUR-USD-ESTR-SOFR-BASIS", "xccy|EUR-USD-ESTR-SOFR-BASIS|EUR/Overnight/3M/2D,1D,0D/true/0/0/MODFOLLOWING/ACT/360/EUTA,USNY|USD/Overnight/3M/2D,1D,0D/true/0/0/MODFOLLOWING/ACT/360/EUTA,USNY|USD/SOFR|mtm[0]|EURUSD/USD/2D/GBLO|-|2D|0|false"},
    {"xccy", "gbp_usd_sonia_sofr_basis_q", "GBP-USD-SONIA-SOFR-BASIS", "xccy|GBP-USD-SONIA-SOFR-BASIS|GBP/Overnight/3M/2D,1D,0D/true/0/0/MODFOLLOWING/ACT/365.FIXED/GBLO,USNY|USD/Overnight/3M/2D,1D,0D/true/0/0/MODFOLLOWING/ACT/360/GBLO,USNY|USD/SOFR|mtm[0]|GBPUSD/USD/2D/GBLO|-|2D|0|false"},
    {"xccy", "cad_usd_corra_sofr_basis_q", "CAD-USD-CORRA-SOFR-BASIS", "xccy|CAD-USD-CORRA-SOFR-BASIS|CAD/Overnight/3M/2D,1D,0D/true/0/0/MODFOLLOWING/ACT/365.FIXED/CATO,USNY|USD/Overnight/3M/2D,1D,0D/true/0/0/MODFOLLOWING/ACT/360/CATO,USNY|USD/SOFR|mtm[0]|CADUSD/USD/2D/CATO,USNY,GBLO|-|2D|0|false"},
    {"xccy", "cnh_usd_ccs_q", "CNH-USD-CCS", "xccy|CNH-USD-CCS|CNH/Fixed/3M/2D,0D,0D/true/0/0/MODFOLLOWING/ACT/360/CNSH.IB,HKHK,USNY|USD/Overnight/3M/2D,1D,0D/true/0/0/MODFOLLOWING/ACT/360/CNSH.IB,HKHK,USNY|USD/SOFR|-|-|-|2D|0|false"},
    {"xccy", "czk_eur_pribor_euribor_basis_q", "CZK-EUR-PRIBOR-EURIBOR-BASIS", "xccy|CZK-EUR-PRIBOR-EURIBOR-BASIS|CZK/Term/3M/0D,0D,2D/true/0/0/MODFOLLOWING/ACT/360/CZPR,EUTA|EUR/Term/3M/0D,0D,2D/true/0/0/MODFOLLOWING/ACT/360/CZPR,EUTA|EUR/ESTR|mtm[0]|EURCZK/EUR/2D/CZPR,EUTA|-|2D|0|false"},
    {"xccy", "dkk_usd_cibor_sofr_basis_q", "DKK-USD-CIBOR-SOFR-BASIS", "xccy|DKK-USD-CIBOR-SOFR-BASIS|DKK/Term/3M/2D,0D,2D/true/0/0/MODFOLLOWING/ACT/360/DKCO,USNY|USD/Overnight/3M/2D,1D,0D/true/0/0/MODFOLLOWING/ACT/360/DKCO,USNY|USD/SOFR|mtm[0]|USDDKK/USD/2D/DKCO|-|2D|0|false"},
    {"xccy", "hkd_usd_hibor_sofr_basis_q", "HKD-USD-HIBOR-SOFR-BASIS", "xccy|HKD-USD-HIBOR-SOFR-BASIS|HKD/Term/3M/2D,0D,0D/true/0/0/MODFOLLOWING/ACT/365.FIXED/HKHK,USNY|USD/Overnight/3M/2D,1D,0D/true/0/0/MODFOLLOWING/ACT/360/HKHK,USNY|USD/SOFR|-|-|-|2D|0|false"},
    // FXSWAP: name|foreign|collateral|calendar|bdc
    {"fx", "usd_eur_fxswap", "USD-EUR-FXSWAP", "fx|usd_eur_fxswap|USD|EUR|USNY,EUTA|FOLLOWING"},
    {"fx", "eur_usd_fxswap", "EUR-USD-FXSWAP", "fx|eur_usd_fxswap|EUR|USD|EUTA,USNY|FOLLOWING"},
    {"fx", "try_usd_fxswap", "TRY-USD-FXSWAP", "fx|try_usd_fxswap|TRY|USD|TRIS,USNY|FOLLOWING"},
    // CREDIT: name|spot|second lag|calendar|second calendar|coupon|freq|roll|generation|bdc|dc
    {"credit", "cds_standard", "CDS-STANDARD", "credit|CDS-STANDARD|1D|0D|<WeekendsOnly>|-|0.01|3M|IMM20|Cds|FOLLOWING|ACT/360"},
    // MM_DEPOSIT: name|currency|calendar|bdc|dc
    {"mm", "usd_sofr_depo", "USD-SOFR-DEPO", "deposit|USD-SOFR-DEPO|USD|USNY|MODFOLLOWING|ACT/360"},
    {"mm", "eur_estr_depo", "EUR-ESTR-DEPO", "deposit|EUR-ESTR-DEPO|EUR|EUTA|MODFOLLOWING|ACT/360"},
    // MM_FUTURE: name|index name|currency|tenor|calendar|notional|accrual|bdc|dc|price-point value
    {"mm", "usd_sofr_3m_fut", "USD-SOFR-3M-FUT", "future|USD-SOFR-3M-FUT|SOFR|USD|3M|USNY|1000000|0.25|MODFOLLOWING|ACT/360|2500"},
    {"mm", "eur_euribor_3m_fut", "EUR-EURIBOR-3M-FUT", "future|EUR-EURIBOR-3M-FUT|EURIBOR|EUR|3M|EUTA|1000000|0.25|MODFOLLOWING|ACT/360|2500"},
    // MM_FRA: name|index key|calendar|bdc
    {"mm", "eur_euribor_3m_fra", "EUR-EURIBOR-3M-FRA", "fra|EUR-EURIBOR-3M-FRA|EUR-EURIBOR-3M|EUTA|MODFOLLOWING"},
    {"mm", "eur_euribor_6m_fra", "EUR-EURIBOR-6M-FRA", "fra|EUR-EURIBOR-6M-FRA|EUR-EURIBOR-6M|EUTA|MODFOLLOWING"},
    // TRS_TEMPLATES: name|currency|funding index|funding freq|fixed funding|setting
    {"trs", "float_funding", "TRS-FLOAT-FUNDING", "trs|TRS-FLOAT-FUNDING|USD|-|3M|false|0"},
    {"trs", "fixed_funding", "TRS-FIXED-FUNDING", "trs|TRS-FIXED-FUNDING|USD|-|3M|true|0"},
    // BOND_TEMPLATES: name|calendar|settlement days|quote units
    {"bond", "ust", "BOND-UST", "bond|BOND-UST|USNY.GOVBOND|1|0"},
    {"bond", "eur_govt", "BOND-EUR-GOVT", "bond|BOND-EUR-GOVT|EUTA|2|0"},
    {"bond", "corp_us", "BOND-CORP-US", "bond|BOND-CORP-US|USNY|2|0"},
    // SWAPTIONS: name|setting|underlying as its own row
    {"swaption", "usd_sofr", "USD-SOFR-SWAPTION", "swaption|usd_sofr_swaption|0|ois:USD-SOFR-OIS|SOFR|USNY|ACT/360|12M|MODFOLLOWING|2D|2D|false|Backward|NONE|-"},
    {"swaption", "eur_estr", "EUR-ESTR-SWAPTION", "swaption|eur_estr_swaption|0|ois:EUR-ESTR-OIS|ESTR|EUTA|ACT/360|12M|MODFOLLOWING|2D|1D|false|Backward|NONE|-"},
    {"swaption", "gbp_sonia", "GBP-SONIA-SWAPTION", "swaption|gbp_sonia_swaption|0|ois:GBP-SONIA-OIS|SONIA|GBLO|ACT/365.FIXED|12M|MODFOLLOWING|0D|0D|false|Backward|NONE|-"},
    {"swaption", "eur_euribor_6m", "EUR-EURIBOR-6M-SWAPTION", "swaption|eur_euribor_6m_swaption|0|irs:EUR-EURIBOR-6M-IRS|EUR-EURIBOR-6M|EUTA|30/360|12M|6M|MODFOLLOWING|2D|0D|false|Backward|NONE|-"},
};
// clang-format on

TEST(TemplateRegistry, EveryBuiltinRowRoundTripsInRegistryOrder) {
    const auto codes = registry::codes();
    ASSERT_EQ(codes.size(), std::size(kRows));
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const Row& row = kRows[i];
        EXPECT_EQ(codes[i].family, row.family) << row.code;
        EXPECT_EQ(codes[i].name, row.entry) << row.code;
        EXPECT_EQ(codes[i].code, row.code);
        const auto built = registry::lookup(codes[i].code);
        ASSERT_TRUE(built.has_value()) << row.code << ": " << built.error().display();
        ASSERT_TRUE(built->has_value()) << row.code;
        EXPECT_EQ(describe(**built), row.expected) << row.code;
        // The listing names the alternative without building; it must be the built one.
        EXPECT_EQ(codes[i].alternative, (*built)->index()) << row.code;
    }
}

TEST(TemplateRegistry, CodesIgnoreCaseAndNothingElse) {
    for (const char* code : {"usd-sofr-ois", "Usd-Sofr-Ois", "USD-SOFR-OIS", "usd-sofr-meetingois",
                             "cds-standard", "EUR-USD-ESTR-SOFR-BASIS"}) {
        const auto found = registry::lookup(code);
        ASSERT_TRUE(found.has_value() && found->has_value()) << code;
    }
    // The longest code, in lower case, is found like the others.
    const auto longest = registry::lookup("czk-eur-pribor-euribor-basis");
    ASSERT_TRUE(longest.has_value() && longest->has_value());
    const std::string misses[] = {"USD_SOFR_OIS", " USD-SOFR-OIS", "usd_sofr",
                                  "EUR-USD-ESTR-SOFR-BASIS-Q", "ITRAXX.EUROPE", "itraxx.europe",
                                  "CDX.NA.IG", "", std::string("USD-SOFR-OIS\0", 13),
                                  "CZK-EUR-PRIBOR-EURIBOR-BASIS-", std::string(300, 'A')};
    for (const std::string& code : misses) {
        const auto found = registry::lookup(code);
        ASSERT_TRUE(found.has_value()) << code;
        EXPECT_FALSE(found->has_value()) << code;
    }
    // The meeting codes keep their mixed case in the listing.
    EXPECT_EQ(registry::codes()[16].code, "USD-SOFR-MeetingOIS");
    // ... and a code in any case is mapped back to that spelling.
    EXPECT_EQ(registry::registered_code("usd-sofr-MEETINGOIS"), "USD-SOFR-MeetingOIS");
    EXPECT_EQ(registry::registered_code("usd-eur-fxswap"), "USD-EUR-FXSWAP");
    for (const std::string& code : misses) EXPECT_FALSE(registry::registered_code(code).has_value()) << code;
}

TEST(TemplateRegistry, CreditIndexFamiliesCarryTheStandardCds) {
    const std::string standard = describe(AnyTemplate{credit::cds_standard()});
    EXPECT_EQ(describe(AnyTemplate{credit::itraxx_europe()}),
              "credit|ITRAXX.EUROPE|EUR|0.01|0.4|" + standard.substr(std::string("credit|").size()));
    EXPECT_EQ(describe(AnyTemplate{credit::cdx_na_ig()}),
              "credit|CDX.NA.IG|USD|0.01|0.4|" + standard.substr(std::string("credit|").size()));
}

TEST(TemplateRegistry, CopiesShareCalendarsAndOutliveTheirSource) {
    auto source = std::get<OisTemplate>(**registry::lookup("USD-SOFR-OIS"));
    const OisTemplate copy = source;
    EXPECT_EQ(copy.calendar.get(), source.calendar.get());
    EXPECT_EQ(copy.payment_calendar_or_schedule().get(), source.calendar.get());
    source = OisTemplate{};
    const Date july4 = *Date::from_ymd(2024, 7, 4);
    EXPECT_FALSE(copy.calendar->is_business_day(july4));

    OisTemplate with_payment = copy;
    with_payment.payment_calendar = calendars::lookup::lookup("GBLO").value();
    EXPECT_EQ(cal(with_payment.payment_calendar_or_schedule()), "GBLO");
}

TEST(TemplateRegistry, JointCalendarsCloseWhenEitherCentreCloses) {
    const auto hibor = std::get<SwapTemplate>(**registry::lookup("CNH-HIBOR-3M-IRS"));
    const auto usd_eur = std::get<FxSwapTemplate>(**registry::lookup("USD-EUR-FXSWAP"));
    const auto eur_usd = std::get<FxSwapTemplate>(**registry::lookup("EUR-USD-FXSWAP"));
    // Both legs of a cross-currency row hold the row's one joint calendar.
    const auto ccs = std::get<XccySwapTemplate>(**registry::lookup("CNH-USD-CCS"));
    EXPECT_EQ(ccs.first_leg.calendar.get(), ccs.second_leg.calendar.get());
    const auto cnsh = *calendars::lookup::lookup("CNSH.IB");
    const auto hkhk = *calendars::lookup::lookup("HKHK");
    Date d = *Date::from_ymd(2024, 1, 1);
    for (int i = 0; i < 366; ++i, d = *d.add_days(1)) {
        EXPECT_EQ(hibor.calendar->is_business_day(d),
                  cnsh->is_business_day(d) && hkhk->is_business_day(d)) << d.to_string();
        EXPECT_EQ(hibor.float_index.fixing_calendar->is_business_day(d),
                  hibor.calendar->is_business_day(d));
        EXPECT_EQ(usd_eur.calendar->is_business_day(d), eur_usd.calendar->is_business_day(d));
    }
}

TEST(TemplateRegistry, FuturesQuoteRatesAsOneHundredLessPrice) {
    EXPECT_DOUBLE_EQ(future_price_to_rate(96.25), 0.0375);
}

// A user registration that shadows an index code with an index of another
// kind makes the templates on that code fail as values, not as crashes. It
// changes the process for good, so it runs in a child.
TEST(TemplateRegistry, ShadowingAnIndexWithAnotherKindIsAnErrorValue) {
    EXPECT_EXIT(
        {
            auto term = *indices::registry::lookup("EUR-EURIBOR-3M");
            if (!indices::registry::register_index("USD-SOFR", term, true)) std::exit(1);
            auto ois = registry::lookup("usd-sofr-ois");
            if (ois || ois.error().display() !=
                           "template references unknown overnight index code: USD-SOFR") {
                std::exit(2);
            }
            // Eight cross-currency rows and a swaption rest on USD-SOFR too.
            auto ccs = registry::lookup("TRY-USD-CCS");
            if (ccs || ccs.error().display() !=
                           "xccy template references unknown overnight index code: USD-SOFR") {
                std::exit(3);
            }
            if (registry::lookup("USD-SOFR-SWAPTION")) std::exit(4);
            if (!registry::lookup("USD-SOFR-3M-FUT")) std::exit(5);  // any rate index will do
            if (!registry::lookup("EUR-ESTR-OIS")) std::exit(6);
            if (!CsaSpec::from_code("EUR-ESTR")) std::exit(7);
            if (CsaSpec::usd_sofr()) std::exit(8);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CsaSpec, NamesAnOvernightIndexOrFails) {
    const auto sofr = CsaSpec::usd_sofr();
    ASSERT_TRUE(sofr.has_value());
    EXPECT_EQ(sofr->currency, "USD");
    EXPECT_EQ(sofr->index.name, "SOFR");
    const auto estr = CsaSpec::from_code("eur-estr");
    ASSERT_TRUE(estr.has_value());
    EXPECT_EQ(estr->currency, "EUR");
    for (const char* code : {"EUR-EURIBOR-3M", "US-CPI-U", "NOPE", ""}) {
        const auto refused = CsaSpec::from_code(code);
        ASSERT_FALSE(refused.has_value()) << code;
        EXPECT_EQ(refused.error().display(),
                  fmt::format("xccy template references unknown overnight index code: {}", code));
    }
}

}  // namespace
}  // namespace zadezozad::templates
