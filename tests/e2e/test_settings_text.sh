#!/bin/bash
# Options and the settings as text, the way a script or cron uses them: print, load,
# copy from an older build, unknown options, an unconfigured copy without a terminal,
# and the installed programs.
source "$(dirname "$0")/lib.sh"
K="$SCRATCH/kestrova"

echo "--- print, load, print"
scratch_copy
# A copy that differs from the defaults everywhere the text reaches, with a code page
# 437 character (0x84, a-umlaut) in a directory.
block "$K" configured=1 format=4 name=NIGHTLY 'shelvus=C:\Kat\x' 'backup=G:\Säk' \
  group0=1,3,5 group5=1,-2,0 group8=0,7,32767
"$K" --print-settings >"$SCRATCH/one.txt"; code=$?
[ "$code" = 0 ] && pass "print: exit 0" || fail "print: exit $code"
grep -qxF 'Backup Directory = G:\Säk' "$SCRATCH/one.txt" && pass "print: UTF-8 directory" ||
  fail "print: $(grep 'Backup Directory' "$SCRATCH/one.txt")"
for line in 'Archive format = ARJ' 'Backup filename = NIGHTLY' 'Backup SHELVUS.INI = TRUE' \
  'Backup SHELVUS.INI every = 5' 'Runs left to backup SHELVUS.INI = 3' \
  'Runs left to backup *.MAC = -2' 'Backup *.TIM = FALSE' 'Backup *.TIM every = 32767'; do
  grep -qxF -- "$line" "$SCRATCH/one.txt" && pass "print: $line" || fail "print lacks: $line"
done
[ "$(wc -l <"$SCRATCH/one.txt")" = 32 ] && pass "print: 32 lines" ||
  fail "print: $(wc -l <"$SCRATCH/one.txt") lines"

cp "$BIN/kestrova" "$SCRATCH/fresh"
"$SCRATCH/fresh" --load-settings "$SCRATCH/one.txt"; code=$?
[ "$code" = 0 ] && pass "load: exit 0" || fail "load: exit $code"
"$SCRATCH/fresh" --print-settings >"$SCRATCH/two.txt"
cmp -s "$SCRATCH/one.txt" "$SCRATCH/two.txt" && pass "print, load, print: the same text" ||
  fail "round trip differs: $(diff "$SCRATCH/one.txt" "$SCRATCH/two.txt")"
[ "$(od -An -tu1 -j$(($(grep -abo 'THIS_IS_TO_TEST_IF_I_AM_A_SMART_PROGRAMMER' "$SCRATCH/fresh" |
  tail -n1 | cut -d: -f1) - 1 + 1113)) -N1 "$SCRATCH/fresh" | tr -d ' ')" = 1 ] &&
  pass "load: the copy is configured" || fail "load: Configured is not 1"
# Standard input, a part of the names, other case and blanks: the rest keeps its values.
printf '# a comment\n\n  archive FORMAT=lha\r\nBackup filename =\n' |
  "$SCRATCH/fresh" --load-settings -; code=$?
[ "$code" = 0 ] && pass "load from stdin: exit 0" || fail "load from stdin: exit $code"
"$SCRATCH/fresh" --print-settings >"$SCRATCH/three.txt"
diff "$SCRATCH/one.txt" "$SCRATCH/three.txt" | grep '^>' >"$SCRATCH/changed"
printf '> Backup filename =\n> Archive format = LHA\n' | cmp -s - "$SCRATCH/changed" &&
  pass "load: missing names keep their values" || fail "changed: $(cat "$SCRATCH/changed")"

echo "--- bad settings texts: the first bad line, exit 2, nothing saved"
good='Shelvus Directory = C:\Shelvus'
long=$(printf 'D%042d' 0)  # 43 characters
while IFS='|' read -r text expected; do
  printf '%b' "$text" >"$SCRATCH/bad.txt"
  cp "$K" "$SCRATCH/before"
  out=$("$K" --load-settings "$SCRATCH/bad.txt" 2>&1); code=$?
  if [ "$code" = 2 ] && [ "$out" = "kestrova: $expected" ] && cmp -s "$K" "$SCRATCH/before"; then
    pass "rejected: $expected"
  else
    fail "text '$text': exit $code, said '$out', want '$expected'"
  fi
done <<EOF2
$good\nBackup Directory = $long\n|line 2: Backup Directory: longer than 42 characters
Backup filename = NINECHARS|line 1: Backup filename: longer than 8 characters
$good\n\n# c\nArchive format = ZAP|line 4: Archive format: not one of RAR ARC ZIP LHA ARJ SQZ ZOO UC2 AIN
Backup *.LOG = yes|line 1: Backup *.LOG: not TRUE or FALSE
Backup *.LOG every = 32768|line 1: Backup *.LOG every: not a number from 0 to 32767
Backup *.LOG every = -1|line 1: Backup *.LOG every: not a number from 0 to 32767
Runs left to backup *.PRO = 1x|line 1: Runs left to backup *.PRO: not a number from -32768 to 32767
$good\nBackup colour = blue|line 2: Backup colour: not a setting
Catalog Directory|line 1: not a "Name = value" line
Catalog Directory = C:\\\\my cat|line 1: Catalog Directory: holds a blank (the settings form removes blanks)
Catalog Directory = C:\\\\€|line 1: Catalog Directory: holds a character that code page 437 does not have
$good\n$good|line 2: Shelvus Directory: given twice
Catalog Directory = C:\tX|line 1: Catalog Directory: holds a control character
Catalog Directory = C:\x01X|line 1: Catalog Directory: holds a character that code page 437 does not have
EOF2
out=$("$K" --load-settings "$SCRATCH/absent" 2>&1); code=$?
[ "$code" = 2 ] && grep -qF "absent: the file is not there" <<<"$out" &&
  pass "missing settings text: exit 2, named" || fail "missing text: exit $code, '$out'"

echo "--- control codes in values: print, load, print"
# Every control code of the code page, as the form can hold them, in the longest text
# settings; printed as their PC glyphs (0x00, blank on the PC, as U+2400), one line each.
scratch_copy
cp "$BIN/kestrova" "$SCRATCH/fresh"
python3 - "$K" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
at = data.rfind(b'*THIS_IS_TO_TEST_IF_I_AM_A_SMART_PROGRAMMER')
codes = bytes(range(0x20)) + b'\x7f'
for offset, value in ((43, codes[:21]), (299, codes[21:] + b'C:'), (555, b'G:' + codes[::-1][:30]),
                      (811, b'\n\r\t\x00\x1a\x1b\x7fX')):
    data[at + offset] = len(value)
    data[at + offset + 1:at + offset + 1 + len(value)] = value
data[at + 1113] = 1
open(path, 'wb').write(data)
PY
"$K" --print-settings >"$SCRATCH/codes.txt"
[ "$(wc -l <"$SCRATCH/codes.txt")" = 32 ] && pass "control codes: still 32 lines" ||
  fail "control codes: $(wc -l <"$SCRATCH/codes.txt") lines"
grep -qxF "Backup filename = ◙♪○␀→←⌂X" "$SCRATCH/codes.txt" &&
  pass "control codes: printed as their glyphs" || fail "printed: $(grep filename "$SCRATCH/codes.txt")"
"$SCRATCH/fresh" --load-settings "$SCRATCH/codes.txt"; code=$?
"$SCRATCH/fresh" --print-settings >"$SCRATCH/codes2.txt"
[ "$code" = 0 ] && cmp -s "$SCRATCH/codes.txt" "$SCRATCH/codes2.txt" &&
  pass "control codes: print, load, print: the same text" ||
  fail "control codes: load exit $code: $(diff "$SCRATCH/codes.txt" "$SCRATCH/codes2.txt")"
block_bytes() {
  python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); a=d.rfind(b"*THIS_IS_TO_TEST_IF_I_AM_A_SMART_PROGRAMMER"); sys.stdout.write(d[a:a+1114].hex())' "$1"
}
[ "$(block_bytes "$K")" = "$(block_bytes "$SCRATCH/fresh")" ] &&
  pass "control codes: the loaded block holds the same bytes" || fail "control codes: the blocks differ"
# A text in the glyphs printed so far loads as the codes they show.
cp "$BIN/kestrova" "$SCRATCH/fresh"
printf 'Backup filename = ☺◙♪○▲⌂\n' | "$SCRATCH/fresh" --load-settings -; code=$?
[ "$code" = 0 ] && "$SCRATCH/fresh" --print-settings | grep -qxF "Backup filename = ☺◙♪○▲⌂" &&
  [ "$(python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); a=d.rfind(b"*THIS_IS_TO_TEST_IF_I_AM_A_SMART_PROGRAMMER"); sys.stdout.write(d[a+811:a+818].hex())' "$SCRATCH/fresh")" = 06010a0d091e7f ] &&
  pass "control codes: glyphs load as their codes" || fail "control codes: glyphs: exit $code"

echo "--- unknown options: usage, exit 2, the program file unchanged"
cp "$K" "$SCRATCH/before"
for args in "-x" "--dry" "-" "-n -x" "--print-settings extra" "--load-settings" \
  "--settings-from a b" "-N ARJ"; do
  # shellcheck disable=SC2086
  out=$("$K" $args </dev/null 2>&1 >/dev/null); code=$?
  if [ "$code" = 2 ] && [ "$(wc -l <<<"$out")" = 1 ] && grep -qF "Usage: kestrova" <<<"$out" &&
    cmp -s "$K" "$SCRATCH/before"; then
    pass "kestrova $args: usage, exit 2"
  else
    fail "kestrova $args: exit $code, '$out'"
  fi
done
# "--" ends the options: what follows is the mode word, even one that begins with "-".
out=$("$K" -n -- -x 2>&1); code=$?
grep -qF "Dry run:" <<<"$out" && ! grep -qF "Usage:" <<<"$out" && cmp -s "$K" "$SCRATCH/before" &&
  pass "kestrova -n -- -x: a dry run" || fail "kestrova -n -- -x: exit $code, '$out'"
"$K" -x >"$SCRATCH/stdout" 2>/dev/null
[ ! -s "$SCRATCH/stdout" ] && pass "usage goes to stderr only" || fail "stdout: $(cat "$SCRATCH/stdout")"

echo "--- --settings-from an older build"
# The older build: a copy of this one with other settings in the same block layout.
cp "$BIN/kestrova" "$SCRATCH/old"
block "$SCRATCH/old" configured=1 format=0 name=OLDNAME group6=1,4,9
cp "$BIN/kestrova" "$SCRATCH/new"
"$SCRATCH/new" --settings-from "$SCRATCH/old"; code=$?
[ "$code" = 0 ] && pass "settings-from: exit 0" || fail "settings-from: exit $code"
"$SCRATCH/old" --print-settings >"$SCRATCH/old.txt"
"$SCRATCH/new" --print-settings >"$SCRATCH/new.txt"
cmp -s "$SCRATCH/old.txt" "$SCRATCH/new.txt" && pass "settings-from: the old settings" ||
  fail "settings-from: $(diff "$SCRATCH/old.txt" "$SCRATCH/new.txt")"
old_at=$(grep -abo 'THIS_IS_TO_TEST_IF_I_AM_A_SMART_PROGRAMMER' "$SCRATCH/old" | tail -n1 | cut -d: -f1)
new_at=$(grep -abo 'THIS_IS_TO_TEST_IF_I_AM_A_SMART_PROGRAMMER' "$SCRATCH/new" | tail -n1 | cut -d: -f1)
cmp -s <(tail -c +"$old_at" "$SCRATCH/old" | head -c 1114) \
  <(tail -c +"$new_at" "$SCRATCH/new" | head -c 1114) &&
  pass "settings-from: the whole block, byte for byte" || fail "settings-from: blocks differ"
head -c 5000 /dev/urandom | tr -d '*' >"$SCRATCH/noblock"
cp "$SCRATCH/new" "$SCRATCH/before"
out=$("$SCRATCH/new" --settings-from "$SCRATCH/noblock" 2>&1); code=$?
[ "$code" = 11 ] && cmp -s "$SCRATCH/new" "$SCRATCH/before" &&
  pass "a file without a block: exit 11, target unchanged" || fail "no block: exit $code, '$out'"

echo "--- an unconfigured copy from cron"
scratch_copy
cp "$K" "$SCRATCH/before"
out=$(env -i KESTROVA_DRIVE_C="$SCRATCH" "$K" </dev/null 2>&1); code=$?
[ "$code" = 1 ] && pass "unconfigured, no terminal: exit 1" || fail "unconfigured: exit $code"
grep -qF "not configured yet" <<<"$out" && grep -qF -- "--load-settings" <<<"$out" &&
  pass "unconfigured: says so and how to configure" || fail "unconfigured said: $out"
grep -qF "Input ended" <<<"$out" && fail "unconfigured: still 'Input ended'"
cmp -s "$K" "$SCRATCH/before" && pass "unconfigured: nothing saved" || fail "unconfigured: file changed"
out=$(env -i "$K" -n 2>&1 </dev/null); code=$?
[ "$code" = 1 ] && grep -qF "not configured yet" <<<"$out" && cmp -s "$K" "$SCRATCH/before" &&
  pass "unconfigured dry run: exit 1, says so" || fail "unconfigured -n: exit $code, '$out'"
# Nothing to say but the refusal: not a blank line on standard output, with -q or not,
# unconfigured or busy (another start holds the settings).
for quiet in "" -q; do
  out=$(env -i "$K" $quiet </dev/null 2>/dev/null)
  [ -z "$out" ] && pass "unconfigured ${quiet:-log}: nothing on stdout" ||
    fail "unconfigured ${quiet:-log}: stdout: $(wc -l <<<"$out") lines"
done
block "$K" configured=1 format=2 backup="G:\\BackUp"
mkdir -p "$SCRATCH/hang" "$SCRATCH/BackUp"
printf '#!/bin/sh\necho $$ >"%s/hung.pid"\nexec sleep 60\n' "$SCRATCH" >"$SCRATCH/hang/zip"
chmod +x "$SCRATCH/hang/zip"
rm -f "$SCRATCH/hung.pid"
mkdir -p "$SCRATCH/c/Shelvus" && echo x >"$SCRATCH/c/Shelvus/CAT1.DTA"
(env -i KESTROVA_DRIVE_C="$SCRATCH/c" KESTROVA_DRIVE_G="$SCRATCH" PATH="$SCRATCH/hang:/usr/bin:/bin" \
  "$K" </dev/null >/dev/null 2>&1) &
holder=$!
for ((i = 0; i < 200; i++)); do [ -s "$SCRATCH/hung.pid" ] && break; sleep 0.05; done
for quiet in "" -q; do
  out=$(env -i "$K" $quiet </dev/null 2>"$SCRATCH/err"); code=$?
  [ "$code" = 75 ] && [ -z "$out" ] && grep -qF "kestrova: Another Kestrova run" "$SCRATCH/err" &&
    pass "busy ${quiet:-log}: exit 75, nothing on stdout" ||
    fail "busy ${quiet:-log}: exit $code, stdout: $(wc -l <<<"$out") lines, err: $(cat "$SCRATCH/err")"
done
kill "$(cat "$SCRATCH/hung.pid")" 2>/dev/null
wait "$holder"

echo "--- installed"
command -v cmake >/dev/null || { echo "SKIP: no cmake"; finish; exit; }
cmake --install "$BIN" --prefix "$SCRATCH/prefix" >/dev/null; code=$?
[ "$code" = 0 ] && pass "cmake --install: exit 0" || fail "cmake --install: exit $code"
for f in bin/kestrova bin/kestrova-cmd share/man/man1/kestrova.1 share/man/man1/kestrova-cmd.1; do
  [ -f "$SCRATCH/prefix/$f" ] && pass "installed $f" || fail "not installed: $f"
done
"$SCRATCH/prefix/bin/kestrova" --version | grep -q '^Kestrova ' && pass "installed program runs" ||
  fail "installed --version"
"$SCRATCH/prefix/bin/kestrova-cmd" --help >/dev/null && pass "installed kestrova-cmd --help: 0" ||
  fail "installed kestrova-cmd --help"
"$SCRATCH/prefix/bin/kestrova" --load-settings "$SCRATCH/one.txt" &&
  "$SCRATCH/prefix/bin/kestrova" --print-settings | cmp -s - "$SCRATCH/one.txt" &&
  pass "installed program saves into itself" || fail "installed program: load/print"
help=$("$SCRATCH/prefix/bin/kestrova" --help)
for want in KESTROVA_DRIVE_A COMSPEC --dry-run --settings-from "Exit codes" "  75 " "  255 "; do
  grep -qF -- "$want" <<<"$help" && pass "--help names $want" || fail "--help lacks $want"
done
if command -v groff >/dev/null; then
  for page in kestrova kestrova-cmd; do
    warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww "$SCRATCH/prefix/share/man/man1/$page.1" 2>&1 >/dev/null)
    [ -z "$warnings" ] && pass "$page(1) renders without warnings" || fail "groff $page.1: $warnings"
  done
fi

finish
