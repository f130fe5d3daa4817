#!/usr/bin/env bash
# Compares pairwick-cli with jdupes, fdupes, rmlint and rdfind on generated data sets.
#   bash bench/compare/run.sh [--sets a,b,c,d] [--rounds 5] [--tools ...] [--cold] [--cold-rounds 3] [--floor]
#                             [--cli-before PATH]  (another pairwick-cli in the same rounds, as pairwick-before)
#                             [--pin CORES]  (every tool under taskset -c CORES)
# Data goes to bench/data (about 19 GB with set d, generated once); the table to the comparison section of
# docs/benchmarks.md.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

peers=(jdupes fdupes rmlint rdfind)
missing=()
for p in "${peers[@]}"; do command -v "$p" >/dev/null || missing+=("$p"); done
if ((${#missing[@]})); then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

PAIRWICK_BUILD_DIR=build-bench PAIRWICK_BUILD_TYPE=Release bash scripts/build.sh -DPAIRWICK_BUILD_SHELL=OFF -DPAIRWICK_BUILD_TESTS=OFF \
  -DPAIRWICK_BUILD_BENCH=ON >/dev/null

# The report names the command exactly as it was given.
export PAIRWICK_COMPARE_COMMAND="bash bench/compare/run.sh${*:+ $*}"

sets=a,b,c
args=()
while (($#)); do
  case $1 in
    --sets) sets=$2; shift 2 ;;
    # The walk alone plus reading the candidates, timed with bench/engine's tool.
    --floor) args+=(--engine-bench "$root/build-bench/bench/engine/engine_bench"); shift ;;
    *) args+=("$1"); shift ;;
  esac
done

data=${PAIRWICK_BENCH_DATA:-$root/bench/data}
/usr/bin/python3 bench/compare/gen.py "$data" ${sets//,/ }
/usr/bin/python3 bench/compare/compare.py --data "$data" --sets "$sets" \
  --cli "$root/build-bench/backend/cli/pairwick-cli" --report "$root/docs/benchmarks.md" "${args[@]}"
