#pragma once

#include <expected>
#include <optional>

#include "products/any_instrument.hpp"
#include "products/error/product_error.hpp"
#include "products/product_builder.hpp"
#include "statics/templates/fra_template.hpp"
#include "statics/templates/future_template.hpp"
#include "statics/templates/meeting_ois_template.hpp"
#include "statics/templates/ois_template.hpp"
#include "statics/templates/swap_template.hpp"
#include "statics/templates/swaption_template.hpp"
#include "statics/templates/zcs_template.hpp"

// The builders of the interest-rate families: where a product starts and
// ends, which schedule it runs on, and how the template's conventions and the
// deal terms map onto the instruments. None reads market data.
namespace zadezozad::products {

std::expected<AnyInstrument, ProductError> build_ois(const templates::OisTemplate& t, const BuildSpec& spec,
                                                     Date valuation_date);
std::expected<AnyInstrument, ProductError> build_meeting_ois(const templates::MeetingOisTemplate& t,
                                                             const BuildSpec& spec,
                                                             const std::optional<MeetingLocator>& meeting,
                                                             Date valuation_date);
std::expected<AnyInstrument, ProductError> build_vanilla(const templates::SwapTemplate& t, const BuildSpec& spec,
                                                         Date valuation_date);
std::expected<AnyInstrument, ProductError> build_zcs(const templates::ZcsTemplate& t, const BuildSpec& spec,
                                                     Date valuation_date);
std::expected<AnyInstrument, ProductError> build_fra(const templates::FraTemplate& t, const BuildSpec& spec,
                                                     Date valuation_date);
std::expected<AnyInstrument, ProductError> build_rate_future(const templates::FutureTemplate& t,
                                                             const BuildSpec& spec, Date valuation_date);
// A European swaption on the template's swap at par expiring at its start,
// or, with exercise dates, a Bermudan struck at the explicit fixed rate.
std::expected<AnyInstrument, ProductError> build_swaption(const templates::SwaptionTemplate& t, const BuildSpec& spec,
                                                          Date valuation_date);

// Start and maturity of a swap-like product: the effective date verbatim, or
// spot by the spot lag; then the forward start and the tenor, each advanced on
// the calendar under the convention, the tenor to a month end from a month
// end when `end_of_month` (templates::swap_termination). Non-positive tenors
// and dates beyond the calendar's range fail InvalidTenor with the tenor's
// text.
std::expected<std::pair<Date, Date>, ProductError> swap_start_and_maturity(const BuildSpec& spec,
                                                                           Date valuation_date,
                                                                           const time::Period& spot_lag,
                                                                           const calendars::CalendarHandle& calendar,
                                                                           time::BusinessDayConvention convention,
                                                                           bool end_of_month);

}  // namespace zadezozad::products
