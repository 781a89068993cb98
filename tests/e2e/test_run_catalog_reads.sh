#!/bin/bash
# A backup run reads the catalog directory once, however many steps it makes: a run with
# every group due, each step's interpreter a program that does nothing, watched by strace
# (as a log to a file and, quiet, as cron runs it).
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
command -v strace >/dev/null || { echo "SKIP: strace is not installed"; exit 77; }
scratch_copy
EXE=$SCRATCH/kestrova
C=$SCRATCH/drive-c
mkdir -p "$C/Shelvus" "$SCRATCH/drive-g/BackUp"
for f in CAT1.DTA CAT2.DTA CAT1.SUM CAT1.CMT DISKS.CFG SHELVUS.INI SHELVUS.CAT REPORT.MAC; do
  echo "$f" >"$C/Shelvus/$f"
done
groups=()
for g in 0 1 2 3 4 5 6 7 8; do groups+=("group$g=1,0,1"); done
block "$EXE" configured=1 format=2 catalog='C:\Shelvus' shelvus='C:\Shelvus' backup='G:\BackUp' \
  "${groups[@]}"
export KESTROVA_DRIVE_C=$C KESTROVA_DRIVE_G=$SCRATCH/drive-g COMSPEC=/bin/true

for mode in log quiet; do
  opts=()
  [ $mode = quiet ] && opts=(-q)
  (cd "$SCRATCH" && strace -f -qq -o "$SCRATCH/calls" -e trace=openat,execve \
    ./kestrova "${opts[@]}" </dev/null >"$SCRATCH/out" 2>&1)
  code=$?
  steps=$(grep -c 'execve("/bin/true"' "$SCRATCH/calls")
  reads=$(grep -F "\"$C/Shelvus\", " "$SCRATCH/calls" | grep -c O_DIRECTORY)
  [ $code -eq 0 ] && [ "$steps" -gt 1 ] && [ "$reads" -eq 1 ] &&
    pass "$mode: $steps steps, one read of the catalog directory" ||
    fail "$mode: exit $code, $steps steps, $reads reads of $C/Shelvus: $(tail -3 "$SCRATCH/out")"
done
finish
