#include "analytics/risk_frame.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <numeric>
#include <variant>

#include "analytics/jacobian_join.hpp"

namespace zadezozad::analytics {

namespace {

using Id = market::MarketInputId;

const Id::CurvePillar* pillar_of(const market::RiskRow& row) { return std::get_if<Id::CurvePillar>(&row.id.value); }

// The date of a dated row: curve pillars, meeting and turn knots, fixings.
std::optional<Date> dated(const market::RiskRow& row) {
    return std::visit(
        [](const auto& id) -> std::optional<Date> {
            using T = std::decay_t<decltype(id)>;
            if constexpr (std::is_same_v<T, Id::CurvePillar> || std::is_same_v<T, Id::TurnKnot> ||
                          std::is_same_v<T, Id::Fixing>) {
                return id.date;
            } else if constexpr (std::is_same_v<T, Id::MeetingKnot>) {
                return id.meeting.date;
            } else {
                return std::nullopt;
            }
        },
        row.id.value);
}

bool is_knot(const market::RiskRow& row) {
    return std::holds_alternative<Id::MeetingKnot>(row.id.value) || std::holds_alternative<Id::TurnKnot>(row.id.value);
}

template <class Take>
std::vector<std::pair<std::string, double>> bucket_sums(const TenorBucketSchema& schema, const market::RiskVector& risk,
                                                        double start, Take take) {
    const auto& buckets = schema.buckets();
    std::vector<std::pair<std::string, double>> out;
    out.reserve(buckets.size());
    for (const auto& bucket : buckets) out.emplace_back(bucket.label, start);
    for (const auto& row : risk) {
        if (!take(row)) continue;
        const auto date = dated(row);
        if (!date) continue;
        for (std::size_t b = 0; b < buckets.size(); ++b) {
            if (buckets[b].from <= *date && *date < buckets[b].to) out[b].second += row.value;
        }
    }
    return out;
}

template <class Keep>
std::vector<std::pair<market::CurveId, double>> curve_totals(const market::RiskVector& risk, Keep keep) {
    std::vector<std::pair<market::CurveId, double>> out;
    for (const auto& row : risk) {
        const auto* pillar = pillar_of(row);
        if (!pillar || !keep(pillar->curve)) continue;
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == pillar->curve; });
        if (it == out.end()) {
            out.emplace_back(pillar->curve, row.value);
        } else {
            it->second += row.value;
        }
    }
    return out;
}

// Adds value to the pillar risk of the row, refusing a row shorter than the quotes.
std::expected<void, ParFlipError> accumulate(const curves::CalibrationJacobian& jacobian, std::size_t index,
                                             const curves::CurveRole& role, Date date, double value,
                                             std::vector<double>& pillars) {
    const std::size_t length = jacobian.row_length(index);
    const std::size_t quotes = jacobian.col_labels().size();
    if (length < quotes) {
        return std::unexpected(ParFlipError{ParFlipError::Kind::ShortRow, role, date, index, length, quotes});
    }
    if (pillars.size() <= index) pillars.resize(index + 1, 0.0);
    pillars[index] += value;
    return {};
}

// A Jacobian's rows per date, read for dates that mostly ascend (a curve's
// pillars come in date order): each look-up starts where the last one ended
// and steps a few entries before falling back to bisection, so a ladder's
// join is linear in the pillars rather than a search per pillar.
class DateWalk {
public:
    explicit DateWalk(const curves::CalibrationJacobian::RowIndex& index) : index_(index), at_(index.begin()) {}

    const curves::CalibrationJacobian::RowsAtDate* rows_at(Date date) {
        constexpr int kSteps = 4;
        const auto before = [](const auto& entry, Date d) { return entry.first < d; };
        // Every entry before the cursor is dated before the last date asked.
        if (at_ != index_.begin() && !(std::prev(at_)->first < date)) {
            at_ = std::lower_bound(index_.begin(), at_, date, before);
        } else {
            for (int step = 0; step < kSteps && at_ != index_.end() && at_->first < date; ++step) ++at_;
            if (at_ != index_.end() && at_->first < date) at_ = std::lower_bound(at_, index_.end(), date, before);
        }
        return at_ != index_.end() && at_->first == date ? &at_->second : nullptr;
    }

private:
    const curves::CalibrationJacobian::RowIndex& index_;
    curves::CalibrationJacobian::RowIndex::const_iterator at_;
};

// The pillar risk chained to the quotes: one transposed solve per curve set.
void append_rows(const curves::CalibrationJacobian& jacobian, const std::vector<double>& pillars,
                 std::vector<ParRow>& out) {
    const std::vector<double> quotes = jacobian.quote_risk(pillars);
    const auto& columns = jacobian.col_labels();
    // Each row points into the Jacobian's labels, built once for all ladders.
    const auto texts = jacobian.quote_labels();
    out.reserve(out.size() + quotes.size());
    for (std::size_t q = 0; q < quotes.size(); ++q) {
        ParRow& row =
            out.emplace_back(MarketQuoteId{columns[q].first, columns[q].second, jacobian.pinned_key()}, quotes[q]);
        row.label = std::shared_ptr<const std::string>(texts, &(*texts)[q]);
    }
}

}  // namespace

std::string_view code(DeskRole role) {
    static constexpr std::array<std::string_view, 7> kCodes{"PROJECTION",      "DISCOUNT_COLLATERAL", "CREDIT", "REPO",
                                                            "SECURITY_SPREAD", "INFLATION",           "FX"};
    return kCodes[static_cast<std::size_t>(role)];
}

RiskAxis axis_of(market::CurveId::Kind kind) {
    using K = market::CurveId::Kind;
    switch (kind) {
        case K::Discount:
        case K::Projection: return RiskAxis::Rates;
        case K::Credit: return RiskAxis::Credit;
        case K::Repo: return RiskAxis::Repo;
        case K::SecuritySpread: return RiskAxis::Spread;
        case K::Inflation: return RiskAxis::Inflation;
    }
    return RiskAxis::Rates;
}

DeskRole role_of(market::CurveId::Kind kind) {
    using K = market::CurveId::Kind;
    switch (kind) {
        case K::Discount: return DeskRole::DiscountCollateral;
        case K::Projection: return DeskRole::Projection;
        case K::Credit: return DeskRole::Credit;
        case K::Repo: return DeskRole::Repo;
        case K::SecuritySpread: return DeskRole::SecuritySpread;
        case K::Inflation: return DeskRole::Inflation;
    }
    return DeskRole::DiscountCollateral;
}

std::string ParFlipError::display() const {
    if (kind == Kind::MissingRow) {
        return fmt::format("risk pillar {}@{} has no row in the supplied Jacobian (wrong or stale Jacobian)",
                           role.debug(), date.to_string());
    }
    return fmt::format("malformed Jacobian: row {} for risk pillar {}@{} has {} entries, expected one per quote ({})",
                       row, role.debug(), date.to_string(), length, expected);
}

std::vector<std::pair<market::CurveId, double>> RiskFrame::by_curve() const {
    return curve_totals(risk, [](const market::CurveId&) { return true; });
}

std::vector<std::pair<market::CurveId, double>> RiskFrame::by_curve_on_axis(RiskAxis axis) const {
    return curve_totals(risk, [axis](const market::CurveId& curve) { return axis_of(curve.kind) == axis; });
}

std::vector<std::pair<DeskRole, double>> RiskFrame::by_role() const {
    std::array<std::optional<double>, 7> slots{};
    const auto add = [&](DeskRole role, double value) {
        auto& slot = slots[static_cast<std::size_t>(role)];
        slot = slot.value_or(0.0) + value;
    };
    for (const auto& [curve, total] : by_curve()) add(role_of(curve.kind), total);
    for (const auto& [pair, delta] : fx_deltas()) add(DeskRole::Fx, delta);
    std::vector<std::pair<DeskRole, double>> out;
    for (std::size_t r = 0; r < slots.size(); ++r) {
        if (slots[r]) out.emplace_back(static_cast<DeskRole>(r), *slots[r]);
    }
    return out;
}

std::vector<std::pair<market::FxPair, double>> RiskFrame::fx_deltas() const {
    std::vector<std::pair<market::FxPair, double>> out;
    for (const auto& row : risk) {
        if (const auto* spot = std::get_if<Id::FxSpot>(&row.id.value)) out.emplace_back(spot->pair, row.value);
    }
    return out;
}

std::vector<std::pair<std::string, double>> RiskFrame::vol_nodes() const {
    std::vector<std::pair<std::string, double>> out;
    for (const auto& row : risk) {
        if (const auto* node = std::get_if<Id::VolNode>(&row.id.value)) {
            out.emplace_back(fmt::format("{} {}x{}", node->surface.to_string(), node->row, node->column), row.value);
        }
    }
    return out;
}

std::vector<std::pair<LensLabel, double>> RiskFrame::node_ladder() const {
    std::vector<std::pair<LensLabel, double>> out;
    for (const auto& row : risk) {
        if (const auto* pillar = pillar_of(row)) out.emplace_back(LensLabel::of_pillar(pillar->curve, pillar->date), row.value);
    }
    return out;
}

std::vector<std::pair<std::string, double>> RiskFrame::tenor_buckets(const TenorBucketSchema& schema) const {
    return bucket_sums(schema, risk, 0.0, [](const market::RiskRow&) { return true; });
}

std::vector<std::pair<std::string, double>> RiskFrame::tenor_buckets_on_axis(const TenorBucketSchema& schema,
                                                                             RiskAxis axis) const {
    return bucket_sums(schema, risk, 0.0, [axis](const market::RiskRow& row) {
        if (const auto* pillar = pillar_of(row)) return axis_of(pillar->curve.kind) == axis;
        return axis == RiskAxis::Rates && is_knot(row);
    });
}

std::vector<std::pair<market::CurveId, std::vector<std::pair<std::string, double>>>> RiskFrame::tenor_buckets_by_curve(
    const TenorBucketSchema& schema) const {
    std::vector<std::pair<market::CurveId, std::vector<std::pair<std::string, double>>>> out;
    for (const auto& [curve, total] : by_curve()) {
        out.emplace_back(curve, bucket_sums(schema, risk, -0.0, [&curve](const market::RiskRow& row) {
                             const auto* pillar = pillar_of(row);
                             return pillar && pillar->curve == curve;
                         }));
    }
    return out;
}

std::vector<Date> RiskFrame::pillar_dates() const {
    std::vector<Date> out;
    for (const auto& row : risk) {
        if (const auto date = dated(row)) out.push_back(*date);
    }
    return out;
}

std::expected<std::vector<ParRow>, ParFlipError> RiskFrame::par_rate_sensitivities(
    const curves::CalibrationJacobian& jacobian) const {
    std::vector<double> pillars(jacobian.row_labels().size(), 0.0);
    const bool by_curve = jacobian.knows_its_curves();
    // Knot rows are pillar risk too: a step curve's meeting and turn pillars.
    for (const auto& row : risk) {
        const auto* pillar = row.id.curve_pillar();
        if (!pillar) continue;
        const auto role = curve_role_of(pillar->curve);
        // A Jacobian that knows the curves it solved has rows for their
        // pillars alone: another curve's pillar of the same date (another
        // calibration's, one built by hand through the calibrated nodes) has
        // none, as in the ladder of the frame's own Jacobians. One that knows
        // no curves is read by role and date.
        const auto index = by_curve
                               ? jacobian_join::row_of_curve(jacobian, jacobian.rows_at(pillar->date), pillar->origin)
                               : jacobian_join::row_for(jacobian, role, pillar->date);
        if (!index) return std::unexpected(ParFlipError{ParFlipError::Kind::MissingRow, role, pillar->date});
        if (auto added = accumulate(jacobian, *index, role, pillar->date, row.value, pillars); !added) {
            return std::unexpected(std::move(added.error()));
        }
    }
    std::vector<ParRow> out;
    append_rows(jacobian, pillars, out);
    return out;
}

std::expected<std::vector<ParRow>, ParFlipError> RiskFrame::par_rate_sensitivities_auto() const {
    std::vector<ParRow> out;
    if (!jacobians) return out;
    const auto& list = *jacobians;
    // Calibrations' own Jacobians first, by key, then those attached without
    // a key in attach order: the ladder reads the same whatever order the
    // calibrations were pinned in.
    std::vector<std::size_t> order(list.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto& ka = list[a].pinned_key();
        const auto& kb = list[b].pinned_key();
        if (ka.has_value() != kb.has_value()) return ka.has_value();
        return ka && *ka < *kb;
    });
    // A pillar of a calibration's curve joins the first Jacobian solved for
    // that curve, and only its rows of that curve: never another curve's row
    // of the same date. A pillar of a curve no calibration solved is offered
    // to the Jacobians that know no curves, which read it by role and date.
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    const auto owner_of = [&](curves::CurveOrigin origin) {
        if (origin == curves::kNoOrigin) return kNone;
        for (const std::size_t j : order) {
            if (list[j].solved(origin)) return j;
        }
        return kNone;
    };
    // The pillar rows and their calibration roles and owners, found once per
    // run of one curve's rows rather than once per row and Jacobian.
    struct Run {
        curves::CurveRole role;
        curves::CurveOrigin origin;
        std::size_t owner;
    };
    struct Pillar {
        std::size_t row;
        std::size_t run;
        Date date;
        bool claimed = false;
    };
    std::vector<Run> runs;
    std::vector<Pillar> pillars;
    pillars.reserve(risk.size());
    const Id::CurvePillar* last = nullptr;
    for (std::size_t r = 0; r < risk.size(); ++r) {
        const auto* pillar = risk[r].id.curve_pillar();
        if (!pillar) continue;
        if (last == nullptr || pillar->origin != last->origin || !(pillar->curve == last->curve)) {
            runs.push_back({curve_role_of(pillar->curve), pillar->origin, owner_of(pillar->origin)});
            last = pillar;
        }
        pillars.push_back({r, runs.size() - 1, pillar->date});
    }
    std::size_t unclaimed = pillars.size();
    std::vector<double> pillar_risk;
    for (const std::size_t j : order) {
        // Once every pillar is claimed the remaining Jacobians have nothing to chain.
        if (unclaimed == 0) break;
        const auto& jacobian = list[j];
        const bool by_curve = jacobian.knows_its_curves();
        pillar_risk.assign(jacobian.row_labels().size(), 0.0);
        bool any = false;
        DateWalk walk(jacobian.row_index());
        for (Pillar& pillar : pillars) {
            if (pillar.claimed) continue;
            const Run& run = runs[pillar.run];
            std::optional<std::size_t> index;
            if (by_curve) {
                if (run.owner != j) continue;
                index = jacobian_join::row_of_curve(jacobian, walk.rows_at(pillar.date), run.origin);
            } else {
                if (run.origin != curves::kNoOrigin) continue;
                index = jacobian_join::row_among(jacobian, walk.rows_at(pillar.date), run.role);
            }
            if (!index) continue;
            if (auto added = accumulate(jacobian, *index, run.role, pillar.date, risk[pillar.row].value, pillar_risk);
                !added) {
                return std::unexpected(std::move(added.error()));
            }
            pillar.claimed = true;
            --unclaimed;
            any = true;
        }
        if (any) append_rows(jacobian, pillar_risk, out);
    }
    return out;
}

}  // namespace zadezozad::analytics
