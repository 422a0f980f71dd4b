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

demo: build
	@echo "== Auto reply: welcomes for newcomers, returning and anonymous users, an NG announcement =="
	$(BUILD_DIR)/bin/varnhold play examples/welcome.jsonl --plugins $(BUILD_DIR)/plugins --audio null
	@echo "== Comment filter: comment art shrunk and replaced, keep-alive after silence, a reset cycle =="
	$(BUILD_DIR)/bin/varnhold play examples/comment-filter.jsonl --plugins $(BUILD_DIR)/plugins --audio null
	@echo "== Comment log: the comments of your own program in ~/.local/share/Varnhold/comment-log/comment.xml =="
	$(BUILD_DIR)/bin/varnhold play examples/comment-log.jsonl --plugins $(BUILD_DIR)/plugins --audio null
	@cat "$(HOME)/.local/share/Varnhold/comment-log/comment.xml"
	@echo "== Notification: first, every and NG comments, a time you set, 3 and 1 minutes left (again after an extension) =="
	$(BUILD_DIR)/bin/varnhold play examples/notification.jsonl --plugins $(BUILD_DIR)/plugins --audio null
	@echo "== Speech: comments read aloud by speaker class, a word taught and forgotten, a URL left out (with a dictionary of its own) =="
	@export XDG_DATA_HOME=$$(mktemp -d); trap 'rm -rf "$$XDG_DATA_HOME"' EXIT; \
	if $(BUILD_DIR)/bin/varnhold devices > /dev/null 2>&1; then \
		$(BUILD_DIR)/bin/varnhold play examples/speech.jsonl --plugins $(BUILD_DIR)/plugins; \
	else \
		echo "(no sound server runs: playing on the null backend, nothing is heard)"; \
		$(BUILD_DIR)/bin/varnhold play examples/speech.jsonl --plugins $(BUILD_DIR)/plugins --audio null; \
	fi
	@echo "== Reservation: a series started, then continued twice, on a fake live service (announcements, the next programs, their pages) =="
	@test -x $(BUILD_DIR)/bin/fake-live-service || { echo "(fake-live-service is built with the tests: VARNHOLD_BUILD_TESTS=ON)"; exit 1; }
	@dir=$$(mktemp -d) && trap 'kill $$pid 2>/dev/null; rm -rf "$$dir"' EXIT && mkfifo "$$dir/address" && \
	{ $(BUILD_DIR)/bin/fake-live-service --cookies-folder "$$dir" > "$$dir/address" 2> /dev/null < /dev/null & pid=$$!; } && \
	read url domain < "$$dir/address" && \
	$(BUILD_DIR)/bin/varnhold play examples/reservation.jsonl --plugins $(BUILD_DIR)/plugins --audio null \
		--service "$$url" --service-domain "$$domain" --cookies "$$dir/cookies.txt"
	@echo "== Live: a short broadcast on a fake live service, connected to; Rejoinly welcomes, Scrollcast logs to a folder of its own =="
	@dir=$$(mktemp -d) && trap 'kill $$pid 2>/dev/null; rm -rf "$$dir"' EXIT && mkfifo "$$dir/address" && \
	{ $(BUILD_DIR)/bin/fake-live-service --live --cookies-folder "$$dir" > "$$dir/address" 2> /dev/null < /dev/null & pid=$$!; } && \
	read url domain < "$$dir/address" && \
	export HOME="$$dir/home" XDG_CONFIG_HOME="$$dir/home/.config" XDG_DATA_HOME="$$dir/home/.local/share" && \
	mkdir -p "$$dir/plugins" "$$XDG_CONFIG_HOME/Varnhold" "$$dir/log" && \
	printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict><key>ScrollcastScrollcastPath</key><string>%s</string></dict></plist>\n' \
		"$$dir/log" > "$$XDG_CONFIG_HOME/Varnhold/Varnhold.plist" && \
	for p in Rejoinly Scrollcast; do ln -s "$$PWD/$(BUILD_DIR)/plugins/$$p.plugin" "$$dir/plugins/"; done && \
	$(BUILD_DIR)/bin/varnhold connect lv9001 --plugins "$$dir/plugins" --audio null \
		--service "$$url" --service-domain "$$domain" --cookies "$$dir/cookies.txt" && \
	cat "$$dir/log/comment.xml"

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
