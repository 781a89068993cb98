#!/bin/bash
# Every kind of file the settings options can be given, and every reason the program
# file cannot be rewritten: one line naming the file, the exit code of the table, no
# hang and the program file unchanged.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
scratch_copy
K=$SCRATCH/kestrova
chmod 755 "$SCRATCH"
block "$K" configured=1 name=TABLE
"$K" --print-settings >"$SCRATCH/good.txt"
cp "$K" "$SCRATCH/source"
cp "$K" "$SCRATCH/configured"
mkdir "$SCRATCH/dir"
mkfifo "$SCRATCH/fifo"
echo "no block here" >"$SCRATCH/plain"
cp "$SCRATCH/good.txt" "$SCRATCH/secret.txt"
cp "$K" "$SCRATCH/secret"
chmod 000 "$SCRATCH/secret.txt" "$SCRATCH/secret"
AS_NOBODY="setpriv --reuid=65534 --regid=65534 --clear-groups"
$AS_NOBODY true 2>/dev/null || AS_NOBODY=""

# check WHAT CODE TEXT PROGRAM ARGS...: PROGRAM ARGS ends within 10 s with exit CODE and
# one stderr line (a run-time error report may follow it) that holds TEXT; PROGRAM is
# unchanged.
check() {
  local what=$1 want=$2 text=$3 program=$4
  shift 4
  cp "$program" "$SCRATCH/before"
  timeout -s KILL 10 "$@" </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err"
  local code=$? first
  first=$(head -n 1 "$SCRATCH/err")
  local rest
  rest=$(tail -n +2 "$SCRATCH/err")
  if [ "$code" = "$want" ] && [[ $first == "kestrova: "*"$text"* ]] &&
    { [ -z "$rest" ] || [[ $rest =~ ^Runtime\ error\ [0-9]{3}\ at\ [0-9A-F]{4}:[0-9A-F]{4}\.$ ]]; } &&
    [ ! -s "$SCRATCH/out" ] && cmp -s "$program" "$SCRATCH/before"; then
    pass "$what: exit $want, '$first'"
  else
    fail "$what: exit $code (want $want), stderr '$(cat "$SCRATCH/err")', stdout '$(cat "$SCRATCH/out")'"
  fi
}

echo "--- the file to read"
while IFS='|' read -r file code reason; do
  from="settings from $file: $reason" text="settings text from $file: $reason" textCode=$code
  if [ "$code" = 11 ]; then  # a file that is no program is a bad settings text
    from="$file $reason" text='line 1: not a "Name = value" line' textCode=2
  fi
  check "--settings-from $file" "$code" "$from" "$K" "$K" --settings-from "$file"
  check "--load-settings $file" "$textCode" "$text" "$K" "$K" --load-settings "$file"
done <<EOF2
$SCRATCH/missing|2|the file is not there
$SCRATCH/plain/x|2|a directory on its path is not there
$SCRATCH/dir|2|it is not a regular file (a directory, a device or a FIFO)
$SCRATCH/fifo|2|it is not a regular file (a directory, a device or a FIFO)
/dev/null|2|it is not a regular file (a directory, a device or a FIFO)
/dev/zero|2|it is not a regular file (a directory, a device or a FIFO)
$SCRATCH/plain|11|holds no settings block
EOF2
if [ -n "$AS_NOBODY" ]; then
  cp "$K" "$SCRATCH/theirs" && chmod 777 "$SCRATCH/theirs"
  check "--settings-from, unreadable" 2 "secret: access to it is denied" "$SCRATCH/theirs" \
    $AS_NOBODY "$SCRATCH/theirs" --settings-from "$SCRATCH/secret"
  check "--load-settings, unreadable" 2 "secret.txt: access to it is denied" "$SCRATCH/theirs" \
    $AS_NOBODY "$SCRATCH/theirs" --load-settings "$SCRATCH/secret.txt"
else
  echo "skip: unreadable files (no other user to run as)"
fi
# Standard input is still "-", and a FIFO given as "-" is read as ever.
cp "$SCRATCH/configured" "$K"
"$K" --load-settings - <"$SCRATCH/good.txt" && pass "--load-settings -: exit 0" ||
  fail "--load-settings -: exit $?"
cat "$SCRATCH/good.txt" >"$SCRATCH/fifo" &
timeout 10 "$K" --load-settings - <"$SCRATCH/fifo" && pass "--load-settings - from a FIFO: exit 0" ||
  fail "--load-settings - from a FIFO: exit $?"
wait

echo "--- the program file that cannot be rewritten"
for option in --load-settings --settings-from; do
  arg=$SCRATCH/good.txt
  [ "$option" = --settings-from ] && arg=$SCRATCH/source
  mkdir -p "$SCRATCH/linked" && cp "$SCRATCH/configured" "$SCRATCH/linked/kestrova"
  ln -f "$SCRATCH/linked/kestrova" "$SCRATCH/linked/second"
  check "$option, second hard link" 5 "into $SCRATCH/linked/kestrova: the file has 2 hard links" \
    "$SCRATCH/linked/kestrova" "$SCRATCH/linked/kestrova" "$option" "$arg"
  if [ -n "$AS_NOBODY" ]; then
    mkdir -p "$SCRATCH/locked" && cp "$SCRATCH/configured" "$SCRATCH/locked/kestrova"
    chown -R 65534 "$SCRATCH/locked" && chmod 555 "$SCRATCH/locked"
    check "$option, read-only directory" 5 "into $SCRATCH/locked/kestrova: its directory is not writable" \
      "$SCRATCH/locked/kestrova" $AS_NOBODY "$SCRATCH/locked/kestrova" "$option" "$arg"
    chmod 755 "$SCRATCH/locked"
  else
    echo "skip: read-only directory (no other user to run as)"
  fi
  # A read-only file system, mounted in a mount namespace of its own.
  ro=$SCRATCH/ro
  mkdir -p "$ro"
  if unshare -m sh -c "mount -t tmpfs tmpfs '$ro' && cp '$SCRATCH/configured' '$ro/kestrova' &&
      mount -o remount,ro '$ro' && '$ro/kestrova' $option '$arg' >'$SCRATCH/out' 2>'$SCRATCH/err';
      echo \$? >'$SCRATCH/code'" 2>/dev/null && [ -s "$SCRATCH/code" ]; then
    code=$(cat "$SCRATCH/code")
    first=$(head -n 1 "$SCRATCH/err")
    [ "$code" = 150 ] && [[ $first == "kestrova: "*"into $ro/kestrova: it lies on a read-only file system"* ]] &&
      pass "$option, read-only file system: exit 150, '$first'" ||
      fail "$option, read-only file system: exit $code, '$(cat "$SCRATCH/err")'"
  else
    echo "skip: read-only file system (cannot mount here)"
  fi
done
finish
