#!/usr/bin/env bash
# kestrova-cmd started with standard input, output or error closed (a daemon, a careless
# cron line): every combination, for every archiver, a good step and a failing one. Each
# ends, leaves nothing in TMPDIR, and the archiver never gets a descriptor of the
# interpreter's own as its output: a good step's archive holds the catalog files alone
# (zip would otherwise write its messages into the archive it was given as fd 1), and a
# failing step leaves the archive as it was.
source "$(dirname "$0")/lib.sh"
# The generations a replaced archive leaves are checked in test_generations.sh; here the
# backup directory holds the archive alone.
export KESTROVA_KEEP=0
cmd_drives
mkdir -p "$SCRATCH/tmp" "$D/fail"
echo catalog >"$D/C/Shelvus/CAT1.DTA"
echo more >"$D/C/Shelvus/CAT2.DTA"

# step CLOSED WORDS [PATH]: one step with the descriptors named in CLOSED (digits) closed.
step() {
  local redirect="" fd
  for fd in $(grep -o . <<<"$1"); do redirect="$redirect $fd>&-"; done
  eval "PATH=${3:-$PATH} TMPDIR=$SCRATCH/tmp timeout -s KILL 10 \"\$CMD\" /c $2 'G:\\BackUp\\Kestro' 'C:\\Shelvus\\*.dta' $redirect"
}

for line in "zip:pkzip -u -r -P:ZIP" "arj:arj u:ARJ" "arc:arc u:ARC" "lha:lha u:LZH"; do
  IFS=: read -r fmt words ext <<<"$line"
  have "$fmt" || continue
  # (Its update fails; as the lister or tester it is the real program, which finds the
  # old archive whole.)
  stand_in "$D/fail" "$fmt" '[ "$1" = u ] || [ "$1" = -u ] || exec "$REAL" "$@"
echo "disk on fire"; echo "really" >&2; exit 15'
  archive=$B/Kestro.$ext
  expected=$(printf 'Shelvus/%s\n' CAT1.DTA CAT2.DTA)
  [ "$fmt" = arc ] && expected=$(printf '%s\n' CAT1.DTA CAT2.DTA)
  bad=0
  for closed in "" 0 1 2 01 02 12 012; do
    what="$fmt: closed {${closed:-none}}"
    rm -rf "$B"/* "$B"/.[!.]*
    step "$closed" "$words" </dev/null >"$D/out" 2>&1
    rc=$?
    [ "$rc" -eq 0 ] && [ "$(stored "$fmt" "$archive")" = "$expected" ] && tested "$fmt" "$archive" ||
      { bad=1; fail "$what, good step: exit $rc, holds: $(stored "$fmt" "$archive" 2>&1 | tr '\n' ' ')"; }
    cp "$archive" "$D/before"
    touch "$D/C/Shelvus/CAT1.DTA"
    step "$closed" "$words" "$D/fail:$PATH" </dev/null >"$D/out" 2>&1
    rc=$?
    [ "$rc" -ne 0 ] && [ "$rc" -ne 137 ] && cmp -s "$D/before" "$archive" &&
      [ "$(in_dir "$B")" = "Kestro.$ext" ] ||
      { bad=1; fail "$what, failing step: exit $rc, $(in_dir "$B" | tr '\n' ' ')"; }
    [ -z "$(ls -A "$SCRATCH/tmp")" ] || { bad=1; fail "$what: TMPDIR holds $(ls -A "$SCRATCH/tmp")"; }
  done
  [ $bad -eq 0 ] && pass "$fmt: every combination of closed 0, 1, 2: a good step archives, a failing one leaves the archive, nothing in TMPDIR"
done
finish
