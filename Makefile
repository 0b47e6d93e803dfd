# make run   - install what is missing, build, start the program
# make test  - install what is missing, build the sanitized test tree, run every test (CTest)
# make bench - build optimised and run the benchmarks
# make fuzz  - build the libFuzzer targets (in the address tree); make fuzz-run runs each briefly
# make demo  - build, then start the program with a simulated device in its address book;
#              with SHOTS=DIR it runs unattended under Xvfb and saves screenshots there
#
# SAN selects the test tree: address (AddressSanitizer + UBSan, the default), thread, or none.

SAN ?= address
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20
ARGS ?=
CTEST_ARGS ?=
SHOTS ?=

BUILD := build
GEN := -G Ninja
RELEASE_DIR := $(BUILD)/release
ifeq ($(SAN),none)
TEST_DIR := $(BUILD)/plain
TEST_SAN :=
else
TEST_DIR := $(BUILD)/$(SAN)
TEST_SAN := $(SAN)
endif
# Line tables only (-g1) in the test trees: reports and backtraces still name file and line,
# at a fifth less compile time than full debug information.
TEST_CONFIGURE := $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1"
# The address tree is built with clang and also holds the libFuzzer targets, so the code both
# use is compiled once.
FUZZ_DIR := $(BUILD)/address
ADDRESS_CONFIGURE := CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) $(TEST_CONFIGURE) -DVM_SANITIZE=address -DVM_FUZZ=ON
ifeq ($(SAN),address)
CONFIGURE_TEST := $(ADDRESS_CONFIGURE)
else
CONFIGURE_TEST := cmake -S . -B $(TEST_DIR) $(TEST_CONFIGURE) -DVM_SANITIZE=$(TEST_SAN)
endif

.PHONY: deps run build test bench fuzz fuzz-run clean demo

deps:
	@scripts/install-deps

$(RELEASE_DIR)/build.ninja: | deps
	cmake -S . -B $(RELEASE_DIR) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVM_BUILD_TESTS=OFF -DVM_BUILD_BENCH=ON

build: deps $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target vistamoor

run: build
	$(RELEASE_DIR)/app/vistamoor $(ARGS)

demo: build
	DEMO_SHOTS='$(SHOTS)' scripts/demo $(RELEASE_DIR)/app/vistamoor $(ARGS)

test: deps
	@[ -f $(TEST_DIR)/build.ninja ] || $(CONFIGURE_TEST)
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: deps $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	scripts/run-benchmarks $(RELEASE_DIR)

fuzz: deps
	@[ -f $(FUZZ_DIR)/build.ninja ] || $(ADDRESS_CONFIGURE)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz-targets

fuzz-run: fuzz
	scripts/run-fuzz $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
