# Front for the CMake build. `make demo` and `make test` each install what is missing,
# configure, build, then run.
BUILD_DIR := build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build test demo install-plugins bench fuzz clean asan tsan tsan-threads

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja: | deps
	cmake --preset default

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	scripts/check-format
	scripts/check-host-rooms
	scripts/run-tests $(BUILD_DIR) $(JOBS)

# The suite under the sanitizers, each in a build folder of its own (build-asan, build-tsan):
# AddressSanitizer with UndefinedBehaviorSanitizer, and ThreadSanitizer. Suppressions and
# options: testing/sanitizers/. `make tsan TESTS="host_tests platform_tests"` builds and runs
# only the named test programs (and what they load).
TESTS ?=
# The tests whose code runs on several threads (the comment thread, timer queues, sound
# completions, the sound server's loop): CI runs these under ThreadSanitizer.
THREAD_TESTS := sievelets_thread_tests sievelets_play_tests platform_tests host_tests host_core_tests \
	audio_devices_test sound_player_test speech_engine_tests speech_audio_tests \
	aquestalk_tests process_launcher_tests notification_thread_tests learning_dictionary_thread_tests \
	speech_pipeline_tests main_window_tests reservation_thread_tests bridge_tests
empty :=
space := $(empty) $(empty)

asan tsan: deps
	cmake --preset $@ > /dev/null
	cmake --build build-$@ -j $(JOBS) $(if $(TESTS),--target $(TESTS))
	scripts/run-tests build-$@ $(JOBS) $(if $(TESTS),-R '^($(subst $(space),|,$(strip $(TESTS))))$$')

tsan-threads:
	$(MAKE) tsan TESTS="$(THREAD_TESTS)"

# Every example in a temporary profile of its own (printed, removed after): the user's
# settings and files are never touched. scripts/demo says more.
demo: build
	@scripts/demo $(BUILD_DIR)

install-plugins: build
	scripts/install-plugins $(BUILD_DIR)

bench: build
	@for b in $(BUILD_DIR)/bin/*_bench; do echo "== $$b"; "$$b"; done

# The libFuzzer programs (build-fuzz/), each for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
fuzz: deps
	JOBS=$(JOBS) scripts/run-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan build-fuzz
