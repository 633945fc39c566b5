#!/usr/bin/env bash
# The manual page renders without a single warning, and man-db (at 80 columns, on a UTF-8
# terminal) shows its interactive example as the program shows that run: row for row, empty
# rows included, none wider than the terminal.
set -euo pipefail
manual=$1/doc/quirnel.1
program=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

warnings=$(groff -ww -z -man "$manual" 2>&1)
if [ -n "$warnings" ]; then echo "$warnings"; exit 1; fi

mkdir -p "$scratch/run/notes"
printf 'm\n' >"$scratch/run/notes/monday.txt"
printf 't\n' >"$scratch/run/notes/tuesday.txt"
(cd "$scratch/run" && printf 'all.txt\nnotes/*.txt\n' | "$program" >"$scratch/shown")

# man-db had shown two empty rows as one and dropped the first, and set the banner's first row
# at 81 columns, so that it wrapped.
export LC_ALL=C.UTF-8
MANWIDTH=80 MANPAGER=cat man -l "$manual" >"$scratch/rendered"
while IFS= read -r row; do
  if ((${#row} > 80)); then echo "wider than 80 columns: $row"; exit 1; fi
done <"$scratch/rendered"
# The example: the rows after the line that introduces it, up to the first row that is empty in
# the rendering, with the indentation and the no-break spaces of its empty rows taken off.
awk '/An interactive run, on the screen/ { found = 1; getline; next }
     found && /^$/ { exit }
     found { print }' "$scratch/rendered" | sed 's/^         //; s/\xc2\xa0$//' >"$scratch/example"
diff "$scratch/shown" "$scratch/example"
echo "the manual's example shows the rows of the program"
