#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/recording_tape.hpp"
#include "statics/fx/exchange_rate_manager.hpp"

namespace zadezozad::fx {
namespace {

using time::Currency;

Currency ccy(std::string_view code) { return *Currency::from_str(code); }

ExchangeRate rate(std::string_view source, std::string_view target, double value) {
    return *ExchangeRate::create(ccy(source), ccy(target), value);
}

struct Quote {
    const char* source;
    const char* target;
    double value;
};

ExchangeRateManager book(std::initializer_list<Quote> quotes) {
    ExchangeRateManager b;
    for (const Quote& q : quotes) b.add(rate(q.source, q.target, q.value));
    return b;
}

double spot(const ExchangeRateManager& b, std::string_view from, std::string_view to) {
    return b.spot(ccy(from), ccy(to)).value().value();
}

TEST(ExchangeRate, CreateRefusesSelfPairsAndUnusableRates) {
    struct Case {
        const char* source;
        const char* target;
        double value;
        const char* error;  // null: accepted
    };
    const Case cases[] = {
        {"EUR", "USD", 1.1, nullptr},
        {"EUR", "USD", -1.0, "exchange rate from EUR to USD must be a finite positive number, got -1.0"},
        {"USD", "USD", 1.0, "exchange rate with equal source and target: USD"},
        {"USD", "USD", std::nan(""), "exchange rate with equal source and target: USD"},
        {"EUR", "USD", 0.0, "exchange rate from EUR to USD must be a finite positive number, got 0.0"},
        {"EUR", "USD", -0.0, "exchange rate from EUR to USD must be a finite positive number, got -0.0"},
        {"EUR", "USD", std::nan(""), "exchange rate from EUR to USD must be a finite positive number, got nan"},
        {"EUR", "USD", HUGE_VAL, "exchange rate from EUR to USD must be a finite positive number, got inf"},
        {"EUR", "USD", -HUGE_VAL, "exchange rate from EUR to USD must be a finite positive number, got -inf"},
    };
    for (const Case& c : cases) {
        const auto r = ExchangeRate::create(ccy(c.source), ccy(c.target), c.value);
        if (!c.error) {
            ASSERT_TRUE(r.has_value()) << c.value;
            EXPECT_EQ(r->rate.value(), c.value);
            EXPECT_FALSE(r->rate.has_slot());
            continue;
        }
        ASSERT_FALSE(r.has_value()) << c.error;
        EXPECT_EQ(r.error().display(), c.error);
    }
    const auto self = ExchangeRate::create(ccy("USD"), ccy("USD"), 1.0);
    EXPECT_EQ(self.error().debug(), "SelfPair(\"USD\")");

    const auto inverse = rate("EUR", "USD", 1.25).inverse();
    EXPECT_EQ(inverse->source, ccy("USD"));
    EXPECT_EQ(inverse->rate.value(), 0.8);
    EXPECT_EQ(rate("EUR", "USD", 5e-324).inverse().error().display(),
              "exchange rate from USD to EUR must be a finite positive number, got inf");
}

TEST(ExchangeRateManager, DirectInverseAndOnePivot) {
    const ExchangeRateManager one = book({{"EUR", "USD", 1.10}});
    EXPECT_EQ(spot(one, "EUR", "USD"), 1.10);
    EXPECT_EQ(spot(one, "USD", "EUR"), 1.0 / 1.10);
    EXPECT_EQ(spot(one, "EUR", "EUR"), 1.0);
    EXPECT_EQ(spot(ExchangeRateManager(), "GBP", "GBP"), 1.0);
    const auto missing = one.spot(ccy("EUR"), ccy("JPY"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "no FX conversion path from EUR to JPY");
    EXPECT_EQ(missing.error().debug(), "NoPath { from: \"EUR\", to: \"JPY\" }");
    EXPECT_EQ(ExchangeRateManager().spot(ccy("USD"), ccy("EUR")).error().display(),
              "no FX conversion path from USD to EUR");

    const ExchangeRateManager two = book({{"EUR", "USD", 1.10}, {"USD", "JPY", 150.0}});
    EXPECT_DOUBLE_EQ(spot(two, "EUR", "JPY"), 165.0);
    EXPECT_EQ(spot(two, "JPY", "EUR"), (1.0 / 150.0) * (1.0 / 1.10));

    // Two pivots are never chained.
    const ExchangeRateManager chain = book({{"EUR", "USD", 1.1}, {"USD", "JPY", 150.0}, {"JPY", "KRW", 9.0}});
    EXPECT_EQ(chain.spot(ccy("EUR"), ccy("KRW")).error().kind, FxError::Kind::NoPath);
}

TEST(ExchangeRateManager, FirstPivotInCodeOrderWinsWhateverTheAddOrder) {
    std::array<Quote, 4> quotes = {{{"EUR", "CHF", 0.95}, {"CHF", "JPY", 170.0}, {"EUR", "USD", 1.1},
                                    {"USD", "JPY", 150.0}}};
    std::sort(quotes.begin(), quotes.end(), [](const Quote& a, const Quote& b) { return a.value < b.value; });
    do {
        ExchangeRateManager b;
        for (const Quote& q : quotes) b.add(rate(q.source, q.target, q.value));
        EXPECT_EQ(spot(b, "EUR", "JPY"), 0.95 * 170.0);
        EXPECT_EQ(b.convert(2.0, ccy("EUR"), ccy("JPY"))->value(), (2.0 * 0.95) * 170.0);
    } while (std::next_permutation(quotes.begin(), quotes.end(),
                                   [](const Quote& a, const Quote& b) { return a.value < b.value; }));
}

TEST(ExchangeRateManager, EachDirectionAnswersWithItsOwnRate) {
    ExchangeRateManager b = book({{"EUR", "USD", 1.10}, {"EUR", "USD", 1.12}});
    EXPECT_EQ(spot(b, "EUR", "USD"), 1.12);
    b.add(rate("USD", "EUR", 0.9));
    EXPECT_EQ(spot(b, "EUR", "USD"), 1.12);
    EXPECT_EQ(spot(b, "USD", "EUR"), 0.9);
    EXPECT_EQ(b.convert(1.0, ccy("USD"), ccy("EUR"))->value(), 0.9);
    EXPECT_EQ(b.debug(),
              "ExchangeRateManager { rates: {\"EUR\": {\"USD\": ActiveReal { value: 1.12, slot: None }}, \"USD\": "
              "{\"EUR\": ActiveReal { value: 0.9, slot: None }}}, adjacency: {\"EUR\": [\"USD\"], \"USD\": "
              "[\"EUR\"]} }");
    EXPECT_EQ(ExchangeRateManager().debug(), "ExchangeRateManager { rates: {}, adjacency: {} }");
}

TEST(ExchangeRateManager, ConvertRefusesWhatIsNotFinite) {
    const ExchangeRateManager b = book({{"EUR", "USD", 1e200}, {"USD", "JPY", 1e200}, {"USD", "CHF", 1e-200}});
    EXPECT_EQ(b.convert(100.0, ccy("EUR"), ccy("USD"))->value(), 1e202);
    EXPECT_EQ(b.convert(5.0, ccy("USD"), ccy("USD"))->value(), 5.0);
    struct Case {
        double amount;
        const char* from;
        const char* to;
        const char* error;
    };
    const Case cases[] = {
        {std::nan(""), "USD", "USD", "conversion of nan from USD to USD is not a finite amount"},
        {HUGE_VAL, "EUR", "USD", "conversion of inf from EUR to USD is not a finite amount"},
        {1e200, "EUR", "USD", "conversion of 1e+200 from EUR to USD is not a finite amount"},
        {1.0, "EUR", "JPY", "conversion of 1.0 from EUR to JPY is not a finite amount"},
    };
    for (const Case& c : cases) {
        const auto converted = b.convert(c.amount, ccy(c.from), ccy(c.to));
        ASSERT_FALSE(converted.has_value()) << c.error;
        EXPECT_EQ(converted.error().display(), c.error);
    }
    EXPECT_EQ(b.spot(ccy("EUR"), ccy("JPY")).error().display(),
              "exchange rate from EUR to JPY must be a finite positive number, got inf");
    EXPECT_EQ(b.spot(ccy("CHF"), ccy("JPY")).error().display(),
              "exchange rate from CHF to JPY must be a finite positive number, got inf");
    EXPECT_EQ(b.spot(ccy("JPY"), ccy("CHF")).error().display(),
              "exchange rate from JPY to CHF must be a finite positive number, got 0.0");
    EXPECT_EQ(spot(b, "CHF", "EUR"), 1.0);
}

TEST(ExchangeRateManager, CopiesShareRatesUntilOneWrites) {
    const ExchangeRateManager original = book({{"EUR", "USD", 1.1}});
    ExchangeRateManager copy = original;
    copy.add(rate("USD", "JPY", 150.0));
    copy.add(rate("EUR", "USD", 1.2));
    EXPECT_EQ(spot(original, "EUR", "USD"), 1.1);
    EXPECT_FALSE(original.spot(ccy("EUR"), ccy("JPY")).has_value());
    EXPECT_EQ(spot(copy, "EUR", "USD"), 1.2);

    ExchangeRateManager armed = original;
    with_recording_tape([&](Tape&) { armed.register_rates_as_inputs(); }).value();
    EXPECT_TRUE(armed.stored_rates()[0].rate.has_slot());
    EXPECT_FALSE(original.stored_rates()[0].rate.has_slot());

    // Threads that copy one shared book and write their copies see only their own rates.
    std::vector<std::thread> threads;
    std::vector<double> seen(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            ExchangeRateManager mine = original;
            for (int i = 0; i < 200; ++i) {
                mine.add(rate("USD", "JPY", 100.0 + t));
                seen[t] = spot(mine, "EUR", "JPY") + spot(original, "EUR", "USD");
                ExchangeRateManager again = mine;
                again.add(rate("EUR", "USD", 2.0));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_DOUBLE_EQ(seen[t], 1.1 * (100.0 + t) + 1.1) << t;
}

TEST(ExchangeRateManager, SameRatesAreTheSamePairsAtTheSamePlainValues) {
    const ExchangeRateManager held = book({{"EUR", "USD", 1.085}, {"USD", "JPY", 150.0}});
    const ExchangeRateManager copy = held;
    ExchangeRateManager reversed;  // one pair quoted the other way is another rate
    reversed.add(rate("USD", "EUR", 1.0 / 1.085));
    reversed.add(rate("USD", "JPY", 150.0));
    struct Case {
        const char* what;
        ExchangeRateManager other;
        bool same;
    };
    const Case cases[] = {
        {"a copy", copy, true},
        {"the same rates added afresh", book({{"USD", "JPY", 150.0}, {"EUR", "USD", 1.085}}), true},
        {"one rate moved by one ulp", book({{"EUR", "USD", std::nextafter(1.085, 2.0)}, {"USD", "JPY", 150.0}}), false},
        {"one rate more", book({{"EUR", "USD", 1.085}, {"USD", "JPY", 150.0}, {"GBP", "USD", 1.27}}), false},
        {"one rate fewer", book({{"EUR", "USD", 1.085}}), false},
        {"a pair the other way", reversed, false},
        {"no rates", ExchangeRateManager(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(held.same_rates(c.other), c.same) << c.what;
        EXPECT_EQ(c.other.same_rates(held), c.same) << c.what;
    }
    EXPECT_TRUE(ExchangeRateManager().same_rates(ExchangeRateManager()));
    // A rate registered on a tape carries a sensitivity a plain one lacks.
    (void)with_recording_tape([&](Tape&) {
        ExchangeRateManager armed = held;
        armed.register_rates_as_inputs();
        EXPECT_TRUE(armed.same_rates(armed));
        EXPECT_FALSE(armed.same_rates(held));
        EXPECT_FALSE(held.same_rates(armed));
        return ActiveReal(0.0);
    });
}

// Spot and convert on a recording: adjoints of the stored rates against
// central differences of the same book with one rate bumped.
TEST(ExchangeRateManager, RecordedSpotsMatchFiniteDifferences) {
    const std::vector<Quote> quotes = {{"EUR", "USD", 1.1}, {"USD", "JPY", 150.0}, {"GBP", "USD", 1.27},
                                       {"CHF", "EUR", 1.05}};
    const auto build = [&](std::size_t bumped, double h) {
        ExchangeRateManager b;
        for (std::size_t i = 0; i < quotes.size(); ++i) {
            b.add(rate(quotes[i].source, quotes[i].target, quotes[i].value + (i == bumped ? h : 0.0)));
        }
        return b;
    };
    struct Pair {
        const char* from;
        const char* to;
    };
    const Pair pairs[] = {{"EUR", "USD"}, {"USD", "EUR"}, {"EUR", "JPY"}, {"JPY", "EUR"},
                          {"GBP", "EUR"}, {"JPY", "GBP"}, {"CHF", "USD"}, {"USD", "USD"}};
    for (const Pair& p : pairs) {
        for (const bool converting : {false, true}) {
            std::vector<double> adjoints;
            double amount_adjoint = 0.0;
            with_recording_tape([&](Tape& tape) {
                ExchangeRateManager b = build(quotes.size(), 0.0);
                b.register_rates_as_inputs();
                ActiveReal amount = ActiveReal::input(250.0);
                ActiveReal out = converting ? *b.convert(amount, ccy(p.from), ccy(p.to))
                                            : *b.spot(ccy(p.from), ccy(p.to));
                seed_and_sweep(tape, out);
                // Inputs are registered in (source, target) order.
                for (const ExchangeRate& r : b.stored_rates()) adjoints.push_back(tape.adjoint(r.rate.slot()));
                amount_adjoint = tape.adjoint(amount.slot());
            }).value();
            std::vector<std::size_t> order(quotes.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return std::pair(std::string(quotes[a].source), std::string(quotes[a].target)) <
                       std::pair(std::string(quotes[b].source), std::string(quotes[b].target));
            });
            const double scale = converting ? 250.0 : 1.0;
            for (std::size_t k = 0; k < order.size(); ++k) {
                const std::size_t i = order[k];
                const double h = 1e-6 * quotes[i].value;
                const double up = spot(build(i, h), p.from, p.to);
                const double down = spot(build(i, -h), p.from, p.to);
                const double fd = scale * (up - down) / (2 * h);
                EXPECT_NEAR(adjoints[k], fd, 1e-7 * std::max(1.0, std::abs(fd)))
                    << p.from << p.to << " rate " << quotes[i].source << quotes[i].target << " convert " << converting;
            }
            EXPECT_DOUBLE_EQ(amount_adjoint, converting ? spot(build(quotes.size(), 0.0), p.from, p.to) : 0.0);
        }
    }
}

TEST(ExchangeRateManager, RegistersRatesInPairOrder) {
    ExchangeRateManager b = book({{"USD", "JPY", 150.0}, {"EUR", "USD", 1.1}, {"EUR", "GBP", 0.85}});
    with_recording_tape([&](Tape& tape) {
        tape.register_input();
        b.register_rates_as_inputs();
        const auto rates = b.stored_rates();
        ASSERT_EQ(rates.size(), 3u);
        EXPECT_EQ(rates[0].target, ccy("GBP"));
        for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(rates[i].rate.slot(), i + 1);
        // A direct spot answers its own entry with the rate's slot as operand.
        const auto s = b.spot(ccy("EUR"), ccy("USD"));
        EXPECT_EQ(s->value(), 1.1);
        EXPECT_EQ(s->slot(), 4u);
    }).value();
    // Without an active tape nothing is recorded.
    const auto passive = b.spot(ccy("EUR"), ccy("USD"));
    EXPECT_FALSE(passive->has_slot());
    EXPECT_EQ(passive->value(), 1.1);
}

TEST(FxRates, LinkKeepsNeighboursSortedOnce) {
    fx::fx_rates::Adjacency adjacency;
    for (const char* code : {"USD", "CHF", "JPY", "CHF", "AUD", "USD"}) fx::fx_rates::link(adjacency, "EUR", code);
    EXPECT_EQ(adjacency.at("EUR"), (std::vector<std::string>{"AUD", "CHF", "JPY", "USD"}));
}

}  // namespace
}  // namespace zadezozad::fx
