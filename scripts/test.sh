#!/usr/bin/env bash
# Sets everything up and runs every test suite: formatting and lint first (scripts/lint.sh, so that
# a slip shows in seconds), then the core and integration tests (ctest, each benchmark once at a
# tiny size among them), the page's tests (Vitest), the end-to-end tests in a real window under
# Xvfb, the window's benchmarks once at a tiny size, and a bounded fuzz run. A failing suite does
# not stop the others; the run fails at its end, naming each.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${VORN_BUILD_DIR:-build}
failed=()

lint() {
  echo "== formatting and lint"
  if ! scripts/lint.sh; then
    failed+=(lint)
    echo "== lint FAILED: the other suites run on, and this run fails at its end"
  fi
}

# Lint needs only clang-format and the page's packages: when they are here it runs before the
# set-up and the build, else right after the set-up has installed them.
linted=0
if [ -x scripts/lint.sh ] && command -v "${CLANG_FORMAT:-clang-format-14}" >/dev/null && [ -d web/node_modules ]; then
  lint
  linted=1
fi

"$root/scripts/setup.sh" || { echo "setup failed"; failed+=(setup); echo "FAILED: ${failed[*]}"; exit 1; }
[ "$linted" -eq 1 ] || [ ! -x scripts/lint.sh ] || lint

echo "== core and integration tests"
(cd "$build" && ctest --output-on-failure -j"$(nproc)" --timeout 900) || failed+=(ctest)

if [ -f web/package.json ]; then
  echo "== page tests"
  (cd web && npm test --silent) || failed+=(web)
fi

if [ -x scripts/e2e.sh ]; then
  echo "== end-to-end tests"
  scripts/e2e.sh || failed+=(e2e)
fi

echo "== the window's benchmarks, once at a tiny size"
for b in bench/cold_start.sh bench/timeline_fps.sh; do
  [ -f "$b" ] || continue
  echo "-- $b --tiny"
  bash "$b" --tiny || failed+=("$(basename "$b" .sh)")
done

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing (bounded)"
  scripts/fuzz.sh || failed+=(fuzz)
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
