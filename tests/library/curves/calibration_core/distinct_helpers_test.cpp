/*
 * Exercises two checks on a list of rate helpers: one refuses helpers that compete for a pillar
 * date, the other refuses an instrument quoted twice. Both run on a stub that hands back its
 * constructor's values, so each case is decided by its data and no curve is built. Small wrappers
 * turn a result into text, "<ok>" or the displayed error, which lets most cases compare whole
 * messages. Lists for the pillar check are sorted by date first, while the instrument check gets
 * them in the order written.
 */
#include "curves/calibration_core/distinct_helpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "test_rate_helpers.hpp"

namespace zadezozad::curves {
namespace {

using testing::ymd;

// A helper that names itself and its terms, optionally a turn.
class NamedHelper final : public RateHelper {
public:
    // The defaults carry meaning: no turn date makes an ordinary helper, and empty terms make one
    // that the instrument check does not match with another.
    NamedHelper(std::string name, Date pillar, double quote, std::optional<Date> turn = std::nullopt,
                std::string terms = {}, std::string unindexed = {})
        : name_(std::move(name)),
          pillar_(pillar),
          quote_(quote),
          turn_(turn),
          terms_(std::move(terms)),
          unindexed_(std::move(unindexed)) {}
    Date pillar_date() const override { return pillar_; }
    CurveRole pillar_curve() const override { return CurveRole::discount(); }
    ActiveReal quote() const override { return ActiveReal(quote_); }
    // Returns the quote itself and ignores the curves, so a helper needs none to exist.
    ActiveReal implied_quote(const HelperCurves&) const override { return ActiveReal(quote_); }
    std::optional<Date> turn_start() const override { return turn_; }
    std::string instrument() const override { return name_; }
    std::string instrument_terms() const override { return terms_; }
    std::string unindexed_terms() const override { return unindexed_; }

private:
    std::string name_;
    Date pillar_;
    double quote_;
    std::optional<Date> turn_;
    std::string terms_;
    std::string unindexed_;
};

const Date kTurnEnd = ymd(2028, 1, 3);

// Takes the list by value: sorting the caller's would disturb the order that next_permutation
// steps from.
std::string pillar_refusal(std::vector<SharedHelper> helpers) {
    // Stable, so helpers sharing a date keep the caller's relative order and the permutations
    // still reach the check as different inputs.
    std::stable_sort(helpers.begin(), helpers.end(),
                     [](const SharedHelper& a, const SharedHelper& b) { return a->pillar_date() < b->pillar_date(); });
    const auto checked = check_one_quote_per_pillar(helpers);
    return checked ? "<ok>" : checked.error().display();
}

TEST(DistinctHelpers, TwoHelpersOfOneKindOnADateAreRefusedWhateverLiesBetweenThem) {
    const auto one = std::make_shared<NamedHelper>("the one-month OIS", kTurnEnd, 0.0428);
    const auto turn = std::make_shared<NamedHelper>("the turn", kTurnEnd, 0.048, ymd(2027, 12, 31));
    const auto dep = std::make_shared<NamedHelper>("the deposit", kTurnEnd, 0.043);
    const auto year = std::make_shared<NamedHelper>("the one-year OIS", ymd(2028, 11, 28), 0.042);
    std::vector<SharedHelper> list = {one, turn, dep, year};
    // Sorts by pointer, not by date. next_permutation stops after the last ordering, so only a
    // sorted start visits all 4! = 24.
    std::sort(list.begin(), list.end());
    int orders = 0;
    do {
        const std::string text = pillar_refusal(list);
        EXPECT_TRUE(text.starts_with("two helpers pin the same pillar date 2028-01-03 — the exact-fit contract is "
                                     "one quote per pillar: "))
            << text;
        // Which of the two is named first depends on the permutation, so each is looked for
        // separately.
        EXPECT_NE(text.find("the one-month OIS quoted 0.0428"), std::string::npos) << text;
        EXPECT_NE(text.find("the deposit quoted 0.043"), std::string::npos) << text;
        ++orders;
    } while (std::next_permutation(list.begin(), list.end()));
    EXPECT_EQ(orders, 24);
    // A turn beside one other helper of its date is the curve's own shape.
    EXPECT_EQ(pillar_refusal({turn, one, year}), "<ok>");
    // A second turn on the date clashes with the first even though their start dates differ, and
    // the ordinary helper listed between them is not named.
    const auto twin = std::make_shared<NamedHelper>("the other turn", kTurnEnd, 0.05, ymd(2027, 12, 30));
    EXPECT_EQ(pillar_refusal({turn, one, twin}),
              "two helpers pin the same pillar date 2028-01-03 — the exact-fit contract is one quote per pillar: the "
              "turn quoted 0.048 and the other turn quoted 0.05");
}

TEST(DistinctHelpers, OneInstrumentListedTwiceIsRefusedAndTwoOnOneDateAreNot) {
    const Date y5 = ymd(2029, 5, 24);
    // Each call builds a new object with the same terms, so a match must come from the terms and
    // not from a shared pointer.
    const auto swap = [&](double q) { return std::make_shared<NamedHelper>("the five-year swap", y5, q, std::nullopt, "swap 5Y"); };
    const auto deposit = std::make_shared<NamedHelper>("the deposit", y5, 0.04, std::nullopt, "deposit");
    const auto untold = std::make_shared<NamedHelper>("a helper", y5, 0.04);
    const auto refusal = [](std::vector<SharedHelper> helpers) {
        const auto checked = check_one_quote_per_instrument(helpers);
        return checked ? "<ok>" : checked.error().display();
    };
    // The deposit shares the swap's date but not its terms, and the same untold helper passes
    // twice because its terms are empty.
    EXPECT_EQ(refusal({swap(0.041), deposit, untold, untold}), "<ok>");
    EXPECT_EQ(refusal({deposit, swap(0.041), untold, swap(0.042)}),
              "the five-year swap with pillar 2029-05-24 is listed twice, quoted 0.041 and 0.042 — one instrument "
              "takes one quote in a calibration");
    // Equal quotes do not excuse a repeat: 0.041 twice is still refused.
    const auto checked = check_one_quote_per_instrument(std::vector<SharedHelper>{swap(0.041), swap(0.041)});
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().kind, BootstrapError::Kind::RepeatedInstrument);
    EXPECT_EQ(checked.error().date, y5);
}

TEST(DistinctHelpers, AContractWithAndWithoutItsIndexIsOneInstrumentOnlyOnTheDiscountCurve) {
    const Date end = ymd(2026, 9, 16);
    // For "SOFR" the terms are "future SOFR window" and the unindexed terms "future - window". For
    // "-" the terms are already "future - window" and the unindexed ones stay empty, so the plain
    // contract matches an indexed one only through the latter's unindexed terms.
    const auto future = [&](std::string index, double price) {
        const std::string terms = "future " + index + " window";
        return std::make_shared<NamedHelper>("the " + index + " future", end, price, std::nullopt, terms,
                                             index == "-" ? std::string() : "future - window");
    };
    // The cases pass on_discount as the number of helpers at the front of the list that sit on the
    // discount curve: {plain, sofr} with 1 puts only plain there.
    const auto refusal = [](std::vector<SharedHelper> helpers, std::size_t on_discount) {
        const auto checked = check_one_quote_per_instrument(helpers, on_discount);
        return checked ? "<ok>" : checked.error().display();
    };
    const auto sofr = future("SOFR", 95.9);
    const auto plain = future("-", 95.8);
    const auto ff = future("FF", 95.7);
    // Its index on a projection curve of its own: two contracts on two curves.
    EXPECT_EQ(refusal({plain, sofr}, 1), "<ok>");
    // Both on the discount curve, in either order, whatever else shares the date.
    const std::string both =
        "the SOFR future with pillar 2026-09-16 is listed twice, quoted 95.9 and 95.8 — one instrument takes one "
        "quote in a calibration";
    EXPECT_EQ(refusal({sofr, plain}, 2), both);
    EXPECT_EQ(refusal({sofr, ff, plain}, 3), both);
    // The message follows list order, so swapping the two swaps both the name and the quotes, 95.8
    // now first.
    EXPECT_EQ(refusal({plain, sofr}, 2),
              "the - future with pillar 2026-09-16 is listed twice, quoted 95.8 and 95.9 — one instrument takes one "
              "quote in a calibration");
    // Two indices on one curve are two contracts; with both on curves of their own the plain feed is a third.
    EXPECT_EQ(refusal({sofr, ff}, 2), "<ok>");
    EXPECT_EQ(refusal({plain, sofr, ff}, 1), "<ok>");
}

}  // namespace
}  // namespace zadezozad::curves
