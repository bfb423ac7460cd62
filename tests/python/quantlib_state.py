"""QuantLib keeps its evaluation date, its settings flags, its coupon mode and its index fixings for the whole
process. The oracle tests change them; `kept(ql)` runs a block and puts back what the block changed, so that no
test's figure depends on which tests ran before it. A test that relies on a setting still sets it itself."""

import contextlib

_FLAGS = ("includeReferenceDateEvents", "includeTodaysCashFlows", "enforcesTodaysHistoricFixings")


@contextlib.contextmanager
def kept(ql):
    settings = ql.Settings.instance()
    evaluation_date = settings.evaluationDate
    flags = {name: getattr(settings, name) for name in _FLAGS}
    at_par = ql.IborCoupon.usingAtParCoupons()
    # The index manager offers no way to read a history back by name, so fixings are restored only to "none":
    # a block that starts with stored fixings keeps what it adds.
    had_fixings = bool(ql.IndexManager.instance().histories())
    try:
        yield
    finally:
        # Setting the date notifies every live QuantLib object: do it only when it moved.
        if settings.evaluationDate != evaluation_date:
            settings.evaluationDate = evaluation_date
        for name, value in flags.items():
            if getattr(settings, name) != value:
                setattr(settings, name, value)
        if ql.IborCoupon.usingAtParCoupons() != at_par:
            (ql.IborCoupon.createAtParCoupons if at_par else ql.IborCoupon.createIndexedCoupons)()
        if not had_fixings:
            ql.IndexManager.instance().clearHistories()
