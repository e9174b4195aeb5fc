#!/usr/bin/env bash
# A short fuzzing run (FUZZ_SECONDS, default 60) of fuzz_store_image over a
# scratch copy of its seed corpus, built with clang, libFuzzer and the
# sanitizers in build-fuzz/. Fails on any crash, leak or failed check; the
# input that caused it is left in the printed directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNVRAM_BUILD_FUZZ=ON -DNVRAM_BUILD_TESTS=OFF -DNVRAM_BUILD_BENCH=OFF -DNVRAM_BUILD_TOOLS=OFF \
  -DNVRAM_SANITIZE=ON -DNVRAM_WERROR=ON
cmake --build build-fuzz --target fuzz_store_image

work=$(mktemp -d)
cp fuzz/corpus/store_image/* "$work/"
if build-fuzz/fuzz/fuzz_store_image -max_len=65536 -max_total_time="${FUZZ_SECONDS:-60}" \
     -timeout=20 -dict=fuzz/store_image.dict -artifact_prefix="$work/" "$work" \
     >"$work/log.txt" 2>&1; then
  tail -n 3 "$work/log.txt"
  rm -rf "$work"
else
  tail -n 40 "$work/log.txt"
  echo "fuzz_store_image failed; inputs and log in $work"
  exit 1
fi
