#!/usr/bin/env bash
# Prints, per fuzz target, the executions, the seconds run and the faults found (crashes, hangs,
# leaks, sanitizer reports), read from the logs scripts/fuzz.sh writes.
#   scripts/fuzz-report.sh [LOG-DIR...] [TARGET...]   default: build-fuzz/logs and every target
# Several log directories (campaigns) add up.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dirs=() targets=()
for a in "$@"; do
  if [ -d "$a" ]; then dirs+=("$a"); else targets+=("$a"); fi
done
[ ${#dirs[@]} -gt 0 ] || dirs=("$root/build-fuzz/logs")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_compile fuzz_novel fuzz_user_data fuzz_reader fuzz_read_marks fuzz_hand_off
  fuzz_program_memory fuzz_settings fuzz_web_files fuzz_check)

printf '%-20s %14s %10s %9s %8s\n' target executions seconds exec/s faults
total_faults=0
for t in "${targets[@]}"; do
  logs=()
  for d in "${dirs[@]}"; do [ -f "$d/$t.log" ] && logs+=("$d/$t.log"); done
  if [ ${#logs[@]} -eq 0 ]; then printf '%-20s %14s\n' "$t" "no log"; continue; fi
  # One libFuzzer run prints stat::number_of_executed_units once at its end, crash or not; the
  # seconds are the ones fuzz.sh measured around each run.
  read -r execs secs faults < <(cat "${logs[@]}" | awk '
    /^stat::number_of_executed_units:/ { execs += $2 }
    /^kab-fuzz-run: / { for (i = 2; i <= NF; ++i) if ($i ~ /^seconds=/) { sub("seconds=", "", $i); secs += $i } }
    /Test unit written to/ && !/slow-unit-/ { faults++ }
    END { printf "%d %d %d\n", execs, secs, faults }')
  rate=0
  [ "$secs" -gt 0 ] && rate=$((execs / secs))
  printf '%-20s %14d %10d %9d %8d\n' "$t" "$execs" "$secs" "$rate" "$faults"
  total_faults=$((total_faults + faults))
  if [ "$faults" -gt 0 ]; then
    cat "${logs[@]}" | grep -E 'Test unit written to|^SUMMARY:|ERROR: libFuzzer' | sed 's/^/    /' | head -n 12
  fi
done
[ $total_faults -eq 0 ]
