#!/usr/bin/env bash
# kestrova-cmd as the backup run's command interpreter: its command line, the messages
# and exit codes of its failures, file names that a shell would misread, code page 437
# names, host paths, and the host archivers' own failures passed on.
source "$(dirname "$0")/lib.sh"
# The listings kept between steps stay in the scratch directory.
ZIP_LINE=(pkzip -u -r -P)

cmd_drives
mkdir -p "$D/empty"
echo catalog >"$D/C/Shelvus/CAT1.DTA"
unset KESTROVA_DRIVE_Q
cd "$D" || exit 1

# expect_failure WHAT TEXT COMMAND...: a non-zero exit and TEXT in what it printed, each
# line of which begins with the interpreter's name or is one of the system's own texts.
expect_failure() {
  local what=$1 text=$2 out rc
  shift 2
  out=$("$@" 2>&1)
  rc=$?
  if [ "$rc" -ne 0 ] && grep -qF -- "$text" <<<"$out" &&
    ! grep -qv '^\(kestrova-cmd: \|Bad command or file name\|Path not found - \|Invalid drive specification - \)' <<<"$out"; then
    pass "$what"
  else
    fail "$what: exit $rc, printed: $out"
  fi
}

# Command line.
expect_failure "no arguments: usage" "usage: kestrova-cmd /c" "$CMD"
expect_failure "no /c: usage" "usage: kestrova-cmd /c" "$CMD" "${ZIP_LINE[@]}" 'G:\BackUp\K' 'C:\Shelvus\*.dta'
expect_failure "/c alone: usage" "usage: kestrova-cmd /c" "$CMD" /c
expect_failure "empty command: usage" "usage: kestrova-cmd /c" "$CMD" /c ""
expect_failure "unknown command" "Bad command or file name" "$CMD" /c dir
expect_failure "no prefix (archive path as command)" "Bad command or file name" \
  "$CMD" /c 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta'
expect_failure "an option the adapter does not know" "pkzip -u -r -P ARCHIVE FILE..." \
  "$CMD" /c pkzip -d 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta'
expect_failure "no file argument" "pkzip -u -r -P ARCHIVE FILE..." "$CMD" /c "${ZIP_LINE[@]}" 'G:\BackUp\Kestro'
out=$("$CMD" /C PKZIP -U -R -P 'G:\BACKUP\KESTRO' 'C:\SHELVUS\*.DTA' 2>&1) &&
  [ "$(unzip -Z1 "$D/G/BackUp/KESTRO.ZIP")" = "Shelvus/CAT1.DTA" ] &&
  pass "/C and upper-case words" || fail "/C PKZIP: $out"
rm -f "$D/G/BackUp/KESTRO.ZIP"

# Formats without a host archiver, and archivers that are not installed.
expect_failure "SQZ has no host archiver" "Bad command or file name - sqz" \
  "$CMD" /c sqz u 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta'
expect_failure "UC2 has no host archiver" "Bad command or file name - us" \
  "$CMD" /c us uuc asp 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta'
expect_failure "AIN has no host archiver" "Bad command or file name - ain" \
  "$CMD" /c ain a /m1 /r 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta'
for line in "pkzip -u -r -P:zip" "arj u:arj" "arc u:arc" "lha u:lha" "rar u:rar" "zoo -update:zoo"; do
  expect_failure "${line%%:*} without its host archiver names ${line##*:}" \
    "the host archiver ${line##*:} is not installed" \
    env PATH="$D/empty" "$CMD" /c ${line%%:*} 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta'
done

# Drives and directories.
expect_failure "unmapped drive of the archive" "Invalid drive specification" \
  "$CMD" /c "${ZIP_LINE[@]}" 'Q:\BackUp\Kestro' 'C:\Shelvus\*.dta'
expect_failure "unmapped drive of the files" "Invalid drive specification" \
  "$CMD" /c "${ZIP_LINE[@]}" 'G:\BackUp\Kestro' 'Q:\Shelvus\*.dta'
expect_failure "empty drive variable is unmapped" "KESTROVA_DRIVE_C" \
  env KESTROVA_DRIVE_C= "$CMD" /c "${ZIP_LINE[@]}" 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta'
expect_failure "missing directory of the files" "Path not found" \
  "$CMD" /c "${ZIP_LINE[@]}" 'G:\BackUp\Kestro' 'C:\Nowhere\*.dta'
[ -z "$(ls "$D/G/BackUp")" ] && pass "failures leave no archive" || fail "archive after failures: $(ls "$D/G/BackUp")"
"$CMD" /c "${ZIP_LINE[@]}" 'G:\BackUp\Kestro' 'C:\Shelvus\*.PRO' >/dev/null 2>&1 &&
  [ -z "$(ls "$D/G/BackUp")" ] && pass "a pattern matching nothing succeeds and makes no archive" ||
  fail "a pattern matching nothing"

# A missing backup directory is found before any archiver runs.
out=$("$CMD" /c "${ZIP_LINE[@]}" 'G:\Nowhere\Kestro' 'C:\Shelvus\*.dta' 2>&1)
rc=$?
[ "$rc" -eq 1 ] && [ "$out" = "Path not found - G:\Nowhere\Kestro (no directory $D/G/Nowhere/)" ] &&
  pass "missing backup directory: exit 1, named" || fail "missing backup directory: exit $rc: $out"
# An archive that zip itself calls damaged is set aside among the generations, bytes
# unchanged, and a new one is made from the files.
echo "not a zip archive" >"$D/G/BackUp/Damaged.ZIP"
"$CMD" /c "${ZIP_LINE[@]}" 'G:\BackUp\Damaged' 'C:\Shelvus\*.dta' >/dev/null 2>&1
rc=$?
kept=("$D"/G/BackUp/Damaged.generations/Damaged-*-damaged.ZIP)
[ "$rc" -eq 0 ] && [ -f "${kept[0]}" ] && [ "$(cat "${kept[0]}")" = "not a zip archive" ] &&
  unzip -tqq "$D/G/BackUp/Damaged.ZIP" >/dev/null 2>&1 &&
  pass "damaged archive: set aside as it was, a new one made" ||
  fail "damaged archive: exit $rc, $(ls -R "$D/G/BackUp" | tr '\n' ' ')"
rm -rf "$D"/G/BackUp/Damaged*
rm -f "$D/G/BackUp/Damaged.ZIP"
mkdir -p "$D/full"
if mount -t tmpfs -o size=64k tmpfs "$D/full" 2>/dev/null; then
  trap 'umount "$D/full" 2>/dev/null; cleanup' EXIT
  head -c 300000 /dev/urandom >"$D/C/Shelvus/BIG.DTA"
  for line in "pkzip -u -r -P:zip" "arj u:arj" "arc u:arc" "lha u:lha"; do
    command -v "${line##*:}" >/dev/null || continue
    KESTROVA_DRIVE_G=$D/full timeout 120 "$CMD" /c ${line%%:*} 'G:\Kestro' 'C:\Shelvus\BIG.DTA' >/dev/null 2>&1
    rc=$?
    [ "$rc" -ne 0 ] && pass "full disk: ${line##*:} fails with $rc" || fail "full disk: ${line##*:} gave exit 0"
    rm -f "$D"/full/*
  done
  rm -f "$D/C/Shelvus/BIG.DTA"
  umount "$D/full"
else
  echo "SKIP: full disk (cannot mount a small tmpfs here)"
fi

# Names a shell would read as commands are names; no argument word is interpreted.
S=$D/C/Odd
mkdir -p "$S"
for f in 'we;ird$`|&.dta' 'x $(touch PWNED).dta' 'a>b.dta' 'st*r[1].dta' '-d.dta'; do echo x >"$S/$f"; done
"$CMD" /c "${ZIP_LINE[@]}" 'G:\BackUp\Odd' 'C:\Odd\*.dta' 'C:\Odd\*.dta;touch PWNED2' >/dev/null 2>&1 ||
  fail "odd names: exit $?"
expected=$(printf 'Odd/%s\n' '-d.dta' 'a>b.dta' 'st*r[1].dta' 'we;ird$`|&.dta' 'x $(touch PWNED).dta' | LC_ALL=C sort)
[ "$(unzip -Z1 "$D/G/BackUp/Odd.ZIP" | LC_ALL=C sort)" = "$expected" ] &&
  pass "names with shell metacharacters are stored as they are" ||
  fail "odd names stored: $(unzip -Z1 "$D/G/BackUp/Odd.ZIP" | tr '\n' ' ')"
[ -z "$(find "$SCRATCH" -name 'PWNED*')" ] && pass "nothing was run from a name" || fail "a name was run"

# Files at the drive's root whose names look like switches or list files (arj reads
# "-d" as "delete the files added" and "!NAME" as a list of names).
if have arj "arj checks"; then
  R=$SCRATCH/root
  mkdir -p "$R"
  echo keep >"$R/-d.dta"
  echo list >"$R/!x.dta"
  KESTROVA_DRIVE_R=$R "$CMD" /c arj u 'G:\BackUp\Root' 'R:\*.dta' >/dev/null 2>&1 || fail "arj root names: exit $?"
  [ -f "$R/-d.dta" ] && [ -f "$R/!x.dta" ] &&
    [ "$(arj v "$D/G/BackUp/Root.ARJ" | sed -n 's/^[0-9]*) //p' | LC_ALL=C sort)" = "$(printf '!x.dta\n-d.dta')" ] &&
    pass "arj: root names that look like switches are stored, and kept" ||
    fail "arj: root names: $(ls "$R") / $(arj v "$D/G/BackUp/Root.ARJ" | sed -n 's/^[0-9]*) //p')"
  # arj reads * ? [ ] in a name as a wildcard: such a file is not archived, and the step fails.
  W=$D/C/Wild
  mkdir -p "$W"
  echo a >"$W/q?.dta"
  echo b >"$W/plain.dta"
  out=$("$CMD" /c arj u 'G:\BackUp\Wild' 'C:\Wild\*.dta' 2>&1)
  rc=$?
  [ "$rc" -ne 0 ] && grep -qF 'q?.dta' <<<"$out" &&
    [ "$(arj v "$D/G/BackUp/Wild.ARJ" | sed -n 's/^[0-9]*) //p')" = "Wild/plain.dta" ] &&
    pass "arj: a name with a wildcard character fails its step, the rest is archived" ||
    fail "arj: wildcard name: exit $rc: $out"
fi

# arc keeps names of at most 12 bytes and would ask for ever about a longer one.
if have arc "arc checks"; then
  A=$D/C/Long
  mkdir -p "$A"
  echo a >"$A/verylongname.dta"
  echo b >"$A/short.dta"
  out=$(timeout 30 "$CMD" /c arc u 'G:\BackUp\Long' 'C:\Long\*.dta' 2>&1 </dev/null)
  rc=$?
  [ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] && grep -qF 'verylongname.dta' <<<"$out" &&
    arc l "$D/G/BackUp/Long.ARC" | grep -q '^short.dta' &&
    pass "arc: a long name fails its step without a question, the rest is archived" ||
    fail "arc: long name: exit $rc: ${out:0:300}"
fi

# Code page 437 letters reach the host as UTF-8, matched without case.
mkdir -p "$D/C/Daten/Übersicht" "$D/G/Ablage/Größe"
echo ü >"$D/C/Daten/Übersicht/KATALOG.DTA"
"$CMD" /c "${ZIP_LINE[@]}" 'G:\ABLAGE\GRößE\Kestro' 'C:\DATEN\übersicht\*.dta' >/dev/null 2>&1 &&
  [ "$(unzip -Z1 "$D/G/Ablage/Größe/Kestro.ZIP")" = "Daten/Übersicht/KATALOG.DTA" ] &&
  pass "code page 437 directory names" || fail "code page 437: $(ls -R "$D/G/Ablage")"

# Paths without a drive letter are host paths; stored names are never absolute.
mkdir -p "$D/host/data" "$D/host/out"
echo h >"$D/host/data/H.DTA"
(cd "$D/host" && "$CMD" /c "${ZIP_LINE[@]}" 'out\Kestro' 'data\*.dta' >/dev/null 2>&1) &&
  [ "$(unzip -Z1 "$D/host/out/Kestro.ZIP")" = "data/H.DTA" ] &&
  pass "relative host paths" || fail "relative host paths"
"$CMD" /c "${ZIP_LINE[@]}" "$D/host/out/Abs" "$D/host/data/*.dta" >/dev/null 2>&1 &&
  [ "$(unzip -Z1 "$D/host/out/Abs.ZIP")" = "${D#/}/host/data/H.DTA" ] &&
  pass "absolute host paths are stored relative to /" || fail "absolute host paths: $(unzip -Z1 "$D/host/out/Abs.ZIP")"
finish
