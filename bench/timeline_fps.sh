#!/usr/bin/env bash
# Frame intervals of the editor on a 1,000-clip project in the real window, as ratios to a bare
# page's frame loop measured in the same window and run.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORN_BUILD_DIR:-build}
export VORN_STUDIO=${VORN_STUDIO:-$root/$build/vorn-studio}
[ -x "$VORN_STUDIO" ] || { echo "timeline_fps: build first" >&2; exit 1; }
xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
. "$root/scripts/xvfb.sh"
start_private_xvfb 90 140 || { echo "timeline_fps: could not start Xvfb" >&2; exit 1; }
unset WAYLAND_DISPLAY
export NO_AT_BRIDGE=1
node "$root/bench/timeline_fps.mjs"
