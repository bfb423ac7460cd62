#include "core/worker_pool.hpp"

#include <tbb/global_control.h>
#include <tbb/info.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace zadezozad::core {

std::optional<int> parse_thread_count(const char* setting) {
    if (setting == nullptr) return std::nullopt;
    const char* end = setting + std::strlen(setting);
    int count = 0;
    const auto [ptr, ec] = std::from_chars(setting, end, count);
    if (ec != std::errc() || ptr != end || count < 1 || count > 1024) return std::nullopt;
    return count;
}

std::optional<int> parse_cpu_quota(std::string_view cpu_max) {
    const auto space = cpu_max.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view quota_text = cpu_max.substr(0, space);
    std::string_view period_text = cpu_max.substr(space + 1);
    while (!period_text.empty() && (period_text.back() == '\n' || period_text.back() == ' ')) period_text.remove_suffix(1);
    long long quota = 0;
    long long period = 0;
    const auto read = [](std::string_view text, long long& out) {
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        return ec == std::errc() && ptr == text.data() + text.size() && out > 0;
    };
    if (!read(quota_text, quota) || !read(period_text, period)) return std::nullopt;
    return static_cast<int>(std::min<long long>((quota + period - 1) / period, 1024));
}

namespace {

// The processors this process may use: those of its affinity mask (as oneTBB
// counts them), fewer when its cgroup's CPU quota allows less.
int usable_processors() {
    int processors = std::max(1, tbb::info::default_concurrency());
    if (std::ifstream file("/sys/fs/cgroup/cpu.max"); file) {
        std::string line;
        std::getline(file, line);
        if (auto quota = parse_cpu_quota(line)) processors = std::min(processors, *quota);
    }
    return processors;
}

}  // namespace

tbb::task_arena& worker_pool() {
    struct Pool {
        std::optional<tbb::global_control> raised;
        tbb::task_arena arena;
        explicit Pool(int count) : arena(count) {
            // oneTBB gives all arenas together one worker fewer than the
            // processors; a larger pool asked for by name raises that cap for
            // the process, or its extra workers are refused with a warning.
            if (count > tbb::info::default_concurrency()) {
                raised.emplace(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(count));
            }
        }
    };
    static Pool pool(parse_thread_count(std::getenv("ZADEZOZAD_NUM_THREADS")).value_or(usable_processors()));
    return pool.arena;
}

namespace detail {
void run_isolated_erased(void (*invoke)(void*), void* body) {
    tbb::this_task_arena::isolate([&] { invoke(body); });
}
}  // namespace detail

}  // namespace zadezozad::core
