#!/usr/bin/env bash
# Generations on a backup drive whose file system has no hard links (FAT): the run keeps
# a copy of the archive it replaces, byte for byte; on such a drive too full for that
# copy, the step still replaces the archive and the report (the log, a quiet run's
# standard error) says once that no generation was kept.
source "$(dirname "$0")/lib.sh"
command -v zip >/dev/null || { echo "SKIP: zip is not installed"; exit 77; }
unset COMSPEC # the program runs the kestrova-cmd beside it
scratch_copy
block "$SCRATCH/kestrova" configured=1
cp "$SCRATCH/kestrova" "$SCRATCH/configured"
C=$SCRATCH/drive-c
G=$SCRATCH/drive-g
mkdir -p "$C/Shelvus"
export KESTROVA_DRIVE_C=$C KESTROVA_DRIVE_G=$G
fat_drive "$G" 4096 || exit 77
A=$G/BackUp/Kestro.ZIP
GENS=$G/BackUp/Kestro.generations

# run QUIET: one run of a fresh configured copy; its log in $SCRATCH/out, standard error
# in $SCRATCH/err; its exit code.
run() {
  cp "$SCRATCH/configured" "$SCRATCH/kestrova"
  "$SCRATCH/kestrova" $1 </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err"
}

# fresh KB: an empty backup directory, then a first run over a catalog file of KB
# kilobytes that does not compress (the archive is about as large); false when it fails.
fresh() {
  rm -rf "$G/BackUp" && mkdir "$G/BackUp"
  head -c "$(($1 * 1024))" /dev/urandom >"$C/Shelvus/CAT1.DTA"
  run "" || { echo "first run: $(cat "$SCRATCH/out" "$SCRATCH/err")"; return 1; }
  cp "$A" "$SCRATCH/first.ZIP"
  # A new second for the next run's generation, and a catalog file newer than the
  # archived one in DOS time, which counts in steps of 2 s.
  sleep 2.1
  head -c "$(($1 * 1024))" /dev/urandom >"$C/Shelvus/CAT1.DTA"
}

# updated: the archive now holds the catalog file as it is.
updated() { unzip -p "$A" 'Shelvus/CAT1.DTA' 2>/dev/null | cmp -s - "$C/Shelvus/CAT1.DTA"; }

echo "--- no hard links: a copy"
if fresh 64; then
  run ""
  code=$?
  gens=$(ls -A "$GENS" 2>/dev/null)
  [ "$code" = 0 ] && updated && [ "$(echo "$gens" | grep -c .)" = 1 ] &&
    [[ $gens =~ ^Kestro-[0-9]{8}-[0-9]{6}\.ZIP$ ]] && cmp -s "$GENS/$gens" "$SCRATCH/first.ZIP" &&
    pass "the generation is a whole copy of the archive the run replaced, and the archive is new" ||
    fail "copy: exit $code, generations: $gens; $(cat "$SCRATCH/out" "$SCRATCH/err")"
  grep -qxF "The archive as it was before this run is kept in G:\\BackUp\\Kestro.generations\\$gens" "$SCRATCH/out" &&
    ! grep -q "No generation" "$SCRATCH/out" &&
    pass "the log names the copy" || fail "the log: $(cat "$SCRATCH/out")"
  tested zip "$GENS/$gens" && pass "the copy passes the archiver's test" || fail "the copy: $(cat "$SCRATCH/tester")"
fi

echo "--- no hard links and no room for a copy: the step goes on, one warning"
# Room for the archive and the step's new one beside it, but not for a third.
while IFS='|' read -r quiet where; do
  fresh 1500 || { fail "$where: the first run failed"; continue; }
  run "$quiet"
  code=$?
  said=$(cat "$SCRATCH/$where")
  [ "$code" = 0 ] && updated && pass "$where: exit 0 and the archive is new" ||
    fail "$where: exit $code; $(cat "$SCRATCH/out" "$SCRATCH/err")"
  n=$(grep -ci "generation.*was kept\|was kept.*generation\|no generation" <<<"$said")
  [ "$n" = 1 ] && grep -qE "^(kestrova: )?No generation of the archive was kept: .+" <<<"$said" &&
    pass "$where: says once that no generation was kept" || fail "$where: said $n times: $said"
  [ -z "$(ls -A "$GENS" 2>/dev/null)" ] && [ "$(in_dir "$G/BackUp" | tr '\n' ' ')" = "Kestro.ZIP Kestro.generations " ] &&
    pass "$where: no half copy or work directory is left" ||
    fail "$where: left: $(ls -A "$G/BackUp" "$GENS" 2>&1 | tr '\n' ' ')"
done <<'ROWS'
|out
-q|err
ROWS
finish
