/*
 * Turns a curve role into text: a label joining role and maturity, and one-line or multi-line
 * debug forms that share one table of kind names and leave out a discount role's name.
 */
#include "curves/calibration_core/curve_role.hpp"

#include <fmt/format.h>

#include "core/debug_quote.hpp"

namespace zadezozad::curves {

std::string_view variant_name(CurveRole::Kind kind) {
    switch (kind) {
        case CurveRole::Kind::Discount: return "Discount";
        case CurveRole::Kind::Forward: return "Forward";
        case CurveRole::Kind::Credit: return "Credit";
        case CurveRole::Kind::Repo: return "Repo";
        case CurveRole::Kind::SecuritySpread: return "SecuritySpread";
        case CurveRole::Kind::Inflation: return "Inflation";
    }
    // Reached when the kind matches no case above, so a valid view still comes back.
    return "Discount";
}

std::string quote_label(const CurveRole& role, Date maturity) {
    // Built by appending rather than formatting: a quote ladder labels every row.
    using K = CurveRole::Kind;
    std::string_view prefix;
    switch (role.kind) {
        case K::Discount: prefix = "discount"; break;
        // The prefix stays empty, so a role named ABC gives ABC:date, where a credit role gives
        // credit:ABC:date.
        case K::Forward: break;
        case K::Credit: prefix = "credit:"; break;
        case K::Repo: prefix = "repo:"; break;
        case K::SecuritySpread: prefix = "sec_spread:"; break;
        case K::Inflation: prefix = "inflation:"; break;
    }
    const std::string date = maturity.to_string();
    // A discount role's name is dropped even when set; its prefix has no colon, so the label is
    // discount:date.
    const std::string_view name = role.kind == K::Discount ? std::string_view{} : std::string_view(role.name);
    std::string out;
    // The 1 counts the colon before the date.
    out.reserve(prefix.size() + name.size() + 1 + date.size());
    out.append(prefix).append(name).append(1, ':').append(date);
    return out;
}

std::string CurveRole::debug() const {
    if (kind == Kind::Discount) return "Discount";
    return fmt::format("{}({})", variant_name(kind), core::debug_quote(name));
}

std::string CurveRole::debug_pretty() const {
    if (kind == Kind::Discount) return "Discount";
    return fmt::format("{}(\n    {},\n)", variant_name(kind), core::debug_quote(name));
}

}  // namespace zadezozad::curves
