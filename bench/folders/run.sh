#!/usr/bin/env bash
# What finding folders that are copies costs a scan, beside a step it already pays.
#   bash bench/folders/run.sh [FILES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
PAIRWICK_BUILD_DIR=build-bench PAIRWICK_BUILD_TYPE=Release bash scripts/build.sh \
  -DPAIRWICK_BUILD_SHELL=OFF -DPAIRWICK_BUILD_TESTS=OFF -DPAIRWICK_BUILD_BENCH=ON >/dev/null
build-bench/bench/folders/folders_bench "$@"
