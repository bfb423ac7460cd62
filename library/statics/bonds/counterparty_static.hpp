#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "statics/bonds/counterparty_type.hpp"
#include "statics/bonds/static_error.hpp"
#include "statics/templates/csa.hpp"

namespace zadezozad::bonds {

// A trading counterparty. Only its collateral agreement reaches pricing: the
// collateral currency picks the discount curve of its trades.
struct CounterpartyStatic {
    std::string acronym;
    std::optional<std::string> parent;
    std::string country;
    std::string internal_rating;
    CounterpartyType counterparty_type = CounterpartyType::Other;
    templates::CsaSpec csa;
};

// The agreement on the overnight index a registry code names (any ASCII case,
// user registrations first): "unknown index code {:?}" or "index {:?} is not
// an overnight index" otherwise.
std::expected<templates::CsaSpec, StaticError> csa_from_code(std::string_view code);

// The built-in overnight code whose index (as the registry resolves it now)
// has the CSA index's name and currency; none for an off-registry index.
std::optional<std::string> csa_code(const templates::CsaSpec& csa);

}  // namespace zadezozad::bonds
