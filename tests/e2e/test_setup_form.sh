#!/usr/bin/env bash
# The settings form in a real terminal: the first start opens it, F10 writes what was
# typed into the executable, Esc and Ctrl-C leave it as it was; in several terminals.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

TITLE="Kestrova v2.50 Config"
MARKER='*THIS_IS_TO_TEST_IF_I_AM_A_SMART_PROGRAMMER'

restart() { tmux -L "$SOCK" kill-server 2>/dev/null; sleep 0.1; }

# The offset of the settings block in a file: the copy of the marker nearest the end.
block_offset() {
  LC_ALL=C grep -obUaF -- "$MARKER" "$1" | tail -n 1 | cut -d: -f1
}
byte_at() { od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '; }
text_at() { dd if="$1" bs=1 skip="$2" count="$3" 2>/dev/null; }

# check_text FILE OFFSET WANT NAME: a text of the block, its length byte and characters.
check_text() {
  local len got
  len=$(byte_at "$1" "$2")
  got=$(text_at "$1" $(($2 + 1)) "$len")
  if [ "$len" = "${#3}" ] && [ "$got" = "$3" ]; then pass "$4 is '$3'"; else
    fail "$4: want '$3', got '$got' (length $len)"; fi
}
check_byte() {
  local got
  got=$(byte_at "$1" "$2")
  if [ "$got" = "$3" ]; then pass "$4 is $3"; else fail "$4: want $3, got $got"; fi
}

# Everything outside the block is as in the build.
check_rest_unchanged() {
  local off=$1 file=$2
  if cmp -s <(head -c "$off" "$BIN/kestrova") <(head -c "$off" "$file") &&
    cmp -s <(tail -c +$((off + 1115)) "$BIN/kestrova") <(tail -c +$((off + 1115)) "$file"); then
    pass "bytes outside the block unchanged"
  else
    fail "bytes outside the block changed"
  fi
}

start_form() {
  restart
  tmux_start 80 25 "$SCRATCH/kestrova"
  wait_for "$TITLE" 5
}

# Processor time of the waiting form, in clock ticks over two seconds.
idle_ticks() {
  local shell_pid pid before after
  shell_pid=$(tmux -L "$SOCK" display -p -t t '#{pane_pid}')
  pid=$(pgrep -P "$shell_pid" -x kestrova | head -n 1)
  [ -n "$pid" ] || { echo none; return; }
  before=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep 2
  after=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  echo $((after - before))
}

ORIGINAL_OFFSET=$(block_offset "$BIN/kestrova")
[ -n "$ORIGINAL_OFFSET" ] || { fail "no settings block in the build"; finish; }

# save_form TERM: type into a new build's form, save with F10, check the file.
save_form() {
  local term=$1 off file=$SCRATCH/kestrova
  echo "--- saving with TERM=$term"
  scratch_copy
  E2E_TERM=$term start_form || { fail "$term: the first start did not open the form"; return; }
  if [ "$(screen | grep -c "Shelvus Directory: C:\\\\Shelvus")" = 1 ]; then
    pass "$term: the form shows the new build's directory"
  else
    fail "$term: row 3 does not show C:\\Shelvus"
  fi
  if [ "$term" = tmux-256color ]; then
    # A form that polls in a loop would use most of the two seconds.
    local ticks
    ticks=$(idle_ticks)
    if [ "$ticks" != none ] && [ "$ticks" -le 10 ]; then
      pass "the waiting form uses no processor time ($ticks ticks)"
    else
      fail "the waiting form used $ticks clock ticks in 2 s"
    fi
  fi
  # Item 3: replace the directory, with a trailing backslash that saving removes.
  for _ in $(seq 10); do keys DC; done
  literal 'D:\SHELF\'
  keys Down Down
  # Item 5: append to the directory.
  keys End
  literal '\NEW'
  keys Down Down
  # Item 7: ZIP -> LHA.
  keys Space
  wait_for "Archive format: LHA" 5 || fail "$term: Space did not cycle the format"
  keys Enter
  # Item 9: switch SHELVUS.INI on, every 3 runs.
  keys Space
  literal '+++'
  wait_for "SHELVUS.INI? TRUE" 5 || fail "$term: Space did not switch the group on"
  wait_for "SHELVUS.INI  every 3 runs." 5 || fail "$term: '+' did not count up"
  keys F10
  wait_for "DONE!" 5 || { fail "$term: F10 did not save"; return; }
  [ "$(exit_code)" = 0 ] && pass "$term: exit code 0 after F10" || fail "$term: exit code after F10"

  off=$(block_offset "$file")
  if [ "$off" != "$ORIGINAL_OFFSET" ]; then fail "$term: block moved ($off)"; return; fi
  check_text "$file" $((off + 43)) 'D:\SHELF' "$term: ShelvusDir"
  check_text "$file" $((off + 299)) 'C:\Shelvus' "$term: CatalogDir"
  check_text "$file" $((off + 555)) 'G:\BackUp\NEW' "$term: BackupDir"
  check_text "$file" $((off + 811)) 'Kestro' "$term: BackupName"
  check_byte "$file" $((off + 1067)) 3 "$term: FormatIndex"
  check_byte "$file" $((off + 1068)) 1 "$term: SHELVUS.INI Enabled"
  check_byte "$file" $((off + 1069)) 3 "$term: SHELVUS.INI RunsLeft"
  check_byte "$file" $((off + 1071)) 3 "$term: SHELVUS.INI Every"
  check_byte "$file" $((off + 1113)) 1 "$term: Configured"
  check_rest_unchanged "$off" "$file"

  # The status screen shows the saved values.
  restart
  E2E_TERM=$term tmux_start 80 25 "$file D"
  if wait_for "Shelvus Dir:   D:\\SHELF" 5; then
    screen | grep -qF "Backup Dir:    G:\\BackUp\\NEW" && pass "$term: D shows BackupDir" ||
      fail "$term: D does not show BackupDir"
    screen | grep -qF "ARC format:    LHA" && pass "$term: D shows LHA" || fail "$term: D format"
    screen | grep -qF "Backup SHELVUS.INI:              TRUE" && pass "$term: D shows TRUE" ||
      fail "$term: D does not show the group on"
    keys Enter
  else
    fail "$term: kestrova D does not show the saved directory"
  fi
}

for term in tmux-256color screen-256color xterm-256color; do save_form "$term"; done

# Esc after changes keeps the executable as built; the next start opens the form again.
echo "--- Esc"
scratch_copy
start_form || fail "no form for Esc"
literal 'X:\'
keys Down Down Down Down Space Enter Space
literal '++'
keys Escape
if wait_for "USER ABORT!" 5; then
  [ "$(exit_code)" = 0 ] && pass "exit code 0 after Esc" || fail "exit code after Esc"
  cmp -s "$BIN/kestrova" "$SCRATCH/kestrova" && pass "Esc saved nothing" || fail "Esc changed the file"
else
  fail "Esc did not leave the form"
fi
start_form && pass "the next start opens the form again" || fail "no form after Esc"
keys Escape
wait_for "USER ABORT!" 5 >/dev/null

# Ctrl-C in the form: exit code 255, nothing saved.
echo "--- Ctrl-C"
scratch_copy
start_form || fail "no form for Ctrl-C"
literal 'Y:\'
keys Down Down Down Down Down Space
keys C-c
code=$(exit_code 5)
[ "$code" = 255 ] && pass "Ctrl-C ends with 255" || fail "Ctrl-C: exit code $code"
cmp -s "$BIN/kestrova" "$SCRATCH/kestrova" && pass "Ctrl-C saved nothing" || fail "Ctrl-C changed the file"

# Keys from a pipe decode as from the terminal; input that ends early saves nothing.
echo "--- keys from a pipe"
scratch_copy
out=$(printf 'P:\\\033[21~' | timeout 10 "$SCRATCH/kestrova" 2>&1)
code=$?
[ "$code" = 0 ] && pass "piped F10: exit code 0" || fail "piped F10: exit code $code"
grep -qF "DONE!" <<<"$out" && pass "piped F10: DONE!" || fail "piped F10 output: $out"
off=$(block_offset "$SCRATCH/kestrova")
[ -n "$off" ] && check_text "$SCRATCH/kestrova" $((off + 43)) 'P:\C:\Shelvus' "piped ShelvusDir"
check_byte "$SCRATCH/kestrova" $((off + 1113)) 1 "piped Configured"

scratch_copy
out=$(printf 'Q:\\' | timeout 10 "$SCRATCH/kestrova" 2>&1)
code=$?
if [ "$code" = 124 ]; then
  fail "the form hangs when its input ends"
elif [ "$code" = 0 ]; then
  fail "input ended in the form, yet the exit code is 0"
else
  pass "input ended in the form: exit code $code"
fi
grep -qF "DONE!" <<<"$out" && fail "input ended, yet the form saved"
cmp -s "$BIN/kestrova" "$SCRATCH/kestrova" && pass "early end of input saved nothing" ||
  fail "early end of input changed the file"

finish
