#!/usr/bin/env bash
# More names than one call can take: 50,000 files with 100-character names back up with
# zip over several calls on the same archive, and with arj, every one verified. Files of
# the directory that the pattern does not match, named like switches and list files,
# stay out of the archive.
source "$(dirname "$0")/lib.sh"
# The generations a replaced archive leaves are checked in test_generations.sh; here the
# backup directory holds the archive alone.
export KESTROVA_KEEP=0
# The listings kept between steps stay in the scratch directory.
cmd_drives
python3 - "$D/C/Shelvus" <<'PY'
import os, sys
for i in range(50000):
    open(os.path.join(sys.argv[1], "%05d%s.DTA" % (i, "n" * 91)), "w").close()
PY
for other in CAT1.SUM -x.SUM '!list' '@list' 'two words.SUM'; do echo other >"$D/C/Shelvus/$other"; done

# many FORMAT "WORDS" EXT LISTER...: one step over the 50,000.
many() {
  local fmt=$1 words=$2 ext=$3 out rc n others
  shift 3
  have "$fmt" || return
  out=$(timeout 250 "$CMD" /c $words 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta' 2>&1 >/dev/null)
  rc=$?
  local listing=$("$@" "$D/G/BackUp/Kestro.$ext")
  n=$(grep -c 'Shelvus/[0-9]\{5\}n\{91\}\.DTA$' <<<"$listing")
  others=$(grep -c 'SUM\|list' <<<"$listing")
  [ "$rc" -eq 0 ] && [ "$n" -eq 50000 ] && [ "$others" -eq 0 ] &&
    [ -z "$(in_dir "$B" | grep -vx 'Kestro\.\(ZIP\|ARJ\)')" ] &&
    pass "$fmt: 50000 files archived, nothing else" ||
    fail "$fmt: exit $rc, $n files, $others others: $out"
}
many zip "pkzip -u -r -P" ZIP unzip -Z1

# Updates over several calls: zip reads the archive until a call writes the result, and
# later calls update that. Each case changes some of the first and the last name (in the
# first and the last call); each changed file must be in the archive as it is now, all
# 50,000 still there, nothing beside the archive; no change leaves the archive untouched.
if have zip "zip updates over several calls"; then
  first=$(printf '%05d%s.DTA' 0 "$(printf 'n%.0s' {1..91})")
  last=$(printf '%05d%s.DTA' 49999 "$(printf 'n%.0s' {1..91})")
  A=$D/G/BackUp/Kestro.ZIP
  # Newer each case than the archive's entries (two-second times).
  stamp=$(($(date +%s) + 2))
  for changed in "$last" "$first $last" "$first" ""; do
    ln -f "$A" "$D/before"
    stamp=$((stamp + 2))
    for f in $changed; do echo "now: $changed" >"$D/C/Shelvus/$f" && touch -d "@$stamp" "$D/C/Shelvus/$f"; done
    out=$(timeout 250 "$CMD" /c pkzip -u -r -P 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta' 2>&1 >/dev/null)
    rc=$?
    ok=1
    for f in $changed; do [ "$(unzip -p "$A" "Shelvus/$f")" = "now: $changed" ] || ok=0; done
    [ -z "$changed" ] && { [ "$A" -ef "$D/before" ] || ok=0; }
    label=$(sed 's/n\{91\}//g' <<<"${changed:-nothing}")
    n=$(unzip -Z1 "$A" | grep -c 'Shelvus/[0-9]\{5\}n\{91\}\.DTA$')
    [ "$rc" -eq 0 ] && [ $ok -eq 1 ] && [ "$n" -eq 50000 ] && [ "$(in_dir "$B")" = Kestro.ZIP ] &&
      pass "zip: changed $label: the archive as it is now" ||
      fail "zip: changed $label: exit $rc, $n files, as now: $ok: $out"
  done
  rm -f "$D/before"
fi
many arj "arj u" ARJ arj v
finish
