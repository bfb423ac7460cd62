#include "core/panic.hpp"

namespace zadezozad {

void panic(std::string_view message) { throw InternalError(std::string(message)); }

}  // namespace zadezozad
