#include "statics/bonds/bond_static.hpp"

#include <fmt/format.h>

#include "core/debug_f64.hpp"
#include "core/debug_quote.hpp"

namespace zadezozad::bonds {

std::string Callability::debug() const {
    std::string price_text;
    if (const auto* clean = std::get_if<CleanPrice>(&price)) {
        price_text = fmt::format("Clean({})", core::debug_f64(clean->price));
    } else if (const auto* dirty = std::get_if<DirtyPrice>(&price)) {
        price_text = fmt::format("Dirty({})", core::debug_f64(dirty->price));
    } else {
        const auto& mw = std::get<MakeWhole>(price);
        price_text = fmt::format("MakeWhole {{ benchmark: {}, spread_bp: {} }}", core::debug_quote(mw.benchmark),
                                 core::debug_f64(mw.spread_bp));
    }
    return fmt::format("Callability(kind={}, date={}, price={})",
                       kind == CallabilityType::Call ? "\"Call\"" : "\"Put\"", date.to_string(), price_text);
}

bool same_definition(const indices::IborIndex& a, const indices::IborIndex& b) {
    const auto calendar_name = [](const indices::IborIndex& i) {
        return i.fixing_calendar ? std::string(i.fixing_calendar->name()) : std::string();
    };
    return a.name == b.name && a.currency == b.currency && a.fixing_key == b.fixing_key &&
           a.tenor.multiplier() == b.tenor.multiplier() && a.tenor.unit() == b.tenor.unit() &&
           a.fixing_lag == b.fixing_lag && a.end_of_month == b.end_of_month &&
           a.business_day_convention == b.business_day_convention && a.day_count == b.day_count &&
           calendar_name(a) == calendar_name(b);
}

bool operator==(const FloatingBondStatic& a, const FloatingBondStatic& b) {
    return a.instrument_id == b.instrument_id && same_definition(a.index, b.index) &&
           a.quoted_margin == b.quoted_margin && a.gearing == b.gearing && a.fixing_lag == b.fixing_lag &&
           a.face_amount == b.face_amount && a.issue == b.issue && a.maturity == b.maturity &&
           a.seniority == b.seniority && a.credit_entity == b.credit_entity && a.calc_type == b.calc_type &&
           a.coupon_step_days == b.coupon_step_days && a.repo_group == b.repo_group;
}

}  // namespace zadezozad::bonds
