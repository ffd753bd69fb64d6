# The two commands a newcomer needs: `make run` and `make test`. Both install what they need.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: deps configure build test run format bench clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@bash scripts/run-tests $(BUILD)

run: build
	@bash scripts/run-demo $(BUILD)

bench: deps
	@bash bench/run

format: configure
	@cmake --build $(BUILD) --target format

clean:
	rm -rf $(BUILD)
