#!/bin/bash
# A backup run under faults, with the real kestrova-cmd and stand-in archivers: a signal
# or a timeout during a hung step, a catalog directory without catalog files, a cron
# run with -q, a dry run, and a directory that cannot be synced after the save.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
scratch_copy
EXE=$SCRATCH/kestrova
C=$SCRATCH/drive-c
G=$SCRATCH/drive-g
mkdir -p "$C/Shelvus" "$G/BackUp" "$SCRATCH/hang" "$SCRATCH/record" "$SCRATCH/fail"
echo catalog >"$C/Shelvus/CAT1.DTA"
echo settings >"$C/Shelvus/SHELVUS.INI"
block "$EXE" configured=1 format=2 catalog='C:\Shelvus' shelvus='C:\Shelvus' backup='G:\BackUp' \
  group0=1,0,3
cp "$EXE" "$SCRATCH/configured"
DRIVES="KESTROVA_DRIVE_C=$C KESTROVA_DRIVE_G=$G"

# Stand-in archivers named zip: one that hangs, one that records its start and
# succeeds, one that says something and fails.
printf '#!/bin/sh\necho $$ >"%s/hung.pid"\nexec sleep 600\n' "$SCRATCH" >"$SCRATCH/hang/zip"
printf '#!/bin/sh\necho "zip $*" >>"%s/started"\n' "$SCRATCH" >"$SCRATCH/record/zip"
printf '#!/bin/sh\necho "zip: disk on fire" >&2\nexit 15\n' >"$SCRATCH/fail/zip"
chmod +x "$SCRATCH"/hang/zip "$SCRATCH"/record/zip "$SCRATCH"/fail/zip

unchanged() { cmp -s "$EXE" "$SCRATCH/configured"; }
# The hung stand-in by its own pid: other tests may run a sleep 600 of their own.
hung_archiver() { [ -s "$SCRATCH/hung.pid" ] && kill -0 "$(cat "$SCRATCH/hung.pid")" 2>/dev/null; }
no_hung_archiver() { ! hung_archiver; }

# ---- a signal during a hung step, in a real terminal ------------------------------
for sig in TERM HUP; do
  cp "$SCRATCH/configured" "$EXE"
  rm -f "$SCRATCH/pid" "$SCRATCH/hung.pid"
  tmux_start 80 25 "cd $SCRATCH && env $DRIVES PATH=$SCRATCH/hang:/usr/bin:/bin sh -c 'echo \$\$ >$SCRATCH/pid; exec ./kestrova'"
  wait_for "*.DTA" 10 >/dev/null
  pid=$(started_pid)
  eventually 5 hung_archiver
  kill -"$sig" "$pid"
  want=$((128 + $(kill -l "$sig")))
  code=$(exit_code 10)
  [ "$code" = "$want" ] && pass "SIG$sig during a step: exit $want" ||
    fail "SIG$sig during a step: exit $code"
  unchanged && pass "SIG$sig: nothing saved" || fail "SIG$sig: the executable changed"
  eventually 5 no_hung_archiver && pass "SIG$sig: the archiver ended" ||
    fail "SIG$sig: the archiver still runs"
  cooked=$(terminal_cooked) && pass "SIG$sig: terminal restored" ||
    fail "SIG$sig: terminal: $cooked"
  [ -z "$(in_dir "$G/BackUp")" ] && pass "SIG$sig: nothing left beside the archive" ||
    fail "SIG$sig: left: $(in_dir "$G/BackUp")"
  tmux_stop
done

# ---- timeout ends a hung run without a terminal -------------------------------------
cp "$SCRATCH/configured" "$EXE"
rm -f "$SCRATCH/hung.pid"
(cd "$SCRATCH" && env $DRIVES PATH="$SCRATCH/hang:/usr/bin:/bin" timeout 5 ./kestrova </dev/null >out 2>&1)
rc=$?
[ "$rc" = 124 ] && unchanged && eventually 5 no_hung_archiver &&
  pass "timeout 5: the hung run ends, nothing saved" || fail "timeout 5: exit $rc"

# ---- no catalog files -----------------------------------------------------------------
# Each case: the catalog directory as the user wrote it, and the host directory named.
mkdir -p "$C/Empty" "$C/Other"
echo x >"$C/Other/CAT1.DTX"
while IFS='|' read -r dir host; do
  cp "$SCRATCH/configured" "$EXE"
  block "$EXE" catalog="$dir"
  (cd "$SCRATCH" && env -i $DRIVES PATH=/usr/bin:/bin ./kestrova </dev/null >out 2>&1)
  rc=$?
  [ "$rc" = 1 ] && grep -qxF "No catalog files in $dir ($host)" "$SCRATCH/out" &&
    ! grep -q "have been updated" "$SCRATCH/out" &&
    pass "no catalog in $dir: exit 1 and the message" ||
    fail "no catalog in $dir: exit $rc: $(cat "$SCRATCH/out")"
done <<EOF
C:\\Empty|$C/Empty
C:\\Other|$C/Other
C:\\Missing|$C/Missing
EOF

# ---- cron: -q prints nothing on success, only the failure on stderr -----------------
cp "$SCRATCH/configured" "$EXE"
rm -f "$G/BackUp/"*
(cd "$SCRATCH" && env -i $DRIVES PATH=/usr/bin:/bin ./kestrova -q </dev/null >out 2>err)
rc=$?
[ "$rc" = 0 ] && [ ! -s "$SCRATCH/out" ] && [ ! -s "$SCRATCH/err" ] && [ -f "$G/BackUp/Kestro.ZIP" ] &&
  pass "-q: silent success" || fail "-q success: exit $rc: $(cat "$SCRATCH/out" "$SCRATCH/err")"
cp "$SCRATCH/configured" "$EXE"
(cd "$SCRATCH" && env -i $DRIVES PATH="$SCRATCH/fail:/usr/bin:/bin" ./kestrova -q </dev/null >out 2>err)
rc=$?
[ "$rc" = 1 ] && [ ! -s "$SCRATCH/out" ] && grep -qxF "kestrova: *.DTA: failed: exit status 15" "$SCRATCH/err" &&
  grep -qF "zip: disk on fire" "$SCRATCH/err" && grep -qF "failed for: *.DTA" "$SCRATCH/err" &&
  ! grep -q "^\*\.SUM" "$SCRATCH/err" &&
  pass "-q failure: the failed steps and their output on stderr, exit 1" ||
  fail "-q failure: exit $rc: out $(cat "$SCRATCH/out") err $(cat "$SCRATCH/err")"

# ---- the log without a terminal, and FAILED in it ------------------------------------
cp "$SCRATCH/configured" "$EXE"
(cd "$SCRATCH" && env -i $DRIVES PATH="$SCRATCH/fail:/usr/bin:/bin" ./kestrova </dev/null >out 2>&1)
rc=$?
[ "$rc" = 1 ] && grep -qE '^Kestrova backup started [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}$' "$SCRATCH/out" &&
  grep -qxF "*.DTA: failed: exit status 15" "$SCRATCH/out" &&
  grep -qxF "The backup of the catalogs in C:\\Shelvus into" "$SCRATCH/out" &&
  grep -qE '^Kestrova backup ended .*: failed$' "$SCRATCH/out" && ! grep -q $'\e' "$SCRATCH/out" &&
  pass "log: start, steps, report, end, no escapes" || fail "log: exit $rc: $(cat "$SCRATCH/out")"

# ---- --dry-run: nothing runs, nothing changes ------------------------------------------
for option in -n --dry-run; do
  cp "$SCRATCH/configured" "$EXE"
  rm -f "$SCRATCH/started"
  (cd "$SCRATCH" && env -i $DRIVES PATH="$SCRATCH/record:/usr/bin:/bin" ./kestrova $option </dev/null >out 2>&1)
  rc=$?
  [ "$rc" = 0 ] && unchanged && [ ! -e "$SCRATCH/started" ] &&
    grep -qxF 'argument line: /c pkzip -u -r -P G:\BackUp\Kestro C:\Shelvus\*.dta' "$SCRATCH/out" &&
    grep -qxF "archiver: $SCRATCH/record/zip" "$SCRATCH/out" &&
    grep -qxF "matched: 1 in $C/Shelvus" "$SCRATCH/out" &&
    grep -qxF "  SHELVUS.INI: on, 3, 3" "$SCRATCH/out" &&
    pass "$option: shows the steps, runs nothing, changes nothing" ||
    fail "$option: exit $rc: $(cat "$SCRATCH/out")"
done
# A step that cannot run: an unmapped drive.
cp "$SCRATCH/configured" "$EXE"
(cd "$SCRATCH" && env -i KESTROVA_DRIVE_C="$C" PATH="$SCRATCH/record:/usr/bin:/bin" ./kestrova -n </dev/null >out 2>&1)
rc=$?
[ "$rc" = 1 ] && unchanged && grep -q "Invalid drive specification" "$SCRATCH/out" &&
  pass "dry run of a step that cannot run: exit 1" || fail "dry run, unmapped drive: exit $rc"
# A command interpreter that is not kestrova-cmd cannot say what it would run.
(cd "$SCRATCH" && env -i $DRIVES COMSPEC=/bin/true ./kestrova -n </dev/null >out 2>&1)
grep -q "host command: unknown" "$SCRATCH/out" && pass "dry run: unknown host command" ||
  fail "dry run with another interpreter: $(cat "$SCRATCH/out")"

# ---- the save: a directory that cannot be synced after the rename --------------------
if command -v strace >/dev/null; then
  cp "$SCRATCH/configured" "$EXE"
  # The save's second fsync is the directory's, after the rename.
  (cd "$SCRATCH" && env -i $DRIVES PATH="$SCRATCH/record:/usr/bin:/bin" \
    strace -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=2 ./kestrova </dev/null >out 2>&1)
  rc=$?
  [ "$rc" = 0 ] && ! unchanged && [ "$(block "$EXE" get group0)" = 3 ] &&
    grep -qF "the directory $SCRATCH could not be synced" "$SCRATCH/out" &&
    pass "unsynced directory: a warning naming it, settings saved, exit 0" ||
    fail "unsynced directory: exit $rc: $(cat "$SCRATCH/out")"
else
  echo "skip: strace is not installed"
fi

# ---- a cause told once, on the log's own stream ----------------------------------------
# Drive G not mapped stops every step: its reason once, and every step's line names it.
for quiet in "" -q; do
  cp "$SCRATCH/configured" "$EXE"
  (cd "$SCRATCH" && env -i KESTROVA_DRIVE_C="$C" PATH=/usr/bin:/bin ./kestrova $quiet </dev/null >out 2>err)
  rc=$?
  report=$SCRATCH/out
  [ -n "$quiet" ] && report=$SCRATCH/err
  other=$SCRATCH/err
  [ -n "$quiet" ] && other=$SCRATCH/out
  prefix=""
  [ -n "$quiet" ] && prefix="kestrova: "
  reasons=$(grep -c "^Invalid drive specification - G:" "$report")
  steps=$(grep -c "^$prefix\(\*\.DTA: failed: exit status 1\|\(\*\.SUM\|\*\.CMT\|\*\.CFG\|SHELVUS\.INI\): failed: exit status 1 (as \*\.DTA, said above)\)$" "$report")
  [ "$rc" = 1 ] && [ "$reasons" = 1 ] && [ "$steps" = 5 ] && [ ! -s "$other" ] &&
    pass "${quiet:-log}: drive not mapped: one reason line, five steps that name it, one stream" ||
    fail "${quiet:-log}: exit $rc, $reasons reasons, $steps step lines: $(cat "$SCRATCH/out" "$SCRATCH/err")"
done
# No catalog files: the steps that ran before the run failed are not called "ok".
cp "$SCRATCH/configured" "$EXE"
block "$EXE" catalog='C:\Empty'
(cd "$SCRATCH" && env $DRIVES PATH=/usr/bin:/bin ./kestrova </dev/null >out 2>err)
rc=$?
[ "$rc" = 1 ] && grep -qF "No catalog files in C:\\Empty (" "$SCRATCH/out" && ! grep -q ": ok$" "$SCRATCH/out" &&
  pass "no catalog files: no step called ok" || fail "no catalog files: exit $rc: $(cat "$SCRATCH/out")"

finish
