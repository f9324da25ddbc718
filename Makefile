# Convenience wrapper around CMake.
#   make run    build and run gadrin on the example data
#   make test   build and run every test, normally and under ASan + UBSan
#   make bench  build the benchmarks
#   make fuzz   build the fuzz targets with clang and run each for FUZZ_SECONDS

JOBS ?= 2
FUZZ_SECONDS ?= 60

.PHONY: all deps deps-test build run test test-normal test-sanitize bench fuzz clean

all: build

# Debian packages the build needs, installed when missing.
deps:
	scripts/install_deps.sh

deps-test:
	scripts/install_deps.sh --tests

# A user build: warnings stay warnings, and tests and benchmarks are skipped
# when their libraries are missing.
build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGADRIN_WERROR=OFF -DGADRIN_REQUIRE_TESTS=OFF
	cmake --build build -j $(JOBS)

# Builds only the program it runs: no tests, no benchmarks.
run: deps
	cmake -S . -B build-run -DCMAKE_BUILD_TYPE=Release -DGADRIN_WERROR=OFF -DGADRIN_TESTS=OFF -DGADRIN_BENCH=OFF
	cmake --build build-run -j $(JOBS) --target gadrin
	./build-run/gadrin examples/seq.txt -pexamples/pop.txt -d1 -b100 -s7

test: deps-test test-normal test-sanitize

# The test command is strict: warnings are errors, and GoogleTest and Google
# Benchmark must be there.
STRICT = -DGADRIN_WERROR=ON -DGADRIN_REQUIRE_TESTS=ON

test-normal: deps-test
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release $(STRICT)
	cmake --build build -j $(JOBS)
	ctest --test-dir build --output-on-failure

test-sanitize: deps-test
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGADRIN_SANITIZE=ON -DGADRIN_BENCH=OFF $(STRICT)
	cmake --build build-sanitize -j $(JOBS)
	ctest --test-dir build-sanitize --output-on-failure

bench: build
	./build/bench/gadrin_bench

fuzz:
	JOBS=$(JOBS) fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-run build-sanitize
