# Entry points: `make test` sets the machine up, builds with warnings as errors and runs every test.
PRESET ?= debug
JOBS ?= $(shell nproc)
# Paths relative to the checkout, so that clones share one compiler cache.
export CCACHE_BASEDIR := $(CURDIR)
# Debug info would otherwise put the checkout folder into every cache key.
export CCACHE_NOHASHDIR := 1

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

# Builds and starts the program (debug build).
run: build
	build/$(PRESET)/app/sovri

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
