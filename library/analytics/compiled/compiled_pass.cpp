// The compiled pass as the list of its stages; each stage's room in this
// folder says what it reads and writes of the pass's work.
#include "analytics/compiled/compiled_pass.hpp"

#include <utility>

#include "analytics/compiled/coupon_partials.hpp"
#include "analytics/compiled/factor_tables.hpp"
#include "analytics/compiled/pass_totals.hpp"
#include "analytics/compiled/pass_work.hpp"
#include "analytics/compiled/seasoned_coupons.hpp"

namespace zadezozad::analytics {

std::expected<ForwardPass, PositionError> compiled_forward(const LiveTrades& trades,
                                                           std::string_view reporting_ccy,
                                                           const market::MarketContext& ctx, Rows rows,
                                                           const PassReuse* reuse) {
    return compiled_forward(std::span<const LiveTrades>(&trades, 1), reporting_ccy, ctx, rows, reuse);
}

std::expected<ForwardPass, PositionError> compiled_forward(std::span<const LiveTrades> books,
                                                           std::string_view reporting_ccy,
                                                           const market::MarketContext& ctx, Rows rows,
                                                           const PassReuse* reuse) {
    auto reporting = currency(reporting_ccy);
    if (!reporting) return std::unexpected(std::move(reporting.error()));
    compiled::PassWork w(ctx, *reporting, rows, reuse);
    // The live trades, less those whose rows are kept, in chunks.
    compiled::list_trades(w, books);
    // Each trade's records, its route's curves, and their factor tables.
    compiled::plan_trades(w);
    compiled::resolve_routes(w);
    compiled::take_routes(w);
    compiled::evaluate_factor_tables(w);
    // The walk over the tables, then the coupons it leaves: their fixings
    // and calendars tabled once, valued by hand on the pool where they can be.
    compiled::walk_trades(w);
    compiled::table_fixings(w);
    if (w.taped) {
        compiled::value_rest_recorded(w);
    } else {
        compiled::value_rest_plain(w);
    }
    // Single-name CDS, valued name by name from shared integrals.
    w.cds = compiled_cds(w.trades, w.uncompiled, w.reporting, ctx, w.fan_out);
    // The rows, the reads noted, and the totals in trade order.
    compiled::write_ready_rows(w);
    compiled::note_trade_reads(w);
    if (auto summed = compiled::sum_rows(w); !summed) return std::unexpected(std::move(summed.error()));
    w.pass.total = w.taped ? compiled::recorded_total(w) : ActiveReal(w.total);
    return std::move(w.pass);
}

}  // namespace zadezozad::analytics
