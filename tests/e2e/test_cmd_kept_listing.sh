#!/usr/bin/env bash
# A step whose archiver changed nothing checks its names against the listing kept from
# the last step, instead of starting the lister again; but only while the archive is
# the very file that was listed. An archive changed behind the interpreter's back, a
# kept listing that lacks a name, a damaged one, or no private place to keep one: the
# lister runs and decides. Recording stand-ins on PATH count the lister's starts.
source "$(dirname "$0")/lib.sh"
# The generations a replaced archive leaves are checked in test_generations.sh; here the
# backup directory holds the archive alone.
export KESTROVA_KEEP=0
cmd_drives
mkdir -p "$D/rec" "$D/idle"
mkdir -m 700 "$D/run"
for f in CAT1.DTA CAT2.DTA SHELVUS.INI; do echo "$f" >"$D/C/Shelvus/$f"; done
touch -d '2020-01-02 03:04:06' "$D/C/Shelvus/"*
export XDG_RUNTIME_DIR=$D/run

# Each lister start is a line in $D/listed.
# (A tester's start, which decides whether a failed archive is damaged, is not a listing.)
stand_in "$D/rec" unzip 'case $1 in -Z*) echo "$*" >>'"$D"'/listed ;; esac; exec "$REAL" "$@"'
command -v arj >/dev/null &&
  stand_in "$D/rec" arj '[ "$1" = v ] && echo "$*" >>'"$D"'/listed; exec "$REAL" "$@"'
# An archiver that finds nothing to do, whatever the archive holds (the lister still
# records and runs).
stand_in "$D/idle" zip 'exit 12'
command -v arj >/dev/null &&
  stand_in "$D/idle" arj '[ "$1" = v ] || exit 0; echo "$*" >>'"$D"'/listed; exec "$REAL" "$@"'

starts() { [ -f "$D/listed" ] && wc -l <"$D/listed" || echo 0; }

# step PATH-DIRS WORDS PATTERN: one step, its output in $D/out; sets rc and started
# (the lister's starts during it).
step() {
  local before
  before=$(starts)
  PATH=$1:$PATH timeout 60 "$CMD" /c $2 'G:\BackUp\Kestro' "C:\\Shelvus\\$3" >"$D/out" 2>&1
  rc=$?
  started=$(($(starts) - before))
}

# expect WHAT RC STARTED: the last step's status and lister starts, and the backup
# directory holding the archive alone.
expect() {
  local left
  left=$(in_dir "$B")
  local want=$(($3 * LISTS))
  if [ "$rc" -eq "$2" ] && [ "$started" -eq "$want" ] && [ "$left" = "$ARCHIVE" ]; then
    pass "$FMT: $1: exit $rc, lister started $started time(s)"
  else
    fail "$FMT: $1: exit $rc (want $2), lister started $started (want $want), backup dir: $(echo $left); $(cat "$D/out")"
  fi
}

# LISTS: 0 where no lister is ever started (a ZIP archive's names are read from its own
# directory, which must decide just the same).
for line in "ZIP:pkzip -u -r -P:zip:zip -d:unzip -Z1:0" "ARJ:arj u:arj:arj d -y:arj v:1"; do
  IFS=: read -r FMT words host delete list LISTS <<<"$line"
  have "$host" "$FMT" || continue
  ARCHIVE=Kestro.$FMT
  rm -f "$B"/* "$D"/run/kestrova/*
  touch -d '2020-01-02 03:04:06' "$D/C/Shelvus/"*

  step "$D/rec" "$words" '*.dta'
  expect "a new archive is listed" 0 1
  step "$D/rec" "$words" '*.dta'
  expect "nothing to do: the kept listing answers" 0 0
  step "$D/rec" "$words" 'shelvus.ini'
  expect "a name added: listed" 0 1
  step "$D/rec" "$words" 'shelvus.ini'
  expect "nothing to do again" 0 0
  step "$D/rec" "$words" '*.dta'
  expect "the first group again, nothing to do" 0 0
  touch "$D/C/Shelvus/CAT2.DTA"
  step "$D/rec" "$words" '*.dta'
  expect "a file out of date: listed" 0 1

  # The kept listing decides nothing alone: what it lacks, the lister decides.
  entry=$(ls "$D"/run/kestrova/ | grep -v '\.sizes$') # the listing, not the files' sizes
  sed -i '/CAT1.DTA$/d' "$D/run/kestrova/$entry"
  step "$D/rec" "$words" '*.dta'
  expect "the kept listing lacks a name: the lister finds it" 0 1
  printf 'damaged' >"$D/run/kestrova/$entry"
  step "$D/rec" "$words" '*.dta'
  expect "a damaged kept listing: listed" 0 1
  # Nobody writes this FIFO: a step that opened it to read would wait for ever.
  rm "$D/run/kestrova/$entry" && mkfifo "$D/run/kestrova/$entry"
  step "$D/rec" "$words" '*.dta'
  expect "a FIFO where the kept listing was: listed" 0 1
  step "$D/rec" "$words" '*.dta'
  expect "and kept again after that" 0 0

  # A catalog file of 2,000 bytes emptied, the sizes beside the kept listing gone: the
  # kept listing's sizes show the collapse, and no lister is started for it. (Generations
  # on for that step: the collapse marks the one it keeps.)
  head -c 2000 /dev/zero | tr '\0' x >"$D/C/Shelvus/BIG.DTA"
  touch -d '2020-01-02 03:04:06' "$D/C/Shelvus/BIG.DTA"
  step "$D/rec" "$words" '*.dta'
  expect "a large file added: listed" 0 1
  : >"$D/C/Shelvus/BIG.DTA"
  rm -f "$D/run/kestrova/$entry.sizes"
  KESTROVA_KEEP=last=1 step "$D/rec" "$words" '*.dta'
  kept=$(ls "$B/Kestro.generations" 2>/dev/null)
  [ "$rc" -eq 0 ] && [ "$started" -eq "$LISTS" ] &&
    grep -q '^kestrova-cmd: BIG.DTA shrank from 2000 to 0 bytes' "$D/out" &&
    [[ "$kept" =~ ^Kestro-[0-9]{8}-[0-9]{6}-kept\.$FMT$ ]] &&
    pass "$FMT: a file emptied: the kept listing's sizes show it, lister started $started time(s)" ||
    fail "$FMT: a file emptied: exit $rc, lister started $started (want $LISTS), kept: $kept; $(cat "$D/out")"
  rm -rf "$B/Kestro.generations" "$D/C/Shelvus/BIG.DTA"
  step "$D/rec" "$words" '*.dta'

  # Changed behind the interpreter's back, then a step whose archiver does nothing.
  step "$D/idle:$D/rec" "$words" '*.dta'
  expect "an archiver that does nothing, the archive untouched" 0 0
  cp "$B/$ARCHIVE" "$D/whole"
  $delete "$B/$ARCHIVE" Shelvus/CAT1.DTA >/dev/null
  step "$D/idle:$D/rec" "$words" '*.dta'
  expect "CAT1.DTA deleted from the archive behind its back" 1 1
  grep -qx 'kestrova-cmd: Not archived: Shelvus/CAT1.DTA' "$D/out" || fail "$FMT: no 'Not archived' line: $(cat "$D/out")"
  cp "$D/whole" "$B/$ARCHIVE"

  # Nowhere private to keep a listing: every step lists.
  chmod 755 "$D/run/kestrova"
  step "$D/rec" "$words" '*.dta'
  expect "the kept listings' directory readable by others" 0 1
  step "$D/rec" "$words" '*.dta'
  expect "so the next step lists again" 0 1
  chmod 700 "$D/run/kestrova"
  $list "$B/$ARCHIVE" | grep -q 'Shelvus/CAT1.DTA' || fail "$FMT: CAT1.DTA is not in the archive"
done
finish
