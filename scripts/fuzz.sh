#!/usr/bin/env bash
# Fuzzes, with libFuzzer for a bounded time (VORN_FUZZ_SECONDS, 30 by default, shared by the
# targets): the project text reader, the command-payload path (bounded parse, the record's
# value reader, the writer), and the photo header reader of the import. Built standalone with
# clang++; the CMake build does not need clang.
# Any input that makes a target fail is copied to its folder under tests/fixtures/, where a unit
# test replays it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${VORN_FUZZ_DIR:-$root/build-fuzz}
seconds=${VORN_FUZZ_SECONDS:-30}
each=$(( seconds / 3 > 0 ? seconds / 3 : 1 ))
json_sources=("$root"/src/json/*.cpp "$root/src/project/records.cpp" "$root/src/platform/utf8.cpp" "$root/src/platform/text_rules.cpp")
photo_sources=("$root/src/media/photo_header.cpp" "$root/src/platform/text_rules.cpp")

status=0
# target name, kept-inputs folder, seeds ("" for the fixture projects as they are, "wrap" for
# them wrapped as a payload, "photos" for small pictures made by ffmpeg)
run_target() {
  local name=$1 kept=$2 wrap=$3
  local sources=("${json_sources[@]}")
  [ "$wrap" = photos ] && sources=("${photo_sources[@]}")
  local dir="$out/$name"
  mkdir -p "$dir/corpus" "$dir/artifacts" "$kept"
  rm -f "$dir"/artifacts/*  # an earlier run's finds are kept already; only this run's count
  clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/src" "$root/fuzz/$name.cpp" "${sources[@]}" -o "$dir/$name"

  # Seeds: the fixture projects (wrapped as a payload when asked) and every input kept earlier.
  if [ "$wrap" = photos ]; then
    for ext in jpg png webp; do
      ffmpeg -v error -y -f lavfi -i testsrc=s=160x120 -frames:v 1 "$dir/corpus/seed.$ext" ||
        echo "fuzz: ffmpeg made no $ext seed" >&2
    done
    # Lossless and extended (alpha) WebP too: each chunk kind starts the fuzzer somewhere.
    ffmpeg -v error -y -f lavfi -i testsrc=s=160x120 -frames:v 1 -c:v libwebp -lossless 1 \
      "$dir/corpus/seed-lossless.webp" || echo "fuzz: ffmpeg made no lossless WebP seed" >&2
    ffmpeg -v error -y -f lavfi -i testsrc=s=160x120 -frames:v 1 -vf format=yuva420p,colorchannelmixer=aa=0.5 \
      -c:v libwebp "$dir/corpus/seed-alpha.webp" || echo "fuzz: ffmpeg made no WebP seed with alpha" >&2
  fi
  for f in "$root"/tests/fixtures/*.vorn; do
    [ "$wrap" = photos ] && break
    if [ -n "$wrap" ]; then
      { printf '{"path":"/tmp/x.vorn","project":'; cat "$f"; printf '}'; } >"$dir/corpus/$(basename "$f").json"
    else
      cp "$f" "$dir/corpus/"
    fi
  done
  if compgen -G "$kept/*" >/dev/null; then cp "$kept"/* "$dir/corpus/"; fi

  local rc=0
  "$dir/$name" -max_total_time="$each" -max_len=65536 -timeout=10 \
    -artifact_prefix="$dir/artifacts/" "$dir/corpus" || rc=$?

  local found=0
  for f in "$dir"/artifacts/crash-* "$dir"/artifacts/leak-* "$dir"/artifacts/timeout-* "$dir"/artifacts/oom-*; do
    [ -e "$f" ] || continue
    cp "$f" "$kept/"
    echo "kept $(basename "$f") in ${kept#"$root"/}/"
    found=1
  done
  if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then status=1; fi
}

run_target project_reader_fuzz "$root/tests/fixtures/fuzz" ""
run_target command_payload_fuzz "$root/tests/fixtures/fuzz-payload" wrap
run_target photo_header_fuzz "$root/tests/fixtures/fuzz-photo-header" photos
if [ "$status" -ne 0 ]; then exit 1; fi
echo "no failing input in ${seconds}s"
