#!/usr/bin/env bash
# Sets everything up and runs every test suite: core and integration tests (ctest), the page's
# tests (Vitest), formatting and lint (scripts/lint.sh), the end-to-end tests in a real window under
# Xvfb, and a bounded fuzz run.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup.sh" || { echo "setup failed"; exit 1; }
build=${VORN_BUILD_DIR:-build}
failed=()

echo "== core and integration tests"
(cd "$build" && ctest --output-on-failure -j"$(nproc)" --timeout 900) || failed+=(ctest)

if [ -f web/package.json ]; then
  echo "== page tests"
  (cd web && npm test --silent) || failed+=(web)
fi

if [ -x scripts/lint.sh ]; then
  echo "== formatting and lint"
  scripts/lint.sh || failed+=(lint)
fi

if [ -x scripts/e2e.sh ]; then
  echo "== end-to-end tests"
  scripts/e2e.sh || failed+=(e2e)
fi

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing (bounded)"
  scripts/fuzz.sh || failed+=(fuzz)
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
