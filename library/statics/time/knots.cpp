#include "statics/time/knots.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/debug_quote.hpp"

namespace zadezozad::time {

std::string CentralBank::to_string() const {
    switch (tag_) {
        case Fed: return "FED";
        case Ecb: return "ECB";
        case Boe: return "BOE";
        case Other: return name_;
    }
    return name_;
}

std::string CentralBank::debug() const {
    switch (tag_) {
        case Fed: return "Fed";
        case Ecb: return "Ecb";
        case Boe: return "Boe";
        case Other: return fmt::format("Other({})", core::debug_quote(name_));
    }
    return {};
}

std::string MeetingId::debug() const {
    return fmt::format("MeetingId {{ bank: {}, date: {} }}", bank.debug(), date.to_string());
}

std::string KnotKind::debug() const {
    if (const auto* meeting = std::get_if<MeetingId>(&value)) return fmt::format("Meeting({})", meeting->debug());
    return is_turn() ? "Turn" : "Anonymous";
}

namespace meetings {

std::vector<KnottedDate> sort_dedup(std::vector<KnottedDate> knots) {
    std::stable_sort(knots.begin(), knots.end(),
                     [](const KnottedDate& a, const KnottedDate& b) { return a.date < b.date; });
    const auto last = std::unique(knots.begin(), knots.end(),
                                  [](const KnottedDate& a, const KnottedDate& b) { return a.date == b.date; });
    knots.erase(last, knots.end());
    return knots;
}

}  // namespace meetings

}  // namespace zadezozad::time
