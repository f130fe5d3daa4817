#!/usr/bin/env bash
# End-to-end tests of the real window: starts Xvfb and WebKitWebDriver on a free display and port,
# runs the webdriverio tests in tests/e2e against build/backend/shell/pairwick, stops both.
# The launched program gets a temporary HOME and XDG folders, so no test touches real user files.
# PAIRWICK_E2E_SPECS picks spec files (paths relative to tests/e2e, separated by blanks);
# PAIRWICK_E2E_SCREEN sets the virtual screen's size (default 1600x1000, e.g. 1366x768).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
binary=${PAIRWICK_BINARY:-$root/${PAIRWICK_BUILD_DIR:-build}/backend/shell/pairwick}
if [[ ! -x $binary ]]; then
  echo "test-e2e: $binary is missing; build it first with scripts/build.sh"
  echo "0 passed, 1 failed"
  exit 1
fi
if [[ ! -d tests/e2e/node_modules ]]; then
  (cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi

work=$(mktemp -d)
xvfb_pid=""
driver_pid=""
cleanup() {
  # The driver leads its own process group, which also holds the programs it launched.
  [[ -n $driver_pid ]] && kill -- "-$driver_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=""
for n in $(seq 90 190); do
  if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=$n; break; fi
done
[[ -n $display ]] || { echo "test-e2e: no free X display number"; exit 1; }
Xvfb ":$display" -screen 0 "${PAIRWICK_E2E_SCREEN:-1600x1000}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done
[[ -e /tmp/.X11-unix/X$display ]] || { cat "$work/xvfb.log"; echo "test-e2e: Xvfb did not start"; exit 1; }

port=$(node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})")
mkdir -p "$work"/{home,data,config,cache,runtime,cwd}
chmod 700 "$work/runtime"
# The driver launches the program with its own environment and working folder.
(
  cd "$work/cwd"
  exec setsid env HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
    XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" DISPLAY=":$display" \
    GTK_USE_PORTAL=0 NO_AT_BRIDGE=1 WebKitWebDriver --port="$port" >"$work/driver.log" 2>&1
) &
driver_pid=$!
node -e "
const net = require('net');
let tries = 100;
(function attempt() {
  const c = net.connect($port, '127.0.0.1', () => { c.end(); process.exit(0); });
  c.on('error', () => (--tries ? setTimeout(attempt, 100) : process.exit(1)));
})();" || { cat "$work/driver.log"; echo "test-e2e: WebKitWebDriver did not start"; exit 1; }

# PAIRWICK_E2E_RUN: run that Node script against the window instead of the tests (a benchmark).
if [[ -n ${PAIRWICK_E2E_RUN:-} ]]; then
  script=$(realpath "$PAIRWICK_E2E_RUN")
  cd tests/e2e
  PAIRWICK_BINARY="$binary" PAIRWICK_DRIVER_PORT="$port" PAIRWICK_DRIVER_LOG="$work/driver.log" \
    PAIRWICK_E2E_HOME="$work" PAIRWICK_E2E_CWD="$work/cwd" DISPLAY=":$display" node "$script"
  exit
fi

if [[ -n ${PAIRWICK_E2E_SCREENSHOT:-} ]]; then
  shot=$(realpath -m "$PAIRWICK_E2E_SCREENSHOT")
  cd tests/e2e
  PAIRWICK_BINARY="$binary" PAIRWICK_DRIVER_PORT="$port" PAIRWICK_DRIVER_LOG="$work/driver.log" \
    PAIRWICK_E2E_SCREENSHOT="$shot" node screenshot.mjs
  exit
fi

status=0
# The test files, not their folder: Node 21 and later read the arguments of --test as patterns.
(
  cd tests/e2e
  PAIRWICK_BINARY="$binary" PAIRWICK_DRIVER_PORT="$port" PAIRWICK_DRIVER_LOG="$work/driver.log" \
    PAIRWICK_E2E_HOME="$work" PAIRWICK_E2E_CWD="$work/cwd" DISPLAY=":$display" \
    node --test --test-concurrency=1 \
      --test-reporter=spec --test-reporter-destination=stdout \
      --test-reporter=tap --test-reporter-destination="$work/tap.txt" ${PAIRWICK_E2E_SPECS:-specs/*.test.mjs}
) || status=$?

passed=$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$work/tap.txt" | tail -1)
failed=$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$work/tap.txt" | tail -1)
if [[ $status -ne 0 ]]; then
  echo "--- program and driver log (last 40 lines)"
  tail -n 40 "$work/driver.log"
fi
echo "${passed:-0} passed, ${failed:-0} failed"
if [[ $status -ne 0 && ${failed:-0} -eq 0 ]]; then exit "$status"; fi
[[ ${failed:-0} -eq 0 && ${passed:-0} -gt 0 ]]
