#include "cashflows/custom_leg.hpp"

#include <algorithm>

#include "cashflows/any_cashflow.hpp"

namespace zadezozad::cashflows {

Ccy Ccy::single(std::string_view code) {
    Ccy c;
    c.multi_ = false;
    for (std::size_t i = 0; i < 3 && i < code.size(); ++i) c.bytes_[i] = static_cast<unsigned char>(code[i]);
    return c;
}

std::string Ccy::code() const {
    if (multi_) return "MULTI";
    std::string out;
    for (unsigned char b : bytes_) {
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not text on its own
        }
    }
    return out;
}

CustomLeg::CustomLeg(std::vector<AnyCashflow> items, Ccy currency, Direction direction)
    : items_(std::move(items)), currency_(currency), direction_(direction) {
    std::stable_sort(items_.begin(), items_.end(), [](const AnyCashflow& a, const AnyCashflow& b) {
        return payment_date(a) < payment_date(b);
    });
}

namespace {

template <class ProjectionOf>
ActiveReal sum_items(const std::vector<AnyCashflow>& items, const curves::YieldCurve& discount,
                     const market::FixingSource* fixings, Direction direction, ProjectionOf&& projection_of) {
    const Date reference = discount.reference_date();
    ActiveReal total(0.0);
    for (const AnyCashflow& item : items) {
        // Flows paid before the reference date have been paid.
        if (payment_date(item) < reference) continue;
        total = total + npv(item, discount, projection_of(item), fixings);
    }
    return direction == Direction::Pay ? -total : total;
}

}  // namespace

ActiveReal CustomLeg::npv(const curves::YieldCurve& discount, const curves::YieldCurve* projection,
                          const market::FixingSource* fixings) const {
    const curves::YieldCurve* curve = projection != nullptr ? projection : &discount;
    return sum_items(items_, discount, fixings, direction_, [&](const AnyCashflow&) { return curve; });
}

ActiveReal CustomLeg::npv_multi(const curves::YieldCurve& discount, const ForwardCurves& forwards,
                                const market::FixingSource* fixings) const {
    const curves::YieldCurve* fallback = forwards.fallback != nullptr ? forwards.fallback : &discount;
    return sum_items(items_, discount, fixings, direction_, [&](const AnyCashflow& item) -> const curves::YieldCurve* {
        if (forwards.curves.empty()) return fallback;
        const std::string* key = nullptr;
        if (const auto* ibor = std::get_if<IborCoupon>(&item)) key = &ibor->index;
        if (const auto* on = std::get_if<OvernightCompoundedCoupon>(&item)) key = &on->index;
        if (key == nullptr) return fallback;
        auto found = forwards.curves.find(*key);
        return found != forwards.curves.end() && found->second ? found->second.get() : fallback;
    });
}

MultiLeg::MultiLeg(std::vector<CustomLeg> legs) : legs_(std::move(legs)), currency_(Ccy::multi()) {
    if (legs_.empty()) return;
    const Ccy first = legs_.front().currency();
    const bool same = std::all_of(legs_.begin(), legs_.end(),
                                  [&](const CustomLeg& leg) { return !leg.currency().is_multi() && leg.currency() == first; });
    if (same) currency_ = first;
}

ActiveReal MultiLeg::npv_multi(const curves::YieldCurve& discount, const ForwardCurves& forwards,
                               const market::FixingSource* fixings) const {
    ActiveReal total(0.0);
    for (const CustomLeg& leg : legs_) total = total + leg.npv_multi(discount, forwards, fixings);
    return total;
}

}  // namespace zadezozad::cashflows
