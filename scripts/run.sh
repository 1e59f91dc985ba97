#!/usr/bin/env bash
# Sets everything up and starts Vorn Studio. Without VORN_API_BASE there is no backend to sign in
# to, so the program starts with local sessions (any e-mail and password, on this machine only);
# set VORN_API_BASE to reach a real backend. Builds only what the running program needs (the
# `vorn-program` target: the program, its prober and the catalog fonts, with the page embedded);
# ./scripts/test.sh builds the tests, benchmarks and fuzz targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
VORN_BUILD_TARGETS=vorn-program "$root/scripts/setup.sh"
if [[ -z "${VORN_API_BASE:-}" ]]; then
  export VORN_DEV_SIM="${VORN_DEV_SIM:-1}"
fi
exec "$root/${VORN_BUILD_DIR:-build}/vorn-studio" "$@"
