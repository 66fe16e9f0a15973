#!/usr/bin/env bash
# The main job: installs dependencies, builds everything, compiles the bundled sample novel and
# opens it: in the reader's window when a display and KAB are there, else in the terminal reader.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DKAB_BUILD_TESTS=OFF
"$root/scripts/compile-sample.sh" "$root/build"
novel="$root/build/sample/sample.kab"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$root/build/bin/KAB" ]; then
  exec "$root/build/bin/KAB" "$novel"
elif [ -t 0 ] && [ -t 1 ]; then
  exec "$root/build/bin/kabplay" "$novel"
else
  echo "no display and no terminal here; read the sample with: $root/build/bin/kabplay $novel"
fi
