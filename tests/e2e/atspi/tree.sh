#!/usr/bin/env bash
# Runs the window on its own display and accessibility bus with FOLDER listed, and prints what
# tree.py reads from it. Called inside dbus-run-session: tree.sh BINARY FOLDER WORKDIR
set -euo pipefail
binary=$1 folder=$2 work=$3
display=""
for n in $(seq 191 250); do
  if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=$n; break; fi
done
[[ -n $display ]] || { echo "no free X display number" >&2; exit 1; }
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true' EXIT
Xvfb ":$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done
mkdir -p "$work"/{home,runtime}
chmod 700 "$work/runtime"
export DISPLAY=":$display" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/home/data" \
  XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache" GTK_USE_PORTAL=0
/usr/libexec/at-spi-bus-launcher --launch-immediately &
pids+=($!)
sleep 0.5
"$binary" "$folder" >/dev/null 2>&1 &
pids+=($!)
/usr/bin/python3 "$(dirname "$0")/tree.py" pairwick
