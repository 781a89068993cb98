#!/bin/bash
# Between starts: a backup run's countdowns are what the next "D" shows, and RESET makes
# the next start open the settings form, whatever its word.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
scratch_copy
EXE=$SCRATCH/kestrova
# SHELVUS.INI every 3 runs and due now; *.LOG every 2 runs with 2 left; *.MAC switched off.
block "$EXE" configured=1 group0=1,0,3 group6=1,2,2 group5=0,4,7
export COMSPEC=/bin/true
export "$(catalog_drive)"

tmux_start 80 26 "cd '$SCRATCH' && ./kestrova"
[ "$(exit_code)" = 0 ] && pass "backup run ends with 0" || fail "backup run exit code"
tmux_stop

tmux_start 80 26 "cd '$SCRATCH' && ./kestrova D"
wait_for "Backup *.LOG every:" 5 >/dev/null || fail "D shows the status screen"
row() { screen_cut "$1" 16 45; }
[[ "$(row 11)" == "Runs left to backup SHELVUS.INI: 3"* ]] && pass "SHELVUS.INI: archived, count back to 3" ||
  fail "row 11: $(row 11)"
[[ "$(row 20)" == "Runs left to backup *.LOG:       1"* ]] && pass "*.LOG: one run less" ||
  fail "row 20: $(row 20)"
[[ "$(row 17)" == "Runs left to backup *.MAC:       4"* ]] && pass "*.MAC switched off: frozen" ||
  fail "row 17: $(row 17)"
literal q
[ "$(exit_code)" = 0 ] && pass "D ends with 0" || fail "D exit code"
tmux_stop

tmux_start 80 26 "cd '$SCRATCH' && ./kestrova RESET"
[ "$(exit_code)" = 0 ] && pass "RESET ends with 0" || fail "RESET exit code"
# The cleared screen stays empty; the shell then writes from the top left.
[ -z "$(screen | sed -n 3,25p | tr -d ' \n')" ] && [ "$(screen_row 1)" = "EXIT:0" ] &&
  pass "RESET leaves the screen empty" ||
  fail "RESET screen: $(screen | head -n 3)"
tmux_stop
[ "$(python3 -c "import sys; d=open(sys.argv[1],'rb').read(); print(d[d.rfind(b'*THIS_IS_TO_TEST_IF_I_AM_A_SMART_PROGRAMMER')+1113])" "$EXE")" = 0 ] &&
  pass "RESET saved Configured = 0" || fail "Configured after RESET"

# Any word but D now opens the form; Esc leaves it without saving.
tmux_start 80 26 "cd '$SCRATCH' && ./kestrova zip"
wait_for "Kestrova v2.50 Config" 5 >/dev/null && pass "the next start opens the settings form" ||
  fail "no settings form after RESET"
keys Escape
[ "$(exit_code)" = 0 ] && pass "Esc ends with 0" || fail "Esc exit code"
finish
