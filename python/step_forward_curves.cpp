// The central-bank step short end: a log-linear discount curve whose pillars
// sit on meeting, turn or anonymous knots, and the two knot schedules.

#include <nanobind/nanobind.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "argument_converters.hpp"
#include "binders.hpp"
#include "convert.hpp"
#include "core/debug_quote.hpp"
#include "curve_arc.hpp"
#include "curves/step_forward_curve.hpp"
#include "enumeration_classes.hpp"
#include "errors.hpp"
#include "static_args.hpp"
#include "statics/time/meeting_schedule.hpp"
#include "statics/time/turn_schedule.hpp"
#include "value_args.hpp"

namespace nb = nanobind;

namespace zadezozad::py {

namespace {

using curves::PiecewiseDiscountCurve;
using curves::StepForwardCurve;
using time::CentralBank;
using time::KnotKind;
using time::KnottedDate;

// The comparison is exact and case-sensitive, and an unknown name is not refused: "FED" gives Fed,
// while "fed" becomes CentralBank::other("fed"). meeting_schedule upper-cases its argument before
// calling; knot_of passes on the tag's bank part as written.
CentralBank bank_of_tag(const std::string& name) {
    if (name == "FED") return CentralBank::Fed;
    if (name == "ECB") return CentralBank::Ecb;
    if (name == "BOE") return CentralBank::Boe;
    return CentralBank::other(name);
}

// Reads one Python tag into a knot, the reverse of tag_of. An empty tag and "anon" give the same
// anonymous knot, so an empty tag reads back as "anon". Matching is exact, so "Turn" is refused.
KnottedDate knot_of(Date date, std::string_view tag) {
    if (tag.empty() || tag == "anon") return {KnotKind{KnotKind::Anonymous{}}, date};
    if (tag == "turn") return {KnotKind{KnotKind::Turn{}}, date};
    if (tag.size() >= 8 && tag.starts_with("meeting:")) {
        // "meeting:" is 8 characters long, so substr(8) leaves the bank: "meeting:ECB" gives "ECB"
        // and then Ecb. The date goes in twice, into the MeetingId and into the knot itself, and
        // the two must stay equal.
        return {KnotKind{time::MeetingId{bank_of_tag(std::string(tag.substr(8))), date}}, date};
    }
    raise_korvane(fmt::format("unknown knot tag {} (expected 'turn', 'anon', or 'meeting:<BANK>')",
                              core::debug_quote(tag)));
}

// Writes the tag that knot_of can read. A meeting's date is left out because the tag names just
// the bank; whoever needs the date takes it from the knot. A kind that is neither a meeting nor a
// turn is written as "anon".
std::string tag_of(const KnotKind& kind) {
    if (const auto* meeting = std::get_if<time::MeetingId>(&kind.value)) return "meeting:" + meeting->bank.to_string();
    return kind.is_turn() ? "turn" : "anon";
}

std::vector<KnottedDate> knots_arg(nb::handle obj) {
    std::vector<KnottedDate> knots;
    for (const nb::object& item : sequence_arg(obj, "knots")) {
        // PyTuple_GET_ITEM below checks neither type nor length, so both must be settled here. A
        // two-item list is refused too, because the item has to be a real tuple.
        if (!PyTuple_Check(item.ptr()) || PyTuple_Size(item.ptr()) != 2) {
            raise_not_convertible(item, "knots", "tuple[datetime.date, str]");
        }
        const Date date = date_arg(PyTuple_GET_ITEM(item.ptr(), 0), "knots");
        knots.push_back(knot_of(date, extract_str(PyTuple_GET_ITEM(item.ptr(), 1), "knots")));
    }
    return knots;
}

// `name` goes to both the sequence check and the item check, so the error speaks of the caller's
// own argument, "zeros" or "discount_factors". An empty sequence passes and gives an empty vector.
std::vector<double> values_arg(nb::handle obj, std::string_view name) {
    std::vector<double> values;
    for (const nb::object& item : sequence_arg(obj, name)) values.push_back(float_arg(item, name));
    return values;
}

// The common body of the two factories. They differ in `build`, which makes the discount curve
// from the reference date and the pillars, and in the name used for errors. All four arguments are
// converted before any check on their content, so a wrong type is reported ahead of an empty or
// mismatched schedule.
template <class Build>
StepForwardCurve step_curve(nb::handle reference_date, nb::handle knots_obj, nb::handle values_obj,
                            std::string_view values_name, nb::handle extrapolation, Build&& build) {
    const Date reference = date_arg(reference_date, "reference_date");
    const std::vector<KnottedDate> knots = knots_arg(knots_obj);
    const std::vector<double> values = values_arg(values_obj, values_name);
    const auto extra =
        optional_vocab_arg<curves::Extrapolation>(extrapolation, "extrapolation").value_or(curves::Extrapolation::Continue);
    // Checked before `build` runs, so an empty schedule gets its own error and not whatever the
    // curve builder says about having no pillars.
    if (knots.empty()) raise_korvane(curves::CurveError::empty_knot_schedule().display());
    // Surplus values are ignored; missing ones are refused below.
    std::vector<std::pair<Date, double>> pillars;
    // Pairs by position up to the shorter list. With 3 knots and 2 values, k runs over 0 and 1 and
    // 2 pillars result; the count check below then refuses 3 against 2. With 2 knots and 3 values
    // the third value is not read.
    for (std::size_t k = 0; k < std::min(knots.size(), values.size()); ++k) pillars.emplace_back(knots[k].date, values[k]);
    PiecewiseDiscountCurve curve = unwrap(build(reference, pillars));
    // Knots and pillars are matched by position alone, so the counts must agree before the tags
    // are attached; otherwise a tag could describe the wrong pillar or none.
    if (knots.size() != curve.pillar_count()) {
        raise_korvane(fmt::format("StepForwardCurve: knot sidecar ({}) must align with free pillars ({})",
                                  knots.size(), curve.pillar_count()));
    }
    // Set while `curve` is still owned here: the next line moves it into the step curve.
    curve.set_extrapolation(extra);
    return unwrap(StepForwardCurve::from_calibrated(std::move(curve), knots));
}

// The ending that both factory signatures share, so the `extrapolation` default and the return
// type read the same in each.
constexpr const char* kBuildTail = ", extrapolation: Extrapolation | str | None = None) -> StepForwardCurve";

}  // namespace

void bind_StepForwardCurve(nb::module_& m) {
    nb::class_<StepForwardCurve> cls(
        m, "StepForwardCurve",
        "A central-bank step short-end discount curve: log-linear pillars on meeting and turn knots, so the forward "
        "rate is constant between knots, and pillar risk reads back on meeting and turn axes.");
    refuse_construction(cls, "StepForwardCurve", "use StepForwardCurve.from_zero_rates or "
                             "StepForwardCurve.from_discount_factors");
    // The signature is assembled in a temporary std::string. Its c_str() stays valid until this
    // whole def_static statement ends, so the text must not be kept by pointer beyond it.
    cls.def_static(
        "from_zero_rates",
        [](nb::handle reference_date, nb::handle knots, nb::handle zeros, nb::handle extrapolation) {
            return step_curve(reference_date, knots, zeros, "zeros", extrapolation, [](Date r, const auto& p) {
                // Log-linear interpolation is what makes the forward constant between knots, since
                // the log of the discount factor is then a straight line in time. From 1.00 to
                // 0.98 over one year, the continuously compounded forward is -ln(0.98), about
                // 2.02%, throughout that year.
                return PiecewiseDiscountCurve::from_zero_rates(r, p, curves::Interpolation::LogLinear);
            });
        },
        nb::arg("reference_date").none(), nb::arg("knots").none(), nb::arg("zeros").none(),
        nb::arg("extrapolation").none() = nb::none(),
        nb::sig((std::string("def from_zero_rates(reference_date: datetime.date, knots: "
                             "collections.abc.Sequence[tuple[datetime.date, str]], zeros: "
                             "collections.abc.Sequence[float]") +
                 kBuildTail)
                    .c_str()),
        "A step curve through a continuously compounded zero rate at each knot; past the last knot the last "
        "forward continues unless `extrapolation` is flat.");
    cls.def_static(
        "from_discount_factors",
        [](nb::handle reference_date, nb::handle knots, nb::handle dfs, nb::handle extrapolation) {
            return step_curve(reference_date, knots, dfs, "discount_factors", extrapolation,
                              [](Date r, const auto& p) {
                                  return PiecewiseDiscountCurve::from_discount_factors(
                                      r, p, curves::Interpolation::LogLinear);
                              });
        },
        nb::arg("reference_date").none(), nb::arg("knots").none(), nb::arg("discount_factors").none(),
        nb::arg("extrapolation").none() = nb::none(),
        nb::sig((std::string("def from_discount_factors(reference_date: datetime.date, knots: "
                             "collections.abc.Sequence[tuple[datetime.date, str]], discount_factors: "
                             "collections.abc.Sequence[float]") +
                 kBuildTail)
                    .c_str()),
        "A step curve through a discount factor at each knot.");
    cls.def(
           "discount",
           [](const StepForwardCurve& c, nb::handle date) { return guarded_discount(c, date_arg(date, "date")); },
           nb::arg("date").none(), nb::sig("def discount(self, date: datetime.date) -> float"),
           "The discount factor to `date`.")
        .def(
            "zero_rate",
            [](const StepForwardCurve& c, nb::handle date) { return guarded_zero_rate(c, date_arg(date, "date")); },
            nb::arg("date").none(), nb::sig("def zero_rate(self, date: datetime.date) -> float"),
            "The continuously compounded zero rate to `date`.")
        .def(
            "forward_rate",
            [](const StepForwardCurve& c, nb::handle start, nb::handle end) {
                // `start` is converted in its own statement because C++ leaves the order of
                // function arguments open; this way a bad `start` is reported before a bad `end`.
                const Date s = date_arg(start, "start");
                return guarded_forward_rate(c, s, date_arg(end, "end"));
            },
            nb::arg("start").none(), nb::arg("end").none(),
            nb::sig("def forward_rate(self, start: datetime.date, end: datetime.date) -> float"),
            "The continuously compounded forward rate from `start` to `end`.")
        .def(
            "knot_tags",
            [](const StepForwardCurve& c) {
                std::vector<std::string> tags;
                // knot_kinds is walked in its own order, so tag k belongs to knot k, and the
                // strings can be given back to a factory beside the same dates.
                for (const KnotKind& kind : c.knot_kinds()) tags.push_back(tag_of(kind));
                return tags;
            },
            nb::sig("def knot_tags(self) -> list[str]"), "The knot tag of each free pillar, in node order.");
    finish_public_class(cls);
}

void bind_meeting_schedule(nb::module_& m) {
    m.def(
        "meeting_schedule",
        [](nb::handle bank, nb::handle dates) {
            // Two spellings are kept: `written` for the error message and the upper-cased `name`
            // for the match, so "ecb" finds Ecb while an unknown bank is quoted as typed.
            // Extracting first also establishes that `bank` is a str before its upper method is
            // called.
            const std::string written(extract_str(bank, "bank"));
            nb::object upper = nb::borrow(bank).attr("upper")();
            const std::string name(extract_str(upper, "bank"));
            const CentralBank central = bank_of_tag(name);
            std::vector<Date> given;
            // An omitted argument arrives as the empty tuple and leads to the seeded calendar.
            // None is not a sequence, so sequence_arg refuses it.
            if (dates.is_valid()) {
                for (const nb::object& d : sequence_arg(dates, "dates")) given.push_back(date_arg(d, "dates"));
            }
            std::vector<KnottedDate> knots;
            // Given dates win over the seeded calendar, for known banks too. Without dates, a bank
            // that has no seeded calendar is refused, so no empty schedule is returned for it.
            if (!given.empty()) {
                knots = time::MeetingDateSchedule(central, given).knots();
            } else if (auto seeded = time::MeetingDateSchedule::seeded(central)) {
                knots = seeded->knots();
            } else {
                raise_korvane(fmt::format("no seeded meeting dates for bank {}", core::debug_quote(written)));
            }
            std::vector<std::pair<Date, std::string>> rows;
            // The tag is rebuilt from the bank with the same prefix that knot_of strips, so the
            // rows can be passed to the curve factories unchanged.
            for (const KnottedDate& k : knots) rows.emplace_back(k.date, "meeting:" + central.to_string());
            return rows;
        },
        nb::arg("bank").none(), nb::arg("dates").none() = nb::tuple(),
        nb::sig("def meeting_schedule(bank: str, dates: collections.abc.Sequence[datetime.date] = ...) -> "
                "list[tuple[datetime.date, str]]"),
        "Central-bank meeting knots as (date, meeting tag) tuples, ready for `StepForwardCurve.from_zero_rates`; "
        "with `dates` empty the seeded decision calendar of the bank (FED, ECB or BOE) is used.");
}

void bind_turn_schedule(nb::module_& m) {
    m.def(
        "turn_schedule",
        [](nb::handle period, nb::handle start, nb::handle end) {
            // Refuses anything but a TurnPeriod member or a str before vocab_arg sees it, so the
            // error names TurnPeriod as the expected type. An unknown word is still a str and is
            // left to vocab_arg.
            if (!is_vocab_member<time::TurnPeriod>(period) && !PyUnicode_Check(period.ptr())) {
                raise_not_convertible(period, "period", "TurnPeriod");
            }
            const auto turn = vocab_arg<time::TurnPeriod>(period, "period");
            const Date s = date_arg(start, "start");
            const Date e = date_arg(end, "end");
            std::vector<std::pair<Date, std::string>> rows;
            // The schedule is named: a range-for over a temporary's knots would read them after it is gone.
            const time::TurnSchedule schedule(turn, s, e);
            // The literal must stay the one that knot_of accepts; the knot's own kind is not
            // consulted.
            for (const KnottedDate& k : schedule.knots()) rows.emplace_back(k.date, "turn");
            return rows;
        },
        nb::arg("period").none(), nb::arg("start").none(), nb::arg("end").none(),
        nb::sig("def turn_schedule(period: TurnPeriod | str, start: datetime.date, end: datetime.date) -> "
                "list[tuple[datetime.date, str]]"),
        "Turn-of-period knots as (date, turn tag) tuples over the half-open range (start, end] for period yearend "
        "or quarterend.");
}

}  // namespace zadezozad::py
