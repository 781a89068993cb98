#!/usr/bin/env bash
# More names than one call can take: 50,000 files with 100-character names back up with
# zip over several calls on the same archive, every one verified. arj reads its directory
# once per name (the time grows with the square of the count), so it gets fewer names
# under a smaller argument limit (ulimit -s sets it), which splits them just the same.
source "$(dirname "$0")/lib.sh"
CMD=$BIN/kestrova-cmd
D=$SCRATCH/d
mkdir -p "$D/C/Shelvus" "$D/G/BackUp"
export KESTROVA_DRIVE_C=$D/C KESTROVA_DRIVE_G=$D/G
python3 - "$D/C/Shelvus" <<'PY'
import os, sys
for i in range(50000):
    open(os.path.join(sys.argv[1], "%05d%s.DTA" % (i, "n" * 91)), "w").close()
PY
if command -v zip >/dev/null; then
  out=$(timeout 250 "$CMD" /c pkzip -u -r -P 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta' 2>&1 >/dev/null)
  rc=$?
  n=$(unzip -Z1 "$D/G/BackUp/Kestro.ZIP" | grep -c '^Shelvus/.*\.DTA$')
  [ "$rc" -eq 0 ] && [ "$n" -eq 50000 ] && [ "$(ls -A "$D/G/BackUp")" = Kestro.ZIP ] &&
    pass "zip: 50000 files archived" || fail "zip: exit $rc, $n files: $out"
fi
if command -v arj >/dev/null; then
  mkdir -p "$D/C/Few"
  (cd "$D/C/Shelvus" && ls | head -n 4000 | xargs -I{} ln {} ../Few/{})
  out=$(ulimit -s 1024 && timeout 250 "$CMD" /c arj u 'G:\BackUp\Kestro' 'C:\Few\*.dta' 2>&1 >/dev/null)
  rc=$?
  n=$(arj v "$D/G/BackUp/Kestro.ARJ" | grep -c '^[0-9]*) Few/')
  [ "$rc" -eq 0 ] && [ "$n" -eq 4000 ] && pass "arj: 4000 files over several calls" ||
    fail "arj: exit $rc, $n files: $out"
fi
finish
