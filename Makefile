# Two entry points: `make demo` runs the quick-start example, `make test` runs
# every C++ and Python test. Both set up a fresh machine first and are
# idempotent: a second run rebuilds only what changed.

PYTHON ?= python3
VENV := .venv
VPY := $(VENV)/bin/python
BUILD := build/release
APT_PACKAGES := g++ ninja-build ccache libfmt-dev libtbb-dev nlohmann-json3-dev libeigen3-dev libgtest-dev libbenchmark-dev

.PHONY: demo test bench system-deps install

demo: install
	$(VPY) examples/quickstart.py

test: install
	$(BUILD)/zadezozad_tests --gtest_brief=1 --gtest_death_test_style=threadsafe
	$(VPY) -m pytest -q tests/python

bench: install
	$(BUILD)/zadezozad_bench

system-deps:
	@missing=$$(for p in $(APT_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing $$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

$(VENV)/.ready: pyproject.toml
	$(PYTHON) -m venv $(VENV)
	$(VPY) -m pip install -q --upgrade pip
	$(VPY) -m pip install -q "scikit-build-core>=0.10" "nanobind==2.9.2" cmake ninja pytest numpy QuantLib==1.42.1
	touch $@

install: system-deps $(VENV)/.ready
	$(VPY) -m pip install -q --no-build-isolation --no-deps .
