#include "calibration/recipe/recipe_calibration.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "calibration/context_calibration.hpp"
#include "core/panic.hpp"
#include "curves/calibration_core/calibration_system.hpp"
#include "calibration/recipe/quoted_curves.hpp"
#include "calibration/recipe/recipe_lowering.hpp"
#include "statics/indices/index_registry.hpp"
#include "statics/templates/template_registry.hpp"

namespace zadezozad::calibration::recipe {
namespace {

using recipes::PillarQuote;
using recipes::RecipePillar;

bool is_step_kind(std::string_view kind) { return kind == "Turn" || kind == "MeetingOis"; }

// The rows quoting each (type, curve id, place), tenors in normal form, so a
// recipe's pillars find their rows in one search each rather than a scan of
// every row per pillar. A pillar takes the first row quote_matches accepts; a
// Turn pillar also accepts a row with no curve id. Every row a lookup finds
// is marked read, with the rows repeating its quote: what the lowering read,
// in any role, is what the calibration used. The rows are sorted once by
// their key (row order within a key), so a key's rows sit side by side.
class QuoteIndex {
public:
    explicit QuoteIndex(std::span<const PillarQuote> quotes) : quotes_(quotes), read_(quotes.size(), false) {
        rows_.reserve(quotes.size());
        for (std::size_t i = 0; i < quotes.size(); ++i) {
            rows_.push_back({key(quotes[i].type, quotes[i].curve_id, quotes[i].locator), i});
        }
        std::sort(rows_.begin(), rows_.end());
    }

    const PillarQuote* find(const RecipePillar& pillar) {
        Rows best = at(key(pillar.kind, pillar.curve_id, pillar.locator));
        if (pillar.kind == "Turn") {
            const Rows open = at(key(pillar.kind, std::string_view{}, pillar.locator));
            if (!open.empty() && (best.empty() || open.front().second < best.front().second)) best = open;
        }
        if (best.empty()) return nullptr;
        for (const auto& [k, row] : best) read_[row] = true;
        return &quotes_[best.front().second];
    }

    // Rows that quote one instrument twice must agree: the first matching row
    // feeds a pillar, so a second, different value would be dropped unseen.
    // The first row in row order that differs from its key's first row.
    std::expected<void, RecipeError> consistent() const {
        std::optional<std::pair<std::size_t, std::size_t>> conflict;
        for (std::size_t i = 0; i < rows_.size();) {
            std::size_t j = i + 1;
            const PillarQuote& first = quotes_[rows_[i].second];
            for (; j < rows_.size() && rows_[j].first == rows_[i].first; ++j) {
                const PillarQuote& q = quotes_[rows_[j].second];
                if (first.value == q.value && first.convexity_adjustment == q.convexity_adjustment) continue;
                if (!conflict || rows_[j].second < conflict->second) conflict = {rows_[i].second, rows_[j].second};
                break;
            }
            while (j < rows_.size() && rows_[j].first == rows_[i].first) ++j;
            i = j;
        }
        if (!conflict) return {};
        return std::unexpected(RecipeError::conflicting_quotes(quotes_[conflict->first], conflict->first,
                                                               quotes_[conflict->second], conflict->second));
    }

    // One flag per row: whether a lookup found it.
    const std::vector<bool>& read() const { return read_; }

private:
    using Key = std::tuple<std::string_view, std::string_view, QuotePlace>;
    using Row = std::pair<Key, std::size_t>;
    using Rows = std::span<const Row>;

    static Key key(std::string_view type, std::string_view curve_id, const recipes::PillarLocator& locator) {
        return {type, curve_id, quote_place(locator)};
    }

    Rows at(const Key& k) const {
        const auto below = [](const Row& row, const Key& key) { return row.first < key; };
        const auto above = [](const Key& key, const Row& row) { return key < row.first; };
        const auto first = std::lower_bound(rows_.begin(), rows_.end(), k, below);
        const auto last = std::upper_bound(first, rows_.end(), k, above);
        return {first, last};
    }

    std::span<const PillarQuote> quotes_;
    std::vector<Row> rows_;
    std::vector<bool> read_;
};

// For each helper, the last-declared helper on the same date when that is a
// later one: it covers it (later pillar wins). Pillars on different dates
// never compete, whatever order they were declared in, nor does a turn with a
// pillar of another kind ending on its date: the turn fixes its own days.
std::vector<std::optional<std::size_t>> covering(const std::vector<DatedHelper>& helpers) {
    const auto slot = [&](std::size_t i) { return std::pair{helpers[i].date, helpers[i].helper->turn_start().has_value()}; };
    std::map<std::pair<Date, bool>, std::size_t> last;
    for (std::size_t i = 0; i < helpers.size(); ++i) last.insert_or_assign(slot(i), i);
    std::vector<std::optional<std::size_t>> cover(helpers.size());
    for (std::size_t i = 0; i < helpers.size(); ++i) {
        const std::size_t winner = last.at(slot(i));
        if (winner != i) cover[i] = winner;
    }
    return cover;
}

// The uncovered helpers in pillar-date order, each with its declaration index.
std::vector<std::size_t> kept_by_date(const std::vector<DatedHelper>& helpers,
                                      const std::vector<std::optional<std::size_t>>& cover) {
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < helpers.size(); ++i) {
        if (!cover[i]) kept.push_back(i);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [&](std::size_t a, std::size_t b) { return helpers[a].date < helpers[b].date; });
    return kept;
}

// A pillar whose instrument names a currency other than the recipe's would
// pin that currency's curve as the recipe's, and the bundle, which carries
// the recipe's currency, would be pinned under its key: refused as the
// context's calibration refuses such a helper.
std::optional<RecipeError> foreign_pillar(const RecipePillar& pillar, const curves::RateHelper& helper,
                                          std::optional<time::Currency> currency) {
    if (!currency) return std::nullopt;
    const auto own = helper_currency(helper);
    if (!own || *own == *currency) return std::nullopt;
    return RecipeError::foreign_pillar(fmt::format(
        "pillar {} {} {} quotes a {} instrument, but the {} recipe solves {}'s curves: its quote would pin a {} "
        "curve as {}'s — give the pillar to a {} recipe",
        pillar.kind, pillar.curve_id, locator_debug(pillar.locator), own->to_string(), currency->to_string(),
        currency->to_string(), own->to_string(), currency->to_string(), own->to_string()));
}

using KnotMap = std::map<Date, time::KnotKind>;

std::expected<KnotMap, RecipeError> knot_map(const recipes::CurveRecipe& recipe) {
    KnotMap knots;
    for (const RecipePillar& pillar : recipe.discount) {
        if (!is_step_kind(pillar.kind)) continue;
        std::optional<time::CentralBank> bank;
        if (pillar.kind == "MeetingOis") {
            auto found = templates::registry::lookup(pillar.curve_id);
            if (!found) return std::unexpected(RecipeError::unbuilt_template(found.error().display()));
            if (!*found) return std::unexpected(RecipeError::unknown_template(pillar.curve_id));
            const auto* tpl = std::get_if<templates::MeetingOisTemplate>(&**found);
            if (!tpl) {
                return std::unexpected(
                    RecipeError::wrong_kind("MeetingOis", pillar.curve_id, "a different template group"));
            }
            bank = tpl->bank;
        }
        const auto* start = std::get_if<Date>(&pillar.locator);
        if (!start || !pillar.window_end || !(*start < *pillar.window_end)) {
            return std::unexpected(RecipeError::step_window(pillar.kind, pillar.curve_id));
        }
        time::KnotKind kind = bank ? time::KnotKind{time::MeetingId{*bank, *start}} : time::KnotKind{time::KnotKind::Turn{}};
        knots.insert_or_assign(*pillar.window_end, std::move(kind));
    }
    return knots;
}

curves::CalibrationSystem new_system(Date reference, curves::Interpolation interpolation, const std::vector<std::string>& telescoping,
                             const curves::PeerCurves* peers, const std::shared_ptr<const fx::ExchangeRateManager>& fx) {
    curves::CalibrationSystem system(reference, interpolation, curves::Extrapolation::Flat);
    for (const std::string& index : telescoping) system = std::move(system).with_self_discounting(index);
    if (peers) system.peers = *peers;
    system.fx = fx;
    return system;
}

void attach_knots(curves::CalibratedCurves& curves, const KnotMap& knots) {
    curves::CurveSlot* slot = nullptr;
    for (curves::CurveSlot& s : curves.slots) {
        if (s.role.is_discount()) {
            slot = &s;
            break;
        }
    }
    if (!slot && curves.slots.size() == 1) slot = &curves.slots.front();
    if (!slot) zadezozad::panic("CalibratedCurves has a discount slot or a single self-discounting slot");
    std::vector<time::KnottedDate> list;
    // One knot per pillar: a turn's start is a node of the curve, not a pillar.
    for (const Date date : slot->curve.pillar_dates()) {
        const auto it = knots.find(date);
        list.push_back({it != knots.end() ? it->second : time::KnotKind{time::KnotKind::Anonymous{}}, date});
    }
    curves.knots = std::move(list);
}

// The helpers of one projection index's curve, all of its pillars kept, in
// date order, and the curves its tenor-basis pillars read (each the curve
// key of the other leg, with whether that is the template's spread leg).
struct IndexCurve {
    std::string key;
    std::vector<curves::SharedHelper> helpers;
    std::map<std::string, bool> reads;
};

// The indices whose tenor-basis pillars read other curves, each solved once
// every curve it reads is: the first stage's, the caller's peers, the
// discount curve for a self-discounting index, or an index solved by an
// earlier round. Each round holds the discount curve fixed and solves its
// indices' pillars together, each index's one curve in date order, and the
// curves join the first stage's result.
std::expected<curves::CalibratedCurves, RecipeError> solve_reading_indices(
    curves::CalibratedCurves solved, std::vector<IndexCurve> pending, Date reference,
    curves::Interpolation interpolation, const std::vector<std::string>& telescoping,
    const curves::PeerCurves* peers, const std::shared_ptr<const fx::ExchangeRateManager>& fx,
    const std::function<RecipeError(const curves::BootstrapError&)>& failed) {
    curves::PeerCurves available = peers ? *peers : curves::PeerCurves{};
    for (const curves::CurveSlot& slot : solved.slots) {
        if (!slot.role.is_discount()) available = std::move(available).with_forward(slot.label, slot.curve);
    }
    for (const std::string& index : telescoping) available = std::move(available).with_forward(index, solved.discount());
    const auto is_pending = [&](std::string_view key) {
        return std::any_of(pending.begin(), pending.end(), [&](const IndexCurve& c) { return c.key == key; });
    };
    // A curve neither solved nor to be solved is refused before any round.
    for (const IndexCurve& curve : pending) {
        for (const auto& [read, spread_leg] : curve.reads) {
            if (available.forward(read) || is_pending(read)) continue;
            return std::unexpected(spread_leg ? RecipeError::missing_basis_spread(read)
                                              : RecipeError::missing_basis_base(read));
        }
    }
    while (!pending.empty()) {
        std::vector<IndexCurve> ready;
        std::vector<IndexCurve> waiting;
        for (IndexCurve& curve : pending) {
            const bool reads_solved = std::all_of(curve.reads.begin(), curve.reads.end(),
                                                  [&](const auto& read) { return available.forward(read.first); });
            (reads_solved ? ready : waiting).push_back(std::move(curve));
        }
        if (ready.empty()) {
            std::vector<std::string> keys;
            for (const IndexCurve& curve : waiting) keys.push_back(curve.key);
            return std::unexpected(RecipeError::basis_cycle(keys));
        }
        curves::CalibrationSystem system = new_system(reference, interpolation, {}, &available, fx);
        system.fixed_discount = solved.discount();
        for (const IndexCurve& curve : ready) {
            for (const curves::SharedHelper& helper : curve.helpers) system.add_helper(helper);
        }
        auto round = system.calibrate();
        if (!round) return std::unexpected(failed(round.error()));
        for (const IndexCurve& curve : ready) {
            const curves::PiecewiseDiscountCurve* built = round->forward(curve.key);
            if (!built) zadezozad::panic("a round of basis curves solved each index it holds");
            available = std::move(available).with_forward(curve.key, *built);
            solved = std::move(solved).with_forward_slot(curve.key, *built);
        }
        pending = std::move(waiting);
    }
    return solved;
}

// The recipe's projection curves lowered to helpers.
struct LoweredProjections {
    std::vector<curves::SharedHelper> helpers;      // solved with the discount curve
    std::vector<IndexCurve> reading;                // tenor-basis curves reading others, solved after
    std::vector<std::string> telescoping;           // indices projected off the discount curve
    std::vector<SkippedCurve> skipped;              // curves no row quotes, said with the unread rows
    std::vector<curves::DroppedPillar> dropped;     // pillars a later one on their date covers
    std::vector<std::pair<Date, const RecipePillar*>> rows;  // each solved helper's date and pillar
};

std::expected<LoweredProjections, RecipeError> lower_projections(const recipes::CurveRecipe& recipe,
                                                                 std::span<const PillarQuote> quotes,
                                                                 QuoteIndex& quote_index, Date reference,
                                                                 TemplateMemo& templates,
                                                                 std::optional<time::Currency> own_currency) {
    LoweredProjections out;
    for (const auto& [index, source] : recipe.projection) {
        if (std::holds_alternative<recipes::TelescopingSource>(source)) {
            out.telescoping.push_back(indices::registry::canonical_fixing_key(index));
            continue;
        }
        const auto& pillars = std::get<std::vector<RecipePillar>>(source);
        if (pillars.empty() || quotes.empty()) continue;
        if (std::none_of(pillars.begin(), pillars.end(), [&](const auto& p) { return quote_index.find(p); })) {
            out.skipped.push_back({index, pillars.size()});
            continue;
        }
        const bool basis = std::any_of(pillars.begin(), pillars.end(), [](const auto& p) { return p.kind == "TenorBasis"; });
        const bool futures =
            std::any_of(pillars.begin(), pillars.end(), [](const auto& p) { return p.kind == "RateFuture"; });
        if (basis && futures) return std::unexpected(RecipeError::futures_on_basis_index(index));
        // Every pillar of the index, tenor-basis ones too, builds its one curve.
        std::vector<DatedHelper> own;
        std::vector<const RecipePillar*> own_pillars;
        std::vector<ProjectionHelper> lowered_pillars;
        for (const RecipePillar& pillar : pillars) {
            const PillarQuote* quote = quote_index.find(pillar);
            if (!quote) return std::unexpected(RecipeError::no_quote(pillar));
            auto lowered = projection_helper(pillar, *quote, index, reference, templates);
            if (!lowered) return std::unexpected(lowered.error());
            if (auto foreign = foreign_pillar(pillar, *lowered->helper, own_currency)) return std::unexpected(*foreign);
            const Date date = lowered->helper->pillar_date();
            own.push_back({lowered->helper, date});
            own_pillars.push_back(&pillar);
            lowered_pillars.push_back(std::move(*lowered));
        }
        const auto cover = covering(own);
        for (std::size_t i = 0; i < own.size(); ++i) {
            if (cover[i]) out.dropped.push_back({index, *own_pillars[i], *own_pillars[*cover[i]], own[i].date});
        }
        IndexCurve curve{indices::registry::canonical_fixing_key(index), {}, {}};
        for (std::size_t i : kept_by_date(own, cover)) {
            out.rows.push_back({own[i].date, own_pillars[i]});
            curve.helpers.push_back(std::move(own[i].helper));
            if (const auto& read = lowered_pillars[i].reads) curve.reads.emplace(*read, lowered_pillars[i].spread_leg_read);
        }
        if (curve.reads.empty()) {
            out.helpers.insert(out.helpers.end(), curve.helpers.begin(), curve.helpers.end());
        } else {
            out.reading.push_back(std::move(curve));
        }
    }
    return out;
}

}  // namespace

std::expected<RecipeCalibration, RecipeError> bootstrap_recipe_inner(
    const recipes::CurveRecipe& recipe, Date reference, std::span<const PillarQuote> quotes,
    curves::Interpolation interpolation, const curves::PeerCurves* peers, std::shared_ptr<const fx::ExchangeRateManager> fx,
    bool jacobian, const CurveKinds* other_curves) {
    for (const RecipePillar& pillar : recipe.discount) {
        if (pillar.kind == "FxForward") return std::unexpected(RecipeError::fx_forward_pillar(recipe.currency));
    }
    const bool step = std::any_of(recipe.discount.begin(), recipe.discount.end(),
                                  [](const RecipePillar& p) { return is_step_kind(p.kind); });
    if (step && interpolation != curves::Interpolation::LogLinear) {
        return std::unexpected(RecipeError::step_interpolation(recipe.currency));
    }
    auto knots = knot_map(recipe);
    if (!knots) return std::unexpected(knots.error());

    QuoteIndex quote_index(quotes);
    if (auto consistent = quote_index.consistent(); !consistent) return std::unexpected(consistent.error());
    if (auto named = require_named_curves(recipe, quotes, other_curves); !named) return std::unexpected(named.error());

    const CrossInputs cross{peers, fx};
    const auto currency = time::Currency::from_str(recipe.currency);
    const std::optional<time::Currency> own_currency = currency ? std::optional(*currency) : std::nullopt;
    TemplateMemo templates;
    std::vector<DatedHelper> discount;
    discount.reserve(recipe.discount.size());
    for (const RecipePillar& pillar : recipe.discount) {
        const PillarQuote* quote = quote_index.find(pillar);
        if (!quote) return std::unexpected(RecipeError::no_quote(pillar));
        auto helper = discount_helper(pillar, *quote, recipe.currency, reference, cross, templates);
        if (!helper) return std::unexpected(helper.error());
        if (auto foreign = foreign_pillar(pillar, *helper->helper, own_currency)) return std::unexpected(*foreign);
        discount.push_back(std::move(*helper));
    }
    const auto discount_cover = covering(discount);
    if (step) {
        for (std::size_t i = 0; i < discount.size(); ++i) {
            if (discount_cover[i]) {
                return std::unexpected(
                    RecipeError::step_pillar_dropped(recipe.discount[i], recipe.discount[*discount_cover[i]]));
            }
        }
    }

    auto lowered = lower_projections(recipe, quotes, quote_index, reference, templates, own_currency);
    if (!lowered) return std::unexpected(lowered.error());
    std::vector<curves::SharedHelper>& projection = lowered->helpers;
    std::vector<IndexCurve>& reading = lowered->reading;
    const std::vector<std::string>& telescoping = lowered->telescoping;
    // The pillar date and recipe pillar of every helper handed to the solver.
    std::vector<std::pair<Date, const RecipePillar*>>& solved_rows = lowered->rows;

    std::vector<curves::SharedHelper> kept;
    std::vector<curves::DroppedPillar> dropped_discount;
    for (std::size_t i = 0; i < discount.size(); ++i) {
        if (discount_cover[i]) {
            dropped_discount.push_back(
                {"discount", recipe.discount[i], recipe.discount[*discount_cover[i]], discount[i].date});
        }
    }
    for (std::size_t i : kept_by_date(discount, discount_cover)) {
        solved_rows.push_back({discount[i].date, &recipe.discount[i]});
        kept.push_back(std::move(discount[i].helper));
    }
    // A solve that fails at a pillar names the quote row it was lowered from.
    const auto failed = [&](const curves::BootstrapError& error) {
        const bool dated = error.kind == curves::BootstrapError::Kind::NotConverged ||
                           error.kind == curves::BootstrapError::Kind::UnplacedOptimum ||
                           error.kind == curves::BootstrapError::Kind::ResweepMiss ||
                           error.kind == curves::BootstrapError::Kind::DuplicatePillar ||
                           error.kind == curves::BootstrapError::Kind::RepeatedInstrument ||
                           error.kind == curves::BootstrapError::Kind::UnusableHelper;
        if (dated) {
            for (const auto& [date, pillar] : solved_rows) {
                if (date != error.date) continue;
                if (const PillarQuote* quote = quote_index.find(*pillar)) {
                    return RecipeError::calibration_failed(error, *pillar, quote->value);
                }
            }
        }
        return RecipeError::calibration_failed(error);
    };
    curves::CalibrationSystem system = new_system(reference, interpolation, telescoping, peers, fx);
    for (const curves::SharedHelper& helper : kept) system.add_helper(helper);
    for (curves::SharedHelper& helper : projection) system.add_helper(std::move(helper));

    RecipeCalibration result;
    if (!reading.empty()) {
        auto first = system.calibrate();
        if (!first) return std::unexpected(failed(first.error()));
        auto all = solve_reading_indices(std::move(*first), std::move(reading), reference, interpolation, telescoping,
                                         peers, fx, failed);
        if (!all) return std::unexpected(all.error());
        result.curves = std::move(*all);
    } else if (jacobian) {
        auto solved = system.calibrate_lm(curves::LmSettings{});
        if (!solved) return std::unexpected(failed(solved.error()));
        result.curves = std::move(solved->first);
        result.jacobian = std::move(solved->second);
    } else {
        auto solved = system.calibrate();
        if (!solved) return std::unexpected(failed(solved.error()));
        result.curves = std::move(*solved);
    }
    if (step) attach_knots(result.curves, *knots);
    // Pinned only under a key of the recipe's cash flows.
    result.curves.currency = own_currency;
    result.curves.dropped = std::move(dropped_discount);
    result.curves.dropped.insert(result.curves.dropped.end(), std::make_move_iterator(lowered->dropped.begin()),
                                 std::make_move_iterator(lowered->dropped.end()));
    result.unused = unused_quotes(recipe, quotes, quote_index.read());
    result.unused.skipped = std::move(lowered->skipped);
    result.unused.pillars = solved_rows.size();
    return result;
}

}  // namespace zadezozad::calibration::recipe
