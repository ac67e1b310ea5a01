# Convenience wrapper around CMake. `make test` is what CI runs.
BUILD      ?= build
BUILD_TYPE ?= Release
JOBS       ?= $(shell nproc)
CMAKE_GEN  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
CTEST_ARGS ?=
# Extra CMake options for every build folder, e.g. CMAKE_ARGS=-DMORVANE_WERROR=ON (as CI builds).
CMAKE_ARGS ?=

export QT_QPA_PLATFORM ?= offscreen

.PHONY: all deps configure build program run screenshot strip test format check-format bench asan tsan fuzz install uninstall clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the desktop program, for run and screenshot.
program: configure
	cmake --build $(BUILD) -j $(JOBS) --target morvane

# The desktop program on your display. The offscreen platform above is for the tests, so it is
# dropped here unless QT_QPA_PLATFORM came from your environment or the make command line.
RUN_ENV := $(if $(filter file,$(origin QT_QPA_PLATFORM)),env -u QT_QPA_PLATFORM)

run: deps
	$(MAKE) --no-print-directory program
	$(RUN_ENV) $(BUILD)/app/morvane

# Both programs, the desktop entry, icons, AppStream metainfo, file types and manual pages,
# under PREFIX (staged below DESTDIR for a package). The install's list of files,
# $(BUILD)/install_manifest.txt, is what `make uninstall` removes.
PREFIX  ?= /usr/local
DESTDIR ?=

install: configure
	cmake --build $(BUILD) -j $(JOBS) --target morvane morvane-render
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	DESTDIR="$(DESTDIR)" cmake -DMANIFEST="$(BUILD)/install_manifest.txt" -P cmake/uninstall.cmake

# docs/screenshot.png, taken on a private X server (scripts/screenshot.sh).
screenshot: deps
	$(MAKE) --no-print-directory program
	scripts/screenshot.sh $(BUILD)

# docs/sequence-strip.png, six frames of the morph between the test pictures (scripts/sequencestrip.sh).
strip: deps
	$(MAKE) --no-print-directory build
	scripts/sequencestrip.sh $(BUILD)

test: deps
	$(MAKE) --no-print-directory build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# Every C++ file formatted as .clang-format asks: check-format lists those that are not,
# format rewrites them.
check-format: deps
	scripts/check-format.sh

format:
	scripts/check-format.sh --fix

bench: deps
	$(MAKE) --no-print-directory build
	@for b in $(BUILD)/bench/morvane_bench_*; do echo "== $$b"; $$b; done

# Sanitizer builds live in their own folders so they never mix with the normal one.
# The leak checker of this compiler's runtime crashes while it scans the dynamic thread-local
# blocks that some image plugins set up (a bogus block address), so their tracking is off.
asan: deps
	cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_SANITIZE=address -DMORVANE_BENCH=OFF $(CMAKE_ARGS)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=intercept_tls_get_addr=0 ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# ThreadSanitizer needs an instrumented OpenMP runtime: clang with LLVM's libomp, and Archer
# (loaded as an OpenMP tool) tells it about the runtime's barriers. Qt is not instrumented.
# This sanitizer runtime fails inside fork when QProcess starts a child, so the tests that run
# the programs or the install (Cli*, *CommandLine*, Install*) are left to the other builds.
# Allocation-failure tests need the allocator to return null instead of aborting.
TSAN_BUILD   ?= build-tsan
ARCHER       ?= /usr/lib/llvm-14/lib/libarcher.so
TSAN_EXCLUDE ?= ^Cli|CommandLine|^Install

tsan: deps
	CC=clang CXX=clang++ cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_SANITIZE=thread -DMORVANE_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && OMP_TOOL_LIBRARIES=$(ARCHER) \
	  TSAN_OPTIONS='halt_on_error=1 ignore_noninstrumented_modules=1 allocator_may_return_null=1' \
	  ctest --output-on-failure -j $(JOBS) -E '$(TSAN_EXCLUDE)' $(CTEST_ARGS)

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
	rm -rf $(BUILD) build-asan $(TSAN_BUILD) build-fuzz
