#!/bin/bash
# Alt with a letter or a digit arrives as the PC's scan code (so it types nothing) in
# the terminals as their users have them: xterm with its default resources (which
# sets the eighth bit unless asked for ESC-prefixed Alt), urxvt, GNU screen inside
# xterm, and tmux inside xterm where tmux passes requests through to it. The program
# runs under script(1), whose log holds what it drew, "Key 0 scan NNN" among it.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/xterm_lib.sh"
command -v urxvt >/dev/null || { echo "SKIP: urxvt is not installed"; exit 77; }
command -v screen >/dev/null || { echo "SKIP: screen is not installed"; exit 77; }
command -v script >/dev/null || { echo "SKIP: script is not installed"; exit 77; }

xvfb_start
cp "$BIN/drawdemo" "$SCRATCH/"
printf 'set -g allow-passthrough on\n' >"$SCRATCH/tmux.conf"
# The session ends with its terminal, and the demo with it (a hang-up).
printf 'autodetach off\n' >"$SCRATCH/screenrc"
TMUX_SOCKET="kestrova-xk-$$"
DEMO="script -qfec ./drawdemo $SCRATCH/log"

# in_terminal KEY TERMINAL...: TERMINAL (an emulator's command line, ending in -e)
# runs the demo; KEY is typed once it waits; prints what the demo read.
in_terminal() {
  local key=$1 pid window
  shift
  rm -f "$SCRATCH/log"
  (cd "$SCRATCH" && LANG=C.UTF-8 exec "$@" sh -c "$DEMO; sleep 600") &
  pid=$!
  window=$(xdotool search --sync --onlyvisible --name '^kestrova-e2e$' | head -n 1)
  xdotool windowfocus --sync "$window"
  eventually 10 grep -q "Press a key" "$SCRATCH/log"
  sleep 0.3  # drawn; the key modes were asked before the screen
  type_keys "$key"
  eventually 5 grep -qa "Key " "$SCRATCH/log"
  sed 's/\x1b\[[0-9;?>]*[a-zA-Z]//g' "$SCRATCH/log" | grep -ao "Key [0-9]*\( scan [0-9]*\)\?" | tail -n 1
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null
}

XTERM=(xterm -geometry 80x25+0+0 -title kestrova-e2e -e)
URXVT=(urxvt -geometry 80x25+0+0 -title kestrova-e2e -e)
SCREEN=("${XTERM[@]}" screen -q -c "$SCRATCH/screenrc")
TMUX_IN_XTERM=("${XTERM[@]}" tmux -L "$TMUX_SOCKET" -f "$SCRATCH/tmux.conf" new-session)

# Alt+X 0x2D, Alt+I 0x17, Alt+1 0x78, Alt+0 0x81.
check() { # NAME KEY WANT TERMINAL...
  local name=$1 key=$2 want=$3 got
  shift 3
  got=$(in_terminal "$key" "$@")
  [ "$got" = "$want" ] && pass "$name: $key arrives as $want" || fail "$name: $key gave '$got', want '$want'"
}
check xterm alt+x "Key 0 scan 45" "${XTERM[@]}"
check xterm alt+i "Key 0 scan 23" "${XTERM[@]}"
check xterm alt+1 "Key 0 scan 120" "${XTERM[@]}"
check urxvt alt+x "Key 0 scan 45" "${URXVT[@]}"
check urxvt alt+0 "Key 0 scan 129" "${URXVT[@]}"
check "screen in xterm" alt+x "Key 0 scan 45" "${SCREEN[@]}"
check "screen in xterm" alt+1 "Key 0 scan 120" "${SCREEN[@]}"
check "tmux in xterm" alt+x "Key 0 scan 45" "${TMUX_IN_XTERM[@]}"
check "tmux in xterm" alt+i "Key 0 scan 23" "${TMUX_IN_XTERM[@]}"
finish
