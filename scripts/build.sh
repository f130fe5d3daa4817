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
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${PAIRWICK_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$build"
