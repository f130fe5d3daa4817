#!/usr/bin/env bash
# Scale run: bash bench/scale/run.sh [--cli-before PATH] [--rounds N] [FILES] [SCANS]
# Generates FILES (default 1,000,000) mostly empty or tiny files in a temporary folder, scans
# them with `pairwick-cli --json` under /usr/bin/time (time, peak memory, bytes per file; the
# median of N rounds, default 1), then runs SCANS (default 10) scans in one process over a
# tenth of the tree and prints the open descriptors and resident memory after each. The tree is
# removed at the end. --cli-before PATH scans with another pairwick-cli (an earlier build) in
# the same rounds, alternating which goes first, and adds its row and the ratios.
# PAIRWICK_SCALE_TMP picks the parent folder (default: /dev/shm when it has room, else /tmp).
set -euo pipefail
cd "$(dirname "$0")/../.."
cli_before="" rounds=1 positional=()
while (($#)); do
  case $1 in
    --cli-before) cli_before=$(realpath "$2"); shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) positional+=("$1"); shift ;;
  esac
done
files=${positional[0]:-1000000}
scans=${positional[1]:-10}
build=${PAIRWICK_BENCH_BUILD_DIR:-build-rel}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${PAIRWICK_BUILD_TYPE:-Release}" -DPAIRWICK_BUILD_SHELL=OFF \
  -DPAIRWICK_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target pairwick-cli scan_repeat >/dev/null

parent=${PAIRWICK_SCALE_TMP:-}
if [[ -z $parent ]]; then
  # About 1 KiB of tmpfs per empty file (inode and name).
  free_kib=$(df -k --output=avail /dev/shm 2>/dev/null | tail -1 || echo 0)
  if (( free_kib > files * 2 )); then parent=/dev/shm; else parent=${TMPDIR:-/tmp}; fi
fi
tree=$(mktemp -d "$parent/pairwick-scale-XXXXXX")
trap 'echo "removing $tree"; rm -rf "$tree" "$tree.time" "$tree.json" "$tree.rows"' EXIT

echo "== generating $files files under $tree"
start=$(date +%s)
python3 bench/scale/gen_tree.py "$tree" "$files"
echo "generated in $(( $(date +%s) - start )) s"

echo "== scans: pairwick-cli --json, $rounds round(s)"
tools=(pairwick)
[[ -n $cli_before ]] && tools+=(before)
cli_of() { if [[ $1 == before ]]; then echo "$cli_before"; else echo "$build/backend/cli/pairwick-cli"; fi; }
for ((round = 0; round < rounds; round++)); do
  order=("${tools[@]}")
  (( round % 2 == 1 && ${#tools[@]} == 2 )) && order=(before pairwick)
  for tool in "${order[@]}"; do
    sync
    /usr/bin/time -f '%e %M' -o "$tree.time" "$(cli_of "$tool")" --json "$tree" >"$tree.json"
    python3 - "$tree.json" "$tree.time" "$tool" >>"$tree.rows" <<'PY'
import json, sys
result = json.load(open(sys.argv[1]))
seconds, peak_kib = open(sys.argv[2]).read().split()
print(sys.argv[3], result['totalFilesScanned'], len(result['duplicateGroups']), len(result['errors']),
      seconds, result['durationMs'], peak_kib)
PY
  done
done
rm -f "$tree.time" "$tree.json"
python3 - "$tree.rows" "$files" <<'PY'
import statistics, sys
rows, files = {}, int(sys.argv[2])
for line in open(sys.argv[1]):
    tool, scanned, groups, problems, seconds, ms, peak = line.split()
    rows.setdefault(tool, []).append((int(scanned), int(groups), int(problems), float(seconds), int(ms), int(peak)))
print(f"files {files:,}; medians of {len(rows['pairwick'])} round(s)")
print("| build | files scanned | groups | problems | wall (s) | the scan itself (s) | peak RSS (MiB) | bytes per file |")
print("|---|---:|---:|---:|---:|---:|---:|---:|")
medians = {}
for tool in [t for t in ("before", "pairwick") if t in rows]:
    r = rows[tool]
    wall = statistics.median(x[3] for x in r)
    ms = statistics.median(x[4] for x in r)
    peak = statistics.median(x[5] for x in r)
    medians[tool] = (wall, peak)
    print(f"| {tool} | {r[0][0]:,} | {r[0][1]:,} | {r[0][2]:,} | {wall:.2f} | {ms / 1000:.2f} | {peak / 1024:.1f} | "
          f"{peak * 1024 / files:.0f} |")
if "before" in medians:
    wall, peak = medians["pairwick"]
    print(f"after / before: wall {wall / medians['before'][0]:.2f}, peak {peak / medians['before'][1]:.2f}")
PY
rm -f "$tree.rows"

echo "== $scans scans in one process over $tree/d00"
"$build/bench/scale/scan_repeat" "$tree/d00" "$scans"
