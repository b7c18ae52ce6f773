BUILD_DIR ?= build
# The package is built apart, from a release configuration, so that build/ stays as it is.
RELEASE_DIR ?= build-release
JOBS ?= $(shell nproc)

.PHONY: deps build run check bench fuzz install package clean

deps:
	./scripts/deps.sh

build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: deps build
	./$(BUILD_DIR)/tarnwell

check: deps build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: deps build
	./bench/run.sh $(BUILD_DIR)

fuzz: deps
	./scripts/fuzz.sh

install: build
	cmake --install $(BUILD_DIR)

package: deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target tarnwell tarnwell_grpc
	cd $(RELEASE_DIR) && cpack -G DEB -B $(abspath $(BUILD_DIR))

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR)
