#!/bin/bash
# The restore screen in a real xterm with its default resources: the colours of the
# frame, the shade, a list's rows and the cursor's bar read from a screenshot; Esc
# changes nothing; Ctrl-Z and fg under an interactive shell draw the screen again exactly.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/xterm_lib.sh"
have zip || { finish; exit; }
have unzip || { finish; exit; }

generations_fixture || { fail "the runs that make the generations"; finish; }
xvfb_start

# Colours, as drawn for TERM=xterm (8 colours: bright as bold), in xterm's default
# palette: cyan is cyan3 (#00cdcd), bold black is gray50 (#7f7f7f), bold brown is
# yellow (#ffff00).
check_cell() {
  local got
  got=$(cell_colours "$1" "$2")
  [ "$got" = "$3" ] && pass "$4: $got" || fail "$4: cell $1,$2 is $got, want $3"
}
xterm_run ./kestrova --restore
program_raw || fail "the restore screen did not take the terminal"
program_waiting_for_key || fail "the restore screen does not wait for a key"
xterm_geometry
# Generation 2 under the cursor, then the entries' list.
type_keys Down Down
program_waiting_for_key
sleep 0.3
screenshot
check_cell 1 10 "#000000 #00cdcd" "frame, cyan on black"
check_cell 2 12 "#000000 #7f7f7f" "shade of an empty row, dark grey on black"
check_cell 5 3 "#000000 #ffff00" "a generation's row, yellow on black"
check_cell 5 5 "#00cdcd #000000" "the cursor's row, black on cyan"
check_cell 70 4 "#000000 #ffff00" "an entry's date, yellow on black"
type_keys Tab
program_waiting_for_key
sleep 0.3
screenshot
check_cell 5 5 "#000000 #00cdcd" "the other list's cursor row, cyan on black"
check_cell 70 3 "#00cdcd #000000" "the entries' cursor row, black on cyan"
type_keys Escape
[ "$(program_exit)" = 0 ] && pass "Esc: exit 0" || fail "Esc: exit code $(program_exit)"
cmp -s "$SCRATCH/now1" "$C/Shelvus/CAT1.DTA" && pass "Esc: nothing changed" || fail "Esc changed CAT1.DTA"
xterm_stop

# Ctrl-Z under an interactive shell: the program stops, the shell has a cooked terminal;
# fg draws the screen again exactly, and the keys go on where they were.
xterm_shell
shell_runs "./kestrova --restore"
type_keys Down Down Tab
stop_and_go "the restore screen"
type_keys Escape
eventually 10 sh -c "! kill -0 $PID 2>/dev/null" && pass "Esc after fg ends it" || fail "Esc after fg"
xterm_stop

finish
