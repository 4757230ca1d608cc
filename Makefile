# make run   - set up this machine, build, and open the app on its demo defaults
# make test  - set up this machine, build, and run every test (also under
#              ThreadSanitizer and AddressSanitizer)
# make bench - benchmarks (not part of make test)
# make deb   - build the Debian package build/zezaduv58_<version>_<arch>.deb
# make deb-check - install that package into this machine, try it, remove it
# make fuzz  - every fuzz target under libFuzzer for FUZZ_SECONDS each
#              (not part of make test, which replays the kept corpora)

BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

# Every test runs under ThreadSanitizer except those labelled nosan (WebKit,
# the window, the package, the chaos run: programs that are not built with
# it) and these: GTK and the desktop bus (uninstrumented GLib worker threads
# only produce noise), and the single-threaded megabyte run through every
# text helper (AddressSanitizer runs it; here it would only cost minutes).
# Keyring tests run: scripts/tsan.supp ignores the calls made inside the
# uninstrumented GLib, GIO and libsecret.
TSAN_EXCLUDE = ^(FileManagerReveal|GtkClipboard|AdversarialText)\.

FUZZ_SECONDS ?= 60

.PHONY: chaos all deps configure build test test-plain test-tsan test-asan run run-real bench deb deb-check fuzz format clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: test-plain test-tsan test-asan

test-plain: build
	@scripts/run-tests $(BUILD)

test-tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZZ_SANITIZER=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	@scripts/run-tests build-tsan -LE nosan -E '$(TSAN_EXCLUDE)'

test-asan: deps
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZZ_SANITIZER=address >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@scripts/run-tests build-asan -LE nosan

run: build
	@scripts/run-demo $(BUILD)

run-real: build
	@scripts/run-demo $(BUILD) --real

bench: build
	@scripts/run-bench $(BUILD)

deb: build
	@scripts/make-deb $(BUILD)

deb-check: deb
	@scripts/deb-check $(BUILD)

fuzz: deps
	@scripts/run-fuzz $(FUZZ_SECONDS)

chaos: build
	@$(BUILD)/tests/chaos/zz_money_chaos --installs $(or $(INSTALLS),200)

format:
	@find src tests testing bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build build-tsan build-asan build-fuzz
