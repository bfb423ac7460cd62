#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "curves/inflation/inflation_curve.hpp"
#include "instruments/rates/bonds/inflation_linked_bond.hpp"
#include "market/fixing_store.hpp"
#include "statics/bonds/price_basis.hpp"
#include "statics/calendars/calendar.hpp"

namespace zadezozad::instruments {

// Why a linker's street analytics refuse.
struct LinkerAnalyticsError {
    enum class Kind : std::uint8_t {
        NoStreetConvention,  // code: the calc type, when the static has one
        WrongFamily,         // family: the entry point's; convention: the bond's
        MissingIndexData,    // what: the entry point needing it
        // A search whose target no yield in its bracket reaches, a settlement
        // outside the schedule, a date step out of range, a twin's refusal.
        Failed,
    };
    Kind kind = Kind::Failed;
    std::optional<std::uint16_t> code;
    std::string family;
    std::optional<bonds::LinkerConvention> convention;
    std::string text;

    static LinkerAnalyticsError no_convention(std::optional<std::uint16_t> code);
    static LinkerAnalyticsError wrong_family(std::string_view family, bonds::LinkerConvention convention);
    static LinkerAnalyticsError missing_index_data(std::string_view what);
    static LinkerAnalyticsError failed(std::string text) { return {Kind::Failed, {}, {}, {}, std::move(text)}; }
    std::string display() const;
};

// One row of the ANBIMA quotation chain: a flow left after settlement.
struct AnbimaFlow {
    std::int64_t business_days = 0;
    double cash_flow = 0.0;  // per 100
    Date date;
    double time = 0.0;  // business days / 252, truncated to 14 decimals
};

struct AnbimaParcel {
    Date date;
    std::int64_t business_days = 0;
    double present_value = 0.0;
};

struct AnbimaQuote {
    double cotacao = 0.0;
    double price = 0.0;
    std::vector<AnbimaParcel> parcels;
};

struct UkDmoSnapshot {
    double r_over_s = 0.0;
    std::size_t n = 0;
    double u = 0.0;
    double u_pow = 0.0;
    double a = 0.0;
    double coupon = 0.0;
    double d1 = 0.0;
    double d2 = 0.0;
    double last_coupon = 0.0;
    double redemption = 0.0;
};

struct AustralianSnapshot {
    double f_over_d = 0.0;
    double g = 0.0;
    double kt_adjusted = 0.0;
    std::size_t n = 0;
    bool ex_interest = false;
};

// Index data of one computation: prints first (optional), then the curve.
struct LinkerIndexData {
    const market::FixingStore* store = nullptr;
    const curves::InflationCurve& curve;
    // A month whose print is due and not stored is projected off the curve
    // instead of refused.
    bool allow_projected_past_resets = false;
    // The date the data is valued as of (the curve's reference date when
    // absent): a month not yet past that the curve does not reach is refused
    // as such, not as a past reset.
    std::optional<Date> valuation_date;
};

// The market street analytics of inflation-linked bonds, on plain doubles.
// Each entry point first checks that the bond's convention belongs to its
// family. Searches report a target their bracket cannot reach.
namespace linker {

// The settlement index ratio with the market's observation and rounding.
std::expected<double, LinkerAnalyticsError> index_ratio(const InflationLinkedBond& bond, Date settlement,
                                                        const LinkerIndexData& data);

struct Invoice {
    double index_ratio = 0.0;
    double clean = 0.0;
    double accrued = 0.0;
    double dirty = 0.0;
};
// TIPS, RRB and gilts on a lag under 8 months: the real clean and accrued indexed.
std::expected<Invoice, LinkerAnalyticsError> invoice(const InflationLinkedBond& bond, double real_clean,
                                                     Date settlement, const LinkerIndexData& data);

// Real-yield family. `data` is needed only for 8-month gilts' money prices.
std::expected<double, LinkerAnalyticsError> real_price_from_yield(const InflationLinkedBond& bond, double real_yield,
                                                                  Date settlement, bonds::PriceBasis basis,
                                                                  const LinkerIndexData* data,
                                                                  std::optional<double> assumed_inflation);
std::expected<double, LinkerAnalyticsError> real_yield_from_price(const InflationLinkedBond& bond, double real_clean,
                                                                  Date settlement, const LinkerIndexData* data,
                                                                  std::optional<double> assumed_inflation);

// UK DMO.
std::optional<UkDmoSnapshot> uk_dmo_snapshot(const InflationLinkedBond& bond, Date settlement,
                                             const LinkerIndexData& data, double inflation);
std::expected<double, LinkerAnalyticsError> uk_money_dirty_from_real_yield(const InflationLinkedBond& bond,
                                                                           Date settlement, const LinkerIndexData& data,
                                                                           std::optional<double> assumed_inflation,
                                                                           double real_yield);
std::expected<double, LinkerAnalyticsError> uk_money_accrued(const InflationLinkedBond& bond, Date settlement,
                                                             const LinkerIndexData& data,
                                                             std::optional<double> assumed_inflation);
std::expected<double, LinkerAnalyticsError> uk_real_yield_from_money_dirty(const InflationLinkedBond& bond,
                                                                           Date settlement, const LinkerIndexData& data,
                                                                           std::optional<double> assumed_inflation,
                                                                           double money_dirty);

// ANBIMA (NTN-B).
std::expected<double, LinkerAnalyticsError> anbima_vna(const InflationLinkedBond& bond, Date date,
                                                       const LinkerIndexData& data);
std::vector<AnbimaFlow> anbima_snapshot(const InflationLinkedBond& bond, Date settlement,
                                        const calendars::Calendar& calendar);
std::expected<AnbimaQuote, LinkerAnalyticsError> anbima_price(const InflationLinkedBond& bond, double tir,
                                                              Date settlement, double vna,
                                                              const calendars::Calendar& calendar);
std::expected<double, LinkerAnalyticsError> anbima_yield_from_price(const InflationLinkedBond& bond, double price,
                                                                    Date settlement, double vna,
                                                                    const calendars::Calendar& calendar);

// Australian capital-indexed (AOFM, Kt). Nothing when the settlement lies in
// no interest period; a missing print before the curve's base is refused.
std::expected<std::optional<AustralianSnapshot>, LinkerAnalyticsError> australian_snapshot(
    const InflationLinkedBond& bond, Date settlement, const LinkerIndexData& data, double kt);
std::expected<double, LinkerAnalyticsError> australian_price_from_real_yield(const InflationLinkedBond& bond,
                                                                             double real_yield, Date settlement,
                                                                             double kt, const LinkerIndexData& data);
std::expected<double, LinkerAnalyticsError> australian_real_yield_from_price(const InflationLinkedBond& bond,
                                                                             double price, Date settlement, double kt,
                                                                             const LinkerIndexData& data);

}  // namespace linker

}  // namespace zadezozad::instruments
