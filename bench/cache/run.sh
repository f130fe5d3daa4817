#!/usr/bin/env bash
# The fingerprint cache, measured:
#   1. the store: inserts and lookups of 1,000,000 keys in SQLite (the store the scan uses) and
#      in LMDB, with bytes on disk per file (cache_bench);
#   2. an unchanged tree scanned again with the cache, against the walk floor
#      `find DIR -type f -printf '%s'`, a scan without the cache and a scan that fills it.
#   bash bench/cache/run.sh [--files 200000] [--keys 1000000] [--runs 5] [--large]
# --large: every file 256 KiB (--files 4000 makes 1 GB), where reading is what a scan costs.
# Medians of warm runs, side by side in one run. The tree is made once under bench/data/cache.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
files=200000
keys=1000000
runs=5
big_every=100
while (($#)); do
  case $1 in
    --files) files=$2; shift 2 ;;
    --keys) keys=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --large) big_every=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

PAIRWICK_BUILD_DIR=build-bench PAIRWICK_BUILD_TYPE=Release bash scripts/build.sh \
  -DPAIRWICK_BUILD_SHELL=OFF -DPAIRWICK_BUILD_TESTS=OFF -DPAIRWICK_BUILD_BENCH=ON >/dev/null
cli=$root/build-bench/backend/cli/pairwick-cli
data=${PAIRWICK_BENCH_DATA:-$root/bench/data}/cache
tree=$data/tree-$files-$big_every
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== store: $keys keys =="
"$root/build-bench/bench/cache/cache_bench" "$keys" "$work/stores"

if [[ ! -d $tree ]]; then
  # Pairs of files of equal size and mostly different content, small but one in a hundred
  # (or every one, with --large) 256 KiB:
  # nearly every file is a candidate, as in a photo library of equal-sized shots.
  python3 - "$tree.part" "$files" "$big_every" <<'PY'
import os, sys
tree, n, big_every = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(n):
    folder = os.path.join(tree, f"d{i // 1000:04d}", f"e{(i // 100) % 10}")
    if i % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    body = (b"%08d" % (i // 2)) * (32768 if i % big_every == 0 else 1)
    with open(os.path.join(folder, f"f{i}"), "wb") as out:
        out.write(body)
PY
  mv "$tree.part" "$tree"
  sleep 3  # files changed in the last two seconds are never stored
fi

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
timed() {  # seconds of one run of the command
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f\n", (b - a) / 1e9}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

export XDG_CACHE_HOME=$work/xdg
find "$tree" -type f -printf '%s' >/dev/null  # warm the tree
"$cli" -q --json "$tree" >/dev/null
floor=$(for _ in $(seq "$runs"); do timed find "$tree" -type f -printf '%s'; done | median)
plain=$(for _ in $(seq "$runs"); do timed "$cli" -q --json "$tree"; done | median)
fill=$(for _ in $(seq "$runs"); do rm -rf "$XDG_CACHE_HOME"; timed "$cli" -q --cache --json "$tree"; done | median)
rescan=$(for _ in $(seq "$runs"); do timed "$cli" -q --cache --json "$tree"; done | median)
share=$("$cli" -q --cache --json "$tree" | python3 -c 'import json,sys; r=json.load(sys.stdin); print(r["filesFromCache"], r["filesFingerprinted"])')
bytes=$(du -sb "$XDG_CACHE_HOME/pairwick" | cut -f1)
stored=${share%% *}

echo "== tree: $files files, warm, median of $runs =="
printf '%-34s %8s %8s\n' "run" "seconds" "ratio"
printf '%-34s %8.3f %8s\n' "find -type f -printf '%s' (floor)" "$floor" "1.00"
printf '%-34s %8.3f %8s\n' "scan without the cache" "$plain" "$(ratio "$plain" "$floor")"
printf '%-34s %8.3f %8s\n' "scan filling the cache" "$fill" "$(ratio "$fill" "$floor")"
printf '%-34s %8.3f %8s\n' "rescan, nothing changed" "$rescan" "$(ratio "$rescan" "$floor")"
echo "fill / without: $(ratio "$fill" "$plain")   rescan / without: $(ratio "$rescan" "$plain")"
echo "from the cache: ${share/ / of } files; on disk: $bytes bytes, $(ratio "$bytes" "$stored") bytes per file"
