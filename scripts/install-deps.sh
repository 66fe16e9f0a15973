#!/usr/bin/env bash
# Installs what the project needs to build and test on a fresh Debian machine.
set -euo pipefail

packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev
          libsdl2-mixer-dev timgm6mb-soundfont
          qt6-base-dev qt6-translations-l10n libx11-dev xvfb xauth xdotool fonts-ipafont-gothic fontconfig
          clang libclang-rt-14-dev libfuzzer-14-dev
          strace graphviz
          emscripten node-acorn chromium)
# Node.js and npm from Debian only where none is installed: a Node.js from elsewhere brings its own
# npm and conflicts with Debian's.
command -v node > /dev/null || packages+=(nodejs)
command -v npm > /dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The web reader's synthesizer and its browser tests' tools, at the versions package-lock.json names.
root=$(cd "$(dirname "$0")/.." && pwd)
if ! (cd "$root" && npm ls --silent > /dev/null 2>&1); then
  (cd "$root" && npm ci --no-audit --no-fund)
fi
