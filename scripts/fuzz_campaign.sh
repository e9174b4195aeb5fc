#!/usr/bin/env bash
# A long fuzzing campaign of one target:
#
#   scripts/fuzz_campaign.sh TARGET HOURS [JOBS]
#
# TARGET is a corpus name under fuzz/corpus/ (store_image, smi_handler, ...;
# a leading "fuzz_" is dropped), HOURS may be a fraction, JOBS (default: every
# core) is the number of fuzzing processes. The target is built with clang,
# libFuzzer and the sanitizers in build-fuzz/ (or FUZZ_BUILD_DIR) and runs at
# nice 19 in fork mode over a scratch copy of its corpus, going on past
# crashes, leaks and timeouts. Afterwards the inputs that add edges are merged
# back into fuzz/corpus/TARGET as cov_* files, every finding is copied to
# fuzz/regressions/TARGET/ (CTest replays that directory), and executions,
# coverage and findings are printed. Exits 1 when there were findings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [[ $# -lt 2 || $# -gt 3 ]]; then
  echo "usage: $0 TARGET HOURS [JOBS]" >&2
  exit 2
fi
target=${1#fuzz_}
hours=$2
jobs=${3:-$(nproc)}
corpus=fuzz/corpus/$target
regressions=fuzz/regressions/$target
seconds=$(awk -v h="$hours" 'BEGIN { s = int(h * 3600); print (s > 0 ? s : 1) }')

source scripts/fuzz_targets.sh
if [[ -z ${FUZZ_OPTIONS[$target]+set} || ! -d $corpus ]]; then
  echo "unknown target $target (known: ${FUZZ_TARGETS[*]})" >&2
  exit 2
fi
read -r -a target_options <<<"${FUZZ_OPTIONS[$target]}"

build=${FUZZ_BUILD_DIR:-build-fuzz}
if [[ ! -f $build/CMakeCache.txt ]]; then
  CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNVRAM_BUILD_FUZZ=ON -DNVRAM_BUILD_TESTS=OFF -DNVRAM_BUILD_BENCH=OFF \
    -DNVRAM_BUILD_TOOLS=OFF -DNVRAM_SANITIZE=ON -DNVRAM_WERROR=ON >/dev/null
fi
# Campaigns of several targets share the build directory: one build at a time.
flock "$build/.campaign-build.lock" cmake --build "$build" -j8 --target "fuzz_$target" >/dev/null

# The campaign runs a copy of the binary: fork mode starts its workers from
# the binary's path, which a rebuild during the campaign would replace.
work=$build/campaign/$target-$(date -u +%Y%m%dT%H%M%S)
mkdir -p "$work/corpus" "$work/findings" "$work/merged"
cp "$build/fuzz/fuzz_$target" "$work/fuzz_$target"
cp "$corpus"/* "$work/corpus/"
fuzzer=$work/fuzz_$target

# Nice 19, also against other sessions: where the scheduler groups processes
# by session, nice counts only within the group, so the fuzzer gets a session
# of its own and that group is niced as well.
# The timeout is wall-clock time: at nice 19 on a busy machine an input may
# wait for the processor far longer than it runs.
timeout=${FUZZ_TIMEOUT:-120}

low_priority() {
  setsid --wait nice -n 19 bash -c 'echo 19 >/proc/self/autogroup 2>/dev/null || true; exec "$@"' \
    low-priority "$@"
}
echo "$target: $jobs workers for ${seconds}s, scratch in $work"

low_priority "$fuzzer" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
  -artifact_prefix="$work/findings/" "${target_options[@]}" "$work/corpus" \
  >"$work/log.txt" 2>&1 || true

# Only inputs that add edges join the committed corpus (counters would keep
# many near-copies).
cp "$corpus"/* "$work/merged/"
low_priority "$fuzzer" -merge=1 -use_counters=0 -timeout="$timeout" -rss_limit_mb=2048 \
  "${target_options[@]}" "$work/merged" "$work/corpus" >"$work/merge.txt" 2>&1
added=0
for file in "$work/merged"/*; do
  name=$(basename "$file")
  [[ -e $corpus/$name ]] && continue
  cp "$file" "$corpus/cov_${name:0:12}"
  added=$((added + 1))
done

# A corpus grown beyond about 2 MB keeps only its minimal set of cov_* files
# (hand-made seeds and crash reproducers stay).
if (($(du -sk "$corpus" | cut -f1) > 2048)); then
  rm -rf "$work/minimal" && mkdir -p "$work/minimal"
  low_priority "$fuzzer" -merge=1 -use_counters=0 -timeout="$timeout" -rss_limit_mb=2048 \
    "${target_options[@]}" "$work/minimal" "$corpus" >"$work/minimise.txt" 2>&1
  declare -A keep=()
  for file in "$work/minimal"/*; do keep[$(basename "$file")]=1; done
  for file in "$corpus"/cov_*; do
    hash=$(sha1sum "$file" | cut -c1-40)
    [[ -n ${keep[$hash]+set} ]] || rm "$file"
  done
fi

findings=0
shopt -s nullglob
for file in "$work/findings"/crash-* "$work/findings"/leak-* "$work/findings"/timeout-* \
            "$work/findings"/oom-*; do
  mkdir -p "$regressions"
  cp "$file" "$regressions/"
  findings=$((findings + 1))
done

# The last status line of the fork-mode parent: "#EXECS: cov: E ft: F ...".
status=$(grep -E '^#[0-9]+: cov:' "$work/log.txt" | tail -n 1 || true)
executions=$(sed -nE 's/^#([0-9]+):.*/\1/p' <<<"$status")
edges=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$status")
features=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$status")
echo "$target: date $(date -u +%Y-%m-%d) hours $hours workers $jobs" \
     "executions ${executions:-?} edges ${edges:-?} features ${features:-?}" \
     "findings $findings corpus +$added"
if ((findings > 0)); then
  echo "findings copied to $regressions/; log in $work/log.txt"
  exit 1
fi
