# Entry points: `make test` sets the machine up, builds with warnings as errors and runs every test.
PRESET ?= debug
JOBS ?= $(shell nproc)
BUILD_DIR := build/$(PRESET)
# Paths relative to the checkout, so that clones share one compiler cache.
export CCACHE_BASEDIR := $(CURDIR)
# Debug info would otherwise put the checkout folder into every cache key.
export CCACHE_NOHASHDIR := 1
# Sources compiled over a precompiled header: the header's macros and a .gch made moments before
# (a fresh clone) must not keep the cache from serving them.
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: all bootstrap configure build test asan release fuzz clean run

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	cmake --preset $(PRESET) -DSOVRI_WERROR=ON

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

# Builds only the program and what it links, then starts it (debug build). The build folder is
# configured once; after that the build itself configures again when a CMakeLists.txt changes.
run: $(BUILD_DIR)/build.ninja
	cmake --build --preset $(PRESET) -j $(JOBS) --target sovri
	$(BUILD_DIR)/app/sovri

$(BUILD_DIR)/build.ninja:
	@scripts/bootstrap
	cmake --preset $(PRESET) -DSOVRI_WERROR=ON

asan:
	$(MAKE) test PRESET=asan

release:
	$(MAKE) build PRESET=release

# libFuzzer targets built by clang in build/fuzz, each run for FUZZ_SECONDS.
FUZZ_SECONDS ?= 30
fuzz: bootstrap
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz

clean:
	rm -rf build
