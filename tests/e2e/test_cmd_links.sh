#!/usr/bin/env bash
# An archive that is a symbolic link (to an archive on a mounted stick, say) is updated
# where it points, in every format: the link stays, the work directory and the lock go
# beside the target. A link is followed only when it is safe: the user's own (or root's)
# in a directory no one else may change, to a regular file of the user's; a dangling
# link fails the step instead of making a new archive in its place.
source "$(dirname "$0")/lib.sh"
cmd_drives
echo catalog >"$D/C/Shelvus/CAT1.DTA"
S=$D/stick
ROOT=
[ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1 && ROOT=1

# step WORDS EXT: one step on G:\BackUp\Kestro; output in $D/out, status in $rc.
step() {
  timeout 60 "$CMD" /c $1 'G:\BackUp\Kestro' 'C:\Shelvus\*.dta' </dev/null >"$D/out" 2>&1
  rc=$?
}

for line in "zip:pkzip -u -r -P:ZIP:Shelvus/" "arj:arj u:ARJ:Shelvus/" "arc:arc u:ARC:" "lha:lha u:LZH:Shelvus/"; do
  IFS=: read -r fmt words ext dir <<<"$line"
  have "$fmt" || continue
  rm -rf "$B" "$S" && mkdir -p "$B" "$S"
  # The archive on the stick, made there first; the backup directory has a link to it,
  # relative, through a second link.
  touch -d @1600000000 "$D/C/Shelvus/CAT1.DTA"
  KESTROVA_DRIVE_G=$S timeout 60 "$CMD" /c $words 'G:\Kestro' 'C:\Shelvus\*.dta' >/dev/null 2>&1
  ln -s ../stick/Kestro.$ext "$D/G/link.$ext"
  ln -s ../link.$ext "$B/Kestro.$ext"
  echo more >"$D/C/Shelvus/CAT2.DTA"
  step "$words"
  [ "$rc" -eq 0 ] && [ -L "$B/Kestro.$ext" ] && [ -L "$D/G/link.$ext" ] &&
    [ "$(stored "$fmt" "$S/Kestro.$ext" | tr '\n' ' ')" = "${dir}CAT1.DTA ${dir}CAT2.DTA " ] &&
    [ "$(in_dir "$B" | tr '\n' ' ')" = "Kestro.$ext " ] && [ -z "$(ls -A "$B" | grep lock)" ] &&
    [ "$(ls -A "$S" | tr '\n' ' ')" = ".Kestro.$ext.kestrova.lock Kestro.$ext Kestro.generations " ] &&
    [ "$(ls -A "$S/Kestro.generations" | wc -l)" -eq 1 ] &&
    pass "$fmt: an archive behind two links is updated where it points, its generation kept beside it; the links stay" ||
    fail "$fmt: link: exit $rc, backup dir: $(ls -lA "$B"), stick: $(ls -A "$S" | tr '\n' ' '), holds: $(stored "$fmt" "$S/Kestro.$ext" | tr '\n' ' '): $(cat "$D/out")"
  rm "$D/C/Shelvus/CAT2.DTA"

  # The stick is not mounted: the link dangles. No new archive is made in its place.
  rm -rf "$S"
  step "$words"
  [ "$rc" -eq 1 ] && [ -L "$B/Kestro.$ext" ] && [ ! -e "$S" ] && [ "$(in_dir "$B")" = "Kestro.$ext" ] &&
    grep -qF "kestrova-cmd: $B/Kestro.$ext is not updated: it is a link to $B/../../stick/Kestro.$ext, which is not there" "$D/out" &&
    pass "$fmt: a dangling link fails the step and makes nothing" ||
    fail "$fmt: dangling link: exit $rc, $(ls -lA "$B"): $(cat "$D/out")"
done

# Links that are not safe to follow, and targets that are no archive of the user's:
# refused with the reason, nothing changed. (zip stands for every format here: nothing
# of the archiver runs.)
# CASE SETUP REASON
rows=(
  "a link in a directory others may change|chmod 777 \"\$B\"|it is a link in a directory that others may change"
  "a target that is a directory|rm \"\$S/Kestro.ZIP\" && mkdir \"\$S/Kestro.ZIP\"|which is not a regular file"
  "a target that is a FIFO|rm \"\$S/Kestro.ZIP\" && mkfifo \"\$S/Kestro.ZIP\"|which is not a regular file"
  "an archive that is a FIFO|rm \"\$B/Kestro.ZIP\" && mkfifo \"\$B/Kestro.ZIP\"|it is not a regular file"
  "a loop of links|ln -sfn Kestro.ZIP \"\$B/Kestro.ZIP\"|too many links"
  "root: a link of another user's|chown -h nobody \"\$B/Kestro.ZIP\"|it is a link of another user's"
  "root: a target of another user's|chown nobody \"\$S/Kestro.ZIP\"|a file of another user's"
)
if have zip "unsafe links"; then
  for row in "${rows[@]}"; do
    IFS='|' read -r what setup reason <<<"$row"
    if [ "${what#root: }" != "$what" ] && [ -z "$ROOT" ]; then
      echo "SKIP: $what (needs root)"
      continue
    fi
    rm -rf "$B" "$S" && mkdir -p "$B" "$S"
    KESTROVA_DRIVE_G=$S "$CMD" /c pkzip -u -r -P 'G:\Kestro' 'C:\Shelvus\*.dta' >/dev/null 2>&1
    ln -s "$S/Kestro.ZIP" "$B/Kestro.ZIP"
    eval "$setup"
    before=$(ls -lR --time-style=+%s.%N "$D/G" "$S")
    touch "$D/C/Shelvus/CAT1.DTA"
    step "pkzip -u -r -P"
    after=$(ls -lR --time-style=+%s.%N "$D/G" "$S")
    [ "$rc" -eq 1 ] && [ "$before" = "$after" ] && grep -qF -- "$reason" "$D/out" &&
      [ "$(grep -c . "$D/out")" -eq 1 ] &&
      pass "$what: refused in one line, nothing changed" ||
      fail "$what: exit $rc, $(diff <(echo "$before") <(echo "$after")): $(cat "$D/out")"
  done
fi
finish
