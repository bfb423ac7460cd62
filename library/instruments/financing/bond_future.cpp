/*
 * Prices each bond of a futures basket at spot and at delivery, ranks the bonds by net basis and
 * derives a theoretical futures price from the cheapest. The analysis walks the basket once: it
 * builds the bond from the context's security record, checks its dates against delivery, resolves
 * its curves, and turns the two dirty prices into clean prices, bases and an implied repo. The
 * date checks must come before pricing, since a redeemed or unissued bond would still yield a
 * number that could win the ranking. One bad deliverable refuses the whole analysis, so the
 * ranking never runs on a partial basket.
 */
#include "instruments/financing/bond_future.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/debug_quote.hpp"
#include "curves/spread_overlay.hpp"
#include "instruments/rates/bonds/bond_repo.hpp"
#include "instruments/rates/bonds/fixed_rate_bond.hpp"

namespace zadezozad::instruments {

std::string BondFutureError::display() const {
    switch (kind) {
        case Kind::EmptyBasket: return "bond future: empty deliverable basket";
        case Kind::UnknownSecurity: return "bond future: no security registered for " + core::debug_quote(text);
        case Kind::Failed: break;
    }
    return "bond future: " + text;
}

namespace {

using Kind = BondFutureError::Kind;

BondFutureError failed(std::string text) { return {Kind::Failed, std::move(text)}; }

// The tier is empty when no repo curve was found and the discount curve carried the forward
// instead.
struct Priced {
    double spot_dirty;
    double forward_dirty;
    std::optional<int> tier;
};

// Spot dirty at the valuation date and forward dirty at delivery, per 100.
std::expected<Priced, BondFutureError> price(const FixedRateBond& bond, const market::MarketContext& ctx,
                                             const curves::YieldCurve& discount, Date delivery) {
    auto repo = resolve_bond_repo(ctx, bond);
    std::optional<int> tier;
    const curves::YieldCurve* carry = &discount;
    // Only a missing repo falls back to the discount curve; another repo error is passed on, so a
    // broken curve is not mistaken for an absent one. The carry pointer borrows from the resolved
    // repo, which must stay in scope until pricing is done.
    if (repo) {
        tier = repo->second;
        carry = repo->first.get();
    } else if (repo.error().kind != market::PricingError::Kind::MissingRepo) {
        return std::unexpected(failed(repo.error().display()));
    }
    // The curve passed in discounts the bond's flows, with or without its spread. The carry curve
    // is captured separately and never gets the spread, even when it is the discount curve.
    const auto on = [&](const curves::YieldCurve& curve) -> std::expected<Priced, BondFutureError> {
        auto spot = bond.dirty_per_100_on(curve, nullptr, ctx.valuation_date);
        if (!spot) return std::unexpected(failed(spot.error().display()));
        auto forward = bond.dirty_per_100_from_ad(curve, carry, delivery);
        if (!forward) return std::unexpected(failed(forward.error().display()));
        return Priced{*spot, forward->value(), tier};
    };
    if (bond.spread() == 0.0) return on(discount);
    const curves::SpreadOverlay overlaid(discount, bond.spread());
    return on(overlaid);
}

bool positive_finite(double x) { return std::isfinite(x) && x > 0.0; }

}  // namespace

std::expected<BondFutureAnalysis, BondFutureError> BondFuture::analyze(const market::MarketContext& ctx,
                                                                      double futures_price) const {
    // The ranking at the end reads the first row unconditionally, which relies on this refusal.
    if (basket.empty()) return std::unexpected(BondFutureError{Kind::EmptyBasket, {}});
    const Date today = ctx.valuation_date;
    if (delivery < today) {
        return std::unexpected(failed(fmt::format("delivery {} is before the valuation date {}",
                                                  delivery.to_string(), today.to_string())));
    }
    if (!positive_finite(futures_price)) {
        return std::unexpected(
            failed(fmt::format("futures price {} must be a positive finite number", futures_price)));
    }
    // Zero when delivery is today, in which case the implied repo below is left at 0.
    const double tau = static_cast<double>(delivery - today) / 365.0;
    BondFutureAnalysis analysis;
    analysis.rows.reserve(basket.size());
    for (const auto& [isin, cf] : basket) {
        if (!positive_finite(cf)) {
            return std::unexpected(failed(fmt::format("conversion factor {} of {} must be a positive finite number",
                                                      cf, core::debug_quote(isin))));
        }
        const std::optional<bonds::BondStatic> record = ctx.securities->resolve(isin);
        if (!record) return std::unexpected(BondFutureError{Kind::UnknownSecurity, isin});
        auto bond = FixedRateBond::try_from_static(*record);
        if (!bond) return std::unexpected(failed(bond.error().display()));
        // A bond that has been redeemed by delivery cannot be delivered; its
        // forward price of 0 would otherwise make it the cheapest to deliver.
        // It is redeemed on the day its redemption is due, which a holiday
        // (or a stated maturity) may pay days later: both days are named.
        if (const Date due = bond->final_coupon_date(); due <= delivery) {
            const Date paid = bond->payment_date(due);
            if (paid == due) {
                return std::unexpected(failed(fmt::format("{} matures on {}, on or before delivery on {}",
                                                          core::debug_quote(isin), due.to_string(),
                                                          delivery.to_string())));
            }
            return std::unexpected(failed(fmt::format("{} has its redemption due on {} (paid {}), on or before "
                                                      "delivery on {}",
                                                      core::debug_quote(isin), due.to_string(), paid.to_string(),
                                                      delivery.to_string())));
        }
        // Nor can a bond not yet issued: priced off the curve as if it
        // existed, its forward would compete with the bonds that do.
        if (bond->issue() > delivery) {
            return std::unexpected(failed(fmt::format("{} is issued on {}, after delivery on {}",
                                                      core::debug_quote(isin), bond->issue().to_string(),
                                                      delivery.to_string())));
        }
        // Each deliverable at its own price: its currency's discount curve
        // with the security spread the context holds for it.
        auto discount = resolve_bond_discount(ctx, *bond);
        if (!discount) return std::unexpected(failed(discount.error().display()));
        auto priced = price(*bond, ctx, **discount, delivery);
        if (!priced) return std::unexpected(std::move(priced.error()));
        const double w = priced->spot_dirty;
        // Used twice: to take the forward price from dirty to clean, and as the accrued part of
        // the delivery invoice in the implied repo.
        const double delivery_accrued = bond->accrued_amount(delivery);
        DeliverableAnalysis row;
        row.isin = isin;
        row.conversion_factor = cf;
        row.spot_clean = w - bond->accrued_amount(today);
        row.forward_clean = priced->forward_dirty - delivery_accrued;
        // With a spot clean price of 98, a forward clean price of 97, a factor of 0.9 and futures
        // at 105, the converted price is 94.5, so the gross basis is 3.5 and the net basis 2.5.
        row.gross_basis = row.spot_clean - cf * futures_price;
        row.net_basis = row.forward_clean - cf * futures_price;
        row.carry_tier = priced->tier;
        // A NaN net basis compares false with everything, so in the first row it would stay the
        // cheapest whatever followed.
        if (!std::isfinite(row.net_basis) || !std::isfinite(row.gross_basis)) {
            return std::unexpected(failed(fmt::format("the net basis of {} is not a number", core::debug_quote(isin))));
        }
        if (tau > 0.0 && w > 0.0) {
            // The coupons the spot buyer receives and a buyer at delivery does
            // not, as the forward price at delivery takes them out: each
            // reinvested to delivery, or discounted back to it when paid
            // after a delivery in its ex period.
            const std::optional<Date> forgone = bond->forgone_coupon_date(today);
            const std::optional<Date> forgone_at_delivery = bond->forgone_coupon_date(delivery);
            const auto& flows = bond->compiled_cashflows();
            double coupons = 0.0;
            double weighted = 0.0;
            // Stops before the last flow; writing the bound as i + 1 also keeps an empty list from
            // wrapping the unsigned size.
            for (std::size_t i = 0; i + 1 < flows.size(); ++i) {
                const Date paid = flows[i].date;
                if (!bond->receives(i, today, forgone) || bond->receives(i, delivery, forgone_at_delivery)) continue;
                // Rescales from the bond's own face to 100: a flow of 25 on a face of 1000 counts
                // as 2.5.
                const double c = flows[i].amount.value() / bond->face_amount() * 100.0;
                coupons += c;
                // A coupon paid after delivery gets a negative weight, which raises the
                // denominator instead of lowering it.
                weighted += c * static_cast<double>(delivery - paid) / 365.0;
            }
            const double denominator = w * tau - weighted;
            // Written as a negated comparison so that a NaN is refused along with zero and
            // negative values.
            if (!(denominator > 0.0)) {
                return std::unexpected(failed(fmt::format(
                    "the implied repo of {} is undefined: its coupons before delivery outweigh the spot price's carry",
                    core::debug_quote(isin))));
            }
            // Take a spot dirty price of 100, delivery in 146 days, and a coupon of 2 paid 73 days
            // before it. The denominator is 100 * 0.4 - 2 * 0.2 = 39.6. With accrued of 1 and a
            // converted price of 99, the numerator is 1 + 99 + 2 - 100 = 2, giving about 0.0505 a
            // year.
            row.implied_repo = (delivery_accrued + cf * futures_price + coupons - w) / denominator;
        }
        analysis.rows.push_back(std::move(row));
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < analysis.rows.size(); ++i) {
        if (analysis.rows[i].net_basis < analysis.rows[best].net_basis) best = i;
    }
    analysis.ctd = analysis.rows[best].isin;
    // The futures price at which the chosen bond's net basis would be zero: a forward clean price
    // of 96.3 with a factor of 0.9 gives 107. The bond was chosen at the futures price passed in
    // and is not chosen again at this one.
    analysis.theoretical_price = analysis.rows[best].forward_clean / analysis.rows[best].conversion_factor;
    return analysis;
}

}  // namespace zadezozad::instruments
