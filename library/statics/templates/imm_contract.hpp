#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "statics/templates/future_template.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::templates {

// Why an IMM contract label could not be placed on a futures strip.
struct ImmContractError {
    std::string text;
    std::string display() const { return text; }
};

// Three ASCII letters of either case and two ASCII digits, exactly five bytes
// ("DEC27", "mar28"); the month name is not checked.
bool is_imm_label(std::string_view text);

// The reference-period start of the contract a label such as "DEC27" names on
// the strip of a futures template: the third Wednesday of the labelled month
// of 2000 + YY. A 1M contract period trades every month, a 3M period only
// March, June, September and December; `code` names the template in messages.
std::expected<Date, ImmContractError> imm_contract_date(const FutureTemplate& future, std::string_view code,
                                                        std::string_view label);

// The same for the futures template a registry code names. The template and
// its cycle are checked before the label.
std::expected<Date, ImmContractError> imm_contract_date(std::string_view code, std::string_view label);

}  // namespace zadezozad::templates
