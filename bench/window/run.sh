#!/usr/bin/env bash
# The window at scale against pairwick-cli on the same trees, in the real window under Xvfb:
#   bash bench/window/run.sh [--groups 50000,200000] [--rounds 3] [--million] [--baseline DIR]
# Trees of pairs of tiny files are generated once under bench/data/window (PAIRWICK_BENCH_DATA
# moves it); --million adds bench/scale's million-file tree. --baseline names another build tree
# (for example a copy of build/ made before a change), whose window is measured in the same
# rounds, each row then given twice: before and after. Uses the build in
# ${PAIRWICK_BUILD_DIR:-build} (scripts/build.sh) and writes the table to the Window section of
# docs/benchmarks.md, or to PAIRWICK_WINDOW_REPORT (bench/window/measure.mjs says what is measured).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
export PAIRWICK_WINDOW_COMMAND="bash bench/window/run.sh${*:+ $*}"

groups=50000,200000
rounds=3
million=""
baseline=""
while (($#)); do
  case $1 in
    --groups) groups=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --million) million=1; shift ;;
    --baseline) baseline=$(realpath "$2")/backend/shell/pairwick; shift 2 ;;
    *) echo "usage: bash bench/window/run.sh [--groups N,...] [--rounds N] [--million] [--baseline DIR]"; exit 2 ;;
  esac
done

build=${PAIRWICK_BUILD_DIR:-build}
cli=$root/$build/backend/cli/pairwick-cli
if [[ ! -x $cli || ! -x $root/$build/backend/shell/pairwick ]]; then
  echo "window bench: build first with scripts/build.sh ($build)"
  exit 1
fi
if [[ -n $baseline && ! -x $baseline ]]; then
  echo "window bench: no baseline program at $baseline"
  exit 1
fi

data=${PAIRWICK_BENCH_DATA:-$root/bench/data}/window
mkdir -p "$data"
trees=()
for n in ${groups//,/ }; do
  dir=$data/pairs$n
  if [[ ! -e $dir.done ]]; then
    echo "== generating $n pairs under $dir"
    rm -rf "$dir"
    python3 bench/window/gen_pairs.py "$dir" "$n"
    touch "$dir.done"
  fi
  trees+=("$n:$dir")
done
if [[ -n $million ]]; then
  dir=$data/million
  if [[ ! -e $dir.done ]]; then
    echo "== generating a million files under $dir"
    rm -rf "$dir"
    python3 bench/scale/gen_tree.py "$dir" 1000000
    touch "$dir.done"
  fi
  million=$dir
fi

# The window's debug lines say how long the result took to write and cut (measure.mjs reads them).
PAIRWICK_LOG=${PAIRWICK_LOG:-info,pairwick_lib=debug} \
  PAIRWICK_WINDOW_BASELINE="$baseline" PAIRWICK_WINDOW_TREES="${trees[*]}" PAIRWICK_WINDOW_MILLION="$million" PAIRWICK_WINDOW_ROUNDS="$rounds" \
  PAIRWICK_WINDOW_CLI="$cli" PAIRWICK_WINDOW_REPORT="${PAIRWICK_WINDOW_REPORT:-$root/docs/benchmarks.md}" \
  PAIRWICK_E2E_RUN=bench/window/measure.mjs bash scripts/test-e2e.sh
