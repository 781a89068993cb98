#!/usr/bin/env bash
# Steps cut at random points lose nothing, in every format: the step runs in its own
# process group, which gets a hang-up, SIGTERM or SIGKILL after a random delay, or in a
# tmux pane that is closed; the next step must then succeed, every catalog file must be
# in the archive, the archiver's own tester must pass, and the backup directory must hold
# the archive and its generations directory, which holds nothing but generations that
# pass the tester too. The archive as it was before the try is kept under a
# second hard link: its bytes must never change, since an archiver that writes into the
# archive instead of replacing it leaves it half-written when it is cut.
# Directories named like switches and list files sit among the catalog's, so every try
# also shows that no name is read as an option.
source "$(dirname "$0")/lib.sh"
# The listings kept between steps stay in the scratch directory.
TRIES=${CUT_TRIES:-20}

cmd_drives

# holds FORMAT ARCHIVE NAME: the lister shows NAME (arc: without its directory).
holds() {
  local name=$3
  [ "$1" = arc ] && name=${name##*/}
  stored "$1" "$2" | grep -qxF -- "$name"
}

# Catalog directories with names an archiver could read as switches or lists; each holds
# a text catalog large enough that a cut lands inside the step.
DIRS=(-g -x -d -r --help '!list' '@list' Shelvus)
for dir in "${DIRS[@]}"; do
  mkdir -p "$D/C/$dir"
  awk -v d="$dir" 'BEGIN { for (i = 1; i < 40000; i++) printf "%s DISK%06d %5d files\n", d, i, i * 7 % 1000 }' \
    >"$D/C/$dir/CAT1.DTA"
  echo "notes of $dir" >"$D/C/$dir/NOTES.SUM"
done
# Older than every try's change, so that each try has a file to update.
touch -d @1600000000 "$D"/C/*/*

# check FORMAT "WORDS" EXT PROGRAM
check() {
  local fmt=$1 words=$2 ext=$3 prog=$4 t dir pid rc lost=0 bad=0 litter=0 how before
  have "$prog" "$fmt" || return
  rm -rf "$B" && mkdir -p "$B"
  local archive=$B/Kestro.$ext
  step() { timeout 120 "$CMD" /c $words 'G:\BackUp\Kestro' "C:\\$1\\*.*" </dev/null >>"$D/out" 2>&1; }
  for dir in "${DIRS[@]}"; do step "$dir" || fail "$fmt: first run, $dir: exit $?"; done
  for ((t = 0; t < TRIES; t++)); do
    dir=${DIRS[RANDOM % ${#DIRS[@]}]}
    touch -d "@$((1600000002 + t * 2))" "$D/C/$dir/CAT1.DTA"
    ln -f "$archive" "$D/before"
    before=$(cksum <"$D/before")
    how=$(echo HUP TERM KILL PANE | cut -d' ' -f$((t % 4 + 1)))
    if [ "$how" = PANE ]; then
      # The terminal goes away: the pane's command is the step itself.
      tmux -L "$SOCK" -f /dev/null new-session -d -s cut \
        "echo \$\$ >'$D/pid'; exec '$CMD' /c $words 'G:\\BackUp\\Kestro' 'C:\\$dir\\*.*' >>'$D/out' 2>&1"
      until [ -s "$D/pid" ]; do sleep 0.01; done
      pid=$(cat "$D/pid") && rm "$D/pid"
      sleep "0.$(printf %03d $((RANDOM % 600)))"
      tmux -L "$SOCK" kill-session -t cut 2>/dev/null
      while kill -0 -- -"$pid" 2>/dev/null; do sleep 0.01; done
    else
      setsid "$CMD" /c $words 'G:\BackUp\Kestro' "C:\\$dir\\*.*" </dev/null >>"$D/out" 2>&1 &
      pid=$!
      sleep "0.$(printf %03d $((RANDOM % 600)))"
      kill -"$how" -- -"$pid" 2>/dev/null
      wait "$pid"
    fi
    [ "$(cksum <"$D/before")" = "$before" ] ||
      { bad=$((bad + 1)); fail "$fmt: try $t ($how): the archive was written into before it was replaced"; }
    # The next step: it finds what the cut left and goes on.
    step "$dir" || { fail "$fmt: try $t ($how): the next step failed: $(tail -n 3 "$D/out")"; bad=$((bad + 1)); }
    tested "$fmt" "$archive" || { bad=$((bad + 1)); fail "$fmt: try $t ($how): tester: $(tail -n 3 "$SCRATCH/tester")"; }
    local d
    for d in "${DIRS[@]}"; do
      holds "$fmt" "$archive" "$d/CAT1.DTA" || { lost=$((lost + 1)); fail "$fmt: try $t ($how): $d/CAT1.DTA lost"; }
    done
    case $(in_dir "$B" | tr '\n' ' ') in
      "Kestro.$ext " | "Kestro.$ext Kestro.generations ") ;;
      *) litter=$((litter + 1)) && fail "$fmt: try $t ($how): $(in_dir "$B" | tr '\n' ' ')" ;;
    esac
    [ -d "$B/Kestro.generations" ] && in_dir "$B/Kestro.generations" |
      grep -vxE "Kestro-[0-9]{8}-[0-9]{6}(-[0-9]+)?(-kept|-damaged)?\.$ext" | grep -q . &&
      { litter=$((litter + 1)); fail "$fmt: try $t ($how): not a generation: $(in_dir "$B/Kestro.generations" | tr '\n' ' ')"; }
  done
  local g
  for g in "$B"/Kestro.generations/*; do
    [ -f "$g" ] || continue
    tested_generation "$fmt" "$g" || { bad=$((bad + 1)); fail "$fmt: generation ${g##*/}: tester: $(tail -n 3 "$SCRATCH/tester")"; }
  done
  [ $lost -eq 0 ] && [ $bad -eq 0 ] && [ $litter -eq 0 ] &&
    pass "$fmt: $TRIES cut steps: nothing lost, the archive and every generation pass the tester, nothing else beside them"
  # No catalog file was read as a switch: nothing encrypted, nothing left out.
  case $fmt in
    zip) unzip -Z "$archive" | grep -q '^-.* [BT]X ' && fail "$fmt: an encrypted entry" ;;
    arj) arj v "$archive" | grep -q 'garble' && fail "$fmt: garbled" ;;
  esac
}

check zip "pkzip -u -r -P" ZIP zip
check arj "arj u" ARJ arj
check lha "lha u" LZH lha
# arc stores names without their directory: one catalog file a try is enough to show.
DIRS=(-g --help '!list' Shelvus)
check arc "arc u" ARC arc
finish
