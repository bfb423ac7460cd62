#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "statics/templates/meeting_ois_template.hpp"
#include "statics/templates/ois_template.hpp"
#include "statics/templates/swap_template.hpp"
#include "statics/templates/template_error.hpp"
#include "statics/templates/tenor_basis_template.hpp"
#include "statics/templates/zcs_template.hpp"

// Builders of the single-currency swap templates. Index codes are resolved
// through the index registry at build time, so a user index registered under
// a built-in code is picked up; calendar codes are the library's own.
namespace zadezozad::templates::irs {

std::expected<OisTemplate, TemplateError> ois(std::string_view code, std::string_view index_code,
                                              std::string_view calendar_code,
                                              time::DayCountFraction fixed_day_count,
                                              time::Frequency fixed_frequency,
                                              time::BusinessDayConvention convention,
                                              std::int32_t spot_lag_days,
                                              std::int32_t payment_lag_days, bool end_of_month);

std::expected<MeetingOisTemplate, TemplateError> meeting_ois(std::string_view code,
                                                             std::string_view index_code,
                                                             std::string_view calendar_code,
                                                             time::CentralBank bank,
                                                             time::DayCountFraction fixed_day_count);

std::expected<SwapTemplate, TemplateError> ibor_swap(std::string_view code,
                                                     std::string_view index_code,
                                                     std::string_view calendar_code,
                                                     time::DayCountFraction fixed_day_count,
                                                     time::Frequency fixed_frequency,
                                                     time::Frequency float_frequency,
                                                     std::int32_t spot_lag_days, bool end_of_month);

std::expected<TenorBasisTemplate, TemplateError> tenor_basis(std::string_view code,
                                                             std::string_view first_index_code,
                                                             time::Frequency first_frequency);

// The own name of the overnight or term index a code names.
std::expected<std::string, TemplateError> any_index_name(std::string_view index_code);

std::expected<ZcsTemplate, TemplateError> zcs(std::string_view code, std::string_view index_code,
                                              time::Frequency float_frequency);

// The registry's rows, built exactly as the registry builds them.
std::expected<OisTemplate, TemplateError> ois_row(std::string_view code);
std::expected<SwapTemplate, TemplateError> ibor_row(std::string_view code);

}  // namespace zadezozad::templates::irs
