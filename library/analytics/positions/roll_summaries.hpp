// What a book keeps of its trades for the rolls that ask every trade for
// its prints: the summary a multi-curve roll reads (the overnight swaps and
// the past fixings its trades read) and the one a single-curve roll reads
// (each trade's index, collateral and fixing days). Reads the book.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytics/positions/book.hpp"

namespace zadezozad::analytics {

struct Book::RollSummary {
    enum class Kind : std::uint8_t {
        Walked,     // asked for its prints
        Overnight,  // an overnight swap: its index's days from `earliest` on are filled for it
        Reads,      // its past fixings are found among `PastReads`
    };
    struct Overnight {
        indices::OvernightIndex index;
        std::string key;  // the index's projection key, as its swaps read it
        Date earliest;    // the first day any of its swaps observes
    };
    // The past fixings the `Reads` trades read on one valuation date, by key
    // as they read it, each day once.
    struct PastReads {
        Date today;
        std::vector<std::pair<std::string, std::vector<Date>>> by_key;
    };
    // Per live trade in booking order.
    std::vector<Kind> kind;
    std::vector<Overnight> overnight;
    // False: two swaps project one index under different keys, so each walks.
    bool usable = true;
    bool reads_counterparties = false;
    // One past the counterparty master stamp every passed-over trade was last
    // found built in (0: none yet).
    mutable std::atomic<std::uint64_t> current_in{0};
    // Those of the latest valuation date a roll asked for.
    mutable std::atomic<std::shared_ptr<const PastReads>> past;
};

struct Book::SingleCurveSummary {
    enum class Kind : std::uint8_t {
        Walked,   // asked for its prints
        Quiet,    // reads no index: lists no print
        Indexed,  // reads the days in `days` of one index, projected as `projections` says
    };
    // An index and what the discount curve its trades project it off is
    // resolved from: their collateral and security.
    struct Projection {
        std::uint32_t index;  // in `indices`
        recipes::CollateralSpec collateral;
        std::optional<std::string> security_id;
    };
    struct Index {
        std::string key;
        Date first;             // no trade reads a day before it
        std::uint32_t horizon;  // a trade's place in `days`: its read_until and publishing days are every trade's
    };
    // Per live trade in booking order.
    std::vector<Kind> kind;
    // Per Indexed trade in booking order.
    std::vector<std::uint32_t> projection_of;
    // Copied from the builds, so a roll reads them side by side.
    std::vector<products::RateFixingDays> days;
    std::vector<Projection> projections;
    std::vector<Index> indices;
    // Each Indexed trade settling its collateral from the counterparty
    // master, by its place in booking order, with the build summarised.
    std::vector<std::pair<std::size_t, const BuiltInstrument*>> settled;
    // One past the counterparty master stamp those builds were last found
    // serving.
    mutable std::atomic<std::uint64_t> current_in{0};
};

}  // namespace zadezozad::analytics
