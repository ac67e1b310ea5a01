# Convenience wrapper around CMake. `make test` is what CI runs.
BUILD      ?= build
BUILD_TYPE ?= Release
JOBS       ?= $(shell nproc)
CMAKE_GEN  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
CTEST_ARGS ?=

export QT_QPA_PLATFORM ?= offscreen

.PHONY: all deps configure build test bench asan tsan fuzz clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: deps
	$(MAKE) --no-print-directory build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: deps
	$(MAKE) --no-print-directory build
	@for b in $(BUILD)/bench/morvane_bench_*; do echo "== $$b"; $$b; done

# Sanitizer builds live in their own folders so they never mix with the normal one.
asan: deps
	cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_SANITIZE=address -DMORVANE_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

tsan: deps
	cmake -S . -B build-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_SANITIZE=thread -DMORVANE_BENCH=OFF
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# libFuzzer run of the mesh file reader for FUZZ_SECONDS; inputs that break it are written to
# tests/fuzz/regressions/, which the unit tests read back.
FUZZ_SECONDS ?= 60
FUZZ_BUILD   := build-fuzz

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_FUZZ=ON -DMORVANE_SANITIZE=address -DMORVANE_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target mshfile_fuzz
	mkdir -p $(FUZZ_BUILD)/corpus tests/fuzz/regressions
	$(FUZZ_BUILD)/tests/fuzz/mshfile_fuzz $(FUZZ_BUILD)/corpus tests/fuzz/corpus \
	  -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -rss_limit_mb=2048 -timeout=10 \
	  -artifact_prefix=tests/fuzz/regressions/

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz
