#!/bin/bash
# Keys in a real terminal that the program does not read stay in the terminal for
# whoever reads it next (the child program, then the shell).
. "$(dirname "$0")/lib.sh"
E2E_ENV="LANG=C.UTF-8"

# The shell ran the line typed ahead: its output stands alone on a line.
shell_ran() { wait_for "EXIT:" 20 >/dev/null; sleep 0.5; screen -S -100 | grep -qx "$1"; }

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
finish
