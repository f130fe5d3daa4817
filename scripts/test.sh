#!/usr/bin/env bash
# Builds everything and runs every test suite. Exits non-zero on the first failing suite.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh
root=$(pwd)

step() { printf '\n== %s (%s)\n' "$*" "$(date -u +%T)"; }

step "dependencies"
bash scripts/install-deps.sh
# install-deps.sh may have just provided Node.js under .tools
source scripts/env.sh

step "build"
bash scripts/build.sh

step "backend tests"
ctest --test-dir build --output-on-failure -j2

if [[ -f ui/package.json ]]; then
  step "page unit and component tests"
  (cd ui && npm run --silent test)
  if [[ -f ui/tests/browser/run.mjs ]]; then
    step "page browser tests"
    (cd ui && npm run --silent test:browser)
  fi
fi

for extra in scripts/test-*.sh; do
  [[ -f $extra ]] || continue
  step "$(basename "$extra" .sh)"
  bash "$extra"
done

step "all suites passed"
