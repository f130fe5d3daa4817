#!/usr/bin/env bash
# Replacing copies with hard links: `pairwick-cli --link` against `jdupes -L` on the same tree.
#   bash bench/replace/run.sh [--rounds 3] [--large 24] [--large-mib 16] [--small 1000] [--cli PATH]
#                             [--cli-before PATH]
# --cli-before PATH times another pairwick-cli (an earlier build) in the same rounds.
# The tree: LARGE files of LARGE-MIB MiB with two copies each, SMALL files of 64 KiB with one
# copy each, and as many unique files. Each round gives each tool a fresh copy of the tree
# (written just before, so warm in the page cache), alternating which goes first; both compare
# every copy byte for byte before linking it. Afterwards the tree must hold one inode per
# distinct content. The table goes to its section of docs/benchmarks.md (or $PAIRWICK_BENCH_REPORT).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
command="bash bench/replace/run.sh${*:+ $*}"
rounds=3 large=24 large_mib=16 small=1000 cli="" cli_before=""
while (($#)); do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --large) large=$2; shift 2 ;;
    --large-mib) large_mib=$2; shift 2 ;;
    --small) small=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    --cli-before) cli_before=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

command -v jdupes >/dev/null || {
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq jdupes >/dev/null
}
if [[ -z $cli ]]; then
  PAIRWICK_BUILD_DIR=build-bench PAIRWICK_BUILD_TYPE=Release bash scripts/build.sh \
    -DPAIRWICK_BUILD_SHELL=OFF -DPAIRWICK_BUILD_TESTS=OFF >/dev/null
  cli=$root/build-bench/backend/cli/pairwick-cli
fi

data=${PAIRWICK_BENCH_DATA:-$root/bench/data}/replace
source=$data/source-$large-$large_mib-$small
if [[ ! -f $source/.complete ]]; then
  rm -rf "$data" && mkdir -p "$source"
  for ((i = 0; i < large; i++)); do
    mkdir -p "$source/large/$i/a" "$source/large/$i/b" "$source/large/$i/c"
    head -c $((large_mib << 20)) /dev/urandom >"$source/large/$i/a/video.bin"
    cp "$source/large/$i/a/video.bin" "$source/large/$i/b/video.bin"
    cp "$source/large/$i/a/video.bin" "$source/large/$i/c/video copy.bin"
    head -c $((large_mib << 19)) /dev/urandom >"$source/large/$i/a/unique.bin"
  done
  for ((i = 0; i < small; i++)); do
    d=$source/small/$((i % 50))
    mkdir -p "$d" "$d/backup"
    head -c 65536 /dev/urandom >"$d/photo-$i.jpg"
    cp "$d/photo-$i.jpg" "$d/backup/photo-$i.jpg"
    head -c 65536 /dev/urandom >"$d/other-$i.jpg"
  done
  touch "$source/.complete"
fi
files=$(find "$source" -type f ! -name .complete | wc -l)
bytes=$(du -sb --exclude=.complete "$source" | cut -f1)
distinct=$((large * 2 + small * 2))

work=$data/work
run_pairwick() { PAIRWICK_LOG=warn "$cli" --link --yes "$work" >/dev/null; }
run_jdupes() { jdupes -q -r -L "$work" >/dev/null; }
run_before() { PAIRWICK_LOG=warn "$cli_before" --link --yes "$work" >/dev/null; }
tools="pairwick jdupes"
[[ -n $cli_before ]] && tools="pairwick before jdupes"
timed() {
  local tool=$1 start end
  rm -rf "$work" && cp -a "$source" "$work" && rm -f "$work/.complete" && sync
  start=$(date +%s.%N)
  "run_$tool"
  end=$(date +%s.%N)
  local inodes
  inodes=$(find "$work" -type f -printf '%i\n' | sort -u | wc -l)
  if ((inodes != distinct)); then
    echo "$tool left $inodes inodes, expected $distinct" >&2
    exit 1
  fi
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

declare -A times
for ((r = 0; r < rounds; r++)); do
  for tool in $( ((r % 2)) && tac -s' ' <<<"$tools " || echo "$tools"); do
    times[$tool]+="$(timed "$tool") "
  done
done
rm -rf "$work"

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
p=$(median "${times[pairwick]}") j=$(median "${times[jdupes]}")
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
section=$(
  echo "## Replacing copies with hard links"
  echo
  echo "Measured $(date +%F) on $(nproc) × $cpu, $(uname -sr); load average at the end $(cut -d' ' -f1-3 /proc/loadavg)."
  echo "A tree of $files files, $((bytes >> 20)) MiB: $large files of $large_mib MiB with two copies each, $small files"
  echo "of 64 KiB with one copy each, and as many unique files. Each round gives each tool a fresh copy"
  echo "of the tree, written just before (warm page cache), alternating which tool goes first; both"
  echo "compare every copy byte for byte before linking it, and each run must leave one inode per"
  echo "distinct content ($distinct). Median of $rounds rounds. pairwick hashes every candidate whole"
  echo "with MD5 before comparing (jdupes: xxHash64, a first block first); both then pay one link and"
  echo "one rename in the copy's folder per copy, which on a journaling file system is most of a"
  echo "small file's time."
  echo
  echo "Command: \`$command\`"
  echo
  echo "Versions: $(jdupes -v | head -1); $("$cli" --version)"
  echo
  echo "| tool | command | wall (s) | pairwick ÷ tool |"
  echo "|---|---|---:|---:|"
  printf '| pairwick | `pairwick-cli --link --yes TREE` | %.2f | 1.00 |\n' "$p"
  if [[ -n $cli_before ]]; then
    b=$(median "${times[before]}")
    printf '| pairwick, earlier build | `pairwick-cli --link --yes TREE` | %.2f | %.3f |\n' "$b" \
      "$(awk -v p="$p" -v b="$b" 'BEGIN { print p / b }')"
  fi
  printf '| jdupes | `jdupes -q -r -L TREE` | %.2f | %.2f |\n' "$j" "$(awk -v p="$p" -v j="$j" 'BEGIN { print p / j }')"
)
echo "$section"
SECTION="$section" python3 bench/write_section.py "${PAIRWICK_BENCH_REPORT:-$root/docs/benchmarks.md}"
