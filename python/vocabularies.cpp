// The binders of the enumeration classes and of the two vocabulary classes
// whose values carry parameters. The classes themselves are generated in
// enumeration_classes.cpp, next to the adapters that read their members.

#include "enumeration_classes.hpp"
#include "analytics/diff_scheme.hpp"
#include "binders.hpp"
#include "statics/time/accrual_compounding.hpp"
#include "cashflows/direction.hpp"
#include "cashflows/fixing_method.hpp"
#include "cashflows/reset_basis.hpp"
#include "cashflows/spread_compounding.hpp"
#include "curves/interpolation.hpp"
#include "instruments/rates/bonds/asset_swap_kind.hpp"
#include "instruments/rates/bonds/duration_kind.hpp"
#include "instruments/rates/bonds/strike_basis.hpp"
#include "instruments/rates/swaps/spread_leg.hpp"
#include "instruments/rates/swaps/swap_side.hpp"
#include "market/delta_convention.hpp"
#include "market/vol_convention.hpp"
#include "models/fit_weights.hpp"
#include "models/fitted_form.hpp"
#include "statics/bonds/bond_measure.hpp"
#include "statics/bonds/counterparty_type.hpp"
#include "statics/bonds/coupon_type.hpp"
#include "statics/bonds/indexation_style.hpp"
#include "statics/bonds/price_basis.hpp"
#include "statics/bonds/quote_units.hpp"
#include "statics/bonds/seniority.hpp"
#include "statics/bonds/yield_convention.hpp"
#include "statics/indices/index_interpolation.hpp"
#include "statics/time/business_day_convention.hpp"
#include "statics/time/compounding.hpp"
#include "statics/time/day_count_fraction.hpp"
#include "statics/time/frequency.hpp"
#include "statics/time/stub_period_type.hpp"
#include "statics/time/turn_schedule.hpp"

namespace nb = nanobind;

namespace zadezozad::py {

// The binders in this list share one form: the template argument picks the C++ type and
// bind_vocabulary_class does the rest, so a change to how vocabularies behave in Python belongs in
// that template and not here. The cross-currency swap reads this type for its two day-count
// arguments, as a member or as text.
void bind_DayCountFraction(nb::module_& m) { bind_vocabulary_class<time::DayCountFraction>(m); }
void bind_BusinessDayConvention(nb::module_& m) { bind_vocabulary_class<time::BusinessDayConvention>(m); }
void bind_StubPeriodType(nb::module_& m) { bind_vocabulary_class<time::StubPeriodType>(m); }
void bind_Frequency(nb::module_& m) { bind_vocabulary_class<time::Frequency>(m); }
// Compounding, SpreadCompounding and AccrualCompounding are three separate C++ types, the second
// in cashflows and the others in time, so a member of one does not stand in for a member of
// another.
void bind_Compounding(nb::module_& m) { bind_vocabulary_class<time::Compounding>(m); }
void bind_Interpolation(nb::module_& m) { bind_vocabulary_class<curves::Interpolation>(m); }
// No header above carries this type's name; curves/interpolation.hpp is the only curves header in
// the list.
void bind_Extrapolation(nb::module_& m) { bind_vocabulary_class<curves::Extrapolation>(m); }
void bind_FixingMethod(nb::module_& m) { bind_vocabulary_class<cashflows::FixingMethod>(m); }
void bind_FittedForm(nb::module_& m) { bind_vocabulary_class<models::FittedForm>(m); }
void bind_ResetBasis(nb::module_& m) { bind_vocabulary_class<cashflows::ResetBasis>(m); }
void bind_Direction(nb::module_& m) { bind_vocabulary_class<cashflows::Direction>(m); }
void bind_SpreadCompounding(nb::module_& m) { bind_vocabulary_class<cashflows::SpreadCompounding>(m); }
void bind_AccrualCompounding(nb::module_& m) { bind_vocabulary_class<time::AccrualCompounding>(m); }
// Separate from curves::Interpolation despite the similar name.
void bind_IndexInterpolation(nb::module_& m) { bind_vocabulary_class<indices::IndexInterpolation>(m); }
void bind_AssetSwapKind(nb::module_& m) { bind_vocabulary_class<instruments::AssetSwapKind>(m); }
void bind_PriceBasis(nb::module_& m) { bind_vocabulary_class<bonds::PriceBasis>(m); }
// The bond vocabularies are split over two namespaces: those with headers under
// instruments/rates/bonds are in instruments, those under statics/bonds are in bonds. The
// qualifier has to follow the header.
void bind_StrikeBasis(nb::module_& m) { bind_vocabulary_class<instruments::StrikeBasis>(m); }
void bind_DurationKind(nb::module_& m) { bind_vocabulary_class<instruments::DurationKind>(m); }
void bind_FitWeights(nb::module_& m) { bind_vocabulary_class<models::FitWeights>(m); }
// Another type without a header of its own name above; turn_schedule.hpp is the closest.
void bind_TurnPeriod(nb::module_& m) { bind_vocabulary_class<time::TurnPeriod>(m); }
void bind_VolConvention(nb::module_& m) { bind_vocabulary_class<market::VolConvention>(m); }
void bind_DeltaConvention(nb::module_& m) { bind_vocabulary_class<market::DeltaConvention>(m); }
void bind_DiffScheme(nb::module_& m) { bind_vocabulary_class<analytics::DiffScheme>(m); }
void bind_BondMeasure(nb::module_& m) { bind_vocabulary_class<bonds::BondMeasure>(m); }
void bind_QuoteUnits(nb::module_& m) { bind_vocabulary_class<bonds::QuoteUnits>(m); }
void bind_Seniority(nb::module_& m) { bind_vocabulary_class<bonds::Seniority>(m); }
void bind_CouponType(nb::module_& m) { bind_vocabulary_class<bonds::CouponType>(m); }
void bind_IndexationStyle(nb::module_& m) { bind_vocabulary_class<bonds::IndexationStyle>(m); }
void bind_YieldConvention(nb::module_& m) { bind_vocabulary_class<bonds::YieldConvention>(m); }
void bind_CounterpartyType(nb::module_& m) { bind_vocabulary_class<bonds::CounterpartyType>(m); }
// The cross-currency swap takes this type twice, for the leg that carries the quoted spread and
// for the leg whose notional resets; its constructor falls back to Receive for both.
void bind_SpreadLeg(nb::module_& m) { bind_vocabulary_class<instruments::SpreadLeg>(m); }
// The repr of CrossCurrencySwap reads this type to decide whether its first leg is shown as paid
// or received.
void bind_SwapSide(nb::module_& m) { bind_vocabulary_class<instruments::SwapSide>(m); }

}  // namespace zadezozad::py
