#!/usr/bin/env bash
# Prints the instructions one communication SMI of each variable service costs
# inside VariableSmiHandler, counted by valgrind's callgrind on a machine
# booted on flash that holds the PC-like store (bench_smi_instructions). One
# run collects only inside the handler (--toggle-collect); the program dumps
# each request kind's counts apart after a warm-up call, so the boot and the
# program's own checks are not counted.
#
#   bench/smi_instructions.sh [BUILD_DIR] [CALLS]   (default: build, 20)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
calls=${2:-20}
bench=$build/bench/bench_smi_instructions
[ -x "$bench" ] || { echo "no $bench: build the project first" >&2; exit 1; }
. "$root/bench/callgrind_dumps.sh"
need_valgrind

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

valgrind --tool=callgrind --collect-atstart=no --toggle-collect='VariableSmiHandler(*' \
  --callgrind-out-file="$work/smi.out" "$bench" --calls="$calls" >"$work/smis.txt" 2>"$work/log" || {
  cat "$work/log" >&2
  exit 1
}
dump_totals "$work/smi.out" >"$work/counts.txt"
sort "$work/smis.txt" >"$work/smis.sorted"

printf '%-22s %14s\n' request "instructions per SMI"
join "$work/counts.txt" "$work/smis.sorted" | while read -r name total smis; do
  printf '%-22s %14d\n' "$name" $((total / smis))
done
