#include "products/product_builder.hpp"

#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "core/debug_f64.hpp"
#include "core/decimal_rate.hpp"
#include "products/credit_builds.hpp"
#include "products/bond_builds.hpp"
#include "products/rate_builds.hpp"
#include "products/xccy_build.hpp"
#include "products/trs_build.hpp"
#include "statics/templates/template_registry.hpp"

namespace zadezozad::products {

namespace {

using Kind = ProductError::Kind;

std::expected<void, ProductError> check_finite(std::string_view field, std::optional<double> value) {
    if (!value || std::isfinite(*value)) return {};
    return std::unexpected(ProductError::invalid_build(fmt::format("{} {} is not finite", field, *value)));
}

bool is_unit_letter(char c) {
    switch (std::toupper(static_cast<unsigned char>(c))) {
        case 'D': case 'W': case 'M': case 'T': case 'Y': return true;
        default: return false;
    }
}

// The registry code a template was looked up by ("EUR-USD-FXSWAP"), which
// the user knows, rather than its entry name. A template named otherwise than
// its entry (a swaption's "usd_sofr_swaption") is found by building its
// family's entries, which only a refusal pays for.
std::string_view registry_code(const templates::AnyTemplate& t) {
    const std::string_view name = templates::template_name(t);
    const std::vector<templates::registry::CodeRow> rows = templates::registry::codes();
    for (const auto& row : rows) {
        if (row.alternative == t.index() && row.name == name) return row.code;
    }
    for (const auto& row : rows) {
        if (row.alternative != t.index()) continue;
        const auto entry = templates::registry::lookup(row.code);
        if (entry && *entry && templates::template_name(**entry) == name) return row.code;
    }
    return name;
}

// How a refusal names the family of a product: its template kind, with a
// CDS told from a credit index, and a note or a tranche booked on them said so.
std::string family_phrase(const templates::AnyTemplate& t, const BuildSpec& spec) {
    if (std::holds_alternative<templates::CdsTemplate>(t)) {
        return spec.cln ? "a CDS template booked as a credit-linked note" : "a CDS template";
    }
    if (std::holds_alternative<templates::CreditIndexTemplate>(t)) {
        return spec.tranche ? "a credit-index template booked as a tranche" : "a credit-index template";
    }
    const std::string_view kind = templates::kind(t);
    const bool vowel_sound = kind == "ois" || kind == "irs" || kind == "xccy" || kind == "fx";
    return fmt::format("{} {} template", vowel_sound ? "an" : "a", kind);
}

template <class... Families>
bool read_by(const templates::AnyTemplate& t, bool /*cln*/) {
    return (std::holds_alternative<Families>(t) || ...);
}

// A step that sets a term only some families read. On any other family it is
// refused rather than dropped, so that a product never builds as something
// else than the user described; a step left at the value the product takes
// without it (an upfront of 0, an index factor of 1) is as good as unset.
struct FamilyStep {
    std::string_view step;
    Kind kind;
    std::string_view requirement;
    bool (*set)(const BuildSpec&);
    bool (*reads)(const templates::AnyTemplate&, bool cln);
};

using templates::BondTemplate;
using templates::CdsTemplate;
using templates::CreditIndexTemplate;
using templates::TrsTemplate;

constexpr FamilyStep kFamilySteps[] = {
    {"as_cln", Kind::InvalidCreditBuild, "a CDS template", [](const BuildSpec& s) { return s.cln; },
     read_by<CdsTemplate>},
    {"with_tranche", Kind::InvalidCreditBuild, "a credit-index template",
     [](const BuildSpec& s) { return s.tranche.has_value(); }, read_by<CreditIndexTemplate>},
    {"with_initial_price", Kind::InvalidBuild, "a total-return swap template",
     [](const BuildSpec& s) { return s.initial_price.has_value(); }, read_by<TrsTemplate>},
    {"with_contracts", Kind::InvalidBuild, "a rate-future template",
     [](const BuildSpec& s) { return s.contracts.has_value(); }, read_by<templates::FutureTemplate>},
    {"with_exercise_dates", Kind::InvalidBuild, "a swaption template — only an option has exercise dates",
     [](const BuildSpec& s) { return s.exercise_dates.has_value(); }, read_by<templates::SwaptionTemplate>},
    // A credit-linked note carries no upfront: only the swap forms of credit do.
    {"with_upfront", Kind::InvalidBuild, "a CDS or credit-index template",
     [](const BuildSpec& s) { return s.upfront != 0.0; },
     [](const templates::AnyTemplate& t, bool cln) {
         return (std::holds_alternative<CdsTemplate>(t) && !cln) || std::holds_alternative<CreditIndexTemplate>(t);
     }},
    {"with_recovery", Kind::InvalidBuild, "a CDS or credit-index template",
     [](const BuildSpec& s) { return s.recovery.has_value(); }, read_by<CdsTemplate, CreditIndexTemplate>},
    // An index's names and currency are its template's.
    {"with_reference_entity", Kind::InvalidBuild, "a CDS template",
     [](const BuildSpec& s) { return s.reference_entity.has_value(); }, read_by<CdsTemplate>},
    {"with_currency", Kind::InvalidBuild, "a CDS template", [](const BuildSpec& s) { return s.currency.has_value(); },
     read_by<CdsTemplate>},
    {"with_underlying", Kind::InvalidBuild, "a bond or total-return swap template",
     [](const BuildSpec& s) { return s.underlying.has_value(); }, read_by<BondTemplate, TrsTemplate>},
    {"with_funding_spread", Kind::InvalidBuild, "a total-return swap template",
     [](const BuildSpec& s) { return s.funding_spread.has_value(); }, read_by<TrsTemplate>},
    {"with_series", Kind::InvalidBuild, "a credit-index template",
     [](const BuildSpec& s) { return s.series.has_value(); }, read_by<CreditIndexTemplate>},
    {"with_index_factor", Kind::InvalidBuild, "a credit-index template",
     [](const BuildSpec& s) { return s.index_factor && *s.index_factor != 1.0; }, read_by<CreditIndexTemplate>},
    {"with_fx_rate", Kind::InvalidBuild,
     "a constant-notional cross-currency template (a mark-to-market swap sizes each period at its reset's fixing)",
     [](const BuildSpec& s) { return s.fx_rate.has_value(); },
     [](const templates::AnyTemplate& t, bool) {
         const auto* xccy = std::get_if<templates::XccySwapTemplate>(&t);
         return xccy != nullptr && !xccy->mtm_reset;
     }},
};

}  // namespace

std::expected<std::pair<std::optional<time::Period>, time::Period>, ProductError> into_start_tenor(
    std::string_view text) {
    const auto fail = std::unexpected(ProductError::invalid_tenor(std::string(text)));
    std::string_view trimmed = text;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
    if (trimmed.empty()) return fail;
    std::vector<time::Period> periods;
    std::size_t from = 0;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        if (!is_unit_letter(trimmed[i])) continue;
        auto period = time::Period::from_str(trimmed.substr(from, i + 1 - from));
        if (!period) return fail;
        periods.push_back(*period);
        from = i + 1;
    }
    if (from != trimmed.size()) return fail;
    if (periods.size() == 1) return std::pair{std::optional<time::Period>(), periods[0]};
    if (periods.size() == 2 && periods[0].multiplier() >= 0) return std::pair{std::optional(periods[0]), periods[1]};
    return fail;
}

std::expected<void, ProductError> check_notional(std::string_view field, double notional) {
    // Far above any real notional, far below where a price or a sensitivity
    // of a long-dated swap would overflow.
    constexpr double kLargestNotional = 1e18;
    if (!std::isfinite(notional) || std::abs(notional) > kLargestNotional) {
        return std::unexpected(ProductError::invalid_build(fmt::format(
            "{} must be a finite number of magnitude at most 1e18, got {}", field, core::debug_f64(notional))));
    }
    return {};
}

std::expected<void, ProductError> check_decimal_rate(std::string_view input, std::optional<double> rate) {
    if (!rate) return {};
    if (auto refusal = core::percent_rate_refusal(input, *rate)) {
        return std::unexpected(ProductError::invalid_build(std::move(*refusal)));
    }
    return {};
}

instruments::SwapSide default_side(bool cln) {
    return cln ? instruments::SwapSide::Receiver : instruments::SwapSide::Payer;
}

double ProductBuilder::own_notional() const {
    if (const auto* future = std::get_if<templates::FutureTemplate>(&template_record); future && contracts) {
        return *contracts * future->contract_notional;
    }
    return notional;
}

std::expected<ProductBuilder, ProductError> ProductBuilder::held_at(double held) && {
    const double own = own_notional();
    notional = held;
    // Contracts that are not a number are refused by the build, naming them.
    if (!contracts || !std::holds_alternative<templates::FutureTemplate>(template_record) || held == own ||
        !std::isfinite(*contracts)) {
        return std::move(*this);
    }
    // The contracts carry the size: the notional a future is held at scales
    // them, as it scales every other product's amounts.
    // A future of no contracts has nothing to scale to a notional other than 0.
    const double scaled = *contracts * (held / own);
    if (!std::isfinite(scaled)) {
        return std::unexpected(ProductError::invalid_build(
            fmt::format("a future of {} contracts (a notional of {}) cannot be held at a notional of {}",
                        core::debug_f64(*contracts), core::debug_f64(own), core::debug_f64(held))));
    }
    contracts = scaled;
    return std::move(*this);
}

std::expected<AnyInstrument, ProductError> ProductBuilder::build_in(const market::MarketContext& ctx) && {
    const int starts = int(effective_date.has_value()) + int(forward_start.has_value()) + int(start_tenor.has_value());
    if (starts > 1) return std::unexpected(ProductError::of(Kind::ConflictingStartSpec));
    std::optional<std::string> settled = collateral;
    if (!settled && counterparty) {
        // The counterparty's CSA, in the context's master, sets the collateral.
        const std::optional<bonds::CounterpartyStatic> record = ctx.counterparties->resolve(*counterparty);
        if (!record) return std::unexpected(ProductError::of(Kind::UnknownCounterparty, *counterparty));
        settled = record->csa.currency;
    }
    for (auto [field, value] : {std::pair<std::string_view, std::optional<double>>{"notional", notional},
                                {"fixed_rate", fixed_rate},
                                {"contracts", contracts},
                                {"funding_spread", funding_spread}}) {
        if (auto ok = check_finite(field, value); !ok) return std::unexpected(ok.error());
    }
    if (auto ok = check_notional("notional", notional); !ok) return std::unexpected(ok.error());
    BuildSpec spec{
        .tenor = tenor,
        .start = forward_start ? forward_start : start_tenor,
        .effective_date = effective_date,
        .notional = notional,
        .side = held_side(),
        .fixed_rate = fixed_rate,
        .id = std::move(id),
        .collateral = std::move(settled),
        .reference_entity = std::move(reference_entity),
        .currency = std::move(currency),
        .recovery = recovery,
        .upfront = upfront,
        .series = series,
        .index_factor = index_factor,
        .tranche = tranche,
        .cln = cln,
        .underlying = std::move(underlying),
        .funding_spread = funding_spread,
        .initial_price = initial_price,
        .contracts = contracts,
        .exercise_dates = std::move(exercise_dates),
        .fx_rate = fx_rate,
    };
    const templates::AnyTemplate& t = template_record;
    for (const FamilyStep& step : kFamilySteps) {
        if (!step.set(spec) || step.reads(t, spec.cln)) continue;
        return std::unexpected(ProductError::of(step.kind, fmt::format("{} requires {}; {} is {}", step.step,
                                                                      step.requirement, registry_code(t),
                                                                      family_phrase(t, spec))));
    }
    const Date today = ctx.valuation_date;
    return std::visit(
        [&](const auto& record) -> std::expected<AnyInstrument, ProductError> {
            using T = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<T, templates::OisTemplate>) {
                return build_ois(record, spec, today);
            } else if constexpr (std::is_same_v<T, templates::MeetingOisTemplate>) {
                return build_meeting_ois(record, spec, meeting, today);
            } else if constexpr (std::is_same_v<T, templates::SwapTemplate>) {
                return build_vanilla(record, spec, today);
            } else if constexpr (std::is_same_v<T, templates::ZcsTemplate>) {
                return build_zcs(record, spec, today);
            } else if constexpr (std::is_same_v<T, templates::FraTemplate>) {
                return build_fra(record, spec, today);
            } else if constexpr (std::is_same_v<T, templates::FutureTemplate>) {
                return build_rate_future(record, spec, today);
            } else if constexpr (std::is_same_v<T, templates::CdsTemplate>) {
                return spec.cln ? build_cln(spec, today) : build_cds(record, spec, today);
            } else if constexpr (std::is_same_v<T, templates::CreditIndexTemplate>) {
                return build_credit_index(record, spec, today);
            } else if constexpr (std::is_same_v<T, templates::SwaptionTemplate>) {
                return build_swaption(record, spec, today);
            } else if constexpr (std::is_same_v<T, templates::XccySwapTemplate>) {
                return build_xccy(record, spec, ctx);
            } else if constexpr (std::is_same_v<T, templates::BondTemplate>) {
                return build_bond(record, spec, ctx);
            } else if constexpr (std::is_same_v<T, templates::TrsTemplate>) {
                return build_trs(record, spec, ctx);
            } else {
                // FX swaps, deposits and tenor basis swaps are no products.
                return std::unexpected(ProductError::unsupported_template(std::string(registry_code(t))));
            }
        },
        t);
}

}  // namespace zadezozad::products
