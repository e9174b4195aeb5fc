#!/usr/bin/env bash
# Prints the instructions one communication SMI costs inside VariableSmiHandler,
# counted by valgrind's callgrind on a booted `nvramctl batch` of raw `smi`
# requests. Each figure is (count for N+1 requests - count for 1) / N, so the
# boot, the batch's set-up and the tool's own work cancel out. Only the
# handler calls that the `smi` lines make are counted: the tool also lists the
# variables around every request that may write (to name what a reclaim
# dropped), and those SMIs are told apart by their callers.
#
# The flash holds the build-time defaults and VARIABLES (default 400) Boot####
# variables (Boot0000..) of 40 bytes each. The writes are measured on batches
# whose every request changes the store as its name says: an update alternates
# two values, new variables and deletes take a different name each.
#
#   [VARIABLES=N] scripts/instructions.sh [BUILD_DIR]   (default: build; nvramctl must be built)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
nvramctl=$build/tools/nvramctl
[ -x "$nvramctl" ] || { echo "no $nvramctl: build the project first" >&2; exit 1; }
command -v valgrind >/dev/null || {
  echo "valgrind is needed: sudo apt-get install valgrind" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flash=$work/nvram.fd
repeats=20
variables=${VARIABLES:-400}
global_guid=8BE4DF61-93CA-11D2-AA0D-00E098032B8C
global_guid_bytes=61dfe48bca93d211aa0d00e098032b8c  # as it lies in memory

le64() { printf '%016x' "$1" | sed 's/\(..\)/\1 /g' | awk '{for (i = NF; i > 0; --i) printf "%s", $i}'; }
le32() { printf '%08x' "$1" | sed 's/\(..\)/\1 /g' | awk '{for (i = NF; i > 0; --i) printf "%s", $i}'; }
ucs2() {
  local text=$1 i
  for ((i = 0; i < ${#text}; ++i)); do printf '%02x00' "'${text:i:1}"; done
  printf '0000'
}

# GetVariable of NAME (global GUID) with 64 bytes of room.
get_variable_block() {
  local name=$1 room=64
  printf '%s%s%s%s%s%s%s' "$(le64 $((0xC000000000000000)))" "$global_guid_bytes" "$(le32 0)" \
    "$(le32 0)" "$(le64 $(((${#name} + 1) * 2)))" "$(le64 $room)" "$(ucs2 "$name")"
  printf '%0*d' $((2 * room)) 0
}

# QueryVariableInfo of NV, BS, RT.
query_block() {
  printf '%s%s%s%s%s%s' "$(le64 $((0xC000000000000003)))" "$(le32 7)" "$(le32 0)" \
    "$(le64 0)" "$(le64 0)" "$(le64 0)"
}

# SetVariable of NAME (global GUID) with the hex bytes DATA (empty: a delete).
set_variable_block() {
  local name=$1 data=$2
  printf '%s%s%s%s%s%s%s%s' "$(le64 $((0xC000000000000002)))" "$global_guid_bytes" "$(le32 7)" \
    "$(le32 0)" "$(le64 $(((${#name} + 1) * 2)))" "$(le64 $((${#data} / 2)))" "$(ucs2 "$name")" "$data"
}

# The variables, in one boot.
value=$(printf '%02x' $(seq 1 40) | tr -d '\n')
other=$(printf '%02x' $(seq 41 80) | tr -d '\n')
for ((i = 0; i < variables; ++i)); do
  printf 'set Boot%04X %s --attrs NV,BS,RT --data %s\n' "$i" "$global_guid" "$value"
done | "$nvramctl" --flash "$flash" batch >/dev/null

# Instructions inside the handler for a batch of `count` requests, the i-th
# made by `make_block i`.
handler_instructions() {
  local make_block=$1 count=$2 out=$work/callgrind.out i
  for ((i = 0; i < count; ++i)); do echo "smi $($make_block $i)"; done >"$work/batch"
  rm -f "$out"
  cp "$flash" "$work/run.fd"  # every run starts from the same flash
  local status=0
  valgrind --tool=callgrind --callgrind-out-file="$out" --separate-callers=4 \
    "$nvramctl" --flash "$work/run.fd" batch <"$work/batch" >/dev/null 2>"$work/valgrind.log" ||
    status=$?
  # 1: a request's status was an error, as a lookup of an absent name is.
  if [ $status -gt 1 ] || [ ! -s "$out" ]; then
    echo "the batch failed under valgrind:" >&2
    cat "$work/valgrind.log" >&2
    exit 1
  fi
  # The handler's inclusive cost in the context whose caller chain ends in
  # the tool's RunSmi. The function is listed once per source file its lines
  # come from (inlined headers), and once more for all of them: the largest
  # figure is the whole.
  callgrind_annotate --inclusive=yes --threshold=100 "$out" 2>/dev/null |
    awk "/^ *[0-9,]+ \\(.*:VariableSmiHandler\\(.*'nvramctl::RunSmi\\(/ {
           gsub(\",\", \"\", \$1); if (\$1 + 0 > most) most = \$1 + 0 }
         END {print most + 0}"
}

per_request() {
  local make_block=$1 one many
  one=$(handler_instructions "$make_block" 1)
  many=$(handler_instructions "$make_block" $((repeats + 1)))
  echo $(((many - one) / repeats))
}

middle=$(printf 'Boot%04X' $((variables / 2 - 1)))
get_middle() { get_variable_block "$middle"; }
get_absent() { get_variable_block "$(printf 'Boot%04X' "$variables")"; }
get_no_such() { get_variable_block NoSuchVariable; }
query() { query_block; }
update() { if (($1 % 2 == 0)); then set_variable_block "$middle" "$other"; else set_variable_block "$middle" "$value"; fi; }
create() { set_variable_block "$(printf 'Boot%04X' $((variables + $1)))" "$value"; }
delete() { set_variable_block "$(printf 'Boot%04X' "$1")" ""; }
same_value() { set_variable_block "$middle" "$value"; }

printf '%-52s %s\n' "request" "instructions per SMI"
printf '%-52s %s\n' "GetVariable of the $((variables / 2))th variable ($middle)" "$(per_request get_middle)"
printf '%-52s %s\n' "GetVariable of an absent name (Boot$(printf %04X "$variables"))" "$(per_request get_absent)"
printf '%-52s %s\n' "GetVariable of an absent name (NoSuchVariable)" "$(per_request get_no_such)"
printf '%-52s %s\n' "QueryVariableInfo (NV, BS, RT)" "$(per_request query)"
printf '%-52s %s\n' "SetVariable, update of a 40-byte value" "$(per_request update)"
printf '%-52s %s\n' "SetVariable, new variable of 40 bytes" "$(per_request create)"
printf '%-52s %s\n' "SetVariable, delete" "$(per_request delete)"
printf '%-52s %s\n' "SetVariable, the value it holds" "$(per_request same_value)"
