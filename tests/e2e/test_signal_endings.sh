#!/bin/bash
# How a run that is ended by a signal or cannot write its output ends: SIGTERM and SIGHUP
# while it is blocked on its own output (a full pipe nobody reads) or waits for a hung
# step; the line that names the signal and the step, in the log and on a quiet run's
# standard error; a log that cannot be written is a failed run.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
scratch_copy
EXE=$SCRATCH/kestrova
C=$SCRATCH/drive-c
G=$SCRATCH/drive-g
mkdir -p "$C/Shelvus" "$G/BackUp" "$SCRATCH/hang" "$SCRATCH/fail"
echo catalog >"$C/Shelvus/CAT1.DTA"
block "$EXE" configured=1 format=2 catalog='C:\Shelvus' shelvus='C:\Shelvus' backup='G:\BackUp'
cp "$EXE" "$SCRATCH/configured"
# The hung archiver says it was ended, as an archiver does: what the step's programs
# say reaches a quiet run's report too (the command interpreter's own line among it).
printf '#!/bin/sh\ntrap "kill \\$c; echo zip: ended by a signal >&2; exit 143" TERM HUP\necho $$ >"%s/hung.pid"\nsleep 600 &\nc=$!\nwait\n' \
  "$SCRATCH" >"$SCRATCH/hang/zip"
printf '#!/bin/sh\necho "zip: disk on fire"\nexit 15\n' >"$SCRATCH/fail/zip"
chmod +x "$SCRATCH/hang/zip" "$SCRATCH/fail/zip"
export KESTROVA_DRIVE_C=$C KESTROVA_DRIVE_G=$G

# blocked SIGNAL STREAM ARCHIVERS ARGS...: runs kestrova ARGS with standard output or
# error (STREAM 1 or 2) a pipe that is full and never read, sends SIGNAL once it is
# blocked, and prints its exit code, or "hung" when it has not ended 10 s later.
blocked() {
  python3 - "$@" <<'PY'
import fcntl, os, signal, subprocess, sys, time
sig, stream, path, args = getattr(signal, 'SIG' + sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4:]
r, w = os.pipe()
fcntl.fcntl(w, 1031, 4096)  # F_SETPIPE_SZ: one page
fcntl.fcntl(w, fcntl.F_SETFL, os.O_NONBLOCK)
try:
    while True:
        os.write(w, b'x' * 4096)
except BlockingIOError:
    pass
fcntl.fcntl(w, fcntl.F_SETFL, 0)
env = dict(os.environ, PATH=path)
out = subprocess.DEVNULL
p = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=w if stream == 1 else out,
                     stderr=w if stream == 2 else out, env=env)
os.close(w)
# Blocked: the process sleeps in a write (or its step's archiver hangs).
for _ in range(100):
    try:
        wchan = open('/proc/%d/wchan' % p.pid).read()
        if 'pipe' in wchan:
            break
    except OSError:
        break
    time.sleep(0.05)
p.send_signal(sig)
try:
    print(p.wait(timeout=10))
except subprocess.TimeoutExpired:
    p.kill()
    print('hung')
os.close(r)
PY
}

echo "--- blocked on its own output"
for sig in TERM HUP; do
  want=$((128 + $(kill -l "$sig")))
  while IFS='|' read -r what stream path args; do
    cp "$SCRATCH/configured" "$EXE"
    # shellcheck disable=SC2086
    code=$(cd "$SCRATCH" && blocked "$sig" "$stream" "$path" ./kestrova $args)
    [ "$code" = "-$(kill -l "$sig")" ] && code=$want  # Python's way of saying "by a signal"
    [ "$code" = "$want" ] && cmp -s "$EXE" "$SCRATCH/configured" &&
      pass "SIG$sig, $what: exit $want, nothing saved" || fail "SIG$sig, $what: exit $code"
  done <<EOF2
the log to a full pipe|1|/usr/bin:/bin|
a quiet run's report to a full pipe|2|$SCRATCH/fail:/usr/bin:/bin|-q
EOF2
done

echo "--- the line that names the signal and the step"
for sig in TERM HUP; do
  want=$((128 + $(kill -l "$sig")))
  for quiet in "" -q; do
    cp "$SCRATCH/configured" "$EXE"
    rm -f "$SCRATCH/hung.pid"
    (cd "$SCRATCH" && PATH=$SCRATCH/hang:/usr/bin:/bin exec ./kestrova $quiet </dev/null >out 2>err) &
    pid=$!
    for ((i = 0; i < 200; i++)); do [ -s "$SCRATCH/hung.pid" ] && break; sleep 0.05; done
    kill -"$sig" $pid
    wait $pid
    code=$?
    line="The backup was ended by SIG$sig during *.DTA; the settings were not saved."
    if [ -z "$quiet" ]; then
      grep -qE "^Kestrova backup ended [-0-9T:]+: $(sed 's/[.*]/\\&/g' <<<"$line")\$" "$SCRATCH/out"
    else
      [ ! -s "$SCRATCH/out" ] && grep -qxF "kestrova: $line" "$SCRATCH/err" &&
        grep -qxF "zip: ended by a signal" "$SCRATCH/err"
    fi
    said=$?
    [ "$code" = "$want" ] && [ "$said" = 0 ] && cmp -s "$EXE" "$SCRATCH/configured" &&
      pass "SIG$sig ${quiet:-log}: exit $want, the signal and the step named" ||
      fail "SIG$sig ${quiet:-log}: exit $code; out: $(cat "$SCRATCH/out"); err: $(cat "$SCRATCH/err")"
  done
done

echo "--- waiting for another start's lock"
# A second start waits for the settings that a hung run holds; a signal ends the wait
# by the signal, not with "busy" once the wait is over.
cp "$SCRATCH/configured" "$EXE"
rm -f "$SCRATCH/hung.pid"
(cd "$SCRATCH" && PATH=$SCRATCH/hang:/usr/bin:/bin exec ./kestrova -q </dev/null >/dev/null 2>&1) &
holder=$!
for ((i = 0; i < 200; i++)); do [ -s "$SCRATCH/hung.pid" ] && break; sleep 0.05; done
(cd "$SCRATCH" && exec ./kestrova -q </dev/null >out 2>err) &
waiter=$!
for ((i = 0; i < 100; i++)); do
  grep -q nanosleep "/proc/$waiter/wchan" 2>/dev/null && break
  grep -q nanosleep "/proc/$waiter/stack" 2>/dev/null && break
  sleep 0.02
done
kill -TERM $waiter
wait $waiter
code=$?
[ "$code" = 143 ] && ! grep -q "Another Kestrova run" "$SCRATCH/err" &&
  pass "SIGTERM while waiting for the lock: exit 143" ||
  fail "SIGTERM while waiting for the lock: exit $code, err: $(cat "$SCRATCH/err")"
kill -TERM $holder
wait $holder

echo "--- a log that cannot be written"
cp "$SCRATCH/configured" "$EXE"
(cd "$SCRATCH" && ./kestrova </dev/null >/dev/full 2>err)
code=$?
[ "$code" = 1 ] && grep -qxF "kestrova: The log could not be written to standard output." "$SCRATCH/err" &&
  pass "log to /dev/full: exit 1 and a line on stderr" ||
  fail "log to /dev/full: exit $code, err: $(cat "$SCRATCH/err")"
finish
