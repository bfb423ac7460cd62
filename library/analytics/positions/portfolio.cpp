// A portfolio's passes over its books in one compiled pass, and the members
// that read each book in turn.
#include "analytics/positions/portfolio.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "analytics/compiled/compiled_pass.hpp"
#include "analytics/positions/risk_refusals.hpp"

namespace zadezozad::analytics {

namespace {

// Values the leading books that share the first book's currency as one pass, then settles which
// refusal to report: the pass's own first, then a total that isn't finite, and a currency mixture
// last.
std::expected<ForwardPass, PositionError> portfolio_pass(std::span<const Book> books, const market::MarketContext& ctx,
                                                         Rows rows, const PassReuse* reuse = nullptr) {
    // The books before one in another currency are valued (and their
    // failures reported) before the mixture is refused.
    std::vector<LiveTrades> same;
    for (const Book& book : books) {
        if (book.reporting_ccy != books.front().reporting_ccy) break;
        same.emplace_back(book.trades());
    }
    // The first book always matches its own currency, so this is reached only with no books at
    // all; returning here keeps `books.front()` below from being called on an empty span.
    if (same.empty()) return ForwardPass{ActiveReal(0.0), {}};
    auto pass = compiled_forward(std::span<const LiveTrades>(same), books.front().reporting_ccy, ctx, rows, reuse);
    if (!pass) return pass;
    if (!std::isfinite(pass->total.value())) {
        // A book whose own total leaves the doubles is named; else the
        // books' sum did.
        for (std::size_t b = 0; b < same.size(); ++b) {
            // Runs only once the total has failed, so the extra valuations cost a good pass
            // nothing. Two books of 1e308 each pass this loop, as only their sum overflows, and
            // the refusal below then names both.
            auto book_total = books[b].npv(ctx);
            if (!book_total) return std::unexpected(std::move(book_total.error()));
        }
        std::string names;
        for (std::size_t b = 0; b < same.size(); ++b) names += (b == 0 ? "" : ", ") + books[b].name;
        return std::unexpected(
            refused_total(ctx, fmt::format("the portfolio's total (books {})", names), "book", pass->total.value()));
    }
    // `same` is a prefix of `books`, so its size is the index of the first book that differs: with
    // USD, USD, EUR it is 2, and `books[2]` supplies the second currency.
    if (same.size() < books.size()) {
        return std::unexpected(
            PositionError::mixed_base_currency(books.front().reporting_ccy, books[same.size()].reporting_ccy));
    }
    return pass;
}

}  // namespace

std::expected<ForwardPass, PositionError> Portfolio::forward(const market::MarketContext& ctx) const {
    return portfolio_pass(books, ctx, Rows::kept);
}

std::expected<ForwardPass, PositionError> Portfolio::forward_reusing(const market::MarketContext& ctx,
                                                                     const PassReuse& reuse) const {
    return portfolio_pass(books, ctx, Rows::kept, &reuse);
}

// A trade whose own risk is refused is looked for first, in book order; the sum is blamed only
// when no book has one.
PositionError Portfolio::refused_risk(const market::MarketContext& ctx, const market::RiskRow& row) const {
    for (const Book& book : books) {
        if (auto refused = first_refused(book.trades(), ctx)) return std::move(*refused);
    }
    return refused_sum(ctx, "the portfolio", row);
}

std::shared_ptr<const Valuable> Portfolio::group_part(std::span<const std::uint32_t> group_of,
                                                      std::uint32_t group) const {
    // Each book's part is the one the book keeps for its share of the
    // grouping, so a portfolio rolled again the same way copies no trade.
    auto part = std::make_shared<Portfolio>();
    std::size_t at = 0;
    part->books.reserve(books.size());
    for (const Book& book : books) {
        // `group_of` runs over the trades of all books end to end, as `roll_groups` fills it. Both
        // ends are clamped to its length, since a roll with a single group leaves it empty and
        // each book then gets an empty span. With books of 3 and 2 trades and five entries, the
        // second book gets `subspan(3, 2)`.
        const std::size_t from = std::min(at, group_of.size());
        at += book.trades().size();
        const auto kept = book.group_part(group_of.subspan(from, std::min(at, group_of.size()) - from), group);
        // The downcast is unchecked, so `Book::group_part` must return a `Book`; `kept` holds it
        // alive while it is copied in.
        part->books.push_back(static_cast<const Book&>(*kept));
    }
    return part;
}

std::expected<void, PositionError> Portfolio::ready_realised_prices(Date from, const market::MarketContext& close,
                                                                    market::MarketContext& realised) const {
    for (const Book& book : books) {
        // Every book is handed the same `realised`, and the first refusal ends the walk without
        // undoing what earlier books did to it.
        if (auto ok = book.ready_realised_prices(from, close, realised); !ok) return ok;
    }
    return {};
}

std::expected<ActiveReal, PositionError> Portfolio::npv(const market::MarketContext& ctx) const {
    // Only the total is returned, so the pass is asked to drop its rows; mixed currencies are
    // refused just as in `forward`.
    auto pass = portfolio_pass(books, ctx, Rows::dropped);
    if (!pass) return std::unexpected(std::move(pass.error()));
    return pass->total;
}

std::expected<std::vector<IntervalCash>, PositionError> Portfolio::interval_cash(const market::MarketContext& ctx,
                                                                                Date from, Date to) const {
    std::vector<IntervalCash> rows;
    for (const auto& book : books) {
        auto cash = book.interval_cash(ctx, from, to);
        // One book's refusal discards the rows already gathered.
        if (!cash) return std::unexpected(std::move(cash.error()));
        for (auto& row : *cash) rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace zadezozad::analytics
