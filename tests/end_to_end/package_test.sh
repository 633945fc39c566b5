#!/usr/bin/env bash
# Builds the Debian package, has lintian check it (no error, no warning), unpacks it into a
# scratch root and runs the installed binary once in line mode.
set -euo pipefail
build_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$scratch" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/package" >/dev/null)
package=$(ls "$scratch"/package/quirnel_*.deb)
depends=$(dpkg-deb -f "$package" Depends)
echo "Depends: $depends"
grep -q "libc6" <<<"$depends"
grep -q "libstdc++6" <<<"$depends"

lintian --fail-on error,warning "$package"

dpkg -x "$package" "$scratch/root"
test -x "$scratch/root/usr/bin/quirnel"
test -f "$scratch/root/usr/share/man/man1/quirnel.1"* 
grep -q "^License: Expat$" "$scratch/root/usr/share/doc/quirnel/copyright"

mkdir "$scratch/run"
printf 'first\n' > "$scratch/run/a.txt"
(cd "$scratch/run" && printf 'out\na.txt\n' | "$scratch/root/usr/bin/quirnel" >/dev/null)
test "$(od -An -c "$scratch/run/out" | tr -s ' ')" = " f i r s t \r \n \r \n"
echo "installed binary ran"
