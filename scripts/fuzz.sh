#!/usr/bin/env bash
# Fuzzes the project text reader with libFuzzer for a bounded time (VORN_FUZZ_SECONDS, 30 by
# default). Built standalone with clang++; the CMake build does not need clang. Any input that
# makes it fail is copied to tests/fixtures/fuzz/, where a unit test replays it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${VORN_FUZZ_DIR:-$root/build-fuzz}
seconds=${VORN_FUZZ_SECONDS:-30}
mkdir -p "$out/corpus" "$out/artifacts"

clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" "$root/fuzz/project_reader_fuzz.cpp" "$root"/src/json/*.cpp "$root/src/project/records.cpp" "$root/src/platform/utf8.cpp" \
  -o "$out/project_reader_fuzz"

# Seeds: the fixture projects and every input kept from earlier runs.
cp "$root"/tests/fixtures/*.vorn "$out/corpus/"
if compgen -G "$root/tests/fixtures/fuzz/*" >/dev/null; then cp "$root"/tests/fixtures/fuzz/* "$out/corpus/"; fi

status=0
"$out/project_reader_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -artifact_prefix="$out/artifacts/" "$out/corpus" || status=$?

found=0
for f in "$out"/artifacts/crash-* "$out"/artifacts/leak-* "$out"/artifacts/timeout-* "$out"/artifacts/oom-*; do
  [ -e "$f" ] || continue
  cp "$f" "$root/tests/fixtures/fuzz/"
  echo "kept $(basename "$f") in tests/fixtures/fuzz/"
  found=1
done
if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then exit 1; fi
echo "no failing input in ${seconds}s"
