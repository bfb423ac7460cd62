#pragma once

#include "statics/templates/cds_template.hpp"

namespace zadezozad::templates::credit {

// The standard ISDA single-name conventions ("CDS-STANDARD"). Each call makes
// a new WeekendsOnly calendar handle.
CdsTemplate cds_standard();

CreditIndexTemplate itraxx_europe();
CreditIndexTemplate cdx_na_ig();

}  // namespace zadezozad::templates::credit
