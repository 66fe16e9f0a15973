#!/usr/bin/env bash
# Writes the raw seed inputs of every fuzz target into OUT/<target>/ from the sample novel, the
# small sources in fuzz/seeds/ (UTF-8 here, compiled as Shift-JIS with CR LF) and a few generated
# novels. Usage: fuzz/make-seeds.sh FUZZ-BUILD-DIR OUT
# The compiler and the generator come from a plain build under FUZZ-BUILD-DIR/normal; the packer
# from the fuzz tree itself. scripts/fuzz.sh --seed merges the result into fuzz/corpus/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fuzz_build=$(cd "$1" && pwd)
mkdir -p "$2"; out=$(cd "$2" && pwd)
normal=$fuzz_build/normal
cmake -S "$root" -B "$normal" -DKAB_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$normal" -j "$(nproc)" --target KABMAKER kab-gen-novel >/dev/null
pack=$fuzz_build/bin/kab-fuzz-pack
work=$fuzz_build/seeds-work
rm -rf "$work" "$out"
mkdir -p "$work" "$out"/{fuzz_compile,fuzz_novel,fuzz_user_data,fuzz_reader,fuzz_read_marks}

sources=()
add_source() {  # NAME FILE: FILE is already Shift-JIS
  mkdir -p "$work/$1"
  cp "$2" "$work/$1/$1.txt"
  cp "$2" "$out/fuzz_compile/$1.txt"
  sources+=("$1")
}
add_source sample "$root/examples/sample/sample.txt"
for f in "$root"/fuzz/seeds/*.txt; do
  name=$(basename "$f" .txt)
  if [ "$name" = line_ends ]; then
    add_source "$name" "$f"
  else
    sed 's/$/\r/' "$f" | iconv -f UTF-8 -t CP932 > "$work/$name.sjis"
    add_source "$name" "$work/$name.sjis"
  fi
done
# One block of over 11 KB: the decompiler copies such a block in pieces.
{ printf 'TITLE=large\r\n#A\r\n'
  for i in $(seq 60); do printf 'line %03d %0190d\r\n' "$i" 0; done
  printf '/\r\n#B\r\nx\r\n/\r\n'; } > "$work/large.txt"
add_source large "$work/large.txt"
for blocks in 1 4 16; do
  "$normal/bin/kab-gen-novel" "$work/gen$blocks.txt" "$blocks" >/dev/null
  add_source "gen$blocks" "$work/gen$blocks.txt"
done

# Presses for the reader: first buttons, last buttons, temporary save and its reopening, the
# slot dialog's radio items and eraser, sound switches and ends of plays.
scripts=('' 0000000001000200 05040302010018001a00 810082848400 1d1e1f3f5f001c00)
compiled=()
for name in "${sources[@]}"; do
  (cd "$work/$name" && KAB_CONSOLE_ENCODING=sjis "$normal/bin/KABMAKER" "$name.txt" >/dev/null) || true
  [ -s "$work/$name/$name.kaj" ] && [ -f "$work/$name/$name.D01" ] || continue
  compiled+=("$name")
done
mkdir -p "$work/samplepw"
cp "$root/examples/sample/sample.txt" "$work/samplepw/samplepw.txt"
(cd "$work/samplepw" && KAB_CONSOLE_ENCODING=sjis "$normal/bin/KABMAKER" samplepw.txt secret >/dev/null)
"$pack" novel "$out/fuzz_novel/samplepw" "$work/samplepw/samplepw" secret
"$pack" novel "$out/fuzz_novel/samplepw-wrong" "$work/samplepw/samplepw" wrong

for name in "${compiled[@]}"; do
  stem=$work/$name/$name
  "$pack" novel "$out/fuzz_novel/$name" "$stem"
  cp "$stem.D01" "$out/fuzz_user_data/$name.D01"
  i=0
  for s in "${scripts[@]}"; do
    "$pack" reader "$out/fuzz_reader/$name-$i" "$stem" "$s"
    i=$((i + 1))
  done
done

# User data files that are not fresh, and damaged ones.
d01=$work/sample/sample.D01
{ head -n 1 "$d01"; printf 'HOUSE\r\n'; sed -n '3,20p' "$d01";
  for _ in $(seq 27); do printf '1010101010101010101010101010101010101\r\n'; done
  printf 'ZYXWVUTSRQPONMLKJIHGFEDCBA\r\n1\r\n3\r\n12\r\n'; } > "$out/fuzz_user_data/resumed.D01"
head -n 30 "$d01" > "$out/fuzz_user_data/cut.D01"
{ head -n 49 "$d01"; printf 'x7\r\n'; } > "$out/fuzz_user_data/bad-colour.D01"
tr '\r' '\n' < "$out/fuzz_user_data/resumed.D01" | tr -s '\n' > "$out/fuzz_user_data/lf-only.D01"
cp "$out/fuzz_user_data/resumed.D01" "$work/sample/sample.D01"
"$pack" reader "$out/fuzz_reader/sample-resumed" "$work/sample/sample" 000102181a

# Read marks: whole files, one cut inside a line, one with a bad hash.
marks="KAB read marks 1\n5354415254 0 0123456789abcdef\n484f555345 0 fedcba9876543210\n"
printf "$marks" > "$out/fuzz_read_marks/two.KAR"
printf 'KAB read marks 1\n' > "$out/fuzz_read_marks/empty.KAR"
printf "$marks" | head -c 40 > "$out/fuzz_read_marks/cut.KAR"
printf 'KAB read marks 1\n41 7 0123456789ABCDEF\n' > "$out/fuzz_read_marks/upper.KAR"

find "$out" -type f -size +64k -print -delete | sed 's/^/dropped (over 64 KB): /'
for t in "$out"/*; do echo "$(basename "$t"): $(ls "$t" | wc -l) seeds"; done
