#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian machine.
#   scripts/install-deps.sh           what building and reading need (the main job, scripts/run.sh)
#   scripts/install-deps.sh --tests   that, and the test, fuzz, fault-injection and packaging tools
#                                     (scripts/test.sh, scripts/fuzz.sh, scripts/package-check.sh)
set -euo pipefail

# Building, and reading with sound and Japanese text.
packages=(build-essential cmake pkg-config
          libsdl2-mixer-dev timgm6mb-soundfont
          qt6-base-dev qt6-qpa-plugins fonts-ipafont-gothic fontconfig)
case ${1:-} in
  "") ;;
  --tests)
    # GoogleTest; a virtual X server and tools to drive and inspect KAB's window; the fuzzers'
    # clang and libFuzzer; strace for the injected faults; groff to check the manual pages;
    # dpkg-dev for the .deb's dependencies.
    packages+=(libgtest-dev libgmock-dev
               xvfb xauth xdotool x11-utils
               clang libclang-rt-14-dev libfuzzer-14-dev
               strace groff-base dpkg-dev)
    ;;
  *) echo "usage: scripts/install-deps.sh [--tests]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
