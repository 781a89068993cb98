#!/usr/bin/env bash
# kestrova-cmd with each real host archiver, fed the backup run's argument lines: the
# first run makes the archive with every catalog file, a second one replaces only what
# changed and keeps the rest; each archive is read back with its own lister. A format
# whose archiver is not installed is reported as SKIP.
source "$(dirname "$0")/lib.sh"
# The generations a replaced archive leaves are checked in test_generations.sh; here the
# backup directory holds the archive alone.
export KESTROVA_KEEP=0
# The listings kept between steps stay in the scratch directory.
CMD=$BIN/kestrova-cmd

# DOS time stamps have two-second steps: even seconds survive the round trip.
OLD='2020-01-02 03:04:06'
NEW='2021-05-06 07:08:10'

# unpack FORMAT ARCHIVE DIR
unpack() {
  mkdir -p "$3"
  case $1 in
    zip) unzip -q -o "$2" -d "$3" ;;
    arj) (cd "$3" && arj x -y "$2" >/dev/null) ;;
    arc) (cd "$3" && arc x "$2" >/dev/null) ;;
    lha) lha xqw="$3" "$2" ;;
    rar) rar x -y "$2" "$3/" >/dev/null ;;
  esac
}

# check_format FORMAT "PREFIX" EXT HOSTPROGRAM PATHS(yes: stored below SHELVUS/)
check_format() {
  local fmt=$1 prefix=$2 ext=$3 prog=$4 paths=$5
  have "$prog" "$fmt" || return
  local d=$SCRATCH/$fmt cat
  mkdir -p "$d/C/SHELVUS" "$d/G/BackUp"
  for f in CAT1.DTA cat2.dta Cat3.Dta CAT1.SUM DISKS.CFG NOTES.TXT; do
    echo "first $f" >"$d/C/SHELVUS/$f"
  done
  touch -d "$OLD" "$d"/C/SHELVUS/*
  export KESTROVA_DRIVE_C=$d/C KESTROVA_DRIVE_G=$d/G
  step() { timeout 120 "$CMD" /c $prefix 'G:\BackUp\Kestro' "C:\\Shelvus\\$1" >>"$d/out" 2>&1; }

  # First run: the four catalog steps of the backup run ("*.cmt" matches nothing), under
  # a umask that a new archive's mode must show, as a plain archiver run gives it.
  local mask
  mask=$(umask)
  umask 027
  for pattern in '*.dta' '*.sum' '*.cmt' '*.cfg'; do
    step "$pattern" || fail "$fmt: first run, $pattern: exit $?"
  done
  umask "$mask"
  local archive=$d/G/BackUp/Kestro.$ext
  [ -f "$archive" ] || { fail "$fmt: no archive Kestro.$ext"; ls "$d/G/BackUp"; cat "$d/out"; return; }
  [ "$(stat -c %a "$archive")" = 640 ] && pass "$fmt: a new archive is made 0666 less the umask" ||
    fail "$fmt: a new archive is made $(stat -c %a "$archive") under umask 027"
  chmod 604 "$archive"
  local dir=""
  [ "$paths" = yes ] && dir=SHELVUS/
  local expected
  expected=$(printf "${dir}%s\n" CAT1.DTA CAT1.SUM Cat3.Dta DISKS.CFG cat2.dta | LC_ALL=C sort)
  [ "$(stored "$fmt" "$archive")" = "$expected" ] &&
    pass "$fmt: first run stores every catalog file" ||
    fail "$fmt: first run stores: $(stored "$fmt" "$archive" | tr '\n' ' ')"

  # Second run, on the archive renamed to lower case: CAT1.DTA changed; cat2.dta has new
  # contents under its old time, so it must stay as archived.
  local lower
  lower=$d/G/BackUp/kestro.$(echo "$ext" | tr A-Z a-z)
  mv "$archive" "$lower"
  echo "second CAT1.DTA" >"$d/C/SHELVUS/CAT1.DTA"
  touch -d "$NEW" "$d/C/SHELVUS/CAT1.DTA"
  echo "sneaked cat2.dta" >"$d/C/SHELVUS/cat2.dta"
  touch -d "$OLD" "$d/C/SHELVUS/cat2.dta"
  step '*.dta' || fail "$fmt: second run: exit $?"
  [ "$(in_dir "$d/G/BackUp")" = "$(basename "$lower")" ] &&
    pass "$fmt: the existing archive is found whatever its case" ||
    fail "$fmt: backup directory holds: $(in_dir "$d/G/BackUp" | tr '\n' ' ')"
  [ "$(stored "$fmt" "$lower")" = "$expected" ] || fail "$fmt: second run changed the names stored"
  [ "$(stat -c %a "$lower")" = 604 ] || fail "$fmt: the updated archive's mode is $(stat -c %a "$lower")"
  unpack "$fmt" "$lower" "$d/x"
  [ "$(cat "$d/x/${dir}CAT1.DTA")" = "second CAT1.DTA" ] &&
    [ "$(cat "$d/x/${dir}cat2.dta")" = "first cat2.dta" ] &&
    [ "$(cat "$d/x/${dir}CAT1.SUM")" = "first CAT1.SUM" ] &&
    pass "$fmt: second run replaces only the changed file" ||
    fail "$fmt: after the second run: $(cat "$d/x/${dir}CAT1.DTA" "$d/x/${dir}cat2.dta" "$d/x/${dir}CAT1.SUM" | tr '\n' '/')"

  # Nothing out of date: success.
  step '*.dta' && pass "$fmt: nothing to update is success" || fail "$fmt: nothing to update: exit $?"

  # A backup directory that does not exist is a failure, whatever the archiver says.
  timeout 120 "$CMD" /c $prefix 'G:\Nowhere\Kestro' 'C:\Shelvus\*.dta' >>"$d/out" 2>&1 &&
    fail "$fmt: a missing backup directory gave exit 0" ||
    pass "$fmt: a missing backup directory fails"
  [ "$FAILS" -eq 0 ] || cat "$d/out"
}

check_format zip "pkzip -u -r -P" ZIP zip yes
check_format arj "arj u" ARJ arj yes
check_format arc "arc u" ARC arc no
check_format lha "lha u" LZH lha yes
check_format rar "rar u" RAR rar yes
if command -v zoo >/dev/null; then
  echo "SKIP: zoo: installed, but this test has no lister for it"
else
  echo "SKIP: zoo: the host archiver zoo is not installed"
fi
finish
