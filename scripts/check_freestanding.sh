#!/usr/bin/env bash
# Builds each driver as firmware code and checks what SMM demands of it:
#  - every source compiles freestanding (no C library, no exceptions, no RTTI);
#  - linked into one relocatable object, nothing is left undefined that the
#    driver does not define itself;
#  - no static constructors (.init_array/.ctors);
#  - no writable data but the driver's state structures and published interfaces;
#  - no function's stack frame exceeds 4096 bytes.
# Runs with g++, and with clang++ when present.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=${FREESTANDING_WORK:-$(mktemp -d)}
trap '[ -z "${FREESTANDING_WORK:-}" ] && rm -rf "$work"' EXIT
max_frame=4096

# The firmware build's flags (shared with the firmware images), then what this
# check needs besides.
mapfile -t flags < <(grep -v -e '^#' -e '^$' "$root/cmake/firmware_flags.txt")
flags+=(-fstack-usage -I"$root")

# Driver name, then the layer folders its sources come from.
mapfile -t drivers < <(grep -E '^[a-z_]+:' "$root/cmake/driver_layers.txt")

# The writable data each driver may hold, by name. A global that is not listed
# here fails the check: the driver keeps what it changes in the state
# structures of its layers. host::ResetDriverState (host/driver_state.cpp) must
# reset the same state structures, and tests/host/driver_state_test.cpp checks
# every byte of each; both must name every one of them, which is checked below.
#
# Neither compiler emits writable data of its own for these sources (no guard
# variables: nothing has a dynamic initialiser; no GOT: the code is not PIC);
# one that did would be listed here, with the reason.
state_structures_of() {
  case $1 in
    variable_smm) echo gStateBlock gDriverFlags gStoreState gPlatform gMaintenance gServices gSecureBoot gVariableSmm ;;
  esac
}
# Interfaces published by address to other SMM code: constant-initialised and
# never written by the driver, so there is nothing of them to reset.
published_interfaces_of() {
  case $1 in
    variable_smm)
      printf '%s\n' gNvramUpdateProtocol "(anonymous namespace)::gSmmVariableProtocol" \
        "(anonymous namespace)::gPrivateVariableProtocol" \
        "(anonymous namespace)::gRuntimeAccessControl"
      ;;
  esac
}

host_status=0
for entry in "${drivers[@]}"; do
  for state in $(state_structures_of "${entry%%:*}"); do
    for file in host/driver_state.cpp tests/host/driver_state_test.cpp; do
      grep -qw "$state" "$root/$file" || { echo "$file does not cover $state"; host_status=1; }
    done
  done
done

# Names of the data symbols in writable sections of `object`, demangled: what
# nm types D, d, B and b, and also inline variables and other weak or unique
# objects (nm: V, u) when they are writable.
writable_data_of() {
  local object=$1 sections
  sections=$(readelf -SW "$object" | sed -n 's/^ *\[ *\([0-9]*\)\] /\1 /p' |
    awk '$8 ~ /W/ {print $1}' | paste -sd' ')
  [ -n "$sections" ] || return 0
  readelf -sW "$object" | awk -v sections=" $sections " \
    '$1 ~ /^[0-9]+:$/ && $4 != "SECTION" && $4 != "FILE" && index(sections, " " $7 " ") {print $8}' |
    c++filt | sort -u
}

# setup_layout_smm's tables are generated from their descriptions by a host
# tool, built here with the host compiler (SETUP_LAYOUT_TABLES_DIR may point to
# other descriptions).
layout_descriptions=${SETUP_LAYOUT_TABLES_DIR:-$root/setup_layout/tables}
generated="$work/generated"
generate_layout_tables() {
  mkdir -p "$generated"
  "${HOST_CXX:-g++}" -std=c++20 -O1 -I"$root/tools/setup_layout" "$root"/tools/setup_layout/*.cpp \
    -o "$generated/make_setup_layout_tables" &&
    "$generated/make_setup_layout_tables" "$generated/setup_layout_tables.cpp" \
      "$layout_descriptions"/{setup,cpu_setup,me_setup,sa_setup,pch_setup}.layout
}
generate_layout_tables || { echo "setup_layout_smm: the layout tables cannot be generated"; exit 1; }

# Generated sources a driver compiles besides those of its folders.
generated_sources_of() {
  case $1 in
    setup_layout_smm) echo "$generated/setup_layout_tables.cpp" ;;
  esac
}

sources_of() {
  local dirs=$1 dir
  for dir in $dirs; do
    [ -d "$root/$dir" ] && find "$root/$dir" -name '*.cpp' -not -path '*/emulated/*'
  done | sort
}

check() {
  local cxx=$1 driver=$2 dirs=$3 out="$work/$1/$2" extra=()
  # GCC turns byte loops into calls of memcpy/memset; the driver's own memcpy
  # must not call itself.
  [[ $cxx == g++* ]] && extra=(-fno-tree-loop-distribute-patterns)
  mkdir -p "$out"
  local objects=() src obj
  while read -r src; do
    [ -n "$src" ] || continue
    obj="$out/$(echo "${src#"$root"/}" | sed "s|^$work/||" | tr / _).o"
    # (errexit does not hold inside a function called from a condition)
    (cd "$out" && "$cxx" "${flags[@]}" "${extra[@]}" -c "$src" -o "$obj") ||
      { echo "$cxx $driver: $src does not compile freestanding"; return 1; }
    objects+=("$obj")
  done < <(sources_of "$dirs"; generated_sources_of "$driver")
  [ ${#objects[@]} -gt 0 ] || { echo "$driver: no sources"; return 1; }

  local linked="$out/$driver.o"
  ld -r -o "$linked" "${objects[@]}" || { echo "$cxx $driver: relocatable link failed"; return 1; }

  local failed=0
  local undefined
  undefined=$(nm -u "$linked" | awk '{print $2}')
  if [ -n "$undefined" ]; then
    echo "$cxx $driver: undefined symbols:"; echo "$undefined" | sed 's/^/  /'; failed=1
  fi
  if objdump -h "$linked" | grep -Eq '\.(init_array|ctors)'; then
    echo "$cxx $driver: has static constructors"; failed=1
  fi
  local stray
  stray=$(writable_data_of "$linked" |
    grep -vxF -f <(state_structures_of "$driver" | tr ' ' '\n'; published_interfaces_of "$driver") || true)
  if [ -n "$stray" ]; then
    echo "$cxx $driver: writable data outside the state structures:"; echo "$stray" | sed 's/^/  /'
    failed=1
  fi
  local frames
  frames=$(cat "$out"/*.su | awk -F'\t' -v max="$max_frame" '$2+0 > max || $3 ~ /^dynamic$/ {print}')
  if [ -n "$frames" ]; then
    echo "$cxx $driver: stack frames over $max_frame bytes or unbounded:"; echo "$frames" | sed 's/^/  /'
    failed=1
  fi
  local deepest
  deepest=$(cat "$out"/*.su | sort -t$'\t' -k2 -n | tail -1 | awk -F'\t' '{print $2 " bytes, " $1}')
  [ $failed -eq 0 ] && echo "$cxx $driver: ${#objects[@]} sources, freestanding, deepest frame $deepest"
  return $failed
}

compilers=(g++)
command -v clang++ >/dev/null && compilers+=(clang++)
status=$host_status
for cxx in "${compilers[@]}"; do
  for entry in "${drivers[@]}"; do
    check "$cxx" "${entry%%:*}" "${entry#*:}" || status=1
  done
done
exit $status
