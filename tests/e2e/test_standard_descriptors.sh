#!/bin/bash
# A run started with standard input, output or error closed, as a careless cron line or
# a daemon starts it: every combination, quiet and not, a good and a failing run. Each
# ends (a report copied into itself would fill the disk for ever), leaves nothing in
# TMPDIR, and a good run makes an archive that holds no output of the archiver's.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
command -v zip >/dev/null && command -v unzip >/dev/null ||
  { echo "SKIP: zip and unzip are needed"; exit 77; }
scratch_copy
EXE=$SCRATCH/kestrova
C=$SCRATCH/drive-c
G=$SCRATCH/drive-g
mkdir -p "$C/Shelvus" "$G/BackUp" "$SCRATCH/fail" "$SCRATCH/tmp"
echo catalog >"$C/Shelvus/CAT1.DTA"
block "$EXE" configured=1 format=2 catalog='C:\Shelvus' shelvus='C:\Shelvus' backup='G:\BackUp'
cp "$EXE" "$SCRATCH/configured"
printf '#!/bin/sh\necho "zip: disk on fire"\necho "zip: really" >&2\nexit 15\n' >"$SCRATCH/fail/zip"
chmod +x "$SCRATCH/fail/zip"

# run CLOSED QUIET KIND: one run with the descriptors named in CLOSED (digits) closed.
run() {
  local closed=$1 quiet=$2 path=/usr/bin:/bin redirect=""
  [ "$3" = failing ] && path=$SCRATCH/fail:$path
  for fd in $(echo "$closed" | grep -o .); do redirect="$redirect $fd>&-"; done
  (cd "$SCRATCH" && eval "env KESTROVA_DRIVE_C=$C KESTROVA_DRIVE_G=$G TMPDIR=$SCRATCH/tmp \
    PATH=$path timeout -s KILL 10 ./kestrova $quiet $redirect")
}

for closed in "" 0 1 2 01 02 12 012; do
  for quiet in "" -q; do
    for kind in good failing; do
      what="closed {${closed:-none}} ${quiet:-log} $kind"
      cp "$SCRATCH/configured" "$EXE"
      rm -rf "$G/BackUp/"* "$G/BackUp/".[!.]*
      run "$closed" "$quiet" "$kind" </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err"
      code=$?
      want=0
      [ "$kind" = failing ] && want=1
      [ "$code" = "$want" ] && pass "$what: exit $want" || fail "$what: exit $code"
      [ -z "$(ls -A "$SCRATCH/tmp")" ] && [ "$(du -s "$SCRATCH" | cut -f1)" -lt 20000 ] &&
        pass "$what: nothing left in TMPDIR" || fail "$what: TMPDIR: $(ls -la "$SCRATCH/tmp")"
      if [ "$kind" = good ]; then
        listed=$(unzip -Z1 "$G/BackUp/Kestro.ZIP" 2>&1)
        [ "$listed" = Shelvus/CAT1.DTA ] && pass "$what: the archive holds the catalog alone" ||
          fail "$what: archive: $listed"
      fi
    done
  done
done
# No child gets a descriptor beyond 0, 1 and 2: not the program's own (the lock, the
# captured output) nor one it inherited. A stand-in command interpreter lists what it has.
cat >"$SCRATCH/fds" <<'PY'
#!/usr/bin/python3
import os
fds = []
for fd in range(3, 1024):
    try:
        os.fstat(fd)
        fds.append(str(fd))
    except OSError:
        pass
open(os.environ['FD_REPORT'], 'a').write('held: ' + ' '.join(fds) + '\n')
PY
chmod +x "$SCRATCH/fds"
for quiet in "" -q; do
  cp "$SCRATCH/configured" "$EXE"
  rm -f "$SCRATCH/report"
  (cd "$SCRATCH" && env COMSPEC="$SCRATCH/fds" FD_REPORT="$SCRATCH/report" TMPDIR="$SCRATCH/tmp" \
    timeout -s KILL 10 ./kestrova $quiet </dev/null >/dev/null 2>&1 9</dev/null)
  [ "$(sort -u "$SCRATCH/report")" = "held: " ] && pass "${quiet:-log}: no child holds a descriptor beyond 2" ||
    fail "${quiet:-log}: children held: $(sort -u "$SCRATCH/report")"
done
finish
