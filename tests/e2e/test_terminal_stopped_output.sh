#!/usr/bin/env bash
# A terminal whose output is stopped while a step's archiver writes to it cannot hold
# the ending: SIGTERM and SIGHUP end kestrova while the output is still stopped, by the
# signal, with the step undone and nothing saved; once it flows again the terminal is a
# usable cooked one. Stopped two ways: Ctrl-S typed (XOFF, the line discipline's IXON,
# which the program's raw mode lets go of) and tcflow(TCOOFF) from another process on
# the terminal (which holds through any mode, until TCOON).
source "$(dirname "$0")/lib.sh"
scratch_copy
C=$SCRATCH/drive-c
G=$SCRATCH/drive-g
mkdir -p "$C/Shelvus" "$G/BackUp"
echo catalog >"$C/Shelvus/CAT1.DTA"
block "$SCRATCH/kestrova" configured=1 format=2 catalog='C:\Shelvus' shelvus='C:\Shelvus' backup='G:\BackUp'
cp "$SCRATCH/kestrova" "$SCRATCH/configured"
# The archiver writes to the terminal without end: once the output is stopped it sleeps
# in a write, as the program does when it writes there.
stand_in "$SCRATCH/busy" zip "echo \$\$ >\"$SCRATCH/zip.pid\"
while :; do echo 'zip: adding CAT1.DTA, please wait'; done"
E2E_ENV="KESTROVA_DRIVE_C=$C KESTROVA_DRIVE_G=$G XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR PATH=$SCRATCH/busy:/usr/bin:/bin"
unset COMSPEC

command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
# flow TTY TCOOFF|TCOON: stops or restarts the terminal's output, as another process.
flow() {
  python3 -c 'import os, sys, termios
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
termios.tcflow(fd, getattr(termios, sys.argv[2]))' "$1" "$2"
}
# stop HOW / resume HOW: Ctrl-S and Ctrl-Q typed, or tcflow.
stop() { if [ "$1" = xoff ]; then keys C-s; else flow "$tty" TCOOFF; fi; }
resume() { if [ "$1" = xoff ]; then keys C-q; else flow "$tty" TCOON; fi; }

# blocked_in_tty PID: the process sleeps in a write to the terminal.
blocked_in_tty() { grep -q 'tty\|wait_woken' "/proc/$1/wchan" 2>/dev/null; }

while read -r how sig; do
  want=$((128 + $(kill -l "$sig")))
  cp "$SCRATCH/configured" "$SCRATCH/kestrova"
  rm -f "$SCRATCH/zip.pid" "$SCRATCH/code" "$SCRATCH/pid"
  # The shell that starts it writes its exit code to a file: the shell's own output
  # waits for Ctrl-Q like any other.
  tmux_start 80 25 "sh -c 'echo \$\$ >$SCRATCH/pid; $SCRATCH/kestrova; echo \$? >$SCRATCH/code'"
  sh_pid=$(started_pid)
  eventually 10 test -s "$SCRATCH/zip.pid" || { fail "$how SIG$sig: the step did not start"; tmux_stop; continue; }
  zip_pid=$(cat "$SCRATCH/zip.pid")
  tty=$(tmux -L "$SOCK" display -p -t t '#{pane_tty}')
  stop "$how"
  if ! eventually 10 blocked_in_tty "$zip_pid"; then
    fail "$how SIG$sig: the output could not be stopped: $(cat "/proc/$zip_pid/wchan" 2>&1)"
    tmux_stop
    continue
  fi
  pid=$(pgrep -P "$sh_pid" -x kestrova)
  kill -"$sig" "$pid"
  # Ended while the output is still stopped (or hung, and failed below).
  eventually 10 test -s "$SCRATCH/code"
  code=$(cat "$SCRATCH/code" 2>/dev/null)
  [ "$code" = "$want" ] && pass "$how SIG$sig: ended by the signal while the output was stopped (exit $want)" ||
    fail "$how SIG$sig: exit ${code:-none (still running)} with the output stopped"
  cmp -s "$SCRATCH/kestrova" "$SCRATCH/configured" && [ -z "$(in_dir "$G/BackUp")" ] &&
    pass "$how SIG$sig: nothing saved, the step undone" ||
    fail "$how SIG$sig: the program changed or the backup directory holds: $(in_dir "$G/BackUp" | tr '\n' ' ')"
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null # one that hung
  resume "$how"
  exit_code 10 >/dev/null
  terminal_cooked && pass "$how SIG$sig: once it flows again the terminal is cooked again" ||
    fail "$how SIG$sig: the terminal once it flows again"
  tmux_stop
done <<'ROWS'
xoff TERM
xoff HUP
tcooff TERM
tcooff HUP
ROWS
finish
