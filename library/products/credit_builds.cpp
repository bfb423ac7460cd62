#include "products/credit_builds.hpp"

#include <fmt/format.h>

#include "cashflows/payment_lag.hpp"
#include "core/number_text.hpp"
#include "instruments/credit/index/index_cds.hpp"
#include "instruments/credit/tranche/cdo_tranche.hpp"

namespace zadezozad::products {

namespace {

using instruments::credit::CdsStatic;
using instruments::credit::CreditError;
using Kind = ProductError::Kind;

// The contract length in whole years; any other tenor fails with its debug form.
std::expected<std::uint32_t, ProductError> whole_years(const time::Period& tenor) {
    if (tenor.unit() != time::PeriodEnum::Year || tenor.multiplier() <= 0) {
        return std::unexpected(ProductError::invalid_tenor(tenor.debug()));
    }
    return static_cast<std::uint32_t>(tenor.multiplier());
}

// A standard credit contract protects from the day after it trades, so a
// forward start cannot be honoured; built anyway it would be a spot contract
// of another maturity. A start of zero length is spot.
std::expected<void, ProductError> spot_start(const BuildSpec& spec) {
    if (!spec.start || spec.start->multiplier() == 0) return {};
    return std::unexpected(ProductError::of(
        Kind::InvalidCreditBuild,
        fmt::format("forward start {} on the {} credit product: a standard credit contract steps in the day after "
                    "it trades, so it cannot start forward",
                    spec.start->to_string(), spec.tenor.to_string())));
}

ProductError credit_build(const CreditError& e) { return ProductError::of(Kind::InvalidCreditBuild, e.text); }

void apply_terms(CdsStatic& cds, const BuildSpec& spec) {
    if (spec.collateral) cds.collateral = spec.collateral;
    if (spec.id) cds.id = spec.id;
}

std::expected<void, ProductError> apply_recovery(CdsStatic& cds, const BuildSpec& spec) {
    if (!spec.recovery) return {};
    if (auto ok = instruments::credit::check_recovery(*spec.recovery); !ok) {
        return std::unexpected(credit_build(ok.error()));
    }
    cds.recovery = spec.recovery;
    return {};
}

std::expected<void, ProductError> finite_upfront(double upfront) {
    if (auto ok = instruments::credit::check_upfront("upfront", upfront); !ok) {
        return std::unexpected(credit_build(ok.error()));
    }
    return {};
}

// The day a credit product was traded: the day before its effective date
// (the step-in date) when one is given, so a seasoned contract keeps its
// accrual start and maturity; else the valuation date. A standard contract
// stepping in later than tomorrow is forward-starting, which no credit product
// here is.
std::expected<Date, ProductError> credit_trade_date(const BuildSpec& spec, Date valuation_date) {
    if (!spec.effective_date) return valuation_date;
    const Date effective = *spec.effective_date;
    auto tomorrow = valuation_date.add_days(1);
    auto traded = effective.add_days(-1);
    if (!tomorrow || !traded || effective > *tomorrow) {
        return std::unexpected(ProductError::of(
            Kind::InvalidCreditBuild,
            fmt::format("the effective date {} is later than the day after the valuation date {}: a standard credit "
                        "contract steps in the day after it trades, so it cannot start later",
                        effective.to_string(), valuation_date.to_string())));
    }
    return *traded;
}

}  // namespace

std::expected<AnyInstrument, ProductError> build_cds(const templates::CdsTemplate& t, const BuildSpec& spec,
                                                     Date valuation_date) {
    auto years = whole_years(spec.tenor);
    if (!years) return std::unexpected(years.error());
    if (auto ok = spot_start(spec); !ok) return std::unexpected(ok.error());
    if (!spec.reference_entity) return std::unexpected(ProductError::of(Kind::MissingCdsField, "reference_entity"));
    if (auto ok = finite_upfront(spec.upfront); !ok) return std::unexpected(ok.error());
    auto traded = credit_trade_date(spec, valuation_date);
    if (!traded) return std::unexpected(traded.error());
    auto cds = CdsStatic::standard_isda(*traded, *spec.reference_entity, spec.currency.value_or("USD"),
                                        spec.side, *years, spec.notional, spec.fixed_rate.value_or(t.coupon),
                                        spec.recovery);
    if (!cds) return std::unexpected(credit_build(cds.error()));
    if (auto settled = cds->settle_on(t.calendar); !settled) return std::unexpected(credit_build(settled.error()));
    cds->upfront = spec.upfront;
    apply_terms(*cds, spec);
    if (auto lag = cashflows::payment_lag_of(t.second_lag, t.second_calendar ? *t.second_calendar : t.calendar)) {
        cds->payment_lag = *lag;
    }
    cds->compile_grid();
    return AnyInstrument(std::move(*cds));
}

std::expected<AnyInstrument, ProductError> build_cln(const BuildSpec& spec, Date valuation_date) {
    auto years = whole_years(spec.tenor);
    if (!years) return std::unexpected(years.error());
    if (auto ok = spot_start(spec); !ok) return std::unexpected(ok.error());
    if (!spec.reference_entity) return std::unexpected(ProductError::of(Kind::MissingCdsField, "reference_entity"));
    if (!spec.fixed_rate) {
        return std::unexpected(ProductError::of(Kind::InvalidCreditBuild, "CLN requires an explicit coupon via with_fixed_rate"));
    }
    auto traded = credit_trade_date(spec, valuation_date);
    if (!traded) return std::unexpected(traded.error());
    auto note = instruments::credit::CreditLinkedNote::standard(*traded, *spec.reference_entity,
                                                                spec.currency.value_or("USD"), *years, spec.notional,
                                                                *spec.fixed_rate);
    if (!note) return std::unexpected(credit_build(note.error()));
    // The side the product holds the note on: a payer (the issuer's side) is
    // exactly the negative of the investor's note, so a book holding both is
    // flat.
    note->cds.side = spec.side;
    if (auto ok = apply_recovery(note->cds, spec); !ok) return std::unexpected(ok.error());
    apply_terms(note->cds, spec);
    return AnyInstrument(std::move(*note));
}

std::expected<AnyInstrument, ProductError> build_credit_index(const templates::CreditIndexTemplate& t,
                                                              const BuildSpec& spec, Date valuation_date) {
    auto years = whole_years(spec.tenor);
    if (!years) return std::unexpected(years.error());
    if (auto ok = spot_start(spec); !ok) return std::unexpected(ok.error());
    if (!spec.series) return std::unexpected(ProductError::of(Kind::MissingIndexField, "series"));
    if (auto ok = finite_upfront(spec.upfront); !ok) return std::unexpected(ok.error());
    const double coupon = spec.fixed_rate.value_or(t.coupon);
    auto traded = credit_trade_date(spec, valuation_date);
    if (!traded) return std::unexpected(traded.error());
    if (spec.tranche) {
        // A tranche does not read an index factor: one set on it would leave
        // its value unchanged while the user believes the loss applied.
        if (spec.index_factor && *spec.index_factor != 1.0) {
            return std::unexpected(ProductError::of(
                Kind::InvalidCreditBuild,
                fmt::format("with_index_factor({}) does not apply to a tranche: a tranche's value reads no index "
                            "factor, so book it without one (or 1.0)",
                            core::plain_decimal(*spec.index_factor))));
        }
        const auto [attach, detach] = *spec.tranche;
        auto tranche = instruments::credit::CdoTranche::standard(t, *traded, *spec.series, spec.side, *years,
                                                                spec.notional, attach, detach, coupon);
        if (!tranche) return std::unexpected(credit_build(tranche.error()));
        if (auto ok = apply_recovery(tranche->cds, spec); !ok) return std::unexpected(ok.error());
        tranche->upfront = spec.upfront;
        apply_terms(tranche->cds, spec);
        return AnyInstrument(std::move(*tranche));
    }
    auto index = instruments::credit::IndexCdsStatic::standard(t, *traded, *spec.series, spec.side, *years,
                                                              spec.notional);
    if (!index) return std::unexpected(credit_build(index.error()));
    index->cds.upfront = spec.upfront;
    if (spec.fixed_rate) {
        if (auto ok = instruments::credit::check_decimal_spread("spread", coupon); !ok) {
            return std::unexpected(credit_build(ok.error()));
        }
        index->cds.spread = ActiveReal(coupon);
    }
    if (spec.index_factor) {
        if (auto ok = instruments::credit::check_index_factor(*spec.index_factor); !ok) {
            return std::unexpected(credit_build(ok.error()));
        }
        index->index_factor = *spec.index_factor;
    }
    if (auto ok = apply_recovery(index->cds, spec); !ok) return std::unexpected(ok.error());
    apply_terms(index->cds, spec);
    return AnyInstrument(std::move(*index));
}

}  // namespace zadezozad::products
