#include "analytics/scenarios/curve_roll.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <fmt/format.h>

#include "core/debug_quote.hpp"
#include "market/fx_pair_fixings.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/indices/overnight_index.hpp"

namespace zadezozad::analytics {

namespace {

using Tag = Replace::Kind::Tag;

// A replaced curve must be anchored where the working context is, or after
// it where it starts at a later date of its own (an FX-implied curve at the
// pair's spot date), as the target context prices with it.
std::expected<void, ScenarioError> anchored(std::string_view what, Date curve, Date working) {
    if (curve >= working) return {};
    return std::unexpected(ScenarioError::invalid(fmt::format(
        "replacement {} is anchored at {} but the working context is at {}", what, curve.to_string(), working.to_string())));
}

// Whether the print of `key` for `day` is still to be published at `close`:
// an overnight day its publication lag reaches past that close's date; a
// price index's month after the latest the close's store holds, which its
// valuations read off the inflation curve (the months come out weeks after
// they end, so only the store says which are out).
bool still_to_publish(std::string_view key, Date day, const market::MarketContext& close) {
    const auto index = indices::registry::index_of_key(key);
    if (!index) return false;
    if (std::holds_alternative<indices::PriceIndex>(*index)) {
        const auto latest = close.fixings->latest_print(key);
        return !latest || *latest < day;
    }
    const auto* overnight = std::get_if<indices::OvernightIndex>(&*index);
    if (overnight == nullptr || !overnight->fixing_calendar) return false;
    return day >= indices::first_unpublished_day(*overnight->fixing_calendar, overnight->publication_lag,
                                                 close.valuation_date);
}

// The donor's prints of one index key, found once: its value stored under
// that very key, never another index's, or for an FX pair's
// fixing, which is published under either pair's series, the inverse of the
// reversed pair's (a published one before one the donor's roll wrote under
// this key). Valid while the donor is not written.
class DonorSeries {
public:
    DonorSeries(const market::FixingStore& donor, std::string_view index) : series_(donor.series(index)) {
        if (const auto found = donor.fixings().find(index); found != donor.fixings().end()) exact_ = &found->second;
        if (const auto reversed = market::reversed_fx_fixing_key(index)) {
            if (const auto found = donor.fixings().find(*reversed); found != donor.fixings().end()) {
                reversed_ = &found->second;
            }
        }
    }

    std::optional<double> value(Date day) const {
        const market::StoredFixing* inverse = usable_inverse(day);
        // A print published under the reversed key wins over one the
        // target's roll wrote under this one, as pricing reads the pair.
        if (inverse != nullptr && inverse->provenance == market::FixingProvenance::Published && rolled(day)) {
            return 1.0 / inverse->value;
        }
        if (auto value = series_.value(day)) return value;
        if (inverse != nullptr) return 1.0 / inverse->value;
        return std::nullopt;
    }

    // Whether the target holds the day only as its own roll wrote it: a
    // close does not publish what it is asked to explain that way.
    bool only_rolled(Date day) const {
        if (!rolled(day)) return false;
        const market::StoredFixing* inverse = usable_inverse(day);
        return inverse == nullptr || inverse->provenance != market::FixingProvenance::Published;
    }

private:
    bool rolled(Date day) const {
        const market::StoredFixing* stored = exact_ == nullptr ? nullptr : exact_->find(day);
        return stored != nullptr && stored->provenance == market::FixingProvenance::Synthesized;
    }

    const market::StoredFixing* usable_inverse(Date day) const {
        const market::StoredFixing* inverse = reversed_ == nullptr ? nullptr : reversed_->find(day);
        return inverse != nullptr && std::isfinite(1.0 / inverse->value) ? inverse : nullptr;
    }

    market::StoredSeries series_;
    const market::FixingSeries* exact_ = nullptr;
    const market::FixingSeries* reversed_ = nullptr;
};

}  // namespace

std::string CurveRoll::label() const {
    return fmt::format("{} to {}", mode_ == Mode::Translate ? "translate" : "roll-down", to_.to_string());
}

std::string CurveRoll::debug() const {
    return fmt::format("{} {{ to: {} }}", mode_ == Mode::Translate ? "Translate" : "StaticShape", to_.to_string());
}

std::expected<market::MarketContext, ScenarioError> CurveRoll::apply_owned(market::MarketContext ctx) const {
    auto rolled =
        ctx.roll_to(to_, mode_ == Mode::Translate ? market::RollMode::Rigid : market::RollMode::Implied, read_.get());
    if (!rolled) return std::unexpected(ScenarioError::roll_failed(std::move(rolled.error())));
    return std::move(*rolled);
}

std::string Replace::label() const {
    switch (kind_.tag) {
        case Tag::Discount: return fmt::format("replace discount {} from target", kind_.collateral.to_string());
        case Tag::Projection: return fmt::format("replace projection {} from target", kind_.name);
        case Tag::Hazard: return fmt::format("replace survival {} from target", kind_.name);
        case Tag::Repo: return fmt::format("replace repo {} from target", kind_.name);
        case Tag::Fx: return "replace FX from target";
        case Tag::PublishedFixings: return "replace synthesized fixings with published";
    }
    return {};
}

std::string Replace::debug() const {
    std::string kind;
    switch (kind_.tag) {
        case Tag::Discount: kind = fmt::format("Discount({})", kind_.collateral.debug()); break;
        case Tag::Projection: kind = fmt::format("Projection({})", core::debug_quote(kind_.name)); break;
        case Tag::Hazard: kind = fmt::format("Hazard({})", core::debug_quote(kind_.name)); break;
        case Tag::Repo: kind = fmt::format("Repo({})", core::debug_quote(kind_.name)); break;
        case Tag::Fx: kind = "Fx"; break;
        case Tag::PublishedFixings: kind = "PublishedFixings"; break;
    }
    return fmt::format("Replace {{ donor: {}, kind: {} }}", donor_->debug(), kind);
}

std::expected<market::MarketContext, ScenarioError> Replace::apply_owned(market::MarketContext ctx) const {
    const market::MarketContext& donor = *donor_;
    if (donor.valuation_date != ctx.valuation_date) {
        return std::unexpected(ScenarioError::invalid(
            fmt::format("replacement donor is anchored at {} but the working context is at {} (the ladder's time rung "
                        "must run first)",
                        donor.valuation_date.to_string(), ctx.valuation_date.to_string())));
    }
    switch (kind_.tag) {
        case Tag::Discount: {
            auto found = donor.discount.find(kind_.collateral);
            if (found == donor.discount.end()) {
                return std::unexpected(ScenarioError::unpinned("target context discount " + kind_.collateral.to_string()));
            }
            if (auto ok = anchored("discount " + kind_.collateral.to_string(), found->second->reference_date(), ctx.valuation_date); !ok) {
                return std::unexpected(ok.error());
            }
            // An index riding on the key is projected off the key's curve:
            // it takes the donor's curve under the key, and a projection of
            // its own in the donor is a split its own rung carries.
            for (const std::string& name : kind_.riders) {
                if (ctx.projection.contains(name)) ctx.projection.insert_or_assign(name, found->second);
            }
            ctx.discount.insert_or_assign(kind_.collateral, found->second);
            break;
        }
        case Tag::Projection: {
            auto found = donor.projection.find(kind_.name);
            if (found == donor.projection.end()) {
                return std::unexpected(ScenarioError::unpinned("target context projection " + kind_.name));
            }
            if (auto ok = anchored("projection " + kind_.name, found->second->reference_date(), ctx.valuation_date); !ok) {
                return std::unexpected(ok.error());
            }
            ctx.projection.insert_or_assign(kind_.name, found->second);
            break;
        }
        case Tag::Hazard: {
            const auto* curve = donor.credit.get(kind_.name);
            if (curve == nullptr) return std::unexpected(ScenarioError::unpinned("target context survival curve " + kind_.name));
            // A credit pin accepts any reference date on or before the
            // valuation date, so the target's curve is taken as the target
            // prices with it.
            ctx.credit.curves.insert_or_assign(kind_.name, *curve);
            break;
        }
        case Tag::Repo: {
            auto found = donor.repo.find(kind_.name);
            if (found == donor.repo.end()) return std::unexpected(ScenarioError::unpinned("target context repo " + kind_.name));
            if (auto ok = anchored("repo " + kind_.name, found->second.curve->reference_date(), ctx.valuation_date); !ok) {
                return std::unexpected(ok.error());
            }
            // The donor's base key comes along: a spread repo curve is only
            // right over the discount curve it was quoted against.
            ctx.repo.insert_or_assign(kind_.name, found->second);
            break;
        }
        case Tag::Fx: ctx.fx = donor.fx; break;
        case Tag::PublishedFixings:
            if (auto ok = replace_fixings(ctx); !ok) return std::unexpected(ok.error());
            break;
    }
    return ctx;
}

std::expected<void, ScenarioError> Replace::replace_fixings(market::MarketContext& ctx) const {
    auto synthesized = ctx.fixings->synthesized_entries();
    std::stable_sort(synthesized.begin(), synthesized.end(), [](const auto& a, const auto& b) {
        return a.index != b.index ? a.index < b.index : a.date < b.date;
    });
    const market::FixingStore& donor = *donor_->fixings;
    const auto filed = [&](const std::string& index) {
        return !kind_.fixing_keys || kind_.fixing_keys->contains(index);
    };
    // The target's own value of a print of `day` it does not hold, as its
    // valuation gives it: one it has yet to publish it projects, as it does
    // a past one under allow_projected_past_resets; false where it refuses.
    // The working context then projects the day off the curves it holds,
    // which are the target's by the time its fixings are replaced.
    const auto project_as_target = [&](std::string_view index, Date day) {
        if (still_to_publish(index, day, *donor_)) return true;
        if (!donor_->allow_projected_past_resets) return false;
        ctx.allow_projected_past_resets = true;
        return true;
    };
    // A watched store knows which rolled fixings the valuations read: those,
    // by index and date, are replaced, and a print nothing reads is not asked for.
    std::optional<std::set<std::pair<std::string, Date>>> read;
    if (const auto* reads = ctx.fixings->synthesized_reads()) read = reads->read();
    for (const auto& entry : synthesized) {
        if (read ? !read->contains(std::pair{entry.index, entry.date}) : !filed(entry.index)) continue;
        const std::string day = entry.date.to_string();
        const DonorSeries prints(donor, entry.index);
        if (prints.only_rolled(entry.date)) {
            return std::unexpected(ScenarioError::target_fixing(fmt::format(
                "target context's fixing for {} on {} is itself synthesized, not published", entry.index, day)));
        }
        if (auto value = prints.value(entry.date)) {
            ctx.fixings_mut().insert(entry.index, entry.date, *value, market::FixingProvenance::Published);
            continue;
        }
        if (!project_as_target(entry.index, entry.date)) {
            return std::unexpected(ScenarioError::target_fixing(
                fmt::format("target context has no published fixing for {} on {} and does not allow projected past "
                            "resets",
                            entry.index, day)));
        }
        ctx.fixings_mut().drop_synthesized(entry.index, entry.date);
    }
    // A print the working context holds as published (the base's, dated up to
    // the target's close) moves to the target's with the rest: to the
    // target's own print where it holds another, to its projection where it
    // lacks one and projects it, as it projects a print of its own day it
    // does not hold. One the target neither holds nor projects stays as
    // stored: a target that values the trades reads no such day.
    const Date today = ctx.valuation_date;
    // A series both stores share holds the same prints in each: nothing of it moves.
    const auto shared = [](const market::FixingStore& other, const std::string& index,
                           const market::FixingSeries& dates) {
        const auto found = other.fixings().find(index);
        return found != other.fixings().end() && found->second.same_as(dates);
    };
    std::vector<std::tuple<std::string, Date, std::optional<double>>> moved;
    for (const auto& [index, dates] : ctx.fixings->fixings()) {
        if (!filed(index) || shared(donor, index, dates)) continue;
        const DonorSeries prints(donor, index);
        for (const auto& [date, stored] : dates) {
            if (stored.provenance != market::FixingProvenance::Published || today < date) continue;
            const auto target = prints.value(date);
            if (!target || *target != stored.value) moved.emplace_back(index, date, target);
        }
    }
    // A past print the target publishes that the working context holds under
    // neither pair's key (one no roll fixed) arrives too.
    for (const auto& [index, dates] : donor.fixings()) {
        if (!filed(index) || shared(*ctx.fixings, index, dates)) continue;
        const auto reversed = market::reversed_fx_fixing_key(index);
        const market::StoredSeries held = ctx.fixings->series(index);
        const market::StoredSeries held_reversed = reversed ? ctx.fixings->series(*reversed) : market::StoredSeries{};
        for (const auto& [date, stored] : dates) {
            if (stored.provenance != market::FixingProvenance::Published || !(date < today)) continue;
            if (held.holds(date) || held_reversed.holds(date)) continue;
            moved.emplace_back(index, date, stored.value);
        }
    }
    std::sort(moved.begin(), moved.end());
    for (const auto& [index, date, target] : moved) {
        if (target) {
            ctx.fixings_mut().insert(index, date, *target, market::FixingProvenance::Published);
        } else if (date == today || project_as_target(index, date)) {
            ctx.fixings_mut().drop_published(index, date);
        }
    }
    // The fixings the target publishes on its own date are read by the resets
    // of that day, so they arrive with the others; none was synthesized.
    if (donor_->valuation_date != ctx.valuation_date) return {};
    std::vector<std::pair<std::string, double>> todays;
    for (const auto& [index, dates] : donor.fixings()) {
        const market::StoredFixing* stored = dates.find(ctx.valuation_date);
        if (stored == nullptr || stored->provenance != market::FixingProvenance::Published) continue;
        if (ctx.fixings->get(index, ctx.valuation_date)) continue;
        todays.emplace_back(index, stored->value);
    }
    std::sort(todays.begin(), todays.end());
    for (const auto& [index, value] : todays) {
        ctx.fixings_mut().insert(index, ctx.valuation_date, value, market::FixingProvenance::Published);
    }
    return {};
}

}  // namespace zadezozad::analytics
