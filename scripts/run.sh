#!/usr/bin/env bash
# The main job: installs dependencies, builds everything and compiles the bundled sample novel.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release
"$root/scripts/compile-sample.sh" "$root/build"
