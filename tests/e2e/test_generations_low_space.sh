#!/usr/bin/env bash
# A run on a backup disk with less free space than twice the archive's size warns, and
# still succeeds; with room to spare it says nothing of space. The backup drive is a
# small tmpfs, the archive one catalog file that does not compress.
source "$(dirname "$0")/lib.sh"
command -v zip >/dev/null || { echo "SKIP: zip is not installed"; exit 77; }
unset COMSPEC # the program runs the kestrova-cmd beside it
scratch_copy
block "$SCRATCH/kestrova" configured=1
cp "$SCRATCH/kestrova" "$SCRATCH/configured"
C=$SCRATCH/drive-c
mkdir -p "$C/Shelvus"
A=BackUp/Kestro.ZIP

# disk SIZE KB: each row a backup disk of SIZE and a catalog file of KB kilobytes;
# "low" when the free space is below twice the archive's size after the run.
while read -r size kb want; do
  G=$SCRATCH/drive-g-$size
  tmpfs_drive "$G" "$size" || exit 77
  mkdir "$G/BackUp"
  export KESTROVA_DRIVE_C=$C KESTROVA_DRIVE_G=$G
  head -c "$((kb * 1024))" /dev/urandom >"$C/Shelvus/CAT1.DTA"
  cp "$SCRATCH/configured" "$SCRATCH/kestrova"
  "$SCRATCH/kestrova" </dev/null >"$SCRATCH/out" 2>&1 || fail "$size: the first run: $(cat "$SCRATCH/out")"
  # The second run replaces the archive (same size: the same name, stored, same length).
  sleep 2.1
  head -c "$((kb * 1024))" /dev/urandom >"$C/Shelvus/CAT1.DTA"
  for quiet in "" -q; do
    cp "$SCRATCH/configured" "$SCRATCH/kestrova"
    "$SCRATCH/kestrova" $quiet </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err"
    code=$?
    said=$(cat "$SCRATCH/out" "$SCRATCH/err")
    archive=$(stat -c %s "$G/$A")
    free=$(($(stat -f -c '%a * %S' "$G")))
    line=$(grep -E "^(kestrova: )?The backup disk has [0-9,]+ bytes free, less than twice the archive's [0-9,]+ bytes$" <<<"$said")
    stored=$(unzip -p "$G/$A" Shelvus/CAT1.DTA 2>/dev/null | cmp -s - "$C/Shelvus/CAT1.DTA" && echo new)
    [ "$code" = 0 ] && [ "$stored" = new ] || fail "$size ${quiet:-log}: exit $code, archive ${stored:-old}: $said"
    if [ "$want" = low ]; then
      said_free=$(sed -E 's/.* has ([0-9,]+) bytes.*/\1/; s/,//g' <<<"$line")
      said_size=$(sed -E "s/.* archive's ([0-9,]+) bytes.*/\\1/; s/,//g" <<<"$line")
      [ "$(grep -c . <<<"$line")" = 1 ] && [ "$said_size" = "$archive" ] &&
        [ "$said_free" -lt $((2 * archive)) ] && [ "$free" -lt $((2 * archive)) ] &&
        pass "$size ${quiet:-log}: exit 0, the archive new, one warning of $said_free bytes free for $archive" ||
        fail "$size ${quiet:-log}: warning '$line', archive $archive, $free free: $said"
    else
      [ -z "$line" ] && [ "$free" -ge $((2 * archive)) ] &&
        pass "$size ${quiet:-log}: exit 0, the archive new, nothing said of space" ||
        fail "$size ${quiet:-log}: '$line' with $free free for $archive"
    fi
    # A new second, and a catalog file newer in DOS time, for the next run.
    sleep 2.1
    head -c "$((kb * 1024))" /dev/urandom >"$C/Shelvus/CAT1.DTA"
  done
done <<'ROWS'
2m 600 low
16m 600 room
ROWS
finish
