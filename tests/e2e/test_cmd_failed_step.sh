#!/usr/bin/env bash
# A step whose host archiver fails leaves a whole archive, however the archiver failed:
# lha and arc replace the archive before they have written the new one (lha keeps the
# old one as NAME.bak, arc deletes it), so a failure in the middle would leave a damaged
# archive that the next step or run builds on as if it were whole; the interpreter puts
# the old one back. zip and arj never leave a damaged one.
source "$(dirname "$0")/lib.sh"
# The generations a replaced archive leaves are checked in test_generations.sh; here the
# backup directory holds the archive alone.
export KESTROVA_KEEP=0
# The listings kept between steps stay in the scratch directory.
cmd_drives
echo catalog >"$D/C/Shelvus/CAT1.DTA"

# Stand-in host archivers ("lha u ARCHIVE NAME..."), each failing the way one of the
# real ones does when its disk is full, it is killed, or Ctrl-C reaches it.
standin() { stand_in "$D/stand-in" "$@"; }
# Their lister and tester ("lha l", "arc v", "lha t", "unzip -tqq") find the old
# archive whole, as the real ones find a real archive: the failure is the archiver's
# alone, and nothing is set aside as damaged.
standin unzip '[ "$1" = -tqq ] && exit 0; exec "$REAL" "$@"'

# case NAME PROGRAM "BODY" EXIT-TEST: a step through the stand-in PROGRAM with BODY.
# An archive "old" exists before it (unless NAME begins with "new"); afterwards the
# backup directory must hold exactly what it held before.
check() {
  local name=$1 prog=$2 body=$3 ext
  case $prog in lha) ext=LZH ;; arc) ext=ARC ;; esac
  rm -f "$B"/* "$B"/.[!.]*
  [ "${name#new}" = "$name" ] && echo old >"$B/Kestro.$ext"
  local before
  before=$(in_dir "$B" && cd "$B" && cat -- * 2>/dev/null)
  standin "$prog" "case \$1 in t | l | v) exit 0 ;; esac
$body"
  # setsid: a signal sent to the step's process group does not reach this script.
  PATH=$D/stand-in:$PATH setsid -w "$CMD" /c "$prog" u 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta' \
    >"$D/out" 2>&1 </dev/null
  local rc=$?
  local after
  after=$(in_dir "$B" && cd "$B" && cat -- * 2>/dev/null)
  if [ "$rc" -ne 0 ] && [ "$after" = "$before" ]; then
    pass "$name: exit $rc, the backup directory as before"
  else
    fail "$name: exit $rc; before: $(echo $before); after: $(echo $after); printed: $(cat "$D/out")"
  fi
}

# lha renames the archive to NAME.bak, then writes the new one and dies of a full disk.
check "renamed, then a short archive" lha 'mv "$2" "${2%.*}.bak"; echo shor >"$2"; exit 1'
# arc deletes the archive before it copies the new one in from its temporary directory.
check "deleted, then a short archive" arc 'rm "$2"; echo shor >"$2"; exit 1'
check "deleted, nothing written" arc 'rm "$2"; exit 1'
check "killed after replacing it" lha 'mv "$2" "${2%.*}.bak"; echo shor >"$2"; kill -KILL $$'
# Ctrl-C at the terminal reaches the whole foreground process group, the interpreter too.
check "Ctrl-C after replacing it" lha 'mv "$2" "${2%.*}.bak"; echo shor >"$2"; kill -INT 0; sleep 5'
# A new archive that a failed step began is no archive: the next step would build on it.
check "new archive, failed" lha 'echo shor >"$2"; exit 1'

# A step that succeeds keeps what its archiver wrote, and nothing else is left behind.
rm -f "$B"/* "$B"/.[!.]*
echo old >"$B/Kestro.LZH"
# (The stand-in lists what it "stored" as lha l does, for the check after the step.)
standin lha '[ "$1" = l ] && { printf -- "---- ----\n[g]  Shelvus/CAT1.DTA\n---- ----\n"; exit; }
mv "$2" "${2%.*}.bak"; echo new >"$2"'
PATH=$D/stand-in:$PATH "$CMD" /c lha u 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta' >"$D/out" 2>&1
rc=$?
[ "$rc" -eq 0 ] && [ "$(in_dir "$B")" = Kestro.LZH ] && [ "$(cat "$B/Kestro.LZH")" = new ] &&
  pass "a step that succeeds: the new archive, nothing beside it" ||
  fail "success: exit $rc, $(in_dir "$B"), $(cat "$B/Kestro.LZH"): $(cat "$D/out")"

# zip puts a new archive in place only when it is whole: what it leaves after a failure
# (status 18: a file it could not read, the others stored) is kept, updates and all.
rm -f "$B"/* "$B"/.[!.]*
echo old >"$B/Kestro.ZIP"
# (The stand-in writes where zip's --out says, as zip itself does.)
standin zip 'while [ "$1" != --out ]; do shift; done; echo some >"$2"; exit 18'
PATH=$D/stand-in:$PATH "$CMD" /c pkzip -u -r -P 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta' >"$D/out" 2>&1
rc=$?
[ "$rc" -eq 18 ] && [ "$(in_dir "$B")" = Kestro.ZIP ] && [ "$(cat "$B/Kestro.ZIP")" = some ] &&
  pass "zip fails with 18: what it wrote is kept" ||
  fail "zip 18: exit $rc, $(in_dir "$B"), $(cat "$B/Kestro.ZIP"): $(cat "$D/out")"

# The real zip, killed on its own while it writes (SIGTERM, exit 9): it leaves the file
# named after --out empty, which is no archive to keep.
rm -f "$B"/* "$B"/.[!.]*
"$CMD" /c pkzip -u -r -P 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta' >/dev/null 2>&1 ||
  fail "zip killed: the first step failed"
cp "$B/Kestro.ZIP" "$D/before"
# Random bytes: long enough to compress that the kill lands while zip writes.
head -c 60000000 /dev/urandom >"$D/C/Shelvus/BIG.DTA"
"$CMD" /c pkzip -u -r -P 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta' >"$D/out" 2>&1 &
step=$!
# zip's temporary file is there once it writes.
until compgen -G "$B/.Kestro.ZIP.kestrova.*/zi*" >/dev/null || ! kill -0 "$step" 2>/dev/null; do
  sleep 0.01
done
zip_pid=$(pgrep -P "$step" -x zip) && kill -TERM "$zip_pid"
wait "$step"
rc=$?
[ -n "$zip_pid" ] && [ "$rc" -ne 0 ] && [ "$(in_dir "$B")" = Kestro.ZIP ] && cmp -s "$D/before" "$B/Kestro.ZIP" &&
  pass "zip killed alone while writing: exit $rc, the archive as before" ||
  fail "zip killed: zip ${zip_pid:-not found}, exit $rc, $(in_dir "$B"): $(tail -c 600 "$D/out")"
rm "$D/C/Shelvus/BIG.DTA"

# The real arc squeezes this text into an entry whose CRC its own tester refuses, and
# exits 0, its lister showing the name: the step fails, and the archive stays as it was.
if have arc "a refused squeeze"; then
  rm -rf "$B"/* "$B"/.[!.]*
  "$CMD" /c arc u 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta' >/dev/null 2>&1 || fail "arc: the first step failed"
  cp "$B/Kestro.ARC" "$D/before"
  cp "$SRC/tests/fixtures/arc-refused-squeeze.txt" "$D/C/Shelvus/SQUEEZE.DTA"
  for archive in existing new; do
    [ $archive = new ] && rm "$B/Kestro.ARC"
    "$CMD" /c arc u 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta' >"$D/out" 2>&1
    rc=$?
    left=$(in_dir "$B") want=Kestro.ARC
    [ $archive = new ] && want=""
    [ "$rc" -ne 0 ] && [ "$left" = "$want" ] && { [ $archive = new ] || cmp -s "$D/before" "$B/Kestro.ARC"; } &&
      grep -q "^kestrova-cmd: arc fails the new archive: " "$D/out" &&
      pass "arc's result refused by its tester, $archive archive: exit $rc, the backup directory as before" ||
      fail "arc refused squeeze, $archive archive: exit $rc, $(echo $left): $(cat "$D/out")"
  done
  rm "$D/C/Shelvus/SQUEEZE.DTA"
fi

# The real archivers on a full disk, with an archive of the earlier catalog files: the
# step fails and the archive still holds them, whole.
mkdir -p "$D/full"
if mount -t tmpfs -o size=128k tmpfs "$D/full" 2>/dev/null; then
  trap 'umount "$D/full" 2>/dev/null; cleanup' EXIT
  for line in "pkzip -u -r -P:zip:ZIP" "arj u:arj:ARJ" "arc u:arc:ARC" "lha u:lha:LZH"; do
    IFS=: read -r words prog ext <<<"$line"
    have "$prog" "full disk" || continue
    rm -rf "$D/full"/* "$D/full"/.[!.]* "$D/C/Shelvus/BIG.DTA"
    KESTROVA_DRIVE_G=$D/full timeout 120 "$CMD" /c $words 'G:\Kestro' 'C:\Shelvus\*.dta' >/dev/null 2>&1 ||
      fail "full disk: $prog: the first step failed"
    cp "$D/full/Kestro.$ext" "$D/before"
    # Random bytes do not compress: the new archive cannot fit beside the old one.
    head -c 200000 /dev/urandom >"$D/C/Shelvus/BIG.DTA"
    KESTROVA_DRIVE_G=$D/full timeout 120 "$CMD" /c $words 'G:\Kestro' 'C:\Shelvus\*.dta' >"$D/out" 2>&1
    rc=$?
    [ "$rc" -ne 0 ] && [ "$(in_dir "$D/full")" = "Kestro.$ext" ] && cmp -s "$D/before" "$D/full/Kestro.$ext" &&
      pass "full disk: $prog fails with $rc, the archive as before" ||
      fail "full disk: $prog: exit $rc, $(in_dir "$D/full"): $(tail -c 600 "$D/out")"
  done
  # A zip step with nothing to do needs no room beside the archive for a second one.
  if have zip "nearly full disk"; then
    rm -rf "$D/full"/* "$D/full"/.[!.]*
    head -c 90000 /dev/urandom >"$D/C/Shelvus/BIG.DTA"
    KESTROVA_DRIVE_G=$D/full "$CMD" /c pkzip -u -r -P 'G:\Kestro' 'C:\Shelvus\*.dta' >/dev/null 2>&1 ||
      fail "nearly full disk: the first zip step failed"
    cp "$D/full/Kestro.ZIP" "$D/before"
    KESTROVA_DRIVE_G=$D/full "$CMD" /c pkzip -u -r -P 'G:\Kestro' 'C:\Shelvus\*.dta' >"$D/out" 2>&1
    rc=$?
    [ "$rc" -eq 0 ] && [ "$(in_dir "$D/full")" = Kestro.ZIP ] && cmp -s "$D/before" "$D/full/Kestro.ZIP" &&
      pass "nearly full disk: zip with nothing to do succeeds, the archive as before" ||
      fail "nearly full disk: zip: exit $rc, $(in_dir "$D/full"): $(tail -c 600 "$D/out")"
    rm "$D/C/Shelvus/BIG.DTA"
  fi
  umount "$D/full"
else
  echo "SKIP: full disk (cannot mount a small tmpfs here)"
fi
finish
