#!/usr/bin/env bash
# The whole program making real backups with zip through kestrova-cmd: configured
# through its settings form with keys on standard input, then nine backup runs. The
# optional groups reach the archive on exactly the runs their countdowns name; failing
# steps end the run with exit code 1; a directory typed with code page 437 letters is the
# UTF-8 directory on the host.
source "$(dirname "$0")/lib.sh"
command -v zip >/dev/null && command -v unzip >/dev/null || { echo "SKIP: zip/unzip not installed"; exit 77; }

DOWN=$'\e[B'
DEL=$'\e[3~'
F9=$'\e[20~'
F10=$'\e[21~'
unset COMSPEC  # the program runs the kestrova-cmd beside it
export KESTROVA_DRIVE_C=$SCRATCH/C KESTROVA_DRIVE_G=$SCRATCH/G

# kestrova DIR WORD...: a run of the copy in DIR, keys (if any) from $KEYS; output in DIR/out.
kestrova() {
  local dir=$1
  shift
  (cd "$dir" && printf '%s' "${KEYS:-}" | LC_ALL=C.UTF-8 timeout 60 ./kestrova "$@" >out 2>&1)
}

# --- Countdowns: SHELVUS.INI every 3 runs, *.LOG every 2, *.MAC every run.
P=$SCRATCH/prog
mkdir -p "$P" "$SCRATCH/C/Shelvus" "$SCRATCH/G/BackUp"
cp "$BIN/kestrova" "$BIN/kestrova-cmd" "$P/"
S=$SCRATCH/C/Shelvus
for f in CAT1.DTA cat2.Dta CAT1.SUM notes.cmt DISKS.CFG SHELVUS.INI SHELVUS.CAT REPORT.MAC shelvus.log; do
  echo "$f" >"$S/$f"
done
KEYS="$DOWN$DOWN$DOWN$DOWN$DOWN +++$DOWN$DOWN$DOWN$DOWN$DOWN +$DOWN ++$F10" kestrova "$P" C ||
  fail "settings form: exit $?"

# The run that last archived each group, after runs 1..9 ("-": not yet in the archive).
ini=(- - 3 3 3 6 6 6 9)
log=(- 2 2 4 4 6 6 8 8)
mac=(1 2 3 4 5 6 7 8 9)
A=$SCRATCH/G/BackUp/Kestro.ZIP
archived() { unzip -p "$A" "$1" 2>/dev/null || echo -; }
base=$(date +%s)
for run in 1 2 3 4 5 6 7 8 9; do
  # Each file says which run it was written before, with a time after the last run.
  for f in CAT1.DTA SHELVUS.INI REPORT.MAC shelvus.log; do
    echo "$run" >"$S/$f"
    touch -d "@$((base + run * 10))" "$S/$f"
  done
  kestrova "$P" </dev/null || fail "run $run: exit $?"
  i=$((run - 1))
  got="$(archived Shelvus/CAT1.DTA) $(archived Shelvus/SHELVUS.INI) $(archived Shelvus/shelvus.log) $(archived Shelvus/REPORT.MAC)"
  want="$run ${ini[i]} ${log[i]} ${mac[i]}"
  [ "$got" = "$want" ] && pass "run $run: CAT1 INI LOG MAC from runs $want" ||
    fail "run $run: CAT1 INI LOG MAC from runs $got, expected $want"
done
names=$(unzip -Z1 "$A" | LC_ALL=C sort | tr '\n' ' ')
want_names="Shelvus/CAT1.DTA Shelvus/CAT1.SUM Shelvus/DISKS.CFG Shelvus/REPORT.MAC Shelvus/SHELVUS.INI Shelvus/cat2.Dta Shelvus/notes.cmt Shelvus/shelvus.log "
[ "$names" = "$want_names" ] && pass "the archive holds the catalog and the enabled groups" ||
  fail "archive holds: $names"

# --- Failing steps: the run goes on to the end and exits with 1.
(cd "$P" && unset KESTROVA_DRIVE_G && ./kestrova </dev/null >out 2>&1)
rc=$?
[ "$rc" -eq 1 ] && grep -q "Invalid drive specification" "$P/out" &&
  grep -qF "failed for: *.DTA, *.SUM, *.CMT, *.CFG" "$P/out" &&
  pass "unmapped drive: the failure line, exit 1" || fail "unmapped drive: exit $rc: $(cat "$P/out")"
mkdir -p "$SCRATCH/empty"
(cd "$P" && PATH=$SCRATCH/empty ./kestrova </dev/null >out 2>&1)
rc=$?
[ "$rc" -eq 1 ] && grep -q "Bad command or file name" "$P/out" &&
  grep -qF "failed for: *.DTA" "$P/out" &&
  pass "missing archiver: the failure line, exit 1" || fail "missing archiver: exit $rc: $(cat "$P/out")"

# --- A directory typed with a code page 437 letter: the host has it in UTF-8.
Q=$SCRATCH/cp437
mkdir -p "$Q" "$SCRATCH/C/Daten/Übersicht"
cp "$BIN/kestrova" "$BIN/kestrova-cmd" "$Q/"
echo ü >"$SCRATCH/C/Daten/Übersicht/KATALOG.DTA"
KEYS="$DEL$DEL$DEL$DEL$DEL$DEL$DEL$DEL$DEL$DEL"'C:\Daten\Übersicht'"$DOWN$F9$F10" kestrova "$Q" C ||
  fail "settings form (code page 437): exit $?"
rm -f "$A"
kestrova "$Q" </dev/null || fail "code page 437 run: exit $?"
[ "$(unzip -Z1 "$A" 2>/dev/null)" = "Daten/Übersicht/KATALOG.DTA" ] &&
  pass "code page 437 directory reaches the host as UTF-8" ||
  fail "code page 437: archive holds $(unzip -Z1 "$A" 2>&1 | tr '\n' ' '); output: $(cat "$Q/out")"
finish
