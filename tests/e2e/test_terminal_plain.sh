#!/bin/bash
# Standard output not a terminal: no escape sequence, the final screen as plain text
# lines at exit; keys from a pipe; end of input never hangs. Standard input a terminal
# with standard output a pipe: raw keys all the same.
. "$(dirname "$0")/lib.sh"
DEMO="$BIN/drawdemo"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
out="$SCRATCH/out" err="$SCRATCH/err"

rep() { local i s=""; for ((i = 0; i < $2; i++)); do s+=$1; done; printf '%s' "$s"; }
no_escapes() { ! LC_ALL=C grep -q $'\x1b' "$1"; }

# End of input while waiting for a key: the message on standard error, exit code 1.
timeout 10 "$DEMO" </dev/null >"$out" 2>"$err"
code=$?
[ $code = 1 ] && pass "end of input: exit code 1" || fail "end of input: exit code $code"
[ "$(cat "$err")" = "kestrova: Input ended while waiting for a key; nothing was saved." ] && pass "end of input: message" ||
  fail "end of input: stderr: $(cat "$err")"
no_escapes "$out" && pass "no escape sequences" || fail "escape sequences in plain output"
[ "$(wc -l <"$out")" = 25 ] && pass "25 lines" || fail "$(wc -l <"$out") lines"
[ "$(sed -n 1p "$out")" = "╔$(rep ═ 33)╡Draw demo╞$(rep ═ 34)╗" ] && pass "frame as text" || fail "line 1: $(sed -n 1p "$out")"
[[ $(sed -n 23p "$out") == "║░░░Press a key░░"* ]] && ! grep -q "Input ended" "$out" &&
  pass "message said once, not again on the final screen" || fail "line 23: $(sed -n 23p "$out")"

# A wait for a key that only looks ends at the end of input; the program goes on.
timeout 10 "$DEMO" --wait-available </dev/null >"$out" 2>"$err"
code=$?
[ $code = 0 ] && pass "end of input ends a wait" || fail "wait at end of input: exit code $code"

# Trailing blanks trimmed, blank lines kept.
printf 'q' | timeout 10 "$DEMO" --hello >"$out" 2>"$err"
code=$?
[ $code = 0 ] && pass "key from a pipe" || fail "key from a pipe: exit code $code"
if [ "$(sed -n 2p "$out")" = "  Hello" ] && [ -z "$(sed -n 1p "$out")" ] && [ "$(wc -l <"$out")" = 25 ] &&
  [ "$(grep -c . "$out")" = 2 ]; then
  pass "trailing blanks trimmed"
else
  fail "plain lines:"; cat -A "$out"
fi
grep -q "Key 113" "$out" && pass "pipe key read as q" || fail "pipe key: $(cat "$out")"

# ASCII under LANG=C.
LANG=C LC_ALL=C timeout 10 "$DEMO" </dev/null >"$out" 2>/dev/null
[ "$(sed -n 1p "$out")" = "+$(rep = 33)+Draw demo+$(rep = 34)+" ] && pass "LANG=C: ASCII frame" || fail "LANG=C: $(sed -n 1p "$out")"
LC_ALL=C grep -q $'[\x80-\xff]' "$out" && fail "LANG=C: bytes beyond ASCII" || pass "LANG=C: ASCII only"

# Keys from the terminal, screen into a pipe: raw mode, Ctrl-C is a break.
tmux_start 80 25 "$DEMO --beep >$out"
wait_raw || fail "terminal keys: never raw"
keys z
[ "$(exit_code)" = 0 ] && pass "terminal keys, piped screen: a key ends it" || fail "terminal keys: exit code"
grep -q "Key 122" "$out" && pass "terminal keys: z read without Enter" || fail "terminal keys: $(grep Key "$out")"
no_escapes "$out" && pass "terminal keys: no escape sequences in the pipe" || fail "terminal keys: escapes in the pipe"
LC_ALL=C grep -q $'\a' "$out" && fail "terminal keys: a bell in the pipe" || pass "terminal keys: no bell in the pipe"
terminal_cooked && pass "terminal keys: cooked mode after" || fail "terminal keys: terminal left raw"
tmux_stop
tmux_start 80 25 "$DEMO >$out"
wait_raw || fail "terminal keys: never raw"
keys C-c
[ "$(exit_code)" = 255 ] && pass "terminal keys, piped screen: Ctrl-C is a break" || fail "terminal keys: Ctrl-C"
grep -q "Press a key░^C" "$out" && pass "terminal keys: ^C on the final screen" || fail "no ^C: $(grep Press "$out")"
finish
