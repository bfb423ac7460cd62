#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "statics/bonds/bond_calc_mode.hpp"
#include "statics/bonds/coupon_type.hpp"
#include "statics/bonds/ex_div_rule.hpp"
#include "statics/bonds/indexation_style.hpp"
#include "statics/bonds/seniority.hpp"
#include "statics/bonds/yield_convention.hpp"
#include "statics/indices/ibor_index.hpp"
#include "statics/time/date.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "statics/time/frequency.hpp"

// The reference-data records of bonds as a security master holds them. They
// are plain data: nothing here prices, and cross-field checks (a calc type of
// the wrong kind, a floor on an interest-indexed linker) belong to the layer
// that materialises a priceable bond.
namespace zadezozad::bonds {

enum class CallabilityType : std::uint8_t { Call, Put };

struct CleanPrice {
    double price = 0.0;  // per 100 of face
    friend bool operator==(const CleanPrice&, const CleanPrice&) = default;
};
struct DirtyPrice {
    double price = 0.0;
    friend bool operator==(const DirtyPrice&, const DirtyPrice&) = default;
};
struct MakeWhole {
    std::string benchmark;
    double spread_bp = 0.0;  // 25.0 is 25 basis points
    friend bool operator==(const MakeWhole&, const MakeWhole&) = default;
};
using CallPrice = std::variant<CleanPrice, DirtyPrice, MakeWhole>;

// One embedded call or put right.
struct Callability {
    CallabilityType kind = CallabilityType::Call;
    Date date;
    CallPrice price;

    // `Callability(kind="Call", date=2030-06-15, price=Clean(101.0))`
    std::string debug() const;
    friend bool operator==(const Callability&, const Callability&) = default;
};

// A fixed-coupon bond; also the carrier of callable and payment-in-kind bonds.
struct BondStatic {
    std::string instrument_id;
    std::string currency;
    double coupon_rate = 0.0;
    CouponType coupon_type = CouponType::Fixed;
    time::DayCountFraction day_count = time::DayCountFraction::Act360;
    time::Frequency payment_frequency = time::Frequency::Annual;
    double face_amount = 100.0;
    Date issue;
    Date maturity;
    std::optional<Seniority> seniority;
    std::vector<Callability> call_put_schedule;
    std::optional<std::string> credit_entity;
    YieldConvention yield_convention = YieldConvention::Default;
    std::optional<ExDivRule> ex_div;
    std::optional<std::uint16_t> calc_type;
    std::optional<std::uint16_t> coupon_step_days;
    std::optional<std::string> repo_group;
    std::optional<std::vector<std::pair<Date, Date>>> ex_div_dates;  // (coupon, ex-dividend)
    std::uint16_t settlement_days = 0;
    bool pays_in_kind = false;
    std::optional<BondCalcMode> calc_mode;
    bool end_of_month = false;
    std::optional<std::vector<Date>> schedule_override;  // unadjusted boundaries

    friend bool operator==(const BondStatic&, const BondStatic&) = default;
};

// A floating-rate note on a term index; its currency is the index's.
struct FloatingBondStatic {
    std::string instrument_id;
    indices::IborIndex index;
    double quoted_margin = 0.0;
    double gearing = 1.0;
    std::uint16_t fixing_lag = 0;
    double face_amount = 100.0;
    Date issue;
    Date maturity;
    std::optional<Seniority> seniority;
    std::optional<std::string> credit_entity;
    std::optional<std::uint16_t> calc_type;
    std::optional<std::uint16_t> coupon_step_days;
    std::optional<std::string> repo_group;

    friend bool operator==(const FloatingBondStatic& a, const FloatingBondStatic& b);
};

// An inflation-linked bond (a linker) on a named price index.
struct InflationBondStatic {
    std::string instrument_id;
    std::string currency;
    std::string index;  // the price index's name, e.g. "US-CPI"
    double base_index = 0.0;
    double real_coupon = 0.0;
    std::uint32_t indexation_lag_months = 0;
    time::DayCountFraction day_count = time::DayCountFraction::ActActIcma;
    time::Frequency payment_frequency = time::Frequency::SemiAnnual;
    double face_amount = 100.0;
    Date issue;
    Date maturity;
    std::optional<Seniority> seniority;
    std::optional<std::string> credit_entity;
    std::optional<std::uint16_t> calc_type;
    std::optional<ExDivRule> ex_div;
    IndexationStyle indexation_style = IndexationStyle::CapitalIndexed;
    std::optional<bool> redemption_floor;  // none: the linker convention decides
    std::optional<std::string> repo_group;

    friend bool operator==(const InflationBondStatic&, const InflationBondStatic&) = default;
};

// Two term indices with the whole definition equal: name, currency, fixing
// key, tenor as written (12M is not 1Y), calendar, lag and conventions. A
// name alone never decides, since a user index may reuse a built-in name.
bool same_definition(const indices::IborIndex& a, const indices::IborIndex& b);

}  // namespace zadezozad::bonds
