#!/usr/bin/env bash
# A step whose files are all stored as they are now starts no archiver, no lister and
# makes no work directory; the kept listing decides that only for the very archive file
# it was taken from. A file changed within the same second, one a byte longer with its
# old time, a new file, or an archive changed behind the step's back: the archiver runs
# (whether it then updates the entry is its own rule). The formats whose listers show
# times only to the minute always run it. Recording stand-ins on PATH count the starts.
source "$(dirname "$0")/lib.sh"
# Generations are test_generations.sh's: here no step keeps one, and the backup directory
# holds the archive alone, but for an archive its own tester finds damaged, which is set
# aside in the generations directory (that directory holds nothing else).
export KESTROVA_KEEP=0
cmd_drives
mkdir -m 700 "$D/run"
export XDG_RUNTIME_DIR=$D/run
for f in CAT1.DTA CAT2.DTA; do echo "catalog $f" >"$D/C/Shelvus/$f"; done
old='2020-01-02 03:04:06'

# Every start of an archiver or a lister is a line "PROGRAM WORDS" in $D/started.
for host in zip unzip arj lha; do
  command -v "$host" >/dev/null &&
    stand_in "$D/rec" "$host" 'echo "'"$host"' $*" >>'"$D"'/started; exec "$REAL" "$@"'
done

# step WORDS PATTERN [DAMAGED]: one step; sets rc and started (the starts during it), and
# fails a check when the backup directory holds more than the archive afterwards (with
# DAMAGED: beside it, a generations directory may hold damaged archives set aside).
step() {
  rm -f "$D/started"
  PATH=$D/rec:$PATH timeout 60 "$CMD" /c $1 'G:\BackUp\Kestro' "C:\\Shelvus\\$2" >"$D/out" 2>&1
  rc=$?
  started=$( [ -f "$D/started" ] && wc -l <"$D/started" || echo 0)
  local left others
  left=$(in_dir "$B")
  if [ -n "${3:-}" ] && [ "$left" = "$ARCHIVE"$'\n'Kestro.generations ]; then
    others=$(ls -A "$B/Kestro.generations" | grep -vx "Kestro-[0-9]\{8\}-[0-9]\{6\}\(-[0-9]*\)\?-damaged\.$FMT")
    [ -z "$others" ] || fail "$FMT: the generations directory holds $(echo $others)"
  elif [ "$left" != "$ARCHIVE" ]; then
    fail "$FMT: the backup directory holds $(echo $left)"
  fi
}

# expect WHAT RUNS: the last step succeeded and started the archiver (1) or nothing (0).
expect() {
  local ok=0
  if [ "$2" -eq 0 ]; then
    [ "$started" -eq 0 ] && ok=1
  else
    grep -qs "^$HOST " "$D/started" && ok=1
  fi
  if [ "$rc" -eq 0 ] && [ "$ok" -eq 1 ]; then
    pass "$FMT: $1"
  else
    fail "$FMT: $1: exit $rc, $started start(s) (want $([ "$2" -eq 1 ] && echo "$HOST" || echo none)): $(cat "$D/started" 2>/dev/null) $(cat "$D/out")"
  fi
}

# traced WORDS PATTERN: one step under strace (false when there is none), its calls
# that start programs, make directories or links, or open files in $D/calls.
traced() {
  command -v strace >/dev/null || return 1
  strace -f -qq -o "$D/calls" -e trace=execve,mkdir,mkdirat,link,linkat,openat \
    "$CMD" /c $1 'G:\BackUp\Kestro' "C:\\Shelvus\\$2" >/dev/null 2>&1
}
# calls NAMES: how many of the traced calls are one of NAMES (an extended regex).
calls() { grep -cE "^[0-9]+ +($1)\(" "$D/calls"; }

# FORMAT:WORDS:HOST:SKIPS (1: a step with nothing to do starts no archiver).
for line in "ZIP:pkzip -u -r -P:zip:1" "ARJ:arj u:arj:1" "LZH:lha u:lha:0"; do
  IFS=: read -r FMT words HOST SKIPS <<<"$line"
  have "$HOST" "$FMT" || continue
  ARCHIVE=Kestro.$FMT
  rm -rf "$B"/* "$D"/run/kestrova/* "$D/C/Shelvus/CAT3.DTA"
  touch -d "$old" "$D/C/Shelvus/"*

  step "$words" '*.dta'
  expect "a new archive" 1
  step "$words" '*.dta'
  if [ "$SKIPS" -eq 1 ]; then
    expect "every file stored as it is: no archiver" 0
  else
    expect "times only to the minute: the archiver runs all the same" 1
    continue
  fi
  # Seen from the system: such a step starts no program, makes no directory and no
  # link, and reads the catalog directory once.
  if traced "$words" '*.dta'; then
    [ "$(calls 'execve')" -eq 1 ] && [ "$(calls 'mkdirat|mkdir|linkat|link')" -eq 0 ] &&
      [ "$(grep -F "\"$D/C/Shelvus\", " "$D/calls" | grep -c O_DIRECTORY)" -eq 1 ] &&
      pass "$FMT: no program, work directory or link, one read of the catalog directory" ||
      fail "$FMT: nothing to do, as traced: $(cat "$D/calls")"
  fi

  # The same size, the same second, other bytes.
  echo "catalog CAT9.DTA" >"$D/C/Shelvus/CAT1.DTA"
  touch -d "$old.5" "$D/C/Shelvus/CAT1.DTA"
  step "$words" '*.dta'
  expect "a file changed within the same second" 1

  step "$words" '*.dta'
  echo "catalog CAT2.DTA!" >"$D/C/Shelvus/CAT2.DTA"
  touch -d "$old" "$D/C/Shelvus/CAT2.DTA"
  step "$words" '*.dta'
  expect "a file one byte longer with its old time" 1

  echo "catalog CAT3.DTA" >"$D/C/Shelvus/CAT3.DTA"
  touch -d "$old" "$D/C/Shelvus/CAT3.DTA"
  step "$words" '*.dta'
  expect "a new file" 1
  # CAT2.DTA newer now, so that the archiver's rule stores it too.
  touch "$D/C/Shelvus/CAT2.DTA"
  step "$words" '*.dta'
  step "$words" '*.dta'
  expect "and once it is stored, nothing again" 0

  # The archive's bytes changed in place (its times put back) after the listing was kept
  # (it may then be found damaged, set aside and built anew: the archiver runs either way).
  touch -r "$B/$ARCHIVE" "$D/stamp"
  printf 'x' | dd of="$B/$ARCHIVE" bs=1 seek=40 conv=notrunc 2>/dev/null
  touch -r "$D/stamp" "$B/$ARCHIVE"
  # (Where the archiver fails on that byte, the step fails and leaves the archive as it
  # is, since no generations are kept here; zip copies an entry whose local header is
  # broken, which only --check finds.)
  step "$words" '*.dta' damaged
  [ "$started" -gt 0 ] &&
    pass "$FMT: an archive changed behind the step's back: started" ||
    fail "$FMT: an archive changed behind the step's back: exit $rc, $started start(s): $(cat "$D/out")"
done
finish
