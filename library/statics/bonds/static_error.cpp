#include "statics/bonds/static_error.hpp"

#include <fmt/format.h>

#include "core/debug_f64.hpp"

namespace zadezozad::bonds {

StaticError StaticError::not_finite(std::string_view name, double value) {
    return StaticError{fmt::format("{} must be finite, got {}", name, core::debug_f64(value))};
}

}  // namespace zadezozad::bonds
