# Shared helpers for the whole-program tests in a real xterm: a private X server (Xvfb
# on a display of its own), xterm with its default resources, keys typed with xdotool
# as a keyboard types them, colours read from a screenshot. Sourced after lib.sh.
for tool in Xvfb xterm xdotool xwd convert python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

XVFB_PID=""
XTERM_PID=""
xterm_cleanup() {
  [ -n "$XTERM_PID" ] && kill "$XTERM_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && wait "$XVFB_PID" 2>/dev/null
  cleanup
}
trap xterm_cleanup EXIT

# xvfb_start: an X server on a free display that it picks itself; sets DISPLAY.
xvfb_start() {
  local fifo="$SCRATCH/display" i
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" 2>"$SCRATCH/xvfb.log" &
  XVFB_PID=$!
  for ((i = 0; i < 200; i++)); do
    [ -s "$fifo" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  [ -s "$fifo" ] || { echo "SKIP: Xvfb did not start: $(cat "$SCRATCH/xvfb.log")"; exit 77; }
  export DISPLAY=":$(head -n 1 "$fifo")"
}

# xterm_run COMMAND: xterm of 80 x 25 with default resources runs COMMAND through sh
# in $SCRATCH, its process id in $SCRATCH/pid; the exit code goes to $SCRATCH/exit.
# Sets XTERM_WINDOW once the window is mapped and has the keyboard focus.
xterm_run() {
  rm -f "$SCRATCH/pid" "$SCRATCH/exit"
  LANG=${XTERM_LANG:-C.UTF-8} xterm -geometry 80x25+0+0 -title kestrova-e2e -e sh -c \
    "cd '$SCRATCH' && sh -c 'echo \$\$ >pid; exec $*'; echo \$? >exit.tmp; mv exit.tmp exit; sleep 600" &
  XTERM_PID=$!
  XTERM_WINDOW=$(xdotool search --sync --onlyvisible --name '^kestrova-e2e$' | head -n 1)
  [ -n "$XTERM_WINDOW" ] || { fail "no xterm window"; return 1; }
  # No window manager: the keyboard goes where the focus is set.
  xdotool windowfocus --sync "$XTERM_WINDOW"
  xdotool mousemove --window "$XTERM_WINDOW" 100 100
}

# xterm_shell: xterm of 80 x 25 with default resources runs an interactive bash with a
# plain prompt in $SCRATCH, for job control; its process id in SHELL_PID.
xterm_shell() {
  (cd "$SCRATCH" && LANG=${XTERM_LANG:-C.UTF-8} PS1='$ ' exec xterm -geometry 80x25+0+0 \
    -title kestrova-e2e -e bash --norc --noprofile -i) &
  XTERM_PID=$!
  XTERM_WINDOW=$(xdotool search --sync --onlyvisible --name '^kestrova-e2e$' | head -n 1)
  [ -n "$XTERM_WINDOW" ] || { fail "no xterm window"; return 1; }
  xdotool windowfocus --sync "$XTERM_WINDOW"
  xdotool mousemove --window "$XTERM_WINDOW" 100 100
  eventually 10 sh -c "pgrep -P $XTERM_PID -x bash >/dev/null"
  SHELL_PID=$(pgrep -P "$XTERM_PID" -x bash)
  xterm_geometry
}

# type_text TEXT: typed as a keyboard types it.
type_text() { xdotool type --delay 30 "$1"; }

# xterm_stop: ends xterm (its program has ended or is killed with it).
xterm_stop() {
  [ -n "$XTERM_PID" ] && kill "$XTERM_PID" 2>/dev/null && wait "$XTERM_PID" 2>/dev/null
  XTERM_PID=""
}

# program_raw [SECONDS]: until the program has put its terminal into raw mode, so the
# keys typed from now on reach it.
program_raw() {
  local pid tty
  eventually "${1:-10}" test -s "$SCRATCH/pid" || return 1
  pid=$(cat "$SCRATCH/pid")
  tty=$(readlink "/proc/$pid/fd/0")
  eventually "${1:-10}" sh -c 'stty -a -F "$1" 2>/dev/null | grep -qw -- -icanon' raw "$tty"
}

# type_keys KEY...: xdotool key names, one press each, in order.
type_keys() { xdotool key --delay 30 "$@"; }

# program_exit [SECONDS]: the program's exit code, or "none" when it has not ended.
program_exit() {
  eventually "${1:-10}" test -s "$SCRATCH/exit" && cat "$SCRATCH/exit" || echo none
}

# program_waiting_for_key [SECONDS]: the program is blocked reading its terminal, so
# everything typed so far has been handled and drawn.
program_waiting_for_key() {
  local pid
  pid=$(cat "$SCRATCH/pid")
  eventually "${1:-10}" sh -c \
    'grep -qE "^(poll|do_select|n_tty_read|wait_woken|do_sys_poll|pselect|core_sys_select)" "/proc/$1/wchan" 2>/dev/null ||
     grep -q "^State:.*S (sleeping)" "/proc/$1/status"' w "$pid"
}

# settings FILE: the settings block of an executable as KEY=VALUE lines: configured,
# format, shelvus, catalog, backup, name, groupN=ENABLED,RUNSLEFT,EVERY.
settings() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
at = data.rfind(b'*THIS_IS_TO_TEST_IF_I_AM_A_SMART_PROGRAMMER')
if at <= 0:
    sys.exit('no settings block in ' + sys.argv[1])
print('configured=%d' % data[at + 1113])
print('format=%d' % data[at + 1067])
for key, off in (('shelvus', 43), ('catalog', 299), ('backup', 555), ('name', 811)):
    n = data[at + off]
    print('%s=%s' % (key, data[at + off + 1:at + off + 1 + n].decode('cp437')))
for g in range(9):
    print('group%d=%d,%d,%d' % ((g,) + struct.unpack_from('<Bhh', data, at + 1068 + 5 * g)))
PY
}
setting() { settings "$1" | sed -n "s/^$2=//p"; }

# Cell geometry of the xterm window: XTERM_CELL_W, XTERM_CELL_H, its origin.
xterm_geometry() {
  eval "$(xdotool getwindowgeometry --shell "$XTERM_WINDOW")"
  # xterm's default inner border is 2 pixels on each side.
  XTERM_X=$((X + 2)) XTERM_Y=$((Y + 2))
  XTERM_CELL_W=$(((WIDTH - 4) / 80)) XTERM_CELL_H=$(((HEIGHT - 4) / 25))
}

# cell_colours COL ROW: the colours of one screen cell (1-based) in a screenshot taken
# with screenshot, as "BACKGROUND FOREGROUND" in #rrggbb: the most frequent pixel colour of the cell
# and the most frequent other one ("-" for a cell without ink).
# The screenshot is raw RGB, 3 bytes a pixel, rows of the 1024 pixels of the screen.
screenshot() { xwd -root -silent | convert xwd:- -depth 8 "rgb:$SCRATCH/shot.rgb"; }
cell_colours() {
  python3 - "$SCRATCH/shot.rgb" "$1" "$2" "$XTERM_X" "$XTERM_Y" "$XTERM_CELL_W" "$XTERM_CELL_H" <<'PY'
import sys
from collections import Counter
path, col, row, x0, y0, cw, ch = sys.argv[1], *map(int, sys.argv[2:])
data = open(path, 'rb').read()
width = 1024
count = Counter()
# A pixel's margin is left out: the window's own border may shift the cells by one.
for y in range(y0 + (row - 1) * ch + 1, y0 + row * ch - 1):
    for x in range(x0 + (col - 1) * cw + 1, x0 + col * cw - 1):
        i = (y * width + x) * 3
        count['#%02x%02x%02x' % tuple(data[i:i + 3])] += 1
common = count.most_common(2)
print(common[0][0], common[1][0] if len(common) > 1 else '-')
PY
}

# same_window: every cell of the window shows the same colours as in before.rgb: its
# most frequent pixel colour and the next (the pixels of a bold glyph's second stroke,
# which reach into the next cell, depend on the order the cells were drawn in).
same_window() {
  python3 - "$SCRATCH/before.rgb" "$SCRATCH/shot.rgb" "$XTERM_X" "$XTERM_Y" "$XTERM_CELL_W" "$XTERM_CELL_H" <<'PY'
import sys
from collections import Counter
a, b = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
x0, y0, cw, ch = map(int, sys.argv[3:])
def looks(data, col, row):
    count = Counter()
    for y in range(y0 + row * ch, y0 + (row + 1) * ch):
        for x in range(x0 + col * cw, x0 + (col + 1) * cw):
            i = (y * 1024 + x) * 3
            count[data[i:i + 3]] += 1
    return [c for c, _ in count.most_common(2)]
for row in range(25):
    for col in range(80):
        if looks(a, col, row) != looks(b, col, row):
            sys.exit('cell %d,%d differs' % (col + 1, row + 1))
PY
}

# stop_and_go WHAT: Ctrl-Z stops the program ($PID) that waits for a key in the xterm
# shell's terminal, the shell gets a cooked terminal, and fg draws WHAT again exactly.
stop_and_go() {
  program_waiting_for_key
  sleep 0.3
  screenshot
  cp "$SCRATCH/shot.rgb" "$SCRATCH/before.rgb"
  type_keys ctrl+z
  eventually 5 grep -q '^State:.*T (stopped)' "/proc/$PID/status" && pass "Ctrl-Z stops the program" ||
    fail "Ctrl-Z did not stop the program"
  local tty
  tty=$(readlink "/proc/$PID/fd/0")
  eventually 5 sh -c 'stty -a -F "$1" | grep -qw icanon' cooked "$tty" && pass "stopped: the terminal is cooked" ||
    fail "stopped: the terminal is still raw"
  type_text "fg"
  type_keys Return
  program_raw && program_waiting_for_key
  sleep 0.5
  screenshot
  same_window && pass "fg draws $1 again exactly" || fail "fg: the screen differs from before Ctrl-Z"
}

# shell_runs COMMAND: types COMMAND into the xterm shell (xterm_shell) and waits until
# it runs and has taken the terminal; its process id in PID and $SCRATCH/pid.
shell_runs() {
  type_text "$1"
  type_keys Return
  eventually 10 sh -c "pgrep -P $SHELL_PID -x kestrova >/dev/null" || fail "the program did not start"
  pgrep -P "$SHELL_PID" -x kestrova >"$SCRATCH/pid"
  PID=$(cat "$SCRATCH/pid")
  program_raw || fail "$1 did not take the terminal"
}
