#pragma once

#include <tbb/task_arena.h>

#include <optional>
#include <string_view>

#include "core/isolated_region.hpp"
#include "core/tape_suspension.hpp"

namespace zadezozad::core {

// The process-wide work-stealing pool of the parallel fan-outs (book
// revaluations, gamma, scenarios). Sized from ZADEZOZAD_NUM_THREADS, else the
// number of processors this process may use (its affinity mask and CPU
// quota), so oneTBB never has to refuse workers the machine would not give.
tbb::task_arena& worker_pool();

// The pool size a ZADEZOZAD_NUM_THREADS value asks for: a whole number from 1
// to 1024; anything else (unset, empty, zero, junk) means "not set".
std::optional<int> parse_thread_count(const char* setting);

// The processors a cgroup's `cpu.max` line ("<quota> <period>" in
// microseconds) allows, rounded up; none when it reads "max" (no quota) or
// cannot be read.
std::optional<int> parse_cpu_quota(std::string_view cpu_max);

// Runs a parallel region (`body` spawns the tasks) on the pool and waits for
// it, isolated: while the calling thread waits it helps only with this
// region's tasks, whatever it holds (a recording, a lock) and whatever other
// regions have queued. A thread from outside the pool that finds no free
// place in it waits unisolated, so its recording is set aside meanwhile.
template <class Body>
void run_in_pool(const Body& body) {
    const RecordingAside aside;
    worker_pool().execute([&] { run_isolated(body); });
}

}  // namespace zadezozad::core
