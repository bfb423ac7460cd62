#include "core/worker_pool.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace zadezozad::core {

std::optional<int> parse_thread_count(const char* setting) {
    if (setting == nullptr) return std::nullopt;
    const char* end = setting + std::strlen(setting);
    int count = 0;
    const auto [ptr, ec] = std::from_chars(setting, end, count);
    if (ec != std::errc() || ptr != end || count < 1 || count > 1024) return std::nullopt;
    return count;
}

tbb::task_arena& worker_pool() {
    static tbb::task_arena arena([] {
        if (auto count = parse_thread_count(std::getenv("ZADEZOZAD_NUM_THREADS"))) return *count;
        const unsigned processors = std::thread::hardware_concurrency();
        return processors == 0 ? 1 : static_cast<int>(processors);
    }());
    return arena;
}

}  // namespace zadezozad::core
