#!/usr/bin/env bash
# Duplicate finders on a simulated 7200 rpm hard disk.
#   bash bench/hdd/run.sh [--tools pairwick,jdupes,rdfind,fdupes,rmlint] [--pin 12,13] [--cli PATH]
#                         [--files 50000] [--fresh] [--keep]
# An ext4 image on a loop device (direct I/O, so nothing is cached twice) is filled once by
# age.py the way an aged disk is, and kept in bench/data (--keep also keeps the traces, which
# bench/hdd/phases.py splits into the walk and the reading). Each tool
# (--fresh: the same files written one after another, as copied onto an empty disk) then runs once cold, read-only, pinned to two cores, while a tracefs instance records the loop
# device's block requests (block_rq_issue and block_rq_complete, filtered to its device number);
# model.py replays them through a model of a 7200 rpm disk. Prints, per tool, the requests, the
# bytes, the seconds on this machine's disk and the simulated seconds, and pairwick's ratio to
# each; the table goes to its section of docs/benchmarks.md (or $PAIRWICK_BENCH_REPORT).
# Needs root (loop devices, mounts, tracefs, dropping the page cache).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
command="bash bench/hdd/run.sh${*:+ $*}"
tools=pairwick,jdupes,rdfind,fdupes,rmlint pin=12,13 cli="" files=50000 keep=0 layout=aged
while (($#)); do
  case $1 in
    --tools) tools=$2; shift 2 ;;
    --pin) pin=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --fresh) layout=fresh; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

peers=()
for t in ${tools//,/ }; do [[ $t == pairwick ]] || command -v "$t" >/dev/null || peers+=("$t"); done
if ((${#peers[@]})); then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${peers[@]}" >/dev/null
fi
if [[ -n $cli ]]; then
  cli=$(realpath "$cli")
else
  PAIRWICK_BUILD_DIR=build-bench PAIRWICK_BUILD_TYPE=Release bash scripts/build.sh -DPAIRWICK_BUILD_SHELL=OFF \
    -DPAIRWICK_BUILD_TESTS=OFF -DPAIRWICK_BUILD_BENCH=ON >/dev/null
  cli=$root/build-bench/backend/cli/pairwick-cli
fi

data=${PAIRWICK_BENCH_DATA:-$root/bench/data}
image=$data/hdd-$layout-$files.img
work=$(mktemp -d /tmp/pairwick-hdd.XXXXXX)
mnt=$work/mnt
mkdir -p "$data" "$mnt"
loop="" tracing="" instance="" mounted_tracefs=0
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  [[ -n $loop ]] && losetup -d "$loop"
  [[ -n $instance && -d $instance ]] && { echo 0 >"$instance/tracing_on"; rmdir "$instance"; }
  ((mounted_tracefs)) && umount "$tracing"
  ((keep)) || rm -rf "$work"
}
trap cleanup EXIT

# Filled once: an unfinished fill leaves no marker and starts again.
if [[ ! -f $image.done ]]; then
  rm -f "$image"
  truncate -s 3500M "$image"
  mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$image"
  loop=$(losetup --find --show "$image")
  # nodelalloc: blocks are taken at each write, so files written side by side interleave.
  if [[ $layout == aged ]]; then
    mount -o noatime,nodelalloc "$loop" "$mnt"
    python3 bench/hdd/age.py "$mnt/library" --files "$files"
  else
    mount -o noatime "$loop" "$mnt"
    python3 bench/hdd/age.py "$mnt/library" --files "$files" --fresh
  fi
  umount "$mnt"
  losetup -d "$loop"
  loop=""
  touch "$image.done"
fi
loop=$(losetup --find --show --direct-io=on --read-only "$image")
device=$(printf '%d,%d' $((0x$(stat -c %t "$loop"))) $((0x$(stat -c %T "$loop"))))
devnum=$(((0x$(stat -c %t "$loop") << 20) | 0x$(stat -c %T "$loop")))

tracing=/sys/kernel/tracing
if [[ ! -d $tracing/events ]]; then
  mount -t tracefs nodev "$tracing"
  mounted_tracefs=1
fi
instance=$tracing/instances/pairwick-hdd-$$
mkdir "$instance"
echo 16384 >"$instance/buffer_size_kb"
for event in block_rq_issue block_rq_complete; do
  echo "dev == $devnum" >"$instance/events/block/$event/filter"
  echo 1 >"$instance/events/block/$event/enable"
done

tool_command() {
  local tree=$mnt/library out=$work/$1.out
  case $1 in
    pairwick) echo "$cli --json $tree" ;;
    jdupes) echo "jdupes -r -q $tree" ;;
    fdupes) echo "fdupes -r -q $tree" ;;
    rmlint) echo "rmlint -T df -o fdupes:$out.groups -o summary:/dev/null $tree" ;;
    rdfind) echo "rdfind -dryrun true -makeresultsfile true -outputname $out.groups $tree" ;;
  esac
}

declare -A requests bytes real simulated
for tool in ${tools//,/ }; do
  mount -o ro,noatime "$loop" "$mnt"
  sync
  echo 3 >/proc/sys/vm/drop_caches
  echo >"$instance/trace"
  echo 1 >"$instance/tracing_on"
  start=$(date +%s.%N)
  (cd "$work" && taskset -c "$pin" $(tool_command "$tool") >"$work/$tool.out" 2>/dev/null) || true
  end=$(date +%s.%N)
  echo 0 >"$instance/tracing_on"
  cp "$instance/trace" "$work/$tool.trace"
  umount "$mnt"
  line=$(python3 bench/hdd/model.py "$work/$tool.trace" "$device")
  requests[$tool]=$(sed 's/.*requests=\([0-9]*\).*/\1/' <<<"$line")
  bytes[$tool]=$(sed 's/.*bytes=\([0-9]*\).*/\1/' <<<"$line")
  simulated[$tool]=$(sed 's/.*seconds=\([0-9.]*\).*/\1/' <<<"$line")
  real[$tool]=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }')
  echo "$tool: $line real=${real[$tool]}" >&2
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b }'; }
versions=()
for tool in ${tools//,/ }; do
  case $tool in
    pairwick) versions+=("$("$cli" --version)") ;;
    rmlint) versions+=("rmlint $(rmlint --version 2>&1 | head -1 | awk '{print $2}')") ;;
    rdfind) versions+=("rdfind $(rdfind -v | awk '{print $NF}')") ;;
    *) versions+=("$($tool -v 2>&1 | head -1 | sed 's/(.*//' | sed 's/ *$//')") ;;
  esac
done
section=$(
  echo "## A simulated hard disk, $layout tree"
  echo
  echo "Measured $(date +%F) on $(nproc) × $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'),"
  echo "$(uname -sr); load average at the end $(cut -d' ' -f1-3 /proc/loadavg). One cold run per tool, pinned with"
  echo "\`taskset -c $pin\`, on an ext4 image of $files files filled by \`bench/hdd/age.py\` ($layout), mounted read-only"
  echo "from a loop device; its block requests replayed through \`bench/hdd/model.py\` (7200 rpm, seek"
  echo "0.8-16 ms growing with the square root of the distance, half a turn per seek, 150 MB/s, a queue of 32)."
  echo
  echo "Command: \`$command\`"
  echo
  echo "Versions: $(IFS=';'; echo "${versions[*]}" | sed 's/;/; /g')"
  echo
  echo "| tool | read requests | read (MB) | this machine's disk (s) | simulated 7200 rpm disk (s) | pairwick ÷ tool, simulated |"
  echo "|---|---:|---:|---:|---:|---:|"
  for tool in ${tools//,/ }; do
    printf '| %s | %s | %s | %s | %s | %s |\n' "$tool" "${requests[$tool]}" "$((bytes[$tool] / 1000000))" \
      "${real[$tool]}" "${simulated[$tool]}" "$(ratio "${simulated[pairwick]:-0}" "${simulated[$tool]}")"
  done
)
echo "$section"
SECTION="$section" python3 bench/write_section.py "${PAIRWICK_BENCH_REPORT:-$root/docs/benchmarks.md}"
