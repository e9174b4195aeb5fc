#!/usr/bin/env bash
# Installs, with apt-get, whatever the build needs and this Debian machine lacks.
set -euo pipefail

packages=(cmake ninja-build g++ clang lld mingw-w64-x86-64-dev binutils libgtest-dev libgmock-dev
          libbenchmark-dev libcli11-dev nlohmann-json3-dev libssl-dev openssl efitools sbsigntool faketime
          valgrind fuse3 libfuse3-dev efivar efibootmgr mokutil pkg-config
          coreboot-utils flashrom)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
