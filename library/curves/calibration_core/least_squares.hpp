#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "curves/calibration_core/calibration_system.hpp"
#include "curves/calibration_core/fixed_pillars.hpp"
#include "curves/calibration_core/staged_bootstrap.hpp"
#include "maths/band_row.hpp"
#include "maths/householder_reduction.hpp"

namespace zadezozad::curves {

struct HelperPlaces;

// The options of one least-squares solve.
struct LeastSquaresTerms {
    std::optional<double> smoothing;
    std::optional<std::span<const double>> weights;
    // The weight of quote row i: 1 where none is given.
    double weight(std::size_t i) const { return weights && i < weights->size() ? (*weights)[i] : 1.0; }
    // Not an exact fit: stop where the Gauss-Newton step moves no parameter
    // beyond round-off, damp each parameter by how strongly the rows read it,
    // and take Gauss-Newton steps where the residual norm can no longer tell
    // a step's fall from round-off.
    bool inexact = false;
    // Refuse, at the first step, a fit that is not exact where some
    // direction of the pillars is fixed by neither the quotes nor the
    // smoothing: the loop would return it where the start put it.
    bool refuse_unfixed = false;
    // Stop, as not converged, a loop whose Gauss-Newton step has stopped
    // shrinking across a quarter of its budget, or whose landings, at their
    // pace, cover less than that step over the rest of it: where only whether
    // the loop reaches its optimum is asked, not the point it stops at.
    bool stop_unpaced = false;
};

// The curves of a joint solve and how each helper sees them. The free slots
// are the parameters; a fixed discount curve, when given, is a constant that
// plays the discount slot.
class JointSolve {
public:
    JointSolve(std::vector<CurveSlot>& slots, const YieldCurve* fixed_discount, std::span<const SharedHelper> helpers,
               const SolveContext& context, const std::set<std::string, std::less<>>& self_discounting);

    std::span<CurveSlot> slots() { return *slots_; }
    std::span<const CurveSlot> slots() const { return *slots_; }
    std::span<const SharedHelper> helpers() const { return helpers_; }

    // The residual vector at the slots' current nodes: weighted helper
    // residuals, then the smoothing values.
    std::vector<double> augmented_residuals(const LeastSquaresTerms& terms) const;
    // augmented_residuals where their norm may fall below `ceiling`; none as
    // soon as the helpers read so far put it clearly above, by a margin no
    // summation's round-off reaches, so the norm of the whole would not fall
    // below either. The heaviest row of `lead` (the residuals at a nearby
    // point), where given, is read first: a landing refused for a heavy row
    // leaves the light ones unread.
    std::optional<std::vector<double>> residuals_below(const LeastSquaresTerms& terms, double ceiling,
                                                       std::span<const double> lead = {}) const;

    // One recording: every helper's residual gradient with respect to the
    // parameters, evaluated on `scratch` (copies of the slot curves, refreshed
    // here to the slots' current nodes), and the unweighted residuals.
    std::expected<std::pair<std::vector<std::vector<double>>, std::vector<double>>, BootstrapError>
    build_jacobian_and_residuals(std::vector<PiecewiseDiscountCurve>& scratch) const;

    // Levenberg-Marquardt, damped by lambda I on an exact fit and by lambda
    // times the normal matrix's diagonal otherwise; leaves the slots at the best
    // point found, also on failure. A fit that is not exact takes its
    // Gauss-Newton steps from the weighted rows with the smoothing rows
    // appended (maths::stacked_least_squares): the smoothing given is the one
    // solved at, and a direction only the smoothing fixes, at a weight too
    // small for double precision to resolve beside the quotes, is fitted as
    // the smoothing's limit gives it. `rows_at_solution`, when given, receives
    // the unweighted helper rows where the loop last recorded them at the
    // very point it returns (left empty otherwise), so the caller need not
    // record again.
    std::expected<void, BootstrapError> run_lm(const LmSettings& settings, const LeastSquaresTerms& terms,
                                               std::vector<std::vector<double>>* rows_at_solution = nullptr);

    std::vector<PiecewiseDiscountCurve> scratch_copies() const;

    // The one check of every point a fit that is not exact returns, whatever
    // route reached it: a Gauss-Newton step from the slots' current nodes,
    // the quotes' rows read at their own scale (the pillars no quote's value
    // reads left out, read as unfixed_pillar reads them, never from the rows'
    // values) and each direction only the smoothing fixes solved from the
    // smoothing rows at their own scale, moves no pillar beyond round-off of
    // its own value. A point that fails is carried on: the pillars only the
    // smoothing fixes are placed where it puts them, and Gauss-Newton steps
    // are taken while they lower the objective.
    // Where no step lowers it beyond round-off the optimum cannot be placed
    // in double, and the fit is refused naming the pillar whose discount
    // factor the failing step moves most; "did not converge" only where the
    // steps run out. `rows_at_solution` as for run_lm.
    std::expected<void, BootstrapError> confirm_optimum(const LmSettings& settings, const LeastSquaresTerms& terms,
                                                        std::vector<std::vector<double>>* rows_at_solution = nullptr);
    // Whether the last confirm_optimum refused its point as a runaway
    // (unheld_runaway): a direction the quotes read too faintly for the
    // smoothing to hold, along which the optimum lies beyond double's reach.
    bool refused_a_runaway() const { return ran_away_; }

    // The refusal of a list a pillar of which nothing fixes, naming the
    // first: no quote whose value reads it (fixed_pillars.hpp, from what each
    // helper reads and never from the quotes' values) nor, where `smoothed`
    // (a positive smoothing) or `past_any_smoothing`, the smoothing rows.
    std::optional<BootstrapError> unfixed_pillar(bool smoothed, bool past_any_smoothing) const;
    // Where some pillar would stay free even under a smoothing: the refusal
    // naming the first.
    std::optional<BootstrapError> unfixed_even_if_smoothed() const { return unfixed_pillar(false, true); }
    // Where some direction of the pillars is resolved neither by the quotes'
    // rows at the point (unweighted `rows`, each read at its own scale) nor,
    // where `smoothed`, by the smoothing rows: the refusal naming the first
    // pillar it moves; none where a row or residual cannot be read. An exact
    // fit's loop that fails asks it; so does a fit that is not exact on a
    // monotone-convex curve, whose positivity bound can hold a quote's value
    // still against pillars it reads elsewhere.
    std::optional<BootstrapError> unresolved_at_point(std::span<const std::vector<double>> rows,
                                                      std::span<const double> residuals, bool smoothed = false) const;
    // Whether some curve solved is monotone-convex.
    bool reads_by_bounds() const;

private:
    // Each helper's curves as with_view hands them to it.
    std::vector<HelperPlaces> helper_places() const;
    // What the helpers' values read (fixed_pillars.hpp's quote_reads), read
    // on first use and kept: it depends on the slots' pillars and the
    // helpers' terms alone, which a solve never changes.
    const QuoteReads& helper_reads() const;
    // The same, where a pillar read only through a neighbouring knot forward
    // (which the positivity bound may hold still) is not read: the refusal's reading.
    const QuoteReads& helper_direct_reads() const;
    // Whether a helper of its own reads each pillar of a one-slot list at the
    // curve's level (fixed_pillars.hpp's quotes_fix_every_pillar), read on
    // first use and kept: where it does, no pillar is unfixed or unread by
    // the quotes, and the whole reading is never made.
    bool quotes_fix_every_pillar() const;
    // By parameter, whether no helper's value reads it (from helper_reads,
    // never from the quotes' values).
    std::vector<char> pillars_no_quote_reads() const;
    // Whether the quotes' reads (helper_reads) fix every direction of the
    // pillars they read at all but a few values, by their pattern and their
    // levels: read once and kept.
    bool quotes_fix_what_they_read() const;
    // The weighted, smoothed system at the slots' current nodes: its
    // Jacobian rows, residuals and gradient J^T r.
    // The smoothing rows at unit weight, banded and written out: they read
    // the pillars' times alone, so one solve builds them once and every
    // recording shares them.
    struct SmoothingShape {
        std::vector<double> taus;
        std::vector<maths::BandRow> band;
        std::vector<std::vector<double>> rows;
    };
    struct System {
        // The quotes' rows, weighted; the smoothing rows below them are read
        // from `smoothing` at `smoothing_weight`, never written out here.
        std::vector<std::vector<double>> jacobian;
        // The quotes' residuals, weighted, then the smoothing rows'.
        std::vector<double> residuals;
        std::vector<double> gradient;
        // The helpers' rows before weighting, and the smoothing rows and
        // values at unit weight.
        std::vector<std::vector<double>> unweighted;
        std::shared_ptr<const SmoothingShape> smoothing;
        std::vector<double> smooth_values;
        // The parameters the rows were recorded at (a refresh keeps them).
        std::vector<double> recorded_at;
        double smoothing_weight = 0.0;

        const std::vector<std::vector<double>>& smooth_rows() const;
        // The quotes' rows and the smoothing rows at their weight below them,
        // written out: for a reader that reads every row whole.
        std::vector<std::vector<double>> with_smoothing_rows() const;
        std::span<const maths::BandRow> smooth_band() const;
        // The gradient of half the squared residuals, the rows' transpose
        // times the residuals, over m parameters.
        void read_gradient(std::size_t m);
    };
    std::expected<System, BootstrapError> weighted_system(std::vector<PiecewiseDiscountCurve>& scratch,
                                                          const LeastSquaresTerms& terms) const;
    // The smoothing rows of the slots' pillars, built on first use and kept
    // while the pillars' times stay as they were.
    std::shared_ptr<const SmoothingShape> smoothing_shape() const;
    // Whether `step` from p moves every row of the system `at` by no more than
    // that row's own round-off, `slack` holding how far each row last strayed
    // from its linear model.
    bool unseen_by_rows(const System& at, std::span<const double> p, std::span<const double> step,
                        std::span<const double> slack, const LeastSquaresTerms& terms) const;
    // The round-off of the weighted residuals' norm that their size does not
    // show: that of the quotes and implied quotes they are differences of.
    double residual_noise(const LeastSquaresTerms& terms, std::span<const double> r) const;
    // `at` read again at the residuals `r` (the augmented residuals at the
    // slots' current nodes), its rows kept.
    void refresh(System& at, std::span<const double> r, const LeastSquaresTerms& terms) const;
    // The step confirm_optimum reads at the system `at`: where `placing`,
    // the move of the pillars no quote reads to where the smoothing rows put
    // them, every other pillar held; otherwise the Gauss-Newton step with
    // those pillars left to the smoothing rows at their own scale.
    // None where `placing` and the smoothing rows leave some such pillar
    // unresolved. Where `unresolved` is given and every pillar is read by
    // some quote, it receives the first parameter the quotes' rows at this
    // point leave unresolved, if any.
    // Whether the weighted smoothing rows stand so far below the quotes' in
    // `s` that the smoothing may fail to hold a pillar against a quote's
    // faintest read.
    bool faint_smoothing(const System& s, const LeastSquaresTerms& terms) const;
    // At such a smoothing, an entry of `s` that is only the round-off of terms
    // cancelling in exact arithmetic (a rate read between two dates of one
    // flat segment) would stand for a read the smoothing cannot outweigh: such
    // entries are set to the zeros they are, a row reading two pillars by
    // entries opposite but for that round-off is made to read their
    // difference alone, and the gradient read again; true where it set any.
    bool drop_cancelled(System& s, const LeastSquaresTerms& terms) const;
    // At such a smoothing, a direction the quotes read only below the cut,
    // where their residuals still pull along it beyond round-off, leaves the
    // optimum where that faint read puts it, off by the pull over the
    // smoothing's square: beyond what double holds. The stacked solves leave
    // it to the smoothing alone and settle; this names the pillar the pull
    // moves most, the refusal of such a point. Where the quotes' reads fix
    // every pillar they read, a faint_read_step is read in its place: a read
    // whose residuals lie along it asks for a move that the pull, read
    // through the round-off of the rows' sums, need not show.
    // `well_resolved`: the point is one the loop settled on with every
    // direction of its step well resolved, where no faint read stands.
    std::optional<BootstrapError> unheld_runaway(const System& at, std::span<const char> unread,
                                                 const LeastSquaresTerms& terms, bool well_resolved = false) const;
    // At such a smoothing, the Gauss-Newton step of the quotes' `rows` to
    // their `targets` with the weighted smoothing rows below them, each
    // direction read down to one unit of round-off of its column (a pillar no
    // quote's row reads at this point held where it is): where the quotes'
    // reads fix every pillar they read, a direction the check's steps leave
    // to the smoothing, below their cut, is still one the quotes read, and
    // where the residuals lie along it the optimum lies off along it by their
    // share over that faint read. The step where its linear model falls and
    // it moves some pillar beyond a part in 1e4 of its value; none otherwise.
    std::optional<std::vector<double>> faint_read_step(const System& at, std::vector<std::vector<double>> rows,
                                                       std::vector<double> targets,
                                                       const LeastSquaresTerms& terms) const;
    // At such a smoothing, a point the stacked solves settle on may still sit
    // where the Gauss-Newton step of all its rows together, solved by one
    // pivoted reduction and refined, moves some pillar a quote reads beyond a
    // chord of its value: where heavy rows whose residuals conflict read the
    // pillars a far lighter row reads too, that row's pull lies below the
    // round-off the stacked solves' split of the unknowns leaves, and only
    // such a solve still reads it. Where that step (its part along what the
    // quotes read) lowers the residual norm by no more than its round-off,
    // the optimum cannot be placed in double: the refusal names the pillar
    // it moves most against its own value. None otherwise.
    std::optional<BootstrapError> unplaced_light_pull(const System& at, std::span<const char> unread,
                                                      std::span<const double> p,
                                                      const LeastSquaresTerms& terms) const;
    // Whether, at a point the loop settled on with its step solved from the
    // rows of `at` stacked whole and every direction well resolved, that
    // step alone shows unplaced_light_pull has nothing to refuse: no pillar
    // unread, every column read by some quote's row, and the settled step's
    // largest norm below the chord of the smallest pillar.
    bool settling_step_bounds_light_pull(const System& at, std::span<const char> unread,
                                         std::span<const double> p) const;
    // The first parameter the quotes' rows of `at` leave unresolved, if any.
    std::optional<std::size_t> unresolved_by_quotes(const System& at) const;
    std::optional<std::vector<double>> confirming_step(const System& at, std::span<const char> unread, bool placing,
                                                       const LeastSquaresTerms& terms,
                                                       std::optional<std::size_t>* unresolved = nullptr) const;
    // Where every quote's row at `at` reads a common shift of all the pillars
    // the quotes read only at round-off (par rates are ratios of discount
    // factors), the move of that shift and of the pillars no quote reads that
    // best fits the smoothing rows, at their own scale: that shift is the
    // smoothing's alone to place. None where some quote reads the shift or
    // the smoothing rows leave it unresolved.
    std::optional<std::vector<double>> level_placement(const System& at, std::span<const char> unread) const;
    // The pillars the quotes read, where some pillar no quote reads and every
    // quote's row at `at` reads their common shift only at round-off.
    std::optional<std::vector<char>> level_columns(const System& at, std::span<const char> unread) const;
    // The pillars some quote's row at `at` reads, those in `unread` aside.
    std::vector<char> quoted_columns(const System& at, std::span<const char> unread) const;
    // A damped Gauss-Newton step from p that lowers the residual norm v,
    // taken (p, v and r moved to where it lands), the damping raised from a
    // tenth of `damping` until one does or the damping cap is passed;
    // `damping` keeps the one that did. False, p unmoved, where none does.
    bool damped_landing(const System& at, std::vector<double>& p, double& v, std::vector<double>& r,
                        double& damping, const LeastSquaresTerms& terms);
    // How far confirming_step's Gauss-Newton step at `at` may move each
    // parameter by round-off alone: the largest change of the step, over a
    // fixed set of draws, from `plain` (the step at `at` itself) when every
    // row's target is moved by one unit of
    // round-off of the figures the row is made of and every entry by one
    // unit of its own, each with a sign drawn from a fixed sequence. Where
    // `net` is given, it receives the same spread with each change read net
    // of its mean over the columns `level` marks. Where `settles` is given,
    // the draws stop at the first after which it holds of the spread (and
    // `net`) so far. Where `solve` is given, the step of each draw is its,
    // and a draw it solves no step for spreads every parameter without bound.
    using SpreadSettles = std::function<bool(std::span<const double>, const std::vector<double>*)>;
    using SpreadStep = std::function<std::optional<std::vector<double>>(const System&)>;
    std::vector<double> roundoff_spread(const System& at, std::span<const double> p, std::span<const double> plain,
                                        std::span<const char> unread, const LeastSquaresTerms& terms,
                                        std::span<const char> level = {}, std::vector<double>* net = nullptr,
                                        const SpreadSettles& settles = {}, const SpreadStep* solve = nullptr) const;
    // Where the Gauss-Newton `step` of the system `at` moves nothing from p:
    // whether the point is settled on rows that give its gradient. Rows that
    // do not hold there (rows_hold_at) are recorded again at p, `at` and
    // `step` then read from them, and the point is settled only where that
    // step moves nothing either; otherwise the check carries it on from them.
    std::expected<bool, BootstrapError> settled_on_rows_here(System& at, std::vector<double>& step,
                                                             std::span<const double> p,
                                                             std::vector<PiecewiseDiscountCurve>& scratch,
                                                             const LeastSquaresTerms& terms) const;
    // One unit of round-off of the figures quote row i of `at` is made of at
    // p: its residual, the quote it is read against, and each entry times the
    // parameter it multiplies.
    double target_roundoff(const System& at, std::span<const double> p, std::size_t i,
                           const LeastSquaresTerms& terms) const;
    // Whether the rows of `at`, recorded a chord of steps back and read again
    // at p's residuals, still give the gradient at p as rows recorded there
    // do: each quote row's drift (its entries moved by the part of themselves
    // the pillars it reads have moved), times its residual, within kDriftUlps
    // units of round-off of the row's target. Rows recorded at p hold, and so
    // do rows whose residuals are small beside their figures, but never
    // monotone-convex rows recorded elsewhere; rows that do not would settle
    // a fit where their own gradient vanishes, off the optimum by that drift
    // through the solve.
    bool rows_hold_at(const System& at, std::span<const double> p, const LeastSquaresTerms& terms) const;
    // The Gauss-Newton step of the system `at`, solved from its rows; where
    // `unresolved` is given, it receives the first parameter moved by a
    // direction neither the quote rows nor the smoothing rows resolve.
    std::vector<double> gauss_newton_step(const System& at, const LeastSquaresTerms& terms,
                                          std::optional<std::size_t>* unresolved = nullptr) const;
    // The Levenberg-Marquardt step of the system `at` at damping `lambda`,
    // solved from its rows with a damping row per parameter appended (sized
    // by the parameter's column, so a parameter only a light row reads takes
    // its share of the step).
    std::vector<double> damped_gauss_newton_step(const System& at, double lambda, const LeastSquaresTerms& terms) const;
    // The step of the system `at` that best cancels `miss` (one entry per
    // helper row) with the smoothing rows held where they are.
    std::vector<double> correction_step(const System& at, std::span<const double> miss,
                                        const LeastSquaresTerms& terms) const;
    // A step whose fall the residual norm cannot show, within a chord of the
    // point, still moves a pillar by as much as a part in 1e9 of its value,
    // which is all the room an optimum has: it is taken where it lands no
    // higher than `unseen_fall` above v (p, v and r move there), so the point
    // returned is one its own rows' step leaves, not one it still moves. The
    // slots are left at p.
    void take_flat_step(std::vector<double>& p, double& v, std::vector<double>& r, std::span<const double> step,
                        double unseen_fall, const LeastSquaresTerms& terms);
    // The slots at `trial`: where its residuals' norm falls below `ceiling`,
    // p, v and r move there. Whether they moved; a landing refused is read
    // only as far as its refusal shows.
    bool landed_below(std::span<const double> trial, std::vector<double>& p, double& v, std::vector<double>& r,
                      double ceiling, const LeastSquaresTerms& terms);
    // `step` from p, bent back toward the quotes' own surface where it lands
    // off its linear model: each landing's departure from that model is
    // cancelled by a correction_step of the same system (no new recording),
    // a few times, while a landing rises above `ceiling` by more than the
    // residual norm's own round-off `noise`; where `while_converging`, further
    // times while the corrections converge on a landing below the ceiling.
    // True when a landing lowers the residual norm v below the `ceiling`, p,
    // v and r then there; false with the slots back at p. `first`, where
    // given, is the norm the step itself landed at, before any bend.
    bool corrected_landing(const System& at, std::vector<double> step, std::vector<double>& p, double& v,
                           std::vector<double>& r, double ceiling, double noise, const LeastSquaresTerms& terms,
                           double* first = nullptr, bool while_converging = false);
    // `step` from p shortened by halves until a landing lowers the residual
    // norm v, while its linear model still promises a fall the norm can see
    // beyond `noise`. True with p, v and r at that landing; false with the
    // slots back at p.
    bool shortened_landing(std::span<const double> gradient, std::span<const double> step, std::vector<double>& p,
                           double& v, std::vector<double>& r, double noise, const LeastSquaresTerms& terms);
    // Where the residual norm can no longer tell a step's fall from round-off:
    // Gauss-Newton steps from p, where the system is `here` (and `newton` its
    // step), a steady crawl of them summed into one, until one moves no
    // parameter beyond round-off.
    // True when that is reached, the slots, p, v (the residual norm) and r
    // (the residuals) then at the last point; false when a landing rises
    // beyond the step's reach, the slots then at p. `noise` is the residual
    // norm's own round-off (residual_noise). Each step counts toward k.
    std::expected<bool, BootstrapError> settle_at_optimum(System& here, std::vector<double> newton,
                                                          std::vector<double>& p, double& v, std::vector<double>& r,
                                                          double noise, std::vector<PiecewiseDiscountCurve>& scratch,
                                                          const LmSettings& settings, const LeastSquaresTerms& terms,
                                                          std::uint64_t& k);

    // What a stage of a walk (run_lm's loop, confirm_optimum's) leaves to the
    // loop: go on to its next stage, take the next step, stop the loop and
    // read where it stands, or end the solve with the verdict the walk holds.
    enum class Turn { on, next, stop, end };

    // The stages of run_lm, each over the loop's state.
    struct WalkInputs;
    struct LmWalk;
    Turn end_lm(LmWalk& w, BootstrapError refusal);
    // Hands the last system to confirm_optimum where it describes the point returned.
    void hand_on(LmWalk& w);
    bool try_lm_step(LmWalk& w, const std::vector<double>& step);
    // The system at p: recorded, read again at new residuals, or kept.
    Turn record_lm_system(LmWalk& w);
    // The Gauss-Newton step of a fit that is not exact, and the stops it reads.
    Turn read_newton_step(LmWalk& w);
    Turn take_triangular_step(LmWalk& w);
    Turn land_newton_step(LmWalk& w);
    void stretch_reach(LmWalk& w, bool landed);
    Turn land_shortened_newton(LmWalk& w);
    Turn take_damped_step(LmWalk& w);
    // Where round-off hides the step or the damping passes its cap: the settle loop.
    Turn settle_where_unseen(LmWalk& w);
    // The verdict where the loop stops: the pillar a failing fit is named by.
    std::expected<void, BootstrapError> lm_outcome(LmWalk& w);

    // The stages of confirm_optimum, each over the check's state.
    struct CheckWalk;
    static Turn end_check(CheckWalk& w, BootstrapError refusal);
    // Refused "cannot be placed", named by the pillar the step moves most.
    Turn refuse_unplaced(CheckWalk& w);
    // A walk that stalls, or whose step is only its rows' round-off, near a
    // point it cannot settle: settled there in wide steps, else refused so.
    Turn refuse_unsettled(CheckWalk& w);
    // Before such a point is refused, or one whose light pull a solve in
    // double cannot place (unplaced_light_pull): the Gauss-Newton step of
    // rows recorded at it, solved beyond double's round-off
    // (maths::wide_least_squares, each direction the quotes leave to the
    // smoothing placed by its rows at their own scale). Where heavy rows
    // leave large residuals, one unit of round-off in their entries moves a
    // double solve's step along a direction only light rows read by far
    // more than the optimum lies off: this step is followed, from each
    // landing no higher than the norm's round-off and while it moves no
    // pillar beyond a part in 1e4, until it moves nothing, and the point it
    // settles on is then read by finish_check, which accepts or refuses it.
    // None where it does not settle in a few steps, the slots then at w.p;
    // tried once a check.
    std::optional<Turn> settle_in_wide_steps(CheckWalk& w);
    // The Gauss-Newton step of the rows `at` solved in double-double, as
    // settle_in_wide_steps solves it, each row summing to within `tied_ulps`
    // units of round-off read as an exact zero sum (none with 0).
    std::optional<std::vector<double>> wide_step(const CheckWalk& w, const System& at, double tied_ulps) const;
    // Whether the point was settled by the wide steps and the step of its
    // rows as recorded, no row's sum read as a tie, solved in double-double,
    // moves no pillar beyond round-off: unplaced_light_pull's question
    // answered beyond the round-off of its solve in double, so a pull that
    // solve reads there is that round-off.
    bool settled_untied(const CheckWalk& w) const;
    std::expected<System, BootstrapError> check_system(CheckWalk& w) const;
    static void hand_rows_on(CheckWalk& w);
    // The point accepted, unless unheld_runaway or unplaced_light_pull
    // refuses it, or, for a point the wide steps settled on, the round-off
    // of its rows alone moves their wide step beyond a chord of some pillar:
    // every route to an accepted point ends here.
    Turn finish_check(CheckWalk& w);
    // The point accepted where its curves hold a discount factor in double
    // on every day they span; else refused "cannot be placed", named by the
    // pillar nearest the first day one does not. The end of finish_check and
    // of settled_by_loop.
    Turn accept_point(CheckWalk& w);
    // The system read again where a move of `moved` has left p: the rows
    // kept and the residuals read afresh after a move too short to change
    // them beyond its own size, where they still give the gradient here,
    // else recorded anew. The error of a recording that fails.
    std::optional<BootstrapError> reread(CheckWalk& w, std::span<const double> moved);
    // The system at the point, the loop's own where it describes it.
    Turn open_check(CheckWalk& w);
    Turn settled_by_loop(CheckWalk& w);
    void begin_walk(CheckWalk& w);
    Turn place_smoothed_pillars(CheckWalk& w);
    Turn read_check_step(CheckWalk& w);
    // The budget's end: not converged, or, at a pace that reads no optimum, unplaced.
    Turn budget_verdict(CheckWalk& w);
    // A step within the solve's noise or the rows' round-off spread.
    Turn roundoff_verdict(CheckWalk& w);
    // Where the smoothing places the pillars no quote reads and the quotes'
    // common shift (the columns `level` marks), a step within `spread`, its
    // round-off spread net of that shift, read on rows recorded at the point
    // and net of that shift too: none where so; else the turn that carries
    // the check on (rows recorded anew, or the step taken).
    std::optional<Turn> unsettled_quoted_part(CheckWalk& w, std::span<const char> level,
                                              std::span<const double> spread);
    Turn stall_verdict(CheckWalk& w);
    // A stalled walk whose landings swing about one point by a steady ratio,
    // carried to that point where it lowers the objective.
    void note_swing(CheckWalk& w);
    Turn carry_to_swing_centre(CheckWalk& w);
    // A step that keeps growing, or leaves double's range.
    Turn growth_verdict(CheckWalk& w);
    // A receding step, or any long one once the walk is far, taken by halvings.
    Turn follow_far_step(CheckWalk& w);
    // The walk's verdict, named by the far step that found no landing where
    // the plain steps tried in its place ended refused, or settled on curves
    // some day of which leaves double.
    CheckWalk& refused_far(CheckWalk& w) const;
    // The plain step, shortened where it must be, and the reach it keeps.
    Turn land_plain_step(CheckWalk& w);
    Turn land_damped_step(CheckWalk& w);
    Turn step_back_from_overshoot(CheckWalk& w);

    static constexpr int kNone = -1;
    static constexpr int kFixed = -2;
    struct Route {
        int discount = kNone;
        int projection = kNone;
        int peer = kNone;
    };

    const YieldCurve* curve_at(int index, std::span<const PiecewiseDiscountCurve* const> curves) const;
    template <class F>
    auto with_view(std::size_t helper, std::span<const PiecewiseDiscountCurve* const> curves, F&& body) const;
    std::vector<const PiecewiseDiscountCurve*> slot_curves() const;

    std::vector<CurveSlot>* slots_;
    const YieldCurve* fixed_discount_;
    std::span<const SharedHelper> helpers_;
    SolveContext context_;
    std::vector<Route> routes_;
    mutable std::optional<QuoteReads> helper_reads_;
    mutable std::optional<QuoteReads> helper_direct_reads_;
    mutable std::optional<bool> quotes_fix_read_;
    mutable std::optional<bool> quotes_fix_every_pillar_;
    mutable std::shared_ptr<const SmoothingShape> smoothing_shape_;
    // The system the last run_lm read at the point it returned, if any, that
    // point, and whether the loop's own Gauss-Newton step there moved nothing.
    std::optional<System> last_system_;
    std::vector<double> last_point_;
    bool last_settled_ = false;
    // Whether the last settle_at_optimum stopped where its Gauss-Newton step
    // moved nothing beyond round-off, not where it read its steps as noise.
    bool settled_strictly_ = false;
    // Whether the last settle_at_optimum stopped where its steps drifted on a
    // floor the norm cannot see.
    bool settle_drifted_ = false;
    // Whether the last run_lm stopped where its Gauss-Newton step kept growing
    // as it followed it.
    bool last_receding_ = false;
    // Whether the last confirm_optimum refused its point as a runaway.
    bool ran_away_ = false;
    // Whether the last run_lm stopped where its step had grown across the
    // first window of its budget.
    bool last_crawled_ = false;
    // Whether the last gauss_newton_step was solved with every direction well
    // resolved (maths::stacked_least_squares), and whether the last run_lm
    // settled on such a step.
    mutable bool step_well_resolved_ = false;
    bool last_well_resolved_ = false;
    // The unsmoothed rows the check's last own step read, what they leave
    // unresolved, and their reduction once some step solved through it: a
    // landing that keeps the rows reads them again as they were.
    struct KeptRows {
        std::vector<std::vector<double>> rows;
        std::optional<std::size_t> loose;
        std::optional<maths::HouseholderReduction> reduced;
    };
    mutable std::optional<KeptRows> kept_rows_;
};

// The starting curve of a slot: the warm start's log discount factors at the
// grid dates, else a flat zero rate, the mean of the helpers' seeds; over a
// `base`, as a layer, those less the base's.
std::expected<PiecewiseDiscountCurve, BootstrapError> seed_curve_on_grid(Date reference_date,
                                                                         std::span<const Date> grid,
                                                                         std::span<const SharedHelper> helpers,
                                                                         const PiecewiseDiscountCurve* warm_start,
                                                                         Interpolation interpolation,
                                                                         const YieldCurve* base = nullptr);
// A layer over a base curve of several slots starts as no spread: discount
// factor 1 everywhere.
std::expected<PiecewiseDiscountCurve, BootstrapError> seed_flat_layer(Date reference_date, std::span<const Date> grid,
                                                                      Interpolation interpolation);

// The least-squares calibration of a whole system; without `jacobian` the
// curves alone, beside an empty Jacobian.
std::expected<std::pair<CalibratedCurves, CalibrationJacobian>, BootstrapError> calibrate_ls(
    const CalibrationSystem& system, const LmSettings& settings, bool jacobian = true);

}  // namespace zadezozad::curves
