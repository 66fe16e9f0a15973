#!/usr/bin/env bash
# One reliability report: damaged files (kab-damage-report), fuzzing (the campaign logs under
# build-fuzz/campaign/, by scripts/fuzz-report.sh) and faults injected into saves
# (scripts/fault-report.sh, about ten minutes).
#   scripts/reliability-report.sh [--quick] [--no-build]
# --quick skips the fault run and shows the figures of the last one, kept in
#         build-fault/fault-report.txt; --no-build uses build-rel as it stands.
# Builds a Release tree without sanitizers in build-rel. Exit 1 when any part found a fault.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-rel
quick=0 build_tree=1
for a in "$@"; do
  case $a in
    --quick) quick=1 ;;
    --no-build) build_tree=0 ;;
    *) echo "usage: scripts/reliability-report.sh [--quick] [--no-build]" >&2; exit 2 ;;
  esac
done

if [ $build_tree = 1 ]; then
  log=$(mktemp)
  if ! "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DKAB_SANITIZE=OFF >"$log" 2>&1; then
    tail -n 40 "$log"
    rm -f "$log"
    echo "reliability-report: the build of $build failed" >&2
    exit 2
  fi
  rm -f "$log"
fi

failed=()
echo "Reliability report ($(date -u '+%Y-%m-%d %H:%M UTC'), $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo 'no git'))"

echo
echo "== Damaged files =="
if [ -x "$build/bin/kab-damage-report" ]; then
  "$build/bin/kab-damage-report" || failed+=("damaged files")
else
  echo "kab-damage-report is missing from $build/bin"
  failed+=("damaged files")
fi

echo
echo "== Fuzzing =="
campaigns=()
for d in "$root"/build-fuzz/campaign/*/; do
  compgen -G "$d*.log" >/dev/null && campaigns+=("${d%/}")
done
if [ ${#campaigns[@]} -eq 0 ]; then
  echo "no campaign logs under build-fuzz/campaign/ (scripts/fuzz.sh SECONDS with KAB_FUZZ_LOGS there)"
else
  echo "campaigns: ${campaigns[*]#"$root/"}"
  "$root/scripts/fuzz-report.sh" "${campaigns[@]}" || failed+=("fuzzing")
fi

echo
echo "== Faults injected into saves =="
saved=$root/build-fault/fault-report.txt
if [ $quick = 1 ]; then
  if [ -f "$saved" ]; then
    echo "(--quick: the last full run, kept in ${saved#"$root/"})"
    cat "$saved"
    grep -Eq '^saves lost: 0 +torn files: 0$' "$saved" || failed+=("saves (last run)")
  else
    echo "(--quick: no fault run kept yet in ${saved#"$root/"}; run without --quick)"
  fi
else
  mkdir -p "$(dirname "$saved")"
  status=0
  "$root/scripts/fault-report.sh" "$build" 2>&1 | tee "$saved.new" || status=$?
  mv "$saved.new" "$saved"
  [ $status = 0 ] || failed+=("saves")
fi

echo
if [ ${#failed[@]} -eq 0 ]; then
  echo "reliability: no faults found"
else
  echo "reliability: FAULTS in: ${failed[*]}"
  exit 1
fi
