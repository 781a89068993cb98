#!/bin/bash
# The emulated screen in a UTF-8 terminal: frame and shade glyphs, code page 437, the
# 16 colours in PC order on every background, blink, the cursor; true colour, 256- and
# 8-colour terminals, NO_COLOR, a terminal without colours, and TERM=dumb.
. "$(dirname "$0")/lib.sh"
DEMO="$BIN/drawdemo"

# PC colour number -> ANSI colour number.
ansi=(0 4 2 6 1 5 3 7)

start_demo() { # COLUMNS ROWS ARGS...
  local cols=$1 rows=$2
  shift 2
  tmux_start "$cols" "$rows" "$DEMO $*"
  wait_for "Press a key" || fail "drawdemo did not draw"
}

E2E_TERM=xterm-16color E2E_ENV="LANG=C.UTF-8 LC_ALL=C.UTF-8"
start_demo 80 25

row1=$(screen_row 1)
[[ $row1 == ╔═* && $row1 == *═╗ && $row1 == *╡Draw\ demo╞* ]] && pass "top frame" || fail "top frame: $row1"
row25=$(screen_row 25)
[ "$row25" = "╚$(printf '═%.0s' {1..78})╝" ] && pass "bottom frame" || fail "bottom frame: $row25"
row2=$(screen_row 2)
[ "$row2" = "║$(printf '░%.0s' {1..78})║" ] && pass "shade inside the frame" || fail "shade: $row2"
[ "$(cell_style 2 2)" = "fg=90 bg=40" ] && pass "shade in dark grey" || fail "shade style: $(cell_style 2 2)"
[ "$(cell_style 1 1)" = "fg=97 bg=40" ] && pass "frame in white" || fail "frame style: $(cell_style 1 1)"

# The code page, 32 characters a row from column 5 of rows 15-22.
expect=(" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
  ' !"#$%&'"'"'()*+,-./0123456789:;<=>?'
  '@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\]^_'
  '`abcdefghijklmnopqrstuvwxyz{|}~⌂'
  "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
  "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
  "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
  "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■$(printf '\xc2\xa0')") # the last: no-break space
for k in 0 1 2 3 4 5 6 7; do
  got=$(screen_cut $((15 + k)) 5 32)
  [ "$got" = "${expect[$k]}" ] && pass "code page row $k" || fail "code page row $k: '$got' != '${expect[$k]}'"
done

# Rows 4-11: background 0-7; column 5+4k: foreground k.
bad=0
for bg in 0 1 2 3 4 5 6 7; do
  for fg in $(seq 0 15); do
    if [ "$fg" -lt 8 ]; then f=$((30 + ${ansi[$fg]})); else f=$((90 + ${ansi[$((fg - 8))]})); fi
    want="fg=$f bg=$((40 + ${ansi[$bg]}))"
    got=$(cell_style $((4 + bg)) $((5 + 4 * fg)))
    [ "$got" = "$want" ] || { fail "colour $fg on $bg: $got, want $want"; bad=1; }
  done
done
[ $bad = 0 ] && pass "16 colours on 8 backgrounds in PC order"
[ "$(cell_style 13 5)" = "fg=93 bg=40 blink" ] && pass "blinking yellow cell" || fail "blink: $(cell_style 13 5)"
[ "$(cell_style 14 17)" = "fg=93 bg=40 blink" ] && pass "blinking console text" || fail "console blink: $(cell_style 14 17)"
[ "$(cell_style 15 6)" = "fg=97 bg=44" ] && pass "white on blue" || fail "white on blue: $(cell_style 15 6)"
[ "$(cursor)" = "16,22,1" ] && pass "cursor at the PC cursor" || fail "cursor: $(cursor)"
keys x
[ "$(exit_code)" = 0 ] && pass "ends with 0 after a key" || fail "exit code after a key"
[[ $(screen_row 24) == "║░░░Key 120"* ]] && pass "key read as x" || fail "key: $(screen_row 24)"
[ "$(cursor | cut -d, -f3)" = 1 ] && pass "cursor visible after exit" || fail "cursor after exit: $(cursor)"
tmux_stop

# A hidden cursor; true colour gives the exact VGA colours.
E2E_TERM=tmux-256color E2E_ENV="LANG=C.UTF-8 COLORTERM=truecolor"
start_demo 80 25 --hide-cursor
[ "$(cursor | cut -d, -f3)" = 0 ] && pass "cursor hidden" || fail "hidden cursor: $(cursor)"
[ "$(cell_style 4 9)" = "fg=38;2;0;0;170 bg=48;2;0;0;0" ] && pass "true colour blue" || fail "true colour blue: $(cell_style 4 9)"
[ "$(cell_style 4 29)" = "fg=38;2;170;85;0 bg=48;2;0;0;0" ] && pass "true colour brown" || fail "true colour brown: $(cell_style 4 29)"
[ "$(cell_style 5 61)" = "fg=38;2;255;255;85 bg=48;2;0;0;170" ] && pass "true colour yellow on blue" || fail "true colour yellow: $(cell_style 5 61)"
keys x
[ "$(exit_code)" = 0 ] || fail "exit code, hidden cursor"
[ "$(cursor | cut -d, -f3)" = 1 ] && pass "cursor shown again at exit" || fail "cursor at exit: $(cursor)"
tmux_stop

# A terminal of 8 colours shows the bright ones bold.
E2E_TERM=xterm E2E_ENV="LANG=C.UTF-8"
start_demo 80 25
[ "$(cell_style 4 41)" = "fg=34 bg=40 bold" ] && pass "8 colours: light blue is bold blue" || fail "8 colours light blue: $(cell_style 4 41)"
[ "$(cell_style 4 9)" = "fg=34 bg=40" ] && pass "8 colours: blue is not bold" || fail "8 colours blue: $(cell_style 4 9)"
keys x
exit_code >/dev/null
tmux_stop

# 256 colours without true colour: the palette entries nearest VGA, so light blue is
# entry 63 (#5F5FFF), not the pure blue many terminals show for colour 12.
E2E_TERM=tmux-256color E2E_ENV="LANG=C.UTF-8"
start_demo 80 25
[ "$(cell_style 4 41)" = "fg=38;5;63 bg=48;5;16" ] && pass "256 colours: light blue is entry 63" ||
  fail "256 colours light blue: $(cell_style 4 41)"
[ "$(cell_style 5 29)" = "fg=38;5;130 bg=48;5;19" ] && pass "256 colours: brown on blue" ||
  fail "256 colours brown on blue: $(cell_style 5 29)"
keys x
exit_code >/dev/null
tmux_stop

# No colour codes for NO_COLOR, nor for a terminal whose entry has no colours: the
# bright colours bold, the highlighted cells reverse, blink kept.
for setting in "NO_COLOR=1:tmux-256color" "NO_COLOR=:vt100" ; do
  nocolour=${setting%%:*} E2E_TERM=${setting#*:}
  E2E_ENV="LANG=C.UTF-8 $nocolour"
  start_demo 80 25
  # (39 and 49, the default colours, are how tmux writes a plain cell.)
  codes=$(screen_colours | grep -oE $'\e\[[0-9;]*m' | grep -cE '\[([0-9;]*;)?(3[0-8]|4[0-8]|9[0-7]|10[0-7])(;|m)')
  [ "$codes" = 0 ] && pass "$nocolour TERM=$E2E_TERM: no colour codes" ||
    fail "$nocolour TERM=$E2E_TERM: $codes colour codes"
  [[ "$(cell_style 13 5)" == *blink ]] && pass "$nocolour TERM=$E2E_TERM: blink kept" ||
    fail "$nocolour TERM=$E2E_TERM: blink: $(cell_style 13 5)"
  [[ "$(cell_style 4 45)" == *bold* ]] && pass "$nocolour TERM=$E2E_TERM: bright as bold" ||
    fail "$nocolour TERM=$E2E_TERM: light green: $(cell_style 4 45)"
  keys x
  [ "$(exit_code)" = 0 ] || fail "$nocolour TERM=$E2E_TERM: exit code"
  tmux_stop
done

# TERM=dumb: not a single escape sequence, the plain text at the end instead.
E2E_TERM=dumb E2E_ENV="LANG=C.UTF-8"
# What the program writes is recorded on a terminal of its own.
tmux_start 80 30 "script -qfec $DEMO $SCRATCH/dumb.out"
sleep 0.5
keys x
[ "$(exit_code)" = 0 ] || fail "TERM=dumb: exit code"
if grep -q $'\e' "$SCRATCH/dumb.out"; then fail "TERM=dumb: escape sequences sent"
else pass "TERM=dumb: no escape sequences"; fi
grep -q "Draw demo" "$SCRATCH/dumb.out" && pass "TERM=dumb: the screen as plain text" ||
  fail "TERM=dumb: no text"
tmux_stop

# An unknown terminal gets plain ANSI and still works.
E2E_TERM=no-such-terminal E2E_ENV="LANG=C.UTF-8"
start_demo 80 25
[[ $(screen_row 1) == ╔═*╗ ]] && pass "unknown TERM draws" || fail "unknown TERM: $(screen_row 1)"
[ "$(cell_style 4 13)" = "fg=32 bg=40" ] && pass "unknown TERM colours" || fail "unknown TERM colour: $(cell_style 4 13)"
keys x
[ "$(exit_code)" = 0 ] || fail "exit code, unknown TERM"
finish
