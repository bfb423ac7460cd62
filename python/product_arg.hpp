#pragma once

#include <nanobind/nanobind.h>

#include <memory>
#include <string_view>

#include "products/product_builder.hpp"

namespace zadezozad::py {

// The library builder of a Python `Product`, converted once from its stored
// terms (a conversion failure raises KorvaneError with its text); any other
// object raises TypeError naming `name`. The product bindings define it.
std::shared_ptr<const products::ProductBuilder> product_builder_arg(nanobind::handle obj, std::string_view name);

}  // namespace zadezozad::py
