#!/usr/bin/env bash
# End-to-end tests: the real vorn-studio in a real window, driven by WebKitWebDriver. Starts a
# private Xvfb when no display is set. Each test run of the program gets its own HOME and XDG
# folders (tests/e2e/support.mjs).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORN_BUILD_DIR:-build}
export VORN_STUDIO=${VORN_STUDIO:-$root/$build/vorn-studio}
if [ ! -x "$VORN_STUDIO" ]; then
  echo "e2e: $VORN_STUDIO is missing; build first (scripts/setup.sh)" >&2
  exit 1
fi
for tool in WebKitWebDriver node ffmpeg import xwininfo; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is not installed (scripts/packages.txt)" >&2; exit 1; }
done

xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  . "$root/scripts/xvfb.sh"
  start_private_xvfb 90 140 || { echo "e2e: could not start Xvfb" >&2; exit 1; }
  export VORN_E2E_XVFB=1
fi
unset WAYLAND_DISPLAY
export NO_AT_BRIDGE=1

cd "$root/tests/e2e"
# Arguments name test files to run (default: all). One file at a time: they share the display.
[ $# -gt 0 ] || set -- ./*.test.mjs
failed=()
# A file whose run fails is run once more: WebKit's web process can crash under a loaded machine,
# which no test can tell from a fault of ours. Each run is bounded so a hang cannot stall the suite.
for f in "$@"; do
  if ! timeout -k 10 1800 node --test "$f"; then
    echo "e2e: $f failed; running it once more" >&2
    timeout -k 10 1800 node --test "$f" || failed+=("$f")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "e2e: failed: ${failed[*]}" >&2
  exit 1
fi
