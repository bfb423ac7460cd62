#include "instruments/rates/swaps/basis_float_leg.hpp"

#include <fmt/format.h>

#include "core/debug_quote.hpp"
#include "statics/indices/index_registry.hpp"

namespace zadezozad::instruments {

namespace {

constexpr std::string_view kBasisLeg = "basis leg";

std::string fixing_key_of(const SwapIndex& index) {
    return std::visit([](const auto& ix) { return ix.fixing_key.empty() ? ix.name : ix.fixing_key; }, index);
}

}  // namespace

std::expected<BasisFloatLeg, BasisLegError> basis_leg_from_name(std::string_view name, std::vector<Date> dates,
                                                                DayCountFraction day_count) {
    auto key = indices::registry::unambiguous_fixing_key(name);
    if (!key) return std::unexpected(BasisLegError{key.error().display()});
    std::optional<indices::AnyIndex> found = indices::registry::index_of_key(*key);
    if (!found) {
        return std::unexpected(BasisLegError{fmt::format(
            "index {} is in no registry — pass an index handle through BasisFloatLeg::ibor / ::overnight, or "
            "register the index first",
            core::debug_quote(name))});
    }
    if (auto* overnight = std::get_if<indices::OvernightIndex>(&*found)) {
        return BasisFloatLeg(std::move(*key), std::move(dates), std::move(*overnight), day_count);
    }
    if (auto* ibor = std::get_if<indices::IborIndex>(&*found)) {
        return BasisFloatLeg(std::move(*key), std::move(dates), std::move(*ibor), day_count);
    }
    return std::unexpected(BasisLegError{
        fmt::format("index {} is not a floating rate index, so it cannot carry a tenor basis leg",
                    core::debug_quote(name))});
}

BasisFloatLeg BasisFloatLeg::ibor(indices::IborIndex index, std::vector<Date> dates, DayCountFraction day_count) {
    SwapIndex ix(std::move(index));
    std::string key = fixing_key_of(ix);
    return BasisFloatLeg(std::move(key), std::move(dates), std::move(ix), day_count);
}

BasisFloatLeg BasisFloatLeg::overnight(indices::OvernightIndex index, std::vector<Date> dates,
                                       DayCountFraction day_count) {
    SwapIndex ix(std::move(index));
    std::string key = fixing_key_of(ix);
    return BasisFloatLeg(std::move(key), std::move(dates), std::move(ix), day_count);
}

BasisFloatLeg BasisFloatLeg::with_curve_key(std::string key) const {
    BasisFloatLeg copy = *this;
    copy.curve_key_ = std::move(key);
    return copy;
}

BasisFloatLeg BasisFloatLeg::with_payment_lag(std::optional<cashflows::DateLag> lag) const {
    BasisFloatLeg copy = *this;
    copy.payment_lag_ = std::move(lag);
    return copy;
}

std::expected<SwapFloatLeg, InstrumentError> BasisFloatLeg::build(double notional) const {
    auto fail = [](const cashflows::LegError& e) {
        return std::unexpected(InstrumentError::leg(std::string(kBasisLeg), e.display()));
    };
    if (dates_.size() < 2) return fail(cashflows::LegError::empty_schedule());
    if (payment_lag_) {
        if (auto ok = cashflows::check_lag(*payment_lag_); !ok) return fail(ok.error());
    }
    return std::visit(
        [&](const auto& ix) -> std::expected<SwapFloatLeg, InstrumentError> {
            using Index = std::decay_t<decltype(ix)>;
            if constexpr (std::is_same_v<Index, indices::OvernightIndex>) {
                auto leg = cashflows::OvernightLeg::create(dates_, ix, fixing_method_, day_count_, notional);
                if (!leg) return fail(leg.error());
                if (payment_lag_) {
                    leg->terms.payment_lag = payment_lag_;
                    if (auto ok = leg->rebuild(); !ok) return fail(ok.error());
                }
                return SwapFloatLeg(std::move(*leg));
            } else {
                auto leg = cashflows::IborLeg::create(dates_, ix, day_count_, notional);
                if (!leg) return fail(leg.error());
                if (payment_lag_) {
                    leg->terms.payment_lag = payment_lag_;
                    if (auto ok = leg->rebuild(); !ok) return fail(ok.error());
                }
                return SwapFloatLeg(std::move(*leg));
            }
        },
        index_);
}

std::expected<Date, InstrumentError> BasisFloatLeg::last_payment() const {
    if (dates_.empty()) {
        return std::unexpected(
            InstrumentError::leg(std::string(kBasisLeg), cashflows::LegError::empty_schedule().display()));
    }
    auto pay = cashflows::lagged_pay_date(dates_.back(), payment_lag_);
    if (!pay) return std::unexpected(InstrumentError::leg(std::string(kBasisLeg), pay.error().display()));
    return *pay;
}

}  // namespace zadezozad::instruments
