#!/usr/bin/env bash
# Cores: warm scans on two pinned cores against every core, this build and another side by side.
#   bash bench/cores/run.sh --before CLI [--pin 4,5] [--rounds 7] [--million] [DIR...]
# For each DIR (default: sets a-d of PAIRWICK_BENCH_DATA, or bench/data, and /usr), one untimed
# scan warms the page cache, then each round runs `pairwick-cli --json DIR` four times: the other
# build and this one, under `taskset -c PIN` and unpinned. --million also makes bench/scale's
# tree of a million mostly empty files under /tmp and removes it at the end. Prints a table row per
# folder, build and core count: the medians of wall, user and system seconds.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

before=
pin=4,5
rounds=7
million=0
dirs=()
while (($#)); do
  case $1 in
    --before) before=$2; shift 2 ;;
    --pin) pin=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --million) million=1; shift ;;
    *) dirs+=("$1"); shift ;;
  esac
done
[[ -n $before ]] || { echo "usage: $0 --before CLI [--pin CORES] [--rounds N] [--million] [DIR...]" >&2; exit 2; }

PAIRWICK_BUILD_DIR=build-bench PAIRWICK_BUILD_TYPE=Release bash scripts/build.sh -DPAIRWICK_BUILD_SHELL=OFF -DPAIRWICK_BUILD_TESTS=OFF \
  -DPAIRWICK_BUILD_BENCH=ON >/dev/null
after=$root/build-bench/backend/cli/pairwick-cli

if ((${#dirs[@]} == 0)); then
  data=${PAIRWICK_BENCH_DATA:-$root/bench/data}
  dirs=("$data/a" "$data/b" "$data/c" "$data/d" /usr)
fi
work=$(mktemp -d /tmp/pairwick-cores-XXXXXX)
trap 'rm -rf "$work"' EXIT
if ((million)); then
  python3 bench/scale/gen_tree.py "$work/million" 1000000
  dirs+=("$work/million")
fi

for dir in "${dirs[@]}"; do
  times=$work/times
  : >"$times"
  "$before" --json "$dir" >/dev/null 2>&1 || true
  "$after" --json "$dir" >/dev/null 2>&1 || true
  for ((r = 0; r < rounds; r++)); do
    for cores in pinned all; do
      for build in before after; do
        cli=$before
        [[ $build == after ]] && cli=$after
        run=("$cli")
        [[ $cores == pinned ]] && run=(taskset -c "$pin" "$cli")
        /usr/bin/time -f "$build $cores %e %U %S" -a -o "$times" "${run[@]}" --json "$dir" >/dev/null 2>&1 || true
      done
    done
  done
  name=$dir
  [[ $dir == "$work/million" ]] && name="a million files"
  python3 - "$times" "$name" "$pin" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    build, cores, *figures = line.split()
    rows.setdefault((build, cores), []).append([float(f) for f in figures])
for build in ("before", "after"):
    for cores in ("pinned", "all"):
        runs = rows.get((build, cores), [])
        if not runs:
            continue
        wall, user, system = (statistics.median(r[i] for r in runs) for i in range(3))
        label = f"2 (taskset -c {sys.argv[3]})" if cores == "pinned" else "all"
        print(f"| {sys.argv[2]} | {build} | {label} | {wall:.2f} | {user:.2f} | {system:.2f} | {len(runs)} |")
PY
done
