#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace zadezozad {

// Thrown only for a broken invariant of our own code. Input that a caller can
// reach is reported as an error value, never through this exception; the
// binding turns it into the module's panic exception.
class InternalError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

[[noreturn]] void panic(std::string_view message);

}  // namespace zadezozad
