#!/usr/bin/env bash
# Prints the instructions one communication SMI costs inside VariableSmiHandler
# on stores of N Boot#### variables (bench_store_growth_instructions), counted
# by valgrind's callgrind, one column per N (0: as many as fit).
#
#   bench/store_growth_instructions.sh [BUILD_DIR] [N...]   (default: build, 100 400 1600 0)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 400 1600 0)
bench=$build/bench/bench_store_growth_instructions
[ -x "$bench" ] || { echo "no $bench: build the project first" >&2; exit 1; }
. "$root/bench/callgrind_dumps.sh"
need_valgrind

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for n in "${sizes[@]}"; do
  valgrind --tool=callgrind --collect-atstart=no --toggle-collect='VariableSmiHandler(*' \
    --callgrind-out-file="$work/$n.out" "$bench" --variables="$n" >"$work/$n.txt" 2>"$work/log" || {
    cat "$work/log" >&2
    exit 1
  }
  dump_totals "$work/$n.out" >"$work/$n.counts"
done

printf '%-20s' "variables"
for n in "${sizes[@]}"; do printf ' %10s' "$(awk '$1 == "variables" {print $2}' "$work/$n.txt")"; done
echo
for request in NextInDefaults QueryVariableInfo Update UpdateThenQuery Delete Create; do
  printf '%-20s' "$request"
  for n in "${sizes[@]}"; do
    calls=$(awk -v r="$request" '$1 == r {print $2}' "$work/$n.txt")
    total=$(awk -v r="$request" '$1 == r {print $2}' "$work/$n.counts")
    printf ' %10d' $((total / calls))
  done
  echo
done
