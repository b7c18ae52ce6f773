BUILD_DIR ?= build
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

package: deps build
	cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR)
