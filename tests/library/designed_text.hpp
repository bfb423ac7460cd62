#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zadezozad::testing_support {

// A refusal shows its designed text first; a hint on how to fix it may follow
// after "; ". Passes for the designed text alone or followed by a hint.
inline ::testing::AssertionResult shows_designed_text(std::string_view shown, std::string_view designed) {
    if (shown == designed || (shown.starts_with(designed) && shown.substr(designed.size()).starts_with("; "))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << '"' << shown << "\" does not begin with \"" << designed << '"';
}

}  // namespace zadezozad::testing_support
