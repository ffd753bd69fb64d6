# The two commands a newcomer needs: `make run` and `make test`. Both install what they need.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: deps configure build test run package format bench clean windows windows-configure \
	windows-package fuzz

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@bash scripts/run-tests $(BUILD)

# Only what the demo runs: the panel and the stand-in bot, not the tests.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target quillon-control botsim
	@bash scripts/run-demo $(BUILD)

# The .deb of the panel (CPack), in $(BUILD).
package: build
	@cmake --build $(BUILD) --target package

bench: deps
	@bash bench/run

# Every fuzz target (fuzz/) built with clang and run for FUZZ_SECONDS each from its seed corpus;
# prints each one's executions per second and coverage. A crash fails and shows its input.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) CMAKE_FLAGS="$(CMAKE_FLAGS)" bash scripts/run-fuzz $(FUZZ_BUILD)

format: configure
	@cmake --build $(BUILD) --target format

# Windows, proven here: cross-builds the panel and Bot.exe with mingw-w64 and stages the Windows
# application folder, packs what a Windows user downloads, and runs the Windows tests and
# end-to-end scenarios under wine, the packages' among them. Installs what it needs
# (scripts/install-windows-deps).
WINDOWS_BUILD ?= build-win
windows-configure:
	@bash scripts/install-windows-deps
	@cmake -S . -B $(WINDOWS_BUILD) -G Ninja --toolchain cmake/toolchain-mingw64.cmake \
		-DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

# The portable ZIP and the per-user installer, in $(WINDOWS_BUILD) (CPack), and beside them a ZIP
# of the unstripped program files for crash reports. Builds only what they hold, not the tests.
windows-package: windows-configure
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target windows-app windows-unstripped
	@cd $(WINDOWS_BUILD) && cpack

windows: deps windows-package
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	@bash scripts/run-windows-tests $(WINDOWS_BUILD)

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD) $(FUZZ_BUILD)
