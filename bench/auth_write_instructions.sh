#!/usr/bin/env bash
# Prints, for each case of bench_auth_write, the instructions of one
# AuthenticateWrite call, counted by valgrind's callgrind, split into the
# signature service's share and the driver's own. Two runs of `--calls=N`:
# one collects inside AuthenticateWrite (the whole call), one only inside the
# service's protocol members (host::HostSignatureService::*Entry); the driver's
# share is the difference. The program dumps each case's counts apart, so the
# boot and the key enrolment before the cases are not counted.
#
#   bench/auth_write_instructions.sh [BUILD_DIR] [CALLS]   (default: build, 5)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
calls=${2:-5}
bench=$build/bench/bench_auth_write
[ -x "$bench" ] || { echo "no $bench: build the project with the tools first" >&2; exit 1; }
. "$root/bench/callgrind_dumps.sh"
need_valgrind

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# count NAME PATTERN: one callgrind run collecting inside functions matching PATTERN.
count() {
  valgrind --tool=callgrind --collect-atstart=no --toggle-collect="$2" \
    --callgrind-out-file="$work/$1.out" "$bench" --calls="$calls" >"$work/$1.log" 2>&1 || {
    cat "$work/$1.log" >&2
    exit 1
  }
  dump_totals "$work/$1.out" >"$work/$1.txt"
}

count whole 'AuthenticateWrite(*'
count service 'host::HostSignatureService::*Entry(*'

printf '%-62s %12s %12s %12s %8s\n' case whole service driver driver%
join "$work/whole.txt" "$work/service.txt" | while read -r name whole service; do
  awk -v n="$name" -v w="$whole" -v s="$service" -v c="$calls" 'BEGIN {
    printf "%-62s %12d %12d %12d %7.1f%%\n", n, w / c, s / c, (w - s) / c, 100 * (w - s) / w }'
done
