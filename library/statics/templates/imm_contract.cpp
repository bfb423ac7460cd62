#include "statics/templates/imm_contract.hpp"

#include <fmt/format.h>

#include <optional>
#include <variant>

#include "core/debug_quote.hpp"
#include "statics/templates/template_registry.hpp"
#include "statics/time/ascii_case.hpp"
#include "statics/time/imm.hpp"
#include "statics/templates/template_code_hint.hpp"

namespace zadezozad::templates {

namespace {

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::unexpected<ImmContractError> failure(std::string text) {
    return std::unexpected(ImmContractError{std::move(text)});
}

}  // namespace

bool is_imm_label(std::string_view text) {
    return text.size() == 5 && ascii_letter(text[0]) && ascii_letter(text[1]) && ascii_letter(text[2]) &&
           ascii_digit(text[3]) && ascii_digit(text[4]);
}

std::expected<Date, ImmContractError> imm_contract_date(const FutureTemplate& future, std::string_view code,
                                                        std::string_view label) {
    const std::optional<std::int64_t> months = future.contract_tenor.in_months();
    if (!months || (*months != 1 && *months != 3)) {
        return failure(fmt::format("futures template {} has contract period {} — no IMM cycle (expected 1M or 3M)",
                                   code, future.contract_tenor.to_string()));
    }
    const time::imm::ImmCycle cycle = *months == 1 ? time::imm::ImmCycle::Monthly : time::imm::ImmCycle::Quarterly;
    if (!is_imm_label(time::detail::ascii_upper(label))) {
        return failure(fmt::format("malformed IMM contract label {} (expected MMMYY, e.g. \"DEC27\")",
                                   core::debug_quote(label)));
    }
    auto dates = time::imm::imm_code_to_dates(label, cycle);
    if (!dates) return failure(fmt::format("{} (futures template {})", dates.error().display(), code));
    return dates->labelled;
}

std::expected<Date, ImmContractError> imm_contract_date(std::string_view code, std::string_view label) {
    auto found = registry::lookup(code);
    if (!found) return failure(found.error().display());
    if (!*found) return failure(registry::unknown_code_message(code));
    const auto* future = std::get_if<FutureTemplate>(&**found);
    if (future == nullptr) {
        return failure(fmt::format(
            "IMM contract labels locate rate-future pillars only, and {} is not a futures template", code));
    }
    return imm_contract_date(*future, code, label);
}

}  // namespace zadezozad::templates
