# Genorra: `make run` starts the application, `make test` builds and runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Without debug information, here as in CI: a first build compiles and links much less, and CI and
# developers share compiler cache entries. `make BUILD_TYPE=RelWithDebInfo` builds for a debugger.
BUILD_TYPE ?= Release

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) > $(BUILD_DIR).configure.log 2>&1 \
		|| (cat $(BUILD_DIR).configure.log; exit 1)

# What `build` makes: CI adds `benchmarks`, so that they are compiled (not run) and cannot rot unseen.
BUILD_TARGETS ?= all

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target $(BUILD_TARGETS)

run: build
	@if [ -x $(BUILD_DIR)/app/genorra ]; then \
		exec $(BUILD_DIR)/app/genorra; \
	else \
		echo "The Genorra application is not built yet: only its libraries and tests exist so far."; \
		exit 1; \
	fi

# One CTest run, under a virtual X server when some tests need a display: the display tests share the
# cores with the others instead of waiting for them. Every other test program picks the offscreen
# platform itself. No test reaches the desktop's session bus and keyring (nor starts a bus on demand),
# except CI's throwaway one (GENORRA_TEST_KEYRING).
test: build
	@cd $(BUILD_DIR) && if [ -z "$$GENORRA_TEST_KEYRING" ]; then export DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-session-bus; fi; \
	if ctest -N -L display | grep -q "Total Tests: [1-9]"; then \
		xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j $(JOBS) --timeout 900; \
	else \
		QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 900; \
	fi

bench: build
	@cmake --build $(BUILD_DIR) --target benchmarks -j $(JOBS)
	@for b in $(BUILD_DIR)/bench/*/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] && echo "== $$b" && "$$b"; done

clean:
	@rm -rf $(BUILD_DIR) $(BUILD_DIR).configure.log
