#!/usr/bin/env bash
# Frame pacing of the timeline on a generated 1,000-clip project (1,000 pool tiles) in the real window: scrolling,
# Ctrl+wheel zoom, play, a trim drag and the pool, each as ratios to the empty editor with scroll boxes of the same size and to a bare page measured in
# the same window and run; DOM size at 10 and 1,000 clips; frames from a cut to the next clip's
# first frame. Runs under a private Xvfb when no display is set. `--tiny`: 40 clips, a second or
# two per phase (the suite's one run of every step).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export VORN_STUDIO=${VORN_STUDIO:-$root/${VORN_BUILD_DIR:-build}/vorn-studio}
[ -x "$VORN_STUDIO" ] || { echo "timeline_fps: $VORN_STUDIO is missing; build first" >&2; exit 1; }
for tool in WebKitWebDriver node ffmpeg; do
  command -v "$tool" >/dev/null || { echo "timeline_fps: $tool is not installed" >&2; exit 1; }
done

xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  . "$root/scripts/xvfb.sh"
  start_private_xvfb 191 240 || { echo "timeline_fps: could not start Xvfb" >&2; exit 1; }
fi
unset WAYLAND_DISPLAY
export NO_AT_BRIDGE=1
node "$root/bench/timeline_fps.mjs" "$@"
