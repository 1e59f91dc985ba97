#!/usr/bin/env bash
# The layer checker over small trees: the fixture's one upward include is its only complaint,
# the same tree without it passes, and an include across a floor or from a folder with no floor
# fails too.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check=("${PYTHON:-python3}" "$root/scripts/check_layers.py")
fixture=$root/tests/fixtures/layers
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect NAME TREE STATUS [LINE]: the checker over TREE exits with STATUS and, when LINE is given,
# reports that line and no other.
expect() {
  local name=$1 tree=$2 want=$3 line=${4:-}
  local out status
  out=$("${check[@]}" --root "$tree" 2>&1)
  status=$?
  local reported
  reported=$(printf '%s\n' "$out" | grep -v '^layers: ' | grep -v '^$')
  if [ "$status" -ne "$want" ]; then
    echo "FAIL $name: exit $status, wanted $want"; printf '%s\n' "$out" | sed 's/^/    /'; failures=$((failures + 1))
  elif [ -n "$line" ] && [ "$reported" != "$line" ]; then
    echo "FAIL $name: reported"; printf '%s\n' "$reported" | sed 's/^/    /'; echo "  wanted"; echo "    $line"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

expect "an upward include fails, named by file and line" "$fixture" 1 \
  'src/media/probe.cpp:3: #include "render/plan.hpp" reaches up: media stands below render'

cp -r "$fixture" "$scratch/clean"
sed -i '/render\/plan.hpp/d' "$scratch/clean/src/media/probe.cpp"
expect "includes down, within a module, beside the file and from tools pass" "$scratch/clean" 0

cp -r "$scratch/clean" "$scratch/across"
mkdir -p "$scratch/across/src/api" "$scratch/across/src/project"
printf '#pragma once\n' >"$scratch/across/src/project/records.hpp"
printf '#include "project/records.hpp"\n' >"$scratch/across/src/api/client.cpp"
expect "an include across one floor fails" "$scratch/across" 1 \
  'src/api/client.cpp:1: #include "project/records.hpp" reaches across: api and project share a floor (one of them goes up a floor first)'

cp -r "$scratch/clean" "$scratch/unplaced"
mkdir -p "$scratch/unplaced/src/extras"
printf '#include "platform/files.hpp"\n' >"$scratch/unplaced/src/extras/more.cpp"
expect "a folder of src/ without a floor fails" "$scratch/unplaced" 1 \
  'src/extras/ is not in the table of floors (scripts/check_layers.py)'

expect "a tree without src/ is an error, not a pass" "$scratch/none" 2

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
