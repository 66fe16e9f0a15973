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
mkdir -p "$out"/{fuzz_hand_off,fuzz_program_memory,fuzz_settings,fuzz_web_files,fuzz_check}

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
  "$pack" check "$out/fuzz_check/$name" "$stem"
  "$pack" check "$out/fuzz_check/$name-random" "$stem" 7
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

# Hand-off messages: a path (one not UTF-8 too), none, and the refused kinds.
hand() {  # NAME PATH [TAIL]: the message for PATH, then TAIL
  local LC_ALL=C
  local n=${#2}
  { printf 'KABHAND1'; printf "\\x$(printf %02x $((n & 255)))\\x$(printf %02x $((n >> 8 & 255)))\\0\\0"
    printf '%s' "$2"; printf "${3:-}"; } > "$out/fuzz_hand_off/$1"
}
hand path /home/reader/novels/sample.kab
hand none ''
hand sjis "$(printf '/novels/\x95\x5c/a.kab')"
hand relative novel.kab
hand trailing /a.kab x
printf 'KABHAND1\x04\0\0\0/a\0b' > "$out/fuzz_hand_off/nul"
printf 'KABHAND1\xff\xff\xff\xff' > "$out/fuzz_hand_off/huge"
printf 'KABHAND2\x01\0\0\0/' > "$out/fuzz_hand_off/magic"
printf 'KABHAND1\x10\0' > "$out/fuzz_hand_off/cut"

# programs.txt: a choice byte, the file's length (2 bytes), the file, the novel's path; "@" is the
# scratch directory, where the program is (see fuzz_program_memory.cpp).
d0=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855
d1=5feceb66ffc86f38d952786c6d696c79c2dbc239dd4e91b46729d73a27fb57e9
memory() {  # NAME CHOICE FILE NOVEL
  local LC_ALL=C
  local n=${#3}
  { printf "\\x$(printf %02x "$2")\\x$(printf %02x $((n & 255)))\\x$(printf %02x $((n >> 8 & 255)))"
    printf '%s' "$3" "$4"; } > "$out/fuzz_program_memory/$1"
}
header='# KAB: the novels whose programs never run, and the programs of novels that always run.'
lines="$header
never $d0 /novels/a%20b.kab
always $d1 /novels/c.kab @/prog 803:1a2b:a:1767225600.000000000
always $d0 /novels/a%20b.kab @/my%20prog%25 803:1a2c:a:1767225600.000000000
"
memory never 0 "$lines" '/novels/a b.kab'
memory always 1 "$lines" /novels/c.kab
memory other 3 "$lines" /novels/c.kab
memory missing 5 "$lines" /novels/d.kab
memory link 9 "$lines" '/novels/a b.kab'
memory blank 17 "$lines" '/novels/a b.kab'
memory empty 1 '' "$(printf '/novels/\x95\x5c\n.kab')"
memory crlf 0 "$(printf '%s\r\n' "$header" "never $d0 /novels/a%20b.kab")" '/novels/a b.kab'

# kab.ini: every key, CR LF lines, [READING] only, keys in other cases and sections twice.
cat > "$out/fuzz_settings/full.ini" <<'INI'
[WINDOW]
TOP=32
LEFT=$20
HEIGHT=0x168
WIDTH=512
[FONT]
NAME=ＭＳ ゴシック
SIZE=12
STYLE=3
[OPTION]
MID=1
WAV=0
OTHER=1
PROGRAMS=0
[READING]
AUTO=1
AUTOSPEED=250
SKIP=1
VOICE=1
VOICENAME=Kyoko
VOICERATE=-3
VOICEVOLUME=80
CONTRAST=1
INI
sed 's/$/\r/' "$out/fuzz_settings/full.ini" > "$out/fuzz_settings/crlf.ini"
printf '; the reading aids only\n[reading]\nauto = 1\nautospeed=2000\nvoicerate=+0x7fffffff\n' > "$out/fuzz_settings/reading.ini"
printf '[Window]\ntop=-5\n\n[OTHER]\nx=y\n[window]\nLEFT=9\n[FONT\nNAME=a\n[ FONT ]\nname = b c \n' > "$out/fuzz_settings/twice.ini"

# The web reader's file set: the current directory, "+" files, "=" imported slots, DOS names.
printf 'novel/\n+/novel/sample.kab\n+/novel/sample.kaj\n+/novel/Sound/BGM.MID\n=sample.D01\nSOUND\\bgm.mid\n..\\novel\\SAMPLE.KAB\n\\novel\\Sound\nnew.D02\n' > "$out/fuzz_web_files/novel"
printf 'n/\n+/n/\xe8\xa1\xa8/a.wav\n+/n/\x95\x5c/b.wav\n\x95\x5c\\a.wav\n\x95\x5c\\B.WAV\n-/n/\x95\x5c/b.wav\n\x95\x5c\\b.wav\n./a/../\n' > "$out/fuzz_web_files/sjis"

find "$out" -type f -size +64k -print -delete | sed 's/^/dropped (over 64 KB): /'
for t in "$out"/*; do echo "$(basename "$t"): $(ls "$t" | wc -l) seeds"; done
