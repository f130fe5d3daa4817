#!/usr/bin/env bash
# Moving small duplicates to the trash and undoing it, and the command line against `gio trash`.
#   bash bench/trash/run.sh [--files 2000] [--rounds 5] [--prebuilt BUILD_DIR]
# In process: delete_files to the trash (checked against the kept copies, as the window sends
# it), then restore_files with the entries it returned. Command line: pairwick-cli's trash
# cleanup of a fresh tree (scan and checks included) against `gio trash` of the same copies,
# alternating which goes first. The trash is a private one under the data folder. Also prints
# what taking and releasing the one-at-a-time lock costs.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
command="bash bench/trash/run.sh${*:+ $*}"
files=2000 rounds=5 build=
while (($#)); do
  case $1 in
    --files) files=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --prebuilt) build=$(realpath "$2"); shift 2 ;;  # a build made with PAIRWICK_BUILD_BENCH=ON
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

if [[ -z $build ]]; then
  build=$root/build-bench
  PAIRWICK_BUILD_DIR=build-bench PAIRWICK_BUILD_TYPE=Release bash scripts/build.sh \
    -DPAIRWICK_BUILD_SHELL=OFF -DPAIRWICK_BUILD_TESTS=OFF -DPAIRWICK_BUILD_BENCH=ON >/dev/null
fi
tool=$build/bench/trash/trash_bench
cli=$build/backend/cli/pairwick-cli
# The command line's arguments for a trash cleanup that keeps the copy under k/ (shortest path).
cli_args=(--delete --trash --yes --keep shortest)

data=${PAIRWICK_BENCH_DATA:-$root/bench/data}/trash
export XDG_DATA_HOME=$data/share GIO_USE_VFS=local
rm -rf "$data" && mkdir -p "$data/tree/k" "$XDG_DATA_HOME"
for ((i = 0; i < files; i++)); do printf 'small duplicate %d\n' "$i" >"$data/tree/k/f$i"; done

fresh_copies() {
  rm -rf "$data/tree/copies" "$XDG_DATA_HOME/Trash" && cp -r "$data/tree/k" "$data/tree/copies"
  sync
}
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
ours() { seconds "$cli" "${cli_args[@]}" "$data/tree"; }
gio_trash() { seconds bash -c 'cd "$1" && exec gio trash -- *' _ "$data/tree/copies"; }

declare -A times
for ((r = 0; r < rounds; r++)); do
  fresh_copies
  while read -r what value; do times[$what]+="$value "; done < <("$tool" "$data/tree/k" "$data/tree/copies")
  for way in $( ((r % 2)) && echo "gio_trash ours" || echo "ours gio_trash"); do
    fresh_copies
    times[$way]+="$($way) "
    [[ $(ls "$data/tree/copies" | wc -l) -eq 0 ]] || { echo "$way left copies behind" >&2; exit 1; }
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "| step | seconds |"
echo "|---|---:|"
printf '| delete_files to the trash | %.3f |\n' "$(median "${times[trash]}")"
printf '| restore_files with entries | %.3f |\n' "$(median "${times[restore]}")"
g=$(median "${times[gio_trash]}") o=$(median "${times[ours]}")
printf '| gio trash | %.3f |\n' "$g"
printf '| pairwick-cli %s | %.3f |\n' "${cli_args[*]}" "$o"
printf '| ratio | %.2f |\n' "$(echo "$o / $g" | bc -l)"
printf '\nlock: %s microseconds per take and release\n' "$(median "${times[lock]}")"
echo "$files files, median of $rounds; command: $command"
rm -rf "$data"
