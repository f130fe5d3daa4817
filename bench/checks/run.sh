#!/usr/bin/env bash
# What marking every group member's location and following protection across mounts cost.
#   bash bench/checks/run.sh [--files 1000000]
# Builds the tool, makes (once) a tree of 10,000 folders under bench/data/checks and prints the
# seconds of each step (see checks_bench.cpp).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
files=1000000
while (($#)); do
  case $1 in
    --files) files=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

PAIRWICK_BUILD_DIR=build-bench PAIRWICK_BUILD_TYPE=Release bash scripts/build.sh \
  -DPAIRWICK_BUILD_SHELL=OFF -DPAIRWICK_BUILD_TESTS=OFF -DPAIRWICK_BUILD_BENCH=ON >/dev/null
data=${PAIRWICK_BENCH_DATA:-$root/bench/data}/checks
mkdir -p "$data"
"$root/build-bench/bench/checks/checks_bench" "$data" "$files"
