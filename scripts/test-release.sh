#!/usr/bin/env bash
# Release stage: the programs as a release builds them (-O3), whose warnings differ from the
# test build's at -O2. The test suites already ran on the same code; here only the build must
# succeed. PAIRWICK_JOBS sets the parallel jobs (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh
jobs=${PAIRWICK_JOBS:-2}
dir=${PAIRWICK_RELEASE_BUILD_DIR:-build-release}

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPAIRWICK_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target pairwick pairwick-cli
echo "-- release build of pairwick and pairwick-cli: ok"
