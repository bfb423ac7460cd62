#include "statics/templates/credit_templates.hpp"

#include <array>
#include <memory>

#include "statics/calendars/weekends_only.hpp"
#include "statics/templates/template_entry.hpp"

namespace zadezozad::templates {

namespace {

struct CreditRow {
    std::string_view entry;
    std::string_view code;
};

constexpr std::array<CreditRow, 1> CREDIT{{{"cds_standard", "CDS-STANDARD"}}};

std::expected<AnyTemplate, TemplateError> build_credit_row(std::size_t) {
    return built_template(credit::cds_standard());
}

constexpr auto CREDIT_ENTRIES = make_template_entries(CREDIT, "credit", &build_credit_row);

CreditIndexTemplate index_family(std::string_view family, std::string_view currency, std::uint32_t anchor_series,
                                 Date anchor_launch) {
    return CreditIndexTemplate{
        .family = std::string(family),
        .currency = std::string(currency),
        .cds = credit::cds_standard(),
        .coupon = 0.01,
        .recovery = 0.4,
        .anchor_series = anchor_series,
        .anchor_launch = anchor_launch,
    };
}

}  // namespace

std::span<const TemplateEntry> credit_entries() { return CREDIT_ENTRIES; }

namespace credit {

CdsTemplate cds_standard() {
    return CdsTemplate{
        .name = "CDS-STANDARD",
        .spot_lag = days(1),
        .second_lag = days(0),
        .calendar = std::make_shared<const calendars::WeekendsOnly>(),
        .second_calendar = std::nullopt,
        .coupon = 0.01,
        .frequency = time::Frequency::Quarterly,
        .roll = time::RollConvention::Imm20,
        .date_generation = DateGeneration::Cds,
        .business_day_convention = time::BusinessDayConvention::Following,
        .day_count = time::DayCountFraction::Act360,
    };
}

// Both families launched a series on 20 September 2025: iTraxx Europe its
// 44th, CDX.NA.IG its 45th.
CreditIndexTemplate itraxx_europe() {
    return index_family("ITRAXX.EUROPE", "EUR", 44, Date::from_ymd(2025, 9, 20).value());
}
CreditIndexTemplate cdx_na_ig() { return index_family("CDX.NA.IG", "USD", 45, Date::from_ymd(2025, 9, 20).value()); }

}  // namespace credit

}  // namespace zadezozad::templates
