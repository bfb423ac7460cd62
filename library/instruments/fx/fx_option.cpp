#include "instruments/fx/fx_option.hpp"

#include <fmt/format.h>

#include "core/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "core/recording_tape.hpp"
#include "maths/normal_distribution.hpp"
#include "market/black_76.hpp"
#include "market/fx_delta_conversions.hpp"
#include "market/fx_delta_vol_surface.hpp"
#include "market/fx_sabr_surface.hpp"
#include "statics/indices/fx_index.hpp"
#include "statics/indices/fx_spot_conventions.hpp"

namespace zadezozad::instruments {

using market::AnyFxVolSurface;
using market::DeltaConvention;
using market::FxDeltaVolSurface;
using market::FxSabrSurface;

namespace {

// Lifts the thread's active tape for the trial vols of a fixed point, which
// must not reach a recording; the solved vol is recorded afterwards.
class PausedTape {
public:
    PausedTape() : saved_(std::exchange(detail::t_active_tape, nullptr)) {}
    ~PausedTape() { detail::t_active_tape = saved_; }
    PausedTape(const PausedTape&) = delete;
    PausedTape& operator=(const PausedTape&) = delete;

private:
    Tape* saved_;
};

struct LabelStrike {
    bool atm = false;
    double delta = 0.0;
};

// "atm" and "atm_delta", or a signed decimal below 100 in magnitude followed
// by "d"; blanks around the label and the case of letters do not matter.
std::optional<LabelStrike> parse_label(std::string_view label) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!label.empty() && blank(label.front())) label.remove_prefix(1);
    while (!label.empty() && blank(label.back())) label.remove_suffix(1);
    std::string folded(label);
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    if (folded == "atm" || folded == "atm_delta") return LabelStrike{true, 0.0};
    if (folded.size() < 2 || folded.back() != 'd') return std::nullopt;
    const std::string_view number(folded.data(), folded.size() - 1);
    double v = 0.0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    if (ec != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    if (!std::isfinite(v) || v == 0.0 || std::abs(v) >= 100.0) return std::nullopt;
    return LabelStrike{false, v / 100.0};
}

bool spot_scale(DeltaConvention c) {
    return c == DeltaConvention::Spot || c == DeltaConvention::SpotPremiumAdjusted;
}
bool premium_adjusted(DeltaConvention c) {
    return c == DeltaConvention::SpotPremiumAdjusted || c == DeltaConvention::ForwardPremiumAdjusted;
}

double weighted_time(const AnyFxVolSurface& surface, Date expiry) {
    const double tau = std::visit([&](const auto& s) { return s->expiry_tau(expiry); }, surface.value);
    return std::isnan(tau) ? 1e-12 : std::max(tau, 1e-12);
}

// The surface vol at a strike, recorded against the forward for a delta surface.
std::expected<ActiveReal, FxInstrumentError> vol_at(const AnyFxVolSurface& surface, Date expiry, double strike,
                                                    const ActiveReal& forward, double df_base) {
    if (const auto* sabr = std::get_if<std::shared_ptr<const FxSabrSurface>>(&surface.value)) {
        auto vol = (*sabr)->vol_from_strike(expiry, strike);
        if (!vol) return std::unexpected(FxInstrumentError::vol(vol.error()));
        return ActiveReal(*vol);
    }
    const auto& delta = std::get<market::SharedFxDeltaVols>(surface.value);
    auto vol = delta->vol_from_strike(expiry, ActiveReal(strike), forward, df_base);
    if (!vol) return std::unexpected(FxInstrumentError::vol(vol.error()));
    return *vol;
}

// A label's strike on a delta surface and that strike's index on the
// expiry's smile.
struct SolvedLabel {
    double strike;
    double index;
};

// The label's strike at a trial vol: the delta's strike, or the
// delta-neutral one for "atm".
std::expected<double, market::DeltaError> label_strike_at(const LabelStrike& label, DeltaConvention convention,
                                                          double forward, double vol, double expiry_years,
                                                          double df_base) {
    if (label.atm) {
        const double half_variance = 0.5 * vol * vol * expiry_years;
        return forward * std::exp(premium_adjusted(convention) ? -half_variance : half_variance);
    }
    return market::fx_option::strike_from_delta(convention, label.delta, forward, vol, expiry_years, df_base);
}

// The label's strike solved in the delta index: x = phi(x), where phi(x) is
// the index on the expiry's smile of the label's strike at the surface vol
// V(x). That is the fixed point of the vol iteration below, found by a
// secant on plain numbers; where the smile is the surface's own (on an
// expiry) and the delta is not premium-adjusted, phi is constant and the
// second step lands. Null where it does not settle: the caller's damped
// iteration then gives its answer or its error.
std::optional<SolvedLabel> solve_label_on_delta_surface(const FxDeltaVolSurface& surface, Date expiry,
                                                        const LabelStrike& label, DeltaConvention convention,
                                                        double forward, double expiry_years, double df_base) {
    std::optional<market::FxDeltaVolSmile> storage;
    const auto smile = surface.smile_on(expiry, storage);
    if (!smile) return std::nullopt;
    const auto phi = [&](double x) -> std::optional<SolvedLabel> {
        const auto strike = label_strike_at(label, convention, forward, surface.vol_value(expiry, x), expiry_years,
                                            df_base);
        if (!strike) return std::nullopt;
        const auto index = (*smile)->delta_index_at_strike(*strike, forward, expiry_years, df_base);
        if (!index) return std::nullopt;
        return SolvedLabel{*strike, *index};
    };
    double x0 = spot_scale(convention) ? 0.5 * df_base : 0.5;
    auto at = phi(x0);
    if (!at) return std::nullopt;
    double r0 = at->index - x0;
    double x1 = at->index;
    for (int step = 0; step < 40; ++step) {
        at = phi(x1);
        if (!at) return std::nullopt;
        const double r1 = at->index - x1;
        if (std::fabs(r1) <= 1e-15) return at;
        // A secant step, or the plain fixed-point step where the secant has
        // no slope or leaves the index range.
        double next = r1 != r0 ? x1 - r1 * (x1 - x0) / (r1 - r0) : at->index;
        if (!(next > 0.0 && next < 1.0)) next = at->index;
        x0 = x1;
        r0 = r1;
        x1 = next;
    }
    return std::nullopt;
}

std::expected<void, FxInstrumentError> delivery_readable(const FxPairMarket& pair, Date delivery) {
    auto readable = pair.check_readable(delivery, "the option's delivery date");
    if (!readable) return std::unexpected(FxInstrumentError::pricing(std::move(readable.error())));
    return {};
}

// The base currency's discount factor from the spot date to delivery: a spot
// delta is the base amount bought for spot settlement that hedges the option,
// so it carries the base currency from the spot date, not from today.
double spot_delta_discount(const FxPairMarket& pair, Date delivery) {
    return (pair.base_discount(delivery) / pair.base_discount(pair.spot_date)).value();
}

// A premium past the doubles is refused naming the terms that took it there:
// the notional against the strike, on `what` (the value, or the exercise on
// its fixing).
std::expected<FxOptionValuation, FxInstrumentError> within_doubles(FxOptionValuation record, time::Currency base,
                                                                   time::Currency quote, double notional,
                                                                   std::string_view what) {
    if (std::isfinite(record.premium.value())) return record;
    return std::unexpected(FxInstrumentError::invalid(
        fmt::format("the {}/{} option's {} leaves the doubles: notional {} against strike {}", base.code(),
                    quote.code(), what, core::plain_decimal(notional), core::plain_decimal(record.strike))));
}

// A label's strike is solved against the market of the day; once the option
// has expired no market solves it.
FxInstrumentError expired_label(const FxOption& option) {
    return FxInstrumentError::invalid(fmt::format(
        "the {}/{} option expired on {} with its strike still the label \"{}\"; fix the strike with "
        "resolve_strike before expiry",
        option.base().code(), option.quote().code(), option.expiry().to_string(), *option.label()));
}

}  // namespace

DeltaConvention delta_convention_of(const AnyFxVolSurface& surface) {
    if (const auto* delta = std::get_if<market::SharedFxDeltaVols>(&surface.value)) {
        return (*delta)->smiles().front().convention();
    }
    return DeltaConvention::Forward;
}

std::expected<FxOption, FxInstrumentError> FxOption::create(time::Currency base, time::Currency quote,
                                                            double notional, bool is_call, Date expiry,
                                                            FxStrike strike, std::optional<Date> delivery,
                                                            std::optional<time::Currency> collateral) {
    if (!std::isfinite(notional)) {
        return std::unexpected(FxInstrumentError::invalid(
            fmt::format("the {}/{} option's notional {} must be finite", base.code(), quote.code(), core::plain_decimal(notional))));
    }
    if (const double* k = std::get_if<double>(&strike); k != nullptr && !(std::isfinite(*k) && *k > 0.0)) {
        return std::unexpected(FxInstrumentError::invalid(fmt::format(
            "the {}/{} option's strike {} must be a positive finite rate", base.code(), quote.code(), core::plain_decimal(*k))));
    }
    auto spot = indices::fx_conventions::resolve_spot(base, quote, expiry);
    if (!spot) return std::unexpected(FxInstrumentError::convention(spot.error()));
    if (delivery && *delivery < expiry) {
        return std::unexpected(FxInstrumentError::invalid(fmt::format(
            "the {}/{} option's delivery {} is before its expiry {}: an option cannot settle before it is exercised",
            base.code(), quote.code(), delivery->to_string(), expiry.to_string())));
    }
    return FxOption(base, quote, notional, is_call, expiry, delivery.value_or(*spot), std::move(strike),
                    collateral.value_or(quote));
}

recipes::CollateralSpec FxOption::base_key() const {
    return recipes::CollateralSpec::collateralized(base_.code(), collateral_.code());
}
recipes::CollateralSpec FxOption::quote_key() const {
    return recipes::CollateralSpec::collateralized(quote_.code(), collateral_.code());
}

std::expected<FxPairMarket, FxInstrumentError> FxOption::pair_to_delivery(const market::MarketContext& ctx) const {
    auto pair = resolve_fx_pair(ctx, base_, quote_, collateral_.code());
    if (!pair) return std::unexpected(std::move(pair.error()));
    // An option delivered before today has no forward to read.
    if (auto readable = delivery_readable(*pair, delivery_); !readable) {
        return std::unexpected(std::move(readable.error()));
    }
    return pair;
}

std::expected<FxOption::Market, FxInstrumentError> FxOption::market_of(const market::MarketContext& ctx) const {
    auto pair = pair_to_delivery(ctx);
    if (!pair) return std::unexpected(std::move(pair.error()));
    auto surface = ctx.resolve_fx_vols(base_, quote_);
    if (!surface) return std::unexpected(FxInstrumentError::pricing(std::move(surface.error())));
    return Market{std::move(*pair), std::move(*surface)};
}

std::expected<ActiveReal, FxInstrumentError> FxOption::npv(const market::MarketContext& ctx,
                                                           time::Currency report) const {
    auto pair = resolve_fx_pair(ctx, base_, quote_, collateral_.code());
    if (!pair) return std::unexpected(std::move(pair.error()));
    // On its delivery date the exchange is made: nothing is left to value.
    if (delivery_ <= ctx.valuation_date) return ActiveReal(0.0);
    // Delivery after today but before a curve's own date has no forward either.
    if (auto readable = delivery_readable(*pair, delivery_); !readable) {
        return std::unexpected(std::move(readable.error()));
    }
    std::expected<FxOptionValuation, FxInstrumentError> record;
    if (expiry_ <= ctx.valuation_date) {
        record = exercised(ctx, *pair);
    } else {
        auto surface = ctx.resolve_fx_vols(base_, quote_);
        if (!surface) return std::unexpected(FxInstrumentError::pricing(std::move(surface.error())));
        record = value_with(*pair, *surface);
    }
    if (!record) return std::unexpected(std::move(record.error()));
    return convert_present_value(ctx, record->premium, quote_, report, collateral_.code());
}

std::expected<FxOptionValuation, FxInstrumentError> FxOption::diagnostics(const market::MarketContext& ctx) const {
    if (expiry_ <= ctx.valuation_date) {
        auto pair = pair_to_delivery(ctx);
        if (!pair) return std::unexpected(std::move(pair.error()));
        auto record = exercised(ctx, *pair);
        if (record && delivery_ <= ctx.valuation_date) record->premium = ActiveReal(0.0);
        return record;
    }
    auto m = market_of(ctx);
    if (!m) return std::unexpected(std::move(m.error()));
    return value_with(m->pair, m->surface);
}

std::expected<double, FxInstrumentError> FxOption::exercise_strike(const market::MarketContext& ctx,
                                                                        const FxPairMarket& pair) const {
    if (const double* strike = std::get_if<double>(&strike_)) return *strike;
    if (expiry_ < ctx.valuation_date) return std::unexpected(expired_label(*this));
    // On its expiry date a label still solves against the day's surface; only
    // the strike is read, so nothing of the solve is recorded.
    auto surface = ctx.resolve_fx_vols(base_, quote_);
    if (!surface) return std::unexpected(FxInstrumentError::pricing(std::move(surface.error())));
    PausedTape paused;
    auto resolved = resolve_strike_and_vol(*surface, pair.forward(delivery_), weighted_time(*surface, expiry_),
                                           spot_delta_discount(pair, delivery_));
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    return resolved->first;
}

std::expected<FxOptionValuation, FxInstrumentError> FxOption::exercised(const market::MarketContext& ctx,
                                                                        const FxPairMarket& pair) const {
    const auto strike = exercise_strike(ctx, pair);
    if (!strike) return std::unexpected(std::move(strike.error()));
    const ActiveReal forward = pair.forward(delivery_);
    // The expiry's fixing decides the exercise: stored, else on the expiry
    // date itself the forward's (the option's intrinsic value).
    auto index = indices::FxIndex::for_pair(base_, quote_);
    if (!index) return std::unexpected(FxInstrumentError::index(index.error()));
    market::FxPairFixings fixings(ctx, std::move(*index), pair);
    auto read = fixings.rate(expiry_, delivery_);
    if (!read) return std::unexpected(fx_instrument_error(std::move(read.error())));
    const double fixing = read->rate.value();
    const bool fixed = read->stored;
    const double w = is_call_ ? 1.0 : -1.0;
    FxOptionValuation record{forward.value(), *strike, 0.0, 0.0, 0.0, ActiveReal(0.0)};
    // Exercised in the money: the holder is left long (a call) or short (a
    // put) the base notional against the strike for delivery.
    if (w * (fixing - *strike) > 0.0) {
        record.delta = w;
        record.premium = (forward - ActiveReal(*strike)) * pair.quote_discount(delivery_) * (w * notional_);
    }
    const std::string what = fixed ? fmt::format("exercise on its {} fixing {}", expiry_.to_string(),
                                                 core::plain_decimal(fixing))
                                   : fmt::format("exercise at the forward {}", core::plain_decimal(fixing));
    return within_doubles(std::move(record), base_, quote_, notional_, what);
}

std::expected<FxOptionValuation, FxInstrumentError> FxOption::value_with(const FxPairMarket& pair,
                                                                         const AnyFxVolSurface& surface) const {
    const ActiveReal forward = pair.forward(delivery_);
    const double T = weighted_time(surface, expiry_);
    const double df_base = spot_delta_discount(pair, delivery_);
    auto resolved = resolve_strike_and_vol(surface, forward, T, df_base);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    const auto& [K, sigma] = *resolved;
    const ActiveReal unit = market::analytic::black_76(forward, K, sigma, T, pair.quote_discount(delivery_), is_call_);

    const double F = forward.value();
    const double s = sigma.value();
    const double w = is_call_ ? 1.0 : -1.0;
    const double sd = s * std::sqrt(T);
    const double d1 = (std::log(F / K) + 0.5 * sd * sd) / sd;
    const double d2 = d1 - sd;
    double delta = 0.0;
    switch (delta_convention_of(surface)) {
        case DeltaConvention::Spot: delta = w * df_base * maths::norm_cdf(w * d1); break;
        case DeltaConvention::Forward: delta = w * maths::norm_cdf(w * d1); break;
        case DeltaConvention::SpotPremiumAdjusted:
            delta = w * df_base * (K / F) * maths::norm_cdf(w * d2);
            break;
        case DeltaConvention::ForwardPremiumAdjusted:
            delta = w * (K / F) * maths::norm_cdf(w * d2);
            break;
    }
    return within_doubles(FxOptionValuation{F, K, s, delta, T, unit * notional_}, base_, quote_, notional_, "value");
}

std::expected<std::pair<double, ActiveReal>, FxInstrumentError> FxOption::resolve_strike_and_vol(
    const AnyFxVolSurface& surface, const ActiveReal& forward, double T, double df_base) const {
    if (const double* k = std::get_if<double>(&strike_)) {
        auto vol = vol_at(surface, expiry_, *k, forward, df_base);
        if (!vol) return std::unexpected(std::move(vol.error()));
        return std::pair{*k, *vol};
    }
    const std::string& label = std::get<std::string>(strike_);
    const auto parsed = parse_label(label);
    if (!parsed) return std::unexpected(FxInstrumentError::unparseable_strike(label));

    const DeltaConvention convention = delta_convention_of(surface);
    const double F = forward.value();
    if (const auto* delta_surface = std::get_if<market::SharedFxDeltaVols>(&surface.value)) {
        std::optional<SolvedLabel> solved;
        {
            PausedTape paused;
            solved = solve_label_on_delta_surface(**delta_surface, expiry_, *parsed, convention, F, T, df_base);
        }
        if (solved) {
            if (active_tape_or_null() == nullptr) {
                return std::pair{solved->strike, ActiveReal((*delta_surface)->vol_value(expiry_, solved->index))};
            }
            auto vol = vol_at(surface, expiry_, solved->strike, forward, df_base);
            if (!vol) return std::unexpected(std::move(vol.error()));
            return std::pair{solved->strike, *vol};
        }
    }
    double sigma = 0.0;
    if (const auto* sabr = std::get_if<std::shared_ptr<const FxSabrSurface>>(&surface.value)) {
        auto atm = (*sabr)->vol_from_strike(expiry_, (*sabr)->forward_at(expiry_));
        if (!atm) return std::unexpected(FxInstrumentError::vol(atm.error()));
        sigma = *atm;
    } else {
        const double index = spot_scale(convention) ? 0.5 * df_base : 0.5;
        sigma = std::get<market::SharedFxDeltaVols>(surface.value)->vol(expiry_, index).value();
    }

    const int iterations = parsed->atm ? 128 : 64;
    const double tolerance = parsed->atm ? 1e-10 : 1e-12;
    double K = F;
    bool settled = false;
    {
        PausedTape paused;
        // A trial vol is the surface's vol at the strike's delta index on the
        // expiry's smile, as vol_from_strike reads it; the smile is read once.
        std::optional<market::FxDeltaVolSmile> smile;
        const auto* delta_surface = std::get_if<market::SharedFxDeltaVols>(&surface.value);
        if (delta_surface) {
            auto read = (*delta_surface)->smile_at(expiry_);
            if (!read) return std::unexpected(FxInstrumentError::vol(read.error()));
            smile = std::move(*read);
        }
        const auto trial_vol = [&](double strike) -> std::expected<double, FxInstrumentError> {
            if (!delta_surface) {
                auto vol = std::get<std::shared_ptr<const FxSabrSurface>>(surface.value)->vol_from_strike(expiry_, strike);
                if (!vol) return std::unexpected(FxInstrumentError::vol(vol.error()));
                return *vol;
            }
            auto x = smile->delta_index_at_strike(strike, F, T, df_base);
            if (!x) return std::unexpected(FxInstrumentError::vol(x.error()));
            return (*delta_surface)->vol(expiry_, *x).value();
        };
        for (int i = 0; i < iterations; ++i) {
            auto strike = label_strike_at(*parsed, convention, F, sigma, T, df_base);
            if (!strike) return std::unexpected(FxInstrumentError::delta(strike.error()));
            K = *strike;
            auto next = trial_vol(K);
            if (!next) return std::unexpected(std::move(next.error()));
            const double trial = *next;
            if (std::abs(trial - sigma) < tolerance) {
                settled = true;
                break;
            }
            sigma = 0.5 * (sigma + trial);
        }
    }
    if (!settled) return std::unexpected(FxInstrumentError::vol(market::FxVolError::no_convergence(K)));
    auto vol = vol_at(surface, expiry_, K, forward, df_base);
    if (!vol) return std::unexpected(std::move(vol.error()));
    return std::pair{K, *vol};
}

std::expected<double, FxInstrumentError> FxOption::implied_vol(const market::MarketContext& ctx,
                                                               double premium) const {
    if (expiry_ <= ctx.valuation_date) {
        if (auto pair = pair_to_delivery(ctx); !pair) return std::unexpected(std::move(pair.error()));
        return std::unexpected(FxInstrumentError::invalid(fmt::format(
            "the {}/{} option expired on {}: its value is the exercise's, with no vol to imply", base_.code(),
            quote_.code(), expiry_.to_string())));
    }
    auto m = market_of(ctx);
    if (!m) return std::unexpected(std::move(m.error()));
    PausedTape paused;
    const double F = m->pair.forward(delivery_).value();
    const double T = weighted_time(m->surface, expiry_);
    const double df_base = spot_delta_discount(m->pair, delivery_);
    auto resolved = resolve_strike_and_vol(m->surface, ActiveReal(F), T, df_base);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    const double K = resolved->first;
    const double scale = m->pair.quote_discount(delivery_).value() * notional_;
    if (!std::isfinite(premium) || scale == 0.0 || !std::isfinite(scale)) {
        return std::unexpected(FxInstrumentError::implied_vol(premium));
    }
    const double target = premium / scale;
    const auto g = [&](double vol) {
        return market::analytic::black_76(ActiveReal(F), K, ActiveReal(vol), T, ActiveReal(1.0), is_call_).value() -
               target;
    };
    // The premium rises with the vol: one strictly between the bracket's
    // premiums has one vol inside it. At or beyond an end no vol (or every vol
    // below the end) reprices it, and the end is no answer.
    double lo = 1e-9, hi = 5.0;
    if (!(g(lo) < 0.0 && g(hi) > 0.0)) return std::unexpected(FxInstrumentError::implied_vol(premium));
    // Bisection on the vol itself: a tolerance on the premium would accept
    // any vol of a far out-of-the-money option.
    while (hi - lo > 1e-14 * hi) {
        const double mid = 0.5 * (lo + hi);
        const double g_mid = g(mid);
        if (g_mid == 0.0) return mid;
        (g_mid < 0.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

std::expected<FxOption, FxInstrumentError> FxOption::resolve_strike(const market::MarketContext& ctx) const {
    if (std::holds_alternative<double>(strike_)) return *this;
    if (expiry_ < ctx.valuation_date) {
        if (auto pair = pair_to_delivery(ctx); !pair) return std::unexpected(std::move(pair.error()));
        return std::unexpected(expired_label(*this));
    }
    auto m = market_of(ctx);
    if (!m) return std::unexpected(std::move(m.error()));
    const ActiveReal forward = m->pair.forward(delivery_);
    auto resolved = resolve_strike_and_vol(m->surface, forward, weighted_time(m->surface, expiry_),
                                           spot_delta_discount(m->pair, delivery_));
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    FxOption copy = *this;
    copy.strike_ = resolved->first;
    return copy;
}

}  // namespace zadezozad::instruments
