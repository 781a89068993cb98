#!/bin/bash
# A configured executable runs its backup in a real terminal: the banner while an
# archiver works, the completion screen, the countdowns saved, a failing archiver, and
# Ctrl-C and Ctrl-Z while an archiver runs.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
export E2E_ENV="LANG=C.UTF-8 $(catalog_drive) ${E2E_ENV:-}"
RECORDER=$SRC/tests/fixtures/record-interpreter.sh
scratch_copy
EXE=$SCRATCH/kestrova


# check_banner LABEL: the captured screen (stdin) against the banner's layout with
# LABEL in the box; prints what differs.
check_banner() {
  python3 -c '
import sys
rows = sys.stdin.buffer.read().decode("utf-8").split("\n")
rows = [(r + " " * 80)[:80] for r in rows] + [" " * 80] * 25
label = sys.argv[1]
bad = []
def want(row, col, text):
    got = rows[row - 1][col - 1:col - 1 + len(text)]
    if got != text:
        bad.append("row %d col %d: %r, not %r" % (row, col, got, text))
for row in (1, 2, 10, 14):
    want(row, 1, "\u2591" * 80)
for row in range(3, 10):
    want(row, 1, "\u2591" * 4)
    last = 65 if row < 9 else 62
    area = rows[row - 1][4:last]
    if set(area) - {"\u2591", "\u2588"} or "\u2588" not in area:
        bad.append("row %d letters: %r" % (row, area))
    if row < 9:
        want(row, 66, "\u2591" * 15)
want(9, 63, "\u2591\u2591v2.50" + "\u2591" * 11)
want(11, 1, "\u2591" * 4 + "\u2554" + "\u2550" * 14 + "\u2557" + "\u2591" * 60)
want(12, 1, "\u2591" * 4 + "\u2551 " + label + " \u2551" + "\u2591" * 60)
want(13, 1, "\u2591" * 4 + "\u255a" + "\u2550" * 14 + "\u255d" + "\u2591" * 60)
print("\n".join(bad))
' "$1"
}

row() { screen | sed -n "${1}p" | sed 's/ *$//'; }

# The exit code the shell printed after the program ended (the typed command's own
# "EXIT:$?" has no digits, so it never counts).
ended_with() {
  local i code
  for ((i = 0; i < ${1:-10} * 20; i++)); do
    code=$(screen -S -200 | grep -o 'EXIT:[0-9][0-9]*' | tail -n 1)
    if [ -n "$code" ]; then echo "${code#EXIT:}"; return 0; fi
    sleep 0.05
  done
  echo none
}

block "$EXE" configured=1 group0=1,0,3 group1=1,2,3
cp "$EXE" "$SCRATCH/configured"

# A command interpreter that records its words, prints a line on the *.sum step and
# waits there until told to go on (or, with SLOW_SLEEP, sleeps like a busy archiver).
cat >"$SCRATCH/slow-comspec.sh" <<SH
#!/bin/bash
"$RECORDER" "\$@"
status=\$?
if [[ "\$*" == *'*.sum'* ]]; then
  echo "ARCHIVER OUTPUT \$*"
  if [ -n "\${SLOW_SLEEP:-}" ]; then sleep "\$SLOW_SLEEP"; fi
  while [ ! -e "$SCRATCH/go" ]; do sleep 0.05; done
fi
exit \$status
SH
chmod +x "$SCRATCH/slow-comspec.sh"

# ---- a successful run -----------------------------------------------------------
tmux_start 80 25 "cd $SCRATCH && KESTROVA_RECORD=$SCRATCH/argv COMSPEC=$SCRATCH/slow-comspec.sh ./kestrova"
if wait_for "ARCHIVER OUTPUT"; then
  diffs=$(screen | check_banner "       *.SUM")
  [ -z "$diffs" ] && pass "banner while an archiver runs" || fail "banner while running: $diffs"
  [ "$(row 15)" = 'ARCHIVER OUTPUT /c pkzip -u -r -P G:\BackUp\Kestro C:\Shelvus\*.sum' ] &&
    pass "archiver output from row 15" || fail "row 15: $(row 15)"
  [ "$(cursor)" = "0,15,1" ] && pass "cursor visible under the output" || fail "cursor $(cursor)"
else
  fail "no archiver output shown"
fi
touch "$SCRATCH/go"
code=$(ended_with 20)
[ "$code" = 0 ] && pass "exit code 0" || fail "exit code $code"
diffs=$(screen | check_banner "  COMPLETE  ")
[ -z "$diffs" ] && pass "completion banner" || fail "completion banner: $diffs"
for r in 15 16 17; do [ -z "$(row $r)" ] || fail "row $r not blank: $(row $r)"; done
[ "$(row 18)" = 'Your catalogs in C:\Shelvus have been updated in' ] &&
  pass "report row 18" || fail "row 18: $(row 18)"
[ "$(row 19)" = 'G:\BackUp\Kestro.ZIP' ] && pass "report row 19" || fail "row 19: $(row 19)"
[ "$(row 20)" = 'EXIT:0' ] && pass "nothing below the report" || fail "row 20: $(row 20)"
# Colours: the letters and "v2.50" share one colour, the shade another.
colours=$(screen_colours | sed -n 9p)
python3 - "$colours" <<'PY' && pass "banner colours" || fail "banner colours: $colours"
import re, sys
# The colour each character is drawn in, from the SGR sequences before it.
colour, cells = None, []
for code, text in re.findall(r'(?:\x1b\[([0-9;]*)m)?([^\x1b]*)', sys.argv[1]):
    if code:
        colour = code
    cells += [(ch, colour) for ch in text]
drawn = {}
for ch, c in cells:
    if c is not None:
        drawn.setdefault(ch, set()).add(c)
letters, shade, version = drawn.get('\u2588'), drawn.get('\u2591'), drawn.get('v')
ok = letters and shade and version and len(letters) == 1 and letters == version
sys.exit(0 if ok and not (letters & shade) else 1)
PY
words='[/c][pkzip][-u][-r][-P][G:\BackUp\Kestro]'
expected=$(printf '%s\n' "$words[C:\\Shelvus\\*.dta]" "$words[C:\\Shelvus\\*.sum]" \
  "$words[C:\\Shelvus\\*.cmt]" "$words[C:\\Shelvus\\*.cfg]" "$words[C:\\Shelvus\\shelvus.ini]")
[ "$(cat "$SCRATCH/argv")" = "$expected" ] && pass "archiver commands" ||
  fail "archiver commands: $(cat "$SCRATCH/argv")"
[ "$(block "$EXE" get group0)" = 3 ] && [ "$(block "$EXE" get group1)" = 1 ] &&
  pass "countdowns saved" || fail "countdowns $(block "$EXE" get group0) $(block "$EXE" get group1)"
tmux -L "$SOCK" kill-server

# ---- a failing archiver ---------------------------------------------------------
cp "$SCRATCH/configured" "$EXE"
rm -f "$SCRATCH/argv"
tmux_start 80 25 "cd $SCRATCH && KESTROVA_RECORD=$SCRATCH/argv KESTROVA_FAIL_ON='shelvus\\.ini' COMSPEC=$RECORDER ./kestrova"
code=$(ended_with 20)
[ "$code" = 1 ] && pass "failing archiver: exit code 1" || fail "failing archiver: exit code $code"
diffs=$(screen | check_banner '   FAILED   ')
[ -z "$diffs" ] && pass "failed banner" || fail "failed banner: $diffs"
[ "$(row 18)" = 'The backup of the catalogs in C:\Shelvus into' ] &&
  [ "$(row 19)" = 'G:\BackUp\Kestro.ZIP failed for: SHELVUS.INI' ] &&
  pass "failure lines" || fail "failure rows: $(row 18) / $(row 19)"
[ "$(wc -l <"$SCRATCH/argv")" = 5 ] && pass "every step ran" || fail "steps: $(cat "$SCRATCH/argv")"
[ "$(block "$EXE" get group0)" = 0 ] && [ "$(block "$EXE" get group1)" = 1 ] &&
  pass "failed group's countdown kept" ||
  fail "countdowns $(block "$EXE" get group0) $(block "$EXE" get group1)"
tmux -L "$SOCK" kill-server

# ---- Ctrl-C while an archiver runs ------------------------------------------------
cp "$SCRATCH/configured" "$EXE"
rm -f "$SCRATCH/argv" "$SCRATCH/go"
tmux_start 80 25 "cd $SCRATCH && SLOW_SLEEP=30 KESTROVA_RECORD=$SCRATCH/argv COMSPEC=$SCRATCH/slow-comspec.sh ./kestrova"
wait_for "ARCHIVER OUTPUT" || fail "no archiver output before Ctrl-C"
keys C-c
code=$(ended_with 10)
[ "$code" = 255 ] && pass "Ctrl-C: exit code 255" || fail "Ctrl-C: exit code $code"
[ "$(row 1)" = "$(printf '\u2591%.0s' $(seq 80))" ] && [ "$(row 2 | cut -c1-2)" = "^C" ] &&
  pass "Ctrl-C shown at the next drawing" || fail "Ctrl-C rows: $(row 1) / $(row 2)"
[ "$(wc -l <"$SCRATCH/argv")" = 2 ] && pass "no step after Ctrl-C" || fail "steps: $(cat "$SCRATCH/argv")"
cmp -s "$EXE" "$SCRATCH/configured" && pass "nothing saved after Ctrl-C" || fail "saved after Ctrl-C"
touch "$SCRATCH/go"
tmux -L "$SOCK" kill-server

# ---- Ctrl-Z while an archiver runs: the shell gets the terminal, "fg" goes on -------
cp "$SCRATCH/configured" "$EXE"
rm -f "$SCRATCH/argv" "$SCRATCH/go"
tmux_start 80 25 "cd $SCRATCH && KESTROVA_RECORD=$SCRATCH/argv COMSPEC=$SCRATCH/slow-comspec.sh ./kestrova"
wait_for "ARCHIVER OUTPUT" || fail "no archiver output before Ctrl-Z"
keys C-z
if wait_for "Stopped" 5; then
  pass "Ctrl-Z stops the program with its archiver"
  literal 'fg; echo DONE:$?'
  keys Enter
  touch "$SCRATCH/go"
  wait_for "DONE:0" 20 && pass "fg: the run goes on and ends with 0" || fail "no end after fg"
  [ "$(row 18)" = 'Your catalogs in C:\Shelvus have been updated in' ] &&
    pass "report after fg" || fail "row 18 after fg: $(row 18)"
  [ "$(wc -l <"$SCRATCH/argv")" = 5 ] && pass "every step after fg" || fail "steps: $(cat "$SCRATCH/argv")"
else
  fail "Ctrl-Z left the program waiting"
  touch "$SCRATCH/go"
fi

finish
