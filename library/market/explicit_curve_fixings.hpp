#pragma once

// The fixings of a valuation on caller-given curves. Such curves start on
// their own reference date and carry no fixings, so a reset before that date
// has no value to read: projecting it off the curve would price a number
// nobody fixed. The caller's store (or none) is wrapped so that such a reset
// is noticed, and the valuation refused instead.

#include <optional>
#include <string>

#include "market/fixing_source.hpp"
#include "market/fixing_store.hpp"
#include "market/recording_fixing_source.hpp"
#include "statics/time/date.hpp"

namespace zadezozad::market {

// Where a caller refused on explicit curves can supply the missing fixing:
// the refusal advises only the doors the refused object has.
enum class FixingDoors {
    Context,         // the method takes no store; the object prices in a MarketContext
    StoreOrContext,  // the method takes a `fixings` store; the object prices in a MarketContext too
    Store,           // the method takes a `fixings` store; the object has no MarketContext door
    BasisLegs,       // a basis swap: no store, no MarketContext door; its legs, built apart, take a store
};

class ExplicitCurveFixings {
public:
    // `store` may be null; `as_of` is the projection curve's reference date;
    // `doors` says where the caller can supply a fixing, which the refusal
    // then suggests.
    ExplicitCurveFixings(const FixingSource* store, Date as_of, FixingDoors doors)
        : recording_(store != nullptr ? *store : empty_, as_of), doors_(doors) {}
    ExplicitCurveFixings(const ExplicitCurveFixings&) = delete;
    ExplicitCurveFixings& operator=(const ExplicitCurveFixings&) = delete;

    const FixingSource* source() const { return &recording_; }

    // The refusal when a reset before `as_of` found no fixing: the context
    // path's missing-fixing text and where such a valuation belongs.
    std::optional<std::string> refusal();

private:
    FixingStore empty_;  // declared before the wrapper that reads it
    RecordingFixingSource recording_;
    FixingDoors doors_;
};

}  // namespace zadezozad::market
