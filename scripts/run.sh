#!/usr/bin/env bash
# Sets up the machine, builds nvramctl, boots the emulated platform on a fresh
# flash file and lists what the driver serves after its first boot: the
# variables a caller of GetNextVariableName/GetVariable sees, then what
# QueryVariableInfo reports. With an argument, lists that image file instead,
# read without booting.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target nvramctl >/dev/null
if [ $# -gt 0 ]; then
  build/tools/nvramctl list "$1"
  exit
fi
flash=$(mktemp -d)
trap 'rm -rf "$flash"' EXIT
build/tools/nvramctl --flash "$flash/nvram.fd" list
build/tools/nvramctl --flash "$flash/nvram.fd" query
