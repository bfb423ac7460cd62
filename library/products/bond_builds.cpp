#include "products/bond_builds.hpp"

#include "instruments/financing/bond_forward.hpp"
#include "instruments/rates/bonds/bond_error.hpp"

namespace zadezozad::products {

namespace {

using Kind = ProductError::Kind;

// The product layer's placeholder of a bond reference: the bond keeps the
// calendar and settlement lag of its own static.
constexpr std::string_view kBondReference = "BOND-REF";

template <class T>
std::expected<T, ProductError> built(std::expected<T, instruments::BondError> bond) {
    if (!bond) return std::unexpected(ProductError::invalid_build(bond.error().display()));
    return std::move(*bond);
}

// A date moved by `period` on the template's calendar, rolled following.
std::expected<Date, ProductError> advanced(const calendars::Calendar& calendar, Date date, time::Period period) {
    auto moved = calendar.advance(date, period.multiplier(), period.unit(), time::BusinessDayConvention::Following,
                                  false);
    if (!moved) return std::unexpected(ProductError::invalid_build(moved.error().display()));
    return *moved;
}

// The forward route: a bond forward on a bullet fixed-coupon bond of the
// master, struck at the locked clean price the user gives (checked present
// by the caller). Every other kind
// of static is refused, as a forward on it is not modelled.
std::expected<AnyInstrument, ProductError> build_forward(const templates::BondTemplate& t, const BuildSpec& spec,
                                                         const bonds::Securities& master, Date valuation_date) {
    const std::string& id = *spec.underlying;
    if (master.resolve_floating(id)) {
        return std::unexpected(ProductError::invalid_build(
            "a forward on a floating-rate note is not modelled: the bond forward's underlying is a fixed-coupon bond"));
    }
    if (master.resolve_inflation(id)) {
        return std::unexpected(ProductError::invalid_build(
            "a forward on an inflation-linked bond is not modelled: the bond forward's underlying is a fixed-coupon "
            "bond"));
    }
    const std::optional<bonds::BondStatic> fixed = master.resolve(id);
    if (!fixed) return std::unexpected(ProductError::of(Kind::UnknownSecurity, id));
    if (fixed->pays_in_kind) {
        return std::unexpected(ProductError::invalid_build(
            "a forward on a pay-in-kind bond is not modelled: the bond forward's underlying is a cash-coupon fixed "
            "bond"));
    }
    if (!fixed->call_put_schedule.empty()) {
        return std::unexpected(ProductError::invalid_build(
            "a forward on a callable bond is not modelled: the bond forward's underlying is a bullet fixed-coupon "
            "bond"));
    }
    auto bond = built(instruments::FixedRateBond::try_from_static(*fixed));
    if (!bond) return std::unexpected(bond.error());
    if (t.name != kBondReference) {
        auto placed = built(bond->with_calendar(t.calendar));
        if (!placed) return std::unexpected(placed.error());
        bond = placed->with_settlement_days(t.settlement_days);
    }
    const calendars::Calendar& calendar = *bond->calendar();
    auto settlement = built(bond->settlement_date(valuation_date));
    if (!settlement) return std::unexpected(settlement.error());
    auto forward_date = advanced(calendar, *settlement, *spec.start);
    if (!forward_date) return std::unexpected(forward_date.error());
    // As for a bond product, a payer holds the bond short (its face is paid
    // away), a receiver long.
    auto forward = built(instruments::BondForward::create(std::move(*bond), spec.notional, *spec.fixed_rate,
                                                          *forward_date, *forward_date,
                                                          spec.side == instruments::SwapSide::Receiver, false));
    if (!forward) return std::unexpected(forward.error());
    return AnyInstrument(std::move(*forward));
}

}  // namespace

// The context's date is the trade date: a position holds what its trade
// settles into, so a coupon whose ex period the settlement falls in stays the
// seller's. A floating note has no ex period and settles on the trade date; a
// pay-in-kind bond pays nothing before its redemption.
std::expected<AnyInstrument, ProductError> build_bond(const templates::BondTemplate& t, const BuildSpec& spec,
                                                      const market::MarketContext& ctx) {
    if (!spec.underlying) return std::unexpected(ProductError::of(Kind::MissingBondField, "bond_id"));
    const std::string& id = *spec.underlying;
    // The trade's own terms come before the security they name, so that a
    // booking without the master refuses them as a valuation would.
    const double face = spec.side == instruments::SwapSide::Payer ? -spec.notional : spec.notional;
    if (auto sized = instruments::check_face_amount("bond " + id, face, true); !sized) {
        return std::unexpected(ProductError::invalid_build(sized.error().display()));
    }
    if (spec.start && !spec.fixed_rate) {
        return std::unexpected(ProductError::invalid_build(
            "a bond forward requires an explicit strike (with_fixed_rate, the locked clean price per 100): "
            "construction reads no curve, so the fair strike cannot be solved at build time"));
    }
    const bonds::Securities& master = *ctx.securities;
    if (spec.start) return build_forward(t, spec, master, ctx.valuation_date);

    if (const auto floating = master.resolve_floating(id)) {
        auto note = built(instruments::FloatingRateBond::try_from_static(*floating));
        if (!note) return std::unexpected(note.error());
        auto sized = built(note->with_face_amount(face));
        if (!sized) return std::unexpected(sized.error());
        // The fixings known when the note is booked travel with it.
        std::vector<std::optional<double>> fixings = sized->realized_fixings();
        const std::vector<Date>& dates = sized->fixing_dates();
        for (std::size_t i = 0; i < fixings.size() && i < dates.size(); ++i) {
            if (auto stored = ctx.fixings->fixing(sized->fixing_key(), dates[i])) fixings[i] = stored->value();
        }
        auto snapped = built(sized->with_realized_fixings(std::move(fixings)));
        if (!snapped) return std::unexpected(snapped.error());
        return AnyInstrument(std::move(*snapped));
    }
    if (const auto linker = master.resolve_inflation(id)) {
        auto bond = built(instruments::InflationLinkedBond::try_from_static(*linker));
        if (!bond) return std::unexpected(bond.error());
        auto settled = built(bond->real_twin().settlement_date(ctx.valuation_date));
        if (!settled) return std::unexpected(settled.error());
        return AnyInstrument(bond->with_face(face).held_from(*settled));
    }
    const std::optional<bonds::BondStatic> fixed = master.resolve(id);
    if (!fixed) return std::unexpected(ProductError::of(Kind::UnknownSecurity, id));
    if (fixed->pays_in_kind) {
        auto bond = built(instruments::PaymentInKindBond::try_from_static(*fixed));
        if (!bond) return std::unexpected(bond.error());
        return AnyInstrument(bond->with_face(face));
    }
    auto callable = built(instruments::CallableBond::try_from_static(*fixed));
    if (!callable) return std::unexpected(callable.error());
    instruments::FixedRateBond host = callable->bond();
    if (t.name != kBondReference) {
        auto placed = built(host.with_calendar(t.calendar));
        if (!placed) return std::unexpected(placed.error());
        host = placed->with_settlement_days(t.settlement_days);
    }
    auto sized = built(host.with_face_amount(face));
    if (!sized) return std::unexpected(sized.error());
    auto settled = built(sized->settlement_date(ctx.valuation_date));
    if (!settled) return std::unexpected(settled.error());
    return AnyInstrument(instruments::CallableBond(sized->held_from(*settled), callable->call_put_schedule()));
}

}  // namespace zadezozad::products
