# make example: build everything and run the program on the example network.
# make test:    build and run every test, plain and under the sanitizers
#               (the runs with several threads also under ThreadSanitizer).
JOBS ?= $(shell nproc)
# What ThreadSanitizer runs: the runs with several threads, each compared
# with the serial run (but not the tests of bounded memory: its shadow
# memory would count too).
TSAN_TESTS = Parallel|Crafted|CrossStation|Fixture|FuzzReplay|\.j4$$
TSAN_EXCLUDED = LongSpan|EndlessLine

.PHONY: example test build build-asan build-tsan deps clean

deps:
	@scripts/deps

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DWOLB2_SANITIZE=ON -DWOLB2_BENCH=OFF >/dev/null
	cmake --build build-asan -j $(JOBS)

build-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWOLB2_TSAN=ON -DWOLB2_BENCH=OFF >/dev/null
	cmake --build build-tsan -j $(JOBS)

example: build
	scripts/run-example

test: build build-asan build-tsan
	ctest --test-dir build --output-on-failure -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)
	ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)' -E '$(TSAN_EXCLUDED)'

clean:
	rm -rf build build-asan build-tsan
