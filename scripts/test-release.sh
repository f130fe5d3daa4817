#!/usr/bin/env bash
# Release stage: the programs as a release builds them (-O3), whose warnings differ from those
# at -O2. The test suites already ran on the same code; here only the build must
# succeed. PAIRWICK_JOBS sets the parallel jobs (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh
jobs=${PAIRWICK_JOBS:-2}
dir=${PAIRWICK_RELEASE_BUILD_DIR:-build-release}

# The test build is a Release build unless PAIRWICK_BUILD_TYPE said otherwise: then every target
# has already been built at -O3, tests included, and there is nothing more to check.
test_build=${PAIRWICK_BUILD_DIR:-build}
if grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$test_build/CMakeCache.txt" 2>/dev/null; then
  echo "-- $test_build is a release build: pairwick, pairwick-cli and the tests built at -O3"
  exit 0
fi

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPAIRWICK_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target pairwick pairwick-cli
echo "-- release build of pairwick and pairwick-cli: ok"
