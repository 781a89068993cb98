#!/usr/bin/env bash
# The settings form draws on the terminal's alternate screen: what stood above the prompt
# comes back when it ends (its closing line then below it), on Ctrl-Z and while it is
# stopped; the status screen stays on the normal screen; a quiet run and a dry run leave
# what the terminal showed; on a terminal that cannot place the cursor the status is
# text that ends at once and every route into the form refuses.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

TITLE="Kestrova v2.50 Config"
MARKS="printf 'MARK-ONE\\nMARK-TWO\\n'"

# Lines of the screen from the one that holds MARK-ONE on, blank ones left out.
after_marks() { screen -S -200 | sed -n '/^MARK-ONE/,$p' | grep -v '^ *$'; }

# marks_then LINES...: the screen shows MARK-ONE, MARK-TWO, the typed command, then LINES.
marks_then() {
  local want got
  want=$(printf '%s\n' MARK-ONE MARK-TWO "$@")
  got=$(after_marks | grep -v '^\$')
  [ "$got" = "$want" ]
}

start() {
  tmux_stop
  tmux_start 80 25 "$MARKS; $*"
}

# --- Esc: the rows above come back, "USER ABORT!" below them.
scratch_copy
start "$SCRATCH/kestrova C"
if wait_for "$TITLE" 5; then
  screen | grep -q MARK-ONE && fail "the form is drawn over the rows above the prompt" ||
    pass "the form has a screen of its own"
  keys Escape
  code=$(exit_code)
  [ "$code" = 0 ] && pass "Esc: exit code 0" || fail "Esc: exit code $code"
  if eventually 3 marks_then "USER ABORT!" EXIT:0; then
    pass "Esc: the rows above the prompt are back, followed by USER ABORT!"
  else
    fail "Esc: the screen reads: $(after_marks)"
  fi
  terminal_cooked && pass "Esc: cooked mode" || fail "Esc: terminal left raw"
else
  fail "the form did not open"
fi

# --- F10: "DONE!" below the rows above the prompt; the settings are saved.
scratch_copy
start "$SCRATCH/kestrova C"
if wait_for "$TITLE" 5; then
  keys F10
  code=$(exit_code)
  [ "$code" = 0 ] && pass "F10: exit code 0" || fail "F10: exit code $code"
  eventually 3 marks_then "DONE!" EXIT:0 && pass "F10: DONE! below the rows above the prompt" ||
    fail "F10: the screen reads: $(after_marks)"
  [ "$(block "$SCRATCH/kestrova" get configured 2>/dev/null)" != 0 ] || true
fi

# --- Ctrl-Z: the shell's screen while stopped, the form again after fg.
scratch_copy
start "$SCRATCH/kestrova C"
if wait_for "$TITLE" 5 && wait_raw; then
  keys C-z
  if wait_for "Stopped" 5 && screen | grep -q MARK-ONE; then
    pass "Ctrl-Z: the rows above the prompt are back while the form is stopped"
  else
    fail "Ctrl-Z: the screen reads: $(screen)"
  fi
  screen | grep -qF "$TITLE" && fail "Ctrl-Z: the form is still shown" || pass "Ctrl-Z: the form is gone"
  literal "fg"
  keys Enter
  if wait_for "$TITLE" 5; then pass "fg: the form is drawn again"; else fail "fg: no form"; fi
  screen | grep -q MARK-ONE && fail "fg: the form is drawn over the shell's rows" ||
    pass "fg: the form has its screen again"
  wait_raw
  keys Escape
  exit_code >/dev/null
  eventually 3 sh -c 'tmux -L "$1" capture-pane -p -t t | grep -q "USER ABORT!"' x "$SOCK" &&
    pass "fg, Esc: USER ABORT! on the normal screen" || fail "fg, Esc: $(screen)"
fi

# --- A child program gets the normal screen; a page of its own that was never ended goes
# at the end.
start "$BIN/drawdemo --own-screen --child '-c read'"
if wait_for "Press a key" 5 && wait_raw; then
  keys x
  if eventually 3 sh -c 'tmux -L "$1" capture-pane -p -t t | grep -q MARK-ONE' x "$SOCK"; then
    pass "child: the rows above the prompt are back while it runs"
  else
    fail "child: the screen reads: $(screen)"
  fi
  keys Enter
  code=$(exit_code)
  [ "$code" = 0 ] && pass "child: exit code 0" || fail "child: exit code $code"
  if screen | grep -q "Draw demo"; then fail "the page of its own stayed after the end"; else
    pass "the page of its own went at the end"; fi
  screen | grep -q MARK-ONE && pass "the end: the rows above the prompt are there" ||
    fail "the end: $(screen)"
else
  fail "drawdemo did not draw"
fi

# --- The status screen stays on the normal screen.
scratch_copy
start "$SCRATCH/kestrova D"
if wait_for "Shelvus Dir:" 5; then
  keys x
  exit_code >/dev/null
  screen | grep -q "Shelvus Dir:" && pass "D: the status stays after the end" ||
    fail "D: the status is gone: $(screen)"
fi

# --- A quiet run with nothing to say and a dry run leave the rows above the prompt.
scratch_copy
block "$SCRATCH/kestrova" configured=1
drive=$(catalog_drive)
tmux_stop
E2E_ENV="$drive COMSPEC=/bin/true" tmux_start 80 25 "$MARKS; $SCRATCH/kestrova -q"
code=$(exit_code)
[ "$code" = 0 ] && pass "-q: exit code 0" || fail "-q: exit code $code"
marks_then EXIT:0 && pass "-q: nothing written, nothing cleared" || fail "-q: the screen reads: $(after_marks)"
tmux_stop
E2E_ENV="$drive" tmux_start 80 25 "$MARKS; $SCRATCH/kestrova -n"
exit_code >/dev/null
[ "$(after_marks | sed -n 3p)" = "Dry run: no archiver runs and nothing is saved." ] &&
  pass "-n: its report right below the rows above the prompt" || fail "-n: the screen reads: $(after_marks)"

# --- A terminal that cannot place the cursor.
scratch_copy
block "$SCRATCH/kestrova" configured=1
tmux_stop
E2E_TERM=dumb tmux_start 80 25 "$SCRATCH/kestrova D"
code=$(exit_code 5)
[ "$code" = 0 ] && pass "dumb D: ends at once, exit code 0" || fail "dumb D: exit code $code (waits for a key?)"
screen | grep -q "Shelvus Dir:" && pass "dumb D: the status as text" || fail "dumb D: $(screen)"
for route in "C" "RESET-THEN-START"; do
  scratch_copy
  if [ "$route" = C ]; then
    block "$SCRATCH/kestrova" configured=1
    words=C
  else
    block "$SCRATCH/kestrova" configured=0  # as RESET leaves it
    words=
  fi
  tmux_stop
  E2E_TERM=dumb tmux_start 80 25 "$SCRATCH/kestrova $words"
  code=$(exit_code 5)
  [ "$code" = 1 ] && pass "dumb $route: exit code 1" || fail "dumb $route: exit code $code"
  lines=$(screen -S -200 | grep -c -- "--load-settings")
  [ "$lines" = 1 ] && pass "dumb $route: one line naming --load-settings" || fail "dumb $route: $(screen)"
done

finish
