#!/usr/bin/env bash
# Installs what the project needs (Debian packages, npm packages from the lock file) and builds
# the page, the core, the program and the tests. Quick when nothing changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Debian packages: install only what is missing.
mapfile -t wanted < <(grep -vE '^\s*(#|$)' scripts/packages.txt | sort -u)
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page: npm packages from the committed lock file, then the Vite build.
if [ -f web/package-lock.json ]; then
  stamp=web/node_modules/.vorn-lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s web/package-lock.json "$stamp"; then
    (cd web && npm ci --no-audit --no-fund --loglevel=error)
    cp web/package-lock.json "$stamp"
  fi
  # Rebuild only when a page source is newer than the last build.
  if [ ! -f web/dist/index.html ] || [ -n "$(find web/src web/index.html web/public web/vite.config.* web/package.json -newer web/dist/index.html 2>/dev/null | head -1)" ]; then
    (cd web && npm run --silent build)
  fi
fi

# The core, the program, the tests and the benchmarks.
build=${VORN_BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$(nproc)"
