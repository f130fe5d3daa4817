#!/usr/bin/env bash
# Builds the page and the backend into build/ (or $PAIRWICK_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh
bash scripts/install-deps.sh
# install-deps.sh may have just provided Node.js under .tools
source scripts/env.sh
if [[ -f ui/package.json ]]; then
  (cd ui && npm run --silent build >/dev/null)
fi
build=${PAIRWICK_BUILD_DIR:-build}
# Release (-O3) by default: the programs as they ship, and for the test command the one build of
# every target that both runs the tests and checks the release build. PAIRWICK_BUILD_TYPE=
# RelWithDebInfo gives a build to debug.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${PAIRWICK_BUILD_TYPE:-Release} "$@" >/dev/null
cmake --build "$build"
