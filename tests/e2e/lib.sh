# Shared helpers for the whole-program tests: a private tmux server, a scratch copy of
# the executables (the program rewrites itself), keys in, screen out.
set -u
BIN=${KESTROVA_BINARY_DIR:?set KESTROVA_BINARY_DIR to the build directory}
SRC=${KESTROVA_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 0; }

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-e2e.XXXXXX")
SOCK="kestrova-e2e-$$"
cleanup() {
  tmux -L "$SOCK" kill-server 2>/dev/null
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
pass() { echo "ok: $*"; }
finish() {
  if [ "$FAILS" -ne 0 ]; then echo "$FAILS check(s) failed"; exit 1; fi
  echo "all checks passed"
}

# A fresh copy of the executables in the scratch directory: $SCRATCH/kestrova.
scratch_copy() {
  cp "$BIN/kestrova" "$BIN/kestrova-cmd" "$SCRATCH/"
}

# tmux_start COLUMNS ROWS COMMAND...: a shell in a new window of that size, with a
# plain prompt; COMMAND is typed into it. The shell prints "EXIT:<code>" afterwards.
tmux_start() {
  local cols=$1 rows=$2
  shift 2
  tmux -L "$SOCK" -f /dev/null new-session -d -s t -x "$cols" -y "$rows" \
    "env PS1='$ ' TERM=${E2E_TERM:-tmux-256color} ${E2E_ENV:-} bash --norc --noprofile -i"
  tmux -L "$SOCK" set -g status off
  tmux -L "$SOCK" resize-window -t t -x "$cols" -y "$rows" 2>/dev/null
  sleep 0.2
  tmux -L "$SOCK" send-keys -t t -l "$*; echo EXIT:\$?"
  tmux -L "$SOCK" send-keys -t t Enter
}

keys() { tmux -L "$SOCK" send-keys -t t "$@"; }
literal() { tmux -L "$SOCK" send-keys -t t -l "$@"; }
screen() { tmux -L "$SOCK" capture-pane -p -t t "$@"; }
screen_colours() { tmux -L "$SOCK" capture-pane -p -e -t t "$@"; }
cursor() { tmux -L "$SOCK" display -p -t t '#{cursor_x},#{cursor_y},#{cursor_flag}'; }

# wait_for TEXT [SECONDS]: until the screen shows TEXT.
wait_for() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    screen | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  echo "--- screen while waiting for: $text"
  screen
  return 1
}

# exit_code [SECONDS]: the exit code the shell printed, or "none".
exit_code() {
  local limit=${1:-10} i code
  for ((i = 0; i < limit * 20; i++)); do
    code=$(screen -S -200 | grep -o 'EXIT:[0-9]*' | tail -n 1)
    if [ -n "$code" ]; then echo "${code#EXIT:}"; return 0; fi
    sleep 0.05
  done
  echo none
}
