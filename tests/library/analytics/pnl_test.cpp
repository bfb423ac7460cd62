#include <gtest/gtest.h>

#include <limits>

#include <fmt/format.h>

#include "analytics/pnl/ladder.hpp"
#include "analytics/pnl/reconciliation.hpp"
#include "curves/credit/flat_hazard_curve.hpp"
#include "curves/flat_forward_curve.hpp"
#include "risk_rows.hpp"

namespace zadezozad::analytics {
namespace {

using curves::CalibrationJacobian;
using curves::CurveRole;
using testing::ymd;
using time::Period;

const Date d1 = ymd(2026, 1, 23);
const Date d2 = ymd(2031, 1, 9);

CalibrationJacobian quotes_on(std::vector<std::pair<CurveRole, Date>> columns,
                              std::vector<std::optional<Period>> tenors, std::vector<double> levels) {
    std::vector<std::vector<double>> matrix(columns.size(), std::vector<double>(columns.size(), 0.0));
    for (std::size_t i = 0; i < columns.size(); ++i) matrix[i][i] = 1.0;
    return CalibrationJacobian(matrix, columns, columns, std::move(tenors), std::move(levels));
}

std::string error_of(const auto& result) { return result ? std::string("ok") : result.error().display(); }

TEST(QuoteDiff, TenorsMatchInNormalFormAndRowsSortByRoleKeyAndDate) {
    const CurveRole sofr = CurveRole::forward("SOFR");
    const auto base = quotes_on({{sofr, d2}, {CurveRole::discount(), d2}, {CurveRole::discount(), d1}},
                                {Period(24, time::PeriodEnum::Month), std::nullopt, Period(14, time::PeriodEnum::Day)},
                                {0.03, 0.02, 0.01});
    const auto target = quotes_on({{CurveRole::discount(), d1}, {sofr, d2}, {CurveRole::discount(), d2}},
                                  {Period(2, time::PeriodEnum::Week), Period(2, time::PeriodEnum::Year), std::nullopt},
                                  {0.011, 0.031, 0.021});
    const auto moves = quote_diff::market_quote_diff({base}, {target}).value();
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[0].id.maturity, d1);
    EXPECT_EQ(moves[1].id.maturity, d2);
    EXPECT_EQ(moves[2].id.role, sofr);
    EXPECT_EQ(moves[0].target, 0.011);
    // A tenor-quoted and a date-quoted instrument never pair.
    const auto dated = quotes_on({{CurveRole::discount(), d1}}, {std::nullopt}, {0.01});
    const auto tenor = quotes_on({{CurveRole::discount(), d1}}, {Period(2, time::PeriodEnum::Week)}, {0.01});
    EXPECT_EQ(error_of(quote_diff::market_quote_diff({dated}, {tenor})),
              "quote sets are misaligned: 1 id(s) only in base [MarketQuoteId { role: Discount, maturity: 2026-01-23 "
              "}], 1 only in target [MarketQuoteId { role: Discount, maturity: 2026-01-23 }]");
    EXPECT_EQ(error_of(quote_diff::market_quote_diff({dated, dated}, {dated})),
              "the base context quotes MarketQuoteId { role: Discount, maturity: 2026-01-23 } from more than one "
              "calibration system");
    EXPECT_TRUE(quote_diff::market_quote_diff({}, {}).value().empty());
}

TEST(QuoteDiff, ATurnPairsByItsWindowWhicheverDateLabelsIt) {
    // A turn from `start` to `end` beside a dated quote paying on `end`: on one close the turn's column is labelled
    // by its start (another quote solves its end), on the other by its end.
    const Date start = ymd(2027, 12, 31);
    const Date end = ymd(2028, 1, 3);
    const CurveRole discount = CurveRole::discount();
    auto base = quotes_on({{discount, end}, {discount, start}}, {std::nullopt, std::nullopt}, {0.0428, 0.048});
    base.set_turn_windows({std::nullopt, CalibrationJacobian::TurnSpan{start, end}});
    auto target = quotes_on({{discount, end}, {discount, end}}, {std::nullopt, std::nullopt}, {0.043, 0.049});
    target.set_turn_windows({std::nullopt, CalibrationJacobian::TurnSpan{start, end}});
    // Copies and moves keep the windows.
    const CalibrationJacobian copied = target;
    CalibrationJacobian assigned;
    assigned = CalibrationJacobian(copied);
    ASSERT_EQ(assigned.turn_window(1), (CalibrationJacobian::TurnSpan{start, end}));
    EXPECT_EQ(assigned.turn_window(0), std::nullopt);
    const auto moves = quote_diff::market_quote_diff({base}, {assigned}).value();
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].id.maturity, start);
    EXPECT_EQ(moves[0].target, 0.049);
    EXPECT_EQ(moves[1].id.maturity, end);
    EXPECT_EQ(moves[1].target, 0.043);
    // A turn never pairs with a dated quote of its end, nor one of its start.
    const auto dated = quotes_on({{discount, end}, {discount, start}}, {std::nullopt, std::nullopt}, {0.0428, 0.048});
    EXPECT_EQ(error_of(quote_diff::market_quote_diff({base}, {dated})),
              "quote sets are misaligned: 1 id(s) only in base [MarketQuoteId { role: Discount, maturity: 2027-12-31 "
              "}], 1 only in target [MarketQuoteId { role: Discount, maturity: 2027-12-31 }]");
}

ExplainReport report_with(std::vector<std::string> ids) {
    ExplainReport report;
    for (auto& id : ids) report.legs.push_back({std::move(id), "", {}, 1.0});
    report.npv_base = 100.0;
    report.npv_target = 110.0;
    return report;
}

TEST(Reconciliation, MapsQuotesOntoLegsAndCountsUnmappedOnesInTheTotal) {
    const CurveRole sofr = CurveRole::forward("SOFR");
    const auto jacobian = quotes_on({{CurveRole::discount(), d1}, {sofr, d2}}, {std::nullopt, std::nullopt}, {0.01, 0.02});
    const auto moved = quotes_on({{CurveRole::discount(), d1}, {sofr, d2}}, {std::nullopt, std::nullopt}, {0.012, 0.025});
    // Pillar risk 1000 on the discount pillar only: its quote's delta is 1000, the SOFR quote has none.
    const auto frame = testing::frame_of({testing::pillar(testing::usd_discount(), d1, 1000.0)}, {jacobian});
    const auto one_rates = reconcile_explain(report_with({"CARRY", "RATES:cash(USD)", "BASIS:SOFR", "FX"}), frame,
                                             {jacobian}, {moved}, std::nullopt)
                               .value();
    EXPECT_EQ(one_rates.entries[0].delta, 1000.0);
    EXPECT_NEAR(one_rates.entries[0].first_order, 2.0, 1e-12);
    EXPECT_EQ(one_rates.entries[1].delta, 0.0);
    EXPECT_EQ(std::get<2>(one_rates.factors[1]), one_rates.entries[0].first_order);
    EXPECT_EQ(std::get<2>(one_rates.factors[2]), 0.0);
    EXPECT_EQ(std::get<2>(one_rates.factors[3]), std::nullopt);
    EXPECT_EQ(one_rates.time_term, 1.0);
    const auto two_rates = reconcile_explain(report_with({"CARRY", "RATES:cash(EUR)", "RATES:cash(USD)"}), frame,
                                             {jacobian}, {moved}, std::vector<std::vector<double>>{{2.0, 0.0}, {0.0, 0.0}})
                               .value();
    EXPECT_EQ(std::get<2>(two_rates.factors[1]), std::nullopt);
    // 1/2 dq' G dq = 0.5 * 2 * 0.002^2, still in the total.
    EXPECT_NEAR(two_rates.predicted_total, 1.0 + 2.0 + 4e-6, 1e-12);
    EXPECT_NEAR(two_rates.unexplained_residual, 10.0 - two_rates.predicted_total, 1e-12);
    EXPECT_EQ(error_of(reconcile_explain(report_with({}), frame, {jacobian}, {moved},
                                         std::vector<std::vector<double>>{{1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}})),
              "gamma is misaligned: expected 2\u00d72 to match the quote diff, got a row of width 3");
    // With no quote moves at all an empty gamma fits.
    EXPECT_TRUE(reconcile_explain(report_with({"CARRY"}), frame, {}, {}, std::vector<std::vector<double>>{}));
    EXPECT_EQ(error_of(reconcile_explain(report_with({}), frame, {jacobian}, {moved}, std::vector<std::vector<double>>{})),
              "gamma is misaligned: expected 2\u00d72 to match the quote diff, got 0 rows");
    EXPECT_EQ(error_of(reconcile_explain(report_with({}), testing::frame_of({}), {jacobian}, {moved}, std::nullopt)),
              "the risk frame carries no calibration Jacobian \u2014 no par-space delta to pair with quote moves");
}

TEST(Reconciliation, APredictionOutsideTheDoublesIsRefusedNamingIt) {
    const CurveRole sofr = CurveRole::forward("SOFR");
    const auto jacobian = quotes_on({{CurveRole::discount(), d1}, {sofr, d2}}, {std::nullopt, std::nullopt}, {0.01, 0.02});
    const auto frame = testing::frame_of({testing::pillar(testing::usd_discount(), d1, 1000.0)}, {jacobian});
    const auto report = report_with({"CARRY", "RATES:cash(USD)", "BASIS:SOFR"});
    using Gamma = std::vector<std::vector<double>>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A gamma entry that is not finite is named by row and column, after the shape checks.
    for (const auto& [gamma, refusal] : std::vector<std::pair<Gamma, std::string>>{
             {{{0.0, 0.0}, {nan, 0.0}}, "gamma[1][0] is not finite: NaN"},
             {{{0.0, inf}, {-inf, 0.0}}, "gamma[0][1] is not finite: inf"},
             {{{0.0, 0.0}, {0.0, -inf}}, "gamma[1][1] is not finite: -inf"},
             {{{nan, 0.0}}, "gamma is misaligned: expected 2\u00d72 to match the quote diff, got 1 rows"}}) {
        EXPECT_EQ(error_of(reconcile_explain(report, frame, {jacobian}, {jacobian}, gamma)), refusal);
    }
    // Finite entries whose terms, or whose sum, leave the doubles: quotes moved by 1.1 and 1.5 under a gamma
    // near the top of the doubles.
    const auto moved = [&](double by) {
        return quotes_on({{CurveRole::discount(), d1}, {sofr, d2}}, {std::nullopt, std::nullopt}, {0.01 + by, 0.02 + by});
    };
    const double top = 1.6e308;
    EXPECT_TRUE(error_of(reconcile_explain(report, frame, {jacobian}, {moved(1.5)}, Gamma{{top, 0.0}, {0.0, 0.0}}))
                    .starts_with("the predicted term of quote "));
    EXPECT_EQ(error_of(reconcile_explain(report, frame, {jacobian}, {moved(1.1)}, Gamma{{top, 0.0}, {0.0, top}})),
              "the predicted total is not finite: inf (each predicted term is finite and their sum leaves the "
              "doubles)");
    EXPECT_TRUE(reconcile_explain(report, frame, {jacobian}, {moved(1.1)}, Gamma{{top, 0.0}, {0.0, 0.0}}));
}

// One 1M discount quote on d1 at `level`, from the calibration pinned under
// `key` that solved the curve of `origin`.
CalibrationJacobian one_month_under(std::optional<recipes::CollateralSpec> key, double level,
                                    curves::CurveOrigin origin = curves::kNoOrigin) {
    auto jacobian = quotes_on({{CurveRole::discount(), d1}}, {Period(1, time::PeriodEnum::Month)}, {level});
    jacobian.set_pinned_key(std::move(key));
    if (origin != curves::kNoOrigin) jacobian.set_row_origins({origin});
    return jacobian;
}

TEST(QuoteDiff, QuotesOfDifferentCalibrationsNeverPair) {
    // A USD and a EUR calibration quote the same tenor on the same date, pinned in either order; only EUR moves.
    const auto usd = recipes::CollateralSpec::cash("USD");
    const auto eur = recipes::CollateralSpec::cash("EUR");
    const std::vector<CalibrationJacobian> base{one_month_under(usd, 0.04, 1), one_month_under(eur, 0.02, 2)};
    const std::vector<CalibrationJacobian> target{one_month_under(eur, 0.021, 3), one_month_under(usd, 0.04, 4)};
    const auto moves = quote_diff::market_quote_diff(base, target).value();
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].id.calibration, eur);
    EXPECT_EQ(moves[0].target, 0.021);
    EXPECT_EQ(moves[1].id.calibration, usd);
    EXPECT_EQ(moves[1].target, 0.04);
    EXPECT_EQ(moves[0].id.label(), moves[1].id.label());
    // Each move takes its own calibration's delta: USD pillar risk 1000, EUR 500.
    const auto frame = testing::frame_of({testing::pillar(testing::usd_discount(), d1, 1000.0, 1),
                                          testing::pillar(market::CurveId::discount(eur), d1, 500.0, 2)},
                                         base);
    const auto reconciled = reconcile_explain(report_with({"CARRY"}), frame, base, target, std::nullopt).value();
    EXPECT_EQ(reconciled.entries[0].delta, 500.0);
    EXPECT_EQ(reconciled.entries[1].delta, 1000.0);
    EXPECT_NEAR(reconciled.predicted_total, 1.0 + 500.0 * 0.001, 1e-12);
    // Pinned under a key on one side and attached without one on the other, the quotes are two calibrations'.
    const auto unkeyed = one_month_under(std::nullopt, 0.04);
    EXPECT_EQ(error_of(quote_diff::market_quote_diff({base[0]}, {unkeyed})),
              "quote sets are misaligned: 1 id(s) only in base [MarketQuoteId { role: Discount, maturity: 2026-01-23 "
              "}], 1 only in target [MarketQuoteId { role: Discount, maturity: 2026-01-23 }]");
    // A calibration whose Jacobian sits twice under one key quotes its pillars twice.
    EXPECT_EQ(error_of(quote_diff::market_quote_diff({base[0], base[0]}, target)),
              "the base context quotes MarketQuoteId { role: Discount, maturity: 2026-01-23 } from more than one "
              "calibration system");
}

TEST(Ladder, RungsRunCarryThenEveryCurveKeyInByteOrderThenFxAndFixings) {
    const Date today = ymd(2026, 1, 7);
    market::MarketContext ctx(today);
    const auto flat = [&](double r) {
        return std::make_shared<const curves::FlatForwardCurve>(curves::FlatForwardCurve::continuous(today, r).value());
    };
    ctx.discount[recipes::CollateralSpec::cash("USD")] = flat(0.03);
    ctx.discount[recipes::CollateralSpec::collateralized("EUR", "USD")] = flat(0.02);
    ctx.projection.insert_or_assign(std::string("SOFR"), flat(0.031));
    // A projection that is a discount curve moves with it under RATES: no BASIS rung of its own.
    ctx.projection.insert_or_assign(std::string("ESTR"), ctx.discount[recipes::CollateralSpec::collateralized("EUR", "USD")]);
    ctx.repo.insert_or_assign(std::string("GC-UST"), market::RepoEntry{flat(0.029), std::nullopt});
    ctx.credit.curves.insert_or_assign(std::string("ACME"), std::make_shared<const curves::FlatHazardCurve>(
                                                                curves::FlatHazardCurve::create(today, 0.02).value()));
    std::vector<std::string> ids, labels;
    for (const auto& [id, step] : ladder::rungs(ctx, std::make_shared<const market::MarketContext>(ctx), ymd(2026, 1, 8),
                                                      ladder::key_set(ctx))) {
        ids.push_back(id);
        labels.push_back(step->label());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"CARRY", "RATES:EUR-in-USD", "RATES:cash(USD)", "BASIS:SOFR", "CREDIT:ACME",
                                             "REPO:GC-UST", "FX", "FIXING_SURPRISE"}));
    EXPECT_EQ(labels[4], "replace survival ACME from target");
    EXPECT_EQ(ladder::key_set(ctx), (std::set<std::string>{"credit ACME", "discount EUR-in-USD", "discount cash(USD)",
                                                           "projection ESTR", "projection SOFR", "repo GC-UST"}));

    // Only the curves read get rungs; an index the donor splits off the
    // discount curve it rides on moves the split under BASIS.
    const auto ids_of = [&](const market::MarketContext& donor, const std::set<std::string>& read) {
        std::vector<std::string> out;
        for (const auto& [id, step] : ladder::rungs(ctx, std::make_shared<const market::MarketContext>(donor),
                                                    ymd(2026, 1, 8), read)) {
            out.push_back(id);
        }
        return out;
    };
    market::MarketContext split = ctx;
    split.projection.insert_or_assign(std::string("ESTR"), flat(0.021));
    const std::set<std::string> eur_only{"discount EUR-in-USD", "projection ESTR"};
    EXPECT_EQ(ids_of(ctx, eur_only), (std::vector<std::string>{"CARRY", "RATES:EUR-in-USD", "FX", "FIXING_SURPRISE"}));
    EXPECT_EQ(ids_of(split, eur_only),
              (std::vector<std::string>{"CARRY", "RATES:EUR-in-USD", "BASIS:ESTR", "FX", "FIXING_SURPRISE"}));
    // An index read without its discount key rides on that key's rung, in any container.
    EXPECT_EQ(ids_of(ctx, {"projection ESTR"}),
              (std::vector<std::string>{"CARRY", "RATES:EUR-in-USD", "FX", "FIXING_SURPRISE"}));
}


// A container whose trades are worth one set of values on the base date,
// another once the date has moved, a third on the target itself (told from
// the carried market by a curve only the target pins and no trade reads) and,
// when given, a fourth on the roll-down of an unshocked base to a shocked
// target (the only later market without the target's shocks): every figure
// of its explain is a difference or sum of values it chooses.
class Staged final : public Valuable {
public:
    using Values = std::vector<std::pair<TradeId, double>>;
    Staged(Date base, Values before, Values after, Values at_target, Values rolled = {})
        : base_(base), before_(std::move(before)), after_(std::move(after)), at_target_(std::move(at_target)),
          rolled_(std::move(rolled)) {}
    std::expected<ForwardPass, PositionError> forward(const market::MarketContext& ctx) const override {
        const bool target = ctx.discount.contains(recipes::CollateralSpec::cash("EUR"));
        const bool rolled = !rolled_.empty() && ctx.scenario_shocks.empty();
        const Values& values = ctx.valuation_date == base_ ? before_ : target ? at_target_ : rolled ? rolled_ : after_;
        ForwardPass pass{ActiveReal(0.0), {}};
        const auto usd = time::Currency::from_str("USD").value();
        for (const auto& [id, value] : values) {
            pass.total = pass.total + ActiveReal(value);
            pass.rows.push_back({id, ActiveReal(value), ActiveReal(value), usd});
        }
        return pass;
    }
    std::expected<std::vector<IntervalCash>, PositionError> interval_cash(const market::MarketContext&, Date,
                                                                         Date) const override {
        return std::vector<IntervalCash>{};
    }
    std::shared_ptr<const Valuable> snapshot() const override { return std::make_shared<Staged>(*this); }

private:
    Date base_;
    Values before_, after_, at_target_, rolled_;
};

TEST(Ladder, AFigureOutOfTheDoublesFromFiniteValuesIsRefusedNamingIt) {
    const Date today = ymd(2026, 1, 7);
    const market::MarketContext base(today);
    market::MarketContext target(ymd(2026, 1, 8));
    target.discount[recipes::CollateralSpec::cash("EUR")] =
        std::make_shared<const curves::FlatForwardCurve>(curves::FlatForwardCurve::continuous(today, 0.02).value());
    constexpr double big = 1e308;
    constexpr double most = 0.85e308;
    constexpr std::string_view across = "the values either side of the rung are finite and their difference leaves "
                                        "the doubles";
    const struct {
        Staged::Values before, after, at_target;
        std::string refused;
    } cases[] = {
        // Each trade swings across the carry, the book as a whole does not.
        {{{"A", big}, {"B", -big}}, {{"A", -big}, {"B", big}}, {{"A", -big}, {"B", big}},
         fmt::format("explain reprice failed: trade A's CARRY leg values to -inf, not a finite number: {}", across)},
        // Each trade's swing is in the doubles, the book's is not.
        {{{"A", most}, {"B", most}}, {{"A", -most}, {"B", -most}}, {{"A", -most}, {"B", -most}},
         fmt::format("explain reprice failed: the explain's CARRY leg values to -inf, not a finite number: {}", across)},
        // The ladder ends a long way from the target's own value: each leg and
        // the total are in the doubles, the residual between them is not.
        {{{"A", 0.0}}, {{"A", 1.7e308}}, {{"A", -1.7e308}},
         "explain reprice failed: the explain's tie-out residual values to inf, not a finite number: each leg is "
         "finite and their sum less (npv target - npv base) leaves the doubles"},
    };
    for (const auto& c : cases) {
        const Staged container(today, c.before, c.after, c.at_target);
        const auto report = ladder::explain(container, base, target, true);
        EXPECT_EQ(error_of(report), c.refused);
    }
    // The roll-down lands far from the carry, on either side of zero.
    market::MarketContext shocked = target;
    shocked.scenario_shocks.push_back("up");
    const Staged rolls_away(today, {{"A", 0.0}}, {{"A", -0.9e308}}, {{"A", -0.9e308}}, {{"A", 0.9e308}});
    EXPECT_EQ(error_of(ladder::explain(rolls_away, base, shocked, true)),
              "explain reprice failed: the explain's roll-down memo values to inf on a context shocked by up: the "
              "rolled-down and carried values are finite and their difference leaves the doubles; use a smaller shock");
    EXPECT_TRUE(ladder::explain(rolls_away, base, shocked, false));
    // In the doubles throughout, the same container explains.
    const Staged tame(today, {{"A", 1.0}, {"B", -2.0}}, {{"A", 3.0}, {"B", -1.0}}, {{"A", 4.0}, {"B", -1.0}});
    const auto report = ladder::explain(tame, base, target, true);
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_EQ(report->legs.front().by_trade, (Staged::Values{{"A", 2.0}, {"B", 1.0}}));
    EXPECT_EQ(report->total_pnl(), 4.0);
    EXPECT_EQ(report->tie_out_residual, -1.0);
}

}  // namespace
}  // namespace zadezozad::analytics
