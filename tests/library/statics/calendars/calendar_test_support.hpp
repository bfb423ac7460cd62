#pragma once

#include <string_view>
#include <vector>

#include "statics/time/date.hpp"

namespace zadezozad::calendars::testing {

inline Date D(std::string_view text) { return Date::parse(text).value(); }

inline std::vector<Date> Ds(std::initializer_list<std::string_view> texts) {
    std::vector<Date> out;
    for (auto t : texts) out.push_back(D(t));
    return out;
}

}  // namespace zadezozad::calendars::testing
