#pragma once

#include <optional>
#include <span>
#include <vector>

#include "statics/time/knots.hpp"

namespace zadezozad::time {

// The meeting dates of one central bank as curve knots, increasing, one per date.
class MeetingDateSchedule {
public:
    MeetingDateSchedule(CentralBank bank, std::span<const Date> dates);

    // The built-in meeting dates of the Fed, the ECB and the BoE; none for
    // any other bank.
    static std::optional<MeetingDateSchedule> seeded(const CentralBank& bank);

    const std::vector<KnottedDate>& knots() const { return knots_; }
    const CentralBank& bank() const { return bank_; }

private:
    std::vector<KnottedDate> knots_;
    CentralBank bank_;
};

}  // namespace zadezozad::time
