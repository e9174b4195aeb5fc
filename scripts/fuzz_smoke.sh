#!/usr/bin/env bash
# A short fuzzing run (FUZZ_SECONDS in all, default 60, split between the
# targets) of fuzz_store_image, fuzz_smi_handler, fuzz_certificate_parser,
# fuzz_signature_lists, fuzz_auth_write, fuzz_boot_flash,
# fuzz_request_sequence and fuzz_pe_image, each over a scratch copy of its seed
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
source scripts/fuzz_targets.sh
cmake --build "$build" --target "${FUZZ_TARGETS[@]/#/fuzz_}"

total=${FUZZ_SECONDS:-60}
count=${#FUZZ_TARGETS[@]}
share=$(( total / count > 0 ? total / count : 1 ))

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

# The last target gets what the others leave.
for target in "${FUZZ_TARGETS[@]}"; do
  seconds=$share
  [[ $target == "${FUZZ_TARGETS[-1]}" ]] && seconds=$(( total - (count - 1) * share > 0 ? total - (count - 1) * share : 1 ))
  read -r -a target_options <<<"${FUZZ_OPTIONS[$target]}"
  run_target "fuzz_$target" "fuzz/corpus/$target" "$seconds" "${target_options[@]}"
done
