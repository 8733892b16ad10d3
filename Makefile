# make example: build everything and run the program on the example network.
# make test:    check the layout, the layers and clang-tidy's findings, and
#               build (warnings as errors) and run every test, plain and
#               under the sanitizers (the runs with several threads also
#               under ThreadSanitizer).
JOBS ?= $(shell nproc)
# Further options for the builds' configuration; make test adds -Werror.
CONFIGURE ?=
# What ThreadSanitizer runs: the runs with several threads, each compared
# with the serial run (but not the tests of bounded memory: its shadow
# memory would count too, and reserves more address space than any limit
# allows).
TSAN_TESTS = Parallel|Crafted|CrossStation|Fixture|FuzzReplay|\.j4$$
TSAN_EXCLUDED = LongSpan|EndlessLine|MemoryLimit

.PHONY: example test build build-asan build-tsan deps checks tidy clean

deps:
	@scripts/deps

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON $(CONFIGURE) >/dev/null
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DWOLB2_SANITIZE=ON -DWOLB2_BENCH=OFF $(CONFIGURE) >/dev/null
	cmake --build build-asan -j $(JOBS)

build-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWOLB2_TSAN=ON -DWOLB2_BENCH=OFF $(CONFIGURE) >/dev/null
	cmake --build build-tsan -j $(JOBS)

example: build
	scripts/run-example

# The quick checks of the sources, before anything is built.
checks: deps
	scripts/check-format
	scripts/check-layers

# clang-tidy over every file the plain build compiles.
tidy: build
	JOBS=$(JOBS) scripts/check-tidy build

test: CONFIGURE += -DWOLB2_WERROR=ON
test: checks build build-asan build-tsan
	ctest --test-dir build --output-on-failure -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)
	ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)' -E '$(TSAN_EXCLUDED)'
	JOBS=$(JOBS) scripts/check-tidy build

clean:
	rm -rf build build-asan build-tsan
