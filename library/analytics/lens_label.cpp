#include "analytics/lens_label.hpp"

#include <fmt/format.h>

namespace zadezozad::analytics {

LensLabel LensLabel::of_pillar(const market::CurveId& curve, Date date) {
    using C = market::CurveId::Kind;
    switch (curve.kind) {
        case C::Discount: return discount(date);
        case C::Projection: return dated(Kind::Projection, curve.name, date);
        case C::Credit: return dated(Kind::Credit, curve.name, date);
        case C::Repo: return dated(Kind::Repo, curve.name, date);
        case C::SecuritySpread: return dated(Kind::SecSpread, curve.name, date);
        case C::Inflation: return dated(Kind::Inflation, curve.name, date);
    }
    return discount(date);
}

std::string LensLabel::to_string() const {
    const std::string day = date.to_string();
    switch (kind) {
        case Kind::Discount: return fmt::format("discount:{}", day);
        case Kind::Projection: return fmt::format("{}:{}", name, day);
        case Kind::Credit: return fmt::format("credit:{}:{}", name, day);
        case Kind::Repo: return fmt::format("repo:{}:{}", name, day);
        case Kind::SecSpread: return fmt::format("sec_spread:{}:{}", name, day);
        case Kind::Inflation: return fmt::format("inflation:{}:{}", name, day);
        case Kind::Name: return name;
    }
    return name;
}

bool operator==(const LensLabel& a, const LensLabel& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case LensLabel::Kind::Name: return a.name == b.name;
        case LensLabel::Kind::Discount: return a.date == b.date;
        default: return a.name == b.name && a.date == b.date;
    }
}

}  // namespace zadezozad::analytics
