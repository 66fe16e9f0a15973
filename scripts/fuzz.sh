#!/usr/bin/env bash
# Fuzzing with libFuzzer, in its own clang tree (build-fuzz, or $KAB_FUZZ_BUILD).
#   scripts/fuzz.sh SECONDS [TARGET...]  builds, runs each target (default: all) for SECONDS,
#                                        restarting it after a crash until the time is used, then
#                                        merges new inputs into fuzz/corpus/ (-merge=1) and prints
#                                        the report; exit 1 when anything was found
#   scripts/fuzz.sh --replay             builds and runs every target over its committed corpus
#                                        (and tests/fixtures/fuzz/<target>/) once; exit 1 on a fault
#   scripts/fuzz.sh --seed               rebuilds fuzz/corpus/ from fresh seeds, minimized
#   scripts/fuzz.sh --minimize           shrinks fuzz/corpus/ to the inputs that keep its coverage
# --no-build before the rest skips configuring and building (for runs side by side);
# KAB_FUZZ_MERGE=0 leaves fuzz/corpus/ as it is (CI).
# Logs go to $KAB_FUZZ_LOGS (default BUILD/logs); crash artifacts to BUILD/artifacts, never the tree.
set -euo pipefail
# All in one function, so that bash has read the whole script before it runs any of it: a
# campaign runs for hours, and the file may change meanwhile.
main() {
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KAB_FUZZ_BUILD:-$root/build-fuzz}
targets_all=(fuzz_compile fuzz_novel fuzz_user_data fuzz_reader fuzz_read_marks fuzz_hand_off
  fuzz_program_memory fuzz_settings fuzz_web_files fuzz_check)

build_tree=1
if [ "${1:-}" = --no-build ]; then build_tree=0; shift; fi
mode=${1:?usage: scripts/fuzz.sh [--no-build] SECONDS [TARGET...] | --replay | --seed}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${targets_all[@]}")

if [ $build_tree = 1 ]; then
  "$root/scripts/install-deps.sh" --tests
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DKAB_FUZZ=ON -DKAB_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$(nproc)" --target "${targets_all[@]}" kab-fuzz-pack >/dev/null
fi

mkdir -p "$build/tmp"
# The targets' scratch files go to memory where possible: the reader syncs every save.
scratch=$build/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch=/dev/shm; fi
export TMPDIR=$scratch
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=suppressions=$root/fuzz/lsan.supp:print_suppressions=0
export KAB_CONSOLE_ENCODING=sjis
unset KAB_DEFAULT_KEY KAB_UNLOCK_CODE

dict_of() { echo "$root/fuzz/dict/${1#fuzz_}.dict"; }
common=(-timeout=10 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1)
# Merges into the committed corpus keep an input for a new edge only, not for a new hit count, which
# keeps fuzz/corpus/ a few hundred KB; the full corpus of a machine's runs stays in BUILD/work/.
merge=(-merge=1 -use_counters=0)

if [ "$mode" = --seed ]; then
  "$root/fuzz/make-seeds.sh" "$build" "$build/seeds-raw"
  for t in "${targets[@]}"; do
    rm -rf "$root/fuzz/corpus/$t"
    mkdir -p "$root/fuzz/corpus/$t"
    "$build/bin/$t" "${merge[@]}" "${common[@]}" "$root/fuzz/corpus/$t" "$build/seeds-raw/$t" >"$build/tmp/seed-$t.log" 2>&1
    echo "$t: $(ls "$root/fuzz/corpus/$t" | wc -l) inputs, $(du -sk "$root/fuzz/corpus/$t" | cut -f1) KB"
  done
  exit 0
fi

if [ "$mode" = --minimize ]; then
  for t in "${targets[@]}"; do
    old=$build/tmp/corpus-before-minimize/$t
    rm -rf "$old"
    mkdir -p "$old"
    mv "$root/fuzz/corpus/$t"/* "$old"/
    "$build/bin/$t" "${merge[@]}" "${common[@]}" "$root/fuzz/corpus/$t" "$old" >"$build/tmp/minimize-$t.log" 2>&1
    echo "$t: $(ls "$old" | wc -l) inputs before, $(ls "$root/fuzz/corpus/$t" | wc -l) after, $(cat "$root/fuzz/corpus/$t"/* | wc -c) bytes"
  done
  exit 0
fi

if [ "$mode" = --replay ]; then
  failed=0
  for t in "${targets[@]}"; do
    dirs=("$root/fuzz/corpus/$t")
    [ -d "$root/tests/fixtures/fuzz/$t" ] && dirs+=("$root/tests/fixtures/fuzz/$t")
    # A crash's input goes with the others' artifacts, never into the working directory.
    mkdir -p "$build/artifacts/$t"
    if "$build/bin/$t" -runs=0 -artifact_prefix="$build/artifacts/$t/" "${common[@]}" "${dirs[@]}" \
        >"$build/tmp/replay-$t.log" 2>&1; then
      echo "$t: replayed $(find "${dirs[@]}" -type f | wc -l) inputs: clean"
    else
      echo "$t: FAILED replaying the corpus; see $build/tmp/replay-$t.log"
      tail -n 30 "$build/tmp/replay-$t.log"
      failed=1
    fi
  done
  exit $failed
fi

seconds=$mode
case $seconds in '' | *[!0-9]*) echo "fuzz.sh: SECONDS must be a number" >&2; exit 2 ;; esac
logs=${KAB_FUZZ_LOGS:-$build/logs}
mkdir -p "$logs"
for t in "${targets[@]}"; do
  work=$build/work/$t
  artifacts=$build/artifacts/$t
  mkdir -p "$work" "$artifacts"
  log=$logs/$t.log
  : >"$log"
  start=$(date +%s)
  while :; do
    left=$((seconds - ($(date +%s) - start)))
    [ $left -gt 0 ] || break
    run_start=$(date +%s)
    code=0
    "$build/bin/$t" -max_total_time=$left "${common[@]}" -dict="$(dict_of "$t")" \
      -artifact_prefix="$artifacts/" "$work" "$root/fuzz/corpus/$t" >>"$log" 2>&1 || code=$?
    echo "kab-fuzz-run: target=$t seconds=$(($(date +%s) - run_start)) exit=$code" >>"$log"
    # A target that fails at once (a crash in the corpus itself) would only spin.
    [ $code = 0 ] || [ $(($(date +%s) - run_start)) -gt 2 ] || break
  done
  if [ "${KAB_FUZZ_MERGE:-1}" = 1 ]; then
    "$build/bin/$t" "${merge[@]}" "${common[@]}" "$root/fuzz/corpus/$t" "$work" >"$logs/$t.merge.log" 2>&1 || true
  fi
done
"$root/scripts/fuzz-report.sh" "$logs" "${targets[@]}"
}

main "$@"
exit
