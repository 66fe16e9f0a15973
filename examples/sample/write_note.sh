#!/bin/sh
# Started by the sample novel when the bell is rung (">sh %P%write_note.sh"): leaves a short
# note beside this script, in the novel's directory, and does nothing else.
dir=$(dirname "$0")
cat > "$dir/note.txt" <<'NOTE'
丘の上の鐘が鳴りました。
その音は、遠い町まで届いたようです。
NOTE
