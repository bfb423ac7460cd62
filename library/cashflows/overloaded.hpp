#pragma once

namespace zadezozad::cashflows {

// A visitor assembled from lambdas, one per alternative of a closed family.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace zadezozad::cashflows
