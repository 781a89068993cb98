#!/usr/bin/env bash
# The restore screen in a real terminal with the real zip: three runs leave the archive
# and two generations; a file marked in generation 2 comes back byte for byte, the file
# it replaced is kept, and nothing else changes. Esc leaves with nothing changed; without
# a terminal the screen refuses; once the files begin to move, an ending signal waits
# until the restore is whole.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
have zip || { finish; exit; }
have unzip || { finish; exit; }

TITLE="Kestrova v2.50 Restore"
generations_fixture || { fail "the runs that make the generations"; finish; }
[ "$(ls "$GENS" | wc -l)" = 2 ] && pass "three runs leave two generations" ||
  fail "generations: $(ls "$GENS")"

same_files() { cmp -s "$SCRATCH/now1" "$C/Shelvus/CAT1.DTA" && cmp -s "$SCRATCH/now2" "$C/Shelvus/CAT2.DTA"; }

# The entry's row in the right list (1-based screen row), found by its name.
entry_row() { screen | grep -n "│.. $1 " | head -n 1 | cut -d: -f1; }

# Esc leaves with nothing changed and exit 0.
tmux_start 80 25 "$SCRATCH/kestrova --restore"
if wait_for "$TITLE" 10; then
  pass "--restore without GEN on a terminal opens the screen"
  wait_raw
  keys Down Down Tab Space Escape
  [ "$(exit_code)" = 0 ] && pass "Esc: exit 0" || fail "Esc: exit $(exit_code 1)"
  same_files && pass "Esc: nothing changed" || fail "Esc changed a file"
else
  fail "the restore screen did not open"
fi
tmux_stop

# A resize redraws the screen; Ctrl-C ends it as it ends the form (255), nothing changed.
tmux_start 80 25 "$SCRATCH/kestrova --restore"
wait_for "$TITLE" 10 && wait_raw
keys Down Down Tab
tmux -L "$SOCK" resize-window -t t -x 100 -y 30
sleep 0.3
tmux -L "$SOCK" resize-window -t t -x 80 -y 25
eventually 5 sh -c 'tmux -L "$1" capture-pane -p -t t | grep -q "Kestrova v2.50 Restore"' x "$SOCK" &&
  eventually 5 sh -c 'tmux -L "$1" capture-pane -p -t t | grep -q "CAT1.DTA"' x "$SOCK" &&
  pass "a resize draws the screen again" || { fail "after a resize"; screen; }
keys C-c
[ "$(exit_code)" = 255 ] && pass "Ctrl-C: exit 255" || fail "Ctrl-C: exit $(exit_code 1)"
same_files && pass "Ctrl-C: nothing changed" || fail "Ctrl-C changed a file"
tmux_stop

# A marked file from generation 2, restored with F10 and Y.
tmux_start 80 25 "$SCRATCH/kestrova --restore"
wait_for "$TITLE" 10 && wait_raw
keys Down Down
wait_for "Kestro-" 5 >/dev/null
keys Tab
eventually 5 sh -c '[ -n "$1" ]' x "$(entry_row CAT1.DTA)"
row=$(entry_row CAT1.DTA)
if [ -n "$row" ]; then
  for ((i = 3; i < row; i++)); do keys Down; done
  keys Space F10
  if wait_for 'Restore 1 file into C:\Shelvus? Y/N' 5; then
    pass "F10 asks once, naming the count and the directory"
  else
    fail "no question"
  fi
  same_files && pass "nothing changes before the answer" || fail "a file changed before Y"
  literal y
  if wait_for "Restored 1 file." 20; then
    pass "the result is shown on the last rows"
    screen | grep -qF 'Replaced files: G:\BackUp\Kestro.generations\replaced-' &&
      pass "it names where the replaced files are" || fail "no replaced-files line: $(screen_row 22)"
  else
    fail "no result"
  fi
  cmp -s "$SCRATCH/first" "$C/Shelvus/CAT1.DTA" && pass "CAT1.DTA has generation 2's bytes" ||
    fail "CAT1.DTA: $(od -c "$C/Shelvus/CAT1.DTA" | head -n 2)"
  cmp -s "$SCRATCH/now2" "$C/Shelvus/CAT2.DTA" && pass "the file not marked is as it was" ||
    fail "CAT2.DTA changed"
  replaced=$(ls -d "$GENS"/replaced-* 2>/dev/null | head -n 1)
  [ -n "$replaced" ] && cmp -s "$SCRATCH/now1" "$replaced/CAT1.DTA" &&
    pass "the replaced CAT1.DTA is kept in $(basename "$replaced")" || fail "the replaced file is not kept"
  keys Escape
  [ "$(exit_code)" = 0 ] && pass "Esc after the restore: exit 0" || fail "exit $(exit_code 1)"
  screen | grep -qF "Restored 1 file." && pass "the terminal keeps what was restored after the screen" ||
    fail "no closing line after the screen"
else
  fail "CAT1.DTA is not in generation 2's list"
  screen
fi
tmux_stop

# A window smaller than the screen follows the list's cursor: the entries' list, at
# columns 43-79, comes into view once it has the cursor. Meanwhile the screen holds the
# program's lock: a backup run ends at once with exit 75.
tmux_start 40 15 "$SCRATCH/kestrova --restore"
wait_for "│" 10 && wait_raw
keys Down Down Tab
eventually 5 sh -c 'tmux -L "$1" capture-pane -p -t t | grep -q "CAT1.DTA"' x "$SOCK" &&
  pass "a small window shows the list that has the cursor" || { fail "small window"; screen; }
"$SCRATCH/kestrova" -q </dev/null >/dev/null 2>"$SCRATCH/err"
code=$?
[ "$code" = 75 ] && pass "a run while the screen is open: exit 75" || fail "a run meanwhile: exit $code"
keys Escape
[ "$(exit_code)" = 0 ] && pass "small window: Esc, exit 0" || fail "small window: exit $(exit_code 1)"
tmux_stop

# No archive: one line naming it, exit 1.
mkdir -p "$SCRATCH/empty-g/BackUp"
tmux_start 80 25 "KESTROVA_DRIVE_G=$SCRATCH/empty-g $SCRATCH/kestrova --restore"
[ "$(exit_code)" = 1 ] && screen | grep -q "there is no archive" &&
  pass "no archive: the reason and exit 1" || { fail "no archive: exit $(exit_code 1)"; screen; }
tmux_stop

# Without a terminal: the screen's line, exit 1.
"$SCRATCH/kestrova" --restore </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err"
code=$?
want="kestrova: the restore screen needs a terminal; use --restore GEN [PATTERN...]"
[ "$code" = 1 ] && [ "$(cat "$SCRATCH/err")" = "$want" ] && [ ! -s "$SCRATCH/out" ] &&
  pass "no terminal: the screen's line and exit 1" ||
  fail "no terminal: exit $code, stderr '$(cat "$SCRATCH/err")', stdout '$(cat "$SCRATCH/out")'"

# -n shows what a restore of a GEN would do: without one there is nothing to show.
"$SCRATCH/kestrova" -n --restore </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err"
code=$?
want="kestrova: -n --restore shows what a restore of GEN would do; it needs GEN."
[ "$code" = 2 ] && [ "$(cat "$SCRATCH/err")" = "$want" ] &&
  pass "-n --restore without GEN: usage, exit 2" || fail "-n --restore: exit $code, '$(cat "$SCRATCH/err")'"

# The moves are not cut: a SIGTERM that comes while the interpreter puts the files in
# place (each rename held back by strace for a second; strace writes a line once its
# call is done, so the signal comes during the second) waits until every file is in place.
if command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null; then
  for f in CAT1.DTA CAT2.DTA; do echo "changed $f" >"$C/Shelvus/$f"; done
  # The request as the screen makes it, restoring both files of generation 2.
  (cd "$SCRATCH" && exec strace -f -o "$SCRATCH/trace" -e trace=rename,renameat,renameat2 \
    -e inject=rename,renameat,renameat2:delay_enter=1000000 \
    ./kestrova-cmd /c kestrova-generations restore pkzip 'G:\BackUp\Kestro' 2 \
    'C:\Shelvus\*.dta' -- CAT1.DTA CAT2.DTA >"$SCRATCH/answer" 2>&1) &
  tracer=$!
  
  # Wait for the first move of a restored file, then end the interpreter.
  eventually 20 grep -qs 'Shelvus/CAT' "$SCRATCH/trace"
  pid=$(pgrep -f -n 'kestrova-cmd /c kestrova-generations restore')
  [ -n "$pid" ] && kill -TERM "$pid"
  wait "$tracer"
  code=$?
  if [ "$code" = 143 ] && grep -q '^restored	2	' "$SCRATCH/answer" &&
    cmp -s "$SCRATCH/first" "$C/Shelvus/CAT1.DTA" && cmp -s "$SCRATCH/now2" "$C/Shelvus/CAT2.DTA"; then
    pass "SIGTERM during the moves: the restore is whole, then the signal ends it"
  else
    fail "SIGTERM during the moves: exit $code, answer '$(cat "$SCRATCH/answer")'"; cat "$SCRATCH/trace"
  fi
else
  echo "SKIP: the moves under a signal: strace cannot trace here"
fi
finish
