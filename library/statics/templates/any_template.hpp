#pragma once

#include <string_view>
#include <variant>

#include "statics/templates/bond_template.hpp"
#include "statics/templates/cds_template.hpp"
#include "statics/templates/deposit_template.hpp"
#include "statics/templates/fra_template.hpp"
#include "statics/templates/future_template.hpp"
#include "statics/templates/fx_swap_template.hpp"
#include "statics/templates/meeting_ois_template.hpp"
#include "statics/templates/ois_template.hpp"
#include "statics/templates/swap_template.hpp"
#include "statics/templates/swaption_template.hpp"
#include "statics/templates/tenor_basis_template.hpp"
#include "statics/templates/trs_template.hpp"
#include "statics/templates/xccy_swap_template.hpp"
#include "statics/templates/zcs_template.hpp"

namespace zadezozad::templates {

// Every kind of instrument template, in the designed order.
using AnyTemplate =
    std::variant<OisTemplate, MeetingOisTemplate, SwapTemplate, ZcsTemplate, XccySwapTemplate,
                 FxSwapTemplate, CdsTemplate, CreditIndexTemplate, DepositTemplate, FutureTemplate,
                 FraTemplate, TenorBasisTemplate, TrsTemplate, BondTemplate, SwaptionTemplate>;

// "ois", "meeting-ois", "irs", "zcs", "xccy", "fx", "credit" (CDS and credit
// index alike), "deposit", "future", "fra", "tenor-basis", "trs", "bond",
// "swaption".
std::string_view kind(const AnyTemplate& t);

// The template's `name`, or the family of a credit index template.
std::string_view template_name(const AnyTemplate& t);

}  // namespace zadezozad::templates
