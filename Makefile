# Two entry points: `make demo` runs the quick-start example, `make test` checks
# that no library file includes a higher floor, then runs every C++ and Python test
# and type-checks the examples against the installed package's stubs. Both set up a fresh machine first and are
# idempotent: a second run rebuilds only what changed. `make sanitize` builds
# the C++ tests and the extension once more under AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build directory (the library with
# -Werror), runs the C++ tests, then the Python suite against that extension
# (CI runs it after `make test`). The interpreter is not instrumented, so the
# ASan runtime is preloaded, with libstdc++ (its C++ exception interceptor must
# find the real __cxa_throw when it starts); reports go to log files, since
# pytest would hide a report that aborts the process, and any log fails the
# target.

PYTHON ?= python3
VENV := .venv
VPY := $(VENV)/bin/python
BUILD := build/release
APT_PACKAGES := g++ ninja-build ccache libfmt-dev libtbb-dev nlohmann-json3-dev libeigen3-dev libgtest-dev libbenchmark-dev

# ccache keys on paths relative to the checkout, so a fresh clone elsewhere
# (as CI makes) reuses what an earlier build compiled.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

SANITIZE_BUILD := build/asan
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
SANITIZE_LOG := $(abspath $(SANITIZE_BUILD))/sanitizer-report
JOBS ?= $(shell nproc)

.PHONY: demo test sanitize bench system-deps install

demo: install
	$(VPY) examples/quickstart.py

test: install
	$(VPY) tools/layers/check_layers.py
	$(BUILD)/zadezozad_tests --gtest_brief=1 --gtest_death_test_style=threadsafe
	$(VPY) -m pytest -q tests/python tests/tools
	$(VPY) -m mypy --config-file tests/typing/mypy.ini examples tests/typing

sanitize: system-deps $(VENV)/.ready
	$(VENV)/bin/cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV))/bin/ninja \
	  -DZADEZOZAD_BUILD_PYTHON=ON -DPython_EXECUTABLE=$(abspath $(VPY)) -DZADEZOZAD_BUILD_BENCH=OFF \
	  -DZADEZOZAD_BUILD_TESTS=ON -DZADEZOZAD_WERROR=ON -DZADEZOZAD_BUILD_STUBS=OFF >/dev/null
	$(VENV)/bin/cmake --build $(SANITIZE_BUILD) --target zadezozad_tests _core zadezozad_python_files -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(SANITIZE_BUILD)/zadezozad_tests --gtest_brief=1 --gtest_death_test_style=threadsafe
	rm -f $(SANITIZE_LOG).*
	LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libstdc++.so)" \
	PYTHONPATH=$(SANITIZE_BUILD)/python \
	ASAN_OPTIONS=detect_leaks=0:log_path=$(SANITIZE_LOG) \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=$(SANITIZE_LOG) \
	  $(VPY) -m pytest -q -p no:cacheprovider tests/python; status=$$?; \
	if ls $(SANITIZE_LOG).* >/dev/null 2>&1; then cat $(SANITIZE_LOG).*; exit 1; fi; exit $$status

bench: install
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
	$(VPY) -m pip install -q "scikit-build-core>=0.10" "nanobind==2.9.2" cmake ninja pytest numpy pandas QuantLib==1.42.1 mypy==2.4.1
	touch $@

install: system-deps $(VENV)/.ready
	$(VPY) -m pip install -q --no-build-isolation --no-deps .
