#!/usr/bin/env bash
# Scale run: bash bench/scale/run.sh [FILES] [SCANS]
# Generates FILES (default 1,000,000) mostly empty or tiny files in a temporary folder, scans
# them once with `pairwick-cli --json` under /usr/bin/time (time, peak memory, bytes per file),
# then runs SCANS (default 10) scans in one process over a tenth of the tree and prints the
# open descriptors and resident memory after each. The tree is removed at the end.
# PAIRWICK_SCALE_TMP picks the parent folder (default: /dev/shm when it has room, else /tmp).
set -euo pipefail
cd "$(dirname "$0")/../.."
files=${1:-1000000}
scans=${2:-10}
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
trap 'echo "removing $tree"; rm -rf "$tree"' EXIT

echo "== generating $files files under $tree"
start=$(date +%s)
python3 bench/scale/gen_tree.py "$tree" "$files"
echo "generated in $(( $(date +%s) - start )) s"

echo "== one scan: pairwick-cli --json"
sync
/usr/bin/time -f '%e %M' -o "$tree.time" "$build/backend/cli/pairwick-cli" --json "$tree" >"$tree.json"
read -r seconds peak_kib <"$tree.time"
rm -f "$tree.time"
python3 - "$tree.json" "$files" "$seconds" "$peak_kib" <<'PY'
import json, sys
result = json.load(open(sys.argv[1]))
files, seconds, peak_kib = int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
print(f"files scanned   {result['totalFilesScanned']:,} (expected {files:,})")
print(f"groups          {len(result['duplicateGroups']):,}, problems {len(result['errors']):,}")
print(f"wall time       {seconds:.2f} s (scan itself {result['durationMs']:,} ms)")
print(f"peak RSS        {peak_kib / 1024:.1f} MiB = {peak_kib * 1024 / files:.0f} bytes per file")
PY
rm -f "$tree.json"

echo "== $scans scans in one process over $tree/d00"
"$build/bench/scale/scan_repeat" "$tree/d00" "$scans"
