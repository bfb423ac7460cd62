/*
 * Declares the builders for money market and FX swap templates, each handing back a finished
 * template by value. The two that take an index code return std::expected, so an index that cannot
 * be used comes back as a TemplateError.
 */
#pragma once

#include <expected>
#include <string_view>

#include "statics/calendars/calendar.hpp"
#include "statics/templates/deposit_template.hpp"
#include "statics/templates/fra_template.hpp"
#include "statics/templates/future_template.hpp"
#include "statics/templates/fx_swap_template.hpp"
#include "statics/templates/template_error.hpp"

namespace zadezozad::templates {

namespace mm {

DepositTemplate deposit(std::string_view code, std::string_view currency,
                        std::string_view calendar_code);

// The index is resolved first: a bad index fails before anything else is done.
std::expected<FutureTemplate, TemplateError> rate_future(std::string_view code,
                                                         std::string_view index_code,
                                                         std::string_view calendar_code);

// Takes no calendar code: fra_start and fra_end date the trade on the index's own fixing calendar.
std::expected<FraTemplate, TemplateError> fra(std::string_view code, std::string_view index_code);

}  // namespace mm

namespace fx {

// The calendar comes as a handle, not as a code, so the caller resolves it beforehand.
FxSwapTemplate fx_swap(std::string_view name, std::string_view foreign_ccy,
                       std::string_view collateral_ccy, calendars::CalendarHandle calendar);

}  // namespace fx

}  // namespace zadezozad::templates
