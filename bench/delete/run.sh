#!/usr/bin/env bash
# Verified deletion against the plain way: `cmp` of each pair, then `rm` of the copy.
#   bash bench/delete/run.sh [--pairs 8] [--mib 512] [--kib N] [--rounds 3] [--before SOURCE]
# Each round makes fresh copies, then times both ways on them, warm (data in the page cache)
# and cold (caches dropped before each timing), alternating which goes first. --kib sizes the
# files in KiB instead (many small pairs show the cost per file); --before SOURCE also times the
# same tool built from another source tree (an earlier commit's `git archive`) in the same rounds.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
command="bash bench/delete/run.sh${*:+ $*}"
pairs=8 mib=512 kib="" rounds=3 before=""
while (($#)); do
  case $1 in
    --pairs) pairs=$2; shift 2 ;;
    --mib) mib=$2; shift 2 ;;
    --kib) kib=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --before) before=$(cd "$2" && pwd); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

PAIRWICK_BUILD_DIR=build-bench PAIRWICK_BUILD_TYPE=Release bash scripts/build.sh \
  -DPAIRWICK_BUILD_SHELL=OFF -DPAIRWICK_BUILD_TESTS=OFF -DPAIRWICK_BUILD_BENCH=ON >/dev/null
tool=$root/build-bench/bench/delete/delete_bench
if [[ -n $before ]]; then
  (cd "$before" && PAIRWICK_BUILD_DIR=build-bench PAIRWICK_BUILD_TYPE=Release bash scripts/build.sh \
    -DPAIRWICK_BUILD_SHELL=OFF -DPAIRWICK_BUILD_TESTS=OFF -DPAIRWICK_BUILD_BENCH=ON >/dev/null)
  tool_before=$before/build-bench/bench/delete/delete_bench
fi
bytes=$((mib << 20))
[[ -n $kib ]] && bytes=$((kib << 10))

data=${PAIRWICK_BENCH_DATA:-$root/bench/data}/delete
mkdir -p "$data/kept"
for ((i = 0; i < pairs; i++)); do
  f=$data/kept/f$i
  [[ -f $f && $(stat -c %s "$f") -eq $bytes ]] || head -c "$bytes" /dev/urandom >"$f"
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
before() { "$tool_before" "$data/kept" "$data/copy"; }
ways="ours plain"
[[ -n $before ]] && ways="ours before plain"

declare -A times
for ((r = 0; r < rounds; r++)); do
  for cache in warm cold; do
    for way in $( ((r % 2)) && tac -s' ' <<<"$ways " || echo "$ways"); do
      fresh_copies
      if [[ $cache == cold ]]; then drop; else warm; fi
      times[$cache,$way]+="$($way) "
    done
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
if [[ -n $before ]]; then
  echo "| cache | cmp + rm (s) | pairwick before (s) | pairwick verified (s) | ratio to cmp + rm | after ÷ before |"
  echo "|---|---:|---:|---:|---:|---:|"
else
  echo "| cache | cmp + rm (s) | pairwick verified (s) | ratio |"
  echo "|---|---:|---:|---:|"
fi
for cache in warm cold; do
  p=$(median "${times[$cache,plain]}") o=$(median "${times[$cache,ours]}")
  if [[ -n $before ]]; then
    b=$(median "${times[$cache,before]}")
    printf '| %s | %.3f | %.3f | %.3f | %.2f | %.3f |\n' "$cache" "$p" "$b" "$o" "$(echo "$o / $p" | bc -l)" "$(echo "$o / $b" | bc -l)"
  else
    printf '| %s | %.2f | %.2f | %.2f |\n' "$cache" "$p" "$o" "$(echo "$o / $p" | bc -l)"
  fi
done
echo
size="$mib MiB"
[[ -n $kib ]] && size="$kib KiB"
echo "$pairs pairs of $size, median of $rounds; command: $command"
rm -rf "$data/copy"
