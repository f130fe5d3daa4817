#!/usr/bin/env bash
# The lane kernels against OpenSSL's single-stream MD5, in memory: bash bench/md5/run.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${PAIRWICK_BENCH_BUILD_DIR:-build-bench-md5}
cmake -S bench/md5 -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 >/dev/null
"$build/pairwick_md5_bench" "$@"
