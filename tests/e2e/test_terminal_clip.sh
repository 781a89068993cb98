#!/bin/bash
# Terminals of other sizes: a small one shows the part of the page that holds the PC
# cursor, never wrapped or scrolled, and says once what size it needs; a resize draws
# the screen again; a large one keeps the page at the top left. A non-UTF-8 locale gets
# ASCII substitutes.
. "$(dirname "$0")/lib.sh"
DEMO="$BIN/drawdemo"
E2E_ENV="LANG=C.UTF-8"

rep() { local i s=""; for ((i = 0; i < $2; i++)); do s+=$1; done; printf '%s' "$s"; }
top="╔$(rep ═ 33)╡Draw demo╞$(rep ═ 34)╗"
bottom="╚$(rep ═ 78)╝"
row17="║░░░@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_$(rep ░ 43)║"
row20="║░░░áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐$(rep ░ 43)║"

# The PC cursor is on row 23: a view of 20 rows from page row 4 holds it; the last
# row says once what size the screen needs.
notice="This screen needs 80 x 25; the terminal has 60 x 20."
tmux_start 60 20 "$DEMO"
wait_for "BLINK" || fail "nothing drawn in 60x20"
shows_60x20() { [ "$(screen_row 14)" = "${row17:0:60}" ] && [ "$(screen_row 17)" = "${row20:0:60}" ]; }
eventually 5 shows_60x20
[[ $(screen_row 1) == "║░░░00░░01░░"* ]] && pass "60x20: the view begins at page row 4" || fail "60x20 row 1: $(screen_row 1)"
[ "$(screen_row 17)" = "${row20:0:60}" ] && pass "60x20: page row 20 clipped on row 17" || fail "60x20 row 17: $(screen_row 17)"
[[ $(screen_row 20) == "$notice"* ]] && pass "60x20: the last row names the size needed" || fail "60x20 row 20: $(screen_row 20)"
[ "$(screen | wc -l)" = 20 ] || fail "60x20: capture has $(screen | wc -l) rows"
[ "$(screen -S -100 | grep -c '║░░░00░░01░░')" = 1 ] && pass "60x20: nothing scrolled into the history" ||
  fail "60x20: the screen scrolled"
[ "$(cursor)" = "16,19,1" ] && pass "60x20: cursor shown where the PC cursor is" || fail "60x20: cursor $(cursor)"

tmux -L "$SOCK" resize-window -t t -x 80 -y 25
shows_80x25() { [ "$(screen_row 1)" = "$top" ] && [ "$(screen_row 25)" = "$bottom" ]; }
eventually 5 shows_80x25 && pass "resized to 80x25: whole screen drawn" ||
  { fail "after resize"; screen; }
[ "$(cursor)" = "16,22,1" ] && pass "resized: cursor back at the PC cursor" || fail "resized: cursor $(cursor)"

tmux -L "$SOCK" resize-window -t t -x 100 -y 30
is_100_wide() { [ "$(tmux -L "$SOCK" display -p -t t '#{window_width}')" = 100 ]; }
eventually 5 is_100_wide
eventually 5 shows_80x25 && [ -z "$(screen_row 26)" ] &&
  pass "100x30: page at the top left, the rest blank" || { fail "100x30"; screen; }
keys x
[ "$(exit_code)" = 0 ] && pass "100x30: ends with 0" || fail "100x30: exit code"
tmux_stop

# The notice is no part of the screen the program leaves, also when no key was read:
# a backup run (a stand-in interpreter that does nothing) ends by itself.
scratch_copy
block "$SCRATCH/kestrova" configured=1
E2E_ENV="LANG=C.UTF-8 COMSPEC=/bin/true $(catalog_drive)"
tmux_start 60 20 "$SCRATCH/kestrova"
[ "$(exit_code)" = 0 ] || fail "60x20 backup run: exit code"
screen | grep -qF "needs 80 x 25" && fail "60x20: the size notice stays after the end" ||
  pass "60x20: the size notice goes with the program"
tmux_stop
E2E_ENV="LANG=C.UTF-8"

# Resized while stopped, by itself or with a child program: the window-size signal went
# to the shell then, yet the screen drawn on continuing fits the new size.
printf 'sleep 1.5\n' >"$SCRATCH/child.sh"
for stopped in program child; do
  tmux_start 80 25 "$DEMO --child $SCRATCH/child.sh"
  wait_for "Draw demo" || fail "$stopped: nothing drawn"
  if [ $stopped = program ]; then
    kill -TSTP "$(pgrep -n -f "$DEMO")"
  else
    keys x  # the child runs on a cooked terminal, where Ctrl-Z stops both
    sleep 0.3
    keys C-z
  fi
  wait_for "Stopped" 5 >/dev/null || fail "$stopped: not stopped"
  tmux -L "$SOCK" resize-window -t t -x 60 -y 20
  sleep 0.3
  literal "fg; echo EXIT:\$?"
  keys Enter
  if [ $stopped = program ]; then
    eventually 5 shows_60x20 &&
      pass "stopped program, resized, continued: drawn for 60x20" || { fail "stopped program: screen"; screen; }
    keys x
  fi
  wait_for "EXIT:0" 5 >/dev/null || fail "stopped $stopped: no end"
  # The program has ended and the shell's lines have moved the screen up a row or two.
  [ $stopped = child ] && { screen | grep -qxF -- "${row17:0:60}" &&
    pass "stopped child, resized, continued: drawn for 60x20" || { fail "stopped child: screen"; screen; }; }
  tmux_stop
done

# ASCII only under LANG=C, the frame and shade as substitutes.
E2E_ENV="LANG=C LC_ALL=C"
tmux_start 80 25 "$DEMO"
wait_for "Draw demo" || fail "nothing drawn under LANG=C"
ascii_bottom() { [ "$(screen_row 25)" = "+$(rep = 78)+" ]; }
eventually 5 ascii_bottom
[ "$(screen_row 1)" = "+$(rep = 33)+Draw demo+$(rep = 34)+" ] && pass "LANG=C: frame" || fail "LANG=C frame: $(screen_row 1)"
[ "$(screen_row 2)" = "|$(rep : 78)|" ] && pass "LANG=C: shade" || fail "LANG=C shade: $(screen_row 2)"
[ "$(screen_row 25)" = "+$(rep = 78)+" ] && pass "LANG=C: bottom" || fail "LANG=C bottom: $(screen_row 25)"
screen | LC_ALL=C grep -q $'[\x80-\xff]' && fail "LANG=C: bytes beyond ASCII on the screen" ||
  pass "LANG=C: ASCII only"
keys x
[ "$(exit_code)" = 0 ] || fail "LANG=C: exit code"
finish
