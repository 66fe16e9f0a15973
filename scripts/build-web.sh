#!/usr/bin/env bash
# Builds the web reader into BUILD/web (default build/web): the module and its loader from
# fronts/web with Debian's Emscripten, the page, the synthesizer and the soundfont beside it, and
# the sample novel in BUILD/web/sample. Needs the native tree in BUILD (for KABMAKER and the
# sample's media); builds it when it is not there.
# Usage: scripts/build-web.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
out=$build/web
# Debian's Emscripten runs its JavaScript tools with the system's Node.js, which must find
# Debian's acorn.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
"$root/scripts/install-deps.sh" --web

if [ ! -x "$build/bin/KABMAKER" ] || [ ! -x "$build/bin/kab-make-media" ]; then
  "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release
fi
[ -d "$root/node_modules/spessasynth_core" ] || (cd "$root" && npm ci --no-audit --no-fund)

emcmake cmake -S "$root/fronts/web" -B "$build/web-cmake" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build/web-cmake" -j "$(nproc)"

mkdir -p "$out/vendor/spessasynth_core" "$out/vendor/stb-vorbis"
cp "$build/web-cmake/kab-module.js" "$build/web-cmake/kab-module.wasm" "$out/"
cp "$root"/fronts/web/{index.html,kab.css,kab.js,audio.js,midi_worker.js,saves.js} "$out/"
# Its one bare import named by its path: a worker (the MIDI renderer) has no import map.
sed 's|from "stb-vorbis";|from "../stb-vorbis/index.js";|' "$root/node_modules/spessasynth_core/dist/index.js" \
  > "$out/vendor/spessasynth_core/index.js"
grep -q '"../stb-vorbis/index.js"' "$out/vendor/spessasynth_core/index.js" ||
  { echo "build-web.sh: spessasynth_core no longer imports stb-vorbis as expected" >&2; exit 1; }
cp "$root/node_modules/stb-vorbis/dist/index.js" "$out/vendor/stb-vorbis/"
cp -L /usr/share/sounds/sf2/TimGM6mb.sf2 "$out/soundfont.sf2"

"$root/scripts/compile-sample.sh" "$build" > /dev/null
rm -rf "$out/sample"
mkdir -p "$out/sample"
(cd "$build/sample" && cp sample.kab sample.kaj sample.D0? chime.wav picture.bmp theme.mid write_note.sh "$out/sample/")
(cd "$out/sample" && printf '%s\n' * | python3 -c 'import json,sys; print(json.dumps([l.strip() for l in sys.stdin if l.strip()]))' > files.json)
echo "web reader: $out/index.html"
