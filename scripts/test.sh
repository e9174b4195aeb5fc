#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite.
#   NVRAM_WERROR=ON    warnings are errors
#   NVRAM_SANITIZE=ON  build with AddressSanitizer and UndefinedBehaviorSanitizer
#   BUILD_DIR=dir      build directory (default: build, or build-asan when sanitizing)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
sanitize=${NVRAM_SANITIZE:-OFF}
build=${BUILD_DIR:-build}
[ "$sanitize" = ON ] && build=${BUILD_DIR:-build-asan}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNVRAM_WERROR="${NVRAM_WERROR:-OFF}" -DNVRAM_SANITIZE="$sanitize"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
