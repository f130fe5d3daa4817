#!/usr/bin/env bash
# Verified deletion against the plain way: `cmp` of each pair, then `rm` of the copy.
#   bash bench/delete/run.sh [--pairs 8] [--mib 512] [--rounds 3]
# Each round makes fresh copies, then times both ways on them, warm (data in the page cache)
# and cold (caches dropped before each timing), alternating which goes first.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
command="bash bench/delete/run.sh${*:+ $*}"
pairs=8 mib=512 rounds=3
while (($#)); do
  case $1 in
    --pairs) pairs=$2; shift 2 ;;
    --mib) mib=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

PAIRWICK_BUILD_DIR=build-bench PAIRWICK_BUILD_TYPE=Release bash scripts/build.sh \
  -DPAIRWICK_BUILD_SHELL=OFF -DPAIRWICK_BUILD_TESTS=OFF -DPAIRWICK_BUILD_BENCH=ON >/dev/null
tool=$root/build-bench/bench/delete/delete_bench

data=${PAIRWICK_BENCH_DATA:-$root/bench/data}/delete
mkdir -p "$data/kept"
for ((i = 0; i < pairs; i++)); do
  f=$data/kept/f$i
  [[ -f $f && $(stat -c %s "$f") -eq $((mib << 20)) ]] || head -c $((mib << 20)) /dev/urandom >"$f"
done

fresh_copies() {
  rm -rf "$data/copy" && mkdir "$data/copy"
  for ((i = 0; i < pairs; i++)); do cp --reflink=never "$data/kept/f$i" "$data/copy/f$i"; done
  sync
}
drop() { sync; echo 3 >/proc/sys/vm/drop_caches; }
warm() { cat "$data"/kept/* "$data"/copy/* >/dev/null; }
plain() {
  local start end
  start=$(date +%s.%N)
  for ((i = 0; i < pairs; i++)); do cmp -s "$data/kept/f$i" "$data/copy/f$i" && rm "$data/copy/f$i"; done
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
ours() { "$tool" "$data/kept" "$data/copy"; }

declare -A times
for ((r = 0; r < rounds; r++)); do
  for cache in warm cold; do
    for way in $( ((r % 2)) && echo "plain ours" || echo "ours plain"); do
      fresh_copies
      if [[ $cache == cold ]]; then drop; else warm; fi
      times[$cache,$way]+="$($way) "
    done
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "| cache | cmp + rm (s) | pairwick verified (s) | ratio |"
echo "|---|---:|---:|---:|"
for cache in warm cold; do
  p=$(median "${times[$cache,plain]}") o=$(median "${times[$cache,ours]}")
  printf '| %s | %.2f | %.2f | %.2f |\n' "$cache" "$p" "$o" "$(echo "$o / $p" | bc -l)"
done
echo
echo "$pairs pairs of $mib MiB, median of $rounds; command: $command"
rm -rf "$data/copy"
