# Shared helpers for the whole-program tests: a private tmux server, a scratch copy of
# the executables (the program rewrites itself), keys in, screen out.
set -u
BIN=${KESTROVA_BINARY_DIR:?set KESTROVA_BINARY_DIR to the build directory}
SRC=${KESTROVA_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 77; }

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-e2e.XXXXXX")
# kestrova-cmd keeps archive listings in the user's private directory: the tests' own.
mkdir -m 700 "$SCRATCH/run" && export XDG_RUNTIME_DIR=$SCRATCH/run
SOCK="kestrova-e2e-$$"
MOUNTS=()
cleanup() {
  tmux -L "$SOCK" kill-server 2>/dev/null
  local m
  for m in "${MOUNTS[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; done
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

FAILS=0
CHECKS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); CHECKS=$((CHECKS + 1)); }
pass() { echo "ok: $*"; CHECKS=$((CHECKS + 1)); }
# A script in which no check ran tested nothing: ctest counts it as skipped (77).
finish() {
  if [ "$FAILS" -ne 0 ]; then echo "$FAILS check(s) failed"; exit 1; fi
  if [ "$CHECKS" -eq 0 ]; then echo "SKIP: no check ran"; exit 77; fi
  echo "all checks passed"
}

# have PROGRAM [WHAT]: true when PROGRAM is on the PATH; else says that WHAT (default:
# PROGRAM's checks) is skipped. The archivers tools/install-deps.sh installs are there in
# CI (KESTROVA_CI set): one missing there fails instead.
have() {
  command -v "$1" >/dev/null && return 0
  if [ -n "${KESTROVA_CI:-}" ] && [[ " zip unzip arj arc lha " == *" $1 "* ]]; then
    fail "${2:-$1}: $1 is not installed, though CI installs it"
  else
    echo "SKIP: ${2:-$1}: $1 is not installed"
  fi
  return 1
}

# cmd_drives: kestrova-cmd's steps as the backup run gives them: drive C is $D/C with
# C:\Shelvus, drive G is $D/G with G:\BackUp (that is $B); $D is $SCRATCH/d and $CMD the
# interpreter.
cmd_drives() {
  D=$SCRATCH/d
  B=$D/G/BackUp
  CMD=$BIN/kestrova-cmd
  mkdir -p "$D/C/Shelvus" "$B"
  export KESTROVA_DRIVE_C=$D/C KESTROVA_DRIVE_G=$D/G
}

# fat_drive DIR KB: a FAT file system (no hard links) of KB kilobytes, made by mkfs.vfat
# in an image in the scratch directory and mounted on DIR: by the kernel over a loop
# device, else by fusefat. False, saying why, when neither can mount it (not root, no
# loop devices, no driver). Unmounted on exit.
fat_drive() {
  local dir=$1 image=$SCRATCH/fat.$RANDOM.img
  command -v mkfs.vfat >/dev/null || { echo "SKIP: mkfs.vfat (dosfstools) is not installed"; return 1; }
  [ "$(id -u)" = 0 ] || { echo "SKIP: mounting a FAT image needs root"; return 1; }
  mkdir -p "$dir" && truncate -s "${2}K" "$image" && mkfs.vfat "$image" >/dev/null || return 1
  if mount -o loop "$image" "$dir" 2>/dev/null; then
    :
  elif command -v fusefat >/dev/null && [ -c /dev/fuse ] && fusefat -o rw+ "$image" "$dir" >/dev/null 2>&1 &&
    mountpoint -q "$dir"; then
    :
  else
    echo "SKIP: cannot mount a FAT image here (no loop device or vfat driver, no fusefat)"
    return 1
  fi
  MOUNTS+=("$dir")
}

# tmpfs_drive DIR SIZE: a tmpfs of SIZE (as mount's size=) on DIR; false, saying why,
# when it cannot be mounted. Unmounted on exit.
tmpfs_drive() {
  mkdir -p "$1"
  mount -t tmpfs -o "size=$2" tmpfs "$1" 2>/dev/null || { echo "SKIP: cannot mount a tmpfs here"; return 1; }
  MOUNTS+=("$1")
}

# in_dir DIR: what DIR holds, one name a line, but for the archives' lock files
# (.NAME.kestrova.lock), which stay.
in_dir() { ls -A "$1" | grep -v '^\..*\.kestrova\.lock$'; }

# stored FORMAT ARCHIVE: the names the archive holds, sorted, one a line, as its own
# lister shows them (arc: without their directories).
stored() {
  case $1 in
    zip) unzip -Z1 "$2" ;;
    arj) arj v "$2" | sed -n 's/^[0-9][0-9]*) //p' ;;
    arc) arc l "$2" | awk '/^=+ /{on=1; next} /^ +=+/{on=0} on {print $1}' ;;
    # (lhasa lists an upper-case name in lower case, as stored by DOS; lha shows it.)
    lha) lha l "$2" | awk '/^-+ -+/{on=!on; next} on {print $NF}' ;;
    rar) rar lb "$2" ;;
  esac | LC_ALL=C sort
}

# tested FORMAT ARCHIVE: the archiver's own test of the whole archive; its output in
# $SCRATCH/tester.
tested() {
  case $1 in
    zip) unzip -tq "$2" ;;
    arj) arj t "$2" ;;
    lha) lha t "$2" ;;
    arc) arc t "$2" ;;
  esac >"$SCRATCH/tester" 2>&1
}

# tested_generation FORMAT FILE: tested, for a generation (arc opens only 8.3 names, so
# through a short link).
tested_generation() {
  ln -sf "$2" "$SCRATCH/GEN.${2##*.}"
  tested "$1" "$SCRATCH/GEN.${2##*.}"
}

# stand_in DIR NAME BODY: a shell script NAME in DIR running BODY; in it $REAL is the
# program NAME on the PATH (empty when there is none).
stand_in() {
  mkdir -p "$1"
  printf '#!/bin/sh\nREAL=%q\n%s\n' "$(command -v "$2")" "$3" >"$1/$2"
  chmod +x "$1/$2"
}

# A fresh copy of the executables in the scratch directory: $SCRATCH/kestrova.
scratch_copy() {
  cp "$BIN/kestrova" "$BIN/kestrova-cmd" "$SCRATCH/"
}

# catalog_drive: drive C is $SCRATCH/drive-c, and the default catalog directory
# C:\Shelvus there holds a catalog file (a run that finds none fails). Prints the
# variable that maps the drive, for E2E_ENV.
catalog_drive() {
  mkdir -p "$SCRATCH/drive-c/Shelvus"
  echo catalog >"$SCRATCH/drive-c/Shelvus/CAT1.DTA"
  echo "KESTROVA_DRIVE_C=$SCRATCH/drive-c"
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

# eventually SECONDS COMMAND...: runs COMMAND until it succeeds, for up to SECONDS; its
# status is the last run's. For checks on a screen that tmux may still be drawing.
eventually() {
  local limit=$1 i
  shift
  for ((i = 0; i < limit * 20; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  "$@"
}

# wait_raw [SECONDS]: until the program has taken the pane's terminal (raw mode), so that
# keys sent from now on reach it as a terminal sends them.
wait_raw() {
  local tty
  tty=$(tmux -L "$SOCK" display -p -t t '#{pane_tty}')
  eventually "${1:-10}" sh -c 'stty -a -F "$1" 2>/dev/null | grep -qw -- -icanon' raw "$tty"
}

# exit_code [SECONDS]: the exit code the shell printed, or "none".
exit_code() {
  local limit=${1:-10} i code
  for ((i = 0; i < limit * 20; i++)); do
    code=$(screen -S -200 | grep -o 'EXIT:[0-9][0-9]*' | tail -n 1)
    if [ -n "$code" ]; then echo "${code#EXIT:}"; return 0; fi
    sleep 0.05
  done
  echo none
}

# cell_style ROW COL: the style of one cell of the screen (1-based), from capture-pane
# -e, as "fg=F bg=B" plus " bold" and " blink" when set. F and B are SGR colours as
# tmux reports them (34, 94, 38;2;0;0;170, "default").
cell_style() {
  screen_colours | perl -CS -e '
    my ($row, $col) = @ARGV; my $n = 0;
    # tmux writes only what changes from the cell before, across line ends too.
    my ($fg, $bg, $bold, $blink) = ("default", "default", 0, 0);
    while (my $line = <STDIN>) {
      $n++;
      chomp $line;
      my $c = 0;
      while (length $line) {
        if ($line =~ s/^\e\[([0-9;]*)m//) {
          my @p = split /;/, ($1 eq "" ? "0" : $1);
          while (@p) {
            my $v = shift @p;
            if ($v == 0) { ($fg, $bg, $bold, $blink) = ("default", "default", 0, 0) }
            elsif ($v == 1) { $bold = 1 } elsif ($v == 22) { $bold = 0 }
            elsif ($v == 5) { $blink = 1 } elsif ($v == 25) { $blink = 0 }
            elsif ($v == 38 || $v == 48) {
              my $k = shift @p;
              my $s = "$v;$k;" . ($k == 5 ? shift @p : join ";", splice @p, 0, 3);
              if ($v == 38) { $fg = $s } else { $bg = $s } }
            elsif ($v == 39) { $fg = "default" } elsif ($v == 49) { $bg = "default" }
            elsif (($v >= 30 && $v <= 37) || ($v >= 90 && $v <= 97)) { $fg = $v }
            elsif (($v >= 40 && $v <= 47) || ($v >= 100 && $v <= 107)) { $bg = $v }
          }
        } elsif ($line =~ s/^\e[^m]*m?//) {
        } else {
          $line =~ s/^(.)//s; $c++;
          if ($n == $row && $c == $col) {
            print "fg=$fg bg=$bg", ($bold ? " bold" : ""), ($blink ? " blink" : ""), "\n";
            exit 0;
          }
        }
      }
    }
    print "none\n";' "$1" "$2"
}

# tmux_stop: ends the tmux server; the next tmux_start gets a fresh one (a server
# that is still going down refuses new sessions).
TMUX_RUNS=0
tmux_stop() {
  tmux -L "$SOCK" kill-server 2>/dev/null
  TMUX_RUNS=$((TMUX_RUNS + 1))
  SOCK="kestrova-e2e-$$-$TMUX_RUNS"
}

# The text of one screen row (1-based).
screen_row() { screen | sed -n "${1}p"; }
# screen_cut ROW COL LENGTH: LENGTH characters (not bytes) of a row from a column on.
screen_cut() {
  screen | perl -CS -e 'my ($r, $c, $l) = @ARGV;
    while (<STDIN>) { chomp; if ($. == $r) { print substr($_, $c - 1, $l), "\n"; exit } }' "$1" "$2" "$3"
}

# started_pid: the process id that the command typed by tmux_start writes to
# $SCRATCH/pid when it starts as: sh -c 'echo $$ >"$SCRATCH/pid"; exec PROGRAM...'.
started_pid() {
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$SCRATCH/pid" ] && { cat "$SCRATCH/pid"; return 0; }
    sleep 0.05
  done
  echo none
}

# terminal_cooked: the shell's terminal is in cooked mode again (line editing and echo
# on), as stty shows it; prints what it saw otherwise.
terminal_cooked() {
  local out="$SCRATCH/stty.$RANDOM"
  literal "stty -a >$out 2>&1"
  keys Enter
  local i
  for ((i = 0; i < 100; i++)); do [ -s "$out" ] && break; sleep 0.05; done
  sleep 0.1
  if grep -qw -- '-icanon' "$out" || grep -qw -- '-echo' "$out" || ! grep -qw icanon "$out"; then
    cat "$out"
    return 1
  fi
  return 0
}

# block FILE KEY=VALUE...: changes the settings block inside a copy of the executable
# (the marker copy nearest the end). Keys: configured, format, name, shelvus, catalog,
# backup, groupN=ENABLED,RUNSLEFT,EVERY. "block FILE get groupN" prints RUNSLEFT.
block() {
  command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
  python3 - "$@" <<'PY'
import struct, sys
path, args = sys.argv[1], sys.argv[2:]
data = bytearray(open(path, 'rb').read())
at = data.rfind(b'*THIS_IS_TO_TEST_IF_I_AM_A_SMART_PROGRAMMER')
if at <= 0:
    sys.exit('no settings block in ' + path)
if args[0] == 'get':
    print(struct.unpack_from('<Bhh', data, at + 1068 + 5 * int(args[1][5:]))[1])
    sys.exit(0)
texts = {'shelvus': 43, 'catalog': 299, 'backup': 555, 'name': 811}
for arg in args:
    key, value = arg.split('=', 1)
    if key == 'configured':
        data[at + 1113] = int(value)
    elif key == 'format':
        data[at + 1067] = int(value)
    elif key in texts:
        raw = value.encode('cp437')
        data[at + texts[key]] = len(raw)
        data[at + texts[key] + 1:at + texts[key] + 1 + len(raw)] = raw
    elif key.startswith('group'):
        enabled, runs, every = map(int, value.split(','))
        struct.pack_into('<Bhh', data, at + 1068 + 5 * int(key[5:]), enabled, runs, every)
with open(path, 'r+b') as f:
    f.write(data)
PY
}

# generations_fixture: a configured scratch copy whose three runs with the real zip left
# the archive and two generations: drive C is $C (C:\Shelvus holds CAT1.DTA and
# CAT2.DTA), drive G is $SCRATCH/drive-g (G:\BackUp\Kestro.ZIP); generation 2 holds the
# first run's CAT1.DTA, kept in $SCRATCH/first; $SCRATCH/now1 and now2 are the files now.
# E2E_ENV names the drives for tmux_start. False when a run failed.
generations_fixture() {
  scratch_copy
  block "$SCRATCH/kestrova" configured=1
  C=$SCRATCH/drive-c
  GENS=$SCRATCH/drive-g/BackUp/Kestro.generations
  mkdir -p "$C/Shelvus" "$SCRATCH/drive-g/BackUp"
  export KESTROVA_DRIVE_C=$C KESTROVA_DRIVE_G=$SCRATCH/drive-g
  E2E_ENV="KESTROVA_DRIVE_C=$C KESTROVA_DRIVE_G=$SCRATCH/drive-g XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
  printf 'first catalog\r\n\001\002' >"$C/Shelvus/CAT1.DTA"
  echo "the other catalog" >"$C/Shelvus/CAT2.DTA"
  cp "$C/Shelvus/CAT1.DTA" "$SCRATCH/first"
  local n
  for n in 1 2 3; do
    # Each run keeps the archive as the one before left it, under its own second.
    [ "$n" = 1 ] || { sleep 1.1; echo "catalog after run $((n - 1))" >"$C/Shelvus/CAT1.DTA"; }
    "$SCRATCH/kestrova" </dev/null >"$SCRATCH/run.log" 2>&1 || { cat "$SCRATCH/run.log"; return 1; }
  done
  cp "$C/Shelvus/CAT1.DTA" "$SCRATCH/now1"
  cp "$C/Shelvus/CAT2.DTA" "$SCRATCH/now2"
}
