# Two commands on a fresh machine:  make run   and   make test
BUILD ?= build
CMAKE_FLAGS ?=
SIZE_MIB ?= 1024

.PHONY: all build run test unit e2e bench install clean

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD)

run: build
	$(BUILD)/korvane

test: build
	ctest --test-dir $(BUILD) --output-on-failure --timeout 600

unit: build
	ctest --test-dir $(BUILD) --output-on-failure -L unit

e2e: build
	ctest --test-dir $(BUILD) --output-on-failure -L e2e

bench: build
	bash bench/run.sh $(BUILD) $(SIZE_MIB)

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD)
