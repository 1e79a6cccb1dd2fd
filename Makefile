# The project's two commands: `make demo` runs the simulator's built-in demo, `make test` builds
# everything and runs the whole suite. Both install the Debian packages they need first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
# The build's own makes run nested; their "Entering directory" lines say nothing to a reader.
MAKEFLAGS += --no-print-directory

.PHONY: all setup setup-dev build demo test sanitize bench clean install screens package page-picture

all: build

setup:
	@scripts/setup.sh

# Also the tools of the reliability runs: clang's libFuzzer and valgrind.
setup-dev:
	@scripts/setup.sh --dev

build: setup
	@cmake -S . -B $(BUILD) -DFERROWICK_TESTS=ON -DFERROWICK_PHONE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The package for the device: $(BUILD)/ferrowick_<version>_iphoneos-arm.deb.
package: build
	@cmake --build $(BUILD) --target ferrowick_package -j $(JOBS)
	@ls $(BUILD)/ferrowick_*_iphoneos-arm.deb

# Only the simulator and what it loads, built quietly (the log is kept; shown when it fails). A
# first build leaves the tests and the phone build out, so the demo needs neither GoogleTest,
# Google Benchmark nor the phone's toolchain.
demo:
	@scripts/setup.sh --demo
	@cmake -S . -B $(BUILD) $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DFERROWICK_TESTS=OFF -DFERROWICK_PHONE=OFF) $(CMAKE_FLAGS) >/dev/null
	@echo "Building the simulator (log: $(BUILD)/demo-build.log) ..."
	@cmake --build $(BUILD) --target ferrowick-sim -j $(JOBS) >$(BUILD)/demo-build.log 2>&1 || \
	  { tail -n 40 $(BUILD)/demo-build.log; exit 1; }
	@$(BUILD)/bin/ferrowick-sim demo

# The simulator with the device library, the deliverables and their resources, laid out under
# PREFIX (bin/, lib/, share/ferrowick/) and found there relative to the binary.
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX) >/dev/null
	@echo "Installed $(PREFIX)/bin/ferrowick-sim"

test: build
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure
	@$(BUILD)/bin/ferrowick-sim run examples/*.scn --out $(BUILD)/examples >/dev/null && echo "examples: all expectations hold"

# Draws the golden pictures of docs/screens/ afresh from the screen tests; look at each before
# committing it.
screens: build
	@cd $(BUILD) && FERROWICK_UPDATE_SCREENS=1 ctest -R ScreenPicturesTest -j $(JOBS) >/dev/null
	@echo "docs/screens/: drawn afresh"

# The README's picture of the booted device's page, taken afresh from the browser test's own
# screenshot of the page after its kill, so that it shows the page as it is.
page-picture: build
	@cd $(BUILD) && ctest -R BrowserPageTest --output-on-failure >/dev/null
	@cp $(BUILD)/browser/page.png docs/booted-page.png
	@echo "docs/booted-page.png: taken afresh from the browser test"

# The suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer (leaks checked, with
# full stacks: the suppressions name runtime functions, and libobjc keeps no frame pointers). The
# suite includes the check that an object lost on purpose is reported.
sanitize:
	@LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 \
	  $(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DFERROWICK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

# The benchmarks and every goal: the kill passes against their floors, a boot-only simulator
# run against --help, and the wall time of the suite of $(BUILD) under ctest -j $(JOBS).
bench: build
	@cmake -S . -B build-bench -DFERROWICK_BENCH=ON -DFERROWICK_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@build-bench/bin/ferrowick-bench --suite=$(BUILD) --suite-jobs=$(JOBS)

clean:
	@rm -rf build build-sanitize build-bench build-fuzz

# memcheck over every example scenario, each device process included (no errors, no leaks), the
# check that memcheck reports an object lost on purpose, then the soak at full size in both
# generations; SOAK_EVENTS=5000 gives the CI size.
SOAK_EVENTS ?= 100000
MEMCHECK = valgrind --tool=memcheck --trace-children=yes --leak-check=full --show-leak-kinds=definite,indirect \
  --errors-for-leak-kinds=definite,indirect --error-exitcode=99 --suppressions=tests/reliability/valgrind.supp -q
.PHONY: reliability
reliability: setup-dev build
	@$(MEMCHECK) $(BUILD)/bin/ferrowick-sim run examples/*.scn --out $(BUILD)/memcheck >/dev/null && echo "memcheck: no errors and no leaks in the examples"
	@tests/leakcheck/check.sh $(BUILD)/bin/ferrowick_leak_probe $(MEMCHECK)
	@cd $(BUILD) && SOAK_EVENTS=$(SOAK_EVENTS) ctest -R SoakTest -j $(JOBS) --timeout 1800 --output-on-failure

# The fuzz targets (fuzz/): the project built with clang for libFuzzer, ASan and UBSan, each
# target run for FUZZ_SECONDS (60) over its seed corpus; a crash, hang, leak or sanitizer report
# fails. fuzz/README.md tells how to run longer.
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz: setup-dev
	@CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DFERROWICK_FUZZ=ON -DFERROWICK_TESTS=OFF >/dev/null
	@LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ASAN_OPTIONS=fast_unwind_on_malloc=0 cmake --build build-fuzz -j $(JOBS)
	@FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run.sh build-fuzz
