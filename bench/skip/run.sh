#!/usr/bin/env bash
# Skip run: bash bench/skip/run.sh [FILES] [RUNS]
# What skipping costs and saves while walking. Generates FILES (default 200,000) small files in
# projects with node_modules folders, hidden caches and photo folders, then times RUNS (default
# 7) scans of each kind with `pairwick-cli --json -q`, in turn, and prints each kind's median
# and its ratio to the plain scan:
#   plain           no skipping
#   patterns-miss   five name patterns and two path patterns that match nothing: the cost of
#                   asking about every entry
#   skip-projects   --skip node_modules -A: folders left out unopened
# The tree is removed at the end. PAIRWICK_SKIP_TMP picks the parent folder (default /tmp).
set -euo pipefail
cd "$(dirname "$0")/../.."
files=${1:-200000}
runs=${2:-7}
build=${PAIRWICK_BENCH_BUILD_DIR:-build-rel}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${PAIRWICK_BUILD_TYPE:-Release}" -DPAIRWICK_BUILD_SHELL=OFF >/dev/null
cmake --build "$build" -j2 --target pairwick-cli >/dev/null

tree=$(mktemp -d "${PAIRWICK_SKIP_TMP:-${TMPDIR:-/tmp}}/pairwick-skip-XXXXXX")
trap 'rm -rf "$tree"' EXIT
python3 - "$tree" "$files" <<'PY'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
# A tenth of the files in photo folders, the rest in projects: half of each project's files in
# node_modules, a tenth in a hidden cache. Contents repeat so that sizes and digests collide.
for i in range(files):
    project = f"projects/p{i % 200}"
    kind = i % 20
    if kind < 2:
        folder = f"Pictures/{2000 + i % 25}"
    elif kind < 11:
        folder = f"{project}/node_modules/pkg{i % 300}"
    elif kind < 13:
        folder = f"{project}/.cache/c{i % 50}"
    else:
        folder = f"{project}/src/m{i % 40}"
    os.makedirs(os.path.join(root, folder), exist_ok=True)
    with open(os.path.join(root, folder, f"f{i}.txt"), "w") as out:
        out.write("x" * (i % 97))
PY

cli="$build/backend/cli/pairwick-cli"
declare -A args=(
  [plain]=""
  [patterns-miss]="--skip bower_components --skip *.o --skip target --skip __pycache__ --skip .tox
                   --skip Pictures/raw* --skip **/vendor/**"
  [skip-projects]="--skip node_modules -A"
)
kinds=(plain patterns-miss skip-projects)
times=$(mktemp)
"$cli" --json -q "$tree" >/dev/null  # warm the caches
set -f  # the patterns are for pairwick-cli, not for the shell
for ((run = 0; run < runs; run++)); do
  for kind in "${kinds[@]}"; do
    # shellcheck disable=SC2086  # the arguments split as written
    /usr/bin/time -f "$kind %e" -a -o "$times" "$cli" --json -q ${args[$kind]} "$tree" >/dev/null
  done
done
python3 - "$times" "$files" "${kinds[@]}" <<'PY'
import statistics, sys
path, files, kinds = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
seconds = {kind: [] for kind in kinds}
for line in open(path):
    kind, value = line.split()
    seconds[kind].append(float(value))
plain = statistics.median(seconds["plain"])
print(f"{files} files, {len(seconds['plain'])} runs each")
for kind in kinds:
    median = statistics.median(seconds[kind])
    print(f"{kind:15} median {median:6.3f} s   ratio {median / plain:5.2f}")
PY
rm -f "$times"
