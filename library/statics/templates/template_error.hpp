#pragma once

#include <string>

namespace zadezozad::templates {

// Why a template could not be built. The built-in rows always build; this is
// reached when a user registration has shadowed one of their index codes with
// an index of another kind.
struct TemplateError {
    std::string text;
    std::string display() const { return text; }
};

}  // namespace zadezozad::templates
