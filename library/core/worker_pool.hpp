#pragma once

#include <tbb/task_arena.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace zadezozad::core {

// The process-wide work-stealing pool of the parallel fan-outs (book
// revaluations, gamma, scenarios). Started by the first parallel call and
// sized from ZADEZOZAD_NUM_THREADS, else the number of processors.
tbb::task_arena& worker_pool();

// The pool size a ZADEZOZAD_NUM_THREADS value asks for: a whole number from 1
// to 1024; anything else (unset, empty, zero, junk) means "not set".
std::optional<int> parse_thread_count(const char* setting);

// Runs `body` so that the calling worker picks up no other task while it
// waits inside it: a task that opens a recording must not interleave another
// task's recording on the same thread's tape.
template <class Body>
decltype(auto) run_isolated(Body&& body) {
    return tbb::this_task_arena::isolate(std::forward<Body>(body));
}

}  // namespace zadezozad::core
