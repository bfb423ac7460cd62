/*
 * Converts between real yield and price for inflation-linked bonds under several national market
 * conventions, and turns index levels into the ratio that scales real amounts to money. The
 * pricing and yield functions first check the bond's convention and hand back an error value when
 * it is not one they serve. Index ratios read a published print where the store has one and
 * otherwise the curve's level, refusing a month whose print is due unless the data allows
 * projection. Where a market has its own formula, the inputs that do not depend on yield are
 * gathered once in a snapshot or a list of flows, a small formula prices from them, and the yield
 * solver bisects that same formula, so both directions share their rounding. The other cases go
 * through the street price and yield of the bond's real twin.
 */
#include "instruments/rates/bonds/linker_functions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/debug_f64.hpp"
#include "core/number_text.hpp"
#include "instruments/rates/bonds/bond_functions.hpp"
#include "maths/monotone_bisection.hpp"
#include "market/index_print_due.hpp"

namespace zadezozad::instruments {

using bonds::LinkerConvention;
using bond_functions::street_dirty_price;
using bond_functions::street_yield;

// Builds the message from whichever fields the kind fills in; only Failed carries ready-made text.
// The return after the switch covers a kind outside the listed ones.
std::string LinkerAnalyticsError::display() const {
    switch (kind) {
        case Kind::NoStreetConvention:
            // Without a code the bond never named a calc type, which calls for different advice
            // than a code whose analytics are still pending.
            if (!code) {
                return "this linker static carries no calc type: set one whose row resolves a linker street "
                       "convention (44, 175, 314, 1193, 1195, or the reserved TIPS/RRB codes) to use street analytics";
            }
            return fmt::format(
                "vendor calc type {} is carriage-only: its linker street analytics are pending (see the registry "
                "row's pending list) — booking and NPV pricing remain available",
                *code);
        case Kind::WrongFamily:
            return fmt::format("this entry point serves the {} family; the bond's convention is {} — use its own "
                               "family's functions",
                               family, convention ? bonds::linker_convention_label(*convention) : "none");
        case Kind::MissingIndexData:
            return fmt::format("{} needs index data (published fixings and an inflation curve) — supply them (from "
                               "Python, pass a market context)",
                               family);
        case Kind::Failed: return text;
    }
    return text;
}

LinkerAnalyticsError LinkerAnalyticsError::no_convention(std::optional<std::uint16_t> code) {
    return {Kind::NoStreetConvention, code, {}, {}, {}};
}
LinkerAnalyticsError LinkerAnalyticsError::wrong_family(std::string_view family, LinkerConvention convention) {
    return {Kind::WrongFamily, {}, std::string(family), convention, {}};
}
// The missing item's description is stored in the family field, because display() prints that
// field as the subject of its message.
LinkerAnalyticsError LinkerAnalyticsError::missing_index_data(std::string_view what) {
    return {Kind::MissingIndexData, {}, std::string(what), {}, {}};
}

namespace linker {

namespace {

// These names go into wrong-family errors to say which bonds the called function serves, so they
// are read by users.
constexpr std::string_view kRealYieldFamily = "real-yield (TIPS/RRB/DMO)";
constexpr std::string_view kThreeMonthFamily = "3-month-lag settlement (8-month-lag gilts invoice in money terms)";
constexpr std::string_view kUkFamily = "UK DMO";
constexpr std::string_view kAustralianFamily = "Australian Kt";
constexpr std::string_view kAnbimaFamily = "ANBIMA BUS/252";
constexpr double kDmoInflation = 0.03;

double pow10(int decimals) { return std::pow(10.0, decimals); }
// Rounded half away from zero / truncated toward zero at `decimals`; a
// representation error far below the last decimal does not move the digit.
double round_to(double x, int decimals) {
    // The tiny upward factor repairs products that land just under a half. For example 1.005 * 100
    // comes out as 100.49999999999999, which would round to 1.00; nudged, it passes 100.5 and
    // gives 1.01. Being a factor, it moves negative values away from zero in the same way.
    const double s = pow10(decimals);
    return std::round(x * s * (1.0 + 1e-15)) / s;
}
double trunc_to(double x, int decimals) {
    // Truncation is the more exposed to representation error, since a value one bit short of a
    // whole number loses a full digit. For example 0.29 * 100 comes out as 28.999999999999996 and
    // would be cut to 0.28; the nudge lifts it past 29, giving 0.29. The factor here is ten times
    // the one used for rounding.
    const double s = pow10(decimals);
    return std::trunc(x * s * (1.0 + 1e-14)) / s;
}

// Labels error messages with the instrument id, or with the index name for a bond that has no id.
std::string bond_name(const InflationLinkedBond& bond) {
    return "linker " + bond.instrument_id().value_or(bond.index());
}

// The bond's convention when it is one of `allowed`.
std::expected<LinkerConvention, LinkerAnalyticsError> convention_in(const InflationLinkedBond& bond,
                                                                     std::initializer_list<LinkerConvention> allowed,
                                                                     std::string_view family) {
    const auto& convention = bond.linker_convention();
    // A bond with no convention is reported by its calc type before the family test, so the caller
    // learns that the static data is the obstacle and not the choice of function.
    if (!convention) return std::unexpected(LinkerAnalyticsError::no_convention(bond.calc_type()));
    if (std::find(allowed.begin(), allowed.end(), *convention) == allowed.end()) {
        return std::unexpected(LinkerAnalyticsError::wrong_family(family, *convention));
    }
    return *convention;
}

// Splits the UK bonds in two: from a lag of 8 months the money-price formula applies, below it the
// index ratio scales a real price.
bool eight_month(const InflationLinkedBond& bond) { return bond.indexation_lag_months() >= 8; }

LinkerAnalyticsError unpublished(const InflationLinkedBond& bond, const LinkerIndexData& data, Date month) {
    // The as-of date only feeds the error text. It is the valuation date when one is given,
    // otherwise the curve's reference date.
    const Date as_of = data.valuation_date.value_or(data.curve.reference_date());
    return LinkerAnalyticsError::failed(bond.unpublished_error(month, data.curve, data.store, as_of).display());
}

std::optional<double> published(const InflationLinkedBond& bond, const LinkerIndexData& data, Date date) {
    // A missing store counts as nothing published, so callers fall through to the curve or to a
    // projection without testing for it themselves.
    if (data.store == nullptr) return std::nullopt;
    return data.store->get(bond.fixing_key(), date);
}

// The stored print of the index at `date`, else the curve's level; a date
// whose print is due has no level but its print.
std::expected<double, LinkerAnalyticsError> level_at(const InflationLinkedBond& bond, const LinkerIndexData& data,
                                                     Date date) {
    if (auto v = published(bond, data, date)) return *v;
    const std::optional<Date> latest =
        data.store != nullptr ? data.store->latest_print(bond.fixing_key()) : std::nullopt;
    // The print was already looked for above, so a due date reaching this test has none in the
    // store. Projecting it from the curve would hide missing data, hence the error unless the
    // caller has opted in.
    if (!data.allow_projected_past_resets && market::index_print_due(date, data.curve, latest)) {
        return std::unexpected(unpublished(bond, data, date));
    }
    return data.curve.index_level(date).value();
}

// Turns a month step that leaves the date range into a named error.
std::expected<Date, LinkerAnalyticsError> months_from(Date date, std::int64_t months) {
    auto moved = date.add_months(months);
    if (!moved) {
        return std::unexpected(LinkerAnalyticsError::failed(
            fmt::format("date step of {} months from {} leaves the date range", months, date.to_string())));
    }
    return *moved;
}

Date month_first(Date date) {
    const YearMonthDay ymd = date.ymd();
    return Date::from_ymd(ymd.year, ymd.month, 1).value_or(date);
}

// Counts months on one running scale so that a difference is a whole number of months whatever the
// days. March 2024 is 24290 and November 2023 is 24286, which are 4 apart.
std::int64_t month_number(Date date) {
    const YearMonthDay ymd = date.ymd();
    return static_cast<std::int64_t>(ymd.year) * 12 + (ymd.month - 1);
}

// The period [d, e) of the schedule holding the settlement, as the index of e.
std::optional<std::size_t> period_end_index(const std::vector<Date>& schedule, Date settlement) {
    if (schedule.size() < 2 || settlement < schedule.front() || settlement >= schedule.back()) return std::nullopt;
    // upper_bound finds the first date strictly after settlement, so a settlement on a coupon date
    // belongs to the period that starts there. With dates 1 January, 1 July and 1 January,
    // settling on 1 July gives index 2. The guard above keeps the result between 1 and the last
    // index, so callers can read both it and the entry before it.
    return static_cast<std::size_t>(std::upper_bound(schedule.begin(), schedule.end(), settlement) - schedule.begin());
}

// The unrounded reference index at `date`, its month steps checked.
std::expected<double, LinkerAnalyticsError> reference(const InflationLinkedBond& bond, Date date, bool interpolate,
                                                      const LinkerIndexData& data) {
    // Only the success of this step matters; its value is not used. It turns a lag that leaves the
    // date range into an error before the reference index is asked for.
    auto step = months_from(month_first(date), -static_cast<std::int64_t>(bond.indexation_lag_months()));
    if (!step) return std::unexpected(step.error());
    // Looks for a month that the reference index needs but that has not been published, and names
    // it in the error. The check is skipped when the caller allows projected past resets.
    if (!data.allow_projected_past_resets) {
        if (auto month = bond.unpublished_month(date, interpolate, data.curve, data.store)) {
            return std::unexpected(unpublished(bond, data, *month));
        }
    }
    return bond.reference_index(date, interpolate, data.curve, data.store).value();
}

// Solves price(yield) = target on [lo, hi]. The price must be monotone in yield over that bracket.
// On failure the error reports the reachable price range, so the caller can see how far the target
// lies outside it.
std::expected<double, LinkerAnalyticsError> search(const InflationLinkedBond& bond, std::string_view what,
                                                   auto&& price, double target, double lo, double hi) {
    auto found = maths::monotone_bisection(price, target, lo, hi, 1e-12, 200);
    if (found) return *found;
    return std::unexpected(LinkerAnalyticsError::failed(fmt::format(
        "{}: {} target {} is outside the reachable range [{}, {}] of yields in [{}, {}]", bond_name(bond), what,
        core::plain_decimal(target), core::plain_decimal(found.error().low), core::plain_decimal(found.error().high),
        core::plain_decimal(lo), core::plain_decimal(hi))));
}

// A price a formula gives at `yield`, refused rather than returned when it
// is not finite.
std::expected<double, LinkerAnalyticsError> finite_price(const InflationLinkedBond& bond, std::string_view what,
                                                         double yield, double price) {
    if (std::isfinite(price)) return price;
    return std::unexpected(LinkerAnalyticsError::failed(
        fmt::format("{}: {} at yield {} is {}, not a finite number", bond_name(bond), what, yield,
                    core::plain_decimal(price))));
}

// The inflation rate a UK DMO 8-month-lag projection assumes: the caller's,
// else the DMO's 3%. The projection steps by (1 + inflation)^(-1/2), so a
// rate that is not finite or not above -100% is refused by name.
std::expected<double, LinkerAnalyticsError> usable_inflation(const InflationLinkedBond& bond,
                                                            std::optional<double> assumed_inflation) {
    const double inflation = assumed_inflation.value_or(kDmoInflation);
    if (std::isfinite(inflation) && inflation > -1.0) return inflation;
    return std::unexpected(LinkerAnalyticsError::failed(
        fmt::format("{}: assumed_inflation {} must be a finite rate above -1", bond_name(bond),
                    core::debug_f64(inflation))));
}

// As finite_price for a street formula compounding `periods` times a year,
// whose yield is checked first: where 1 + y/periods is not positive the
// formula may still give a finite number.
std::expected<double, LinkerAnalyticsError> street_formula_price(const InflationLinkedBond& bond,
                                                                 std::string_view what, double yield, double periods,
                                                                 double price) {
    // The caller has already evaluated the price when it passes it in, so this check decides only
    // whether that number may be returned. With periods = 2 and a yield of -3, 1 + y/2 is -0.5,
    // and whole powers of it are still finite.
    if (auto usable = bond_functions::check_yield(bond_name(bond), {}, yield, time::Compounding::Compounded, periods);
        !usable) {
        return std::unexpected(LinkerAnalyticsError::failed(usable.error().display()));
    }
    return finite_price(bond, what, yield, price);
}

// Carries a bond-level error over as a Failed linker error, keeping its message.
std::expected<double, LinkerAnalyticsError> from_bond(std::expected<double, BondError> value) {
    if (value) return *value;
    return std::unexpected(LinkerAnalyticsError::failed(value.error().display()));
}

// The index ratio for the coupon at next_coupon, estimated from the latest known level. That level
// is moved between its own month g and the coupon's reference month f at the assumed inflation.
// Since u is (1 + inflation)^(-1/2), u^(2 * months / 12) equals (1 + inflation)^(-months / 12).
// With g six months before f, months is -6 and at 3% the ratio grows by u^-1, about 1.014889.
double uk_a(const InflationLinkedBond& bond, Date next_coupon, Date settlement, const LinkerIndexData& data, double u) {
    const Date settlement_month = month_first(settlement);
    std::optional<double> level;
    Date g = settlement_month;
    // Searches backwards from the month before settlement and stops at the first print, so the
    // most recent one wins. The settlement month itself is not tried.
    for (int back = 1; back <= 18 && !level; ++back) {
        const Date candidate = settlement_month.add_months(-back).value_or(Date::min());
        if (auto print = published(bond, data, candidate)) {
            level = *print;
            g = candidate;
        }
    }
    // With no print in the 18 months searched, the curve's level for the month before settlement
    // stands in, and g moves to that month so the scaling below starts from the right place.
    if (!level) {
        g = settlement_month.add_months(-1).value_or(Date::min());
        level = data.curve.index_level(g).value();
    }
    const std::int64_t f = month_number(next_coupon) - static_cast<std::int64_t>(bond.indexation_lag_months());
    const double months = static_cast<double>(month_number(g) - f);
    return (*level / bond.base_index()) * std::pow(u, 2.0 * months / 12.0);
}

// The money dirty price at semi-annual real yield y. v discounts one half-year in real terms, and
// w = v * u adds the assumed inflation for the same half-year.
double uk_price(const UkDmoSnapshot& s, double y) {
    const double v = 1.0 / (1.0 + y / 2.0);
    const double w = v * s.u;
    // In the last coupon period just one payment date is left. Its amounts are already in money
    // terms, so they are discounted by w over the remaining fraction of the period.
    if (s.n == 0) return std::pow(w, s.r_over_s) * (s.last_coupon + s.redemption);
    double sum = 0.0;
    // With n = 1 the next two coupons, d1 and d2, are the last ones, so the sum stays zero.
    if (s.n >= 2) {
        sum = (s.coupon / 2.0) * s.a * v * v * (1.0 - std::pow(v, static_cast<double>(s.n) - 1.0)) / (1.0 - v);
    }
    // The coupons are money amounts and carry inflation in their discounting, while the principal
    // needs u only for the part period. Over whole periods it cancels: a projected d2 is (coupon /
    // 2) * a / u, and multiplying by w = v * u leaves (coupon / 2) * a * v.
    return std::pow(w, s.r_over_s) * (s.d1 + w * s.d2 + sum) +
           100.0 * s.a * s.u_pow * std::pow(v, s.r_over_s + static_cast<double>(s.n));
}

// The order of rounding is part of the result: each present value is rounded to 10 decimals, their
// sum cut to 4, and the unit price cut to 6. With vna 4000 a sum of 99.12345 becomes 99.1234 and
// the price 3964.936. Parcels are appended, so a quote must arrive empty; the solver passes null
// because it needs only the price.
double anbima_chain(const std::vector<AnbimaFlow>& rows, double tir, double vna, AnbimaQuote* quote) {
    double total = 0.0;
    for (const AnbimaFlow& row : rows) {
        const double pv = round_to(row.cash_flow / std::pow(1.0 + tir, row.time), 10);
        total += pv;
        if (quote) quote->parcels.push_back({row.date, row.business_days, pv});
    }
    const double cotacao = trunc_to(total, 4);
    const double price = trunc_to(vna * cotacao / 100.0, 6);
    if (quote) {
        quote->cotacao = cotacao;
        quote->price = price;
    }
    return price;
}

double australian_price(const AustralianSnapshot& s, double real_yield) {
    const double i = real_yield / 4.0;
    const double v = 1.0 / (1.0 + i);
    const double n = static_cast<double>(s.n);
    const double vn = std::pow(v, n);
    // At a zero yield the annuity formula is 0/0, so its limit is used instead: n payments of 1.
    const double annuity = i == 0.0 ? n : (1.0 - vn) / i;
    const double scale = s.kt_adjusted * std::pow(v, s.f_over_d) / 100.0;
    // Before the ex-interest date the buyer also receives the coupon that ends the current period,
    // which is the extra 1 next to the annuity of n later coupons. With n = 0 this leaves 100 + g.
    if (!s.ex_interest) return round_to(scale * (100.0 * vn + s.g * (1.0 + annuity)), 3);
    const double price = scale * (100.0 * vn + s.g * annuity);
    // Ex interest in the last period, vn is 1 and the annuity is 0, so just the adjusted principal
    // remains. That one case is returned unrounded.
    return s.n > 0 ? round_to(price, 3) : price;
}

}  // namespace

// The factor from real to money amounts at settlement. Which level is read, and where it is
// rounded or cut, differs by convention, so the branches cannot be merged without changing digits.
std::expected<double, LinkerAnalyticsError> index_ratio(const InflationLinkedBond& bond, Date settlement,
                                                        const LinkerIndexData& data) {
    const auto& convention = bond.linker_convention();
    if (!convention) return std::unexpected(LinkerAnalyticsError::no_convention(bond.calc_type()));
    const double base = bond.base_index();
    switch (*convention) {
        case LinkerConvention::UsTipsRealYield: {
            auto ri = reference(bond, settlement, true, data);
            if (!ri) return ri;
            // The index and then the ratio are each cut to 6 decimals and rounded to 5. An index
            // of 256.1234567 becomes 256.123456 and then 256.12346, and it is this rounded figure
            // that is divided by the base.
            const double rounded = round_to(trunc_to(*ri, 6), 5);
            return round_to(trunc_to(rounded / base, 6), 5);
        }
        case LinkerConvention::CanadianRrb: {
            auto ri = reference(bond, settlement, true, data);
            if (!ri) return ri;
            // Here the reference index stays unrounded and only the ratio is rounded.
            return round_to(*ri / base, 5);
        }
        case LinkerConvention::UkDmo: {
            // The 8-month bonds take a single month's index without interpolating and leave the
            // ratio unrounded, while the shorter-lag ones interpolate and round both the index and
            // the ratio to 5 decimals.
            if (eight_month(bond)) {
                auto ri = reference(bond, settlement, false, data);
                if (!ri) return ri;
                return *ri / base;
            }
            auto ri = reference(bond, settlement, true, data);
            if (!ri) return ri;
            return round_to(round_to(*ri, 5) / base, 5);
        }
        case LinkerConvention::AustralianCapitalIndexed: {
            // The level is read at the settlement date moved back by the lag, not through the
            // reference index of the branches above.
            auto at = months_from(settlement, -static_cast<std::int64_t>(bond.indexation_lag_months()));
            if (!at) return std::unexpected(at.error());
            auto level = level_at(bond, data, *at);
            if (!level) return std::unexpected(level.error());
            // Rounding happens on the value per 100, so the ratio keeps 4 decimals: 123.456
            // becomes 123.46 and then 1.2346.
            return round_to(100.0 * *level / base, 2) / 100.0;
        }
        case LinkerConvention::AnbimaBus252:
            auto level = level_at(bond, data, settlement);
            if (!level) return std::unexpected(level.error());
            // Cuts the value per 1000 to 6 decimals, as anbima_vna does, before scaling back to a
            // ratio, so the two agree digit for digit.
            return trunc_to(1000.0 * *level / base, 6) / 1000.0;
    }
    return std::unexpected(LinkerAnalyticsError::no_convention(bond.calc_type()));
}

std::expected<Invoice, LinkerAnalyticsError> invoice(const InflationLinkedBond& bond, double real_clean,
                                                     Date settlement, const LinkerIndexData& data) {
    auto convention = convention_in(
        bond, {LinkerConvention::UsTipsRealYield, LinkerConvention::CanadianRrb, LinkerConvention::UkDmo},
        kRealYieldFamily);
    if (!convention) return std::unexpected(convention.error());
    // The 8-month bonds share a convention with the 3-month ones and pass the first check, so the
    // lag has to be tested separately.
    if (*convention == LinkerConvention::UkDmo && eight_month(bond)) {
        return std::unexpected(LinkerAnalyticsError::wrong_family(kThreeMonthFamily, LinkerConvention::UkDmo));
    }
    // A real clean price below zero (or not a number) has no invoice.
    if (!(real_clean >= 0.0) || !std::isfinite(real_clean)) {
        return std::unexpected(LinkerAnalyticsError::failed(
            fmt::format("{}: real_clean {} must be a finite price of at least 0", bond_name(bond),
                        core::debug_f64(real_clean))));
    }
    auto ratio = index_ratio(bond, settlement, data);
    if (!ratio) return std::unexpected(ratio.error());
    // The real clean price and the real accrued are scaled by the same ratio, and the money
    // amounts are not rounded afterwards.
    const double accrued = *ratio * bond.real_accrued(settlement);
    const double clean = real_clean * *ratio;
    return Invoice{*ratio, clean, accrued, clean + accrued};
}

std::expected<double, LinkerAnalyticsError> real_price_from_yield(const InflationLinkedBond& bond, double real_yield,
                                                                  Date settlement, bonds::PriceBasis basis,
                                                                  const LinkerIndexData* data,
                                                                  std::optional<double> assumed_inflation) {
    auto convention = convention_in(
        bond, {LinkerConvention::UsTipsRealYield, LinkerConvention::CanadianRrb, LinkerConvention::UkDmo},
        kRealYieldFamily);
    if (!convention) return std::unexpected(convention.error());
    // The rate is checked for each convention served here, even those whose price does not use it,
    // so a bad value is refused consistently.
    if (auto inflation = usable_inflation(bond, assumed_inflation); !inflation) {
        return std::unexpected(inflation.error());
    }
    auto priced = from_bond(street_dirty_price(bond.real_twin(), settlement, real_yield));
    if (!priced) return priced;
    const double dirty = *priced;
    // The dirty price comes from the real twin alone, so this basis works with a null data
    // pointer.
    if (basis == bonds::PriceBasis::Dirty) return dirty;
    // For the 8-month bonds the clean price is a money amount: the money dirty price less the
    // money accrued, both under the same inflation assumption. This is why index data becomes
    // compulsory here.
    if (*convention == LinkerConvention::UkDmo && eight_month(bond)) {
        if (!data) return std::unexpected(LinkerAnalyticsError::missing_index_data("the UK DMO 8-month-lag clean price"));
        auto money = uk_money_dirty_from_real_yield(bond, settlement, *data, assumed_inflation, real_yield);
        if (!money) return money;
        auto accrued = uk_money_accrued(bond, settlement, *data, assumed_inflation);
        if (!accrued) return accrued;
        return *money - *accrued;
    }
    return dirty - bond.real_accrued(settlement);
}

std::expected<double, LinkerAnalyticsError> real_yield_from_price(const InflationLinkedBond& bond, double real_clean,
                                                                  Date settlement, const LinkerIndexData* data,
                                                                  std::optional<double> assumed_inflation) {
    auto convention = convention_in(
        bond, {LinkerConvention::UsTipsRealYield, LinkerConvention::CanadianRrb, LinkerConvention::UkDmo},
        kRealYieldFamily);
    if (!convention) return std::unexpected(convention.error());
    if (auto inflation = usable_inflation(bond, assumed_inflation); !inflation) {
        return std::unexpected(inflation.error());
    }
    // Mirrors the clean branch of real_price_from_yield: for an 8-month bond the price passed in
    // is a money clean price, so the money accrued is added before solving. Adding the real
    // accrued instead would break the round trip.
    if (*convention == LinkerConvention::UkDmo && eight_month(bond)) {
        if (!data) return std::unexpected(LinkerAnalyticsError::missing_index_data("the UK DMO 8-month-lag real yield"));
        auto accrued = uk_money_accrued(bond, settlement, *data, assumed_inflation);
        if (!accrued) return accrued;
        return uk_real_yield_from_money_dirty(bond, settlement, *data, assumed_inflation, real_clean + *accrued);
    }
    return from_bond(street_yield(bond.real_twin(), settlement, real_clean + bond.real_accrued(settlement)));
}

// Collects what uk_price needs apart from the yield, so that a solver can reprice many times
// without touching the schedule or the store. Empty when settlement lies outside the schedule.
std::optional<UkDmoSnapshot> uk_dmo_snapshot(const InflationLinkedBond& bond, Date settlement,
                                             const LinkerIndexData& data, double inflation) {
    const std::vector<Date>& schedule = bond.schedule();
    const auto next = period_end_index(schedule, settlement);
    if (!next) return std::nullopt;
    const Date d = schedule[*next - 1];
    const Date e = schedule[*next];
    UkDmoSnapshot s;
    s.u = std::pow(1.0 + inflation, -0.5);
    // The fraction of the current period still to run. It is 1 when settlement falls on the
    // period's first day and stays above 0, because e is strictly after settlement.
    s.r_over_s = static_cast<double>(e - settlement) / static_cast<double>(e - d);
    // Coupons after the next one. With 5 schedule dates and the next at index 2, n is 2.
    s.n = schedule.size() - 1 - *next;
    s.u_pow = std::pow(s.u, s.r_over_s);
    s.coupon = bond.real_coupon() * 100.0;
    s.a = uk_a(bond, e, settlement, data, s.u);
    const auto reference_month = [&](Date x) {
        return month_first(x).add_months(-static_cast<std::int64_t>(bond.indexation_lag_months())).value_or(Date::min());
    };
    // The coupon at x in money terms, from its own print when that is published. Otherwise the
    // ratio a, which belongs to the next coupon date, is grown by k half-years of assumed
    // inflation: at 3% and k = 1 it is multiplied by about 1.014889.
    const auto coupon_value = [&](Date x, int k) {
        if (auto print = published(bond, data, reference_month(x))) return (s.coupon / 2.0) * *print / bond.base_index();
        return (s.coupon / 2.0) * s.a / std::pow(s.u, k);
    };
    // Going ex-dividend removes just the next coupon; the one after it is still paid to the buyer.
    const bool ex = bond.is_ex_div(settlement);
    s.d1 = ex ? 0.0 : coupon_value(e, 0);
    if (s.n > 0) {
        s.d2 = coupon_value(schedule[*next + 1], 1);
    } else {
        // uk_price reads last_coupon and redemption only when n is 0, and d1 and d2 only when it
        // is not, so each branch fills the fields its case needs.
        s.last_coupon = ex ? 0.0 : coupon_value(e, 0);
        const auto print = published(bond, data, reference_month(e));
        s.redemption = print ? 100.0 * *print / bond.base_index() : 100.0 * s.a;
    }
    return s;
}

std::expected<double, LinkerAnalyticsError> uk_money_dirty_from_real_yield(const InflationLinkedBond& bond,
                                                                           Date settlement, const LinkerIndexData& data,
                                                                           std::optional<double> assumed_inflation,
                                                                           double real_yield) {
    auto convention = convention_in(bond, {LinkerConvention::UkDmo}, kUkFamily);
    if (!convention) return std::unexpected(convention.error());
    const auto inflation = usable_inflation(bond, assumed_inflation);
    if (!inflation) return std::unexpected(inflation.error());
    // With the shorter lag the indexation at settlement is known as a ratio, so the money price is
    // simply the real twin's price times that ratio.
    if (!eight_month(bond)) {
        auto ratio = index_ratio(bond, settlement, data);
        if (!ratio) return ratio;
        auto real = from_bond(street_dirty_price(bond.real_twin(), settlement, real_yield));
        if (!real) return real;
        // street_dirty_price has checked the yield on the same basis.
        return finite_price(bond, "the money dirty price", real_yield, *real * *ratio);
    }
    const auto snapshot = uk_dmo_snapshot(bond, settlement, data, *inflation);
    // A settlement outside the schedule is priced at 0, not refused, but the yield is still
    // checked on its semi-annual basis.
    return street_formula_price(bond, "the money dirty price", real_yield, 2.0,
                                snapshot ? uk_price(*snapshot, real_yield) : 0.0);
}

std::expected<double, LinkerAnalyticsError> uk_money_accrued(const InflationLinkedBond& bond, Date settlement,
                                                             const LinkerIndexData& data,
                                                             std::optional<double> assumed_inflation) {
    auto convention = convention_in(bond, {LinkerConvention::UkDmo}, kUkFamily);
    if (!convention) return std::unexpected(convention.error());
    const auto inflation = usable_inflation(bond, assumed_inflation);
    if (!inflation) return std::unexpected(inflation.error());
    if (!eight_month(bond)) {
        auto ratio = index_ratio(bond, settlement, data);
        if (!ratio) return ratio;
        return *ratio * bond.real_accrued(settlement);
    }
    const std::vector<Date>& schedule = bond.schedule();
    // The ratio stays 1 when settlement lies in no coupon period.
    double ratio = 1.0;
    if (const auto next = period_end_index(schedule, settlement)) {
        const Date e = schedule[*next];
        const Date month = month_first(e)
                               .add_months(-static_cast<std::int64_t>(bond.indexation_lag_months()))
                               .value_or(Date::min());
        // Uses the same ratio as the next coupon in uk_dmo_snapshot: its published print, or the
        // projection with no further growth. Accrued interest therefore builds up to the coupon
        // that the dirty price contains, and the two must change together.
        if (auto print = published(bond, data, month)) {
            ratio = *print / bond.base_index();
        } else {
            const double u = std::pow(1.0 + *inflation, -0.5);
            ratio = uk_a(bond, e, settlement, data, u);
        }
    }
    return ratio * bond.real_accrued(settlement);
}

std::expected<double, LinkerAnalyticsError> uk_real_yield_from_money_dirty(const InflationLinkedBond& bond,
                                                                           Date settlement, const LinkerIndexData& data,
                                                                           std::optional<double> assumed_inflation,
                                                                           double money_dirty) {
    auto convention = convention_in(bond, {LinkerConvention::UkDmo}, kUkFamily);
    if (!convention) return std::unexpected(convention.error());
    const auto inflation = usable_inflation(bond, assumed_inflation);
    if (!inflation) return std::unexpected(inflation.error());
    if (!eight_month(bond)) {
        auto ratio = index_ratio(bond, settlement, data);
        if (!ratio) return ratio;
        // Undoes the scaling of uk_money_dirty_from_real_yield, then solves on the real twin.
        return from_bond(street_yield(bond.real_twin(), settlement, money_dirty / *ratio));
    }
    const auto snapshot = uk_dmo_snapshot(bond, settlement, data, *inflation);
    // Outside the schedule the forward function gives 0 at each usable yield, so there is nothing
    // to bisect and an error is returned instead.
    if (!snapshot) {
        return std::unexpected(LinkerAnalyticsError::failed(fmt::format(
            "{}: settlement {} lies in no coupon period, so there is no money price to solve", bond_name(bond),
            settlement.to_string())));
    }
    return search(bond, "UK DMO money dirty price", [&](double y) { return uk_price(*snapshot, y); }, money_dirty,
                  -0.5, 2.0);
}

std::expected<double, LinkerAnalyticsError> anbima_vna(const InflationLinkedBond& bond, Date date,
                                                       const LinkerIndexData& data) {
    auto level = level_at(bond, data, date);
    if (!level) return std::unexpected(level.error());
    return trunc_to(1000.0 * *level / bond.base_index(), 6);
}

std::vector<AnbimaFlow> anbima_snapshot(const InflationLinkedBond& bond, Date settlement,
                                        const calendars::Calendar& calendar) {
    const std::vector<Date>& schedule = bond.schedule();
    std::vector<AnbimaFlow> rows;
    if (schedule.size() < 2) return rows;
    const std::optional<Date> forgone = bond.forgone_coupon_date(settlement);
    // The half-yearly coupon that compounds to the annual real rate, per 100 and rounded to 6
    // decimals. At 6% it is (sqrt(1.06) - 1) * 100 = 2.956301, not 3.
    const double coupon = round_to((std::sqrt(1.0 + bond.real_coupon()) - 1.0) * 100.0, 6);
    // Starts at 1 because the first schedule date opens the first period and pays nothing.
    for (std::size_t i = 1; i < schedule.size(); ++i) {
        const Date date = schedule[i];
        if (date <= settlement) continue;
        const bool last = i + 1 == schedule.size();
        // A forgone coupon is dropped except on the last date, whose row also holds the 100 of
        // redemption and so has to stay.
        if (forgone && *forgone == date && !last) continue;
        const std::int64_t days = calendar.business_days_between(settlement, date);
        // Time is counted in business days over a 252-day year, so 126 business days are half a
        // year.
        rows.push_back({days, coupon + (last ? 100.0 : 0.0), date, trunc_to(static_cast<double>(days) / 252.0, 14)});
    }
    return rows;
}

std::expected<AnbimaQuote, LinkerAnalyticsError> anbima_price(const InflationLinkedBond& bond, double tir,
                                                              Date settlement, double vna,
                                                              const calendars::Calendar& calendar) {
    auto convention = convention_in(bond, {LinkerConvention::AnbimaBus252}, kAnbimaFamily);
    if (!convention) return std::unexpected(convention.error());
    AnbimaQuote quote;
    // The chain fills the quote before the yield is checked, and a refused yield discards it. With
    // no flows left the quote has no parcels and a price of 0.
    const double price = anbima_chain(anbima_snapshot(bond, settlement, calendar), tir, vna, &quote);
    if (auto checked = street_formula_price(bond, "the ANBIMA unit price", tir, 1.0, price); !checked) {
        return std::unexpected(checked.error());
    }
    return quote;
}

std::expected<double, LinkerAnalyticsError> anbima_yield_from_price(const InflationLinkedBond& bond, double price,
                                                                    Date settlement, double vna,
                                                                    const calendars::Calendar& calendar) {
    auto convention = convention_in(bond, {LinkerConvention::AnbimaBus252}, kAnbimaFamily);
    if (!convention) return std::unexpected(convention.error());
    const std::vector<AnbimaFlow> rows = anbima_snapshot(bond, settlement, calendar);
    if (rows.empty()) {
        return std::unexpected(LinkerAnalyticsError::failed(fmt::format(
            "{}: no flow is left after settlement {}, so there is no price to solve", bond_name(bond),
            settlement.to_string())));
    }
    // The flows are built once and repriced for each trial rate. The price solved is the cut one,
    // which moves in steps: with vna 4000, one step of 0.0001 in the sum is 0.004 in price.
    return search(bond, "ANBIMA unit price", [&](double tir) { return anbima_chain(rows, tir, vna, nullptr); }, price,
                  -0.5, 5.0);
}

// Has three outcomes: an error when an index level is missing, an empty value when settlement lies
// in no period, and otherwise the inputs for australian_price. The callers must test both layers.
std::expected<std::optional<AustralianSnapshot>, LinkerAnalyticsError> australian_snapshot(
    const InflationLinkedBond& bond, Date settlement, const LinkerIndexData& data, double kt) {
    const std::vector<Date>& schedule = bond.schedule();
    const auto next = period_end_index(schedule, settlement);
    if (!next) return std::nullopt;
    const Date d = schedule[*next - 1];
    const Date e = schedule[*next];
    const YearMonthDay ymd = e.ymd();
    // Moves the coupon month to the last month of its calendar quarter, so May gives 6 and
    // November gives 12.
    const unsigned quarter_end = ((ymd.month - 1) / 3 + 1) * 3;
    const Date q = Date::from_ymd(ymd.year, quarter_end, 1).value_or(e);
    // The two index levels are 6 and 12 months before that quarter's last month. For a coupon in
    // May 2024, q is June 2024, h is read at December 2023 and k at June 2023.
    const auto h = level_at(bond, data, q.add_months(-6).value_or(Date::min()));
    if (!h) return std::unexpected(h.error());
    const auto k = level_at(bond, data, q.add_months(-12).value_or(Date::min()));
    if (!k) return std::unexpected(k.error());
    // Half of the six-month index change, in percent rounded to 2 decimals and then turned back
    // into a fraction. If h / k is 1.0234, the result is 1.17 percent, or 0.0117 per quarter.
    const double p = round_to((*h / *k - 1.0) * 50.0, 2) / 100.0;
    AustralianSnapshot s;
    s.f_over_d = static_cast<double>(e - settlement) / static_cast<double>(e - d);
    s.g = bond.real_coupon() * 100.0 * 0.25;
    // Takes kt back from the end of the period to settlement at the quarterly rate p. With half
    // the period left it is divided by (1 + p)^0.5.
    s.kt_adjusted = kt * std::pow(1.0 + p, -s.f_over_d);
    s.n = schedule.size() - 1 - *next;
    s.ex_interest = bond.is_ex_div(settlement);
    return s;
}

std::expected<double, LinkerAnalyticsError> australian_price_from_real_yield(const InflationLinkedBond& bond,
                                                                             double real_yield, Date settlement,
                                                                             double kt, const LinkerIndexData& data) {
    auto convention = convention_in(bond, {LinkerConvention::AustralianCapitalIndexed}, kAustralianFamily);
    if (!convention) return std::unexpected(convention.error());
    const auto snapshot = australian_snapshot(bond, settlement, data, kt);
    if (!snapshot) return std::unexpected(snapshot.error());
    // As with the UK formula, a settlement in no interest period is priced at 0 once the quarterly
    // yield has passed its check.
    return street_formula_price(bond, "the Australian price", real_yield, 4.0,
                                *snapshot ? australian_price(**snapshot, real_yield) : 0.0);
}

std::expected<double, LinkerAnalyticsError> australian_real_yield_from_price(const InflationLinkedBond& bond,
                                                                             double price, Date settlement, double kt,
                                                                             const LinkerIndexData& data) {
    auto convention = convention_in(bond, {LinkerConvention::AustralianCapitalIndexed}, kAustralianFamily);
    if (!convention) return std::unexpected(convention.error());
    const auto snapshot = australian_snapshot(bond, settlement, data, kt);
    if (!snapshot) return std::unexpected(snapshot.error());
    if (!*snapshot) {
        return std::unexpected(LinkerAnalyticsError::failed(fmt::format(
            "{}: settlement {} lies in no interest period, so there is no price to solve", bond_name(bond),
            settlement.to_string())));
    }
    // Kt and the index levels are fixed in the snapshot, so only the discounting changes between
    // trials.
    return search(bond, "Australian price", [&](double y) { return australian_price(**snapshot, y); }, price, -0.5,
                  2.0);
}

}  // namespace linker

}  // namespace zadezozad::instruments
