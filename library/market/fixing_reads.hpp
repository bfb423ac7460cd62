#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "statics/time/date.hpp"

namespace zadezozad::market {

// The synthesized fixings that valuations read from a watched store, by the
// key they are stored under and their date: what a replacement of rolled
// fixings by published ones must cover, and nothing more. Noted from any
// pricing thread.
class FixingReads {
public:
    void note(std::string_view index, Date date);
    std::set<std::pair<std::string, Date>> read() const;

private:
    mutable std::mutex mutex_;
    std::set<std::pair<std::string, Date>> read_;
};

}  // namespace zadezozad::market
