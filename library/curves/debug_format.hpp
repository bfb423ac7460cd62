#pragma once

#include <fmt/format.h>

#include <span>
#include <string>

#include "core/active_real.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::curves {

// Debug forms of the numbers inside curve debug texts: the shortest decimal
// that reads back, with ".0" on whole numbers so that a float never reads as
// an integer.
inline std::string debug_f64(double v) {
    std::string s = fmt::format("{}", v);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

inline std::string debug_f64_list(std::span<const double> values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += debug_f64(values[i]);
    }
    return out + "]";
}

inline std::string debug_active(const ActiveReal& x) {
    return x.has_slot() ? fmt::format("ActiveReal {{ value: {}, slot: {} }}", debug_f64(x.value()), x.slot())
                        : fmt::format("ActiveReal {{ value: {}, slot: None }}", debug_f64(x.value()));
}

inline std::string debug_active_list(std::span<const ActiveReal> values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += debug_active(values[i]);
    }
    return out + "]";
}

inline std::string debug_date_list(std::span<const Date> dates) {
    std::string out = "[";
    for (std::size_t i = 0; i < dates.size(); ++i) {
        if (i) out += ", ";
        out += dates[i].to_string();
    }
    return out + "]";
}

}  // namespace zadezozad::curves
