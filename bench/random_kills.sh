#!/usr/bin/env bash
# The long run of the random-kill check: each program that writes a named
# file killed 200 times at random moments by a random ending signal; every
# line must say 0 files left behind. (CI runs a short one of the same, in
# tests/hardening.) Usage: bench/random_kills.sh [BUILD_DIR] [COUNT] [SEED]
set -euo pipefail
build=${1:-build}
count=${2:-200}
seed=${3:-7}
status=0
for writer in loopgen figconv duokeys thumbnailer viewer; do
  "$build/bin/random_kills" "$writer" "$build/bin" "$seed" "$count" || status=1
done
exit $status
