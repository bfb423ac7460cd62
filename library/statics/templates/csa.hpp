#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "statics/indices/overnight_index.hpp"
#include "statics/templates/template_error.hpp"

namespace zadezozad::templates {

// A collateral agreement: the collateral currency and the overnight rate the
// collateral earns. Cross-currency templates and counterparty records carry it.
struct CsaSpec {
    std::string currency;  // equal to the index's currency
    indices::OvernightIndex index;

    // The agreement on the overnight index a registry code names. Codes come
    // from users too (counterparty records), so any other outcome is an error.
    static std::expected<CsaSpec, TemplateError> from_code(std::string_view index_code);

    // USD collateral earning SOFR.
    static std::expected<CsaSpec, TemplateError> usd_sofr();
};

}  // namespace zadezozad::templates
