# Sourced by the instruction scripts of bench/, whose programs dump each case's
# callgrind counts apart with CALLGRIND_DUMP_STATS_AT(case).

# need_valgrind: stops the script with the reason when valgrind is missing.
need_valgrind() {
  command -v valgrind >/dev/null || {
    echo "valgrind is needed: sudo apt-get install valgrind" >&2
    exit 1
  }
}

# dump_totals OUT: one line a dump of the run written to OUT (OUT.1, OUT.2, ...):
# the case named by the dump, then its instructions; sorted by case.
dump_totals() {
  local dump
  for dump in "$1".*; do
    awk '/^desc: Trigger: Client Request: / { sub(/^desc: Trigger: Client Request: /, ""); name = $0 }
         /^(summary|totals): / { total = $2 }
         END { if (name != "") print name, total }' "$dump"
  done | sort
}
