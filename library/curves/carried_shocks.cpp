#include "curves/carried_shocks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <span>

#include "core/debug_quote.hpp"
#include "curves/debug_format.hpp"
#include "curves/interpolation.hpp"
#include "curves/shocked_curve.hpp"
#include "curves/tape_inputs.hpp"

namespace zadezozad::curves {

namespace {

constexpr double kDaysPerYear = 365.0;

}  // namespace

void CarriedShocks::lay(const ShockedCurve& shocked, std::int64_t offset_days) {
    if (live_) freeze(*live_);
    Live shock;
    shock.anchor = static_cast<std::int32_t>(shocked.reference_date().serial() - offset_days);
    shock.taus = shocked.taus();
    for (const ActiveReal& m : shocked.magnitudes()) shock.magnitudes.push_back(m.passive());
    shock.labels = shocked.labels();
    if (shock.taus.size() > 1) {
        // Where the shocked curve bends, as its base's dates read it.
        for (const double tau : shock.taus) {
            if (auto d = shocked.reference_date().add_days(std::llround(tau * kDaysPerYear) - offset_days)) {
                shock.node_dates.push_back(*d);
            }
        }
    }
    live_ = std::move(shock);
}

void CarriedShocks::lay(const CarriedShocks& later) {
    if (later.empty()) return;
    if (live_) freeze(*live_);
    live_.reset();
    if (!later.pieces_.empty()) {
        // A frozen sum adds piece by piece, each recentred where it lands.
        refine(later.breaks_, later.pieces_.front().origin, [&](Piece& sum, double origin, double inside) {
            const Piece p = recentred(later.breaks_, later.pieces_, origin, inside);
            sum.v += p.v;
            sum.b += p.b;
            sum.c += p.c;
        });
    }
    if (later.live_) {
        live_ = later.live_;
        for (ActiveReal& m : live_->magnitudes) m = m.passive();
    }
    frozen_even_ = frozen_even_ && later.frozen_even_;
    add_bend_dates(later.frozen_bend_dates_);
}

void CarriedShocks::move_later(std::int64_t days) {
    // Whole days shift whole-day serials, so each piece reads exactly what
    // it read that many days before.
    const auto moved = [&](std::vector<Date>& dates) {
        std::vector<Date> out;
        out.reserve(dates.size());
        for (const Date d : dates) {
            if (auto later = d.add_days(days)) out.push_back(*later);
        }
        dates = std::move(out);
    };
    const auto shift = static_cast<double>(days);
    for (double& at : breaks_) at += shift;
    for (Piece& piece : pieces_) piece.origin += shift;
    moved(frozen_bend_dates_);
    if (live_) {
        live_->anchor = static_cast<std::int32_t>(live_->anchor + days);
        moved(live_->node_dates);
    }
}

void CarriedShocks::add_bend_dates(const std::vector<Date>& dates) {
    frozen_bend_dates_.insert(frozen_bend_dates_.end(), dates.begin(), dates.end());
    std::sort(frozen_bend_dates_.begin(), frozen_bend_dates_.end());
    frozen_bend_dates_.erase(std::unique(frozen_bend_dates_.begin(), frozen_bend_dates_.end()),
                             frozen_bend_dates_.end());
}

bool CarriedShocks::live_bends() const { return live_ && term_shift_bends(live_->magnitudes); }

std::vector<Date> CarriedShocks::bend_dates() const {
    if (!live_bends()) return frozen_bend_dates_;
    return union_of_dates({frozen_bend_dates_, live_->node_dates});
}

CarriedShocks::Piece CarriedShocks::recentred(const std::vector<double>& breaks, const std::vector<Piece>& pieces,
                                              double origin, double inside) {
    const auto k = static_cast<std::size_t>(std::upper_bound(breaks.begin(), breaks.end(), inside) - breaks.begin());
    const Piece& p = pieces[k];
    const double delta = origin - p.origin;
    return {origin, p.v + delta * (p.b + delta * p.c), p.b + 2.0 * p.c * delta, p.c};
}

template <class Add>
void CarriedShocks::refine(const std::vector<double>& more_breaks, double lone_origin, Add&& add) {
    std::vector<double> merged;
    std::set_union(breaks_.begin(), breaks_.end(), more_breaks.begin(), more_breaks.end(), std::back_inserter(merged));
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    if (merged.empty() && !pieces_.empty()) lone_origin = pieces_.front().origin;
    std::vector<Piece> pieces(merged.size() + 1);
    for (std::size_t j = 0; j < pieces.size(); ++j) {
        // Each piece is centred on its first day (the first piece on its
        // last), and a day strictly inside it picks the pieces it sums.
        const double origin = merged.empty() ? lone_origin : merged[j == 0 ? 0 : j - 1];
        const double inside = merged.empty()       ? origin
                              : j == 0             ? merged.front() - 1.0
                              : j == merged.size() ? merged.back() + 1.0
                                                   : 0.5 * (merged[j - 1] + merged[j]);
        Piece sum{origin, 0.0, 0.0, 0.0};
        if (!pieces_.empty()) sum = recentred(breaks_, pieces_, origin, inside);
        add(sum, origin, inside);
        pieces[j] = sum;
    }
    breaks_ = std::move(merged);
    pieces_ = std::move(pieces);
}

void CarriedShocks::freeze(const Live& shock) {
    if (term_shift_bends(shock.magnitudes)) {
        frozen_even_ = false;
        add_bend_dates(shock.node_dates);
    }
    // The shock's log shift is -m(u) u in its time u = (x - anchor) / 365,
    // with m linear in u between the nodes and flat outside: a quadratic in
    // the day on each piece between the nodes' days.
    std::vector<double> own;
    if (shock.taus.size() > 1) {
        for (const double tau : shock.taus) own.push_back(shock.anchor + tau * kDaysPerYear);
    }
    refine(own, static_cast<double>(shock.anchor), [&](Piece& sum, double origin, double inside) {
        // The shock's rate as a line in u on this piece: slope beta, value
        // m0 at the piece's origin.
        const double u0 = (origin - shock.anchor) / kDaysPerYear;
        double beta = 0.0;
        double m0 = shock.magnitudes.front().value();
        if (shock.taus.size() > 1) {
            const auto [i, w] = interp::bracket(shock.taus, (inside - shock.anchor) / kDaysPerYear);
            const double m_i = shock.magnitudes[i].value();
            const double m_next = shock.magnitudes[i + 1].value();
            if (w > 0.0 && w < 1.0) {
                beta = (m_next - m_i) / (shock.taus[i + 1] - shock.taus[i]);
                m0 = m_i + beta * (u0 - shock.taus[i]);
            } else {
                m0 = w <= 0.0 ? m_i : m_next;
            }
        }
        sum.v -= m0 * u0;
        sum.b -= (m0 + beta * u0) / kDaysPerYear;
        sum.c -= beta / (kDaysPerYear * kDaysPerYear);
    });
}

double CarriedShocks::frozen(std::int32_t serial) const {
    if (pieces_.empty()) return 0.0;
    const double x = serial;
    const auto k = static_cast<std::size_t>(std::upper_bound(breaks_.begin(), breaks_.end(), x) - breaks_.begin());
    const Piece& p = pieces_[k];
    const double h = x - p.origin;
    return p.v + h * (p.b + h * p.c);
}

ActiveReal CarriedShocks::log_shift(Date date) const {
    const ActiveReal frozen_part(frozen(date.serial()));
    if (!live_) return frozen_part;
    const Live& shock = *live_;
    const double tau = static_cast<double>(date.serial() - shock.anchor) / kDaysPerYear;
    ActiveReal s;
    if (shock.magnitudes.size() == 1) {
        s = shock.magnitudes[0];
    } else {
        const auto [i, w] = interp::bracket(shock.taus, tau);
        const std::array<double, 2> weights{1.0 - w, w};
        s = weighted_sum(std::span(shock.magnitudes).subspan(i, 2), weights);
    }
    return frozen_part + s * ActiveReal(-tau);
}

double CarriedShocks::log_shift_value(Date date) const {
    const double frozen_part = frozen(date.serial());
    if (!live_) return frozen_part;
    const Live& shock = *live_;
    const double tau = static_cast<double>(date.serial() - shock.anchor) / kDaysPerYear;
    double s = 0.0;
    if (shock.magnitudes.size() == 1) {
        s = shock.magnitudes[0].value();
    } else {
        const auto [i, w] = interp::bracket(shock.taus, tau);
        s += (1.0 - w) * shock.magnitudes[i].value();
        s += w * shock.magnitudes[i + 1].value();
    }
    return frozen_part + s * -tau;
}

std::vector<ActiveReal> CarriedShocks::register_live(Tape& tape) {
    if (!live_) return {};
    for (ActiveReal& m : live_->magnitudes) {
        if (!m.has_slot()) m = register_fresh(tape, m);
    }
    return live_->magnitudes;
}

std::optional<std::vector<ScenarioShockRow>> CarriedShocks::live_rows(const Tape& tape) const {
    if (!live_ || live_->magnitudes.empty()) return std::vector<ScenarioShockRow>{};
    if (!live_->magnitudes.front().has_slot()) return std::nullopt;
    std::vector<ScenarioShockRow> rows;
    rows.reserve(live_->magnitudes.size());
    for (std::size_t i = 0; i < live_->magnitudes.size(); ++i) {
        rows.push_back({live_->labels[i], adjoint_of(tape, live_->magnitudes[i])});
    }
    return rows;
}

CarriedShocks CarriedShocks::passive_copy() const {
    CarriedShocks copy = *this;
    if (copy.live_) {
        for (ActiveReal& m : copy.live_->magnitudes) m = m.passive();
    }
    return copy;
}

std::string CarriedShocks::debug() const {
    std::string live = "None";
    if (live_) {
        live = fmt::format("Some({{ anchor: {}, taus: {}, magnitudes: {}, labels: {} }})", live_->anchor,
                           debug_f64_list(live_->taus), debug_active_list(live_->magnitudes),
                           debug_list(live_->labels, [](const std::string& label) { return core::debug_quote(label); }));
    }
    return fmt::format("CarriedShocks {{ live: {}, frozen_breaks: {}, frozen_pieces: {} }}", live, debug_f64_list(breaks_),
                       pieces_.size());
}

}  // namespace zadezozad::curves
