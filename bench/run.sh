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
# VORN_BENCH_ONLY=cores runs only the short show and the whole job by cores (below).
only=${VORN_BENCH_ONLY:-}
for b in "$build"/*_bench; do
  [ "$only" = cores ] && break
  [ -x "$b" ] || continue
  # The short show and the whole job are measured per core count below.
  case "$(basename "$b")" in short_film_bench | wedding_bench) continue ;; esac
  echo "== $(basename "$b")"
  "$b"
done

# The short show and the whole job pinned to 2, 4, 8 and 16 cores (VORN_BENCH_CORES changes the
# list; counts above the machine's are left out): the render and its plain encode run on the
# same cores in the same run, so each ratio compares like with like. The whole job takes minutes
# at its default counts; WEDDING_BENCH_ARGS (for example "--photos 100 --clips 8") makes it
# smaller, SHORT_FILM_BENCH_ARGS ("--rounds 1") the short show's rounds.
summary=()
have=$(nproc --all)
for cores in ${VORN_BENCH_CORES:-2 4 8 16}; do
  if [ "$cores" -gt "$have" ]; then
    summary+=("$cores cores: not measured (the machine has $have)")
    continue
  fi
  pin=(taskset -c "0-$((cores - 1))")
  for b in short_film_bench wedding_bench; do
    [ -x "$build/$b" ] || continue
    echo "== $b on $cores cores"
    args=${SHORT_FILM_BENCH_ARGS:-}
    [ "$b" = wedding_bench ] && args=${WEDDING_BENCH_ARGS:-}
    # shellcheck disable=SC2086
    out=$("${pin[@]}" "$build/$b" $args 2>&1)
    echo "$out"
    line=$(grep -E '^(short show|whole job).* on [0-9]+ cores' <<<"$out" | tail -1)
    summary+=("${line:-$b on $cores cores: failed}")
  done
done
echo "== the short show and the whole job by cores (ratios to a plain encode on the same cores)"
echo "load now: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s\n' "${summary[@]}"
[ "$only" = cores ] && exit 0
for s in "$root"/bench/*.sh; do
  [ "$(basename "$s")" = run.sh ] && continue
  echo "== $(basename "$s")"
  bash "$s"
done
