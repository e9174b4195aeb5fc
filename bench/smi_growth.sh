#!/usr/bin/env bash
# Prints the instructions one communication SMI of each request costs inside
# VariableSmiHandler as the store grows, counted by valgrind's callgrind on
# bench_smi_growth: a 256 KiB store of the build-time defaults and N Boot####
# variables of 40 bytes. One line a case and store size: the case, the
# variables the store held, instructions per SMI.
#
#   bench/smi_growth.sh [BUILD_DIR] [CALLS] [N...]   (default: build, 10,
#                                                    100 400 1600 fullest)
# "fullest" is the most Boot#### that fit, rounded down to a hundred.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
calls=${2:-10}
shift $(($# > 2 ? 2 : $#))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 400 1600 fullest)
bench=$build/bench/bench_smi_growth
[ -x "$bench" ] || { echo "no $bench: build the project first" >&2; exit 1; }
. "$root/bench/callgrind_dumps.sh"
need_valgrind

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-18s %9s %14s\n' case variables "instructions per SMI"
for size in "${sizes[@]}"; do
  rm -f "$work"/growth.out*
  valgrind --tool=callgrind --collect-atstart=no --toggle-collect='VariableSmiHandler(*' \
    --callgrind-out-file="$work/growth.out" "$bench" --variables="$size" --calls="$calls" \
    >"$work/smis.txt" 2>"$work/log" || {
    cat "$work/log" >&2
    exit 1
  }
  variables=$(awk '$1 == "variables" { print $2 }' "$work/smis.txt")
  # A case is dumped once per SMI: its dumps are summed.
  dump_totals "$work/growth.out" |
    awk -v variables="$variables" '
      NR == FNR { smis[$1] = $2; next }
      { total[$1] += $2 }
      END { for (c in total) if (c in smis) printf "%-18s %9d %14d\n", c, variables, total[c] / smis[c] }
    ' "$work/smis.txt" - | sort
done
