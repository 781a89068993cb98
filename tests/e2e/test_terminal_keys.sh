#!/bin/bash
# Keys in a real terminal that the program does not read stay in the terminal for
# whoever reads it next (the child program, then the shell); a burst of keys larger
# than the key queue loses nothing.
. "$(dirname "$0")/lib.sh"
E2E_ENV="LANG=C.UTF-8 $(catalog_drive)"

# The shell ran the line typed ahead: its output stands alone on a line.
in_history() { screen -S -100 | grep -qx "$1"; }
shell_ran() { wait_for "EXIT:" 20 >/dev/null; eventually 5 in_history "$1"; }

# Typed while an archiver step runs: the backup run never reads keys.
scratch_copy
block "$SCRATCH/kestrova" configured=1
printf '#!/bin/sh\nsleep 0.4\n' >"$SCRATCH/step.sh"
chmod +x "$SCRATCH/step.sh"
tmux_start 80 25 "cd $SCRATCH && COMSPEC=$SCRATCH/step.sh ./kestrova"
sleep 0.2
literal "echo AHEAD-RUN"
keys Enter
shell_ran AHEAD-RUN && pass "keys typed during a backup run reach the shell" ||
  { fail "keys typed during a backup run lost"; screen; }
[ "$(exit_code)" = 0 ] || fail "backup run: exit code $(exit_code)"

# The keys that follow F10 in one burst are the shell's.
tmux_stop
scratch_copy
tmux_start 80 25 "cd $SCRATCH && ./kestrova C"
wait_for "Config" >/dev/null || fail "form not shown"
literal $'\e[21~echo AFTER-F10\r'
shell_ran AFTER-F10 && pass "keys after F10 in the same burst reach the shell" ||
  { fail "keys after F10 lost"; screen; }

# A paste of more keys than the queue holds: 260 letters fill the 42 positions of the
# Shelvus directory (each one past the end replaces the last), Tab goes on to the
# catalog directory and Q is inserted before its text.
tmux_stop
scratch_copy
tmux_start 80 25 "cd $SCRATCH && ./kestrova C"
wait_for "Config" >/dev/null || fail "form not shown"
literal "$(printf 'a%.0s' {1..260})"$'\tQ'
wait_for "QC:\\Shelvus" 5 >/dev/null && pass "long paste: the keys after it are kept" ||
  fail "long paste: keys lost: $(screen_row 4)"
[ "$(screen_cut 3 24 43)" = "$(printf 'a%.0s' {1..42}) " ] && pass "long paste: field full of a" ||
  fail "long paste: field: $(screen_cut 3 24 43)"
keys Escape
[ "$(exit_code)" = 0 ] || fail "long paste: exit code $(exit_code)"

# Keys from a pipe, the screen on the terminal: what is typed on the terminal meanwhile
# is not echoed over the form, and goes to the shell afterwards.
tmux_stop
scratch_copy
tmux_start 80 25 "cd $SCRATCH && { sleep 1.5; printf '\\e'; } | ./kestrova C"
wait_for "Config" >/dev/null || fail "form not shown"
literal "echo TYPED-MEANWHILE"
keys Enter
sleep 0.3
screen | head -n 25 | grep -q "TYPED-MEANWHILE" && fail "typed keys echoed over the form" ||
  pass "typed keys not echoed over the form"
shell_ran TYPED-MEANWHILE && pass "typed keys reach the shell afterwards" ||
  { fail "typed keys lost"; screen; }
finish
