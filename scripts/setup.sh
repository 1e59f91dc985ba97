#!/usr/bin/env bash
# Installs what the project needs (Debian packages, npm packages from the lock file) and builds
# the page and then the CMake targets that VORN_BUILD_TARGETS names (space-separated; default:
# every target: the core, the program, the tests, the benchmarks and the fuzz targets). Quick when
# nothing changed.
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

# The CMake targets asked for (all of them unless VORN_BUILD_TARGETS names some).
build=${VORN_BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
read -r -a targets <<<"${VORN_BUILD_TARGETS:-}"
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
else
  cmake --build "$build" -j"$(nproc)"
fi
