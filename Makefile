# Front for the CMake build. `make demo` and `make test` each install what is missing,
# configure, build, then run.
BUILD_DIR := build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PLUGINS_DIR := $(or $(XDG_DATA_HOME),$(HOME)/.local/share)/Varnhold/Plugins

.PHONY: all deps configure build test demo install-plugins bench clean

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
	scripts/run-tests $(BUILD_DIR) $(JOBS)

demo: build
	@echo "== Auto reply: welcomes for newcomers, returning and anonymous users, an NG announcement =="
	$(BUILD_DIR)/bin/varnhold play examples/welcome.jsonl --plugins $(BUILD_DIR)/plugins --audio null
	@echo "== Comment filter: comment art shrunk and replaced, keep-alive after silence, a reset cycle =="
	$(BUILD_DIR)/bin/varnhold play examples/comment-filter.jsonl --plugins $(BUILD_DIR)/plugins --audio null
	@echo "== Comment log: the comments of your own program in /tmp/varnhold-comment-log/comment.xml =="
	$(BUILD_DIR)/bin/varnhold play examples/comment-log.jsonl --plugins $(BUILD_DIR)/plugins --audio null
	@cat /tmp/varnhold-comment-log/comment.xml
	@echo "== Notification: first, every and NG comments, a time you set, 3 and 1 minutes left (again after an extension) =="
	$(BUILD_DIR)/bin/varnhold play examples/notification.jsonl --plugins $(BUILD_DIR)/plugins --audio null

install-plugins: build
	mkdir -p "$(PLUGINS_DIR)"
	for p in $(BUILD_DIR)/plugins/*.plugin; do rm -rf "$(PLUGINS_DIR)/$$(basename $$p)"; cp -r "$$p" "$(PLUGINS_DIR)/"; done
	@echo "installed into $(PLUGINS_DIR)"

bench: build
	@for b in $(BUILD_DIR)/bin/*_bench; do echo "== $$b"; "$$b"; done

clean:
	rm -rf $(BUILD_DIR)
