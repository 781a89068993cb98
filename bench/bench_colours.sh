#!/bin/bash
# The 16 PC colours as real terminals draw them, in the colour mode the program picks
# there (from TERM, terminfo, COLORTERM, NO_COLOR), photographed under Xvfb: for each
# terminal and colour the RGB on the screen and its Euclidean distance to the VGA
# value. Terminals: xterm with its default resources (TERM=xterm) and with
# TERM=xterm-256color, rxvt-unicode (also in its own 16 colours), tmux inside xterm with its default TERM (screen)
# and with tmux-256color.
# Usage: bench/bench_colours.sh [BUILD_DIR] (default build).
set -u
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$SRC/build}
SWATCH=$BUILD/colour_swatch
for tool in Xvfb xterm urxvt tmux xdotool xwd convert python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
[ -x "$SWATCH" ] || { echo "needs $SWATCH (build first)" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-colours.XXXXXX")
XVFB_PID="" TERM_PID=""
cleanup() {
  [ -n "$TERM_PID" ] && kill "$TERM_PID" 2>/dev/null
  tmux -L "colours-$$" kill-server 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" 2>/dev/null &
XVFB_PID=$!
for ((i = 0; i < 200; i++)); do [ -s "$WORK/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$WORK/display")"

# shoot NAME COMMAND...: runs the terminal COMMAND (its title kestrova-colours), waits
# until the swatch is on the screen, and appends the 16 colours to $WORK/table.
shoot() {
  local name=$1 i window
  shift
  rm -f "$WORK/mode"
  LANG=C.UTF-8 "$@" &
  TERM_PID=$!
  window=$(xdotool search --sync --onlyvisible --name '^kestrova-colours$' | head -n 1)
  for ((i = 0; i < 200; i++)); do [ -s "$WORK/mode" ] && break; sleep 0.05; done
  eval "$(xdotool getwindowgeometry --shell "$window")"
  # Drawn once the white row (colour 15) is no longer the background.
  for ((i = 0; i < 100; i++)); do
    xwd -root -silent | convert xwd:- -depth 8 "rgb:$WORK/shot.rgb"
    python3 "$WORK/sample.py" "$WORK/shot.rgb" "$X" "$Y" "$WIDTH" "$HEIGHT" 16 >/dev/null && break
    sleep 0.1
  done
  printf '%s\t%s\t' "$name" "$(cat "$WORK/mode")" >>"$WORK/table"
  python3 "$WORK/sample.py" "$WORK/shot.rgb" "$X" "$Y" "$WIDTH" "$HEIGHT" all >>"$WORK/table"
  kill "$TERM_PID" 2>/dev/null
  wait "$TERM_PID" 2>/dev/null
  TERM_PID=""
}

# Colour N is row N + 2 of 25 (1-based); its centre is sampled in the middle column.
cat >"$WORK/sample.py" <<'PY'
import sys
path, x0, y0, w, h, which = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
data = open(path, 'rb').read()
width = 1024  # raw RGB rows of the whole screen
def pixel(x, y):
    i = (y * width + x) * 3
    return tuple(data[i:i + 3])
def colour(n):
    y = y0 + 2 + int((n + 1.5) * (h - 4) / 25)
    return pixel(x0 + w // 2, y)
if which != 'all':
    sys.exit(0 if colour(int(which) - 1) != pixel(x0 + w // 2, y0 + 2 + int(0.5 * (h - 4) / 25)) else 1)
print('\t'.join('%02x%02x%02x' % colour(n) for n in range(16)))
PY

XT=(xterm -geometry 80x25+0+0 -title kestrova-colours)
shoot "xterm, default resources" "${XT[@]}" -e "$SWATCH" "$WORK/mode"
shoot "xterm, TERM=xterm-256color" "${XT[@]}" -tn xterm-256color -e "$SWATCH" "$WORK/mode"
shoot "rxvt-unicode" urxvt -geometry 80x25+0+0 -title kestrova-colours -e "$SWATCH" "$WORK/mode"
shoot "rxvt-unicode, its own 16 colours" urxvt -geometry 80x25+0+0 -title kestrova-colours \
  -e "$SWATCH" "$WORK/mode" 16
TM=(tmux -L "colours-$$" -f /dev/null new-session "$SWATCH $WORK/mode")
shoot "tmux in xterm, default TERM" "${XT[@]}" -e "${TM[@]}"
tmux -L "colours-$$" kill-server 2>/dev/null
TM=(tmux -L "colours-$$" -f /dev/null new-session -e TERM=tmux-256color "$SWATCH $WORK/mode")
shoot "tmux in xterm, tmux-256color" "${XT[@]}" -e env TMUX_TMPDIR="$WORK" "${TM[@]}"

python3 - "$WORK/table" <<'PY'
import math, sys
vga = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
       0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]
names = ['black', 'blue', 'green', 'cyan', 'red', 'magenta', 'brown', 'light grey',
         'dark grey', 'light blue', 'light green', 'light cyan', 'light red',
         'light magenta', 'yellow', 'white']
rows = [line.rstrip('\n').split('\t') for line in open(sys.argv[1])]
def dist(a, b):
    return math.sqrt(sum(((a >> s & 255) - (b >> s & 255)) ** 2 for s in (16, 8, 0)))
print('The 16 PC colours on the screen (#RRGGBB) and their distance to VGA (Euclidean RGB)')
for name, mode, *cols in rows:
    print('\n%s, colour mode %s' % (name, mode))
    print('%-14s %8s %8s %6s' % ('colour', 'VGA', 'drawn', 'dist'))
    total = 0
    for n, c in enumerate(cols):
        d = dist(int(c, 16), vga[n]); total += d
        print('%-14s  #%06X  #%s %6.1f' % (names[n], vga[n], c.upper(), d))
    print('%-14s %17s %6.1f' % ('mean', '', total / 16))
PY
