#!/usr/bin/env bash
# Prints every performance ratio the project tracks, from one build, each with
# its goal where one is set, and whether the run met it. The figures come from
# the benchmarks and instruction scripts in bench/ and scripts/, run one at a
# time: flash bytes programmed per record byte, blocks erased per region, a
# reclaim and QueryVariableInfo against a memcpy, how the reclaim's second pass
# grows with the stores, the driver's share of an authenticated write, the
# name cache against scanning and against a hash map, a communication SMI
# against a direct call, and the instructions one SMI of each service costs
# (callgrind; needs valgrind), and how those grow with the store (a second
# table). Ratios and counts only: absolute times drift on a shared machine.
# docs/performance.md explains each figure.
#
#   scripts/figures.sh [--quick] [--markdown] [--no-build] [BUILD_DIR]
#
# BUILD_DIR (default build-figures) is configured as RelWithDebInfo when it
# holds no build yet, and the programs are built there unless --no-build.
# --markdown prints the table for docs/performance.md. --quick runs every
# figure with few iterations, to see that the script and the programs still
# agree; it exits 77 when the instruction figures had to be skipped (no
# valgrind, or a sanitizer build), after all the others ran.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
quick=0 markdown=0 build_first=1 build=$root/build-figures
for arg in "$@"; do
  case $arg in
    --quick) quick=1 ;;
    --markdown) markdown=1 ;;
    --no-build) build_first=0 ;;
    -*) echo "usage: $0 [--quick] [--markdown] [--no-build] [BUILD_DIR]" >&2; exit 2 ;;
    *) build=$arg ;;
  esac
done

programs=(bench_flash_model bench_write_services bench_reclaim_pass bench_auth_write bench_name_cache
          bench_communicate bench_smi_instructions bench_smi_growth nvramctl)
if [ $build_first = 1 ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" -j8 --target "${programs[@]}" >/dev/null
fi
[ -f "$build/CMakeCache.txt" ] || { echo "no build in $build" >&2; exit 1; }
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
build_type=$(cache_value CMAKE_BUILD_TYPE)
sanitized=$(cache_value NVRAM_SANITIZE)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ $quick = 1 ]; then
  bench_time=(--benchmark_min_time=0.01)
  communicate_runs=(--benchmark_repetitions=3 --benchmark_min_time=0.01)
  smi_calls=2
  growth_calls=2 growth_sizes=(100)
else
  bench_time=()
  communicate_runs=()  # the program's own: 15 repetitions of 0.1 s in random order
  smi_calls=20
  growth_calls=10 growth_sizes=(100 400 1600 fullest)
fi

fail() { echo "figures: $*" >&2; exit 1; }

# run NAME PROGRAM ARGS...: one program, its output kept as NAME.out (and
# NAME.json for a benchmark's JSON file); its log is shown when it fails.
run() {
  local name=$1
  shift
  "$@" >"$work/$name.out" 2>"$work/$name.log" || { cat "$work/$name.log" >&2; fail "$name failed"; }
}
bench() {
  local name=$1 program=$2
  shift 2
  [ -x "$build/bench/$program" ] || fail "no $build/bench/$program: build it first"
  run "$name" "$build/bench/$program" --benchmark_out="$work/$name.json" \
    --benchmark_out_format=json "$@"
}

# counter NAME BENCHMARK KEY: a counter of one benchmark from NAME.json, where
# the library writes each field on its own line (a benchmark with a fixed
# iteration count is named with an "/iterations:N" suffix). Prints nothing
# when it is missing, which `figure` refuses.
counter() { field "$@" | awk '{ print $1 + 0 }'; }
field() {
  awk -v bench="$2" -v key="$3" '
    $1 == "\"name\":" { name = $2; gsub(/[",]/, "", name); sub(/\/iterations:[0-9]+$/, "", name) }
    name == bench && $1 == "\"" key "\":" { v = $2; gsub(/[",]/, "", v); print v; exit }
  ' "$work/$1.json"
}

# figure LABEL VALUE DECIMALS GOAL: one row; GOAL is "<= N", ">= N", "= N" or "".
rows=$work/rows
: >"$rows"
figure() {
  local label=$1 value=$2 decimals=$3 goal=$4 shown status
  [ -n "$value" ] || fail "no value for \"$label\": the program's output has changed"
  shown=$(awk -v v="$value" -v d="$decimals" 'BEGIN { printf "%.*f", d, v }')
  status=$(awk -v v="$shown" -v g="$goal" 'BEGIN {
    if (g == "") { print "-"; exit }
    split(g, p, " "); n = p[2] + 0; v += 0
    met = (p[1] == "<=" && v <= n) || (p[1] == ">=" && v >= n) || (p[1] == "=" && v == n)
    print met ? "met" : "not met" }')
  printf '%s\t%s\t%s\t%s\n' "$label" "$shown" "${goal:--}" "$status" >>"$rows"
}
skipped() { printf '%s\tskipped\t%s\t%s\n' "$1" "${2:--}" "$3" >>"$rows"; }

# Flash cost, from the emulated part's counters.
bench flash bench_flash_model --benchmark_filter='^(Append|Delete|Rewrite)/' "${bench_time[@]}"
bench write bench_write_services "${bench_time[@]}"
figure "flash bytes programmed per record byte, new variable" \
  "$(counter flash Append/head_record_known_guid programmed_per_record_byte)" 2 ""
figure "flash bytes programmed per record byte, update" \
  "$(counter flash Append/update_record_in_place programmed_per_record_byte)" 2 ""
figure "flash bytes programmed per record byte, delete" \
  "$(counter flash Delete/head_record_flag programmed_per_record_byte)" 3 ""
figure "flash bytes programmed per delete" \
  "$(counter flash Delete/head_record_flag programmed_per_delete)" 2 "= 1"
figure "flash bytes programmed by a write of the same value" \
  "$(counter write SetVariable/same_value_again flash_bytes_per_call)" 0 "= 0"
figure "flash bytes programmed per byte kept, two-region rewrite" \
  "$(counter flash Rewrite/two_regions_192KiB programmed_per_byte_kept)" 2 ""
figure "blocks erased per region, two-region rewrite" \
  "$(counter flash Rewrite/two_regions_192KiB blocks_erased_per_region)" 2 ""
figure "blocks erased per region, reclaim for a SetVariable" \
  "$(counter write SetVariable/reclaim_full_192KiB blocks_erased_per_region)" 2 ""

# Time against a memcpy of the store's 192 KiB.
figure "reclaim for a SetVariable over memcpy of 192 KiB" \
  "$(counter write SetVariable/reclaim_full_192KiB reclaim_over_memcpy_192KiB)" 1 "<= 50"
figure "two-region rewrite over memcpy of 192 KiB" \
  "$(counter flash Rewrite/two_regions_192KiB rewrite_over_memcpy_192KiB)" 1 ""
figure "QueryVariableInfo over memcpy of 192 KiB" \
  "$(counter write QueryVariableInfo/non_volatile query_over_memcpy_192KiB)" 2 ""

# The reclaim's second pass as the stores grow: flat when it is linear.
bench pass bench_reclaim_pass "${bench_time[@]}"
figure "reclaim second pass, time a variable at N=2000 over N=500" \
  "$(awk -v a="$(counter pass SecondPass/main_and_defaults/N:2000 ns_per_main_variable)" \
         -v b="$(counter pass SecondPass/main_and_defaults/N:500 ns_per_main_variable)" \
         'BEGIN { if (b > 0) print a / b }')" 2 ""

# An authenticated write: the driver's CPU time over the signature service's.
bench auth bench_auth_write "${bench_time[@]}"
for entry in "dbx_append/200_onto_500:dbx, 200 onto 500" \
             "dbx_append/200_onto_2000:dbx, 200 onto 2,000" \
             "kek_write_signed_by_pk:KEK signed by the PK"; do
  write=${entry%%:*}
  [ "$(field auth "AuthenticateWrite/$write" time_unit)" = us ] ||
    fail "bench_auth_write no longer reports in microseconds"
  figure "authenticated write, driver over service, ${entry#*:}" \
    "$(awk -v cpu="$(counter auth "AuthenticateWrite/$write" cpu_time)" \
           -v service="$(counter auth "AuthenticateWrite/$write" service_cpu_ns)" \
           'BEGIN { if (service > 0) print (cpu * 1000 - service) / service }')" 2 ""
done

# The name cache.
bench cache bench_name_cache --benchmark_filter='^Ratios/'
figure "boot trace scanning over cached" "$(counter cache Ratios scan_over_cached)" 1 ">= 10"
figure "cached lookup over unordered_map" "$(counter cache Ratios cached_over_unordered_map)" 1 "<= 3"

# The communication SMI: the program ends with one line of ratios of medians.
bench communicate bench_communicate "${communicate_runs[@]}"
line=$(grep '^ratio communicate/direct ' "$work/communicate.out") ||
  fail "no ratio line in the output of bench_communicate"
for target in first middle last miss large_4KiB; do
  value=$(tr ' ' '\n' <<<"$line" | sed -n "s/^$target=//p")
  [ -n "$value" ] || fail "no communicate/direct ratio for $target"
  figure "GetVariable by communication SMI over direct, $target" "$value" 2 ""
done

# Instructions per SMI inside the handler, counted by callgrind.
smi_labels=(
  "GetVariable:instructions per SMI, GetVariable (PC-like store, 200th variable):"
  "GetNextVariableName:instructions per SMI, GetNextVariableName (PC-like store, whole walk):"
  "SetVariable:instructions per SMI, SetVariable (PC-like store, OsIndications updated):"
  "QueryVariableInfo:instructions per SMI, QueryVariableInfo (PC-like store):<= 200000"
)
boot_labels=(
  "GetVariable of the 200th variable:instructions per SMI, GetVariable (400 Boot####, Boot00C7):"
  "GetVariable of an absent name (Boot0190):instructions per SMI, GetVariable (400 Boot####, absent Boot0190):"
  "GetVariable of an absent name (NoSuchVariable):instructions per SMI, GetVariable (400 Boot####, absent NoSuchVariable):"
  "QueryVariableInfo:instructions per SMI, QueryVariableInfo (400 Boot####):<= 200000"
  "SetVariable, update of a 40-byte value:instructions per SMI, SetVariable update (400 Boot####):<= 40000"
)
why=""
if ! command -v valgrind >/dev/null; then
  why="valgrind not found"
elif [ "$sanitized" = ON ]; then
  why="a sanitizer build does not run under valgrind"
fi
# instructions NAME LABELS...: rows from a script's table, matched by the start
# of each line.
instructions() {
  local name=$1 entry key label goal value
  shift
  for entry in "$@"; do
    IFS=: read -r key label goal <<<"$entry"
    if [ -n "$why" ]; then
      skipped "$label" "$goal" "$why"
      continue
    fi
    value=$(awk -v key="$key" 'index($0, key) == 1 { print $NF; exit }' "$work/$name.out")
    [ -n "$value" ] || fail "no \"$key\" in the output of $name"
    figure "$label" "$value" 0 "$goal"
  done
}
if [ -z "$why" ]; then
  run smi bash "$root/bench/smi_instructions.sh" "$build" "$smi_calls"
  run boot bash "$root/scripts/instructions.sh" "$build"
  run growth bash "$root/bench/smi_growth.sh" "$build" "$growth_calls" "${growth_sizes[@]}"
fi
instructions smi "${smi_labels[@]}"
instructions boot "${boot_labels[@]}"

load=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)
when=$(date -u '+%Y-%m-%d %H:%M UTC')
if [ $markdown = 1 ]; then
  echo "Measured $when, ${build_type:-unknown} build, load average $load."
  echo
  echo "| figure | value | goal | met |"
  echo "|---|---|---|---|"
  awk -F'\t' '{ printf "| %s | %s | %s | %s |\n", $1, $2, $3, $4 }' "$rows"
else
  echo "$when, ${build_type:-unknown} build in $build, load average $load"
  awk -F'\t' 'BEGIN { printf "%-76s %10s %10s  %s\n", "figure", "value", "goal", "met" }
              { printf "%-76s %10s %10s  %s\n", $1, $2, $3, $4 }' "$rows"
fi

# The growth table: instructions per SMI of each request at each store size
# (smi_growth.sh), with the goal up to 1,600 variables and the one at the
# fullest store.
growth_rows=(
  "get_middle:GetVariable hit, middle of the bucket:5000:20000"
  "get_last:GetVariable hit, last in the bucket:5000:20000"
  "get_miss:GetVariable miss in the same bucket:5000:20000"
  "next_defaults:GetNextVariableName, one step inside the defaults store:10000:10000"
  "set_update:SetVariable, update of an existing 40-byte variable:40000:60000"
  "set_new:SetVariable, new variable:60000:100000"
  "delete:SetVariable, delete:60000:100000"
  "query:QueryVariableInfo:50000:100000"
  "query_after_write:QueryVariableInfo right after a write:50000:100000"
  "reclaim:reclaim forced by filling (goal as for the reclaim over memcpy)::"
)
echo
if [ -n "$why" ]; then
  echo "instructions per SMI as the store grows: skipped, $why"
else
  for entry in "${growth_rows[@]}"; do echo "$entry"; done |
    awk -F: -v markdown=$markdown -v fullest="${growth_sizes[-1]}" -v out="$work/growth.out" '
      BEGIN {
        while ((getline text < out) > 0) {
          split(text, f, " ")
          if (f[2] !~ /^[0-9]+$/) continue
          if (!(f[2] in seen)) { seen[f[2]] = 1; sizes[++nsizes] = f[2] }
          value[f[1], f[2]] = f[3]
        }
      }
      function thousands(n,   s) {
        s = sprintf("%d", n)
        while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|,)/, ",&", s)
        return s
      }
      function row(cells, n,   i, text) {
        if (markdown) { text = "|"; for (i = 1; i <= n; ++i) text = text " " cells[i] " |" }
        else { text = sprintf("%-58s", cells[1]); for (i = 2; i <= n; ++i) text = text sprintf(" %14s", cells[i]) }
        print text
      }
      NR == 1 {
        cells[1] = "instructions per SMI, N Boot####"
        for (i = 1; i <= nsizes; ++i) cells[i + 1] = "N=" thousands(sizes[i])
        if (fullest == "fullest") cells[nsizes + 1] = cells[nsizes + 1] " (full)"
        cells[nsizes + 2] = "goal <=1,600"; cells[nsizes + 3] = "goal fullest"; cells[nsizes + 4] = "met"
        row(cells, nsizes + 4)
        if (markdown) { for (i = 1; i <= nsizes + 4; ++i) cells[i] = "---"; row(cells, nsizes + 4) }
      }
      {
        cells[1] = $2; missed = ""
        for (i = 1; i <= nsizes; ++i) {
          v = value[$1, sizes[i]]
          if (v == "") { print "figures: no " $1 " at N=" sizes[i] > "/dev/stderr"; exit 1 }
          cells[i + 1] = thousands(v)
          goal = sizes[i] <= 1600 ? $3 : $4
          if (goal != "" && v + 0 > goal + 0) missed = missed (missed == "" ? "" : ", ") thousands(sizes[i])
        }
        cells[nsizes + 2] = $3 == "" ? "-" : "<= " thousands($3)
        cells[nsizes + 3] = $4 == "" ? "-" : "<= " thousands($4)
        cells[nsizes + 4] = $3 == "" ? "-" : missed == "" ? "met" : "not met at " missed
        row(cells, nsizes + 4)
      }'
fi
[ $quick = 1 ] && [ -n "$why" ] && exit 77
exit 0
