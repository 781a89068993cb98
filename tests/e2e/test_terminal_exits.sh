#!/bin/bash
# Every way the program ends gives the terminal back: cooked mode (line editing and
# echo), cursor visible at the PC cursor, the last screen left in place; a key typed
# ahead goes to the shell; a stop from outside gives the terminal back until the
# program continues.
. "$(dirname "$0")/lib.sh"
DEMO="$BIN/drawdemo"
E2E_ENV="LANG=C.UTF-8"

# run_demo ARGS...: drawdemo in a fresh 80x25 window, its pid in $PID.
run_demo() {
  tmux_stop
  rm -f "$SCRATCH/pid"
  tmux_start 80 25 "sh -c 'echo \$\$ >\"$SCRATCH/pid\"; exec \"$DEMO\" $*'"
  wait_for "Press a key" || fail "drawdemo did not draw ($*)"
  PID=$(started_pid)
}

# ended NAME CODE: the exit code, the screen kept, the cursor shown.
ended() {
  local name=$1 want=$2 code
  code=$(exit_code)
  [ "$code" = "$want" ] && pass "$name: exit code $want" || fail "$name: exit code $code, want $want"
  [[ $(screen_row 1) == ╔═*╡Draw\ demo╞*╗ ]] && pass "$name: screen kept" || fail "$name: screen gone: $(screen_row 1)"
  [ "$(cursor | cut -d, -f3)" = 1 ] && pass "$name: cursor visible" || fail "$name: cursor hidden"
}
cooked() { terminal_cooked && pass "$1: cooked mode" || fail "$1: terminal left raw"; }

# How the program is ended | extra drawdemo options | exit code.
while IFS='|' read -r how opts code; do
  run_demo --hide-cursor $opts
  case $how in
    key) keys x ;;
    ctrl-c) keys C-c ;;
    crash) keys x ;;
    *) kill "-$how" "$PID" ;;
  esac
  ended "$how" "$code"
  case $how in
    key) [[ $(screen_row 24) == "║░░░Key 120EXIT:0"* ]] && pass "key: cursor left at the PC cursor" ||
      fail "key: cursor not at the PC cursor: $(screen_row 24)" ;;
    ctrl-c) [[ $(screen_row 23) == "║░░░Press a key░^C"* ]] && pass "ctrl-c: ^C shown" ||
      fail "ctrl-c: no ^C: $(screen_row 23)" ;;
    TERM) [[ $(screen_row 23) == "║░░░Press a key░EXIT:143"* ]] && pass "TERM: cursor at the PC cursor" ||
      fail "TERM: cursor not at the PC cursor: $(screen_row 23)" ;;
  esac
  cooked "$how"
done <<'CASES'
key||0
ctrl-c||255
INT||255
TERM||143
HUP||129
QUIT||131
crash|--crash|139
SEGV||139
ABRT||134
CASES

# End of input while waiting for a key: a message on the screen, exit code 1.
tmux_stop
tmux_start 80 25 "$DEMO </dev/null"
ended "end of input" 1
[[ $(screen_row 23) == *"Input ended while waiting for a key; nothing was saved."* ]] &&
  pass "end of input: message shown" || fail "end of input: no message: $(screen_row 23)"
cooked "end of input"

# A key typed while the program is ending stays for the shell.
run_demo --linger 1500
keys x
sleep 0.3
literal "echo AHEAD"
keys Enter
code=$(exit_code); [ "$code" = 0 ] || { fail "typed ahead: exit code $code"; screen; }
wait_for "AHEAD" 5 >/dev/null
screen | grep -q '^AHEAD' && pass "typed-ahead line went to the shell" || { fail "typed-ahead key lost"; screen; }

# Stopped from outside and continued.
run_demo
kill -TSTP "$PID"
wait_for "Stopped" 5 >/dev/null || fail "SIGTSTP did not stop drawdemo"
terminal_cooked && pass "stopped: cooked mode" || fail "stopped: terminal left raw"
[ "$(cursor | cut -d, -f3)" = 1 ] && pass "stopped: cursor visible" || fail "stopped: cursor hidden"
literal "fg; echo EXIT:\$?"
keys Enter
framed() { [[ $(screen_row 1) == ╔═*╡Draw\ demo╞*╗ && $(screen_row 25) == ╚═*╝ ]]; }
eventually 5 framed && pass "continued: screen drawn again" ||
  { fail "continued: screen not redrawn"; screen; }
[ "$(cursor)" = "16,22,1" ] && pass "continued: cursor back" || fail "continued: cursor $(cursor)"
keys y
# The stop printed EXIT:148 already; wait for the end after the continue.
wait_for "EXIT:0" >/dev/null && pass "continued: a key ends it" || fail "continued: key not read in raw mode"
[[ $(screen_row 24) == "║░░░Key 121"* ]] && pass "continued: key y read" || fail "continued: key: $(screen_row 24)"
terminal_cooked || fail "continued: terminal left raw"

# A child program gets the terminal in cooked mode; the screen is drawn again after.
echo "stty >'$SCRATCH/child-stty'" >"$SCRATCH/child.sh"
run_demo --child "$SCRATCH/child.sh"
keys x
code=$(exit_code); [ "$code" = 0 ] || { fail "child: exit code $code"; screen; }
if [ -s "$SCRATCH/child-stty" ] && ! grep -qw -- '-icanon' "$SCRATCH/child-stty" &&
  ! grep -qw -- '-echo' "$SCRATCH/child-stty"; then
  pass "child: cooked terminal"
else
  fail "child: terminal raw or no stty output: $(cat "$SCRATCH/child-stty" 2>&1)"
fi
[[ $(screen_row 1) == ╔═*╗ && $(screen_row 24) == "║░░░Key 120"* ]] && pass "child: screen drawn again" ||
  fail "child: screen after the child: $(screen_row 1)"
# Ctrl-C typed while the program is busy is a break, not input for the next child.
run_demo --linger 1000 --child "$SCRATCH/child.sh"
keys x
sleep 0.3
keys C-c
[ "$(exit_code)" = 255 ] && pass "Ctrl-C before a child: a break" || fail "Ctrl-C before a child was lost"
screen | grep -qF "^C░" && pass "Ctrl-C before a child: ^C shown" || { fail "Ctrl-C before a child: no ^C"; screen; }
finish
