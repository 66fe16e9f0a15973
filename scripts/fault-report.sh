#!/usr/bin/env bash
# Reliability report of the saves: errors (ENOSPC, EIO) injected by strace at every system call of
# every save of the fault test's plays, SIGKILL at every such call, and SIGKILL at random moments of
# a long play. Prints trials per kind and the saves lost or torn (both must be 0).
# Usage: scripts/fault-report.sh [BUILD_DIR]   (default: build; built with the tests)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
test_bin="$build/bin/save_faults_test"
[ -x "$test_bin" ] || { echo "fault-report: $test_bin is missing; build the tests first" >&2; exit 2; }
command -v strace >/dev/null || { echo "fault-report: strace is missing (scripts/install-deps.sh --tests)" >&2; exit 2; }

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
start=$(date +%s)
status=0
KAB_FAULT_FULL=1 "$test_bin" >"$log" 2>&1 || status=$?
seconds=$(( $(date +%s) - start ))

grep -v '^fault-report:' "$log" | grep -E '^\[  (FAILED|PASSED|SKIPPED) |Failure|is neither|is no version|is gone' | head -40 || true
echo
echo "Save reliability report ($(date -u +%Y-%m-%d), ${seconds} s)"
printf '%-16s %7s %5s %5s %7s %10s %6s %12s %14s\n' kind trials lost torn missed no_notice stuck temporaries final_passed
awk '/^fault-report:/ {
  kind = $2; delete f
  for (i = 3; i <= NF; ++i) { split($i, kv, "="); f[kv[1]] = kv[2] }
  printf "%-16s %7d %5d %5d %7d %10d %6d %12d %14d\n", kind, f["trials"], f["lost"], f["torn"], f["missed"],
         f["no_notice"], f["stuck"], f["temporaries_left"], f["final_notice_passed_over"]
  trials[kind] = f["trials"]; lost += f["lost"]; torn += f["torn"]
  if (kind == "random-kills") ended = f["ended_before_kill"]
}
END {
  printf "\ninjected faults: %d   kills: %d (%d at save calls, %d at random moments; %d runs ended before their kill)\n",
         trials["injected-errors"], trials["injected-kills"] + trials["random-kills"], trials["injected-kills"],
         trials["random-kills"], ended
  printf "saves lost: %d   torn files: %d\n", lost, torn
  print "temporaries: .tmp files left behind (expected only after kills); final_passed: failed saves at"
  print "the close whose write-error notice kabplay passes over while it ends"
}' "$log"
exit $status
