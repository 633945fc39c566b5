#!/usr/bin/env bash
# A fresh tree of the sources at DESTINATION, without git, as a source package unpacks: where
# SOURCE is a git checkout, the files of its last commit (what is committed); otherwise (an
# unpacked source package) a copy of its files without the build trees inside it (each folder
# below SOURCE that holds a CMakeCache.txt), so that nothing built before is used.
set -euo pipefail
source_dir=$1
destination=$2
mkdir -p "$destination"
if [ -e "$source_dir/.git" ]; then
  git -C "$source_dir" archive --format=tar HEAD | tar -C "$destination" -xf -
  exit 0
fi
left_out=()
while IFS= read -r -d '' cache; do
  left_out+=("--exclude=./$(dirname "${cache#"$source_dir"/}")")
done < <(find "$source_dir" -mindepth 2 -name CMakeCache.txt -print0)
tar -C "$source_dir" --anchored --no-wildcards "${left_out[@]}" -cf - . | tar -C "$destination" -xf -
