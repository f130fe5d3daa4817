#!/usr/bin/env bash
# The fingerprint cache, measured on real trees:
#   an unchanged tree scanned again with the cache, against the walk floor
#   `find DIR -type f -printf '%s'`, the walk alone (`engine_bench walk`), a scan without the
#   cache, a scan that fills it and two rescans after it ("again": files the fill settled by their
#   ends and the first rescan hashed whole come from the cache then); with --before CLI, the same
#   runs of another build beside.
#   bash bench/cache/run.sh [--trees a,c,million] [--runs 5] [--before CLI] [--store] [--keys N] [--cold]
# Trees: a, c and d are the compare sets under $PAIRWICK_BENCH_DATA (read, never written);
# million is bench/scale's tree of 1,000,000 mostly empty files, made under $TMPDIR (or /tmp)
# and removed at the end (PAIRWICK_CACHE_MILLION names one to use as it is instead);
# synthetic is the old 200,000-file tree of equal-sized pairs under bench/data/cache.
# --store: also the store alone, inserts and lookups of N keys in SQLite and LMDB (cache_bench).
# Warm runs, medians, the builds and runs alternating round by round; the cache lives in a
# temporary XDG_CACHE_HOME. Scans print only their summary (-m). Pin with taskset around it.
# --cold: the page cache dropped before every scan (root), and each scan's bytes read from disk
# (GNU time's %I, 512-byte blocks) printed beside its time.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
trees=a,c,million
runs=5
keys=1000000
before=
store=0
cold=0
while (($#)); do
  case $1 in
    --trees) trees=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --before) before=$(realpath "$2"); shift 2 ;;
    --store) store=1; shift ;;
    --cold) cold=1; shift ;;
    --keys) keys=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

PAIRWICK_BUILD_DIR=build-bench PAIRWICK_BUILD_TYPE=Release bash scripts/build.sh \
  -DPAIRWICK_BUILD_SHELL=OFF -DPAIRWICK_BUILD_TESTS=OFF -DPAIRWICK_BUILD_BENCH=ON >/dev/null
cli=$root/build-bench/backend/cli/pairwick-cli
walker=$root/build-bench/bench/engine/engine_bench
data=${PAIRWICK_BENCH_DATA:-$root/bench/data}
work=$(mktemp -d)
made=
cleanup() { rm -rf "$work"; if [[ -n $made ]]; then rm -rf "$made"; fi; }
trap cleanup EXIT

if ((store)); then
  echo "== store: $keys keys =="
  "$root/build-bench/bench/cache/cache_bench" "$keys" "$work/stores"
fi

tree_of() {  # sets `tree` to the folder of a named tree, made first where it is ours to make
  case $1 in
    a | c | d)
      [[ -f $data/.$1.done ]] || { echo "set $1 is not ready under $data" >&2; return 1; }
      tree=$data/$1 ;;
    million)
      if [[ -n ${PAIRWICK_CACHE_MILLION:-} ]]; then tree=$PAIRWICK_CACHE_MILLION; return; fi
      made=$(mktemp -d "${TMPDIR:-/tmp}/pairwick-cache-million-XXXXXX")
      python3 bench/scale/gen_tree.py "$made/tree" 1000000
      sync  # the tree's writeback would otherwise run under the first rounds
      sleep 3  # files changed in the last two seconds are never stored
      tree=$made/tree ;;
    synthetic)
      tree=$data/cache/tree-200000
      if [[ ! -d $tree ]]; then
        # Pairs of files of equal size and mostly different content, one in a hundred 256 KiB.
        python3 - "$tree.part" <<'PY'
import os, sys
tree = sys.argv[1]
for i in range(200000):
    folder = os.path.join(tree, f"d{i // 1000:04d}", f"e{(i // 100) % 10}")
    if i % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"f{i}"), "wb") as out:
        out.write((b"%08d" % (i // 2)) * (32768 if i % 100 == 0 else 1))
PY
        mv "$tree.part" "$tree"
        sleep 3
      fi ;;
    *) echo "unknown tree $1" >&2; return 1 ;;
  esac
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
timed() {  # seconds of one run of the command; cold, its bytes read go to $work/read-$key
  local key=$1 start end
  shift
  if ((cold)); then sync; echo 3 >/proc/sys/vm/drop_caches; fi
  start=$(date +%s%N)
  /usr/bin/time -f %I -o "$work/io" "$@" >/dev/null
  end=$(date +%s%N)
  echo $(($(tail -1 "$work/io") * 512)) >>"$work/read-$key"
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f\n", (b - a) / 1e9}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
walk_seconds() {
  if ((cold)); then sync; echo 3 >/proc/sys/vm/drop_caches; fi
  "$walker" walk "$1" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p'; }

builds=(now)
declare -A binary=([now]=$cli)
if [[ -n $before ]]; then builds+=(before); binary[before]=$before; fi

for name in ${trees//,/ }; do
  tree_of "$name"
  declare -A times=()
  find "$tree" -type f -printf '%s' >/dev/null  # warm the tree
  "$cli" -q -m "$tree" >/dev/null
  for _ in $(seq "$runs"); do
    times[find]+="$(timed find find "$tree" -type f -printf '%s') "
    times[walk]+="$(walk_seconds "$tree") "
    for build in "${builds[@]}"; do
      run=${binary[$build]}
      export XDG_CACHE_HOME=$work/xdg-$build
      times[$build-plain]+="$(timed "$build-plain" "$run" -q -m "$tree") "
      rm -rf "$XDG_CACHE_HOME"
      times[$build-fill]+="$(timed "$build-fill" "$run" -q -m --cache "$tree") "
      times[$build-rescan]+="$(timed "$build-rescan" "$run" -q -m --cache "$tree") "
      # The files the fill settled by their ends and the rescan hashed whole come from the cache now.
      times[$build-again]+="$(timed "$build-again" "$run" -q -m --cache "$tree") "
    done
  done
  med() { tr ' ' '\n' <<<"${times[$1]}" | grep . | median; }
  floor=$(med find)
  walk=$(med walk)
  echo "== $name: $tree, $( ((cold)) && echo cold || echo warm), median of $runs =="
  printf 'find -type f -printf %%s (floor) %8.3f s\n' "$floor"
  printf 'the walk alone (engine_bench)   %8.3f s  %sx find\n' "$walk" "$(ratio "$walk" "$floor")"
  printf '%-7s %8s %8s %8s %8s %12s %16s %14s %10s %14s\n' build without fill rescan again "rescan/find" "rescan/without" "fill/without" "hits" "bytes/file"
  for build in "${builds[@]}"; do
    export XDG_CACHE_HOME=$work/xdg-$build
    plain=$(med "$build-plain")
    fill=$(med "$build-fill")
    rescan=$(med "$build-rescan")
    share=$("${binary[$build]}" -q --cache --json "$tree" |
      python3 -c 'import json,sys; r=json.load(sys.stdin); print(r.get("filesFromCache", 0), r.get("filesFingerprinted", 0))')
    bytes=$(du -sb "$XDG_CACHE_HOME/pairwick" | cut -f1)
    stored=${share%% *}
    printf '%-7s %8.3f %8.3f %8.3f %8.3f %12s %16s %14s %10s %14s\n' "$build" "$plain" "$fill" "$rescan" "$(med "$build-again")" \
      "$(ratio "$rescan" "$floor")" "$(ratio "$rescan" "$plain")" "$(ratio "$fill" "$plain")" "${share/ //}" \
      "$( ((stored > 0)) && ratio "$bytes" "$stored" || echo -)"
  done
  if ((cold)); then
    gb() { median <"$work/read-$1" | awk '{printf "%.2f", $1 / 1e9}'; }
    echo "read from disk, GB (median): find $(gb find)"
    for build in "${builds[@]}"; do
      echo "  $build: without $(gb "$build-plain"), fill $(gb "$build-fill"), rescan $(gb "$build-rescan"), again $(gb "$build-again")"
    done
  fi
  rm -f "$work"/read-*
  echo "rescan with a walk at find's speed (now): $(awk -v r="$(med now-rescan)" -v w="$walk" -v f="$floor" \
    'BEGIN {printf "%.3f s, %.2fx find", r - w + f, (r - w + f) / f}')"
  unset times
  if [[ $name == million && -n $made ]]; then rm -rf "$made"; made=; fi
done
