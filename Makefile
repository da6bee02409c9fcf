# OrbWeave: `make run` starts the system, `make test` proves it.
# Both set the machine up first (Debian packages), so they work on a fresh clone.

JOBS      ?= $(shell nproc)
BUILD     ?= build
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
FUZZ_SECONDS ?= 20

.PHONY: all setup build test test-release test-asan test-tsan run demo bench fuzz package format clean

all: build

setup:
	@scripts/setup.sh

$(BUILD)/release/CMakeCache.txt:
	cmake -S . -B $(BUILD)/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/release/CMakeCache.txt
	cmake --build $(BUILD)/release -j $(JOBS)

test: setup
	@$(MAKE) --no-print-directory test-release
	@$(MAKE) --no-print-directory test-asan
	@$(MAKE) --no-print-directory test-tsan

test-release: build
	ctest --test-dir $(BUILD)/release -j $(JOBS) --output-on-failure --timeout 600

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	cmake -S . -B $(BUILD)/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOW_SANITIZE=ON
	cmake --build $(BUILD)/asan -j $(JOBS) --target ow_unit_targets
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(BUILD)/asan -L unit -j $(JOBS) --output-on-failure --timeout 600

# The threaded modules (suites labelled "tsan") under ThreadSanitizer.
test-tsan:
	cmake -S . -B $(BUILD)/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOW_TSAN=ON
	cmake --build $(BUILD)/tsan -j $(JOBS) --target ow_tsan_targets
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(BUILD)/tsan -L tsan -j $(JOBS) --output-on-failure --timeout 600

# `make run PORT=27600 PARTNERS=5`: the lobby server's port and the number of
# practice partners (the same as ORBWEAVE_PORT and ORBWEAVE_PARTNERS). Taken
# from the command line only, so that a PORT in the environment, which many
# other tools use, never moves the lobby.
RUN_VARS := $(if $(filter command line,$(origin PORT)),ORBWEAVE_PORT='$(PORT)') \
            $(if $(filter command line,$(origin PARTNERS)),ORBWEAVE_PARTNERS='$(PARTNERS)')

run: setup build
	@$(strip $(RUN_VARS)) scripts/run.sh $(BUILD)/release

# Two agents, the lobby server and two game stand-ins walk the whole lobby;
# the transcript and the pictures of each step go to $(BUILD)/demo.
demo: setup build
	@$(BUILD)/release/tests/programs/lobby_demo $(BUILD)/demo

bench: setup build
	@scripts/bench.sh $(BUILD)/release

fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOW_FUZZ=ON -DOW_SANITIZE=ON
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target ow_fuzz_targets
	@scripts/fuzz.sh $(BUILD)/fuzz $(FUZZ_SECONDS)

# Debian packages of the agent and of the lobby server, into $(BUILD)/packages.
package: setup build
	cd $(BUILD)/release && cpack -G DEB -B $(abspath $(BUILD))/packages
	@ls $(BUILD)/packages/*.deb

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
