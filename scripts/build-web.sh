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

# The reader's files anew, so that offline.txt lists no file of an older build.
mkdir -p "$out"
find "$out" -mindepth 1 -maxdepth 1 ! -name sample ! -name soundfont.sf2 -exec rm -rf {} +
mkdir -p "$out/vendor/spessasynth_core" "$out/vendor/stb-vorbis" "$out/icons"
cp "$build/web-cmake/kab-module.js" "$build/web-cmake/kab-module.wasm" "$out/"
cp "$root"/fronts/web/{index.html,kab.css,kab.js,audio.js,midi_worker.js,saves.js,offline.js,sw.js,manifest.webmanifest} "$out/"
# The app's icons, drawn from KAB's own icon.
cp "$root/fronts/qt/data/kab.svg" "$out/icons/kab.svg"
for size in 192 512; do rsvg-convert -w $size -h $size "$root/fronts/qt/data/kab.svg" -o "$out/icons/kab-$size.png"; done
# Its one bare import named by its path: a worker (the MIDI renderer) has no import map.
sed 's|from "stb-vorbis";|from "../stb-vorbis/index.js";|' "$root/node_modules/spessasynth_core/dist/index.js" \
  > "$out/vendor/spessasynth_core/index.js"
grep -q '"../stb-vorbis/index.js"' "$out/vendor/spessasynth_core/index.js" ||
  { echo "build-web.sh: spessasynth_core no longer imports stb-vorbis as expected" >&2; exit 1; }
cp "$root/node_modules/stb-vorbis/dist/index.js" "$out/vendor/stb-vorbis/"
cp -L /usr/share/sounds/sf2/TimGM6mb.sf2 "$out/soundfont.sf2"
# What the service worker keeps for offline reading and kabpublish puts in a site: the reader's
# files, without the soundfont (kept once a novel plays MIDI; a site gets it only for MIDI) and the
# sample. The worker's version is made from them, so that a new build replaces what browsers kept.
(cd "$out" && find . -type f ! -path './sample/*' ! -name soundfont.sf2 ! -name offline.txt -printf '%P\n' | LC_ALL=C sort > offline.txt)
version=$(cd "$out" && xargs sha256sum < offline.txt | sha256sum | cut -c1-16)
sed -i "s/^const version = 'dev';$/const version = '$version';/" "$out/sw.js"
grep -q "^const version = '$version';$" "$out/sw.js" || { echo "build-web.sh: sw.js has no version line to stamp" >&2; exit 1; }

"$root/scripts/compile-sample.sh" "$build" > /dev/null
rm -rf "$out/sample"
mkdir -p "$out/sample"
(cd "$build/sample" && cp sample.kab sample.kaj sample.D0? chime.wav picture.bmp theme.mid write_note.sh "$out/sample/")
(cd "$out/sample" && printf '%s\n' * | python3 -c 'import json,sys; print(json.dumps([l.strip() for l in sys.stdin if l.strip()]))' > files.json)
echo "web reader: $out/index.html"
