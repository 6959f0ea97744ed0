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
# player are tested on, xvfb, xdotool and x11-apps (xwd, a grab of the screen) serve the live
# window's tests, firefox-esr runs the page's test mode under a second browser engine.
TEST_PACKAGES := libgtest-dev libbenchmark-dev tecnoballz-data xvfb xauth xdotool x11-apps \
                 firefox-esr
# The arm64 build: Debian's cross compiler, the libraries the build links in their arm64 builds
# (multiarch: the architecture is added to dpkg first), and qemu-user to run the tests.
ARM64_BUILD ?= build-arm64
ARM64_PACKAGES := g++-aarch64-linux-gnu qemu-user libpng-dev:arm64 zlib1g-dev:arm64 \
                  libdeflate-dev:arm64 libsoxr-dev:arm64 libsdl2-dev:arm64 libgtest-dev:arm64
# The Debian package: CPack's DEB generator runs dpkg-shlibdeps (dpkg-dev) and file; lintian,
# desktop-file-validate and appstreamcli check what it made.
PACKAGE_PACKAGES := dpkg-dev file lintian desktop-file-utils appstream
# The sanitizer build and the fuzz targets are built with clang, with its sanitizer and libFuzzer
# runtimes.
FUZZ_PACKAGES := clang libclang-rt-14-dev
# The packages `make deps` installs when missing; other targets name their own. EXTRA_PACKAGES
# adds to the list from the command line (make deps EXTRA_PACKAGES="...").
PACKAGES := $(RUN_PACKAGES)
EXTRA_PACKAGES ?=
# apt's and dpkg's own output goes here; only its end is shown, and only when the install fails.
DEPS_LOG := $(BUILD)/deps.log

# The web page: emscripten for the build, chromium for its test. The page's files are in
# $(WEB_BUILD)/site, alone: the folder to serve. Debian's em++ finds its JavaScript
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
        format-check package test-novector arm64-deps build-arm64 test-arm64 test-arm64-golden av-sync \
        web-deps

all: build

# apt's locks: the package lists' (apt-get update takes it) and dpkg's (the install). Another apt
# on the machine (a fresh cloud machine runs one at boot) is waited for up to APT_LOCK_WAIT
# seconds, with a line naming the lock: apt's own DPkg::Lock::Timeout covers dpkg's locks only.
# A lock is held when /proc/locks has a lock on its device and inode (no tool that may be missing
# yet is needed to tell). APT_GET and APT_LOCKS are there for the test of the wait.
APT_LOCKS ?= /var/lib/apt/lists/lock /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock
APT_LOCK_WAIT ?= 300
APT_GET ?= apt-get

# The missing packages in one line, then apt quietly into the log. Through sudo the environment
# is reset, so the non-interactive front end is passed with env: a debconf question would
# otherwise wait unseen behind the log. A lock taken between the look and apt's own start makes
# apt-get update fail at once: it is tried again while the wait lasts.
deps:
	@missing=""; for p in $(PACKAGES) $(EXTRA_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then SUDO=""; else SUDO=sudo; fi; \
	  echo "Installing Debian packages:$$missing (apt's output in $(DEPS_LOG))"; \
	  mkdir -p $(BUILD) && : > $(DEPS_LOG) || exit 1; \
	  start=$$(date +%s); \
	  held() { for f in $(APT_LOCKS); do \
	    id=$$(stat -L -c '%Hd %Ld %i' "$$f" 2>/dev/null) || continue; \
	    set -- $$id; grep -q " $$(printf '%02x:%02x:%s' $$1 $$2 $$3) " /proc/locks && { echo "$$f"; return 0; }; \
	  done; return 1; }; \
	  waitlocks() { said=""; while f=$$(held); do \
	    [ "$$said" = "$$f" ] || { echo "Waiting for another apt or dpkg to let go of $$f (up to $(APT_LOCK_WAIT) s)"; said=$$f; }; \
	    [ $$(( $$(date +%s) - start )) -lt $(APT_LOCK_WAIT) ] || { echo "$$f is still held after $(APT_LOCK_WAIT) s"; return 1; }; \
	    sleep 1; \
	  done; }; \
	  apt="env DEBIAN_FRONTEND=noninteractive $(APT_GET) -o DPkg::Lock::Timeout=$(APT_LOCK_WAIT)"; \
	  while :; do \
	    waitlocks || exit 1; \
	    $$SUDO $$apt update >> $(DEPS_LOG) 2>&1; code=$$?; \
	    [ $$code != 0 ] && tail -n 5 $(DEPS_LOG) | grep -q "Could not get lock" && \
	      [ $$(( $$(date +%s) - start )) -lt $(APT_LOCK_WAIT) ] || break; \
	    sleep 1; \
	  done; \
	  if [ $$code = 0 ]; then waitlocks || exit 1; $$SUDO $$apt install -y $$missing >> $(DEPS_LOG) 2>&1; code=$$?; fi; \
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
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVORTANE_WEB_BUILD=$(abspath $(WEB_BUILD))/site >/dev/null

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

# The sanitizer build, with clang, at -O1 with line tables only: the reports keep their file and
# line. clang takes a third less processor time than GCC to build it (some 460 against 670
# seconds here), and the suite runs as fast under either.
# A folder an earlier GCC build left is built anew: CMake would drop its cache for the new
# compiler, and with it the options given here, and build without the sanitizers.
SANITIZE_FLAGS := -O1 -g1 -DNDEBUG
test-sanitize:
	@$(MAKE) --no-print-directory deps PACKAGES="$(RUN_PACKAGES) $(TEST_PACKAGES) $(FUZZ_PACKAGES)"
	@if [ -f build-sanitize/CMakeCache.txt ] && \
	  ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$$' build-sanitize/CMakeCache.txt; then \
	  echo "build-sanitize was built with another compiler: building it anew with clang"; \
	  rm -rf build-sanitize; \
	fi
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTANE_SANITIZE=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(SANITIZE_FLAGS)" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(SANITIZE_FLAGS)" >/dev/null
	@if [ -f build-sanitize/Makefile ]; then quiet="-- --no-print-directory"; fi; \
	cmake --build build-sanitize -j $(JOBS) $$quiet
	@cd build-sanitize && $(REQUIRE_ALL) $(CTEST) -LE "long|web" | $(CTEST_QUIET)

# The Debian package of the Release build, in $(BUILD), checked by lintian (which warns when it
# runs as root: that line is left out), desktop-file-validate and appstreamcli.
package: build
	@$(MAKE) --no-print-directory deps PACKAGES="$(RUN_PACKAGES) $(PACKAGE_PACKAGES)"
	@cd $(BUILD) && rm -f vortane_*.deb && out=$$(cpack -G DEB 2>&1) || { echo "$$out"; exit 1; }
	@deb=$$(ls $(BUILD)/vortane_*.deb) && echo "$$deb" && \
	  { lintian --tag-display-limit 0 "$$deb" 2>&1 | grep -v "running with root privileges"; true; } && \
	  desktop-file-validate dist/*.desktop && \
	  appstreamcli validate --no-net dist/*.metainfo.xml

# Every test on the plain loops alone: a build with no processor-specific kernel in it.
test-novector: test-deps
	@cmake -S . -B build-novector -DCMAKE_BUILD_TYPE=Release -DVORTANE_VECTOR=OFF >/dev/null
	@if [ -f build-novector/Makefile ]; then quiet="-- --no-print-directory"; fi; \
	cmake --build build-novector -j $(JOBS) $$quiet
	@cd build-novector && $(REQUIRE_ALL) $(CTEST) -LE "long|web" | $(CTEST_QUIET)

# The arm64 build, its tests run under qemu-user; a test that starts a program as a process of
# its own starts it through a script that runs it under qemu (CMakeLists.txt). Left out: the
# page's tests, which want the native build's page, and in ARM64_SKIP two tests that copy a
# program elsewhere to see what it finds beside itself (the copy of the script still starts the
# program in the build folder), a live game whose keys are timed against the wall clock, which
# the emulated window does not keep, and the window's presents counted against a display's
# refreshes, which it cannot keep up with either. test-arm64-golden builds and runs only the golden
# outputs, for CI.
ARM64_SKIP := CaptureIntroModule.NoneAnywhereSaysSoInOneLineAndRunsSilent|LiveSmoke.IntroFindsItsModuleBesideItselfOrSaysItHasNone|LiveControls.AGameWithPausesStepsAndASeekBackReplaysToItsFrameLog|live_presented
arm64-deps:
	@dpkg --print-foreign-architectures | grep -qx arm64 || { \
	  if [ "$$(id -u)" = 0 ]; then SUDO=""; else SUDO=sudo; fi; $$SUDO dpkg --add-architecture arm64; }
	@$(MAKE) --no-print-directory deps PACKAGES="$(ARM64_PACKAGES) $(TEST_PACKAGES)"

build-arm64: arm64-deps
	@cmake -S . -B $(ARM64_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/aarch64-linux-gnu.cmake) >/dev/null
	@if [ -f $(ARM64_BUILD)/Makefile ]; then quiet="-- --no-print-directory"; fi; \
	cmake --build $(ARM64_BUILD) -j $(JOBS) $$quiet

test-arm64: build-arm64
	@cd $(ARM64_BUILD) && $(REQUIRE_ALL) $(CTEST) -LE "long|web" -E "$(ARM64_SKIP)" | $(CTEST_QUIET)

test-arm64-golden: arm64-deps
	@cmake -S . -B $(ARM64_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/aarch64-linux-gnu.cmake) >/dev/null
	@if [ -f $(ARM64_BUILD)/Makefile ]; then quiet="-- --no-print-directory"; fi; \
	cmake --build $(ARM64_BUILD) -j $(JOBS) --target test_golden $$quiet
	@cd $(ARM64_BUILD) && $(REQUIRE_ALL) $(CTEST) -R "^Golden\." | $(CTEST_QUIET)

# Each fuzz target with its own corpus in build-fuzz and its seeds, printing libFuzzer's closing
# statistics. FUZZ_SECONDS is the time of all the targets' runs together, shared out by each
# target's weight: the player's two targets get a third each, the four readers of a user's input
# (key script files, places, capture's option table, modplay's module header and info screen) a
# twelfth each, which at their tens of thousands of inputs a second is plenty. fuzz_loader plays
# every input for two seconds through the whole card; fuzz_ticks plays a quarter second with the
# card's synthesis off, at thousands of inputs a second. Each target runs on one core, so FUZZ_JOBS
# of them run at once, the heaviest first; each one's output is shown whole when it ends.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)
FUZZ_TARGETS := fuzz_loader:4 fuzz_ticks:4 fuzz_key_script:1 fuzz_position:1 fuzz_capture_options:1 \
                fuzz_module_info:2
FUZZ_NAMES := $(foreach t,$(FUZZ_TARGETS),$(firstword $(subst :, ,$(t))))
$(foreach t,$(FUZZ_TARGETS),$(eval FUZZ_WEIGHT_$(firstword $(subst :, ,$(t))) := $(lastword $(subst :, ,$(t)))))
FUZZ_TOTAL_WEIGHT = $(shell echo $$(( $(foreach t,$(FUZZ_NAMES),$(FUZZ_WEIGHT_$(t)) +) 0 )))
FUZZ_HEAVIEST_FIRST = $(shell printf '%s\n' $(FUZZ_TARGETS) | sort -s -t: -k2,2nr | cut -d: -f1)
# Each target's seeds beside the corpus: the generated modules, the hostile fixtures, and files of
# our own for the text inputs (a session's real recordings among the key scripts).
FUZZ_SEEDS_fuzz_loader := build-fuzz/fuzz-seeds tests/fixtures/hostile
FUZZ_SEEDS_fuzz_ticks := build-fuzz/fuzz-seeds tests/fixtures/hostile
FUZZ_SEEDS_fuzz_module_info := build-fuzz/fuzz-seeds tests/fixtures/hostile
FUZZ_SEEDS_fuzz_key_script := fuzz/seeds/key_script
FUZZ_SEEDS_fuzz_position := fuzz/seeds/position
FUZZ_SEEDS_fuzz_capture_options := fuzz/seeds/capture_options
# The targets at -O2 with line tables only: a report names its file and line, and the build takes
# less processor time than with full debug information.
FUZZ_FLAGS := -O2 -g1 -DNDEBUG
fuzz: fuzz-deps
	@cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DVORTANE_FUZZ=ON -DVORTANE_HOST=ON -DVORTANE_LIVE=OFF \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(FUZZ_FLAGS)" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(FUZZ_FLAGS)" >/dev/null
	@if [ -f build-fuzz/Makefile ]; then quiet="-- --no-print-directory"; fi; \
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_NAMES) fuzz_corpus $$quiet
	@$(MAKE) --no-print-directory -f $(THIS_MAKEFILE) -j $(FUZZ_JOBS) -O \
	  $(addprefix fuzz-run-,$(FUZZ_HEAVIEST_FIRST))

# One target's share of the run (at least a second), in a make of its own started by fuzz. An
# input that crashes it is written to build-fuzz/, out of the tree.
fuzz-run-%:
	@t=$*; work=build-fuzz/fuzz-work; [ $$t = fuzz_loader ] || work=build-fuzz/fuzz-work-$${t#fuzz_}; \
	mkdir -p $$work; secs=$$(( $(FUZZ_SECONDS) * $(FUZZ_WEIGHT_$*) / $(FUZZ_TOTAL_WEIGHT) )); \
	[ $$secs -ge 1 ] || secs=1; \
	echo "== $$t for $$secs s"; \
	build-fuzz/$$t -max_total_time=$$secs -max_len=8192 -timeout=25 -rss_limit_mb=2048 \
	  -artifact_prefix=build-fuzz/ -print_final_stats=1 $$work $(FUZZ_SEEDS_$*)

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
	rm -rf $(BUILD) build-sanitize build-fuzz build-novector $(ARM64_BUILD) $(WEB_BUILD)
