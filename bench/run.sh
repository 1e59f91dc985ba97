#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its figures as ratios against a baseline measured
# in the same run.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" >/dev/null || exit 1
build="$root/${VORN_BUILD_DIR:-build}"
for b in "$build"/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
for s in "$root"/bench/*.sh; do
  [ "$(basename "$s")" = run.sh ] && continue
  echo "== $(basename "$s")"
  bash "$s"
done
