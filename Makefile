# Two entry points: `make demo` runs the quick-start example, `make test` checks
# that no library file includes a higher floor, then runs every C++ and Python test
# and type-checks the examples against the installed package's stubs. Both set up a fresh machine first and are
# idempotent: a second run rebuilds only what changed. The install (and so
# `make demo`, or a plain `pip install .`) builds the library and the extension
# only; `make test` and `make bench` add the binaries they run to the same build
# directory, so nothing is compiled twice. `make sanitize` builds
# the C++ tests and the extension once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, the standard library's assertions on, in their
# own build directory (the library with -Werror), runs the C++ tests, then
# the Python suite against that extension
# (CI runs it after `make test`). The interpreter is not instrumented, so the
# ASan runtime is preloaded, with libstdc++ (its C++ exception interceptor must
# find the real __cxa_throw when it starts); reports go to log files, since
# pytest would hide a report that aborts the process, and any log fails the
# target. `make tsan` does the same under ThreadSanitizer in build/tsan, against
# a oneTBB built from source under it (tools/tsan/instrumented_tbb.sh), and runs
# the C++ tests and the Python tests that use threads; only reports inside code
# not built under it (oneTBB's scheduler, libstdc++'s atomic shared_ptr, the
# loader) are suppressed (tools/tsan/suppressions.txt). CI does not run it.

PYTHON ?= python3
VENV := .venv
VPY := $(VENV)/bin/python
BUILD := build/release
APT_PACKAGES := g++ ninja-build ccache libfmt-dev libtbb-dev nlohmann-json3-dev libeigen3-dev libgtest-dev libbenchmark-dev

# ccache keys on paths relative to the checkout, so a fresh clone elsewhere
# (as CI makes) reuses what an earlier build compiled.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# Each target reads its third-party headers from a precompiled header, which
# ccache caches only when told that its macros and time stamps may be trusted.
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

# CI builds from cold, so it compiles sources in checked batches (see
# tools/build/unity_batches.py); a working tree keeps one source a unit, so an
# edit recompiles that source alone. The Python suites spread their files over
# one worker per processor the process may use.
ifeq ($(CI),true)
UNITY ?= ON
else
UNITY ?= OFF
endif

SANITIZE_BUILD := build/asan
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
# The standard library's own checks too: an index out of range, or the value
# of a std::expected that holds an error, aborts there rather than reading
# whatever memory is at hand.
SANITIZE_CHECKS := -D_GLIBCXX_ASSERTIONS
SANITIZE_LOG := $(abspath $(SANITIZE_BUILD))/sanitizer-report
JOBS ?= $(shell nproc)

TSAN_BUILD := build/tsan
TSAN_TBB := $(abspath $(TSAN_BUILD))/onetbb
TSAN_FLAGS := -fsanitize=thread -fno-omit-frame-pointer
TSAN_LOG := $(abspath $(TSAN_BUILD))/tsan-report
TSAN_OPTIONS_COMMON := suppressions=$(abspath tools/tsan/suppressions.txt):second_deadlock_stack=1:history_size=4
TSAN_PYTHON_TESTS := tests/python/test_concurrent_risk.py tests/python/test_trades.py tests/python/test_scenarios.py \
  tests/python/test_gamma.py tests/python/test_indices.py tests/python/test_legs.py tests/python/test_module.py \
  tests/python/test_calibration.py tests/python/test_recipe_calibration.py \
  tests/python/test_context_reads_under_writes.py tests/python/test_counterparty_keyed_trades.py \
  tests/python/test_master_keyed_trades.py \
  tests/python/test_products.py::test_context_methods_run_on_many_threads_at_once

# The C++ tests in one shard per processor, each its own process running its share of the tests; every shard's
# output is printed once all have ended, and the run fails if any shard failed. Arguments: the binary, the prefix of
# the shards' logs and the environment to run it in.
define gtest_shards
rm -f $(2).*; status=0; pids=; \
	for i in $$(seq 0 $$(($(JOBS) - 1))); do \
	  $(3) GTEST_TOTAL_SHARDS=$(JOBS) GTEST_SHARD_INDEX=$$i $(1) --gtest_brief=1 --gtest_death_test_style=threadsafe \
	    >$(2).$$i 2>&1 & pids="$$pids $$!"; \
	done; \
	for pid in $$pids; do wait $$pid || status=1; done; \
	cat $(2).*; exit $$status
endef

.PHONY: demo test sanitize tsan bench system-deps install

demo: install
	$(VPY) examples/quickstart.py

test: install
	$(VPY) tools/layers/check_layers.py
	$(VENV)/bin/cmake -S . -B $(BUILD) -DZADEZOZAD_BUILD_TESTS=ON -DZADEZOZAD_UNITY_BUILD=$(UNITY) >/dev/null
	$(VENV)/bin/cmake --build $(BUILD) --target zadezozad_tests -j $(JOBS)
	$(call gtest_shards,$(BUILD)/zadezozad_tests,$(BUILD)/zadezozad_tests.shard)
	$(VPY) -m pytest -q -n $(JOBS) --dist loadfile tests/python tests/tools
	$(VPY) -m mypy --config-file tests/typing/mypy.ini examples tests/typing

sanitize: system-deps $(VENV)/.ready
	$(VENV)/bin/cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS) $(SANITIZE_CHECKS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV))/bin/ninja \
	  -DZADEZOZAD_BUILD_PYTHON=ON -DPython_EXECUTABLE=$(abspath $(VPY)) -DZADEZOZAD_BUILD_BENCH=OFF \
	  -DZADEZOZAD_BUILD_TESTS=ON -DZADEZOZAD_WERROR=ON -DZADEZOZAD_BUILD_STUBS=OFF \
	  -DZADEZOZAD_UNITY_BUILD=$(UNITY) >/dev/null
	$(VENV)/bin/cmake --build $(SANITIZE_BUILD) --target zadezozad_tests _core zadezozad_python_files -j $(JOBS)
	$(call gtest_shards,$(SANITIZE_BUILD)/zadezozad_tests,$(SANITIZE_BUILD)/zadezozad_tests.shard,\
	  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
	rm -f $(SANITIZE_LOG).*
	LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libstdc++.so)" \
	PYTHONPATH=$(SANITIZE_BUILD)/python \
	ASAN_OPTIONS=detect_leaks=0:log_path=$(SANITIZE_LOG) \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=$(SANITIZE_LOG) \
	  $(VPY) -m pytest -q -p no:cacheprovider -n $(JOBS) --dist loadfile tests/python; status=$$?; \
	if ls $(SANITIZE_LOG).* >/dev/null 2>&1; then cat $(SANITIZE_LOG).*; exit 1; fi; exit $$status

tsan: system-deps $(VENV)/.ready
	CMAKE=$(abspath $(VENV))/bin/cmake JOBS=$(JOBS) PATH=$(abspath $(VENV))/bin:$$PATH tools/tsan/instrumented_tbb.sh $(TSAN_TBB)
	$(VENV)/bin/cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS="$(TSAN_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(TSAN_FLAGS)" -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV))/bin/ninja \
	  -DTBB_DIR=$(TSAN_TBB)/lib/cmake/TBB -DCMAKE_BUILD_RPATH=$(TSAN_TBB)/lib \
	  -DZADEZOZAD_BUILD_PYTHON=ON -DPython_EXECUTABLE=$(abspath $(VPY)) -DZADEZOZAD_BUILD_BENCH=OFF \
	  -DZADEZOZAD_BUILD_TESTS=ON >/dev/null
	$(VENV)/bin/cmake --build $(TSAN_BUILD) --target zadezozad_tests _core zadezozad_python_files -j $(JOBS)
	rm -f $(TSAN_LOG).*
	TSAN_OPTIONS=$(TSAN_OPTIONS_COMMON):log_path=$(TSAN_LOG) \
	  $(TSAN_BUILD)/zadezozad_tests --gtest_brief=1 --gtest_death_test_style=threadsafe; status=$$?; \
	LD_PRELOAD="$$(g++ -print-file-name=libtsan.so)" LD_LIBRARY_PATH=$(TSAN_TBB)/lib PYTHONPATH=$(TSAN_BUILD)/python \
	TSAN_OPTIONS=$(TSAN_OPTIONS_COMMON):log_path=$(TSAN_LOG) \
	  $(VPY) -m pytest -q -p no:cacheprovider $(TSAN_PYTHON_TESTS) || status=1; \
	if ls $(TSAN_LOG).* >/dev/null 2>&1; then cat $(TSAN_LOG).*; exit 1; fi; exit $$status

bench: install
	$(VENV)/bin/cmake -S . -B $(BUILD) -DZADEZOZAD_BUILD_BENCH=ON >/dev/null
	$(VENV)/bin/cmake --build $(BUILD) --target zadezozad_bench -j $(JOBS)
	$(BUILD)/zadezozad_bench

system-deps:
	@missing=$$(for p in $(APT_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing $$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

$(VENV)/.ready: pyproject.toml Makefile
	$(PYTHON) -m venv $(VENV)
	$(VPY) -m pip install -q --upgrade pip
	$(VPY) -m pip install -q "scikit-build-core>=0.10" "nanobind==2.9.2" cmake ninja pytest pytest-xdist numpy pandas QuantLib==1.42.1 mypy==2.4.1 mpmath==1.3.0
	touch $@

install: system-deps $(VENV)/.ready
	$(VPY) -m pip install -q --no-build-isolation --no-deps --config-settings=cmake.define.ZADEZOZAD_UNITY_BUILD=$(UNITY) .
