/*
 * Turns a market context into inputs on a recording tape and reads the tape's adjoints back as
 * labelled risk rows. Arming gives the context a fresh overlay and registers its FX rates,
 * exogenous values and fixings; an existing overlay later tells the collectors to read the armed
 * curve copies instead of the pinned curves. Collection walks the curve maps in key order, appends
 * the FX, exogenous and fixing rows, then sorts by rank and merges repeated shocks. A separate
 * pass takes such rows and adds zeros for curves the output read but which show no row. Overlay
 * maps are walked under the overlay's mutex.
 */
#include <algorithm>

#include "core/panic.hpp"
#include "market/curve_roles.hpp"
#include "market/market_context.hpp"
#include "market/risk_collectors.hpp"

namespace zadezozad::market {

namespace {

using Id = MarketInputId;

// Stops at the first entry whose collector fails and returns that error, leaving later entries
// unvisited; an empty map succeeds. Key order makes the row order depend on the keys, not on the
// map's own layout.
template <class Map, class Collect>
std::expected<void, RiskError> visit_in_key_order(const Map& map, Collect collect) {
    for (const auto* entry : in_key_order(map)) {
        if (auto visited = collect(entry->first, entry->second); !visited) return visited;
    }
    return {};
}

CurveId named(CurveId::Kind kind, const std::string& name) { return CurveId::named(kind, name); }

// The curve maps of a context or of its overlay, visited in one order.
const FxDeltaVolSurface* delta_of(const SharedFxDeltaVols& surface) { return surface.get(); }
// Gives null for a surface that holds anything but delta vols, which the caller takes as nothing
// to report.
const FxDeltaVolSurface* delta_of(const AnyFxVolSurface& surface) {
    const auto* delta = std::get_if<SharedFxDeltaVols>(&surface.value);
    return delta ? delta->get() : nullptr;
}

// The curves are the pinned ones or their armed copies; `pinned_repo` tells
// which repo curves were pinned outright (opaque: their pillars join no
// calibration, whatever curve was pinned) and which over a base key.
template <class Discount, class Projection, class Credit, class Repo, class Spread, class Inflation, class FxVols>
std::expected<void, RiskError> collect_curves(const Discount& discount, const Projection& projection,
                                              const Credit& credit, const Repo& repo,
                                              const TextMap<RepoEntry>& pinned_repo, const Spread& spreads,
                                              const Inflation& inflation, const TextMap<SharedSwaptionVols>& swaptions,
                                              const TextMap<SharedSwaptionVols>& bond_yields, const FxVols& fx_vols,
                                              const CurveRoles& knots, const Tape& tape, RiskVector& rows) {
    using K = CurveId::Kind;
    const auto yield = [&](K kind) {
        // `kind` is captured by value because it is a parameter of the outer lambda and is gone
        // once this inner one is returned; `tape` and `rows` belong to the enclosing function and
        // outlive both.
        return [&, kind](const std::string& key, const curves::SharedCurve& curve) {
            return context::collect_curve(named(kind, key), *curve, tape, rows);
        };
    };
    const auto report = [](bool knots_reported) {
        return knots_reported ? context::PillarReport::Own : context::PillarReport::Keyed;
    };
    // Each later step runs only while `ok` holds, so the first failure is the one returned. Rows
    // appended before it stay in `rows`, and the caller has to discard them.
    auto ok = visit_in_key_order(discount, [&](const CollateralSpec& key, const curves::SharedCurve& curve) {
        return context::collect_curve(CurveId::discount(key), *curve, tape, rows,
                                      report(std::ranges::find(knots.discount, key) != knots.discount.end()));
    });
    if (ok) ok = visit_in_key_order(projection, [&](const std::string& key, const curves::SharedCurve& curve) {
        return context::collect_curve(named(K::Projection, key), *curve, tape, rows,
                                      report(std::ranges::find(knots.projection, key) != knots.projection.end()));
    });
    if (ok) ok = visit_in_key_order(credit, [&](const std::string& key, const curves::SharedDefaultCurve& curve) {
        return context::collect_credit_curve(named(K::Credit, key), *curve, tape, rows);
    });
    if (ok) ok = visit_in_key_order(repo, [&](const std::string& key, const auto& entry) {
        const auto pinned = pinned_repo.find(key);
        // A key absent from `pinned_repo` does not count as outright and reports its own pillars,
        // as does one pinned over a base.
        const bool outright = pinned != pinned_repo.end() && !pinned->second.base;
        const auto report = outright ? context::PillarReport::Opaque : context::PillarReport::Own;
        // The context's map holds RepoEntry values and the overlay's holds the curves directly.
        // The choice must be made at compile time, since each instantiation can compile only one
        // of the two accesses.
        if constexpr (std::is_same_v<std::decay_t<decltype(entry)>, RepoEntry>) {
            return context::collect_curve(named(K::Repo, key), *entry.curve, tape, rows, report);
        } else {
            return context::collect_curve(named(K::Repo, key), *entry, tape, rows, report);
        }
    });
    if (ok) ok = visit_in_key_order(spreads, yield(K::SecuritySpread));
    if (ok) ok = visit_in_key_order(inflation, [&](const std::string& key, const SharedInflationCurve& curve) {
        return context::collect_inflation_curve(key, *curve, tape, rows);
    });
    const auto vols = [&](VolSurfaceId::Kind kind) {
        return [&, kind](const std::string& currency, const SharedSwaptionVols& surface) {
            return context::collect_vol_surface(VolSurfaceId{kind, currency, {}}, surface->vols(), tape, rows);
        };
    };
    if (ok) ok = visit_in_key_order(swaptions, vols(VolSurfaceId::Kind::Swaption));
    if (ok) ok = visit_in_key_order(bond_yields, vols(VolSurfaceId::Kind::BondYield));
    // SABR surfaces are shared as pinned and carry no inputs.
    if (ok) ok = visit_in_key_order(fx_vols, [&](const FxPairKey& pair, const auto& surface) -> std::expected<void, RiskError> {
        const FxDeltaVolSurface* delta = delta_of(surface);
        if (!delta) return {};
        return context::collect_fx_delta_surface(FxPair{pair.first, pair.second}, *delta, tape, rows);
    });
    return ok;
}

// A shocked curve pinned in several roles (a self-discounting index's
// projection is its discount curve) reports its shock once per role: one row
// per label, at the first one's place, holding their sum.
void merge_shock_rows(RiskVector& rows) {
    // Compacts in place: rows[0, kept) is the finished output and `kept` never passes `i`, so no
    // unread row is overwritten. With shock A = 2, a pillar row, then shock A = 3, the third row
    // adds into the first, leaving A = 5 and the pillar with kept = 2.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto* shock = std::get_if<Id::ScenarioShock>(&rows[i].id.value);
        bool merged = false;
        if (shock != nullptr) {
            // Only finished rows are searched, and they hold a label at most once, so the first
            // match is the only one.
            for (std::size_t j = 0; j < kept && !merged; ++j) {
                const auto* earlier = std::get_if<Id::ScenarioShock>(&rows[j].id.value);
                if (earlier != nullptr && earlier->label == shock->label) {
                    rows[j].value += rows[i].value;
                    merged = true;
                }
            }
        }
        if (merged) continue;
        // Until something has been merged `kept` equals `i`, and the test avoids moving a row onto
        // itself, which could empty its texts.
        if (kept != i) rows[kept] = std::move(rows[i]);
        ++kept;
    }
    rows.resize(kept);
}

}  // namespace

MarketContext MarketContext::arm() const {
    // The copy gets its own overlay and exogenous map when armed, so those of this context stay as
    // they were.
    MarketContext copy = *this;
    copy.arm_in_place();
    return copy;
}

void MarketContext::arm_in_place() {
    // Checked before any member changes, because the inputs registered below need a tape to be
    // recorded on.
    if (active_tape_or_null() == nullptr) panic("arming a market context needs an active recording tape");
    overlay = std::make_shared<ArmedOverlay>();
    fx.register_rates_as_inputs();
    if (!exogenous->empty()) {
        // The map is held through a shared pointer, so the inputs go into a new map and other
        // holders keep the old one. The old map must stay in place until the loop ends, as the
        // loop reads its entries.
        auto registered = std::make_shared<TextMap<ActiveReal>>(*exogenous);
        for (const auto* entry : in_key_order(*exogenous)) {
            (*registered)[entry->first] = ActiveReal::input(entry->second.value());
        }
        exogenous = std::move(registered);
    }
    if (!fixings->empty()) fixings_mut().register_fixings_as_inputs();
}

std::vector<std::pair<std::string, double>> MarketContext::exogenous_contributions(const Tape& tape) const {
    std::vector<std::pair<std::string, double>> out;
    for (const auto* entry : in_key_order(*exogenous)) {
        // A value without a slot was not registered on a tape and has no adjoint to look up. Zero
        // adjoints are dropped too, so a missing name means no sensitivity.
        if (!entry->second.has_slot()) continue;
        if (const double adjoint = tape.adjoint(entry->second.slot()); adjoint != 0.0) {
            out.emplace_back(entry->first, adjoint);
        }
    }
    return out;
}

std::expected<RiskVector, RiskError> MarketContext::collect_risk(const Tape& tape) const {
    RiskVector rows;
    std::expected<void, RiskError> curves_ok;
    const CurveRoles knots = knot_roles(*this);
    if (overlay) {
        std::lock_guard lock(overlay->mutex);
        // The pinned `repo` map is passed beside the armed one because only its entries tell
        // whether a curve has a base key.
        curves_ok = collect_curves(overlay->discount, overlay->projection, overlay->credit, overlay->repo, repo,
                                   overlay->security_spread, overlay->inflation, overlay->swaption_vols,
                                   overlay->bond_yield_vols, overlay->fx_vols, knots, tape, rows);
    } else {
        curves_ok = collect_curves(discount, projection, credit.curves, repo, repo, security_spreads, inflation,
                                   swaption_vols, bond_yield_vols, fx_vols, knots, tape, rows);
    }
    // Leaves before the remaining rows are added; the partly filled vector is dropped with the
    // error.
    if (!curves_ok) return std::unexpected(std::move(curves_ok.error()));
    for (const fx::ExchangeRate& rate : fx.stored_rates()) {
        if (!rate.rate.has_slot()) continue;
        if (const double adjoint = tape.adjoint(rate.rate.slot()); adjoint != 0.0) {
            rows.push_back({Id{Id::FxSpot{FxPair{rate.source.to_string(), rate.target.to_string()}}}, adjoint});
        }
    }
    for (auto& [label, value] : exogenous_contributions(tape)) rows.push_back({Id{Id::Exogenous{label}}, value});
    for (KeyedFixing& fixing : fixings->risk_contributions(tape)) {
        rows.push_back({Id{Id::Fixing{std::move(fixing.index), fixing.date}}, fixing.value});
    }
    // Rows arrive mostly in rank order already (a plain swap's are all curve
    // pillars), and a stable sort of a sorted vector moves every row for nothing.
    const auto by_rank = [](const RiskRow& a, const RiskRow& b) { return a.id.rank() < b.id.rank(); };
    if (!std::is_sorted(rows.begin(), rows.end(), by_rank)) std::stable_sort(rows.begin(), rows.end(), by_rank);
    // Runs after the sort, so each sum sits at its label's first place in rank order; removing
    // rows cannot disturb that order.
    merge_shock_rows(rows);
    return rows;
}

// Adds zero rows for curves whose sensitivities cancel. If the output reads a pillar twice with
// weights 0.3 and -0.3, its adjoint is 0 and it has no row, yet the reader should see that the
// curve was used. A curve with at least one row already gets no zeros for its other pillars, and
// an unarmed context is left alone.
std::expected<void, RiskError> MarketContext::keep_cancelled_rows(Tape& tape, std::uint32_t output,
                                                                 RiskVector& risk) const {
    if (!overlay) return {};
    using K = CurveId::Kind;
    // Whether an armed curve has a pillar row, its id compared in place: the
    // usual answer is that every one has, and then nothing else is done.
    const CollateralSpec no_collateral{};
    const auto has_rows = [&](K kind, const CollateralSpec& collateral, std::string_view name) {
        return std::any_of(risk.begin(), risk.end(), [&](const RiskRow& row) {
            const auto* pillar = row.id.curve_pillar();
            return pillar && pillar->curve.kind == kind && pillar->curve.collateral == collateral &&
                   pillar->curve.name == name;
        });
    };
    // The curves with rows, pointing into `risk` (not copied: each id holds
    // its key's texts), which stays unchanged until the last of them is read.
    // A curve's rows are adjacent, so each run is compared once.
    std::vector<const CurveId*> with_rows;
    const auto silent = [&](const CurveId& id) {
        return std::none_of(with_rows.begin(), with_rows.end(), [&](const CurveId* seen) { return *seen == id; });
    };
    RiskVector reached;
    std::expected<void, RiskError> ok;
    {
        std::lock_guard lock(overlay->mutex);
        bool any = false;
        // Discount curves are identified by collateral with an empty name, the other kinds by name
        // with a default collateral. Once one curve without rows is found, the short circuit skips
        // the remaining scans.
        for (const auto& [key, curve] : overlay->discount) any = any || !has_rows(K::Discount, key, {});
        const auto named_silent = [&](const auto& map, K kind) {
            for (const auto& [key, curve] : map) any = any || !has_rows(kind, no_collateral, key);
        };
        named_silent(overlay->projection, K::Projection);
        named_silent(overlay->credit, K::Credit);
        named_silent(overlay->repo, K::Repo);
        named_silent(overlay->security_spread, K::SecuritySpread);
        named_silent(overlay->inflation, K::Inflation);
        if (!any) return {};
        for (const RiskRow& row : risk) {
            const auto* pillar = row.id.curve_pillar();
            // Comparing with the last curve collected skips the rest of a run cheaply; `silent`
            // then catches a curve that turns up again later.
            if (!pillar || (!with_rows.empty() && *with_rows.back() == pillar->curve)) continue;
            if (silent(pillar->curve)) with_rows.push_back(&pillar->curve);
        }
        // Swept with 1 on every slot the output reads, the curves report a
        // row wherever a pillar was read.
        std::vector<double> adjoints = tape.exchange_adjoints(tape.reach(output));
        // The vol maps are passed empty because only curve pillars are wanted here.
        ok = collect_curves(overlay->discount, overlay->projection, overlay->credit, overlay->repo, repo,
                            overlay->security_spread, overlay->inflation, {}, {}, FxPairMap<SharedFxDeltaVols>{},
                            knot_roles(*this), tape, reached);
        // The caller's adjoints go back before `ok` is examined, so a failed collection also
        // leaves the tape as it was found.
        tape.exchange_adjoints(std::move(adjoints));
    }
    if (!ok) return ok;
    // Chosen before any is appended: appending may move the rows with_rows points into.
    RiskVector zeros;
    for (RiskRow& row : reached) {
        const auto* pillar = row.id.curve_pillar();
        if (!pillar || !silent(pillar->curve)) continue;
        // The value collected in the sweep only marks that the pillar was reached and is no
        // sensitivity, so zero is stored in its place.
        zeros.push_back({std::move(row.id), 0.0});
    }
    if (zeros.empty()) return {};
    risk.insert(risk.end(), std::make_move_iterator(zeros.begin()), std::make_move_iterator(zeros.end()));
    const auto by_rank = [](const RiskRow& a, const RiskRow& b) { return a.id.rank() < b.id.rank(); };
    // Being stable, the sort keeps existing rows ahead of new zeros of equal rank.
    std::stable_sort(risk.begin(), risk.end(), by_rank);
    return {};
}

}  // namespace zadezozad::market
