# Two entry points: `make run` (build and play) and `make test` (build and pass the tests).
PRESET ?= default
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)
ARGS ?=
# Extra configure options, e.g. CMAKE_ARGS=-DSKYPUTT_WERROR=ON (as CI builds).
CMAKE_ARGS ?=

.PHONY: deps configure build run test test-asan test-tsan fuzz bench web test-web clean

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) $(CMAKE_ARGS) >/dev/null
	@ln -sf $(BUILD_DIR)/compile_commands.json compile_commands.json

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Windowed when a display exists; otherwise a headless run.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		$(BUILD_DIR)/apps/skyputt/skyputt $(ARGS); \
	else \
		echo "no display found: running headless" >&2; \
		$(BUILD_DIR)/apps/skyputt/skyputt --headless --frames 600 $(ARGS); \
	fi

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

# The whole test suite under the address and undefined-behaviour sanitizers (build/asan). The
# tests that open an OpenGL context (the window, screenshots, the screenshot tour, the contact
# sheets of the content report) run without the leak checker: the system's GL driver keeps
# allocations until exit and is unloaded before the checker can name it. The whole-content check
# replays every course; the plain build runs it, and under the sanitizers it would take an hour.
ASAN_GL_TESTS := ^(Window|WindowGles|WindowPlacement|StageScreenshot|TourTool)\.|^GenToolTest\.ContentReportDrawsTheCurve$$|^skyputt_screenshot$$
ASAN_SKIP := ^content_check$$
test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build build/asan -j $(JOBS)
	@cd build/asan && export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 && \
		ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) --timeout 1200 -E '$(ASAN_GL_TESTS)|$(ASAN_SKIP)' && \
		ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS) --timeout 1200 -R '$(ASAN_GL_TESTS)'

# The test suite under the thread sanitizer (build/tsan): the render bands, the HTTP and services
# clients and the server run threads. The system's GL driver is not instrumented; its internals
# are suppressed in tests/support/tsan.supp.
test-tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build build/tsan -j $(JOBS)
	@cd build/tsan && TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/support/tsan.supp" \
		ctest --output-on-failure -j $(JOBS) --timeout 1200 -E '$(ASAN_SKIP)'

# libFuzzer targets (clang) run for FUZZ_SECONDS each on corpora seeded from the shipped data.
FUZZ_SECONDS ?= 10
fuzz: deps
	@cmake --preset fuzz $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run.sh

# The browser build (Emscripten, WebAssembly and WebGL 2) into build/web: index.html, skyputt.js,
# skyputt.wasm, skyputt.data, and skyputt-check.* (the content check, started by the same page).
# Serve the folder over HTTP to play; scripts/web-run runs it headless.
export NODE_PATH ?= /usr/share/nodejs
# Emscripten checks its own set-up at every call unless it can record that it did (Debian's cache
# folder is read-only): once here, then skipped.
web:
	@scripts/install-web-deps
	@emcc --check >/dev/null 2>&1 || { emcc --check; exit 1; }
	@EMCC_SKIP_SANITY_CHECK=1 cmake --preset web >/dev/null
	@EMCC_SKIP_SANITY_CHECK=1 cmake --build build/web -j $(JOBS)

# The browser build in headless Chromium against the desktop build: boot, scripted putts with the
# same dumps, a touch drag, progress kept over a reload, a viewport change; the committed
# solutions and shot files and desktop-recorded replays played in the browser; the golden table.
test-web: web build
	@tests/web/run-all

bench: build
	@$(BUILD_DIR)/tools/skyputt-tool/skyputt-tool bench all

clean:
	rm -rf build compile_commands.json
