#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cashflows/cashflow_items.hpp"
#include "cashflows/direction.hpp"
#include "curves/yield_curve.hpp"
#include "market/fixing_source.hpp"

namespace zadezozad::cashflows {

// The reported currency of a custom or multi leg: one code, or "MULTI" when
// the constituents disagree. Amounts are never converted.
class Ccy {
public:
    static Ccy single(std::string_view code);
    static Ccy multi() { return Ccy(); }

    bool is_multi() const { return multi_; }
    // The three characters (bytes that are not text replaced), or "MULTI".
    std::string code() const;
    friend bool operator==(const Ccy&, const Ccy&) = default;

private:
    Ccy() = default;
    bool multi_ = true;
    std::array<unsigned char, 3> bytes_{};
};

// The per-index projection curves of a multi-curve valuation: floating
// coupons look their index key up (byte for byte), everything else and every
// miss projects on the fallback.
struct ForwardCurves {
    std::map<std::string, curves::SharedCurve, std::less<>> curves;
    const curves::YieldCurve* fallback = nullptr;
};

// A leg of explicit items in one currency, kept in payment-date order.
class CustomLeg {
public:
    CustomLeg(std::vector<AnyCashflow> items, Ccy currency, Direction direction);

    const std::vector<AnyCashflow>& items() const { return items_; }
    const Ccy& currency() const { return currency_; }
    Direction direction() const { return direction_; }

    // Σ item values over the items not yet paid (a payment on the reference
    // date counts with DF 1), negated for a paid leg.
    ActiveReal npv(const curves::YieldCurve& discount, const curves::YieldCurve* projection,
                   const market::FixingSource* fixings) const;
    ActiveReal npv_multi(const curves::YieldCurve& discount, const ForwardCurves& forwards,
                         const market::FixingSource* fixings) const;

private:
    std::vector<AnyCashflow> items_;
    Ccy currency_;
    Direction direction_;
};

// Several custom legs valued together, each with its own side; the currency
// is the legs' common one, else "MULTI" (also for no legs).
class MultiLeg {
public:
    explicit MultiLeg(std::vector<CustomLeg> legs);

    const std::vector<CustomLeg>& legs() const { return legs_; }
    const Ccy& currency() const { return currency_; }

    ActiveReal npv_multi(const curves::YieldCurve& discount, const ForwardCurves& forwards,
                         const market::FixingSource* fixings) const;

private:
    std::vector<CustomLeg> legs_;
    Ccy currency_;
};

}  // namespace zadezozad::cashflows
