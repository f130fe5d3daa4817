# Sourced by the project's scripts: puts the project's own Node.js first on PATH when
# install-deps.sh had to provide one (the system's was too old).
_pairwick_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [[ -x $_pairwick_root/.tools/node/node_modules/.bin/node && ":$PATH:" != *":$_pairwick_root/.tools/node/node_modules/.bin:"* ]]; then
  export PATH="$_pairwick_root/.tools/node/node_modules/.bin:$PATH"
fi
unset _pairwick_root
