#pragma once

#include <utility>
#include <vector>

#include "core/active_real.hpp"

namespace zadezozad::cashflows {

// Per-thread working lists of the leg valuations, so that repeated valuations
// on a thread allocate nothing once the lists have grown to the largest leg.
struct AmountLists {
    std::vector<ActiveReal> amounts;
    std::vector<ActiveReal> factors;
    void clear() {
        amounts.clear();
        factors.clear();
    }
};

struct WeightedLists {
    std::vector<double> weights;
    std::vector<ActiveReal> rates;
    std::vector<ActiveReal> factors;
    void clear() {
        weights.clear();
        rates.clear();
        factors.clear();
    }
};

namespace detail {
template <class Lists>
Lists& scratch_cell() {
    thread_local Lists cell;
    return cell;
}
}  // namespace detail

// Takes the thread's lists out of their cell for one valuation and puts them
// back when it ends. A nested valuation on the same thread meanwhile finds the
// cell empty, works on fresh lists and puts those back; the outer lease then
// returns its own, larger lists and the nested ones are dropped.
template <class Lists>
class ScratchLease {
public:
    ScratchLease() : lists_(std::exchange(detail::scratch_cell<Lists>(), Lists{})) { lists_.clear(); }
    ~ScratchLease() { detail::scratch_cell<Lists>() = std::move(lists_); }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;

    Lists& operator*() { return lists_; }
    Lists* operator->() { return &lists_; }

private:
    Lists lists_;
};

}  // namespace zadezozad::cashflows
