#!/bin/bash
# The settings form in a real xterm with its default resources: every key of the key
# reader typed on a keyboard (xdotool), the result read back from the saved executable;
# the colours of the frame, the shade and a field read from a screenshot; Alt+letter;
# Ctrl-Z and fg under an interactive shell.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/xterm_lib.sh"

xvfb_start
DEFAULTS=$(settings "$BIN/kestrova") || { fail "no settings block in the build"; finish; }
default() { sed -n "s/^$1=//p" <<<"$DEFAULTS"; }
SHELVUS=$(default shelvus) BACKUP=$(default backup) NAME=$(default name) FORMAT=$(default format)
IFS=, read -r EN0 _ EVERY0 <<<"$(default group0)"
IFS=, read -r EN1 _ _ <<<"$(default group1)"
IFS=, read -r EN2 _ EVERY2 <<<"$(default group2)"

# Colours, as drawn for TERM=xterm (8 colours: bright as bold), in xterm's default
# palette: cyan is cyan3 (#00cdcd), bold black is gray50 (#7f7f7f), bold brown is
# yellow (#ffff00).
scratch_copy
xterm_run ./kestrova C
program_raw || fail "the form did not take the terminal"
program_waiting_for_key || fail "the form does not wait for a key"
xterm_geometry
screenshot
check_cell() {
  local got
  got=$(cell_colours "$1" "$2")
  [ "$got" = "$3" ] && pass "$4: $got" || fail "$4: cell $1,$2 is $got, want $3"
}
check_cell 1 10 "#000000 #00cdcd" "frame, cyan on black"
check_cell 2 2 "#000000 #7f7f7f" "shade, dark grey on black"
check_cell 26 3 "#000000 #ffff00" "field, yellow on black"
check_cell 60 3 "#000000 -" "empty part of a field, black"
type_keys Escape
[ "$(program_exit)" = 0 ] || fail "Esc: exit code $(program_exit)"
xterm_stop

# Every key of the table. Item 3: after each of F1 to F9 the item starts over at its
# first position, where a digit is inserted; End appends X; Home, Del removes the 9;
# Ins, then Z overwrites; Right, Right, Left and Y overwrite the third position; PgDn
# and PgUp start the item over, P and Q are inserted. Item 4: F9 copies item 3; End,
# then Right leaves at the end of the text. Item 5: Left at the first position goes
# back to item 4, Down returns, B is inserted; Tab, Shift+Tab and Tab again. Item 7:
# Space takes the next format, Up leaves it there, Down and Down go on to item 9:
# Space switches it, + and + add 2 to its count. Item 10: + then F2 sets the count
# to 0. Item 11: the editing keys do nothing there, Space switches it. F10 saves.
scratch_copy
xterm_run ./kestrova C
program_raw || fail "the form did not take the terminal"
type_keys F1 1 F2 2 F3 3 F4 4 F5 5 F6 6 F7 7 F8 8 F9 9 End X Home Delete Insert Z \
  Right Right Left Y Next P Prior Q Down
type_keys F9 End Right Left Down B Tab shift+Tab Tab Down
type_keys space Up Down Down space plus plus Down plus F2 Down
type_keys Home End Insert Delete Prior Next Left Right space F10
code=$(program_exit 20)
[ "$code" = 0 ] && pass "F10 saved and ended" || fail "F10: exit code $code"
SAVED=$(settings "$SCRATCH/kestrova")
saved() { sed -n "s/^$1=//p" <<<"$SAVED"; }
expect() {
  [ "$(saved "$1")" = "$2" ] && pass "$3" || fail "$3: $1 is '$(saved "$1")', want '$2'"
}
WANT_SHELVUS="QPZ7Y54321${SHELVUS}X"
expect shelvus "$WANT_SHELVUS" "F1-F9, End, Home, Del, Ins, arrows, PgDn, PgUp in a field"
expect catalog "$WANT_SHELVUS" "F9 copies the Shelvus directory"
expect backup "B$BACKUP" "Left back, Down on, typing in item 5"
expect name "$NAME" "Tab and Shift+Tab pass item 6 unchanged"
expect format "$(((FORMAT + 1) % 9))" "Space takes the next format, Up keeps it"
expect configured 1 "saved as configured"
IFS=, read -r en _ every <<<"$(saved group0)"
[ "$en" = "$((1 - EN0))" ] && [ "$every" = "$((EVERY0 + 2))" ] &&
  pass "Space and + in a schedule item" || fail "group 0: $(saved group0)"
IFS=, read -r en _ every <<<"$(saved group1)"
[ "$en" = "$EN1" ] && [ "$every" = 0 ] && pass "F2 sets the count to 0" ||
  fail "group 1: $(saved group1)"
IFS=, read -r en _ every <<<"$(saved group2)"
[ "$en" = "$((1 - EN2))" ] && [ "$every" = "$EVERY2" ] &&
  pass "editing keys do nothing in a schedule item" || fail "group 2: $(saved group2)"
xterm_stop

# Alt+letter types nothing into a field: xterm, asked for ESC-prefixed Alt, sends the
# PC's Alt key instead of a letter with its eighth bit set ("ø" for Alt+X, "é" for
# Alt+I).
scratch_copy
xterm_run ./kestrova C
program_raw || fail "the form did not take the terminal"
type_keys Down Down Down End alt+x alt+i alt+1 Q F10
[ "$(program_exit 20)" = 0 ] || fail "Alt keys: exit code $(program_exit)"
[ "$(setting "$SCRATCH/kestrova" name)" = "${NAME}Q" ] && pass "Alt+X, Alt+I and Alt+1 type nothing" ||
  fail "Alt keys: name is '$(setting "$SCRATCH/kestrova" name)', want '${NAME}Q'"
xterm_stop

# Ctrl-Z under an interactive shell: the program stops, the shell has a cooked
# terminal; fg draws the form again exactly and the edit goes on where it was, with
# nothing typed into the field.
scratch_copy
xterm_shell
shell_runs "./kestrova C"
type_keys Down Down Down End Q
stop_and_go "the form"
type_keys R F10
eventually 10 sh -c "! kill -0 $PID 2>/dev/null"
[ "$(setting "$SCRATCH/kestrova" name)" = "${NAME}QR" ] && pass "the edit went on where it was" ||
  fail "after fg: name is '$(setting "$SCRATCH/kestrova" name)', want '${NAME}QR'"
xterm_stop

finish
