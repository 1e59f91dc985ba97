#!/usr/bin/env bash
# Sets everything up and starts Vorn Studio. Without VORN_API_BASE there is no backend to sign in
# to, so the program starts with local sessions (any e-mail and password, on this machine only);
# set VORN_API_BASE to reach a real backend.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
if [[ -z "${VORN_API_BASE:-}" ]]; then
  export VORN_DEV_SIM="${VORN_DEV_SIM:-1}"
fi
exec "$root/${VORN_BUILD_DIR:-build}/vorn-studio" "$@"
