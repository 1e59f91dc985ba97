#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its figures as ratios against a baseline measured
# in the same run.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" >/dev/null || exit 1
# melt (Debian's package) is only the comparison program of the render benchmark.
if ! command -v melt >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ]; then apt-get install -y --no-install-recommends melt >/dev/null 2>&1; else sudo -n apt-get install -y --no-install-recommends melt >/dev/null 2>&1; fi ||
    echo "melt could not be installed: the render benchmark runs without it" >&2
fi
build="$root/${VORN_BUILD_DIR:-build}"
for b in "$build"/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  # The whole job from files to film takes minutes at its default counts; WEDDING_BENCH_ARGS
  # (for example "--photos 100 --clips 8") makes it smaller.
  if [ "$(basename "$b")" = wedding_bench ]; then
    # shellcheck disable=SC2086
    "$b" ${WEDDING_BENCH_ARGS:-}
  else
    "$b"
  fi
done
for s in "$root"/bench/*.sh; do
  [ "$(basename "$s")" = run.sh ] && continue
  echo "== $(basename "$s")"
  bash "$s"
done
