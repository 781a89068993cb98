#!/bin/bash
# Ctrl-Z on the settings form and on the status screen suspends the program: the shell
# gets its terminal back cooked, with the cursor shown; fg draws the screen again
# exactly and the program goes on where it was, with nothing typed into a field.
. "$(dirname "$0")/lib.sh"
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
E2E_ENV="LANG=C.UTF-8"

# suspend_and_continue NAME: Ctrl-Z, checks of the stopped state, fg, the same screen.
suspend_and_continue() {
  local name=$1 before
  before=$(screen_colours)
  keys C-z
  wait_for "Stopped" 5 >/dev/null && pass "$name: Ctrl-Z stops the program" || fail "$name: not stopped"
  [ "$(cursor | cut -d, -f3)" = 1 ] && pass "$name: cursor shown while stopped" ||
    fail "$name: cursor while stopped $(cursor)"
  terminal_cooked && pass "$name: the shell's terminal is cooked" || fail "$name: terminal not cooked"
  literal "fg; echo END:\$?"
  keys Enter
  wait_raw || fail "$name: the program did not take the terminal again"
  same() { [ "$(screen_colours)" = "$before" ]; }
  eventually 5 same && pass "$name: fg draws the screen again exactly" ||
    { fail "$name: the screen after fg differs"; diff <(echo "$before") <(screen_colours) | head; }
}

scratch_copy
tmux_start 80 25 "$SCRATCH/kestrova C"
wait_for "Kestrova v2.50 Config" >/dev/null || fail "form: not drawn"
wait_raw
keys Down Down Down End
literal "Q"
sleep 0.3
suspend_and_continue form
literal "R"
keys F10
wait_for "END:0" 5 >/dev/null || fail "form: no end with 0 after fg"
python3 - "$SCRATCH/kestrova" <<'PY' && pass "form: the edit went on where it was, nothing typed" ||
import sys
data = open(sys.argv[1], 'rb').read()
at = data.rfind(b'*THIS_IS_TO_TEST_IF_I_AM_A_SMART_PROGRAMMER')
n = data[at + 811]
sys.exit(0 if data[at + 812:at + 812 + n] == b'KestroQR' else 'name is %r' % data[at + 812:at + 812 + n])
PY
  fail "form: the name after Ctrl-Z and fg"
tmux_stop

scratch_copy
tmux_start 80 25 "$SCRATCH/kestrova D"
wait_for "Back Filename: Kestro" >/dev/null || fail "status: not drawn"
wait_raw
sleep 0.3
suspend_and_continue status
literal "x"
wait_for "END:0" 5 >/dev/null && pass "status: a key ends it after fg" || fail "status: no end with 0"
tmux_stop
finish
