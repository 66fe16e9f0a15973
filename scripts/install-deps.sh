#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian machine.
#   scripts/install-deps.sh           what building and reading need (the main job, scripts/run.sh)
#   scripts/install-deps.sh --web     that, and Emscripten, Node.js and the npm packages the web
#                                     reader is built with (scripts/build-web.sh, serve-web.sh) and
#                                     the VS Code extension is packed with (scripts/build-vscode.sh)
#   scripts/install-deps.sh --tests   all that, and the test, fuzz, fault-injection and packaging
#                                     tools (scripts/test.sh, scripts/fuzz.sh, package-check.sh)
set -euo pipefail

# Building, and reading with sound and Japanese text; the voice: Qt's speech module (whose CMake
# package asks for QmlIntegration from qt6-declarative-dev), its speech-dispatcher plugin and a
# synthesizer to speak with; nlohmann-json for the language server's protocol and kabpublish's
# manifests; zlib for kabpublish's ZIP files.
packages=(build-essential cmake pkg-config
          libsdl2-mixer-dev timgm6mb-soundfont
          qt6-base-dev qt6-qpa-plugins qt6-translations-l10n fonts-ipafont-gothic fontconfig
          graphviz nlohmann-json3-dev zlib1g-dev
          qt6-speech-dev qt6-declarative-dev
          qt6-speech-speechd-plugin speech-dispatcher-espeak-ng)
web=0
# rsvg-convert draws the web app's icons from KAB's.
web_packages=(emscripten node-acorn librsvg2-bin)
# Node.js and npm from Debian only where none is installed: a Node.js from elsewhere brings its own
# npm and conflicts with Debian's.
command -v node > /dev/null || web_packages+=(nodejs)
command -v npm > /dev/null || web_packages+=(npm)
case ${1:-} in
  "") ;;
  --web)
    web=1
    packages+=("${web_packages[@]}")
    ;;
  --tests)
    web=1
    packages+=("${web_packages[@]}")
    # GoogleTest; a virtual X server, a window manager and tools to drive and inspect KAB's
    # window; the fuzzers' clang and libFuzzer; strace for the injected faults; groff to check the
    # manual pages; dpkg-dev and file, which CPack needs for the .deb and its dependencies;
    # Chromium for the web reader's browser tests; the accessibility bus, its Python client and
    # dbus-launch for the screen-reader test; Orca for the tests of what a screen reader says; Vim
    # for the test of the authors' guide's quickfix setup, with ALE for its language server setup;
    # Neovim and Emacs with eglot (Emacs 28 has none of its own; emacs-nox and what it brings take
    # about 155 MB) for the tests of theirs.
    packages+=(libgtest-dev libgmock-dev
               xvfb xauth xdotool x11-utils libx11-dev openbox
               clang libclang-rt-14-dev libfuzzer-14-dev
               strace groff-base dpkg-dev file
               chromium
               at-spi2-core python3-pyatspi dbus-x11
               orca vim vim-ale neovim emacs-nox elpa-eglot)
    ;;
  *) echo "usage: scripts/install-deps.sh [--web | --tests]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  # A fresh machine's own updater may hold the package lock for a while: wait for it.
  lock=(-o DPkg::Lock::Timeout=600)
  $sudo apt-get "${lock[@]}" update -q
  $sudo apt-get "${lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi

# The browser tests drive Debian's Chromium: it must be there and start, or they cannot run.
if [ "${1:-}" = --tests ]; then
  chromium=${KAB_CHROMIUM:-$(command -v chromium || true)}
  if [ -z "$chromium" ] || ! version=$("$chromium" --version 2>&1); then
    echo "install-deps: Chromium, which the browser tests need, is not installed or does not start" \
         "(${chromium:-chromium not on PATH}): ${version:-}" >&2
    exit 1
  fi
fi

# The web reader's synthesizer and its browser tests' tools, at the versions package-lock.json names.
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $web = 1 ] && ! (cd "$root" && npm ls --silent > /dev/null 2>&1); then
  (cd "$root" && npm ci --no-audit --no-fund)
fi
# The VS Code extension's client, and the tools that pack it and test its grammar, at the versions
# editors/vscode/package-lock.json names (pinned to run on Debian's Node.js 18). No install scripts:
# none of them needs one, and the packing tool's optional keyring module would try to build itself.
if [ $web = 1 ] && ! (cd "$root/editors/vscode" && npm ls --silent > /dev/null 2>&1); then
  (cd "$root/editors/vscode" && npm ci --ignore-scripts --no-audit --no-fund)
fi
