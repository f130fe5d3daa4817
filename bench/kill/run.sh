#!/usr/bin/env bash
# kill -9 at random moments of every action (delete, trash, link, restore), for longer than the
# test suite's probe: the same test, with more rounds and a seed of its own.
#   bash bench/kill/run.sh [--rounds 200] [--seed N]
# Each round kills an action on 60 pairs after 0 to 8 ms, runs it again, and checks that every
# content keeps a copy and that no private name or orphan info file is left.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=200 seed=$RANDOM
while (($#)); do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
bash scripts/build.sh >/dev/null
echo "rounds $rounds per action, seed $seed"
PAIRWICK_LOG=error PAIRWICK_KILL_ROUNDS=$rounds PAIRWICK_KILL_SEED=$seed \
  build/backend/commands/tests/pairwick_commands_tests --gtest_filter='KilledActions.*' 2>&1 | grep -v '^\[20' | tail -5
