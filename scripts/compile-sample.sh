#!/usr/bin/env bash
# Lays the sample novel out beside its pictures and sounds in BUILD/sample and compiles it there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
out=$build/sample
mkdir -p "$out"
cp "$root"/examples/sample/* "$out"/
"$build/bin/kab-make-media" "$out"
cd "$out"
KAB_CONSOLE_ENCODING=${KAB_CONSOLE_ENCODING:-utf-8} "$build/bin/KABMAKER" sample.txt
echo "compiled novel: $out/sample.kab"
