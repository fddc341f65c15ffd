# The one entry point: make test, make run, make bench, make fuzz.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
FUZZ_SECONDS ?= 60

.PHONY: all deps configure build test test-asan run bench fuzz format clean
.PHONY: build-release
RELEASE_BUILD ?= build-release

all: build

deps:
	@tools/deps/install-debian.sh
	@tools/deps/page-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# CI also runs the core and os tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 600
ifneq ($(CI),)
	$(MAKE) test-asan
endif

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZUMREK_SANITIZE=address,undefined -DZUMREK_DESKTOP=OFF $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure -L 'core|os' --timeout 900

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUMREK_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	tools/fuzz/run-all.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Formats every C++ source of the repository with its .clang-format.
format: deps
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
	rm -rf $(RELEASE_BUILD)

# The shipping program as a release build makes it (release flavour, Release mode), with the dev
# trust inputs given as its inputs; CI builds it once so that it cannot break unnoticed.
build-release: deps
	cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUMREK_FLAVOUR=release \
	  -C dev/release-inputs.cmake $(CMAKE_ARGS)
	cmake --build $(RELEASE_BUILD) -j $(JOBS) --target zumrek-setup

# The installer in a throwaway world under the build tree: its own XDG folders and emulated
# machine state, so the real home is never touched. Around it, demo-server publishes a release
# of the stand-in launcher dev/demo-launcher.sh, signed with the dev key, serves it from a local
# HTTPS content server on 127.0.0.1 and registers a stand-in GTA V folder; the server stops when
# the window closes or on Ctrl+C. DEMO_VERSION=x.y.z publishes that version, DEMO_KEEP=1 keeps
# the world of the last run (so a newer version shows as an update), DEMO_OFFLINE=1 serves
# nothing, DEMO_INSTALLED=x.y.z starts with a stand-in launcher image of that version installed
# and publishes DEMO_VERSION as such an image too. Without a display it runs under xvfb-run. The
# web view's cache lives beside the world, kept from run to run. Only the program and the demo's
# tool are built.
DEMO_VERSION ?= 1.0.0
DEMO_TARGETS = zumrek-setup demo-server
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	@world=$(abspath $(BUILD))/run-world; cache=$(abspath $(BUILD))/run-cache; $(if $(DEMO_KEEP),,rm -rf $$world;) \
	  mkdir -p $$world/data/applications $$world/config $$cache $$world/state $$world/os-state $$world/content; \
	  echo "world: $$world"; \
	  XDG_DATA_HOME=$$world/data XDG_CONFIG_HOME=$$world/config XDG_CACHE_HOME=$$cache \
	  XDG_STATE_HOME=$$world/state ZUMREK_OS_STATE=$$world/os-state \
	  $(BUILD)/tools/demo-server/demo-server $(if $(DEMO_OFFLINE),--offline) $(if $(DEMO_INSTALLED),--installed $(DEMO_INSTALLED)) \
	    --release $(DEMO_VERSION) dev/demo-launcher.sh \
	    $$world/content "$$world/games/Grand Theft Auto V" -- $(if $(DISPLAY),,xvfb-run -a) $(BUILD)/desktop/zumrek-setup

# Every benchmark of the project, each beside its anchor, printed as ratios.
bench: build
	bench/run.sh $(BUILD)
