#!/usr/bin/env bash
# Sets everything up and starts Vorn Studio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
exec "$root/${VORN_BUILD_DIR:-build}/vorn-studio" "$@"
