#!/usr/bin/env bash
# A short fuzzing run (FUZZ_SECONDS in all, default 60, split between the
# targets) of fuzz_store_image, fuzz_smi_handler, fuzz_certificate_parser,
# fuzz_signature_lists and fuzz_auth_write, each over a scratch copy of its seed
# corpus, built with clang, libFuzzer and the sanitizers in build-fuzz/ (or
# FUZZ_BUILD_DIR). Fails on any crash, leak or failed check; the input that
# caused it is left in the printed directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

build=${FUZZ_BUILD_DIR:-build-fuzz}
CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNVRAM_BUILD_FUZZ=ON -DNVRAM_BUILD_TESTS=OFF -DNVRAM_BUILD_BENCH=OFF -DNVRAM_BUILD_TOOLS=OFF \
  -DNVRAM_SANITIZE=ON -DNVRAM_WERROR=ON
cmake --build "$build" --target fuzz_store_image fuzz_smi_handler fuzz_certificate_parser \
  fuzz_signature_lists fuzz_auth_write

total=${FUZZ_SECONDS:-60}
share=$(( total / 5 > 0 ? total / 5 : 1 ))

# run_target name corpus-dir seconds [libFuzzer options...]
run_target() {
  local name=$1 corpus=$2 seconds=$3
  shift 3
  local work
  work=$(mktemp -d)
  cp "$corpus"/* "$work/"
  if "$build/fuzz/$name" -max_total_time="$seconds" -timeout=20 \
       -artifact_prefix="$work/" "$@" "$work" >"$work/log.txt" 2>&1; then
    echo "$name:"
    tail -n 3 "$work/log.txt"
    rm -rf "$work"
  else
    tail -n 40 "$work/log.txt"
    echo "$name failed; inputs and log in $work"
    exit 1
  fi
}

run_target fuzz_store_image fuzz/corpus/store_image "$share" -max_len=65536 \
  -dict=fuzz/store_image.dict
run_target fuzz_smi_handler fuzz/corpus/smi_handler "$share" -max_len=8192
run_target fuzz_certificate_parser fuzz/corpus/certificate_parser "$share" -max_len=4096 \
  -dict=fuzz/certificate.dict
run_target fuzz_signature_lists fuzz/corpus/signature_lists "$share" -max_len=8192
run_target fuzz_auth_write fuzz/corpus/auth_write \
  "$(( total - 4 * share > 0 ? total - 4 * share : 1 ))" -max_len=16384
