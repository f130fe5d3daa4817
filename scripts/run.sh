#!/usr/bin/env bash
# Builds Pairwick and starts it; arguments go to the program (folders to open).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh
bash scripts/build.sh
if [[ -x build/backend/shell/pairwick ]]; then
  exec build/backend/shell/pairwick "$@"
fi
exec build/backend/cli/pairwick-cli "$@"
