#!/usr/bin/env bash
# Runs the test suite (all but the long tests) again with the clock of every
# process set, through libfaketime, to days that test the calendar: a day of
# January (month 1, which tools that count months from 0 write as 0), 29
# February of a leap year, and the last seconds of 31 December. A test that
# depends on the day it runs on, or a tool it calls that stamps "now" wrongly,
# then fails on any day rather than on some. Needs the build of scripts/test.sh
# (BUILD_DIR, default build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${BUILD_DIR:-build}

dates=("2027-01-04 09:30:00" "2028-02-29 12:00:00" "2026-12-31 23:59:30")
for date in "${dates[@]}"; do
  echo "-- the clock at $date UTC"
  TZ=UTC faketime "$date" ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -LE long
done
