#!/usr/bin/env bash
# A real backup of the sample catalog in examples/catalog, start to finish:
#   bash examples/demo.sh [ZIP|ARJ|ARC|LHA]
# installs what is missing (Debian), builds kestrova and kestrova-cmd, configures a
# scratch copy of the program through its settings form (keys fed on standard input),
# runs three backups and lists the archive with the archiver's own lister.
# Nothing outside the scratch directory is touched; it is kept for a look afterwards.
set -euo pipefail

format=$(echo "${1:-ZIP}" | tr a-z A-Z)
case $format in
  ZIP) ext=ZIP list=(unzip -l) ;;
  ARJ) ext=ARJ list=(arj l) ;;
  ARC) ext=ARC list=(arc l) ;;
  LHA) ext=LZH list=(lha l) ;;
  *) echo "usage: $0 [ZIP|ARJ|ARC|LHA]" >&2; exit 2 ;;
esac

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
say() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

say "Installing what is missing"
bash "$repo/tools/install-deps.sh"

say "Building"
cmake -S "$repo" -B "$repo/build" -G Ninja >/dev/null
cmake --build "$repo/build" --target kestrova kestrova-cmd

# The scratch PC: drive C: holds the cataloguer's directory, drive G: the backups. The
# host directories differ in case from the settings' "C:\Shelvus" and "G:\BackUp": DOS
# names have no case, and kestrova-cmd finds them either way.
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-demo.XXXXXX")
mkdir -p "$work/bin" "$work/C/SHELVUS" "$work/G/backup"
cp "$repo/build/kestrova" "$repo/build/kestrova-cmd" "$work/bin/"
cp "$repo/examples/catalog/"* "$work/C/SHELVUS/"
export KESTROVA_DRIVE_C=$work/C KESTROVA_DRIVE_G=$work/G
unset COMSPEC  # kestrova then runs the kestrova-cmd beside it
cd "$work/bin"

say "Configuring the scratch copy: kestrova C, keys from a pipe"
# Directories, name and format keep their defaults (C:\Shelvus, G:\BackUp, Kestro, ZIP).
# Down x5 to "Backup SHELVUS.INI?": Space (TRUE), "+++" (every 3 runs);
# Down x5 to "Backup *.MAC?": Space, "+" (every run); Down to "*.LOG": Space, "++";
# F10 saves into the executable.
down=$'\e[B'
f10=$'\e[21~'
before=$(cksum <kestrova)
# Output through a pipe too: the program then runs without a terminal and prints its
# last screen as text when it ends.
printf '%s' "$down$down$down$down$down +++$down$down$down$down$down +$down ++$f10" | ./kestrova C | cat
if [ "$(cksum <kestrova)" = "$before" ]; then
  echo "The settings form saved nothing: this build has no settings form yet." >&2
  exit 1
fi

# Three runs: SHELVUS.INI is due on the third, *.LOG on the second, *.MAC on each.
for run in 1 2 3; do
  say "Backup run $run"
  word=""
  [ "$run" = 1 ] && [ "$format" != ZIP ] && word=$format  # a format word is kept for later runs
  ./kestrova $word </dev/null | cat
  [ "$run" = 3 ] && break
  # Between runs the cataloguer changes a catalog: only that file is replaced.
  printf 'SHVCAT\001\000\004\000DISK003\000' >>"$work/C/SHELVUS/cat2.dta"
  touch -d "+$((run * 2)) seconds" "$work/C/SHELVUS/cat2.dta"
done

say "The archive, listed by ${list[0]}"
"${list[@]}" "$work/G/backup/Kestro.$ext"
echo
echo "Scratch directory (kept): $work"
