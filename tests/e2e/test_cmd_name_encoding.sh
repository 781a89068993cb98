#!/usr/bin/env bash
# File names that are not ASCII, with the Java lha, run as cron runs it (no locale at
# all): a UTF-8 name is archived like any other; a name that is not UTF-8 (a code page
# 437 byte carried over from DOS), which lha would skip and still report success, is
# refused before lha runs, named in the message, and fails the step, while the other
# files are archived.
source "$(dirname "$0")/lib.sh"
# The listings kept between steps stay in the scratch directory.
have lha || finish
cmd_drives
bad=$'\x84rger.DTA'
for f in plain.DTA Bücher.DTA "$bad"; do echo "$f" >"$D/C/Shelvus/$f"; done

# step PATTERN: one lha step in an empty environment, its output in $D/out. No
# generations (test_generations.sh has them): the backup directory holds the archive alone.
step() {
  env -i PATH="$PATH" KESTROVA_KEEP=0 KESTROVA_DRIVE_C="$D/C" KESTROVA_DRIVE_G="$D/G" \
    timeout 120 "$CMD" /c lha u 'G:\BackUp\Kestro' "C:\\Shelvus\\$1" >"$D/out" 2>&1
}
listed() { LC_ALL=C.UTF-8 lha l "$D/G/BackUp/Kestro.LZH" | grep -cF -- " Shelvus/$1"; }

step 'b*.dta' && [ "$(listed Bücher.DTA)" -eq 1 ] &&
  pass "a UTF-8 name is archived without a locale" || fail "UTF-8 name: $(cat "$D/out")"

step '*.dta'
rc=$?
message=$(grep -naF -- "the name \"Shelvus/$bad\"" "$D/out" | cut -d: -f1)
first=$(grep -naF -- 'plain.DTA' "$D/out" | head -n 1 | cut -d: -f1)
[ "$rc" -ne 0 ] && [ -n "$message" ] && [ -n "$first" ] && [ "$message" -lt "$first" ] &&
  [ "$(listed plain.DTA)" -eq 1 ] && [ "$(listed Bücher.DTA)" -eq 1 ] &&
  pass "a name that is not UTF-8 is refused first, named, and fails the step; the rest is archived" ||
  fail "non-UTF-8 name: exit $rc: $(cat -v "$D/out")"
[ "$(in_dir "$B")" = Kestro.LZH ] || fail "backup directory: $(in_dir "$B")"
finish
