#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/active_real.hpp"
#include "curves/calibration_core/curve_role.hpp"
#include "curves/yield_curve.hpp"
#include "statics/time/currency.hpp"
#include "statics/time/date.hpp"
#include "statics/time/period.hpp"

namespace zadezozad::fx {
class ExchangeRateManager;
}  // namespace zadezozad::fx

namespace zadezozad::market {
class FixingSource;
}  // namespace zadezozad::market

namespace zadezozad::curves {

class PeerCurves;

// How a quote's maturity was given: as a tenor ("2Y") or as a date. Labels
// the columns of the calibration Jacobian.
struct QuotedMaturity {
    std::variant<time::Period, Date> value;

    static QuotedMaturity tenor(time::Period p) { return {p}; }
    static QuotedMaturity date(Date d) { return {d}; }
    // The tenor, or none for a date.
    std::optional<time::Period> as_tenor() const {
        if (const auto* p = std::get_if<time::Period>(&value)) return *p;
        return std::nullopt;
    }
    // "5Y", or "to 2029-05-24" for a date.
    std::string to_string() const {
        if (const auto* p = std::get_if<time::Period>(&value)) return p->to_string();
        return "to " + std::get<Date>(value).to_string();
    }
    friend bool operator==(const QuotedMaturity&, const QuotedMaturity&) = default;
};

// An already calibrated curve a helper reads but does not solve.
struct PeerRequirement {
    struct Forward {
        std::string index;
        friend bool operator==(const Forward&, const Forward&) = default;
    };
    struct Discount {
        time::Currency currency;
        friend bool operator==(const Discount&, const Discount&) = default;
    };
    std::variant<Forward, Discount> value;

    static PeerRequirement forward(std::string index) { return {Forward{std::move(index)}}; }
    static PeerRequirement discount(time::Currency currency) { return {Discount{currency}}; }
};

// The curves one helper evaluation prices on. Everything is borrowed for the
// duration of the call and nothing is kept by the helper.
struct HelperCurves {
    // Discounts the helper's flows; for a discount-role helper it is the
    // curve being solved.
    const YieldCurve* discount = nullptr;
    // Projects the helper's index; absent: project on `discount`.
    const YieldCurve* projection = nullptr;
    const market::FixingSource* fixings = nullptr;
    const PeerCurves* peers = nullptr;
    const fx::ExchangeRateManager* fx = nullptr;
    // The curve named by the helper's peer index when it is solved in the
    // same system; absent: look the peer index up in `peers`.
    const YieldCurve* peer_projection = nullptr;

    const YieldCurve& discount_curve() const { return *discount; }
    const YieldCurve& projection_curve() const { return projection ? *projection : *discount; }
};

// The dates a helper's value reads on each curve it prices on: the curve
// that discounts its flows, the one that projects its index (the discount
// curve itself where the helper is given none) and a peer curve solved beside
// it. A date a curve is read at on or before its reference date reads none of
// its pillars.
struct CurveReads {
    std::vector<Date> discount;
    std::vector<Date> projection;
    std::vector<Date> peer;
    // Whether the value reads only ratios of one curve's factors at these
    // dates, so that scaling every factor of a curve alike moves it not: a
    // date on or before the curve's reference date then stands for its
    // fixed start (a deposit reads its start's factor 1). False: it may
    // read a curve's level too.
    bool ratios_only = false;
    // Whether the value is zero, whatever the discount factors, wherever each
    // projection date's factor is the same: a par rate whose floating leg
    // carries no spread, each coupon the ratio of its period's factors less
    // one. Where every projection date reads one factor, such a quote reads
    // no pillar at all, its annuity's reads cancelling with its zero value.
    bool zero_where_projection_flat = false;
};

// The earliest and the latest of some dates.
struct DateBounds {
    Date earliest;
    Date latest;

    bool operator==(const DateBounds&) const = default;
};

// The bounds of the dates a helper's CurveReads lists on each curve (none
// where it lists none there), and whether its value reads ratios alone.
struct CurveReadBounds {
    std::optional<DateBounds> discount;
    std::optional<DateBounds> projection;
    std::optional<DateBounds> peer;
    bool ratios_only = false;

    bool operator==(const CurveReadBounds&) const = default;
};

// The bounds of each of `reads`' lists.
CurveReadBounds bounds_of(const CurveReads& reads);

class RateHelper;

// The dates `helper`'s implied quote asks of each curve `view` gives it (those
// that are set), valued on curves of its own dates that note every date they
// are read at; the fixings, peers and FX of `view` are read as given. Every
// date the valuation reads is listed, a date whose factor cancels included.
CurveReads valued_reads(const RateHelper& helper, const HelperCurves& view);

// One calibration instrument: a market quote and what it takes to recompute
// that quote from curves. A helper pins one pillar date of one curve and is
// immutable once built; the calibration holds it by shared reference, so a
// solve can run on any thread while its caller keeps the helper.
class RateHelper {
public:
    virtual ~RateHelper() = default;

    // The curve node the helper pins (a deposit's maturity, a swap's last payment).
    virtual Date pillar_date() const = 0;
    // The label of the quote's maturity; by default the pillar date.
    virtual QuotedMaturity quoted_maturity() const { return QuotedMaturity::date(pillar_date()); }
    // Discount, or Forward of the index whose projection curve the pillar joins.
    virtual CurveRole pillar_curve() const = 0;
    // The market quote, a constant on the tape.
    virtual ActiveReal quote() const = 0;
    // The quote as the caller gave it, for refusals: a future's price where
    // `quote` is the rate the price implies.
    virtual double quote_as_given() const { return quote().value(); }
    // The quote the curves imply, in the unit of `quote`, recorded on the
    // active tape when the curves carry tape slots.
    virtual ActiveReal implied_quote(const HelperCurves& curves) const = 0;
    // Implied quote minus quote.
    virtual ActiveReal residual(const HelperCurves& curves) const { return implied_quote(curves) - quote(); }
    // The starting log discount factor at the pillar: the quote read as a
    // continuously compounded rate over days / 365.
    virtual double seed_log_df(Date anchor) const {
        return -quote().value() * static_cast<double>(pillar_date() - anchor) / 365.0;
    }
    // The dates the helper's value reads on each curve `view` gives it
    // (discount, projection when set, peer when set; the curves themselves
    // are not read), from the instrument's own terms and never from its
    // quote: a calibration reads from these which pillars a quote fixes. A
    // date the instrument's legs share and cancel (both legs paid on it
    // alone, by the same factor) is not among them. By default every date
    // the valuation asks for (valued_reads).
    virtual CurveReads curve_reads(const HelperCurves& view) const { return valued_reads(*this, view); }
    // The bounds of the dates curve_reads lists on the curves `view` gives;
    // by default read from curve_reads.
    virtual CurveReadBounds curve_read_bounds(const HelperCurves& view) const { return bounds_of(curve_reads(view)); }
    virtual std::vector<PeerRequirement> required_peers() const { return {}; }
    virtual bool requires_fx() const { return false; }
    // A forward curve the helper reads but does not solve.
    virtual std::optional<std::string_view> peer_index() const { return std::nullopt; }
    // The index the helper quotes.
    virtual std::optional<std::string_view> index_name() const { return std::nullopt; }
    // The date the helper's instrument was dated from (its spot, settlement
    // or start counted from it), for a helper dated that way: a curve on
    // another reference date would be calibrated to another instrument.
    virtual std::optional<Date> reference_date() const { return std::nullopt; }
    // The currency pair (from, to) whose spot the helper reads from the FX
    // book; the calibration checks the book can convert it before solving.
    virtual std::optional<std::pair<time::Currency, time::Currency>> fx_pair() const { return std::nullopt; }
    // A turn: the helper quotes a rate on its own days, from this start to its
    // pillar, and the curve it pins holds that rate there alone (turn_nodes.hpp).
    virtual std::optional<Date> turn_start() const { return std::nullopt; }
    // Why the helper cannot be priced on a curve dated `reference` with these
    // fixings (none: the calibration holds none), or nothing when it can: an
    // instrument already in its period settles on fixings it must find.
    virtual std::optional<std::string> refusal_on(Date /*reference*/, const market::FixingSource* /*fixings*/) const {
        return std::nullopt;
    }
    // Why no curve can reprice the quote, or nothing when some curve can: a
    // simple rate's growth 1 + rate x year fraction is a ratio of discount
    // factors, never zero or below. `one_curve`: the helper's floating leg
    // projects on the curve it discounts on.
    virtual std::optional<std::string> unreachable_quote(bool /*one_curve*/) const { return std::nullopt; }
    // The instrument the quote is a quote of, in words for a refusal: its
    // kind, index or pair and maturity ("the OIS helper on USD-SOFR 5Y").
    virtual std::string instrument() const { return "the helper"; }
    // Everything the instrument is priced from but its quote: two helpers of
    // equal terms quote one instrument, and a calibration takes it once.
    // Empty: the helper cannot tell, and is never taken for another.
    virtual std::string instrument_terms() const { return {}; }
    // The terms of this same contract given without its index, for a helper
    // that may be given either way (a future): where the index reads the
    // discount curve, both feeds price on that one curve and are one
    // instrument. Empty: the helper has no such form.
    virtual std::string unindexed_terms() const { return {}; }

protected:
    RateHelper() = default;
    RateHelper(const RateHelper&) = default;
    RateHelper& operator=(const RateHelper&) = default;
};

using SharedHelper = std::shared_ptr<const RateHelper>;

}  // namespace zadezozad::curves
