#!/usr/bin/env bash
# A pool of camera-size photos in the real window (300 photos at 2, 24 and 45 MP, one detailed
# JPEG per size linked under every name), scrolled with the wheel top to bottom and back: the web
# process's peak and settled memory, the frame intervals and the frames with blank tiles, each as
# a ratio to the 2 MP run; and the preview's time to a photo after a click on the ruler. Runs
# under a private Xvfb when no display is set. VORN_POOL_PHOTOS sets the count (300).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export VORN_STUDIO=${VORN_STUDIO:-$root/${VORN_BUILD_DIR:-build}/vorn-studio}
[ -x "$VORN_STUDIO" ] || { echo "pool_photos: $VORN_STUDIO is missing; build first" >&2; exit 1; }
for tool in WebKitWebDriver node ffmpeg; do
  command -v "$tool" >/dev/null || { echo "pool_photos: $tool is not installed" >&2; exit 1; }
done

xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  . "$root/scripts/xvfb.sh"
  start_private_xvfb 241 290 || { echo "pool_photos: could not start Xvfb" >&2; exit 1; }
fi
unset WAYLAND_DISPLAY
export NO_AT_BRIDGE=1
node "$root/bench/pool_photos.mjs"
