#!/usr/bin/env bash
# Sanitizer stage: AddressSanitizer + UndefinedBehaviorSanitizer over every backend test, then
# ThreadSanitizer over the tests that run code on several threads. Any report fails the stage.
# Builds without the GTK shell (the end-to-end tests exercise it), at -O1 with line tables only.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh
jobs=${PAIRWICK_JOBS:-2}

configure() {
  local dir=$1 kind=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DPAIRWICK_BUILD_SHELL=OFF -DPAIRWICK_BUILD_TESTS=ON -DPAIRWICK_SANITIZE="$kind" "$@" >/dev/null
}

echo "-- address + undefined: all backend tests"
configure build-asan address
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "-- thread: concurrency tests"
# No suppressions: the hasher runs on plain threads of its own (hasher.cpp, for_each_index), so
# every hand-over the tests cross is visible.
# The hasher, the progress throttle, the scan state and cancellation, the dispatcher's runtime,
# deletions beside a running scan, hashing beside the walk, paths made and dropped on
# different threads, and the fingerprint cache's reading and writing threads.
concurrency='(^|/)(HashFilesParallel|ProgressReporter|StartScan|CancelScan|CancelledScan|DispatcherTest|DispatcherLifetime|ConcurrentFaults|HashingBesideWalk|CompactText|FingerprintCache|FingerprintStore|ScanWithCache)\.'
# Only the files of these tests are compiled (the engine's hasher, ends, fault and compact text
# tests; the commands' scan, dispatcher and fault tests; the cache's tests whole): keep
# PAIRWICK_THREAD_TESTS_ONLY's lists in step.
configure build-tsan thread -DPAIRWICK_THREAD_TESTS_ONLY=ON
cmake --build build-tsan -j "$jobs" --target engine_tests pairwick_commands_tests pairwick_cache_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R "$concurrency" --no-tests=error
