# After the packages (.ci/install-deps, as root):  make run   and   make test
BUILD ?= build
CMAKE_FLAGS ?=
SIZE_MIB ?= 1024
# make run starts korvane in DIR: by default a demo folder of sample documents.
DEMO := $(BUILD)/demo
DIR ?= $(DEMO)
PREFIX ?= /usr/local

SAMPLES := $(wildcard tests/fixtures/corpus/*.WS tests/fixtures/corpus/*.TXT)

.PHONY: all build program deps run test unit e2e bench install deb clean

all: build

deps:
	sh .ci/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD)

program: $(BUILD)/build.ninja
	cmake --build $(BUILD) --target korvane

$(DEMO)/%: tests/fixtures/corpus/%
	@mkdir -p $(@D)
	cp $< $@

run: program $(if $(filter $(DEMO),$(DIR)),$(SAMPLES:tests/fixtures/corpus/%=$(DEMO)/%))
	cd '$(DIR)' && exec '$(abspath $(BUILD))/korvane'

test: build
	ctest --test-dir $(BUILD) --output-on-failure --timeout 600

unit: build
	ctest --test-dir $(BUILD) --output-on-failure -L unit

e2e: build
	ctest --test-dir $(BUILD) --output-on-failure -L e2e

bench: build
	bash bench/run.sh $(BUILD) $(SIZE_MIB)

# What is installed and packaged: the two programs, their manual pages, the
# bash completion, and the copyright file and changelog.
INSTALLED := korvane korvane-convert man_pages package_docs

install: $(BUILD)/build.ninja
	cmake --build $(BUILD) --target $(INSTALLED)
	cmake --install $(BUILD) --prefix '$(PREFIX)' --strip

deb: $(BUILD)/build.ninja
	cmake --build $(BUILD) --target $(INSTALLED)
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
