#!/usr/bin/env bash
# Cold start of the desktop program: time from process start to the page's load event in the
# window, and peak memory (VmHWM) of the program and its web processes with the page loaded.
# The baseline, measured in the same run, is the same program ending at once for want of a
# display (process start, libraries, application context), so the ratio shows what the window
# and the page add on this machine. Runs under a private Xvfb when no display is set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${VORN_STUDIO:-$root/${VORN_BUILD_DIR:-build}/vorn-studio}
runs=${VORN_BENCH_RUNS:-5}
[ -x "$bin" ] || { echo "cold_start: $bin is missing; build first" >&2; exit 1; }

xvfb_pid=
work=$(mktemp -d)
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  . "$root/scripts/xvfb.sh"
  start_private_xvfb 141 190 || { echo "cold_start: could not start Xvfb" >&2; exit 1; }
fi
export NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY

now_ms() { date +%s%3N; }
tree_of() {  # the process and all its descendants
  local p=$1
  echo "$p"
  for c in $(pgrep -P "$p" 2>/dev/null); do tree_of "$c"; done
}
hwm_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }

loads=() bases=() mains=() totals=()
for i in $(seq "$runs"); do
  home="$work/home$i"
  mkdir -p "$home"
  # Baseline: start to the fatal exit without a display.
  t0=$(now_ms)
  env -u DISPLAY HOME="$home" XDG_DATA_HOME="$home/d" XDG_CACHE_HOME="$home/c" "$bin" 2>/dev/null || true
  bases+=($(( $(now_ms) - t0 )))

  # A fresh profile each run: a cold start, not a warm one.
  log="$work/log$i"
  t0=$(now_ms)
  HOME="$home" XDG_DATA_HOME="$home/d" XDG_CACHE_HOME="$home/c" XDG_CONFIG_HOME="$home/cf" \
    "$bin" --report-startup 2>"$log" &
  pid=$!
  loaded=
  for _ in $(seq 600); do
    loaded=$(sed -n 's/^vorn-studio: page loaded at \([0-9]*\)$/\1/p' "$log")
    [ -n "$loaded" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$loaded" ]; then
    kill "$pid" 2>/dev/null || true
    echo "cold_start: the page did not load" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 1  # let the page settle so the peak covers the loaded page
  loads+=($(( loaded - t0 )))
  mains+=($(hwm_kb "$pid"))
  total=0
  for p in $(tree_of "$pid"); do total=$(( total + $(hwm_kb "$p") )); done
  totals+=("$total")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done

load=$(printf '%s\n' "${loads[@]}" | median)
base=$(printf '%s\n' "${bases[@]}" | median)
main=$(printf '%s\n' "${mains[@]}" | median)
total=$(printf '%s\n' "${totals[@]}" | median)
echo "cold start to page load: ${load} ms (median of $runs; runs: ${loads[*]})"
echo "baseline (start to exit without display): ${base} ms; ratio $(awk -v a="$load" -v b="$base" 'BEGIN {printf "%.1f", (b > 0 ? a / b : 0)}')x"
echo "peak memory with the page loaded: program $((main / 1024)) MiB, with its web processes $((total / 1024)) MiB"
