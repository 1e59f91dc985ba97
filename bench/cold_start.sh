#!/usr/bin/env bash
# Cold start of the desktop program: time from process start to the page's load event in the
# window, and peak memory (VmHWM) of the program and its web processes with the page loaded.
# The baseline, measured in the same run, is a bare GTK window with a web view loading a one-line
# page from a custom scheme (bench/webview_baseline.cpp, built here), so the ratio shows what the
# program adds to the least a WebKitGTK window costs. Runs under a private Xvfb when no display is set.
#   bench/cold_start.sh [--tiny]   (VORN_BENCH_RUNS starts, 5; --tiny: one)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${VORN_STUDIO:-$root/${VORN_BUILD_DIR:-build}/vorn-studio}
runs=${VORN_BENCH_RUNS:-5}
# --tiny: one start, the suite's one run of every step.
[ "${1:-}" = --tiny ] && runs=1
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
baseline_bin="$work/webview_baseline"
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -o "$baseline_bin" "$root/bench/webview_baseline.cpp" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1) ||
  { echo "cold_start: could not build the baseline window" >&2; exit 1; }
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
  # Baseline: a bare web view window to its page's load event, with a fresh profile too.
  blog="$work/blog$i"
  t0=$(now_ms)
  HOME="$home/b" XDG_DATA_HOME="$home/b/d" XDG_CACHE_HOME="$home/b/c" XDG_CONFIG_HOME="$home/b/cf" \
    "$baseline_bin" 2>"$blog" &
  bpid=$!
  bloaded=
  for _ in $(seq 600); do
    bloaded=$(sed -n 's/^baseline: page loaded at \([0-9]*\)$/\1/p' "$blog")
    [ -n "$bloaded" ] && break
    kill -0 "$bpid" 2>/dev/null || break
    sleep 0.05
  done
  kill "$bpid" 2>/dev/null || true
  wait "$bpid" 2>/dev/null || true
  [ -n "$bloaded" ] || { echo "cold_start: the baseline page did not load" >&2; cat "$blog" >&2; exit 1; }
  bases+=($(( bloaded - t0 )))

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
echo "baseline (bare GTK + WebKitGTK window, one-line page from a custom scheme): ${base} ms; ratio $(awk -v a="$load" -v b="$base" 'BEGIN {printf "%.1f", (b > 0 ? a / b : 0)}')x"
echo "peak memory with the page loaded: program $((main / 1024)) MiB, with its web processes $((total / 1024)) MiB"
