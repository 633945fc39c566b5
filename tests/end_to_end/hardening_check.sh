#!/usr/bin/env bash
# hardening-check on a binary, every check. The one for control-flow protection looks for the
# IBT and SHSTK marks, which the linker gives a binary only when every object in it carries them:
# where the C library's start files lack them (Debian 12), that check is waived, and said so, and
# the code's branch targets must still be marked (endbr64 on x86-64).
set -euo pipefail
binary=$1
waived=()
if ! readelf -n "$(c++ -print-file-name=Scrt1.o)" | grep IBT >/dev/null; then
  echo "the C library's start files carry no IBT and SHSTK marks: the control-flow check is waived"
  waived=(--nocfprotection)
  if [ "$(uname -m)" = x86_64 ]; then objdump -d "$binary" | grep endbr64 >/dev/null; fi
fi
hardening-check "${waived[@]}" "$binary"
