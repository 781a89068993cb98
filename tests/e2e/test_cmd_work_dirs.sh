#!/usr/bin/env bash
# The work directories beside an archive and the lock that serialises steps on it, as a
# shared backup directory sees them: what a cut step left is cleared only when it is the
# user's own real directory, by directory descriptor, so that a racing local user who
# swaps a subdirectory for a link cannot make it remove anything outside; another user's
# directory of the same name blocks nothing; two installs on one archive take turns.
source "$(dirname "$0")/lib.sh"
cmd_drives
echo catalog >"$D/C/Shelvus/CAT1.DTA"
have zip || finish
ZIP=(pkzip -u -r -P)
LOCK=$B/.Kestro.ZIP.kestrova.lock

# As root the other user is nobody; the checks that need one skip elsewhere.
ROOT=
[ "$(id -u)" -eq 0 ] && have setpriv "another user" && id nobody >/dev/null 2>&1 && ROOT=1
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
# The scratch tree is private; the other user needs to reach its parts.
chmod 755 "$SCRATCH" "$D" "$D/C" "$D/C/Shelvus" "$D/G"

# step [RUNNER...]: one zip step, its output in $D/out and $rc.
step() {
  "$@" env PATH="$PATH" KESTROVA_DRIVE_C="$D/C" KESTROVA_DRIVE_G="$D/G" XDG_RUNTIME_DIR= HOME=/nonexistent \
    timeout 60 "$SCRATCH/kestrova-cmd" /c "${ZIP[@]}" 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta' >"$D/out" 2>&1
  rc=$?
}
cp "$CMD" "$SCRATCH/kestrova-cmd"
said() { grep -c -F -- "$1" "$D/out"; }

# ---- what a cut step left ------------------------------------------------------------
# leftover CASE OWNER: a directory of the kind CASE in the backup directory, made by
# OWNER (me / nobody). Prints the entry's name.
leftover() {
  local by=()
  [ "$2" = nobody ] && by=(as_nobody)
  case $1 in
    old) "${by[@]}" sh -c "mkdir -p '$B/.Kestro.ZIP.kestrova/x' && echo tmp >'$B/.Kestro.ZIP.kestrova/x/zi1'"
      echo .Kestro.ZIP.kestrova ;;
    new) "${by[@]}" sh -c "mkdir -p '$B/.Kestro.ZIP.kestrova.AbC123' && echo tmp >'$B/.Kestro.ZIP.kestrova.AbC123/Kestro.ZIP'"
      echo .Kestro.ZIP.kestrova.AbC123 ;;
    # An archiver's read-only copy of a directory it was archiving.
    0500) "${by[@]}" sh -c "mkdir -p '$B/.Kestro.ZIP.kestrova.Ro0500/d' && echo x >'$B/.Kestro.ZIP.kestrova.Ro0500/d/f' && chmod 500 '$B/.Kestro.ZIP.kestrova.Ro0500/d'"
      echo .Kestro.ZIP.kestrova.Ro0500 ;;
    # A subdirectory nobody may enter: what is in it cannot go.
    0000) "${by[@]}" sh -c "mkdir -p '$B/.Kestro.ZIP.kestrova.No0000/d' && echo x >'$B/.Kestro.ZIP.kestrova.No0000/d/f' && chmod 000 '$B/.Kestro.ZIP.kestrova.No0000/d'"
      echo .Kestro.ZIP.kestrova.No0000 ;;
    link) mkdir -p "$D/outside" && echo keep >"$D/outside/keep"
      "${by[@]}" ln -s "$D/outside" "$B/.Kestro.ZIP.kestrova.Link01"
      echo .Kestro.ZIP.kestrova.Link01 ;;
    file) "${by[@]}" sh -c "echo x >'$B/.Kestro.ZIP.kestrova'"
      echo .Kestro.ZIP.kestrova ;;
  esac
}

# CASE OWNER RUNNER RESULT: RESULT is cleared (the entry goes, "cut off" said once),
# alone (it stays, named once, nothing said of a cut step) or stuck (it stays, the reason
# said once, nothing said of a cut step). The step succeeds in every case.
rows=(
  "old me me cleared"
  "new me me cleared"
  "link me me alone"
  "file me me alone"
  "old nobody me alone"
  "new nobody me alone"
  "0500 nobody nobody cleared"
  "0000 nobody nobody stuck"
  "new me nobody alone"
)
for row in "${rows[@]}"; do
  read -r kind owner runner result <<<"$row"
  if [ "$owner$runner" != meme ] && [ -z "$ROOT" ]; then continue; fi
  rm -rf "$B" && mkdir -p "$B" && chmod 1777 "$B"
  entry=$(leftover "$kind" "$owner")
  by=()
  [ "$runner" = nobody ] && by=(as_nobody)
  step "${by[@]}"
  what="$kind leftover of $owner's, step by $runner"
  archived=$(unzip -Z1 "$B/Kestro.ZIP" 2>&1)
  cut=$(said "was cut off")
  case $result in
    cleared) [ ! -e "$B/$entry" ] && [ "$cut" -eq 1 ] ;;
    alone) [ -e "$B/$entry" ] || [ -L "$B/$entry" ] && [ "$cut" -eq 0 ] &&
      [ "$(said "$B/$entry is not a work directory of this user's; left alone")" -eq 1 ] ;;
    stuck) [ -e "$B/$entry" ] && [ "$cut" -eq 0 ] &&
      [ "$(said "cannot clear the work directory $B/$entry that an earlier step left: $B/$entry/d")" -eq 1 ] &&
      grep -q 'Permission denied' "$D/out" ;;
  esac
  ok=$?
  [ "$kind" = link ] && { [ -f "$D/outside/keep" ] || ok=1; }
  [ $ok -eq 0 ] && [ "$rc" -eq 0 ] && [ "$archived" = Shelvus/CAT1.DTA ] &&
    pass "$what: $result, the step succeeds" ||
    fail "$what: exit $rc, archive: $archived, left: $(ls -A "$B" | tr '\n' ' '): $(cat "$D/out")"
  [ "$kind" = 0000 ] && chmod -R 700 "$B/$entry"
done
[ -n "$ROOT" ] || echo "SKIP: leftovers of another user (needs root and setpriv)"

# ---- a racing local user ---------------------------------------------------------------
# Each try leaves a work directory of this user's that the racer may change, with a
# subdirectory full of files; while the step clears it, the racer swaps the subdirectory
# for a link to a directory of this user's outside, again and again.
mkdir -p "$D/mine" && mkdir -m 777 "$D/race"
for i in $(seq 100); do echo "mine $i" >"$D/mine/f$i"; done
racer=()
[ -n "$ROOT" ] && racer=(as_nobody)
lost=0
for try in $(seq 50); do
  rm -rf "$B" "$D/race/ready" 2>/dev/null || { sleep 0.2; rm -rf "$B"; }
  mkdir -p "$B" && chmod 1777 "$B"
  # (Named as an older release named its one work directory, which is cleared too.)
  L=$B/.Kestro.ZIP.kestrova
  [ $((try % 2)) -eq 0 ] && L=$B/.Kestro.ZIP.kestrova.Race$(printf %02d "$try")
  mkdir -p "$L/sub/deep"
  for i in $(seq 200); do : >"$L/sub/f$i"; : >"$L/sub/deep/f$i"; done
  chmod -R 777 "$L"
  "${racer[@]}" perl -e '
    my ($work, $target, $ready) = @ARGV;
    my ($sub, $aside) = ("$work/sub", "$work/aside");
    open(my $f, ">", $ready) and close($f);
    while (-d $work) {
      rename($sub, $aside) and symlink($target, $sub);
      select(undef, undef, undef, 0.0005);
      unlink($sub) and rename($aside, $sub);
      select(undef, undef, undef, 0.0005);
    }' "$L" "$D/mine" "$D/race/ready" &
  pid=$!
  eventually 10 test -e "$D/race/ready"
  step
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  n=$(find "$D/mine" -type f | wc -l)
  lost=$((lost + 100 - n))
  for i in $(seq 100); do [ -f "$D/mine/f$i" ] || echo "mine $i" >"$D/mine/f$i"; done
done
[ "$lost" -eq 0 ] && pass "50 steps clearing a leftover while it is swapped for a link: nothing outside removed" ||
  fail "a racing user made the steps remove $lost files outside the backup directory"

# ---- two installs, one archive ---------------------------------------------------------
rm -rf "$B" && mkdir -p "$B"
echo notes >"$D/C/Shelvus/NOTES.SUM"
mkdir -p "$D/one" "$D/two"
cp "$CMD" "$D/one/kestrova-cmd" && cp "$CMD" "$D/two/kestrova-cmd"
# A zip that takes its time, so that the second step comes while the first works.
stand_in "$D/slow" zip 'sleep 1; exec "$REAL" "$@"'
two() {
  PATH=$D/slow:$PATH timeout 60 "$D/$1/kestrova-cmd" /c "${ZIP[@]}" 'G:\BackUp\Kestro' "C:\\Shelvus\\$2" >"$D/out.$1" 2>&1
  echo $? >"$D/rc.$1"
}
two one '*.dta' &
first=$!
sleep 0.4
two two '*.sum'
wait "$first"
[ "$(cat "$D/rc.one") $(cat "$D/rc.two")" = "0 0" ] &&
  [ "$(unzip -Z1 "$B/Kestro.ZIP" | LC_ALL=C sort | tr '\n' ' ')" = "Shelvus/CAT1.DTA Shelvus/NOTES.SUM " ] &&
  grep -q 'another step is updating' "$D/out.two" && ! grep -q 'cut off\|cannot' "$D/out.one" "$D/out.two" &&
  [ "$(ls -A "$B" | tr '\n' ' ')" = ".Kestro.ZIP.kestrova.lock Kestro.ZIP Kestro.generations " ] &&
  pass "two installs on one archive: the second waits, then adds its files; nothing but the archive, its lock and its generations" ||
  fail "two installs: exit $(cat "$D/rc.one") and $(cat "$D/rc.two"), $(unzip -Z1 "$B/Kestro.ZIP" | tr '\n' ' '), left $(ls -A "$B" | tr '\n' ' '): $(cat "$D/out.one" "$D/out.two")"

# The wait has a limit: a step that holds the lock too long fails the waiting one, which
# leaves the archive as it was. A lock name that is a link is not followed.
have flock "the lock's wait limit" && {
  cp "$B/Kestro.ZIP" "$D/before"
  touch "$D/C/Shelvus/CAT1.DTA"
  flock "$LOCK" sleep 5 &
  holder=$!
  sleep 0.2
  KESTROVA_LOCK_WAIT=1 timeout 4 "$CMD" /c "${ZIP[@]}" 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta' >"$D/out" 2>&1
  rc=$?
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  [ "$rc" -eq 1 ] && cmp -s "$D/before" "$B/Kestro.ZIP" &&
    grep -qF "another step held its lock $LOCK for 1 s (KESTROVA_LOCK_WAIT)" "$D/out" &&
    pass "a lock held past the wait limit: exit 1, the archive as it was" ||
    fail "lock wait limit: exit $rc: $(cat "$D/out")"
}
rm -f "$LOCK" && ln -s "$D/elsewhere" "$LOCK"
timeout 10 "$CMD" /c "${ZIP[@]}" 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta' >"$D/out" 2>&1
rc=$?
[ "$rc" -eq 1 ] && [ ! -e "$D/elsewhere" ] && grep -qF "cannot lock $B/Kestro.ZIP with $LOCK" "$D/out" &&
  pass "a link where the lock should be: refused, not followed" || fail "lock link: exit $rc: $(cat "$D/out")"
finish
