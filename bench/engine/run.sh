#!/usr/bin/env bash
# Engine benchmark: bash bench/engine/run.sh [runs]
# Generates the trees under bench/data/engine once (about 5 GB and a million empty files), builds
# the benchmark tool in release mode and prints the report: the walk against find, hashing
# against OpenSSL's single-stream MD5 times the number of cores, and peak memory per file.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-5}
build=${PAIRWICK_BENCH_BUILD_DIR:-build-engine-bench}
data=bench/data/engine
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPAIRWICK_BUILD_SHELL=OFF -DPAIRWICK_BUILD_TESTS=OFF \
  -DPAIRWICK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target engine_bench >/dev/null
python3 bench/engine/gen.py "$data"
python3 bench/engine/measure.py "$build/bench/engine/engine_bench" "$data" "$runs"
