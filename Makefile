# Front door: `make run` plays the intro, `make test` builds and runs every test.
# Both install the Debian packages the build needs when they are missing.

BUILD ?= build
# This file, wherever make is started from: a recording older than it is made again.
THIS_MAKEFILE := $(abspath $(firstword $(MAKEFILE_LIST)))
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# What building and running the programs needs: libdeflate's CRC-32 for the frame log, libsoxr to
# resample the card's output, console-setup-linux the console fonts the text mode is built from,
# python3 the build's generators, ffmpeg capture's video (make run records one without a display).
RUN_PACKAGES := cmake g++ make libsdl2-dev libpng-dev zlib1g-dev libdeflate-dev libsoxr-dev \
                console-setup-linux ffmpeg python3
# What only the tests and benchmarks need: tecnoballz-data holds the real modules the loader and
# player are tested on, xvfb and xdotool serve the live window's tests, firefox-esr runs the
# page's test mode under a second browser engine.
TEST_PACKAGES := libgtest-dev libbenchmark-dev tecnoballz-data xvfb xauth xdotool firefox-esr
# The fuzz targets are built with clang and its libFuzzer runtime.
FUZZ_PACKAGES := clang libclang-rt-14-dev
# The packages `make deps` installs when missing; other targets name their own. EXTRA_PACKAGES
# adds to the list from the command line (make deps EXTRA_PACKAGES="...").
PACKAGES := $(RUN_PACKAGES)
EXTRA_PACKAGES ?=
# apt's and dpkg's own output goes here; only its end is shown, and only when the install fails.
DEPS_LOG := $(BUILD)/deps.log

# The web page: emscripten for the build, chromium for its test. Debian's em++ finds its JavaScript
# optimiser only through NODE_PATH.
WEB_BUILD ?= build-web
WEB_PACKAGES := emscripten nodejs chromium
EMSCRIPTEN_ENV := NODE_PATH=/usr/share/nodejs

# make test, test-long and test-sanitize install every package the tests use, so there a test
# that finds one missing fails rather than skips (tests/support/needs.h reads this).
REQUIRE_ALL := export VORTANE_REQUIRE_ALL=1;

# CTest names every test as it starts and as it passes: hundreds of lines in which a failure is
# easy to miss. Only failures (with their output) and the summary are shown.
SHELL := /bin/bash
CTEST := set -o pipefail; ctest --output-on-failure -j $(JOBS)
CTEST_QUIET := grep -v -E '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +\#[0-9]+: .* +Passed +[0-9.]+ sec$$'

.PHONY: all deps test-deps fuzz-deps configure build run run-built test test-long test-sanitize fuzz bench clean web \
        format-check av-sync \
        web-deps

all: build

# The missing packages in one line, then apt quietly into the log. Through sudo the environment
# is reset, so the non-interactive front end is passed with env: a debconf question would
# otherwise wait unseen behind the log. Another apt on the machine holding its lock is waited for.
deps:
	@missing=""; for p in $(PACKAGES) $(EXTRA_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then SUDO=""; else SUDO=sudo; fi; \
	  echo "Installing Debian packages:$$missing (apt's output in $(DEPS_LOG))"; \
	  mkdir -p $(BUILD) && : > $(DEPS_LOG) || exit 1; \
	  apt="env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300"; \
	  { $$SUDO $$apt update && $$SUDO $$apt install -y $$missing; } >> $(DEPS_LOG) 2>&1; \
	  code=$$?; \
	  if [ $$code != 0 ]; then \
	    echo "Installing the packages failed with exit code $$code; the end of $(DEPS_LOG):"; \
	    tail -n 15 $(DEPS_LOG); \
	    exit $$code; \
	  fi; \
	fi

web-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(WEB_PACKAGES)"

test-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(RUN_PACKAGES) $(TEST_PACKAGES)"

fuzz-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(RUN_PACKAGES) $(FUZZ_PACKAGES)"

# emcmake names the cmake command it runs on standard error; only a failure needs it.
web: web-deps
	@out=$$($(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DVORTANE_HOST=OFF 2>&1) || { echo "$$out"; exit 1; }
	@$(EMSCRIPTEN_ENV) cmake --build $(WEB_BUILD) -j $(JOBS) -- --no-print-directory

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVORTANE_WEB_BUILD=$(abspath $(WEB_BUILD)) >/dev/null

# Make run under make would name the build directory at every step of its own sub-makes.
build: configure
	@if [ -f $(BUILD)/Makefile ]; then quiet="-- --no-print-directory"; fi; \
	cmake --build $(BUILD) -j $(JOBS) $$quiet

# Live when there is a display; otherwise (the live program then exits 1 after saying so) record
# the intro to a video instead, at capture's default H.264 960x720. Only those two programs are
# built, not the tests and benchmarks. A video newer than capture, the module and this file is
# what a new recording would give, so it is not made again; the recording gets its name only once
# it is whole, so a stopped one is never taken for it.
RUN_TARGETS := intro capture
run: configure
	@if [ -f $(BUILD)/Makefile ]; then quiet="-- --no-print-directory"; fi; \
	cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS) $$quiet
	@$(MAKE) --no-print-directory run-built

# What make run does once the programs are built.
run-built:
	@cd $(BUILD) && if ./intro; then :; else \
	  code=$$?; if [ $$code != 1 ]; then exit $$code; fi; \
	  if [ intro.mp4 -nt capture ] && [ intro.mp4 -nt VORTANE.MOD ] && [ intro.mp4 -nt $(THIS_MAKEFILE) ]; then \
	    echo "The intro is in $(BUILD)/intro.mp4 (recorded by this build before; nothing has changed since)"; \
	    exit 0; \
	  fi; \
	  echo "Recording the intro to $(BUILD)/intro.mp4 instead ..."; \
	  ./capture --video intro-recording.mp4 intro && mv -f intro-recording.mp4 intro.mp4 && \
	    echo "The intro is in $(BUILD)/intro.mp4"; \
	fi

# The web page is built too (first, so its tools are there when the tests are configured): its
# test runs it in headless Chromium against capture.
test: test-deps web build
	@cd $(BUILD) && $(REQUIRE_ALL) $(CTEST) -LE long | $(CTEST_QUIET)

# The tests that take many seconds each (whole games played through), left out of make test.
test-long: test-deps build
	@cd $(BUILD) && $(REQUIRE_ALL) $(CTEST) -L long | $(CTEST_QUIET)

test-sanitize: test-deps
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTANE_SANITIZE=ON >/dev/null
	@if [ -f build-sanitize/Makefile ]; then quiet="-- --no-print-directory"; fi; \
	cmake --build build-sanitize -j $(JOBS) $$quiet
	@cd build-sanitize && $(REQUIRE_ALL) $(CTEST) -LE "long|web" | $(CTEST_QUIET)

# Each fuzz target in turn for FUZZ_SECONDS, each with its own corpus in build-fuzz, printing
# libFuzzer's closing statistics: fuzz_loader plays every input for two seconds through the whole
# card; fuzz_ticks plays a quarter second with the card's synthesis off, at thousands of inputs a
# second.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := fuzz_loader fuzz_ticks
fuzz: fuzz-deps
	@cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DVORTANE_FUZZ=ON -DVORTANE_HOST=OFF >/dev/null
	@if [ -f build-fuzz/Makefile ]; then quiet="-- --no-print-directory"; fi; \
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS) fuzz_corpus $$quiet
	@for t in $(FUZZ_TARGETS); do \
	  work=build-fuzz/fuzz-work; [ $$t = fuzz_loader ] || work=build-fuzz/fuzz-work-$${t#fuzz_}; \
	  mkdir -p $$work; \
	  echo "== $$t for $(FUZZ_SECONDS) s"; \
	  build-fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -timeout=25 \
	    -rss_limit_mb=2048 -print_final_stats=1 $$work build-fuzz/fuzz-seeds || exit 1; \
	done

# Every tracked C++ file as .clang-format lays it out (clang-format comes with the machine's clang
# tools; Debian's package otherwise).
format-check:
	@$(MAKE) --no-print-directory deps PACKAGES="clang-format"
	@tools/check_format/check_format.sh

bench: test-deps build
	@for b in $(BUILD)/bench_*; do [ -x "$$b" ] && "$$b"; done

# The live intro's sound and picture measured through a real sound server (bench/av_sync.py).
AV_SYNC_PACKAGES := pulseaudio pulseaudio-utils ffmpeg python3-numpy xvfb xdotool
AV_SYNC_ARGS ?=
av-sync: build
	@$(MAKE) --no-print-directory deps PACKAGES="$(AV_SYNC_PACKAGES)"
	@/usr/bin/python3 bench/av_sync.py --intro $(BUILD)/intro --capture $(BUILD)/capture $(AV_SYNC_ARGS)

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz $(WEB_BUILD)
