#!/usr/bin/env bash
# The .deb as a user gets it: built by CPack from a Release tree without tests, installed by dpkg
# into a fresh root (an empty dpkg database of its own, so nothing of this machine's install is
# used), and run from there: each program's --version, the installed sample compiled, checked by
# kabcheck and its first page read in kabplay's batch mode, the installed sample published by
# kabpublish with the installed web reader, KAB's sound module loaded. Also checks that every package
# the .deb depends on exists on this machine under that name. The web reader is built into the tree
# first (scripts/build-web.sh), so that the .deb carries it.
#   scripts/package-check.sh [BUILD_DIR]   default: build (configured and built when missing)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
if [ ! -f "$build/CMakeCache.txt" ]; then
  "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DKAB_BUILD_TESTS=OFF
else
  cmake --build "$build" -j "$(nproc)" >/dev/null
fi
web_log=$(mktemp)
"$root/scripts/build-web.sh" "$build" >"$web_log" 2>&1 ||
  { echo "package-check: the web reader did not build in $build:" >&2; tail -n 20 "$web_log" >&2; rm -f "$web_log"; exit 1; }
rm -f "$web_log"
rm -rf "$build/package"
cpack_log=$(mktemp)
(cd "$build" && cpack -G DEB -B "$build/package" >"$cpack_log" 2>&1) ||
  { echo "package-check: cpack failed in $build:" >&2; tail -n 20 "$cpack_log" >&2; rm -f "$cpack_log"; exit 1; }
rm -f "$cpack_log"
deb=$(ls "$build"/package/kab_*.deb)
echo "package: $deb"

staging=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$staging" "$work"' EXIT
mkdir -p "$staging/var/lib/dpkg/info" "$staging/var/lib/dpkg/updates"
touch "$staging/var/lib/dpkg/status"
force=(--force-depends --force-script-chrootless)
[ "$(id -u)" -eq 0 ] || force+=(--force-not-root)
# The fresh root has none of the libraries, so its dependency check is left to the loop below.
dpkg --root="$staging" --log=/dev/null "${force[@]}" -i "$deb" >/dev/null 2>&1 ||
  { echo "package-check: dpkg could not install $deb" >&2; exit 1; }

failed=0
depends=$(dpkg-deb -f "$deb" Depends)
for group in $(echo "$depends" | tr -d ' ' | tr ',' '\n' | sed 's/([^)]*)//g'); do
  ok=0
  for name in $(echo "$group" | tr '|' ' '); do
    dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" && ok=1
  done
  [ $ok = 1 ] || { echo "package-check: dependency $group is not a package installed here" >&2; failed=1; }
done

bin=$staging/usr/bin
version=$(sed -n 's/^project(kab LANGUAGES CXX VERSION \([0-9.]*\))$/\1/p' "$root/CMakeLists.txt")
for program in KABMAKER kabmaker KABREV kabrev KABCHECK kabcheck kabplay KAB kab kab-language-server kabpublish; do
  first=$("$bin/$program" --version | head -n 1)
  case $program in kabmaker) name=KABMAKER ;; kabrev) name=KABREV ;; kabcheck) name=KABCHECK ;; kab) name=KAB ;;
    *) name=$program ;; esac
  if [ "$first" = "$name (KAB) $version" ]; then
    echo "$program --version: $first"
  else
    echo "package-check: $program --version printed '$first'" >&2
    failed=1
  fi
done
for page in KABMAKER kabmaker KABREV kabplay KAB KABCHECK kabcheck kab-language-server kabpublish; do
  [ -e "$staging/usr/share/man/man1/$page.1" ] || { echo "package-check: no manual page $page.1" >&2; failed=1; }
done

cp -r "$staging/usr/share/doc/kab/sample" "$work/"
(cd "$work/sample" && KAB_CONSOLE_ENCODING=utf-8 "$bin/KABMAKER" sample.txt >"$work/compile.log") ||
  { cat "$work/compile.log"; echo "package-check: the sample did not compile" >&2; failed=1; }
tail -n 1 "$work/compile.log"
# Every ending of the sample is reachable: exit code 0, through the alias as a user types it.
(cd "$work/sample" && KAB_CONSOLE_ENCODING=utf-8 "$bin/kabcheck" sample.kab >"$work/check.log") ||
  { cat "$work/check.log"; echo "package-check: the installed kabcheck did not pass the sample" >&2; failed=1; }
grep '^result: ' "$work/check.log" || { echo "package-check: kabcheck printed no result" >&2; failed=1; }
# The slot dialog, then the two names the sample asks for, kept as proposed.
printf 'open %s\nok\nok\nok\nshow\nquit\n' "$work/sample/sample.kab" |
  "$bin/kabplay" --batch --no-sound --utf8 >"$work/page.txt" || failed=1
grep -q '^|' "$work/page.txt" || { cat "$work/page.txt"; echo "package-check: kabplay showed no page" >&2; failed=1; }
grep '^|' "$work/page.txt" | head -n 2
# The sample as a web site, with the installed reader and the system's soundfont for its MIDI.
(cd "$work/sample" && "$bin/kabpublish" sample.kab site) && [ -f "$work/sample/site/kab-module.wasm" ] &&
  [ -f "$work/sample/site/soundfont.sf2" ] && [ -f "$work/sample/site.zip" ] ||
  { echo "package-check: the installed kabpublish did not publish the sample" >&2; failed=1; }

# KAB loads its sound module from the installed library directory once its window is on screen.
mkdir -p "$work/run" "$work/config" "$work/data" && chmod 700 "$work/run"
(HOME=$work XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
   QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy KAB_TIMING=1 "$bin/KAB" 2>"$work/kab.err" &
 pid=$!
 for _ in $(seq 100); do grep -q 'KAB: sound device ' "$work/kab.err" && break; sleep 0.1; done
 kill -TERM $pid; wait $pid) || true
if grep -q 'KAB: sound device opened' "$work/kab.err" && ! grep -q 'no sound' "$work/kab.err"; then
  echo "KAB: the sound module loads ($(find "$staging/usr" -name libkab_sound_sdl.so -printf '%P'))"
else
  cat "$work/kab.err"; echo "package-check: the installed KAB did not load its sound module" >&2; failed=1
fi

[ $failed = 0 ] && echo "package-check: the installed package works"
exit $failed
