#pragma once

#include <memory>
#include <type_traits>

namespace zadezozad::core {

namespace detail {
void run_isolated_erased(void (*invoke)(void*), void* body);
}  // namespace detail

// Runs `body` on the calling thread so that, whenever the thread waits inside
// it for pool work, it takes up only tasks spawned inside `body`. Recordings
// and parallel regions both go through here: a thread that holds a recording
// must never start another task's recording (a thread has one recording
// slot), nor a task that wants a lock the waiting thread holds.
template <class Body>
void run_isolated(Body&& body) {
    using Stored = std::remove_reference_t<Body>;
    detail::run_isolated_erased([](void* erased) { (*static_cast<Stored*>(erased))(); },
                                const_cast<void*>(static_cast<const void*>(std::addressof(body))));
}

}  // namespace zadezozad::core
