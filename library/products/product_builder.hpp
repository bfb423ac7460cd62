#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "instruments/rates/swaps/swap_side.hpp"
#include "market/market_context.hpp"
#include "products/any_instrument.hpp"
#include "products/error/product_error.hpp"
#include "statics/fx/exchange_rate.hpp"
#include "statics/templates/any_template.hpp"

namespace zadezozad::products {

// Where a meeting-dated OIS accrues: the n-th meeting after the valuation
// date (1-based), a seeded meeting date, or an explicit window.
struct MeetingOrdinal {
    std::uint32_t n = 0;
};
struct MeetingOnDate {
    Date date;
};
struct MeetingWindow {
    Date start;
    Date end;
};
using MeetingLocator = std::variant<MeetingOrdinal, MeetingOnDate, MeetingWindow>;

// The resolved terms a family builder receives: the builder's terms with the
// collateral settled and one optional start period.
struct BuildSpec {
    time::Period tenor;
    std::optional<time::Period> start;
    std::optional<Date> effective_date;
    double notional = 1.0;
    instruments::SwapSide side = instruments::SwapSide::Payer;
    std::optional<double> fixed_rate;
    std::optional<std::string> id;
    std::optional<std::string> collateral;
    std::optional<std::string> reference_entity;
    std::optional<std::string> currency;
    std::optional<double> recovery;
    double upfront = 0.0;
    std::optional<std::uint32_t> series;
    std::optional<double> index_factor;
    std::optional<std::pair<double, double>> tranche;
    bool cln = false;
    std::optional<std::string> underlying;
    std::optional<double> funding_spread;
    std::optional<double> initial_price;
    std::optional<double> contracts;
    std::optional<std::vector<Date>> exercise_dates;
    std::optional<fx::ExchangeRate> fx_rate;
};

// A notional the library takes: finite and of magnitude at most 1e18, the
// same bound in build_in as when a trade is booked.
std::expected<void, ProductError> check_notional(std::string_view field, double notional);
// A deal rate a family takes as a decimal (a fixed rate, a strike, a quoted
// or funding spread): one of magnitude 1 or more is refused naming `input`.
std::expected<void, ProductError> check_decimal_rate(std::string_view input, std::optional<double> rate);

// The side of a product that names none: a credit-linked note is the
// investor's (the receiver's, long credit), every other product the payer's.
instruments::SwapSide default_side(bool cln);

// A product specification: a template plus the deal terms a user sets one by
// one. Building reads the market context (its valuation date) and never
// changes it; equal builders against equal contexts build equal instruments.
struct ProductBuilder {
    ProductBuilder(templates::AnyTemplate template_, time::Period tenor)
        : template_record(std::move(template_)), tenor(tenor) {}

    templates::AnyTemplate template_record;
    time::Period tenor;
    std::optional<time::Period> start_tenor;
    std::optional<time::Period> forward_start;
    std::optional<Date> effective_date;
    double notional = 1.0;
    // The side the product names; none takes its family's (`held_side`).
    std::optional<instruments::SwapSide> side;
    std::optional<double> fixed_rate;
    std::optional<std::string> id;
    std::optional<std::string> collateral;
    std::optional<std::string> counterparty;
    std::optional<std::string> reference_entity;
    std::optional<std::string> currency;
    std::optional<double> recovery;
    double upfront = 0.0;
    std::optional<std::uint32_t> series;
    std::optional<double> index_factor;
    std::optional<std::pair<double, double>> tranche;
    bool cln = false;
    std::optional<std::string> underlying;
    std::optional<double> funding_spread;
    // A total-return swap's traded clean price per 100 at its first period's
    // start; absent, the build takes the bond's forward price there.
    std::optional<double> initial_price;
    std::optional<double> contracts;
    std::optional<std::vector<Date>> exercise_dates;
    // The FX rate a constant-notional cross-currency swap was struck at, in
    // either orientation of its two currencies: it sizes the second leg in
    // place of the build context's spot.
    std::optional<fx::ExchangeRate> fx_rate;
    std::optional<MeetingLocator> meeting;

    // The side the product is held on: the one it names, else its family's
    // (`default_side`).
    instruments::SwapSide held_side() const { return side.value_or(default_side(cln)); }

    // The notional the product holds of itself: a rate future sized in
    // contracts holds contracts x its contract notional, any other product
    // its notional.
    double own_notional() const;
    // The same product held at `notional` (signed; a negative one is the
    // product sold): any other product takes it as its notional, a rate
    // future sized in contracts holds its contracts scaled by `notional` over
    // its own notional, so a position at the product's own notional holds
    // them exactly and one at minus it holds exactly their opposite.
    std::expected<ProductBuilder, ProductError> held_at(double notional) &&;

    // Settles the collateral, checks the options against the template's
    // family and hands the terms to the family's builder.
    std::expected<AnyInstrument, ProductError> build_in(const market::MarketContext& ctx) &&;
    std::expected<AnyInstrument, ProductError> build_in(const market::MarketContext& ctx) const& {
        return ProductBuilder(*this).build_in(ctx);
    }
};

// A tenor text as (start period, tenor): "5Y" is (none, 5Y), "5y5y" is
// (5Y, 5Y). Blanks around it are ignored; anything else fails InvalidTenor
// with the whole text.
std::expected<std::pair<std::optional<time::Period>, time::Period>, ProductError> into_start_tenor(
    std::string_view text);

}  // namespace zadezozad::products
