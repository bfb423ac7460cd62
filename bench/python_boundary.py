"""What a date costs at the Python boundary, measured from Python.

Run against a build, for example
    PYTHONPATH=build/dev/python python bench/python_boundary.py

Every figure is the best of several repeats, in nanoseconds per call. The
per-date costs are differences between calls that differ only in dates:

- date in: is_business_day (one date in, a bool out, 2 ns of C++) less the
  call floor;
- date out: the slope of a daily schedule's length on the null calendar, per
  date returned, which also carries the generation of that date (a few ns in
  C++). Dates handed out are kept in a cache of 8192 slots: a 1000-day
  schedule measures hits ("warm"), a 30000-day one misses on every date
  ("cold"); adjusting 20000 scattered dates one by one, less testing them,
  gives what a miss costs beyond a hit.

Beside them stand the same interpreter's own conversions of a preconverted
value (date.toordinal and date.fromordinal called from Python) and a
nanobind method call that converts no date (Tenor.in_days), the floor of any
call through the module.
"""

import argparse
import datetime as dt
import random
import timeit

import zadezozad as z


def best_ns(stmt, env, number, repeat):
    timer = timeit.Timer(stmt, globals=env)
    return min(timer.repeat(repeat=repeat, number=number)) / number * 1e9


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--number", type=int, default=200_000, help="calls per repeat")
    parser.add_argument("--repeat", type=int, default=15)
    args = parser.parse_args()

    cal = z.Calendar.weekends_only()
    d = dt.date(2024, 7, 3)
    curve = z.DiscountCurve.from_zero_rates(
        dt.date(2024, 1, 2), [(dt.date(2025, 1, 2), 0.03), (dt.date(2030, 1, 2), 0.035)])
    env = dict(
        is_business_day=cal.is_business_day, between=cal.business_days_between, adjust=cal.adjust,
        discount=curve.discount, schedule=z.schedule, cal=cal, d=d, d2=d + dt.timedelta(days=3),
        end1=d + dt.timedelta(days=1),
        following=z.BusinessDayConvention.FOLLOWING, in_days=z.Tenor("14D").in_days,
        toordinal=d.toordinal, fromordinal=dt.date.fromordinal, ordinal=d.toordinal(),
        sub=type("SubDate", (dt.date,), {})(2024, 7, 3),
    )
    n, r = args.number, args.repeat
    rows = [
        ("Tenor.in_days() (no date: call floor)", best_ns("in_days()", env, n, r)),
        ("date.toordinal() from Python", best_ns("toordinal()", env, n, r)),
        ("date.fromordinal(n) from Python", best_ns("fromordinal(ordinal)", env, n, r)),
        ("Calendar.is_business_day(date)", best_ns("is_business_day(d)", env, n, r)),
        ("Calendar.is_business_day(date subclass)", best_ns("is_business_day(sub)", env, n, r)),
        ("DiscountCurve.discount(date)", best_ns("discount(d)", env, n, r)),
        ("Calendar.business_days_between(date, date)", best_ns("between(d, d2)", env, n, r)),
        ("Calendar.adjust(date, member) -> date", best_ns("adjust(d, following)", env, n, r)),
    ]
    null = z.Calendar.null()

    def out_slope(days):
        env.update(null=null, end_n=d + dt.timedelta(days=days))
        one = best_ns("schedule(d, end1, '1D', null)", env, max(n // 20, 1000), r)
        many = best_ns("schedule(d, end_n, '1D', null)", env, max(n * 20 // days // 20, 5), r)
        return (many - one) / (days - 1)

    warm, cold = out_slope(1000), out_slope(30000)
    rng = random.Random(1)
    env.update(scattered=[dt.date.fromordinal(rng.randint(700000, 760000)) for _ in range(20000)],
               repeated=[d] * 20000, null_adjust=null.adjust, null_open=null.is_business_day,
               none=z.BusinessDayConvention.NONE)

    def loop(call, dates):
        return best_ns(f"for x in {dates}: {call}", env, 10, r) / 20000

    # Adjusting returns the date, the business-day test a bool, over the same
    # inputs: what is left is the date out, a miss on scattered dates and a
    # hit on one repeated date.
    miss = loop("null_adjust(x, none)", "scattered") - loop("null_open(x)", "scattered")
    hit = loop("null_adjust(x, none)", "repeated") - loop("null_open(x)", "repeated")
    width = 48
    for name, ns in rows:
        print(f"{name:<{width}}{ns:8.1f} ns")
    values = dict(rows)
    date_in = values["Calendar.is_business_day(date)"] - values["Tenor.in_days() (no date: call floor)"]
    print(f"{'per date in (is_business_day less the floor)':<{width}}{date_in:8.1f} ns")
    print(f"{'per date out, warm (1000-day schedule slope)':<{width}}{warm:8.1f} ns")
    print(f"{'per date out, cold (30000-day schedule slope)':<{width}}{cold:8.1f} ns")
    print(f"{'per date out, scattered miss less a hit':<{width}}{miss - hit:8.1f} ns")


if __name__ == "__main__":
    main()
