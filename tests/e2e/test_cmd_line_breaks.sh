#!/usr/bin/env bash
# A file name with a line break, in every format. ZIP: archived and verified like any
# other, run after run (its names are read from the archive's own directory). The
# others, whose listers print one name a line: the name is refused before the archiver
# runs, in one line of its own, the step fails, and the group's other files are archived.
source "$(dirname "$0")/lib.sh"
cmd_drives
odd=$'a\nb.DTA'
echo plain >"$D/C/Shelvus/plain.DTA"
echo odd >"$D/C/Shelvus/$odd"

step() {
  timeout 60 "$CMD" /c $1 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta' </dev/null >"$D/out" 2>&1
  rc=$?
}

# The names a ZIP archive holds, each with its line breaks shown as \n.
zip_names() {
  python3 -c 'import sys, zipfile
for n in sorted(zipfile.ZipFile(sys.argv[1]).namelist()): print(n.replace("\n", "\\n"))' "$1"
}

if have zip && have python3 "ZIP names with a line break"; then
  step "pkzip -u -r -P"
  first=$rc
  touch "$D/C/Shelvus/$odd"
  step "pkzip -u -r -P"
  second=$rc
  step "pkzip -u -r -P"
  [ "$first $second $rc" = "0 0 0" ] &&
    [ "$(zip_names "$B/Kestro.ZIP" | tr '\n' ' ')" = 'Shelvus/a\nb.DTA Shelvus/plain.DTA ' ] &&
    [ "$(unzip -p "$B/Kestro.ZIP" "Shelvus/$odd")" = odd ] &&
    pass "zip: a name with a line break is archived and verified, new, updated and unchanged" ||
    fail "zip: exit $first $second $rc, holds $(zip_names "$B/Kestro.ZIP" | tr '\n' ' '): $(cat "$D/out")"
fi

for line in "arj:arj u:ARJ:Shelvus/" "arc:arc u:ARC:" "lha:lha u:LZH:Shelvus/"; do
  IFS=: read -r fmt words ext dir <<<"$line"
  have "$fmt" || continue
  rm -rf "$B" && mkdir -p "$B"
  step "$words"
  refusal=$(grep -n 'a\\nb.DTA' "$D/out")
  [ "$rc" -eq 1 ] && [ "$(grep -c 'a\\nb.DTA' "$D/out")" -eq 1 ] &&
    grep -qF "kestrova-cmd: the name \"Shelvus/a\\nb.DTA\" holds a line break, which $fmt cannot list, so it could not be checked; not archived" "$D/out" &&
    [ "${refusal%%:*}" -eq 1 ] &&
    [ "$(stored "$fmt" "$B/Kestro.$ext")" = "${dir}plain.DTA" ] &&
    pass "$fmt: a name with a line break is refused first, in one line; the step fails, the rest is archived" ||
    fail "$fmt: exit $rc, holds $(stored "$fmt" "$B/Kestro.$ext" | tr '\n' ' '): $(cat -A "$D/out")"
done
finish
