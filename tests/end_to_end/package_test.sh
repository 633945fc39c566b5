#!/usr/bin/env bash
# The Debian package as Debian builds it, from a fresh clone of the repository (what is
# committed) or a fresh copy of an unpacked source package: dpkg-buildpackage, lintian (nothing
# but the overridden tags), the files that the README names and hardening-check on the packaged
# binary; the source package built after a build in the tree holds none of that build. Then, as
# root on a machine without quirnel installed: dpkg -i, the manual page, the licence's file that
# --version names, the autopkgtest against the installed package, and dpkg -r, which leaves none
# of its files behind.
# Without root, or with quirnel installed already, those are skipped (status 77).
set -euo pipefail
source_dir=$1
tests_dir=$(dirname "$0")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$tests_dir/fresh_tree.sh" "$source_dir" "$scratch/quirnel"
if ! (cd "$scratch/quirnel" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc -b \
        >"$scratch/build.log" 2>&1); then
  tail -40 "$scratch/build.log"
  exit 1
fi
package=$(ls "$scratch"/quirnel_*.deb)
changes=$(ls "$scratch"/quirnel_*.changes)
depends=$(dpkg-deb -f "$package" Depends)
echo "Depends: $depends"
grep -q "libc6" <<<"$depends"
grep -q "libstdc++6" <<<"$depends"

# Every tag lintian finds is overridden (O:, with the override's comment as N:), and each
# override is used (an unused one would be told as a tag of its own).
lintian --pedantic -I --show-overrides "$package" "$changes" >"$scratch/lintian.log" 2>/dev/null
cat "$scratch/lintian.log"
if grep -qv "^[NO]: " "$scratch/lintian.log"; then exit 1; fi

# The source package after a build in the tree (its cache file and folders, as the README's
# commands leave them): the build folder is left out, and lintian finds nothing in the .dsc.
(cd "$scratch/quirnel" && cmake -S . -B build -DQUIRNEL_TESTS=OFF -DQUIRNEL_BENCHMARKS=OFF >/dev/null &&
   dpkg-buildpackage -S -us -uc -d >"$scratch/source.log" 2>&1) || { tail -40 "$scratch/source.log"; exit 1; }
tar -tf "$scratch"/quirnel_*.tar.* >"$scratch/source.list"
if grep "^[^/]*/build/" "$scratch/source.list"; then exit 1; fi
grep -q "^[^/]*/debian/rules$" "$scratch/source.list"
lintian --pedantic -I --show-overrides "$scratch"/quirnel_*.dsc 2>/dev/null | tee "$scratch/lintian-source.log"
if grep -qv "^[NO]: " "$scratch/lintian-source.log"; then exit 1; fi
rm -rf "$scratch/quirnel/build"

# The README's installed files, under /usr, and lintian's overrides: no more, no fewer.
awk '/^## Install$/ { found = 1; next } found && /^## / { exit }
     found && /^\| `/ { split($0, cells, "`"); print "/usr/" cells[2] }' "$source_dir/README.md" >"$scratch/named"
echo /usr/share/lintian/overrides/quirnel >>"$scratch/named"
dpkg-deb -c "$package" | awk '!/^d/ { sub(/^\./, "", $6); print $6 }' >"$scratch/packaged"
diff <(sort "$scratch/named") <(sort "$scratch/packaged")

dpkg -x "$package" "$scratch/root"
"$tests_dir/hardening_check.sh" "$scratch/root/usr/bin/quirnel"

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: dpkg -i, the manual page, the autopkgtest and dpkg -r are skipped"
  exit 77
fi
if [[ $(dpkg-query -W -f='${Status}' quirnel 2>/dev/null) == *" installed" ]]; then
  echo "quirnel is installed on this machine already: dpkg -i, the autopkgtest and dpkg -r are skipped"
  exit 77
fi
trap 'dpkg -r quirnel >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
dpkg -i "$package" >/dev/null
dpkg -L quirnel >"$scratch/listed"

man -aw quirnel | grep -qx /usr/share/man/man1/quirnel.1.gz
MANPAGER=cat MANWIDTH=80 man quirnel 2>&1 | grep "^EXIT STATUS" >/dev/null
licence=$(quirnel --version | sed -n 's/^  \(\/.*\)$/\1/p')
echo "--version names $licence"
grep -q "^License: Expat$" "$licence"

if ! autopkgtest --no-built-binaries "$scratch/quirnel/" -- null >"$scratch/autopkgtest.log" 2>&1; then
  cat "$scratch/autopkgtest.log"
  exit 1
fi
grep -m1 "^merge .*PASS" "$scratch/autopkgtest.log"

dpkg -r quirnel >/dev/null
status=$(dpkg-query -W -f='${Status}' quirnel 2>/dev/null || true)
echo "after dpkg -r: ${status:-not known to dpkg}"
if [[ $status == *" installed" ]]; then exit 1; fi
while read -r path; do
  if [ -e "$path" ] && [ ! -d "$path" ]; then echo "left behind: $path"; exit 1; fi
done <"$scratch/listed"
test ! -e /usr/share/doc/quirnel
echo "installed, checked and removed"
