#!/usr/bin/env bash
# The README's set-up commands, as a newcomer pastes them into a fresh clone (or a fresh copy
# of an unpacked source package, which has no .git): the one that builds and starts the
# program (answered from a pipe), the one that builds and runs every test (with ctest's -N,
# which lists the tests instead of running them, this one among them), each example that it
# shows, against the result that it describes, the build hardened, the files that
# `cmake --install` puts where the README says (and the licence's file where --version says)
# and the command that takes them away again, what the README says a newcomer trips on, and
# the program built on a machine without GoogleTest and Google Benchmark.
set -euo pipefail
source_dir=$1
tests_dir=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

readme="$source_dir/README.md"
# An indented command right under the line that introduces it.
command_after() { grep -A3 "$1" "$readme" | grep -m1 '^    ' | sed 's/^    //'; }
build_and_start=$(command_after '^Build and start the program')
build_and_test=$(command_after '^Build and run every test')
scripted=$(grep -m1 "^    printf 'all.merged" "$readme" | sed 's/^    //')
# The session: the fenced block under its introduction, its first row the command.
awk '/^Two files in the current directory/ { found = 1; next }
     found && /^```$/ { if (inside) exit; inside = 1; next }
     inside { print }' "$readme" >"$scratch/session.txt"
session=$(head -1 "$scratch/session.txt" | sed 's/^\$ //')
failing=$(grep -o "\`printf 'out.txt[^\`]*\`" "$readme" | tr -d '\`')
echo "build and start: $build_and_start"
echo "build and test:  $build_and_test"
echo "scripted:        $scripted"
echo "session:         $session"
echo "failing:         $failing"
for found in "$build_and_start" "$build_and_test" "$scripted" "$session" "$failing"; do test -n "$found"; done

"$tests_dir/fresh_tree.sh" "$source_dir" "$scratch/clone"
cd "$scratch/clone"
printf 'merged.out\nREADME.md\n' | bash -c "$build_and_start" >"$scratch/started.log"
grep -q "^Writing: merged.out$" "$scratch/started.log"
test "$(head -c 11 merged.out | od -An -c | tr -s ' ')" = " # Q u i r n e l \r \n"

tests/end_to_end/hardening_check.sh build/quirnel

# The install, staged: the README's files under /usr/local, no more, no fewer.
DESTDIR="$scratch/staged" cmake --install build >/dev/null
awk '/^## Install$/ { found = 1; next } found && /^## / { exit }
     found && /^\| `/ { split($0, cells, "`"); print "/usr/local/" cells[2] }' "$readme" | sort >"$scratch/named"
(cd "$scratch/staged" && find . ! -type d | sed 's/^\.//' | sort) >"$scratch/installed"
diff "$scratch/named" "$scratch/installed"
licence=$(build/quirnel --version | sed -n 's/^  \(\/.*\)$/\1/p')
test "$licence" = /usr/local/share/doc/quirnel/copyright
grep -q "^License: Expat$" "$scratch/staged$licence"
# The install's manifest names those files, and the README's command that takes them away
# again, given the manifest of the staged paths, leaves none of them.
diff "$scratch/named" <(sort build/install_manifest.txt)
uninstall=$(grep -m1 "^    xargs .*build/install_manifest.txt" "$readme" | sed 's/^    //')
echo "uninstall:       $uninstall"
sed "s|^|$scratch/staged|" build/install_manifest.txt >"$scratch/staged.manifest"
bash -c "${uninstall//build\/install_manifest.txt/$scratch/staged.manifest}"
test -z "$(find "$scratch/staged" ! -type d)"

bash -c "$build_and_test -N" >"$scratch/tests.log"
grep -q "end_to_end.readme" "$scratch/tests.log"

mkdir "$scratch/texts"
printf 'first\n' >"$scratch/texts/a.txt"
printf 'second\n' >"$scratch/texts/b.txt"
(cd "$scratch/texts" && PATH="$scratch/clone/build:$PATH" bash -c "$scripted" >/dev/null)
test "$(od -An -c "$scratch/texts/all.merged" | tr -s ' \n' ' ')" = " f i r s t \r \n \r \n s e c o n d \r \n \r \n "

# The session: the rows as shown, and week.txt as described.
mkdir "$scratch/week"
printf 'Monday: wrote the report\n' >"$scratch/week/monday.txt"
printf 'Tuesday: sent it\n' >"$scratch/week/tuesday.txt"
(cd "$scratch/week" && PATH="$scratch/clone/build:$PATH" bash -c "$session" >"$scratch/session.out")
diff <(tail -n +2 "$scratch/session.txt") "$scratch/session.out"
test "$(cat "$scratch/week/week.txt")" = "$(printf 'Monday: wrote the report\r\n \r\nTuesday: sent it\r\n \r')"

# The failing example in a folder of small files: status 216 and an empty output.
status=0
(cd "$scratch/texts" && rm -f all.merged && PATH="$scratch/clone/build:$PATH" bash -c "$failing" >/dev/null 2>&1) || status=$?
test "$status" -eq 216
test -f "$scratch/texts/out.txt" && test ! -s "$scratch/texts/out.txt"
# What a newcomer trips on, as the README tells it: hidden names never match, folders are
# passed over, and an input that may be read but not written, or has no write permission at
# all, ends the run with the README's words.
mkdir -p "$scratch/trips/notes.txt" "$scratch/trips/out"
printf 'a\n' >"$scratch/trips/a.txt"
printf 'hidden\n' >"$scratch/trips/.hidden.txt"
printf 'inside\n' >"$scratch/trips/notes.txt/inside.txt"
trip() { (cd "$scratch/trips" && printf '%s\n%s\n' "$1" "$2" | "$scratch/clone/build/quirnel" 2>&1 >/dev/null) || true; }
test -z "$(trip out/all '*.txt')"
test "$(od -An -c "$scratch/trips/out/all" | tr -s ' \n' ' ')" = " a \r \n \r \n "
trip out/hidden '.*' | grep -qx '\.\*: nothing matched the pattern'
trip out/folder 'note*/inside.txt' | grep -qxF 'note*/inside.txt: no such file or directory (code 3)'
for words in 'read-only file (code 5)' 'permission denied (code 5)'; do grep -qF "\`$words\`" "$readme"; done
chmod a-w "$scratch/trips/a.txt"
trip out/read-only '*.txt' | grep -qxF 'a.txt: read-only file (code 5)'
if [ "$(id -u)" -eq 0 ]; then
  chmod 644 "$scratch/trips/a.txt"
  chmod 777 "$scratch/trips/out"
  chmod 755 "$scratch" "$scratch/trips"
  denied=$(cd "$scratch/trips" && printf 'out/denied\n*.txt\n' |
             setpriv --reuid=nobody --regid=nogroup --clear-groups "$scratch/clone/build/quirnel" 2>&1 >/dev/null || true)
  grep -qxF 'a.txt: permission denied (code 5)' <<<"$denied"
else
  echo "not root: the input that may be read but not written is not tried"
fi

cmake -S . -B "$scratch/bare" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  >"$scratch/bare.log"
grep -q "GoogleTest not found (Debian package libgtest-dev): the tests are skipped" "$scratch/bare.log"
cmake --build "$scratch/bare" -j --target quirnel >/dev/null
test -x "$scratch/bare/quirnel"

# This tree has no .git, as an unpacked source package has none (where these tests had failed to
# clone it): its fresh tree is a copy of its files without the build tree that it now holds.
"$tests_dir/fresh_tree.sh" "$scratch/clone" "$scratch/copied"
test -f build/CMakeCache.txt && test ! -e "$scratch/copied/build"
diff -r --exclude=build "$scratch/clone" "$scratch/copied"
echo "the README's commands work in a fresh tree of the sources"
