#!/usr/bin/env bash
# Sets up the machine, builds nvramctl and decodes the example NVRAM image:
# the variables a caller of GetNextVariableName/GetVariable would see.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target nvramctl >/dev/null
image=${1:-examples/nvram_example.bin}
build/tools/nvramctl list "$image"
