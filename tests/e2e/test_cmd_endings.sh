#!/usr/bin/env bash
# How a step ends when a hang-up or SIGTERM comes, told in one line that the backup run
# passes on: during the archiver, while waiting for another step's lock, or just after
# the new archive was renamed into place (then the step was completed, and says so).
# And the new archive reaches the disk before the rename, the rename after it.
source "$(dirname "$0")/lib.sh"
# The generations a replaced archive leaves are checked in test_generations.sh; here the
# backup directory holds the archive alone.
export KESTROVA_KEEP=0
cmd_drives
echo catalog >"$D/C/Shelvus/CAT1.DTA"
ZIP=(pkzip -u -r -P)

# ended SIGNAL WHAT: the step's standard error holds exactly one line of its own, which
# names SIGNAL and says WHAT became of the archive.
ended() {
  local own
  own=$(grep '^kestrova-cmd: ' "$D/err")
  [ "$(grep -c . <<<"$own")" -eq 1 ] && grep -qF -- "kestrova-cmd: SIG$1: the step was $2" <<<"$own"
}

# During the archiver, in every format: it gets the signal, the step is undone.
for line in "zip:pkzip -u -r -P:ZIP" "arj:arj u:ARJ" "arc:arc u:ARC" "lha:lha u:LZH"; do
  IFS=: read -r fmt words ext <<<"$line"
  have "$fmt" || continue
  stand_in "$D/hang.$fmt" "$fmt" 'echo $$ >"$STARTED"; exec sleep 30'
  for sig in TERM HUP; do
    for old in yes no; do
      rm -rf "$B" && mkdir -p "$B"
      [ $old = yes ] && echo old >"$B/Kestro.$ext"
      rm -f "$D/started"
      STARTED=$D/started PATH=$D/hang.$fmt:$PATH "$CMD" /c $words 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta' \
        </dev/null >/dev/null 2>"$D/err" &
      pid=$!
      eventually 10 test -s "$D/started"
      kill -"$sig" "$pid"
      wait "$pid"
      rc=$?
      if [ $old = yes ]; then
        how="undone: $B/Kestro.$ext is as it was before it"
        kept=$([ "$(in_dir "$B")" = "Kestro.$ext" ] && [ "$(cat "$B/Kestro.$ext")" = old ] && echo yes)
      else
        how="undone: $B/Kestro.$ext was not made"
        kept=$([ -z "$(in_dir "$B")" ] && echo yes)
      fi
      [ "$rc" -eq $((128 + $(kill -l $sig))) ] && ended "$sig" "$how" && [ "$kept" = yes ] &&
        ! kill -0 "$(cat "$D/started")" 2>/dev/null &&
        pass "$fmt: SIG$sig during the archiver (archive before: $old): exit $rc, one line: undone" ||
        fail "$fmt: SIG$sig (archive before: $old): exit $rc, left $(in_dir "$B" | tr '\n' ' '): $(cat "$D/err")"
    done
  done
done

have zip || finish
rm -rf "$B" && mkdir -p "$B"
"$CMD" /c "${ZIP[@]}" 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta' >/dev/null 2>&1
A=$B/Kestro.ZIP

# While waiting for the lock another step holds: nothing was begun.
if have flock "a signal while waiting for the lock"; then
  cp "$A" "$D/before"
  touch "$D/C/Shelvus/CAT1.DTA"
  flock "$B/.Kestro.ZIP.kestrova.lock" sleep 30 &
  holder=$!
  sleep 0.2
  "$CMD" /c "${ZIP[@]}" 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta' </dev/null >/dev/null 2>"$D/err" &
  pid=$!
  eventually 10 grep -q 'another step is updating' "$D/err"
  kill -TERM "$pid"
  wait "$pid"
  rc=$?
  kill "$holder"
  wait "$holder" 2>/dev/null
  # (The line that it waits is said before; the ending is the one line after it.)
  sed -i '/another step is updating/d' "$D/err"
  [ "$rc" -eq 143 ] && ended TERM "undone: $A is as it was before it" && cmp -s "$D/before" "$A" &&
    pass "SIGTERM while waiting for the lock: exit 143, one line: undone" ||
    fail "SIGTERM waiting for the lock: exit $rc: $(cat "$D/err")"
fi

if have strace "the rename's order and a signal just after it"; then
  # The step's own calls (not its archiver's): the new archive is synced, renamed over the
  # old one, and the directory synced after.
  echo more >"$D/C/Shelvus/CAT2.DTA"
  strace -y -qq -o "$D/trace" -e trace=fsync,rename,renameat,renameat2 \
    "$CMD" /c "${ZIP[@]}" 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta' >/dev/null 2>&1
  rc=$?
  order=$(sed -E -n \
    -e "s#^fsync\([0-9]+<$B/\.Kestro\.ZIP\.kestrova\.[A-Za-z0-9]{6}/Kestro\.ZIP>\).*#sync the new archive#p" \
    -e "s#^rename(at2?)?\(.*\"$B/\.Kestro\.ZIP\.kestrova\.[A-Za-z0-9]{6}/Kestro\.ZIP\".*\"$A\".*= 0\$#rename it over the old one#p" \
    -e "s#^fsync\([0-9]+<$B>\).*#sync the directory#p" "$D/trace" | tr '\n' ',')
  [ "$rc" -eq 0 ] && [ "$order" = "sync the new archive,rename it over the old one,sync the directory," ] &&
    pass "the new archive is on the disk before the rename, and the rename after it" ||
    fail "sync and rename: exit $rc, order: $order; $(cat "$D/trace")"

  # SIGTERM just after the rename: the archive is the new one, and the step says so. The
  # rename is held for two seconds after it is done, and the signal comes then.
  echo even more >"$D/C/Shelvus/CAT3.DTA"
  before=$(stat -c %i "$A")
  strace -qq -o /dev/null -e trace=rename,renameat,renameat2 \
    -e inject=rename,renameat,renameat2:delay_exit=2000000:when=1 \
    "$CMD" /c "${ZIP[@]}" 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta' </dev/null >/dev/null 2>"$D/err" &
  tracer=$!
  replaced() { [ "$(stat -c %i "$A")" != "$before" ]; }
  eventually 20 replaced
  kill -TERM "$(pgrep -P "$tracer" -x kestrova-cmd)"
  wait "$tracer"
  rc=$?
  [ "$rc" -eq 143 ] && ended TERM "completed: $A is updated" &&
    [ "$(unzip -Z1 "$A" | LC_ALL=C sort | tr '\n' ' ')" = "Shelvus/CAT1.DTA Shelvus/CAT2.DTA Shelvus/CAT3.DTA " ] &&
    pass "SIGTERM just after the rename: exit 143, one line: completed, the archive updated" ||
    fail "SIGTERM after the rename: exit $rc, $(unzip -Z1 "$A" | tr '\n' ' '): $(cat "$D/err")"
fi
finish
