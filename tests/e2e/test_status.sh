# The status screen in a real terminal: "kestrova D" and "kestrova d" draw the new build's
# settings in the right places and colours, a letter ends it and reaches the shell, the
# screen stays after the program ends, and without a terminal the screen comes out as text.
. "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8

SHADE='░'
# One row of the expected screen: the shade, the frame in columns 13 and 68 (rows 2-24),
# and TEXT from column 16.
repeat() { local s="" i; for ((i = 0; i < $2; i++)); do s+=$1; done; printf '%s' "$s"; }
expected_row() {
  local row=$1 text=${2:-} line
  case $row in
    1 | 25) line=$(repeat "$SHADE" 80) ;;
    2) line="$(repeat "$SHADE" 12)╔$(repeat ═ 54)╗$(repeat "$SHADE" 12)" ;;
    24) line="$(repeat "$SHADE" 12)╚$(repeat ═ 54)╝$(repeat "$SHADE" 12)" ;;
    *) line="$(repeat "$SHADE" 12)║$(repeat "$SHADE" 54)║$(repeat "$SHADE" 12)" ;;
  esac
  [ -n "$text" ] && line="${line:0:15}$text${line:$((15 + ${#text}))}"
  printf '%s\n' "$line"
}
ROW_TEXT=(
  [5]='Shelvus Dir:   C:\Shelvus'
  [6]='Catalog Dir:   C:\Shelvus'
  [7]='Backup Dir:    G:\BackUp'
  [8]='Back Filename: Kestro'
  [9]='ARC format:    ZIP'
  [10]='Backup SHELVUS.INI:              FALSE'
  [11]='Runs left to backup SHELVUS.INI: 0'
  [12]='Backup SHELVUS.INI every:        0'
  [13]='Backup SHELVUS.CAT:              FALSE'
  [14]='Runs left to backup SHELVUS.CAT: 0'
  [15]='Backup SHELVUS.CAT every:        0'
  [16]='Backup *.MAC:                    FALSE'
  [17]='Runs left to backup *.MAC:       0'
  [18]='Backup *.MAC every:              0'
  [19]='Backup *.LOG:                    FALSE'
  [20]='Runs left to backup *.LOG:       0'
  [21]='Backup *.LOG every:              0'
)
expected_screen() {
  local r
  for ((r = 1; r <= 25; r++)); do expected_row "$r" "${ROW_TEXT[$r]:-}"; done
}
# The foreground colour of each cell, one hex digit a cell: shade 8, frame 3, text 7.
expected_colours() {
  local r line text
  for ((r = 1; r <= 25; r++)); do
    line=$(expected_row "$r")
    line=${line//$SHADE/8}
    line=${line//[╔╗╚╝═║]/3}
    text=${ROW_TEXT[$r]:-}
    [ -n "$text" ] && line="${line:0:15}$(repeat 7 ${#text})${line:$((15 + ${#text}))}"
    printf '%s\n' "$line"
  done
}

# The PC colour (0-15) of an SGR colour: 30-37/90-97, 38;5;N, 38;2;R;G;B with the
# VGA palette; bold brightens 30-37.
VGA=(0,0,0 0,0,170 0,170,0 0,170,170 170,0,0 170,0,170 170,85,0 170,170,170
     85,85,85 85,85,255 85,255,85 85,255,255 255,85,85 255,85,255 255,255,85 255,255,255)
ANSI_TO_PC=(0 4 2 6 1 5 3 7)
HEX=(0 1 2 3 4 5 6 7 8 9 a b c d e f)
rgb_to_pc() { local i; for i in "${!VGA[@]}"; do [ "${VGA[$i]}" = "$1" ] && { echo "$i"; return; }; done; echo '?'; }
ansi_to_pc() { echo "${ANSI_TO_PC[$1]}"; }
# The 256-colour palette entries nearest the VGA colours: cube 16 + 36 r + 6 g + b with
# levels 0, 95, 135, 175, 215, 255, greys 232 + n at 8 + 10 n.
NEAREST_256=(16 19 34 37 124 127 130 248 240 63 83 87 203 207 227 231)
palette_to_pc() { local i; for i in "${!NEAREST_256[@]}"; do [ "${NEAREST_256[$i]}" = "$1" ] && { echo "$i"; return; }; done; echo '?'; }
# Decodes capture-pane -e output into rows of foreground and background digits (hex),
# "F:" and "B:" lines; the SGR state carries over from row to row as tmux writes it.
decode_colours() {
  local fg=7 bg=0 bold=0 line i ch params p
  while IFS= read -r line; do
    local frow="" brow=""
    i=0
    while ((i < ${#line})); do
      ch=${line:i:1}
      if [ "$ch" = $'\e' ] && [ "${line:i+1:1}" = "[" ]; then
        params=${line:i+2}
        params=${params%%m*}
        i=$((i + 3 + ${#params}))
        IFS=';' read -r -a p <<<"${params:-0}"
        local k=0
        while ((k < ${#p[@]})); do
          local n=${p[k]:-0}
          case $n in
            0) fg=7 bg=0 bold=0 ;;
            1) bold=1 ;;
            22) bold=0 ;;
            3[0-7]) fg=$(ansi_to_pc $((n - 30))) ;;
            39) fg=7 ;;
            9[0-7]) fg=$(($(ansi_to_pc $((n - 90))) + 8)) ;;
            4[0-7]) bg=$(ansi_to_pc $((n - 40))) ;;
            49) bg=0 ;;
            10[0-7]) bg=$(($(ansi_to_pc $((n - 100))) + 8)) ;;
            38 | 48)
              local v
              if [ "${p[k + 1]:-}" = 5 ]; then
                v=${p[k + 2]:-0}
                if ((v < 16)); then
                  v=$( ((v < 8)) && ansi_to_pc "$v" || echo $(($(ansi_to_pc $((v - 8))) + 8)))
                else
                  v=$(palette_to_pc "$v")
                fi
                k=$((k + 2))
              else
                v=$(rgb_to_pc "${p[k + 2]:-0},${p[k + 3]:-0},${p[k + 4]:-0}")
                k=$((k + 4))
              fi
              if [ "$n" = 38 ]; then fg=$v; else bg=$v; fi
              ;;
          esac
          k=$((k + 1))
        done
        continue
      fi
      local f=$fg
      ((bold && f < 8)) && f=$((f + 8))
      frow+=${HEX[$f]:-?}
      brow+=${HEX[$bg]:-?}
      i=$((i + 1))
    done
    echo "F:$frow"
    echo "B:$brow"
  done
}

RUNS=0
start_status() {  # start_status WORD: a fresh terminal running "kestrova WORD"
  # A new server each time: a server that is still going away would take the new session.
  tmux -L "$SOCK" kill-server 2>/dev/null
  SOCK="kestrova-e2e-$$-$((++RUNS))"
  tmux_start 80 30 "cd '$SCRATCH' && ./kestrova $1"
}

scratch_copy
cp "$SCRATCH/kestrova" "$SCRATCH/kestrova.orig"
EXPECTED=$(expected_screen)

start_status D
wait_for "Back Filename: Kestro" 5 >/dev/null && screen | grep -qF '╔' ||
  fail "D draws the status screen"

check_status_screen() {  # check_status_screen WORD
  local word=$1 shown
  shown=$(screen | head -n 25)
  if [ "$shown" = "$EXPECTED" ]; then pass "$word: the layout"; else
    fail "$word: the layout"
    diff <(echo "$EXPECTED") <(echo "$shown") | head -n 20
  fi
  local colours
  colours=$(screen_colours | head -n 25 | decode_colours)
  if [ "$(grep '^F:' <<<"$colours" | cut -c3-)" = "$(expected_colours)" ]; then
    pass "$word: foreground colours"
  else
    fail "$word: foreground colours"
    diff <(expected_colours) <(grep '^F:' <<<"$colours" | cut -c3-) | head -n 10
  fi
  if ! grep '^B:' <<<"$colours" | cut -c3- | grep -q '[^0]'; then pass "$word: black background"
  else fail "$word: black background"; fi
  if [ "$(cursor | cut -d, -f3)" = 0 ]; then
    pass "$word: cursor hidden while waiting"
  else fail "$word: cursor hidden while waiting ($(cursor))"; fi
}

check_status_screen D
literal "x"
code=$(exit_code)
[ "$code" = 0 ] && pass "a letter ends it with exit code 0" || fail "exit code $code"
sleep 0.3
after=$(screen)
if [ "$(head -n 20 <<<"$after")" = "$(head -n 20 <<<"$EXPECTED")" ] &&
  [ "$(sed -n 21p <<<"$after" | cut -c1-50)" = "$(sed -n 21p <<<"$EXPECTED" | cut -c1-50)" ]; then
  pass "the status screen stays after the program ends"
else
  fail "the status screen stays after the program ends"
  echo "$after"
fi
# The shell's prompt is written over the screen left behind: "$ x" begins its line.
if grep -q '^\$ x' <<<"$after"; then pass "the letter reaches the shell's prompt"; else
  fail "the letter reaches the shell's prompt"
  echo "$after" | tail -n 8
fi
[ "$(cursor | cut -d, -f3)" = 1 ] && pass "cursor visible after exit" || fail "cursor after exit: $(cursor)"
cmp -s "$SCRATCH/kestrova" "$SCRATCH/kestrova.orig" && pass "D saves nothing" || fail "D changed the program file"

start_status d
if wait_for "Back Filename: Kestro" 5 >/dev/null; then check_status_screen d; else fail "d: no status screen"; fi
literal "q"
code=$(exit_code)
[ "$code" = 0 ] && pass "d: exit code 0" || fail "d: exit code $code"

# No terminal: the screen comes out as text, and the end of input ends the wait.
text=$(cd "$SCRATCH" && set -o pipefail && timeout 10 ./kestrova D </dev/null | cat)
status=$?
if [ "$text" = "$EXPECTED" ]; then pass "without a terminal: the screen as text"; else
  fail "without a terminal: the screen as text (status $status)"
  diff <(echo "$EXPECTED") <(echo "$text") | head -n 20
fi
[ "$status" != 124 ] && pass "without a terminal: it ends" || fail "without a terminal: it hangs"

finish
