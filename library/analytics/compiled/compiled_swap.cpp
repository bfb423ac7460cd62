// A fixed-float swap compiled to its records when its instrument is built,
// and the interned routes compiled trades take to their curves. Reads the
// cashflows floor.
#include "analytics/compiled/compiled_swap.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "cashflows/any_cashflow.hpp"
#include "cashflows/overnight_coupon_rate.hpp"
#include "core/panic.hpp"

namespace zadezozad::analytics {

namespace {

// Routes are few (one per collateral key and index a process ever prices)
// and never forgotten, so a compiled trade holds a number instead of texts.
struct RouteTable {
    // `factors` holds views into the three texts beside it, so an entry must stay where it was
    // built: a copied or moved one would still point at the old texts.
    struct Entry {
        std::string cashflow;
        std::string collateral;
        std::optional<std::string> projection;
        market::RiskFactors factors;
    };
    std::mutex mutex;
    std::deque<Entry> entries;  // stable addresses: factors borrow the texts

    // Scans the entries under the lock and returns the position of the one with the same texts, so
    // equal keys share one id. A linear search is enough for so few routes.
    RouteId intern(const market::RiskFactors& factors) {
        const std::string_view cashflow = factors.collateral.cashflow_ccy.view();
        const std::string_view collateral = factors.collateral.collateral_ccy.view();
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            // Two absent projections match, and so do two present ones with equal text; an absent
            // one never matches a present one.
            const bool same_projection = factors.projection_index.has_value() == e.projection.has_value() &&
                                         (!e.projection || *e.projection == *factors.projection_index);
            if (e.cashflow == cashflow && e.collateral == collateral && same_projection) return RouteId(i);
        }
        // The texts are copied into the entry first and the factors built from those copies. Built
        // from the arguments, they would borrow the caller's texts, which may die before the route
        // does.
        Entry& e = entries.emplace_back();
        e.cashflow = std::string(cashflow);
        e.collateral = std::string(collateral);
        if (factors.projection_index) e.projection = std::string(*factors.projection_index);
        e.factors.collateral = recipes::CollateralSpec::collateralized(e.cashflow, e.collateral);
        if (e.projection) e.factors.projection_index = std::string_view(*e.projection);
        return RouteId(entries.size() - 1);
    }

    // The lock covers the lookup, since another thread may be growing the deque. The reference may
    // outlive the lock because an entry neither moves nor changes once `intern` has returned.
    const market::RiskFactors& factors(RouteId route) {
        std::lock_guard lock(mutex);
        if (route >= entries.size()) panic("a compiled trade names a route that was never interned");
        return entries[route].factors;
    }
};

RouteTable& routes() {
    static RouteTable table;
    return table;
}

// Consecutive compilations on one thread share a block until it is full.
class RecordArena {
public:
    // Room for `bytes`, aligned for any record, and the block holding it.
    std::pair<std::byte*, std::shared_ptr<const void>> allocate(std::size_t bytes) {
        constexpr std::size_t kAlign = alignof(std::max_align_t);
        // Rounds the request up so that the next one starts aligned too: with an alignment of 16,
        // 100 bytes take 112.
        bytes = (bytes + kAlign - 1) / kAlign * kAlign;
        // A request that does not fit starts a new block and leaves the rest of the old one
        // unused. One larger than `kBlockBytes` gets a block of exactly its own size. The old
        // block lives on while a swap still holds a piece of it.
        if (!block_ || used_ + bytes > capacity_) {
            capacity_ = std::max(kBlockBytes, bytes);
            block_ = std::shared_ptr<std::byte[]>(new std::byte[capacity_]);
            used_ = 0;
        }
        std::byte* at = block_.get() + used_;
        used_ += bytes;
        // The returned pointer shares ownership of the whole block while pointing at this piece,
        // so a block is freed when the last swap in it and the arena have let go.
        return {at, std::shared_ptr<const void>(block_, at)};
    }

private:
    static constexpr std::size_t kBlockBytes = std::size_t{256} << 10;
    std::shared_ptr<std::byte[]> block_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};

// One arena per thread, so `allocate` needs no lock. The records may outlive the thread, as each
// swap holds its block.
RecordArena& arena() {
    thread_local RecordArena local;
    return local;
}

// Whether an overnight coupon's projected days telescope into one ratio of
// discount factors, as its rate is computed when no day is realised.
bool telescoping_compound(const cashflows::OvernightCompoundedCoupon& c) {
    using namespace cashflows::fixing;
    // Telescoping needs a pure product of daily factors: P0/P1 x P1/P2 x P2/P3 leaves P0/P3. An
    // average sums the days instead, and a spread compounded with the rate sits inside each
    // factor. A lookback or lockout of zero days changes nothing and passes.
    if (std::holds_alternative<Average>(c.fixing_method)) return false;
    if (c.spread_compounding == cashflows::SpreadCompounding::Straight) return false;
    if (const auto* l = std::get_if<RfrLookback>(&c.fixing_method); l && l->days != 0) return false;
    if (const auto* l = std::get_if<RfrLockout>(&c.fixing_method); l && l->days != 0) return false;
    return true;
}

// The first observed day, the last window end and the summed weights (with
// any unobserved days the period opens on) of a coupon with at least one
// observation and a positive weight.
std::optional<std::tuple<Date, Date, double>> overnight_span(const cashflows::OvernightCompoundedCoupon& c) {
    if (const auto* grid = std::get_if<cashflows::ObservationGrid>(&c.observations)) {
        const auto& obs = grid->observations;
        if (obs.empty()) return std::nullopt;
        const double total = cashflows::annualising_weight(c);
        // Written as a negated comparison so that a NaN weight is refused along with zero and
        // negative ones; the weight later divides the coupon's rate.
        if (!(total > 0.0)) return std::nullopt;
        return std::tuple{obs.front().window_start, obs.back().window_end, total};
    }
    const auto& rule = std::get<cashflows::DailyObservationRule>(c.observations);
    if (!rule.first || *rule.first >= rule.window_end || !(rule.total_weight > 0.0)) return std::nullopt;
    return std::tuple{*rule.first, rule.window_end, cashflows::annualising_weight(c)};
}

struct FloatTerms {
    double gearing;
    double spread;
};

// A coupon's terms when they match the leg's (the first coupon sets them).
bool same_terms(std::optional<FloatTerms>& leg, const ActiveReal& gearing, const ActiveReal& spread, bool& plain) {
    // Cleared by the first recorded gearing or spread and never set again. A recorded term does
    // not refuse the swap, as the comparison below looks at values alone.
    plain = plain && !gearing.has_slot() && !spread.has_slot();
    if (!leg) {
        leg = FloatTerms{gearing.value(), spread.value()};
        return true;
    }
    return leg->gearing == gearing.value() && leg->spread == spread.value();
}

// Gathers the records in local vectors and copies them to the arena at the end, so a swap refused
// part way takes no room there. One coupon that does not fit refuses the whole swap.
template <class Swap>
std::optional<CompiledSwap> compile(const Swap& swap, bool overnight) {
    const instruments::SwapLegs& legs = swap.legs;
    if (!legs.fixed_rate()) return std::nullopt;  // struck at par on each call's curves
    const cashflows::CouponLeg& coupons = legs.floating().coupons();
    // A single `float_scale` stands for every floating coupon, so a notional that varies over the
    // leg cannot be compiled.
    const ActiveReal* notional = coupons.terms.notional.constant_value();
    if (notional == nullptr) return std::nullopt;
    auto factors = swap.risk_factors();
    if (!factors) return std::nullopt;
    auto ccy = time::Currency::from_str(swap.currency);
    if (!ccy) return std::nullopt;

    CompiledSwap out;
    out.side = instruments::sign(legs.side());
    out.strike = *legs.fixed_rate();
    out.float_scale = cashflows::sign(coupons.terms.direction) * notional->value();
    out.overnight = overnight;
    out.route = routes().intern(*factors);
    out.currency = *ccy;
    out.index = swap.projection_key();
    // Borrowed, like `index` and `daily_calendar`: the instrument must outlive the compiled swap
    // and keep its coupons in place.
    out.items = &coupons.items();
    // Lower than any real day, so the first record replaces it; a swap with no flows at all keeps
    // it as its last day.
    std::int32_t last = INT32_MIN;

    const cashflows::FixedRateLeg& fixed = legs.fixed();
    const std::size_t periods = fixed.period_count();
    std::vector<FixedFlowRecord> fixed_records;
    fixed_records.reserve(periods);
    for (std::size_t i = 0; i < periods; ++i) {
        const double amount = (fixed.notionals()[i].value() * fixed.rates()[i].value()) * fixed.taus()[i];
        fixed_records.push_back({fixed.pay_dates()[i].serial(), amount});
        last = std::max(last, fixed.pay_dates()[i].serial());
    }

    std::optional<FloatTerms> terms;
    std::vector<FloatCouponRecord> float_records;
    float_records.reserve(coupons.items().size());
    std::vector<double> leads;
    // Whether one calendar, day count and publication rule serve all the coupons. One coupon that
    // differs clears it for good, but the swap still compiles.
    bool daily = overnight;
    for (const cashflows::AnyCashflow& item : coupons.items()) {
        FloatCouponRecord r{};
        if (const auto* ibor = std::get_if<cashflows::IborCoupon>(&item)) {
            if (overnight || !same_terms(terms, ibor->gearing, ibor->spread, out.plain_terms)) return std::nullopt;
            // Without a fixing period of its own, the coupon's rate is projected over its accrual
            // dates and day count. `tau` divides the projected rate, while the accrual fraction
            // scales the payment; the two may differ.
            const cashflows::FixingPeriod period = ibor->fixing_period.value_or(
                cashflows::FixingPeriod{ibor->accrual_start, ibor->accrual_end, ibor->accrual_day_count()});
            const double tau = period.day_count.year_fraction(period.start, period.end);
            if (!(tau > 0.0)) return std::nullopt;
            if (ibor->index != out.index) out.keyed = false;
            // A coupon without a fixing date gets the lowest day as its `due`, so after one that
            // has a date it also clears `ordered`.
            r = {ibor->payment.serial(), ibor->fixing_date ? ibor->fixing_date->serial() : INT32_MIN,
                 period.start.serial(), period.end.serial(), cashflows::accrual_fraction(*ibor), tau};
        } else if (const auto* on = std::get_if<cashflows::OvernightCompoundedCoupon>(&item)) {
            if (!overnight || !same_terms(terms, on->gearing, on->spread, out.plain_terms) || !telescoping_compound(*on)) {
                return std::nullopt;
            }
            auto span = overnight_span(*on);
            if (!span) return std::nullopt;
            const auto [first, end, total] = *span;
            if (on->index != out.index) out.keyed = false;
            const auto* rule = std::get_if<cashflows::DailyObservationRule>(&on->observations);
            // A lag of zero leaves the calendar null, whatever calendar the coupon carries, so
            // coupons published without delay compare equal below.
            const calendars::Calendar* published_on = on->publication_lag != 0 ? on->fixing_calendar.get() : nullptr;
            if (rule != nullptr && rule->day_count.kind() == on->day_count.kind()) {
                // The first coupon with a daily rule sets what the others must match. Calendars
                // are compared by address, not content, and the lag counts only where there is a
                // publication calendar.
                if (out.daily_calendar == nullptr) {
                    out.daily_calendar = &rule->calendar;
                    out.daily_day_count = rule->day_count;
                    out.publication_calendar = published_on;
                    out.publication_lag = published_on != nullptr ? on->publication_lag : 0;
                } else if (out.daily_calendar->get() != rule->calendar.get() ||
                           out.daily_day_count.kind() != rule->day_count.kind() ||
                           out.publication_calendar != published_on ||
                           (published_on != nullptr && out.publication_lag != on->publication_lag)) {
                    daily = false;
                }
            } else {
                daily = false;
            }
            // Pushed for every overnight coupon, even once `daily` is cleared, so that lead i
            // always belongs to floating record i.
            leads.push_back(cashflows::unobserved_lead(*on));
            r = {on->payment.serial(), INT32_MIN, first.serial(), end.serial(), cashflows::accrual_fraction(*on),
                 total};
        } else {
            return std::nullopt;
        }
        last = std::max({last, r.pay, r.end});
        if (!float_records.empty()) {
            const FloatCouponRecord& before = float_records.back();
            // Equal days keep the order: starts of 100, 100, 190 pass, while 100, 190, 180 clear
            // the flag.
            if (r.start < before.start || r.due < before.due) out.ordered = false;
        }
        float_records.push_back(r);
    }
    // A leg without coupons leaves the terms unset, and the defaults of gearing 1 and spread 0
    // stand.
    if (terms) {
        out.gearing = terms->gearing;
        out.spread = terms->spread;
    }
    out.last_day = last;
    // A null calendar is how a pass learns that the daily fields do not apply; the day count and
    // publication fields mean something only beside a calendar that is set.
    if (!daily) {
        out.daily_calendar = nullptr;
        leads.clear();
    }
    // Floating records and leads first: every kind then stays aligned in one piece.
    const std::size_t float_bytes = float_records.size() * sizeof(FloatCouponRecord);
    const std::size_t lead_bytes = leads.size() * sizeof(double);
    const std::size_t fixed_bytes = fixed_records.size() * sizeof(FixedFlowRecord);
    // Two floating records of 32 bytes, two leads of 8 and two fixed records of 12 ask for 104
    // bytes, with the leads at offset 64 and the fixed records at 80. The packed fixed records can
    // start at any byte, so they go last.
    auto [at, block] = arena().allocate(float_bytes + lead_bytes + fixed_bytes);
    auto* floating = reinterpret_cast<FloatCouponRecord*>(at);
    auto* leads_at = reinterpret_cast<double*>(at + float_bytes);
    auto* fixed_at = reinterpret_cast<FixedFlowRecord*>(at + float_bytes + lead_bytes);
    // The arena hands out raw bytes, so the records are constructed in place rather than assigned.
    // They need no destructor, and the block can be freed as plain bytes.
    std::uninitialized_copy(float_records.begin(), float_records.end(), floating);
    std::uninitialized_copy(leads.begin(), leads.end(), leads_at);
    std::uninitialized_copy(fixed_records.begin(), fixed_records.end(), fixed_at);
    // The spans below own nothing; this handle keeps their records alive, and copies of the swap
    // share them.
    out.block = std::move(block);
    out.floating = {floating, float_records.size()};
    out.leads = {leads_at, leads.size()};
    out.fixed = {fixed_at, fixed_records.size()};
    return out;
}

}  // namespace

const market::RiskFactors& route_factors(RouteId route) { return routes().factors(route); }

// The flag tells `compile` which coupon kind to accept: an overnight swap with a term coupon in
// it, or the reverse, is refused.
std::optional<CompiledSwap> compile_swap(const products::AnyInstrument& instrument) {
    if (const auto* ois = instrument.as<instruments::OvernightIndexedSwap>()) return compile(*ois, true);
    if (const auto* vanilla = instrument.as<instruments::VanillaSwap>()) return compile(*vanilla, false);
    return std::nullopt;
}

}  // namespace zadezozad::analytics
