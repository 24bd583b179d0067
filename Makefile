# make run   : install what is missing, configure, build, start the shell
# make check : the same, then every test
JOBS ?= $(shell nproc)
RUN_DIR   := build/run
CHECK_DIR := build/check
# The test build talks to a fake service on hosts under the reserved .test domain.
TEST_SETTINGS := -DSIGNIN_BASE_URL=https://app.tavlo.test -DSERVICE_DOMAIN=tavlo.test \
                 -DSECOND_SERVICE_HOST=play.tavlo.test -DSIGNIN_SERVICE=tavlo.test.signin

.PHONY: deps run check fuzz build-run build-check clean

deps:
	@bash tools/setup-deps.sh

build-run: deps
	cmake -S . -B $(RUN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLO_TESTS=OFF
	cmake --build $(RUN_DIR) -j $(JOBS) --target tavlo-adnetwork

run: build-run
	./$(RUN_DIR)/src/tavlo-adnetwork

build-check: deps
	cmake -S . -B $(CHECK_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLO_TESTS=ON $(TEST_SETTINGS)
	cmake --build $(CHECK_DIR) -j $(JOBS)

check: build-check
	cd $(CHECK_DIR) && ctest --output-on-failure -j $(JOBS)
	JOBS=$(JOBS) bash tools/check-sanitizers.sh
	JOBS=$(JOBS) bash tools/fuzz.sh --corpus-only

# Fuzzes every reader of outside input for FUZZ_SECONDS each (default 60).
fuzz: deps
	JOBS=$(JOBS) bash tools/fuzz.sh

clean:
	rm -rf build
