#!/usr/bin/env bash
# Formatting and lint: clang-format over the C++ sources, the core's layers over its includes
# (scripts/check_layers.py), ESLint (rules of hooks, complete dependency arrays) and the TypeScript
# check over the page. `--fix` rewrites instead: clang-format -i and eslint --fix (the type check
# and the layers have nothing to fix).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

fix=0
case "${1:-}" in
  "") ;;
  --fix) fix=1 ;;
  *) echo "usage: scripts/lint.sh [--fix]" >&2; exit 2 ;;
esac

# One version of clang-format: another one formats some constructs differently.
clang_format=${CLANG_FORMAT:-clang-format-14}
command -v "$clang_format" >/dev/null || { echo "lint: $clang_format is not installed (scripts/packages.txt)" >&2; exit 1; }
[ -d web/node_modules ] || { echo "lint: web/node_modules is missing; run scripts/setup.sh (or npm ci in web/)" >&2; exit 1; }

failed=()

echo "== C++ formatting"
mapfile -d '' sources < <(find src tools tests bench fuzz -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) -print0 | sort -z)
if [ "$fix" -eq 1 ]; then
  printf '%s\0' "${sources[@]}" | xargs -0 -n 32 -P 4 "$clang_format" -i || failed+=(clang-format)
else
  # One line per file that the formatter would change (its --dry-run lists every spot).
  unformatted=$(printf '%s\0' "${sources[@]}" |
    xargs -0 -n 1 -P 4 sh -c '"$0" --dry-run -Werror "$1" 2>/dev/null || echo "$1"' "$clang_format" | sort)
  if [ -n "$unformatted" ]; then
    echo "$unformatted" | sed 's/^/  not formatted: /'
    echo "  $(echo "$unformatted" | wc -l) of ${#sources[@]} files (see: $clang_format --dry-run <file>)"
    failed+=(clang-format)
  fi
fi

echo "== core layers"
# No module of src/ includes from a floor above its own (the table is in the checker).
python3 scripts/check_layers.py || failed+=(layers)

echo "== page lint"
if [ "$fix" -eq 1 ]; then
  (cd web && npx --no-install eslint --fix src) || failed+=(eslint)
else
  (cd web && npx --no-install eslint src) || failed+=(eslint)
fi

echo "== page type check"
(cd web && npx --no-install tsc --noEmit) || failed+=(tsc)

if [ ${#failed[@]} -gt 0 ]; then
  echo "lint FAILED: ${failed[*]}"
  [ "$fix" -eq 0 ] && [[ " ${failed[*]} " == *" clang-format "* || " ${failed[*]} " == *" eslint "* ]] &&
    echo "(scripts/lint.sh --fix applies the formatter and ESLint's automatic fixes; dependency arrays are mended by hand)"
  exit 1
fi
echo "lint passed"
