# make example: build everything and run the program on the example network.
# make test:    build and run every test, plain and under the sanitizers.
JOBS ?= $(shell nproc)

.PHONY: example test build build-asan deps clean

deps:
	@scripts/deps

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DWOLB2_SANITIZE=ON -DWOLB2_BENCH=OFF >/dev/null
	cmake --build build-asan -j $(JOBS)

example: build
	scripts/run-example

test: build build-asan
	ctest --test-dir build --output-on-failure -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-asan
