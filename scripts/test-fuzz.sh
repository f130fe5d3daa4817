#!/usr/bin/env bash
# Fuzz stage: builds the libFuzzer targets of tests/fuzz with clang and runs each for a few
# seconds from a copy of its committed seed corpus (the repository is never written).
# Longer runs by hand: PAIRWICK_FUZZ_SECONDS=300 bash scripts/test-fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${PAIRWICK_FUZZ_SECONDS:-10}
build=${PAIRWICK_FUZZ_BUILD_DIR:-build-fuzz}
clang=${PAIRWICK_FUZZ_CXX:-clang++-14}

if ! command -v "$clang" >/dev/null; then
  echo "fuzz stage needs $clang (apt-get install clang-14 libclang-rt-14-dev)" >&2
  exit 1
fi
cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$clang" >/dev/null
cmake --build "$build" -j "${PAIRWICK_JOBS:-2}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in command_args log_filter extension saved_result; do
  echo "-- fuzz_$target: ${seconds}s"
  mkdir -p "$work/$target" "$work/$target-artifacts"
  cp tests/fuzz/corpus/$target/* "$work/$target/"
  # The last lines carry the totals: executions, coverage (cov:) and corpus size.
  if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1 \
      "$build/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$work/$target-artifacts/" "$work/$target" >"$work/$target.log" 2>&1; then
    tail -n 60 "$work/$target.log"
    echo "fuzz_$target found a failing input:" >&2
    for artifact in "$work/$target-artifacts"/*; do
      [[ -f $artifact ]] && { echo "$artifact:"; od -c "$artifact" | head -20; } >&2
    done
    exit 1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE|^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/$target.log" || tail -n 3 "$work/$target.log"
done
